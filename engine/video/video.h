// Video: the window and its OpenGL context, the 3D and 2D stages, and one frame.
// Every call here runs on the main thread, which owns the OpenGL context.
#pragma once
#include <atomic>

// Camera position, x and y in 2D units. Each field is atomic because the camera may be
// moved from either thread; a frame copies it once into g_camera_snapshot.
struct Camera {
  std::atomic<double> x{0}, y{0}, z{0};
};

constexpr int VIDEO_WIDTH = 640;   // window, in pixels
constexpr int VIDEO_HEIGHT = 480;
constexpr int STAGE_WIDTH = 320;   // 2D stage, in units of 2x2 pixels
constexpr int STAGE_HEIGHT = 240;

extern const char* g_caption;  // set by the application before engine_run; null: default
extern int g_fullscreen;       // set by the application before engine_run
extern Camera g_camera;        // may be written by either thread
extern Camera g_camera_snapshot;  // the camera of the frame being drawn

void video_init();
bool video_ready();  // true once video_init has opened the window and its context
void video_set_3d();
void video_set_2d();
void video_render();

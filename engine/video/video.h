// Video: the window and its OpenGL context, the 3D and 2D stages, and one frame.
#pragma once
#include <atomic>

struct Camera {
  std::atomic<double> x{0}, y{0}, z{0};
};

extern const char* g_caption;  // set by the application before engine_run
extern int g_fullscreen;       // set by the application before engine_run
extern Camera g_camera;        // may be written by either thread
extern Camera g_camera_snapshot;

void video_init();
bool video_ready();  // true once video_init has opened the window and its context
void video_set_3d();
void video_set_2d();
void video_render();

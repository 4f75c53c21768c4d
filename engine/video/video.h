// Video: the window and its OpenGL context, the 3D and 2D stages, and one frame.
// Everything here runs on the main thread, which owns the OpenGL context, but the camera
// and the clear colour, which any handler on either thread may set.
#pragma once

// A camera position, x and y in 2D units.
struct Camera {
  double x, y, z;
};

constexpr int VIDEO_WIDTH = 640;   // window, in pixels
constexpr int VIDEO_HEIGHT = 480;
constexpr int STAGE_WIDTH = 320;   // 2D stage, in units of 2x2 pixels
constexpr int STAGE_HEIGHT = 240;

extern const char* g_caption;  // window caption, set before engine_run; null: "Tessermoor Engine"
extern int g_fullscreen;       // nonzero before engine_run: a full-screen window
// The camera: set and read whole, so a frame never pairs an x of one move with a y of
// another. Either thread. Each frame copies it once into g_camera_snapshot (main thread),
// which entity drawing subtracts from positions.
void video_set_camera(double x, double y, double z);
Camera video_get_camera();
extern Camera g_camera_snapshot;
// The same two under their first names.
void video_camera_set(double x, double y, double z);
Camera video_camera_get();


// The colour every frame starts from, each of red, green and blue from 0 to 1; black until
// set. Either thread: the next frame's clear uses it.
void video_set_clear_colour(double r, double g, double b);

// Batched drawing: nonzero draws images, text, entities, tile maps and shapes by appending
// their quads to one vertex array, drawn a run at a time; 0, the default, draws each quad
// with its own calls. In the browser, where WebGL has no immediate mode, batching is the
// default. Either thread; the next frame draws the new way.
void video_set_batching(int on);
// Draws the quads gathered so far. A draw handler calls it before OpenGL calls of its own
// when batching is on; the host calls it after the draw handlers. Main thread.
void video_flush();

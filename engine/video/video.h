// Video: the window and its OpenGL context, the 3D and 2D stages, and one frame.
// Everything here runs on the main thread, which owns the OpenGL context, but the camera
// and the clear colour, which any handler on either thread may set.
#pragma once

// The camera: where the world is seen from, and how.
// - x, y: the world position (2D units) drawn at the stage's top-left corner at zoom 1 and
//   no turn; world drawing subtracts them from positions.
// - z: kept with the camera for the game's own use (a height, a layer); it does not move,
//   scale or cull anything the engine draws. The zoom is `zoom`.
// - zoom: how many times larger the world is drawn, about the stage's centre; 1 draws a
//   unit as one stage unit.
// - angle: degrees the world is turned clockwise on screen about the stage's centre, as
//   g_draw.angle turns an image.
struct Camera {
  double x, y, z;
  double zoom = 1;
  double angle = 0;
};

// The defaults: a game that chooses no size gets these. The sizes in use are read from
// video_stage_width and video_stage_height.
constexpr int VIDEO_WIDTH = 640;   // window, in pixels
constexpr int VIDEO_HEIGHT = 480;
constexpr int STAGE_WIDTH = 320;   // 2D stage, in units of 2x2 pixels
constexpr int STAGE_HEIGHT = 240;
constexpr int VIDEO_SIZE_MAX = 16384;  // the largest side a window or a stage may have

extern const char* g_caption;  // window caption, set before engine_run; null: "Tessermoor Engine"
extern int g_fullscreen;       // nonzero before engine_run: as video_set_fullscreen(1)

// ---- The window and the stage, chosen before engine_run (main thread) ----
//
// The stage is the 2D space every draw call, the mouse and the camera work in: w x h
// units, origin top left, y down. It is shown as large as the window allows with its
// aspect kept; what the window has beyond it (bars left and right, or above and below) is
// cleared to the clear colour and never drawn on. A side outside 1 .. VIDEO_SIZE_MAX, or a
// call once the window is open, is refused with a log line and changes nothing.

// The window's size in pixels; 640 x 480 unless set.
void video_set_window_size(int w, int h);
// The stage's size in units; 320 x 240 unless set.
void video_set_stage_size(int w, int h);
// The stage's size as chosen for the run. Any thread.
int video_stage_width();
int video_stage_height();
// Nonzero: the user may resize the window, and the stage follows its new size. Default 0.
void video_set_resizable(int on);
// Nonzero: the stage is shown only at whole-number scales (2x, 3x, ...), each unit the same
// number of pixels; a window smaller than the stage still shows it whole. Default 0: the
// largest scale that fits. Before engine_run or during it, from any thread: the next frame
// draws the new way.
void video_set_pixel_perfect(int on);
// Nonzero: the window fills the screen at the desktop's size; 0: back to the window it was.
// Any thread, any time: the render loop makes the change before its next frame. Before
// engine_run it chooses how the window opens.
void video_set_fullscreen(int on);
// Nonzero: frames are presented in step with the display's refresh. Before engine_run (it
// also applies at the next change to or from full screen). Default 0.
void video_set_vsync(int on);
// 0: the frame is for a 2D game: no depth buffer is asked for, each frame clears the colour
// alone, sets up no 3D stage and flushes once before the swap. Nonzero, the default: the
// engine's first frame, the colour and depth cleared, the 3D stage set up and flushed
// before the 2D stage, which nothing of the engine draws into. The picture of a 2D game is
// the same either way (but that Mesa's software renderer may fill an opaque flat-coloured
// shape a step darker in a channel without the depth buffer); the 2D frame costs less. Any thread, before engine_run;
// a call during the run is refused with a log line. Each run starts from 1.
void video_set_3d_stage(int on);
// The window's icon: frame 0 of image slot `image` (a free slot or a bad index: nothing
// changes), scaled down, its shape kept, to VIDEO_ICON_SIDE_MAX a side when larger: window
// managers show icons of up to that size or so, and an X server may refuse a larger one.
// Main thread, once the image is loaded (an enter handler).
constexpr int VIDEO_ICON_SIDE_MAX = 128;
void video_set_icon(int image);

// ---- The camera ----
//
// The camera: set and read whole, so a frame never pairs an x of one move with a y of
// another, nor a zoom with the position of another move. Either thread. Each frame copies
// it once into g_camera_snapshot (main thread), with which the world is drawn: entities,
// tile maps, image_draw_world and the draw_*_world shapes. Screen drawing (image_draw,
// text_draw, draw_rect and the other shapes) is never moved, zoomed or turned: it is for
// the HUD.
// Sets x, y and z; the zoom and the turn stay. An x or y that is not a finite number is
// refused with a log line, and the camera stays where it was.
void video_set_camera(double x, double y, double z);
Camera video_get_camera();
extern Camera g_camera_snapshot;
// The zoom about the stage's centre: 2 draws the world twice as large, 0.5 half as large.
// Not above zero, or not a number: refused with a log line. A zoom outside VIDEO_ZOOM_MIN
// to VIDEO_ZOOM_MAX is taken as the nearer of the two, so the view stays a box a frame can
// draw and cull. Either thread.
constexpr double VIDEO_ZOOM_MIN = 1.0 / 65536;
constexpr double VIDEO_ZOOM_MAX = 65536;
void video_set_camera_zoom(double zoom);
// The turn of the world about the stage's centre, clockwise in degrees (not added to the
// last one: 90 twice is still 90), kept as the same turn within -360 to 360 (450 is kept as
// 90). Not a finite number: refused. Either thread.
void video_set_camera_angle(double degrees);


// The colour every frame starts from, each of red, green and blue from 0 to 1; black until
// set. Either thread: the next frame's clear uses it.
void video_set_clear_colour(double r, double g, double b);

// Writes the window's frame to `path` as a PNG (8-bit RGB, the window's size in pixels),
// the file made or emptied at the call: from a draw handler, the frame being drawn, taken
// once every draw handler has drawn it, just before it is shown; from an enter or exit
// handler (between frames), the last frame shown. 0 when the file was made (and, between
// frames, written); -1 with the error reported ("Could not write a screenshot." and the
// path with the reason), also for a write that fails at the frame's end. Main thread.
int video_screenshot(const char* path);

// Batched drawing: nonzero draws images, text, entities, tile maps and shapes by appending
// their quads to one vertex array, drawn a run at a time; 0, the default, draws each quad
// with its own calls. In the browser, where WebGL has no immediate mode, batching is the
// default. Either thread; the next frame draws the new way.
void video_set_batching(int on);
// Draws the quads gathered so far, and takes the camera's zoom and turn off the matrices.
// A draw handler calls it before OpenGL calls of its own when batching is on or after
// drawing in the world; the host calls it after the draw handlers. Main thread.
void video_flush();

// ---- Earlier names ----
// Each does what the name it points to does, from the same threads, and warns where a game
// uses it.
[[deprecated("use video_set_camera")]] inline void video_camera_set(double x, double y, double z) {
  video_set_camera(x, y, z);
}
[[deprecated("use video_get_camera")]] inline Camera video_camera_get() { return video_get_camera(); }
[[deprecated("use video_set_camera_zoom")]] inline void video_camera_zoom(double zoom) { video_set_camera_zoom(zoom); }
[[deprecated("use video_set_camera_angle")]] inline void video_camera_rotate(double degrees) {
  video_set_camera_angle(degrees);
}

// The video module's side for the host: the window's start-up, the stages and one frame.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/video/video.h"

void video_init();
bool video_ready();  // true once video_init has opened the window and its context
bool video_shown();  // ready, on a driver that shows its window (not SDL's offscreen one)
// Shutdown, before SDL goes: no window, and the module's state (the sizes and settings a
// game chose, the camera, the clear colour, batching), the caption and the full-screen
// flag back to their program-start values.
void video_quit();
void video_set_3d();
void video_set_2d();
// The state both stages end with, which every draw call finds and leaves: texturing and
// blending on, source alpha over one minus source alpha, textures drawn as they are
// (GL_REPLACE). A draw call that changes it (a shape turns texturing off) puts it back
// with this.
void video_gl_defaults();
// False once the connection to the window's display is lost: no frame is drawn from then
// on, since the OpenGL driver would ask the dead connection for the window's size.
bool video_window_drawable();
// One frame, in two halves around the draw handlers the host runs between them:
// begin clears to the clear colour, snapshots the camera and sets up the 3D stage (unless
// video_set_3d_stage(0) turned it off for the run), then the 2D stage; end flushes, puts the
// state back to what the next frame's clear and 3D stage expect, and presents.
void video_frame_begin();
void video_frame_end();

// ---- The window and the stage on it (main thread) ----

// Where the stage lies in the window, in window pixels from the top-left corner.
struct VideoRect {
  int x, y, w, h;
};
// The stage's place in a window of ww x wh pixels, its aspect kept, at whole-number
// scales when `whole` (unless the window is smaller than the stage).
VideoRect video_fit_stage(int ww, int wh, int sw, int sh, bool whole);
// The stage's place in the window as it is now.
VideoRect video_stage_rect();
// The window's size in pixels as it is now (the desktop's in full screen).
int video_window_width();
int video_window_height();
// The user resized the window (SDL_VIDEORESIZE): the next frame takes the new size, when
// the window is resizable.
void video_window_resized(int w, int h);
// Makes the changes asked for the window since the last frame (full screen on or off, a
// new size). The render loop calls it before each frame's input and drawing.
void video_apply_window();

// ---- World and screen drawing (main thread, from draw calls) ----

// The frame's camera, applied for drawing in the world or taken off for drawing on the
// screen. With a camera of zoom 1 and no turn both are the plain stage and nothing is
// done; otherwise a switch draws the quads gathered so far first. Every frame, and every
// video_set_2d, starts on the screen.
void video_space_world();
void video_space_screen();
// The part of the world a camera shows, before its x and y are subtracted: the stage's
// corners turned and scaled back by the camera's zoom and turn, as a box x0, y0, x1, y1
// (0, 0, stage width, stage height at zoom 1, no turn).
void video_view_box(const Camera& camera, double box[4]);

// Draws the gathered quads without leaving the space they were gathered in.
void video_batch_flush();

// The window's icon: w x h RGBA pixels, rows `stride` bytes apart (main thread, the window
// open). video_set_icon reads an image slot's back and hands them here.
void video_set_icon_pixels(const uint8_t* rgba, int w, int h, size_t stride);

// ---- Batching (video_batch.cpp), main thread ----

// One vertex of a batched quad: stage position, texture coordinate, colour.
struct BatchVertex {
  float x, y, u, v, r, g, b, a;
};
// This frame's choice, latched from video_set_batching by video_frame_begin.
bool video_batching();
void video_batch_latch();
// What was last asked for, before any frame latches it: loads made with batching asked
// for pack their frames into atlases.
bool video_batching_asked();
// Room for `vertices` more vertices (four a quad) of a run drawn with `texture` in texture
// mode `env` (GL_REPLACE, GL_MODULATE or GL_ADD); texture 0: flat colour, untextured. A
// different texture or mode flushes the run gathered so far first.
BatchVertex* video_batch_take(unsigned texture, int env, size_t vertices);
// The array's room in vertices, and how often it has grown since program start.
size_t video_batch_capacity();
int video_batch_grows();

// ---- Screenshots (video_screenshot.cpp), main thread ----

// The frame's start and its end (before the swap, the frame whole in the buffer drawn to,
// of w x h pixels): a screenshot asked for in between is written at the end.
void video_screenshot_frame_begin();
void video_screenshot_frame_end(int w, int h);
// The pixels drawn so far in the buffer OpenGL reads (during a frame, the one being drawn):
// w x h RGB, rows top first.
std::vector<unsigned char> video_read_pixels(int w, int h);
// video_screenshot for a window of w x h pixels (none: `window` false). The screenshot
// file calls nothing of the rest of the module, which hands it what it needs.
int video_screenshot_take(const char* path, bool window, int w, int h);

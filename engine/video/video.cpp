#include "engine/video/video_internal.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/core/core_internal.h"
#include "engine/platform/browser.h"
#include "engine/platform/window.h"
#include "engine/video/video_state_internal.h"

const char* g_caption = nullptr;
int g_fullscreen = 0;
Camera g_camera_snapshot;

// Drivers that open no window anybody could see. SDL falls back to one when there is no
// display; a user who names one in SDL_VIDEODRIVER gets it.
static const char* const kWindowlessDrivers[] = {"offscreen", "dummy", "evdev"};

static bool video_driver_windowless() {
  char name[32] = "";
  if (!SDL_VideoDriverName(name, sizeof name)) return false;
  for (const char* driver : kWindowlessDrivers)
    if (strcmp(name, driver) == 0) return true;
  return false;
}

static bool video_windowless() {
  const char* asked = getenv("SDL_VIDEODRIVER");
  if (asked && *asked) return false;
  return video_driver_windowless();
}

bool video_shown() { return s_video.shared.ready.load() && !video_driver_windowless(); }

// sdl12-compat draws an OpenGL program into a framebuffer of its own and copies that to the
// window at every swap, to scale it. The engine fits its stage to the window itself, so
// that copy is turned off, unless the user's environment says otherwise. Set before SDL
// starts, on the main thread, before the engine starts any thread of its own.
static void video_no_compat_scaling() {
  static const char kName[] = "SDL12COMPAT_OPENGL_SCALING";
  if (getenv(kName)) return;
#ifdef _WIN32
  _putenv_s(kName, "0");
#else
  setenv(kName, "0", 0);
#endif
}

static bool video_size_ok(int w, int h) { return w >= 1 && h >= 1 && w <= VIDEO_SIZE_MAX && h <= VIDEO_SIZE_MAX; }

// Opens or changes the window: w x h pixels, or the desktop's size in full screen, within
// VIDEO_SIZE_MAX a side whatever the desktop or the window says. The OpenGL context, and
// the textures in it, outlive the change.
static SDL_Surface* video_set_mode(int w, int h, bool fullscreen) {
  VideoViewState& view = s_video.view;
  Uint32 flags = SDL_HWSURFACE | SDL_OPENGL | SDL_DOUBLEBUF;
  if (fullscreen) {
    flags |= SDL_FULLSCREEN;
    if (view.desktop_w > 0 && view.desktop_h > 0) {
      w = view.desktop_w;
      h = view.desktop_h;
    }
  } else if (s_video.shared.resizable.load()) {
    flags |= SDL_RESIZABLE;
  }
  if (s_video.shared.vsync.load()) SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, 1);
  w = std::clamp(w, 1, VIDEO_SIZE_MAX);
  h = std::clamp(h, 1, VIDEO_SIZE_MAX);
  SDL_Surface* screen = SDL_SetVideoMode(w, h, 0, flags);
  if (!screen) return nullptr;
  int interval = 0;
  if (s_video.shared.vsync.load() && (SDL_GL_GetAttribute(SDL_GL_SWAP_CONTROL, &interval) != 0 || interval != 1))
    log_write("[VIDEO] Vsync is not available: frames are presented as they come.\n");
  view.px_w = screen->w > 0 ? std::min(screen->w, VIDEO_SIZE_MAX) : w;
  view.px_h = screen->h > 0 ? std::min(screen->h, VIDEO_SIZE_MAX) : h;
  view.fullscreen_now = fullscreen;
  platform_window_bound(VIDEO_SIZE_MAX);  // a window SDL made anew takes the bound at once
  return screen;
}

void video_init() {
  VideoViewState& view = s_video.view;
  s_video.shared.ready = 0;
  video_no_compat_scaling();
  platform_window_catch_errors();  // before SDL opens its display, so its handler passes errors on
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) == -1) {
    engine_error("Could not start SDL.");
    return;
  }
  // Without a window the program could neither be seen nor ended.
  if (video_windowless()) {
    engine_error("Could not set video mode.");
    return;
  }
  // The desktop's size, asked before any mode is set, is what full screen fills.
  const SDL_VideoInfo* info = SDL_GetVideoInfo();
  view.desktop_w = info ? info->current_w : 0;
  view.desktop_h = info ? info->current_h : 0;
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  view.stage_3d = s_video.shared.stage_3d_asked.load() != 0;
  if (!view.stage_3d) SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  view.windowed_w = s_video.shared.window_w.load();
  view.windowed_h = s_video.shared.window_h.load();
  view.resized_w = view.resized_h = 0;
  bool fullscreen = g_fullscreen || s_video.shared.fullscreen_asked.load() > 0;
  s_video.shared.fullscreen_asked.store(fullscreen ? 1 : 0);
  if (!video_set_mode(view.windowed_w, view.windowed_h, fullscreen)) {
    engine_error("Could not set video mode.");
    return;
  }
  if (fullscreen) platform_window_move(0, 0);
  platform_window_watch();
  glClearColor(0, 0, 0, 0);
  log_write("[VIDEO] Video systems are go.\n");
  SDL_WM_SetCaption(g_caption ? g_caption : "Tessermoor Engine", "tessermoor");
  s_video.shared.ready = 1;
}

bool video_ready() { return s_video.shared.ready.load() != 0; }

void video_quit() {
  g_caption = nullptr;
  g_fullscreen = 0;
  g_camera_snapshot = {};
  // Another thread may be setting the camera or a choice as the run ends: the shared part
  // is put back by its locks and stores, the main thread's parts made again.
  engine_reset_record(s_video.view);
  engine_reset_record(s_video.batch);
  engine_reset_record(s_video.shots);
  s_video.shared.reset();
}

void video_gl_defaults() {
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<float>(GL_REPLACE));
}

// Between the two stages and between frames, blending and texturing are off.
static void video_gl_between() {
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
}

// ---- Sizes and the window ----

// A size is chosen before the window opens; `what` names it in the log, both ways round.
static void video_choose_size(const char* what, const char* What, std::atomic<int>& to_w, std::atomic<int>& to_h,
                              int w, int h) {
  if (s_video.shared.ready.load()) {
    log_write("[VIDEO] The ", what, " size is chosen before engine_run: ", w, " x ", h, " ignored.\n");
    return;
  }
  if (!video_size_ok(w, h)) {
    log_write("[VIDEO] ", What, " size refused: ", w, " x ", h, "; ", to_w.load(), " x ", to_h.load(), " kept.\n");
    return;
  }
  to_w = w;
  to_h = h;
}

void video_set_window_size(int w, int h) {
  video_choose_size("window", "Window", s_video.shared.window_w, s_video.shared.window_h, w, h);
}

void video_set_stage_size(int w, int h) {
  video_choose_size("stage", "Stage", s_video.shared.stage_w, s_video.shared.stage_h, w, h);
}

int video_stage_width() { return s_video.shared.stage_w.load(); }
int video_stage_height() { return s_video.shared.stage_h.load(); }

void video_set_resizable(int on) { s_video.shared.resizable = on ? 1 : 0; }
void video_set_pixel_perfect(int on) {
  s_video.shared.pixel_perfect = on ? 1 : 0;
  platform_page_pixel_perfect(on != 0);
}
void video_set_fullscreen(int on) { s_video.shared.fullscreen_asked = on ? 1 : 0; }
void video_set_vsync(int on) { s_video.shared.vsync = on ? 1 : 0; }

void video_set_3d_stage(int on) {
  if (s_video.shared.ready.load()) {
    log_write("[VIDEO] The 3D stage is chosen before engine_run: video_set_3d_stage(", on ? 1 : 0, ") ignored.\n");
    return;
  }
  s_video.shared.stage_3d_asked = on ? 1 : 0;
}

VideoRect video_fit_stage(int ww, int wh, int sw, int sh, bool whole) {
  if (ww <= 0 || wh <= 0 || sw <= 0 || sh <= 0) return {0, 0, std::max(ww, 0), std::max(wh, 0)};
  double scale = std::min(double(ww) / sw, double(wh) / sh);
  if (whole && scale >= 1) scale = std::floor(scale);
  int w = engine_trunc(std::round(sw * scale), 1, ww);
  int h = engine_trunc(std::round(sh * scale), 1, wh);
  return {(ww - w) / 2, (wh - h) / 2, w, h};
}

VideoRect video_stage_rect() {
  VideoViewState& view = s_video.view;
  return video_fit_stage(view.px_w, view.px_h, s_video.shared.stage_w.load(), s_video.shared.stage_h.load(),
                         s_video.shared.pixel_perfect.load() != 0);
}

int video_window_width() { return s_video.view.px_w; }
int video_window_height() { return s_video.view.px_h; }

void video_window_resized(int w, int h) {
  if (w <= 0 || h <= 0 || s_video.view.fullscreen_now) return;
  s_video.view.resized_w = w;
  s_video.view.resized_h = h;
}

void video_apply_window() {
  VideoViewState& view = s_video.view;
  if (!s_video.shared.ready.load()) return;
  char refused[256];
  if (platform_window_take_error(refused, sizeof refused)) engine_error(refused);
  platform_window_bound(VIDEO_SIZE_MAX);
  int asked = s_video.shared.fullscreen_asked.load();
  if (asked >= 0 && (asked != 0) != view.fullscreen_now) {
    bool on = asked != 0;
    if (on) {
      view.windowed_w = view.px_w;
      view.windowed_h = view.px_h;
      view.windowed_at_known = platform_window_position(&view.windowed_x, &view.windowed_y);
    }
    view.resized_w = view.resized_h = 0;
    if (video_set_mode(view.windowed_w, view.windowed_h, on)) {
      if (on) platform_window_move(0, 0);
      else if (view.windowed_at_known) platform_window_move(view.windowed_x, view.windowed_y);
      log_write(on ? "[VIDEO] Full screen: " : "[VIDEO] Windowed: ", view.px_w, " x ", view.px_h, "\n");
    } else
      log_write("[VIDEO] Could not change the video mode: ", SDL_GetError(), "\n");
    // Either way the request is settled: a mode the system refuses is not asked for again.
    s_video.shared.fullscreen_asked.store(view.fullscreen_now ? 1 : 0);
    return;
  }
  if (view.resized_w > 0 && s_video.shared.resizable.load() && !view.fullscreen_now &&
      (view.resized_w != view.px_w || view.resized_h != view.px_h)) {
    int w = std::min(view.resized_w, VIDEO_SIZE_MAX), h = std::min(view.resized_h, VIDEO_SIZE_MAX);
    if (!video_set_mode(w, h, false)) log_write("[VIDEO] Could not change the video mode: ", SDL_GetError(), "\n");
  }
  view.resized_w = view.resized_h = 0;
}

// The stage's part of the window, in GL's terms (rows counted from the bottom).
static void video_viewport() {
  VideoRect r = video_stage_rect();
  glViewport(r.x, s_video.view.px_h - r.y - r.h, r.w, r.h);
}

void video_set_3d() {
  video_viewport();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-128, 128, -128, 128, 192, 2560);
  glMatrixMode(GL_MODELVIEW);
  video_gl_defaults();
}

void video_set_2d() {
  video_viewport();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, s_video.shared.stage_w.load(), s_video.shared.stage_h.load(), 0, -1, 1);
  s_video.view.in_world = false;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  video_gl_defaults();
}

Camera video_get_camera() {
  std::lock_guard<std::mutex> guard(s_video.shared.camera_lock);
  return s_video.shared.camera;
}

void video_set_camera(double x, double y, double z) {
  VideoSharedState& shared = s_video.shared;
  if (!std::isfinite(x) || !std::isfinite(y)) {
    log_write("[VIDEO] Camera position refused: x and y must be finite numbers.\n");
    return;
  }
  std::lock_guard<std::mutex> guard(shared.camera_lock);
  shared.camera.x = x;
  shared.camera.y = y;
  shared.camera.z = z;
}

void video_set_camera_zoom(double zoom) {
  if (!(zoom > 0) || !std::isfinite(zoom)) {
    log_write("[VIDEO] Camera zoom refused: it must be a number above 0.\n");
    return;
  }
  std::lock_guard<std::mutex> guard(s_video.shared.camera_lock);
  s_video.shared.camera.zoom = std::clamp(zoom, VIDEO_ZOOM_MIN, VIDEO_ZOOM_MAX);
}

void video_set_camera_angle(double degrees) {
  if (!std::isfinite(degrees)) {
    log_write("[VIDEO] Camera turn refused: it must be a finite number of degrees.\n");
    return;
  }
  std::lock_guard<std::mutex> guard(s_video.shared.camera_lock);
  s_video.shared.camera.angle = std::fmod(degrees, 360.0);
}

static void video_take_snapshot() { g_camera_snapshot = video_get_camera(); }

// ---- World and screen ----

static bool video_camera_plain(const Camera& c) { return c.zoom == 1 && c.angle == 0; }

// The zoom and turn a frame draws a camera with: those the setters allow, also for a
// camera written some other way (the frame's copy is the game's to read and write).
static Camera video_camera_drawn(Camera c) {
  c.zoom = c.zoom > 0 ? std::clamp(c.zoom, VIDEO_ZOOM_MIN, VIDEO_ZOOM_MAX) : 1;
  c.angle = std::isfinite(c.angle) ? std::fmod(c.angle, 360.0) : 0;
  return c;
}

void video_space_world() {
  VideoViewState& view = s_video.view;
  const Camera c = video_camera_drawn(g_camera_snapshot);
  if (view.in_world || video_camera_plain(c)) return;
  video_batch_flush();
  double cx = s_video.shared.stage_w.load() / 2.0, cy = s_video.shared.stage_h.load() / 2.0;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslated(cx, cy, 0);
  if (c.angle != 0) glRotated(c.angle, 0, 0, 1);
  glScaled(c.zoom, c.zoom, 1);
  glTranslated(-cx, -cy, 0);
  view.in_world = true;
}

void video_space_screen() {
  if (!s_video.view.in_world) return;
  video_batch_flush();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  s_video.view.in_world = false;
}

// A handler's own OpenGL calls after it come out in the plain stage, as without batching.
void video_flush() {
  video_batch_flush();
  video_space_screen();
}

void video_view_box(const Camera& camera, double box[4]) {
  double w = s_video.shared.stage_w.load(), h = s_video.shared.stage_h.load();
  const Camera c = video_camera_drawn(camera);
  if (video_camera_plain(c)) {
    box[0] = 0;
    box[1] = 0;
    box[2] = w;
    box[3] = h;
    return;
  }
  // A screen point s shows the world point C + R(-angle) (s - C) / zoom.
  double t = -c.angle * M_PI / 180.0, cs = std::cos(t), sn = std::sin(t);
  double cx = w / 2, cy = h / 2;
  box[0] = box[1] = INFINITY;
  box[2] = box[3] = -INFINITY;
  const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  for (const auto& p : corners) {
    double dx = (p[0] - cx) / c.zoom, dy = (p[1] - cy) / c.zoom;
    double x = cx + cs * dx - sn * dy, y = cy + sn * dx + cs * dy;
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
  }
}

void video_set_clear_colour(double r, double g, double b) {
  VideoSharedState& shared = s_video.shared;
  std::lock_guard<std::mutex> guard(shared.clear_lock);
  shared.clear_colour[0] = float(r);
  shared.clear_colour[1] = float(g);
  shared.clear_colour[2] = float(b);
}

static void video_apply_clear_colour() {
  VideoSharedState& shared = s_video.shared;
  float colour[3];
  {
    std::lock_guard<std::mutex> guard(shared.clear_lock);
    colour[0] = shared.clear_colour[0];
    colour[1] = shared.clear_colour[1];
    colour[2] = shared.clear_colour[2];
  }
  glClearColor(colour[0], colour[1], colour[2], 0);
}

bool video_window_drawable() { return !platform_window_lost(); }

// Without the 3D stage a frame is the colour cleared, the 2D stage, and one flush before
// the swap; the state between frames is what the draw handlers left, which the next
// frame's clear does not look at.
void video_frame_begin() {
  video_screenshot_frame_begin();
  video_apply_clear_colour();
  video_take_snapshot();
  video_batch_latch();
  if (!s_video.view.stage_3d) {
    glClear(GL_COLOR_BUFFER_BIT);
    video_set_2d();
    return;
  }
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  video_set_3d();
  glFlush();
  video_gl_between();
  video_set_2d();
}

void video_frame_end() {
  glFlush();
  if (s_video.view.stage_3d) {
    video_gl_between();
    glEnable(GL_DEPTH_TEST);
  }
  video_screenshot_frame_end(video_window_width(), video_window_height());
  // A connection lost during the frame is found here rather than by the driver's swap,
  // which would go on with a window size the dead connection never gave.
  if (platform_window_alive()) SDL_GL_SwapBuffers();
}

int video_screenshot(const char* path) {
  return video_screenshot_take(path, video_ready(), video_window_width(), video_window_height());
}

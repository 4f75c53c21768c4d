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

const char* g_caption = nullptr;
int g_fullscreen = 0;
Camera g_camera_snapshot;

// The camera itself, kept whole under its lock.
static std::mutex s_camera_lock;
static Camera g_camera;

// The sizes a game chose; read by either thread.
static std::atomic<int> s_window_w{VIDEO_WIDTH}, s_window_h{VIDEO_HEIGHT};
static std::atomic<int> s_stage_w{STAGE_WIDTH}, s_stage_h{STAGE_HEIGHT};
static std::atomic<int> s_resizable{0}, s_pixel_perfect{0}, s_vsync{0};
// Full screen as last asked for (-1: never asked); the render loop carries it out.
static std::atomic<int> s_fullscreen_asked{-1};

// The window as it is (main thread): its size in pixels, full screen or not, the windowed
// size to come back to, the desktop's size, and a size the user gave it and the next
// frame takes.
static int s_px_w = VIDEO_WIDTH, s_px_h = VIDEO_HEIGHT;
static bool s_fullscreen_now = false;
static int s_windowed_w = VIDEO_WIDTH, s_windowed_h = VIDEO_HEIGHT;
static int s_desktop_w = 0, s_desktop_h = 0;
static int s_resized_w = 0, s_resized_h = 0;
static bool s_windowed_at_known = false;  // where the window stood before full screen
static int s_windowed_x = 0, s_windowed_y = 0;

// World or screen: which the modelview matrix draws now (main thread).
static bool s_in_world = false;

// The clear colour, set and read whole under its lock.
static std::mutex s_clear_lock;
static float s_clear_colour[3] = {0, 0, 0};

// Raised once the window and its context exist; engine_run reads it before the loops.
static std::atomic<int> s_video_ready{0};

// Drivers that open no window anybody could see. SDL falls back to one when there is no
// display; a user who names one in SDL_VIDEODRIVER gets it.
static const char* const kWindowlessDrivers[] = {"offscreen", "dummy", "evdev"};

static bool video_windowless() {
  const char* asked = getenv("SDL_VIDEODRIVER");
  if (asked && *asked) return false;
  char name[32] = "";
  if (!SDL_VideoDriverName(name, sizeof name)) return false;
  for (const char* driver : kWindowlessDrivers)
    if (strcmp(name, driver) == 0) return true;
  return false;
}

static bool video_size_ok(int w, int h) { return w >= 1 && h >= 1 && w <= VIDEO_SIZE_MAX && h <= VIDEO_SIZE_MAX; }

// Opens or changes the window: w x h pixels, or the desktop's size in full screen. The
// OpenGL context, and the textures in it, outlive the change.
static SDL_Surface* video_set_mode(int w, int h, bool fullscreen) {
  Uint32 flags = SDL_HWSURFACE | SDL_OPENGL | SDL_DOUBLEBUF;
  if (fullscreen) {
    flags |= SDL_FULLSCREEN;
    if (s_desktop_w > 0 && s_desktop_h > 0) {
      w = s_desktop_w;
      h = s_desktop_h;
    }
  } else if (s_resizable.load()) {
    flags |= SDL_RESIZABLE;
  }
  if (s_vsync.load()) SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, 1);
  SDL_Surface* screen = SDL_SetVideoMode(w, h, 0, flags);
  if (!screen) return nullptr;
  int interval = 0;
  if (s_vsync.load() && (SDL_GL_GetAttribute(SDL_GL_SWAP_CONTROL, &interval) != 0 || interval != 1))
    log_write("[VIDEO] Vsync is not available: frames are presented as they come.\n");
  s_px_w = screen->w > 0 ? screen->w : w;
  s_px_h = screen->h > 0 ? screen->h : h;
  s_fullscreen_now = fullscreen;
  return screen;
}

void video_init() {
  s_video_ready = 0;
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
  s_desktop_w = info ? info->current_w : 0;
  s_desktop_h = info ? info->current_h : 0;
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  s_windowed_w = s_window_w.load();
  s_windowed_h = s_window_h.load();
  s_resized_w = s_resized_h = 0;
  bool fullscreen = g_fullscreen || s_fullscreen_asked.load() > 0;
  s_fullscreen_asked.store(fullscreen ? 1 : 0);
  if (!video_set_mode(s_windowed_w, s_windowed_h, fullscreen)) {
    engine_error("Could not set video mode.");
    return;
  }
  if (fullscreen) platform_window_move(0, 0);
  glClearColor(0, 0, 0, 0);
  log_write("[VIDEO] Video systems are go.\n");
  SDL_WM_SetCaption(g_caption ? g_caption : "Tessermoor Engine", "tessermoor");
  s_video_ready = 1;
}

bool video_ready() { return s_video_ready.load() != 0; }

void video_quit() {
  s_video_ready = 0;
  g_caption = nullptr;
  g_fullscreen = 0;
  s_window_w = VIDEO_WIDTH;
  s_window_h = VIDEO_HEIGHT;
  s_stage_w = STAGE_WIDTH;
  s_stage_h = STAGE_HEIGHT;
  s_resizable = 0;
  s_pixel_perfect = 0;
  s_vsync = 0;
  s_fullscreen_asked = -1;
  s_px_w = s_windowed_w = VIDEO_WIDTH;
  s_px_h = s_windowed_h = VIDEO_HEIGHT;
  s_fullscreen_now = false;
  s_resized_w = s_resized_h = 0;
  s_windowed_at_known = false;
  s_in_world = false;
  {
    std::lock_guard<std::mutex> guard(s_camera_lock);
    g_camera = {0, 0, 0};
  }
  g_camera_snapshot = {};
  video_set_clear_colour(0, 0, 0);
  video_batch_quit();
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
  if (s_video_ready.load()) {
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

void video_set_window_size(int w, int h) { video_choose_size("window", "Window", s_window_w, s_window_h, w, h); }

void video_set_stage_size(int w, int h) { video_choose_size("stage", "Stage", s_stage_w, s_stage_h, w, h); }

int video_stage_width() { return s_stage_w.load(); }
int video_stage_height() { return s_stage_h.load(); }

void video_set_resizable(int on) { s_resizable = on ? 1 : 0; }
void video_set_pixel_perfect(int on) {
  s_pixel_perfect = on ? 1 : 0;
  platform_page_pixel_perfect(on != 0);
}
void video_set_fullscreen(int on) { s_fullscreen_asked = on ? 1 : 0; }
void video_set_vsync(int on) { s_vsync = on ? 1 : 0; }

VideoRect video_fit_stage(int ww, int wh, int sw, int sh, bool whole) {
  if (ww <= 0 || wh <= 0 || sw <= 0 || sh <= 0) return {0, 0, std::max(ww, 0), std::max(wh, 0)};
  double scale = std::min(double(ww) / sw, double(wh) / sh);
  if (whole && scale >= 1) scale = std::floor(scale);
  int w = std::clamp(int(std::lround(sw * scale)), 1, ww);
  int h = std::clamp(int(std::lround(sh * scale)), 1, wh);
  return {(ww - w) / 2, (wh - h) / 2, w, h};
}

VideoRect video_stage_rect() {
  return video_fit_stage(s_px_w, s_px_h, s_stage_w.load(), s_stage_h.load(), s_pixel_perfect.load() != 0);
}

int video_window_width() { return s_px_w; }
int video_window_height() { return s_px_h; }

void video_window_resized(int w, int h) {
  if (w <= 0 || h <= 0 || s_fullscreen_now) return;
  s_resized_w = w;
  s_resized_h = h;
}

void video_apply_window() {
  if (!s_video_ready.load()) return;
  int asked = s_fullscreen_asked.load();
  if (asked >= 0 && (asked != 0) != s_fullscreen_now) {
    bool on = asked != 0;
    if (on) {
      s_windowed_w = s_px_w;
      s_windowed_h = s_px_h;
      s_windowed_at_known = platform_window_position(&s_windowed_x, &s_windowed_y);
    }
    s_resized_w = s_resized_h = 0;
    if (video_set_mode(s_windowed_w, s_windowed_h, on)) {
      if (on) platform_window_move(0, 0);
      else if (s_windowed_at_known) platform_window_move(s_windowed_x, s_windowed_y);
      log_write(on ? "[VIDEO] Full screen: " : "[VIDEO] Windowed: ", s_px_w, " x ", s_px_h, "\n");
    } else
      log_write("[VIDEO] Could not change the video mode: ", SDL_GetError(), "\n");
    // Either way the request is settled: a mode the system refuses is not asked for again.
    s_fullscreen_asked.store(s_fullscreen_now ? 1 : 0);
    return;
  }
  if (s_resized_w > 0 && s_resizable.load() && !s_fullscreen_now &&
      (s_resized_w != s_px_w || s_resized_h != s_px_h)) {
    int w = std::min(s_resized_w, VIDEO_SIZE_MAX), h = std::min(s_resized_h, VIDEO_SIZE_MAX);
    if (!video_set_mode(w, h, false)) log_write("[VIDEO] Could not change the video mode: ", SDL_GetError(), "\n");
  }
  s_resized_w = s_resized_h = 0;
}

// The stage's part of the window, in GL's terms (rows counted from the bottom).
static void video_viewport() {
  VideoRect r = video_stage_rect();
  glViewport(r.x, s_px_h - r.y - r.h, r.w, r.h);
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
  glOrtho(0, s_stage_w.load(), s_stage_h.load(), 0, -1, 1);
  s_in_world = false;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  video_gl_defaults();
}

Camera video_get_camera() {
  std::lock_guard<std::mutex> guard(s_camera_lock);
  return g_camera;
}

void video_set_camera(double x, double y, double z) {
  std::lock_guard<std::mutex> guard(s_camera_lock);
  g_camera.x = x;
  g_camera.y = y;
  g_camera.z = z;
}

void video_camera_zoom(double zoom) {
  if (!(zoom > 0) || !std::isfinite(zoom)) {
    log_write("[VIDEO] Camera zoom refused: it must be a number above 0.\n");
    return;
  }
  std::lock_guard<std::mutex> guard(s_camera_lock);
  g_camera.zoom = zoom;
}

void video_camera_rotate(double degrees) {
  if (!std::isfinite(degrees)) {
    log_write("[VIDEO] Camera turn refused: it must be a finite number of degrees.\n");
    return;
  }
  std::lock_guard<std::mutex> guard(s_camera_lock);
  g_camera.angle = degrees;
}

void video_camera_set(double x, double y, double z) { video_set_camera(x, y, z); }
Camera video_camera_get() { return video_get_camera(); }

static void video_take_snapshot() { g_camera_snapshot = video_get_camera(); }

// ---- World and screen ----

static bool video_camera_plain(const Camera& c) { return c.zoom == 1 && c.angle == 0; }

void video_space_world() {
  if (s_in_world || video_camera_plain(g_camera_snapshot)) return;
  video_batch_flush();
  const Camera& c = g_camera_snapshot;
  double cx = s_stage_w.load() / 2.0, cy = s_stage_h.load() / 2.0;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslated(cx, cy, 0);
  if (c.angle != 0) glRotated(c.angle, 0, 0, 1);
  glScaled(c.zoom, c.zoom, 1);
  glTranslated(-cx, -cy, 0);
  s_in_world = true;
}

void video_space_screen() {
  if (!s_in_world) return;
  video_batch_flush();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  s_in_world = false;
}

void video_view_box(const Camera& c, double box[4]) {
  double w = s_stage_w.load(), h = s_stage_h.load();
  if (video_camera_plain(c) || !(c.zoom > 0)) {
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
  std::lock_guard<std::mutex> guard(s_clear_lock);
  s_clear_colour[0] = float(r);
  s_clear_colour[1] = float(g);
  s_clear_colour[2] = float(b);
}

static void video_apply_clear_colour() {
  float colour[3];
  {
    std::lock_guard<std::mutex> guard(s_clear_lock);
    colour[0] = s_clear_colour[0];
    colour[1] = s_clear_colour[1];
    colour[2] = s_clear_colour[2];
  }
  glClearColor(colour[0], colour[1], colour[2], 0);
}

void video_frame_begin() {
  video_apply_clear_colour();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  video_take_snapshot();
  video_batch_latch();
  video_set_3d();
  glFlush();
  video_gl_between();
  video_set_2d();
}

void video_frame_end() {
  glFlush();
  video_gl_between();
  glEnable(GL_DEPTH_TEST);
  SDL_GL_SwapBuffers();
}

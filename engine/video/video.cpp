#include "engine/video/video_internal.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/core/core_internal.h"

const char* g_caption = nullptr;
int g_fullscreen = 0;
Camera g_camera_snapshot;

// The camera itself, kept whole under its lock.
static std::mutex s_camera_lock;
static Camera g_camera;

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
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  Uint32 flags = SDL_HWSURFACE | SDL_OPENGL | SDL_DOUBLEBUF;
  if (g_fullscreen) flags |= SDL_FULLSCREEN;
  if (!SDL_SetVideoMode(VIDEO_WIDTH, VIDEO_HEIGHT, 0, flags)) {
    engine_error("Could not set video mode.");
    return;
  }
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
  video_set_camera(0, 0, 0);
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

void video_set_3d() {
  glViewport(0, 0, VIDEO_WIDTH, VIDEO_HEIGHT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-128, 128, -128, 128, 192, 2560);
  glMatrixMode(GL_MODELVIEW);
  video_gl_defaults();
}

void video_set_2d() {
  glViewport(0, 0, VIDEO_WIDTH, VIDEO_HEIGHT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, STAGE_WIDTH, STAGE_HEIGHT, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  video_gl_defaults();
}

void video_set_camera(double x, double y, double z) {
  std::lock_guard<std::mutex> guard(s_camera_lock);
  g_camera = {x, y, z};
}

Camera video_get_camera() {
  std::lock_guard<std::mutex> guard(s_camera_lock);
  return g_camera;
}

void video_camera_set(double x, double y, double z) { video_set_camera(x, y, z); }
Camera video_camera_get() { return video_get_camera(); }

static void video_take_snapshot() { g_camera_snapshot = video_get_camera(); }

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

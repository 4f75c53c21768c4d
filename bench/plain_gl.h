// The yardstick programs' drawing: a plain SDL window with the 2D stage, and textured
// quads with the same immediate-mode calls image_draw makes for a sprite with the default
// draw state, and nothing else.
#pragma once
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdlib>

// The engine's 2D stage, as its video module sets it up.
inline void plain_stage_2d() {
  glViewport(0, 0, 640, 480);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 320, 240, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// The frame the engine's video module makes around the draw handlers, call for call: colour
// and depth cleared, the 3D stage set up and flushed, then the 2D stage; after the drawing a
// flush and the state between frames. A yardstick that makes it pays what the engine's
// frame costs, so what is left between the two is the engine's own.
inline void plain_engine_frame_begin() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glViewport(0, 0, 640, 480);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-128, 128, -128, 128, 192, 2560);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glFlush();
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  plain_stage_2d();
}

inline void plain_engine_frame_end() {
  glFlush();
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_DEPTH_TEST);
}

// A yardstick's frame around its quads: a colour clear before them and a flush after them,
// or, with `engine`, the engine's frame above.
inline void plain_frame_begin(bool engine = false) {
  if (engine) {
    plain_engine_frame_begin();
    return;
  }
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
}

inline void plain_frame_end(bool engine = false) {
  if (engine)
    plain_engine_frame_end();
  else
    glFlush();
}

// As the engine opens its window: sdl12-compat's own OpenGL scaling (a copy of every frame)
// off unless the environment chose.
inline void plain_open_stage() {
  setenv("SDL12COMPAT_OPENGL_SCALING", "0", 0);
  SDL_Init(SDL_INIT_VIDEO);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_SetVideoMode(640, 480, 0, SDL_HWSURFACE | SDL_OPENGL | SDL_DOUBLEBUF);
  plain_stage_2d();
}

inline GLuint plain_texture(int w, int h, const unsigned char* rgba) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return name;
}

// A mirror of -1 flips the quad left to right, as a negative horizontal scale does.
inline void plain_quad(GLuint texture, int x, int y, int w, int h, int mirror = 1) {
  float hw = w * 0.5f, hh = h * 0.5f;
  glPushMatrix();
  glTranslatef(float(x + w / 2), float(y + h / 2), 0);
  if (mirror != 1) glScalef(float(mirror), 1, 0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex3f(-hw, -hh, 0);
  glTexCoord2f(0, 1);
  glVertex3f(-hw, hh, 0);
  glTexCoord2f(1, 1);
  glVertex3f(hw, hh, 0);
  glTexCoord2f(1, 0);
  glVertex3f(hw, -hh, 0);
  glEnd();
  glPopMatrix();
}

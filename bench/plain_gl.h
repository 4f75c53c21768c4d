// The yardstick programs' drawing: a plain SDL window with the 2D stage, and textured
// quads with the same immediate-mode calls image_draw makes for a sprite with the default
// draw state, and nothing else.
#pragma once
#include <SDL.h>
#include <SDL_opengl.h>

inline void plain_open_stage() {
  SDL_Init(SDL_INIT_VIDEO);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_SetVideoMode(640, 480, 0, SDL_HWSURFACE | SDL_OPENGL | SDL_DOUBLEBUF);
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

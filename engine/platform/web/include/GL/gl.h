// OpenGL 1.1 in the web build (GL/gl.h, which SDL_opengl.h includes too): emscripten's emulation of it on WebGL 1, with the calls put
// right where the two differ (implemented in engine/platform/web/sdl_web.cpp):
// - the texture environment's mode is taken only as an integer (glTexEnvi); given as a
//   float it is ignored with a warning;
// - a texture's internal format must equal its format (OpenGL 1.1 also takes 1 to 4);
// - a texture whose sides are not powers of two is drawn only when it is clamped at its
//   edges (the engine draws no texture repeated);
// - rows are read tightly packed: WebGL 1 has no GL_UNPACK_ROW_LENGTH;
// - vertices are taken as floats only.
#pragma once
#include_next <GL/gl.h>

#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

#ifdef __cplusplus
extern "C" {
#endif
void tm_web_tex_envf(GLenum target, GLenum name, GLfloat value);
void tm_web_pixel_storei(GLenum name, GLint value);
void tm_web_tex_image_2d(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                         GLint border, GLenum format, GLenum type, const void* pixels);
#ifdef __cplusplus
}
#endif
#define glTexEnvf tm_web_tex_envf
#define glPixelStorei tm_web_pixel_storei
#define glTexImage2D tm_web_tex_image_2d
// The emulation takes vertices as floats only.
#define glVertex2d(x, y) glVertex2f((GLfloat)(x), (GLfloat)(y))
#define glVertex3d(x, y, z) glVertex3f((GLfloat)(x), (GLfloat)(y), (GLfloat)(z))

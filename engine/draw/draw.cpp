#include "engine/draw/draw_internal.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <cmath>

#include "engine/core/core.h"
#include "engine/video/video_internal.h"

// A shape is flat colour, blended over what is drawn: it starts from the stage's default
// state with texturing off, and puts the defaults back after, which every image draw
// starts from.
static void draw_begin(double r, double g, double b, double a) {
  video_gl_defaults();
  glDisable(GL_TEXTURE_2D);
  glColor4f(float(r), float(g), float(b), float(a));
}

static void draw_end() {
  glColor4f(1, 1, 1, 1);
  video_gl_defaults();
}

// A shape's quads when batching: each a quad of flat colour in the untextured run.
struct DrawColour {
  float r, g, b, a;
};

static void draw_batch_quad(const DrawColour& c, const double (&corners)[4][2]) {
  BatchVertex* v = video_batch_take(0, 0, 4);
  if (!v) return;
  for (int i = 0; i < 4; i++) v[i] = {float(corners[i][0]), float(corners[i][1]), 0, 0, c.r, c.g, c.b, c.a};
}

static void draw_quad(double x0, double y0, double x1, double y1) {
  glVertex2d(x0, y0);
  glVertex2d(x1, y0);
  glVertex2d(x1, y1);
  glVertex2d(x0, y1);
}

// Quads with sides along the axes, x0 y0 x1 y1 each, in one colour: batched, or between
// draw_begin and draw_end.
static void draw_quads(const double (*quads)[4], int count, double r, double g, double b, double a) {
  if (video_batching()) {
    DrawColour colour = {float(r), float(g), float(b), float(a)};
    for (int i = 0; i < count; i++) {
      const double* q = quads[i];
      draw_batch_quad(colour, {{q[0], q[1]}, {q[2], q[1]}, {q[2], q[3]}, {q[0], q[3]}});
    }
    return;
  }
  draw_begin(r, g, b, a);
  glBegin(GL_QUADS);
  for (int i = 0; i < count; i++) draw_quad(quads[i][0], quads[i][1], quads[i][2], quads[i][3]);
  glEnd();
  draw_end();
}

static void rect_here(double x, double y, double w, double h, double r, double g, double b, double a) {
  if (!(w > 0) || !(h > 0)) return;
  const double quad[1][4] = {{x, y, x + w, y + h}};
  draw_quads(quad, 1, r, g, b, a);
}

static void rect_outline_here(double x, double y, double w, double h, double r, double g, double b, double a) {
  if (!(w > 0) || !(h > 0)) return;
  if (w <= 2 || h <= 2) {
    rect_here(x, y, w, h, r, g, b, a);
    return;
  }
  // Four strips that never overlap, so a translucent border is even all round.
  const double strips[4][4] = {{x, y, x + w, y + 1},
                               {x, y + h - 1, x + w, y + h},
                               {x, y + 1, x + 1, y + h - 1},
                               {x + w - 1, y + 1, x + w, y + h - 1}};
  draw_quads(strips, 4, r, g, b, a);
}

// The line is a rectangle one unit wide from centre to centre of its end units, lengthened
// by half a unit at each end, so both end units are covered whole when it runs along an
// axis (and a line of no length is its one unit).
static void line_here(double x0, double y0, double x1, double y1, double r, double g, double b, double a) {
  double ax = x0 + 0.5, ay = y0 + 0.5, bx = x1 + 0.5, by = y1 + 0.5;
  double dx = bx - ax, dy = by - ay;
  double length = std::sqrt(dx * dx + dy * dy);
  if (!std::isfinite(length)) return;
  double ux = 1, uy = 0;  // along the line, unit length
  if (length > 0) {
    ux = dx / length;
    uy = dy / length;
  }
  double hx = ux * 0.5, hy = uy * 0.5;  // half a unit along
  double nx = -hy, ny = hx;             // half a unit across
  if (video_batching()) {
    draw_batch_quad({float(r), float(g), float(b), float(a)},
                    {{ax - hx + nx, ay - hy + ny}, {bx + hx + nx, by + hy + ny}, {bx + hx - nx, by + hy - ny},
                     {ax - hx - nx, ay - hy - ny}});
    return;
  }
  draw_begin(r, g, b, a);
  glBegin(GL_QUADS);
  glVertex2d(ax - hx + nx, ay - hy + ny);
  glVertex2d(bx + hx + nx, by + hy + ny);
  glVertex2d(bx + hx - nx, by + hy - ny);
  glVertex2d(ax - hx - nx, ay - hy - ny);
  glEnd();
  draw_end();
}

int draw_circle_sides(double radius) {
  if (!(radius > 0)) return 0;
  // A side of angle t falls short of the circle by radius * (1 - cos(t / 2)).
  double slack = 0.25 / radius;
  if (slack >= 1) return 12;
  double sides = std::ceil(M_PI / std::acos(1 - slack));
  return engine_trunc(sides, 12, 1024);
}

// Point i of a circle's rim, i from 0 to sides (the last is the first again).
static void draw_rim_point(double cx, double cy, double radius, int i, int sides, double* x, double* y) {
  double t = 2 * M_PI * (i % sides) / sides;
  *x = cx + radius * std::cos(t);
  *y = cy + radius * std::sin(t);
}

static void circle_here(double cx, double cy, double radius, double r, double g, double b, double a) {
  int sides = draw_circle_sides(radius);
  if (sides == 0 || !std::isfinite(radius)) return;
  if (video_batching()) {
    // The fan's triangles, each a quad whose fourth corner is its first: the same
    // triangles the fan makes, in the run of quads.
    DrawColour colour = {float(r), float(g), float(b), float(a)};
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    draw_rim_point(cx, cy, radius, 0, sides, &x0, &y0);
    for (int i = 1; i <= sides; i++) {
      draw_rim_point(cx, cy, radius, i, sides, &x1, &y1);
      draw_batch_quad(colour, {{cx, cy}, {x0, y0}, {x1, y1}, {cx, cy}});
      x0 = x1;
      y0 = y1;
    }
    return;
  }
  draw_begin(r, g, b, a);
  glBegin(GL_TRIANGLE_FAN);
  glVertex2d(cx, cy);
  for (int i = 0; i <= sides; i++) {
    double x = 0, y = 0;
    draw_rim_point(cx, cy, radius, i, sides, &x, &y);
    glVertex2d(x, y);
  }
  glEnd();
  draw_end();
}

// ---- On the screen, and in the world ----

void draw_rect(double x, double y, double w, double h, double r, double g, double b, double a) {
  video_space_screen();
  rect_here(x, y, w, h, r, g, b, a);
}

void draw_rect_outline(double x, double y, double w, double h, double r, double g, double b, double a) {
  video_space_screen();
  rect_outline_here(x, y, w, h, r, g, b, a);
}

void draw_line(double x0, double y0, double x1, double y1, double r, double g, double b, double a) {
  video_space_screen();
  line_here(x0, y0, x1, y1, r, g, b, a);
}

void draw_circle(double cx, double cy, double radius, double r, double g, double b, double a) {
  video_space_screen();
  circle_here(cx, cy, radius, r, g, b, a);
}

void draw_rect_world(double x, double y, double w, double h, double r, double g, double b, double a) {
  video_space_world();
  rect_here(x - g_camera_snapshot.x, y - g_camera_snapshot.y, w, h, r, g, b, a);
}

void draw_rect_outline_world(double x, double y, double w, double h, double r, double g, double b, double a) {
  video_space_world();
  rect_outline_here(x - g_camera_snapshot.x, y - g_camera_snapshot.y, w, h, r, g, b, a);
}

void draw_line_world(double x0, double y0, double x1, double y1, double r, double g, double b, double a) {
  video_space_world();
  const Camera& c = g_camera_snapshot;
  line_here(x0 - c.x, y0 - c.y, x1 - c.x, y1 - c.y, r, g, b, a);
}

void draw_circle_world(double cx, double cy, double radius, double r, double g, double b, double a) {
  video_space_world();
  circle_here(cx - g_camera_snapshot.x, cy - g_camera_snapshot.y, radius, r, g, b, a);
}

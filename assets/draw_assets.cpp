// Draws the PNG sources of the test suite's image pack (bin/test.spk): the font, the
// faces of the image screen and the walking character of the entity screens; and the
// tiles of the tile-map example.
// Run it to redraw assets/png/ after changing a picture; the pack is built from those
// files by the pack tool.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/png_io.h"

namespace {

#include "assets/font_mini.inc"

struct Rgba {
  uint8_t r, g, b, a;
};

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kInk{20, 20, 28, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

// A strip of equal frames laid side by side.
struct Canvas {
  int w, h;
  std::vector<uint8_t> px;
  Canvas(int width, int height) : w(width), h(height), px(size_t(width) * height * 4, 0) {}
  void set(int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* p = &px[(size_t(y) * w + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
  }
};

// Shapes are given in frame coordinates; ox is the frame's left edge in the strip.
void fill_ellipse(Canvas& c, int ox, double cx, double cy, double rx, double ry, Rgba col) {
  for (int y = int(cy - ry) - 1; y <= int(cy + ry) + 1; y++)
    for (int x = int(cx - rx) - 1; x <= int(cx + rx) + 1; x++) {
      double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
      if (dx * dx + dy * dy <= 1.0) c.set(ox + x, y, col);
    }
}

void fill_rect(Canvas& c, int ox, int x0, int y0, int w, int h, Rgba col) {
  for (int y = y0; y < y0 + h; y++)
    for (int x = x0; x < x0 + w; x++) c.set(ox + x, y, col);
}

void fill_triangle(Canvas& c, int ox, double ax, double ay, double bx, double by, double qx, double qy,
                   Rgba col) {
  auto edge = [](double x0, double y0, double x1, double y1, double x, double y) {
    return (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0);
  };
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < 64; x++) {
      double px = x + 0.5, py = y + 0.5;
      double e0 = edge(ax, ay, bx, by, px, py), e1 = edge(bx, by, qx, qy, px, py),
             e2 = edge(qx, qy, ax, ay, px, py);
      if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) c.set(ox + x, y, col);
    }
}

// A thick arc of the ellipse (cx,cy,rx,ry) from angle a0 to a1 (degrees, y down).
void arc(Canvas& c, int ox, double cx, double cy, double rx, double ry, double a0, double a1, double width,
         Rgba col) {
  for (double a = a0; a <= a1; a += 1.0) {
    double t = a * M_PI / 180.0;
    fill_ellipse(c, ox, cx + rx * cos(t), cy + ry * sin(t), width / 2, width / 2, col);
  }
}

void line(Canvas& c, int ox, double x0, double y0, double x1, double y1, double width, Rgba col) {
  int steps = int(std::hypot(x1 - x0, y1 - y0) * 2) + 1;
  for (int i = 0; i <= steps; i++) {
    double t = double(i) / steps;
    fill_ellipse(c, ox, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, width / 2, col);
  }
}

void eye(Canvas& c, int ox, double x, double y, double r, Rgba iris) {
  fill_ellipse(c, ox, x, y, r + 1, r + 1.5, kInk);
  fill_ellipse(c, ox, x, y, r, r + 0.5, kWhite);
  fill_ellipse(c, ox, x + 0.5, y + 0.5, r * 0.55, r * 0.6, iris);
  fill_ellipse(c, ox, x + 0.5, y + 0.5, r * 0.25, r * 0.25, kInk);
}

void outlined_head(Canvas& c, int ox, double cx, double cy, double rx, double ry, Rgba skin) {
  fill_ellipse(c, ox, cx, cy, rx + 2, ry + 2, kInk);
  fill_ellipse(c, ox, cx, cy, rx, ry, skin);
}

// A round face with a tuft of hair on the left and a bow on the right: turning it shows.
Canvas draw_tamsel_face() {
  Canvas c(64, 64);
  Rgba skin{250, 204, 150, 255}, hair{120, 70, 30, 255}, bow{60, 110, 230, 255};
  outlined_head(c, 0, 32, 34, 26, 27, skin);
  fill_ellipse(c, 0, 22, 11, 14, 7, hair);
  fill_ellipse(c, 0, 34, 9, 9, 5, hair);
  fill_triangle(c, 0, 48, 10, 60, 4, 60, 16, bow);
  fill_triangle(c, 0, 48, 10, 38, 3, 38, 17, bow);
  fill_ellipse(c, 0, 48, 10, 3, 3, kInk);
  eye(c, 0, 22, 31, 5, Rgba{60, 130, 60, 255});
  eye(c, 0, 42, 31, 5, Rgba{60, 130, 60, 255});
  fill_ellipse(c, 0, 14, 42, 4, 3, Rgba{240, 150, 140, 255});
  fill_ellipse(c, 0, 50, 42, 4, 3, Rgba{240, 150, 140, 255});
  arc(c, 0, 32, 40, 12, 10, 20, 160, 3, Rgba{190, 30, 40, 255});
  return c;
}

// An orange fox with pointed ears, a pale muzzle and a black nose.
Canvas draw_firefox_face() {
  Canvas c(64, 64);
  Rgba fur{240, 120, 30, 255}, pale{255, 235, 210, 255}, inner{120, 40, 20, 255};
  fill_triangle(c, 0, 4, 2, 26, 16, 8, 32, kInk);
  fill_triangle(c, 0, 60, 2, 38, 16, 56, 32, kInk);
  fill_triangle(c, 0, 7, 7, 23, 17, 10, 29, fur);
  fill_triangle(c, 0, 57, 7, 41, 17, 54, 29, fur);
  fill_triangle(c, 0, 10, 12, 19, 18, 12, 25, inner);
  fill_triangle(c, 0, 54, 12, 45, 18, 52, 25, inner);
  outlined_head(c, 0, 32, 36, 25, 24, fur);
  fill_ellipse(c, 0, 32, 48, 15, 11, pale);
  fill_ellipse(c, 0, 20, 44, 8, 7, pale);
  fill_ellipse(c, 0, 44, 44, 8, 7, pale);
  eye(c, 0, 22, 31, 4.5, Rgba{40, 160, 60, 255});
  eye(c, 0, 42, 31, 4.5, Rgba{40, 160, 60, 255});
  fill_ellipse(c, 0, 32, 44, 4, 3, kInk);
  arc(c, 0, 28, 48, 4, 4, 0, 150, 2, kInk);
  arc(c, 0, 36, 48, 4, 4, 30, 180, 2, kInk);
  return c;
}

// A green face with one wink, a lopsided grin and an antenna on the right: flipping it
// turns all three around.
Canvas draw_95zez_face() {
  Canvas c(64, 64);
  Rgba green{90, 200, 90, 255}, dark{30, 110, 40, 255};
  line(c, 0, 44, 14, 54, 2, 2, kInk);
  fill_ellipse(c, 0, 54, 3, 4, 4, Rgba{230, 60, 60, 255});
  fill_rect(c, 0, 6, 12, 52, 48, kInk);
  fill_rect(c, 0, 8, 14, 48, 44, green);
  fill_rect(c, 0, 8, 14, 48, 6, dark);
  eye(c, 0, 22, 30, 6, Rgba{200, 60, 200, 255});
  line(c, 0, 36, 30, 48, 28, 3, kInk);
  line(c, 0, 18, 46, 34, 50, 3, kInk);
  line(c, 0, 34, 50, 48, 40, 3, kInk);
  fill_rect(c, 0, 38, 47, 5, 5, kWhite);
  return c;
}

// A white smiley: the colour filter shows on it plainly.
Canvas draw_happy_face() {
  Canvas c(64, 64);
  outlined_head(c, 0, 32, 32, 28, 28, Rgba{240, 240, 240, 255});
  fill_ellipse(c, 0, 22, 24, 4, 6, kInk);
  fill_ellipse(c, 0, 42, 24, 4, 6, kInk);
  arc(c, 0, 32, 34, 17, 15, 15, 165, 4, kInk);
  return c;
}

// Three frames: a yellow happy face, a blue plain one, a purple sad one, each with its
// number of dots on the forehead.
Canvas draw_many_face() {
  Canvas c(64 * 3, 64);
  const Rgba skins[3] = {{250, 220, 60, 255}, {90, 160, 250, 255}, {190, 110, 230, 255}};
  for (int f = 0; f < 3; f++) {
    int ox = f * 64;
    outlined_head(c, ox, 32, 32, 28, 28, skins[f]);
    for (int d = 0; d <= f; d++) fill_ellipse(c, ox, 32 + (d - f / 2.0) * 8, 12, 2.5, 2.5, kInk);
    fill_ellipse(c, ox, 22, 27, 4, 5, kInk);
    fill_ellipse(c, ox, 42, 27, 4, 5, kInk);
    if (f == 0) arc(c, ox, 32, 38, 14, 10, 20, 160, 4, kInk);
    if (f == 1) line(c, ox, 20, 46, 44, 46, 4, kInk);
    if (f == 2) arc(c, ox, 32, 56, 14, 10, 200, 340, 4, kInk);
  }
  return c;
}

// The walking character: 32x32 frames in three rows of three (down, right, up), each
// row stepping left foot, standing, right foot.
void draw_walker(Canvas& c, int ox, int row, int step) {
  Rgba skin{250, 204, 150, 255}, hair{120, 70, 30, 255}, shirt{40, 90, 220, 255},
      trousers{50, 50, 70, 255}, shoe{20, 20, 20, 255};
  int lift_l = step == 0 ? -2 : 0, lift_r = step == 2 ? -2 : 0;
  // legs
  if (row == 1) {
    int front = step == 1 ? 0 : (step == 0 ? -3 : 3);
    fill_rect(c, ox, 13 + front, 22, 4, 7, trousers);
    fill_rect(c, ox, 15 - front, 22, 4, 7, trousers);
    fill_rect(c, ox, 13 + front, 28, 6, 2, shoe);
    fill_rect(c, ox, 15 - front, 28, 6, 2, shoe);
  } else {
    fill_rect(c, ox, 11, 22 + lift_l, 4, 7, trousers);
    fill_rect(c, ox, 17, 22 + lift_r, 4, 7, trousers);
    fill_rect(c, ox, 10, 28 + lift_l, 5, 2, shoe);
    fill_rect(c, ox, 17, 28 + lift_r, 5, 2, shoe);
  }
  // body and arms
  fill_rect(c, ox, 9, 14, 14, 9, shirt);
  int swing = step == 0 ? -2 : (step == 2 ? 2 : 0);
  if (row == 1) {
    fill_rect(c, ox, 14 + swing, 15, 4, 7, skin);
  } else {
    fill_rect(c, ox, 6, 15 + swing, 3, 7, skin);
    fill_rect(c, ox, 23, 15 - swing, 3, 7, skin);
  }
  // head
  fill_ellipse(c, ox, 16, 8, 7.5, 7.5, kInk);
  fill_ellipse(c, ox, 16, 8, 6.5, 6.5, skin);
  if (row == 0) {  // facing the viewer
    fill_ellipse(c, ox, 16, 3, 7, 3, hair);
    fill_rect(c, ox, 12, 8, 2, 2, kInk);
    fill_rect(c, ox, 18, 8, 2, 2, kInk);
    fill_rect(c, ox, 14, 12, 4, 1, Rgba{190, 30, 40, 255});
  } else if (row == 1) {  // facing right
    fill_ellipse(c, ox, 13, 5, 6, 4, hair);
    fill_rect(c, ox, 19, 8, 2, 2, kInk);
    fill_rect(c, ox, 22, 10, 1, 2, skin);
  } else {  // facing away
    fill_ellipse(c, ox, 16, 8, 6.5, 6.5, hair);
  }
}

Canvas draw_tamsel_char() {
  Canvas c(32 * 9, 32);
  for (int row = 0; row < 3; row++)
    for (int step = 0; step < 3; step++) draw_walker(c, (row * 3 + step) * 32, row, step);
  return c;
}

Canvas draw_font_mini() {
  Canvas c(8 * 96, 8);
  for (int g = 0; g < 96; g++)
    for (int y = 0; y < 7; y++)
      for (int x = 0; x < 5; x++)
        if (kFontMini[g][y][x] == '#') c.set(g * 8 + 1 + x, y, kWhite);
  return c;
}

// Two 16x16 tiles side by side: grass to walk on, and a brick wall.
Canvas draw_tiles() {
  Canvas c(32, 16);
  const Rgba grass{58, 120, 64, 255}, blade{84, 156, 80, 255};
  const Rgba brick{150, 74, 48, 255}, mortar{92, 84, 80, 255};
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      c.set(x, y, (x * 7 + y * 3) % 11 == 0 ? blade : grass);
      bool joint = y % 8 == 7 || (x + (y / 8) * 8) % 16 == 15;
      c.set(16 + x, y, joint ? mortar : brick);
    }
  return c;
}

bool save(const std::string& dir, const char* name, const Canvas& c) {
  std::string path = dir + "/" + name + ".png";
  if (!png_write_rgba(path.c_str(), c.w, c.h, c.px.data())) {
    fprintf(stderr, "draw_assets: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "assets/png";
  bool ok = save(dir, "font-mini", draw_font_mini()) && save(dir, "tamsel-face", draw_tamsel_face()) &&
            save(dir, "firefox-face", draw_firefox_face()) && save(dir, "95zez-face", draw_95zez_face()) &&
            save(dir, "happy-face", draw_happy_face()) && save(dir, "many-face", draw_many_face()) &&
            save(dir, "tamsel-char", draw_tamsel_char()) && save(dir, "tiles", draw_tiles());
  return ok ? 0 : 1;
}

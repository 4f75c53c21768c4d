/*
 * Draws strings by walking their bytes with a pen and passing each printable one to image_draw as
 * a frame of the current font image. text_set_font has to come first, and the number functions
 * format into a local buffer and then go through text_draw. Scale and opacity are globals that one
 * completed text_draw uses up.
 */
#include "engine/image/text.h"

#include <cstdint>
#include <cstdio>

#include "engine/core/core.h"
#include "engine/image/image.h"

int g_font_image = 0;
int g_font_set = 0;
double g_text_scale_x = 1.0;
double g_text_scale_y = 1.0;
double g_text_alpha = 1.0;

constexpr int TEXT_TAB_CELLS = 8;

void text_set_font(int slot) {
  g_font_image = slot;
  g_font_set = 1;
}

static void text_glyph(unsigned char c, int64_t x, int64_t y) {
  // Pens are 64-bit so a very long line cannot overflow; glyphs beyond int range are off
  // any screen and are not drawn.
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
  // Set again for each glyph because image_draw puts g_draw back to its defaults. 'A' (65) is
  // frame 33.
  g_draw.frame = c - 32;
  if (g_text_alpha < 1) g_draw.alpha = g_text_alpha;
  if (g_text_scale_x != 1 || g_text_scale_y != 1) {
    g_draw.scale_x = g_text_scale_x;
    g_draw.scale_y = g_text_scale_y;
  }
  image_draw(g_font_image, int(x), int(y));
}

void text_draw(const char* text, int x, int y) {
  if (!g_font_set) {
    engine_error("Attempt to draw text without a font set first.");
    return;
  }
  // The font slot is read only while it is a valid index; image_draw skips a free one.
  bool font_ok = g_font_image >= 0 && g_font_image < IMAGE_MAX;
  int w = font_ok ? g_image_width[g_font_image].load() : 0;
  int h = font_ok ? g_image_height[g_font_image].load() : 0;
  int64_t pen_x = x, pen_y = y;
  // Cells left before the next tab stop, from 8 down to 1.
  int column = TEXT_TAB_CELLS;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; p++) {
    if (*p == '\n') {
      pen_y += g_text_scale_y == 1 ? h : engine_trunc(h * g_text_scale_y);
      pen_x = x;
      column = TEXT_TAB_CELLS;
    } else if (*p == '\t') {
      // After "ab" in a font 8 wide, column is 6, so the tab adds 48 and the pen lands 64 from the
      // start, the eighth cell.
      pen_x += g_text_scale_x == 1 ? column * w : engine_trunc(g_text_scale_x * column * w);
      column = TEXT_TAB_CELLS;
    } else if (*p >= 32 && *p <= 127) {
      text_glyph(*p, pen_x, pen_y);
      pen_x += g_text_scale_x == 1 ? w : engine_trunc(w * g_text_scale_x);
      if (--column == 0) column = TEXT_TAB_CELLS;
    }
  }
  // Reached for null or empty text too; the return for a missing font leaves these values waiting.
  g_text_alpha = 1;
  g_text_scale_x = 1;
  g_text_scale_y = 1;
}

void text_draw_int(int value, int x, int y) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%d", value);
  text_draw(buffer, x, y);
}

void text_draw_real(double value, int x, int y) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%f", value);
  text_draw(buffer, x, y);
}

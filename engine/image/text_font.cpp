// The font built into the engine: the project's own 8 x 8 glyphs (the same data that
// draws assets/png/font-mini.png), turned into a 96-frame image on demand.
#include <cstring>

#include "engine/core/core_internal.h"
#include "engine/image/image_internal.h"
#include "engine/image/text.h"

namespace {
#include "assets/font_mini.inc"
}  // namespace

constexpr int FONT_CELL = 8;
constexpr int FONT_GLYPHS = 96;
constexpr char kFontName[] = "builtin-font";
constexpr char kFontPath[] = "(built in)";

// The slot it was loaded into, -1 before; main thread only.
static int s_builtin_slot = -1;

// The slot still holds the font if it is in use under the font's name and path (it may
// have been released and taken by another image since).
static bool text_builtin_loaded() {
  int slot = s_builtin_slot;
  return slot >= 0 && g_image_used[slot].load() && strncmp(g_image_name[slot], kFontName, IMAGE_NAME_MAX) == 0 &&
         strncmp(g_image_path[slot], kFontPath, IMAGE_PATH_MAX) == 0;
}

// Glyph g's ink at column 1, row 0 of its cell, as the font's PNG is drawn. The block comes
// from the counted allocator (zeroed): null, reported, when memory ran out.
static uint8_t* text_builtin_pixels() {
  auto* pixels = static_cast<uint8_t*>(mem_alloc(size_t(FONT_GLYPHS) * FONT_CELL * FONT_CELL * 4));
  if (!pixels) {
    engine_error("Out of memory for the built-in font.");
    return nullptr;
  }
  for (int g = 0; g < FONT_GLYPHS; g++)
    for (int y = 0; y < 7; y++)
      for (int x = 0; x < 5; x++)
        if (kFontMini[g][y][x] == '#') memset(&pixels[((size_t(g) * FONT_CELL + y) * FONT_CELL + 1 + x) * 4], 255, 4);
  return pixels;
}

void text_reset() {
  g_font_image = 0;
  g_font_set = 0;
  g_text_scale_x = 1.0;
  g_text_scale_y = 1.0;
  g_text_alpha = 1.0;
  s_builtin_slot = -1;
}

int text_builtin_font() {
  if (!text_builtin_loaded()) {
    uint8_t* pixels = text_builtin_pixels();
    if (!pixels) return -1;
    int slot = image_load_pixels(kFontName, kFontPath, FONT_GLYPHS, FONT_CELL, FONT_CELL, pixels);
    mem_free(pixels);
    if (slot < 0) return -1;
    s_builtin_slot = slot;
    log_write("[TEXT] Built-in font loaded into slot ", slot, " (", g_image_count.load(), " images in all).\n");
  }
  text_set_font(s_builtin_slot);
  return s_builtin_slot;
}

// The text module's side for its own sources: the built-in font's data and slot.
#pragma once
#include <cstdint>

#include "engine/image/text_ttf.h"

// The built-in font's cell side and glyph count (characters 32 to 127).
constexpr int TEXT_BUILTIN_CELL = 8;
constexpr int TEXT_BUILTIN_GLYPHS = 96;

// Glyph g's ink in its cell: columns [x0, x1) and rows [y0, y1), all 0 for the space. Any thread.
struct TextInk {
  int32_t x0, x1, y0, y1;
};
TextInk text_builtin_ink(int glyph);

// The built-in font's slot, loaded when it is not (logged as text_builtin_font logs it),
// without making it text_draw's font; -1 after an error. Main thread.
int text_builtin_slot();

// TrueType reader: turns the bytes of a font file into glyph cells and their metrics through
// SDL_ttf. No OpenGL and no engine state here, so the engine's font loader and the fuzz
// target share one reader. Any thread, one call at a time (SDL_ttf's library is process-wide).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int TEXT_TTF_SIZE_MAX = 256;          // largest pixel size asked for
constexpr int TEXT_TTF_GLYPHS_MAX = 1024;       // distinct characters of one font
constexpr size_t TEXT_TTF_PIXELS_MAX = size_t(128) << 20;  // the cells of one font, bytes
// Font files larger than this are refused before they are read: the largest families of
// common scripts stay well below it.
constexpr uint64_t TEXT_TTF_FILE_MAX = uint64_t(32) << 20;

// One glyph, in pixels. x is counted from the pen, y from the line's top (the font's ascent
// above the baseline), both growing right and down.
struct TextTtfGlyph {
  uint32_t code;    // the character (Unicode, within the basic plane)
  uint32_t index;   // the font's own glyph number, for kerning
  int32_t advance;  // how far the pen moves past it
  int32_t cell_x;   // where its cell's left edge lies
  int32_t ink_x0;   // its lit columns: [ink_x0, ink_x1); equal when it has no ink (a space)
  int32_t ink_x1;
  int32_t ink_y0;   // its lit rows: [ink_y0, ink_y1)
  int32_t ink_y1;
};

// The pen moves by delta more between `first` and `second` (characters).
struct TextTtfKern {
  uint32_t first, second;
  int32_t delta;
};

struct TextTtfFace {
  int line_height;  // the font's line skip
  int cell_w, cell_h;
  int cell_y;       // where every cell's top edge lies
  int ink_y0, ink_y1;  // the lit rows of all glyphs together; 0, 0 when none has ink
  std::vector<TextTtfGlyph> glyphs;  // by character, ascending: glyph n is frame n
  std::vector<TextTtfKern> kerns;    // by first, then second; pairs with a delta only
  // glyphs.size() frames of cell_w x cell_h RGBA, white, the ink in alpha; from `alloc`.
  uint8_t* pixels;
};

enum TextTtfStatus {
  TEXT_TTF_OK,
  TEXT_TTF_BAD_SIZE,     // pixel size outside 1 to TEXT_TTF_SIZE_MAX
  TEXT_TTF_BAD_CHARACTERS,  // none, or more than TEXT_TTF_GLYPHS_MAX distinct, or not UTF-8
  TEXT_TTF_DAMAGED,      // SDL_ttf cannot read the bytes as a font
  TEXT_TTF_NO_GLYPHS,    // the font has none of the characters
  TEXT_TTF_TOO_LARGE,    // a cell wider or taller than max_side, or cells past TEXT_TTF_PIXELS_MAX
  TEXT_TTF_NO_MEMORY,
  TEXT_TTF_NOT_OPENED,   // the file could not be opened, or is not a plain file
  TEXT_TTF_EMPTY,        // the file holds no byte
  TEXT_TTF_FILE_TOO_LARGE,  // past TEXT_TTF_FILE_MAX
};

// The characters a font is made of when none are named: printable ASCII and Latin-1
// (32 to 126 and 160 to 255), as UTF-8.
const char* text_ttf_default_characters();

// Reads a font from `size` bytes at `pixel_size` pixels to the em, with the glyphs of
// `characters` (UTF-8; null: the default set; line feeds and other control characters are
// left out, as are repeats). Characters the font lacks are left out too. Cells wider or
// taller than max_side (when nonzero), or cells past TEXT_TTF_PIXELS_MAX together, are
// refused; the glyphs' metrics tell before any is rendered, so a refused font costs no
// rendering and a read takes at most a few times its cells. On TEXT_TTF_OK the face is filled and
// its pixels come from alloc (zero-filled; null: calloc), to be given back with the
// matching release; on any other status nothing is kept. `detail`, when not null, gets
// SDL_ttf's own words for a damaged font (up to detail_size bytes, terminated).
TextTtfStatus text_ttf_read(const uint8_t* bytes, size_t size, int pixel_size, const char* characters, int max_side,
                            void* (*alloc)(size_t), TextTtfFace* face, char* detail, size_t detail_size);

// text_ttf_read on the whole of a font file, opened without blocking and checked to be a
// plain file before a byte is read (a FIFO with no writer, a device or a folder is refused at
// once); its bytes are held in a block from alloc, given back through release. On
// TEXT_TTF_NOT_OPENED, *open_error says why (platform_open_reason tells it in words).
TextTtfStatus text_ttf_read_file(const char* path, int pixel_size, const char* characters, int max_side,
                                 void* (*alloc)(size_t), void (*release)(void*), TextTtfFace* face, char* detail,
                                 size_t detail_size, int* open_error);

// Why a read failed, in a few words ("not a font SDL_ttf can read"); null for TEXT_TTF_OK
// and TEXT_TTF_NOT_OPENED (the system's words are the reason then).
const char* text_ttf_reason(TextTtfStatus status);

// The next character of UTF-8 text at *p, moving *p past it: its code, or -1 for a byte
// that starts no well-formed character (an overlong form, a surrogate, past U+10FFFF, cut
// short), of which one byte is skipped. 0 at the end (*p stays).
int32_t text_utf8_next(const unsigned char** p);

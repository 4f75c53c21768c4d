#include "engine/image/text_ttf.h"

#include "engine/platform/file.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// ---- UTF-8 ----

int32_t text_utf8_next(const unsigned char** p) {
  const unsigned char* s = *p;
  if (*s == 0) return 0;
  int length = *s < 0x80 ? 1 : (*s & 0xE0) == 0xC0 ? 2 : (*s & 0xF0) == 0xE0 ? 3 : (*s & 0xF8) == 0xF0 ? 4 : 0;
  *p = s + 1;
  if (length == 1) return *s;
  if (length == 0) return -1;
  int32_t code = *s & (0x7F >> length);
  for (int i = 1; i < length; i++) {
    if ((s[i] & 0xC0) != 0x80) return -1;  // cut short (the terminator stops here too)
    code = code << 6 | (s[i] & 0x3F);
  }
  static const int32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
  *p = s + length;
  return code;
}

const char* text_ttf_default_characters() {
  // Built once, by whichever thread asks first.
  static const struct Set {
    char text[(127 - 32) + (256 - 160) * 2 + 1];
    Set() : text() {
      char* out = text;
      for (int c = 32; c < 127; c++) *out++ = char(c);
      for (int c = 160; c < 256; c++) {
        *out++ = char(0xC0 | c >> 6);
        *out++ = char(0x80 | (c & 0x3F));
      }
    }
  } kSet;
  return kSet.text;
}

const char* text_ttf_reason(TextTtfStatus status) {
  switch (status) {
    case TEXT_TTF_OK: return nullptr;
    case TEXT_TTF_BAD_SIZE: return "the pixel size is not within 1 to 256";
    case TEXT_TTF_BAD_CHARACTERS: return "the characters asked for are none, more than 1024, or not UTF-8";
    case TEXT_TTF_DAMAGED: return "not a font SDL_ttf can read";
    case TEXT_TTF_NO_GLYPHS: return "the font has none of the characters asked for";
    case TEXT_TTF_TOO_LARGE: return "its glyphs at that size are too large for a font image";
    case TEXT_TTF_NO_MEMORY: return "out of memory";
    case TEXT_TTF_NOT_OPENED: return nullptr;
    case TEXT_TTF_EMPTY: return "the file is empty";
    case TEXT_TTF_FILE_TOO_LARGE: return "larger than 32 MB";
  }
  return "unknown";
}

// ---- Reading ----

namespace {

// The distinct characters of the set, ascending: false when it is not UTF-8, names none
// or too many. Control characters are left out.
bool ttf_characters(const char* characters, std::vector<uint32_t>* codes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(characters);
  for (int32_t c; (c = text_utf8_next(&p)) != 0;) {
    if (c < 0) return false;
    // SDL_ttf 2.0 names glyphs by 16-bit characters.
    if (c < 32 || (c >= 127 && c < 160) || c > 0xFFFF) continue;
    codes->push_back(uint32_t(c));
  }
  std::sort(codes->begin(), codes->end());
  codes->erase(std::unique(codes->begin(), codes->end()), codes->end());
  return !codes->empty() && codes->size() <= size_t(TEXT_TTF_GLYPHS_MAX);
}

// A rendered glyph: its bitmap, and where that lies from the pen and the line's top.
struct Rendered {
  SDL_Surface* surface;  // null for a glyph without a bitmap (a space)
  int x, y;
};

// A coordinate from the font, bounded so that sums of a thousand of them stay far from
// the int range whatever a damaged file says.
int32_t ttf_bound(long value) { return int32_t(std::clamp<long>(value, -65536, 65536)); }

uint8_t surface_alpha(const SDL_Surface* s, int x, int y) {
  const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch);
  uint32_t pixel;
  memcpy(&pixel, row + size_t(x) * 4, 4);
  return uint8_t((pixel & s->format->Amask) >> s->format->Ashift);
}

// Metrics and the ink's extent of one glyph; false when SDL_ttf gives none.
bool ttf_glyph(TTF_Font* font, uint32_t code, TextTtfGlyph* g, Rendered* r) {
  int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
  if (TTF_GlyphMetrics(font, Uint16(code), &minx, &maxx, &miny, &maxy, &advance) < 0) return false;
  *g = {code, uint32_t(TTF_GlyphIsProvided(font, Uint16(code))), ttf_bound(advance), ttf_bound(minx), 0, 0, 0, 0};
  // The bitmap lies at minx from the pen, its top maxy above the baseline.
  *r = {nullptr, g->cell_x, ttf_bound(long(TTF_FontAscent(font)) - maxy)};
  SDL_Color white = {255, 255, 255, 0};
  SDL_Surface* s = TTF_RenderGlyph_Blended(font, Uint16(code), white);
  if (!s) return true;
  if (s->w <= 0 || s->h <= 0 || s->format->BytesPerPixel != 4 || !s->format->Amask || SDL_LockSurface(s) < 0) {
    SDL_FreeSurface(s);
    return true;
  }
  int x0 = s->w, x1 = -1, y0 = s->h, y1 = -1;
  for (int y = 0; y < s->h; y++)
    for (int x = 0; x < s->w; x++)
      if (surface_alpha(s, x, y)) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) {
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    return true;
  }
  *g = {g->code, g->index, g->advance, g->cell_x, r->x + x0, r->x + x1 + 1, r->y + y0, r->y + y1 + 1};
  r->surface = s;
  return true;
}

void ttf_release(std::vector<Rendered>* rendered) {
  for (Rendered& r : *rendered)
    if (r.surface) {
      SDL_UnlockSurface(r.surface);
      SDL_FreeSurface(r.surface);
    }
  rendered->clear();
}

// Sizes the cells around every bitmap; false when they break a limit.
bool ttf_cells(TextTtfFace* face, const std::vector<Rendered>& rendered, int max_side) {
  int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool any = false, ink = false;
  for (size_t i = 0; i < rendered.size(); i++) {
    const TextTtfGlyph& g = face->glyphs[i];
    if (g.ink_x1 > g.ink_x0) {
      face->ink_y0 = ink ? std::min(face->ink_y0, g.ink_y0) : g.ink_y0;
      face->ink_y1 = ink ? std::max(face->ink_y1, g.ink_y1) : g.ink_y1;
      ink = true;
    }
    const Rendered& r = rendered[i];
    if (!r.surface) continue;
    x1 = std::max<int64_t>(x1, r.surface->w);
    y0 = any ? std::min<int64_t>(y0, r.y) : r.y;
    y1 = any ? std::max<int64_t>(y1, int64_t(r.y) + r.surface->h) : int64_t(r.y) + r.surface->h;
    any = true;
  }
  face->cell_w = int(std::max<int64_t>(x1 - x0, 1));
  face->cell_h = int(std::max<int64_t>(y1 - y0, 1));
  face->cell_y = int(y0);
  if (max_side > 0 && (face->cell_w > max_side || face->cell_h > max_side)) return false;
  return uint64_t(face->cell_w) * uint64_t(face->cell_h) * 4 * face->glyphs.size() <= TEXT_TTF_PIXELS_MAX;
}

// Each bitmap into its cell, at its own column 0 and its row from the cells' top.
void ttf_paint(TextTtfFace* face, const std::vector<Rendered>& rendered) {
  size_t frame_bytes = size_t(face->cell_w) * size_t(face->cell_h) * 4;
  for (size_t i = 0; i < rendered.size(); i++) {
    const Rendered& r = rendered[i];
    if (!r.surface) continue;
    uint8_t* cell = face->pixels + i * frame_bytes;
    int top = r.y - face->cell_y;
    for (int y = 0; y < r.surface->h; y++)
      for (int x = 0; x < r.surface->w; x++) {
        uint8_t* texel = cell + (size_t(top + y) * size_t(face->cell_w) + size_t(x)) * 4;
        texel[0] = texel[1] = texel[2] = 255;
        texel[3] = surface_alpha(r.surface, x, y);
      }
  }
}

void ttf_kerning(TTF_Font* font, TextTtfFace* face) {
  for (const TextTtfGlyph& a : face->glyphs)
    for (const TextTtfGlyph& b : face->glyphs) {
      int delta = TTF_GetFontKerningSize(font, int(a.index), int(b.index));
      if (delta) face->kerns.push_back({a.code, b.code, ttf_bound(delta)});
    }
}

void ttf_detail(char* detail, size_t detail_size) {
  if (!detail || !detail_size) return;
  const char* error = TTF_GetError();
  snprintf(detail, detail_size, "%s", error ? error : "");
}

// What rendering would cost, from the glyphs' metrics alone (SDL_ttf gives them without
// rendering): false when the cells their bitmaps need break a limit. A bitmap covers its
// glyph's box from the metrics, give or take a pixel at each edge (rounding); so the cells
// are bounded with that margin, and no bitmap is rendered for a font that must be refused.
bool ttf_affordable(TTF_Font* font, const std::vector<uint32_t>& codes, int max_side) {
  constexpr int kEdge = 2;  // pixels a bitmap may reach past its box from the metrics
  int64_t widest = 0, top = 0, bottom = 0;
  size_t glyphs = 0;
  for (uint32_t code : codes) {
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    if (!TTF_GlyphIsProvided(font, Uint16(code)) ||
        TTF_GlyphMetrics(font, Uint16(code), &minx, &maxx, &miny, &maxy, &advance) < 0)
      continue;
    int64_t w = int64_t(maxx) - minx, h = int64_t(maxy) - miny;
    if (max_side > 0 && (w > max_side || h > max_side)) return false;
    int64_t y0 = int64_t(TTF_FontAscent(font)) - maxy - kEdge, y1 = y0 + h + 2 * kEdge;
    top = glyphs ? std::min(top, y0) : y0;
    bottom = glyphs ? std::max(bottom, y1) : y1;
    widest = std::max(widest, w + 2 * kEdge);
    glyphs++;
    // The cells so far already past a limit: the rest need not be looked at. The cell is
    // the union of the boxes, so its sides may pass max_side when no box alone does.
    if (max_side > 0 && (widest - 2 * kEdge > max_side || bottom - top - 2 * kEdge > max_side)) return false;
    if (double(widest) * double(bottom - top) * 4 * double(glyphs) > double(TEXT_TTF_PIXELS_MAX)) return false;
  }
  return true;
}

// Renders each glyph; the bitmaps together past the cells' limit refuse the font at once, so
// the bound holds whatever the metrics said.
TextTtfStatus ttf_render_all(TTF_Font* font, const std::vector<uint32_t>& codes, TextTtfFace* face,
                             std::vector<Rendered>* rendered) {
  uint64_t bytes = 0;
  for (uint32_t code : codes) {
    if (!TTF_GlyphIsProvided(font, Uint16(code))) continue;
    TextTtfGlyph g;
    Rendered r;
    if (!ttf_glyph(font, code, &g, &r)) continue;
    face->glyphs.push_back(g);
    rendered->push_back(r);
    if (!r.surface) continue;
    bytes += uint64_t(r.surface->w) * uint64_t(r.surface->h) * 4;
    if (bytes > TEXT_TTF_PIXELS_MAX) return TEXT_TTF_TOO_LARGE;
  }
  return face->glyphs.empty() ? TEXT_TTF_NO_GLYPHS : TEXT_TTF_OK;
}

TextTtfStatus ttf_read_font(TTF_Font* font, const std::vector<uint32_t>& codes, int max_side,
                            void* (*alloc)(size_t), TextTtfFace* face) {
  face->line_height = std::max(1, int(ttf_bound(TTF_FontLineSkip(font))));
  if (!ttf_affordable(font, codes, max_side)) return TEXT_TTF_TOO_LARGE;
  std::vector<Rendered> rendered;
  TextTtfStatus status = ttf_render_all(font, codes, face, &rendered);
  if (status == TEXT_TTF_OK && !ttf_cells(face, rendered, max_side)) {
    status = TEXT_TTF_TOO_LARGE;
  } else if (status == TEXT_TTF_OK) {
    size_t bytes = size_t(face->cell_w) * size_t(face->cell_h) * 4 * face->glyphs.size();
    face->pixels = static_cast<uint8_t*>(alloc ? alloc(bytes) : calloc(1, bytes));
    if (!face->pixels) status = TEXT_TTF_NO_MEMORY;
  }
  if (status == TEXT_TTF_OK) {
    ttf_paint(face, rendered);
    ttf_kerning(font, face);
  }
  ttf_release(&rendered);
  return status;
}

}  // namespace

TextTtfStatus text_ttf_read(const uint8_t* bytes, size_t size, int pixel_size, const char* characters, int max_side,
                            void* (*alloc)(size_t), TextTtfFace* face, char* detail, size_t detail_size) {
  *face = {};
  if (detail && detail_size) detail[0] = 0;
  if (pixel_size < 1 || pixel_size > TEXT_TTF_SIZE_MAX) return TEXT_TTF_BAD_SIZE;
  std::vector<uint32_t> codes;
  if (!ttf_characters(characters ? characters : text_ttf_default_characters(), &codes)) return TEXT_TTF_BAD_CHARACTERS;
  // SDL_ttf reads through an RWops, whose sizes are ints.
  if (size > size_t(INT32_MAX)) return TEXT_TTF_TOO_LARGE;
  // One library for one read: nothing of SDL_ttf outlives the call.
  if (TTF_Init() < 0) {
    ttf_detail(detail, detail_size);
    return TEXT_TTF_NO_MEMORY;
  }
  // The reader owns the RWops: SDL_ttf may give up on a stream before it takes it over.
  SDL_RWops* stream = SDL_RWFromConstMem(size ? bytes : reinterpret_cast<const uint8_t*>(""), int(size));
  TTF_Font* font = stream ? TTF_OpenFontRW(stream, 0, pixel_size) : nullptr;
  TextTtfStatus status = TEXT_TTF_DAMAGED;
  if (!font) {
    ttf_detail(detail, detail_size);
  } else {
    status = ttf_read_font(font, codes, max_side, alloc, face);
    TTF_CloseFont(font);
  }
  if (stream) SDL_RWclose(stream);
  TTF_Quit();
  if (status != TEXT_TTF_OK) {
    TextTtfFace none = {};
    *face = std::move(none);
  }
  return status;
}

TextTtfStatus text_ttf_read_file(const char* path, int pixel_size, const char* characters, int max_side,
                                 void* (*alloc)(size_t), void (*release)(void*), TextTtfFace* face, char* detail,
                                 size_t detail_size, int* open_error) {
  *face = {};
  if (detail && detail_size) detail[0] = 0;
  uint64_t total = 0;
  *open_error = 0;
  FILE* file = platform_open_plain(path, &total, open_error);
  if (!file) return TEXT_TTF_NOT_OPENED;
  TextTtfStatus status = total == 0 ? TEXT_TTF_EMPTY : total > TEXT_TTF_FILE_MAX ? TEXT_TTF_FILE_TOO_LARGE : TEXT_TTF_OK;
  uint8_t* bytes = nullptr;
  if (status == TEXT_TTF_OK) {
    bytes = static_cast<uint8_t*>(alloc ? alloc(size_t(total)) : calloc(1, size_t(total)));
    if (!bytes) status = TEXT_TTF_NO_MEMORY;
  }
  size_t got = bytes ? fread(bytes, 1, size_t(total), file) : 0;
  fclose(file);
  // A file that shrank while it was read is read as what was read.
  if (bytes && got == 0) status = TEXT_TTF_EMPTY;
  if (status == TEXT_TTF_OK)
    status = text_ttf_read(bytes, got, pixel_size, characters, max_side, alloc, face, detail, detail_size);
  if (release)
    release(bytes);
  else
    free(bytes);
  return status;
}

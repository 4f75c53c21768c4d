// Text a game lays out: the layout text_print and text_measure share (so the box measured
// is the box drawn) over the fonts the image table marks, and drawing it in one colour.
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/image/image_internal.h"
#include "engine/image/text.h"
#include "engine/image/text_internal.h"
#include "engine/video/video_internal.h"

TextStyle text_style_default() { return TextStyle{}; }

// ---- Layout ----

namespace {

// What the layout needs of a font, whichever kind it is. Pixels of the font, x from the
// pen and y from the line's top.
struct Font {
  ImageFontKind kind;
  std::shared_ptr<const TextTtfFace> face;  // IMAGE_FONT_TTF only
  int frames, cell_w, cell_h, cell_y, line_height, ink_y0, ink_y1;
};

// The font a style names, as it stands now; false for a slot that holds no image. Under
// the font lock, which the layout holds no longer: a face never changes once marked, and
// the share taken here keeps it while the layout runs.
bool font_of(int font, Font* f) {
  constexpr int B = TEXT_BUILTIN_CELL;
  if (font == TEXT_FONT_BUILTIN) {
    *f = {IMAGE_FONT_BUILTIN, nullptr, TEXT_BUILTIN_GLYPHS, B, B, 0, B, 0, 7};
    return true;
  }
  if (font < 0 || font >= IMAGE_MAX || !g_image_used[font].load()) return false;
  ImageFontKind kind = image_font_kind(font);
  if (kind == IMAGE_FONT_TTF) {
    std::shared_ptr<const TextTtfFace> face = image_font_face(font);
    *f = {IMAGE_FONT_TTF, face, int(face->glyphs.size()), face->cell_w, face->cell_h, face->cell_y,
          face->line_height, face->ink_y0, face->ink_y1};
    return true;
  }
  int w = g_image_width[font].load(), h = g_image_height[font].load();
  if (kind == IMAGE_FONT_BUILTIN) {
    *f = {IMAGE_FONT_BUILTIN, nullptr, TEXT_BUILTIN_GLYPHS, B, B, 0, B, 0, 7};
  } else {
    *f = {IMAGE_FONT_PLAIN, nullptr, g_image_frames[font].load(), w, h, 0, h, 0, h};
  }
  return true;
}

// Glyph of `code` and its frame; false when the font has none.
bool font_glyph(const Font& f, uint32_t code, TextTtfGlyph* g, int* frame) {
  if (f.kind == IMAGE_FONT_TTF) {
    const std::vector<TextTtfGlyph>& glyphs = f.face->glyphs;
    auto it = std::lower_bound(glyphs.begin(), glyphs.end(), code,
                               [](const TextTtfGlyph& a, uint32_t c) { return a.code < c; });
    if (it == glyphs.end() || it->code != code) return false;
    *g = *it;
    *frame = int(it - glyphs.begin());
    return true;
  }
  // Font images: frame n is character n + 32, printable ones only.
  if (code < 32 || (code >= 127 && code < 160) || code - 32 >= uint32_t(f.frames)) return false;
  *frame = int(code - 32);
  *g = {code, 0, f.cell_w, 0, 0, f.cell_w, 0, f.cell_h};
  if (code == ' ') {
    g->ink_x1 = g->ink_y1 = 0;
  } else if (f.kind == IMAGE_FONT_BUILTIN) {
    TextInk ink = text_builtin_ink(*frame);
    *g = {code, 0, f.cell_w, 0, ink.x0, ink.x1, ink.y0, ink.y1};
  }
  return true;
}

int32_t font_kern(const Font& f, uint32_t first, uint32_t second) {
  if (f.kind != IMAGE_FONT_TTF) return 0;
  const std::vector<TextTtfKern>& kerns = f.face->kerns;
  auto before = [](const TextTtfKern& k, std::pair<uint32_t, uint32_t> p) {
    return k.first != p.first ? k.first < p.first : k.second < p.second;
  };
  auto it = std::lower_bound(kerns.begin(), kerns.end(), std::make_pair(first, second), before);
  return it != kerns.end() && it->first == first && it->second == second ? it->delta : 0;
}

// A glyph with ink, placed: its cell's left edge from the pen's start of its line.
struct Placed {
  int32_t frame;
  int64_t x;
};

// A line: its glyphs [first, end) and its ink's columns (equal when it has none).
struct Line {
  size_t first, end;
  int64_t ink_x0, ink_x1;
};

struct Layout {
  Font font;
  double scale;
  std::vector<uint32_t> codes;  // one paragraph's characters at a time
  std::vector<Placed> glyphs;
  std::vector<Line> lines;
  double w, h;       // the box, 2D units
  double advance;    // from one line's top to the next, 2D units
};

// Lays out one line from codes[*at], up to the paragraph's end or the first glyph that
// would take its ink past `limit` (font pixels; 0: none). Returns true when the line broke
// there, with *at where the next line starts: after the last run of spaces that followed
// ink, or, for a word too long for any line, at the glyph that did not fit.
bool lay_line(Layout* l, size_t* at, double limit) {
  const Font& f = l->font;
  Line line = {l->glyphs.size(), 0, 0, 0};
  bool ink = false, have_prev = false, can_break = false;
  int64_t pen = 0;
  uint32_t prev = 0;
  size_t break_glyphs = 0, break_code = 0;
  int64_t break_x0 = 0, break_x1 = 0;
  size_t i = *at, n = l->codes.size();
  bool broke = false;
  for (; i < n; i++) {
    uint32_t code = l->codes[i];
    if (code == ' ' && ink) {
      can_break = true;
      break_glyphs = l->glyphs.size();
      break_code = i;
      break_x0 = line.ink_x0;
      break_x1 = line.ink_x1;
    }
    TextTtfGlyph g;
    int frame = 0;
    if (!font_glyph(f, code, &g, &frame)) continue;
    int64_t x = pen + (have_prev ? font_kern(f, prev, code) : 0);
    bool inked = g.ink_x1 > g.ink_x0;
    if (inked && ink && limit > 0 && double(std::max(line.ink_x1, x + g.ink_x1) - line.ink_x0) > limit) {
      broke = true;
      if (can_break) {
        l->glyphs.resize(break_glyphs);
        line.ink_x0 = break_x0;
        line.ink_x1 = break_x1;
        i = break_code;
      }
      break;
    }
    if (inked) {
      l->glyphs.push_back({frame, x + g.cell_x});
      line.ink_x0 = ink ? std::min(line.ink_x0, x + g.ink_x0) : x + g.ink_x0;
      line.ink_x1 = ink ? std::max(line.ink_x1, x + g.ink_x1) : x + g.ink_x1;
      ink = true;
    }
    pen = x + g.advance;
    prev = code;
    have_prev = true;
  }
  line.end = l->glyphs.size();
  l->lines.push_back(line);
  // A line that breaks drops the spaces it broke at.
  while (broke && i < n && l->codes[i] == ' ') i++;
  *at = i;
  return broke;
}

// Splits the text into paragraphs at line feeds, each into lines; false when there is
// nothing to lay out (no text, no font, a scale that is not a positive number).
bool lay_out(const char* text, const TextStyle& style, int font, Layout* l) {
  l->glyphs.clear();
  l->lines.clear();
  l->w = l->h = 0;
  double s = style.scale;
  if (!text || !*text || !(s > 0) || !std::isfinite(s)) return false;
  l->scale = s;
  double limit = style.wrap_width > 0 && std::isfinite(style.wrap_width) ? style.wrap_width / s : 0;
  {
    std::unique_lock<std::mutex> hold = image_fonts_hold();
    if (!font_of(font, &l->font)) return false;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (bool more = true; more;) {
    l->codes.clear();
    int32_t c;
    while ((c = text_utf8_next(&p)) != 0 && c != '\n')
      if (c > 0) l->codes.push_back(uint32_t(c));
    more = c == '\n';
    size_t at = 0;
    while (lay_line(l, &at, limit)) {
    }
  }
  int64_t widest = 0;
  for (const Line& line : l->lines) widest = std::max(widest, line.ink_x1 - line.ink_x0);
  double spacing = std::isfinite(style.line_spacing) && style.line_spacing > 0 ? style.line_spacing : 0;
  l->advance = s * l->font.line_height * spacing;
  l->w = s * double(widest);
  l->h = std::floor(double(l->lines.size() - 1) * l->advance + 0.5) + s * (l->font.ink_y1 - l->font.ink_y0);
  return true;
}

// Reused from call to call: a HUD prints every frame.
thread_local Layout t_layout;

float text_channel(double value) { return value >= 0 ? float(std::min(value, 1.0)) : 0.0f; }

}  // namespace

void text_measure(const char* text, const TextStyle* style, double* w, double* h) {
  TextStyle defaults;
  const TextStyle& s = style ? *style : defaults;
  Layout& l = t_layout;
  bool any = lay_out(text, s, s.font, &l);
  l.font.face.reset();  // a face let go of meanwhile goes now, not at the next layout
  if (w) *w = any ? l.w : 0;
  if (h) *h = any ? l.h : 0;
}

void text_print(const char* text, double x, double y, const TextStyle* style) {
  TextStyle defaults;
  const TextStyle& s = style ? *style : defaults;
  if (!text || !*text) return;
  int slot = s.font == TEXT_FONT_BUILTIN ? text_builtin_slot() : s.font;
  Layout& l = t_layout;
  if (slot < 0 || !lay_out(text, s, s.font, &l)) return;
  const float rgba[4] = {text_channel(s.red), text_channel(s.green), text_channel(s.blue), text_channel(s.alpha)};
  video_space_screen();  // text is for the screen: never zoomed or turned by the camera
  double k = s.align == TEXT_CENTRE ? 0.5 : s.align == TEXT_RIGHT ? 1 : 0;
  double left = std::floor(x - k * l.w + 0.5), top = std::floor(y + 0.5) - l.scale * l.font.ink_y0;
  double cell_w = l.scale * l.font.cell_w, cell_h = l.scale * l.font.cell_h;
  for (size_t n = 0; n < l.lines.size(); n++) {
    const Line& line = l.lines[n];
    double width = l.scale * double(line.ink_x1 - line.ink_x0);
    double line_x = left + (s.align == TEXT_CENTRE ? std::floor((l.w - width) / 2 + 0.5)
                            : s.align == TEXT_RIGHT ? l.w - width : 0);
    double line_y = top + std::floor(double(n) * l.advance + 0.5) + l.scale * l.font.cell_y;
    for (size_t g = line.first; g < line.end; g++) {
      double gx = line_x + l.scale * double(l.glyphs[g].x - line.ink_x0);
      // Far off the stage: not drawn, and no float is asked to hold it.
      if (std::fabs(gx) > 1e7 || std::fabs(line_y) > 1e7 || cell_w > 1e7 || cell_h > 1e7) continue;
      image_draw_cell(slot, l.glyphs[g].frame, float(gx), float(line_y), float(cell_w), float(cell_h), rgba);
    }
  }
  l.font.face.reset();
}

// text_print, text_measure and text_load_ttf on a real window: the box measured is the box
// the lit pixels fill, at every alignment and scale, in the built-in font, a font image and
// a TrueType font; one exact colour; wrapping within a width; the errors of bad font files.
#include <SDL_ttf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <cmath>
#include <thread>

#include "engine/image/text.h"
#include "engine/image/text_ttf.h"
#include "tests/image_support.h"

using namespace tmtest;
using namespace tmimg;

namespace {

const std::string kDejaVu = std::string(tmtest::tm_source_dir) + "/assets/fonts/DejaVuSans.ttf";

// A box in 2D units, [x0, x1) x [y0, y1).
struct Box {
  double x0, y0, x1, y1;
  bool operator==(const Box& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "[" << b.x0 << ", " << b.x1 << ") x [" << b.y0 << ", " << b.y1 << ")";
}

// The lit pixels' bounds within a region of units, as a box of units (a unit is 2 x 2
// pixels; a lit pixel lights its unit); an empty box when nothing is lit.
Box lit_units(const Stage& stage, int ux0 = 0, int uy0 = 0, int ux1 = STAGE_WIDTH, int uy1 = STAGE_HEIGHT,
              Rgb ground = {0, 0, 0}) {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  for (int y = uy0 * 2; y < uy1 * 2; y++)
    for (int x = ux0 * 2; x < ux1 * 2; x++)
      if (stage.at(x, y) != ground) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return {0, 0, 0, 0};
  return {std::floor(x0 / 2.0), std::floor(y0 / 2.0), std::floor(x1 / 2.0) + 1, std::floor(y1 / 2.0) + 1};
}

// Where the box of a text printed at x, y lies by the header's words: its corner rounded to
// a whole unit, halves up, x at its left edge, middle or right edge.
Box expected_box(const char* text, double x, double y, const TextStyle& style) {
  double w = -1, h = -1;
  text_measure(text, &style, &w, &h);
  double k = style.align == TEXT_CENTRE ? 0.5 : style.align == TEXT_RIGHT ? 1 : 0;
  double left = std::floor(x - k * w + 0.5), top = std::floor(y + 0.5);
  return {left, top, left + w, top + h};
}

class TextPrintTest : public EngineFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_open("tmlog.txt"));
    Stage::open();
  }
  void TearDown() override {
    delete_all();
    log_close();
    EXPECT_EQ(g_mem_live.load(), 0);
  }
  void draw(const std::function<void()>& drawing, float ground = 0) {
    Stage::begin(ground, ground, ground);
    drawing();
    video_flush();
    stage.grab();
  }
  Box printed(const char* text, double x, double y, const TextStyle& style) {
    draw([&] { text_print(text, x, y, &style); });
    return lit_units(stage);
  }
  TempDir dir;
  Stage stage;
};

// Every glyph lit, white and square: a font image whose glyphs fill their cells.
Rgba solid(uint32_t, uint32_t, uint32_t) { return Rgba{255, 255, 255, 255}; }

TEST_F(TextPrintTest, AMeasuredWordLightsExactlyItsBoxAtEveryAlignmentAndScale) {
  load_bytes("block.spk", pack_header(1) + pack_record("block", 96, 6, 9, solid));
  int block = image_find("block");
  struct Font {
    const char* what;
    int font;
    const char* text;
  } fonts[] = {
      {"built-in", TEXT_FONT_BUILTIN, "PAUSED"},
      {"built-in, two lines", TEXT_FONT_BUILTIN, "GAME\nOVER!"},
      {"font image", block, "Hi there"},
  };
  const TextAlign aligns[] = {TEXT_LEFT, TEXT_CENTRE, TEXT_RIGHT};
  for (const Font& f : fonts)
    for (double scale : {1.0, 2.0, 3.0})
      for (TextAlign align : aligns)
        for (double x : {int(align) * 150.0 + 10, int(align) * 150.0 + 9.5}) {
          TextStyle style;
          style.font = f.font;
          style.scale = scale;
          style.align = align;
          Box want = expected_box(f.text, x, 30.25, style);
          EXPECT_EQ(printed(f.text, x, 30.25, style), want)
              << f.what << " at scale " << scale << ", align " << align << ", x " << x;
        }
  // The widths the boxes stand on: 5 x 7 ink in 8 x 8 cells; whole cells for the image.
  double w = 0, h = 0;
  text_measure("PAUSED", nullptr, &w, &h);
  EXPECT_EQ(w, 5 * 8 + 5);
  EXPECT_EQ(h, 7);
  TextStyle big{.font = block, .scale = 3};
  text_measure("Hi there", &big, &w, &h);
  EXPECT_EQ(w, 3 * 8 * 6);
  EXPECT_EQ(h, 3 * 9);
  EXPECT_TRUE(BoxLog::taken().empty());
}

// Scaled text starts at its x, y: text_draw scales each glyph about its own cell's centre,
// so at scale 3 its first glyph starts 8 units up and to the left of where it was asked.
TEST_F(TextPrintTest, ScaledTextStartsAtItsCorner) {
  TextStyle style{.scale = 3};
  Box got = printed("H", 40, 50, style);
  EXPECT_EQ(got.x0, 40);
  EXPECT_EQ(got.y0, 50);
  EXPECT_EQ(got, (Box{40, 50, 40 + 15, 50 + 21}));
}

TEST_F(TextPrintTest, OneColourExactOnEveryGlyph) {
  const struct {
    const char* what;
    double r, g, b;
    Rgb want;
    float ground;
  } cases[] = {
      {"blue-green on black", 0.2, 0.6, 1.0, {51, 153, 255}, 0},
      {"red on grey", 1.0, 0.0, 0.0, {255, 0, 0}, 0.5f},
      {"black on grey", 0, 0, 0, {0, 0, 0}, 0.5f},
  };
  const char* text = "Score 1234\nLives #@%";
  // The ink of the text's glyphs, in pixels at scale 1, each printed alone in white.
  int ink = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
    const char one[2] = {char(*p), 0};
    draw([&] { text_print(one, 0, 0, nullptr); });
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) ink += stage.at(x, y) != Rgb{0, 0, 0};
  }
  ASSERT_GT(ink, 0);
  for (int batching : {0, 1})
    for (const auto& c : cases) {
      TextStyle style{.scale = 2, .red = c.r, .green = c.g, .blue = c.b};
      video_set_batching(batching);
      video_frame_begin();
      Stage::begin(c.ground, c.ground, c.ground);
      text_print(text, 20, 40, &style);
      video_flush();
      video_set_batching(0);
      stage.grab();
      Rgb ground = stage.at(0, 0);
      // Every pixel is the ground or the colour, and there are as many of the colour as the
      // glyphs have ink, each ink pixel now 2 x 2.
      int lit = 0, other = 0;
      for (int y = 0; y < VIDEO_HEIGHT; y++)
        for (int x = 0; x < VIDEO_WIDTH; x++) {
          Rgb p = stage.at(x, y);
          if (p == c.want && p != ground)
            lit++;
          else if (p != ground)
            other++;
        }
      EXPECT_EQ(other, 0) << c.what << ", batching " << batching;
      EXPECT_EQ(lit, ink * 4) << c.what << ", batching " << batching;
    }
  // Opacity blends the one colour with the ground.
  TextStyle half{.red = 1, .green = 1, .blue = 1, .alpha = 0.5};
  draw([&] { text_print("H", 10, 10, &half); });
  EXPECT_NEAR(stage.unit(10, 10)[0], 128, 2);
  EXPECT_TRUE(BoxLog::taken().empty());
}

TEST_F(TextPrintTest, AWrappedParagraphStaysWithinItsWidth) {
  // 8 units a character: a line of n characters is 8n - 3 wide, so 76 holds 9.
  const char* text = "the quick brown fox jumps over the lazy dog";
  const char* lines[] = {"the quick", "brown fox", "jumps", "over the", "lazy dog"};
  for (TextAlign align : {TEXT_LEFT, TEXT_CENTRE, TEXT_RIGHT}) {
    TextStyle style{.align = align, .wrap_width = 76};
    double w = 0, h = 0;
    text_measure(text, &style, &w, &h);
    EXPECT_LE(w, 76);
    EXPECT_EQ(h, 4 * 8 + 7);
    Box box = expected_box(text, 150, 20, style);
    EXPECT_EQ(printed(text, 150, 20, style), box) << align;
    for (int n = 0; n < 5; n++) {
      TextStyle one{.align = align};
      Box want = expected_box(lines[n], 150, 20 + 8 * n, one);
      double lw = want.x1 - want.x0;
      double left = align == TEXT_LEFT ? box.x0 : align == TEXT_RIGHT ? box.x1 - lw
                                                                      : box.x0 + std::floor((w - lw) / 2 + 0.5);
      Box line = lit_units(stage, 0, 20 + 8 * n, STAGE_WIDTH, 20 + 8 * n + 8);
      EXPECT_EQ(line.x0, left) << lines[n] << ", align " << align;
      EXPECT_EQ(line.x1, left + lw) << lines[n] << ", align " << align;
      EXPECT_LE(line.x1 - line.x0, 76);
    }
  }
  // A word longer than the width breaks between its letters: 40 holds 5.
  TextStyle narrow{.scale = 2, .wrap_width = 80};
  double w = 0, h = 0;
  text_measure("abcdefghijklmnop", &narrow, &w, &h);
  EXPECT_EQ(w, 2 * (5 * 8 - 3));
  EXPECT_EQ(h, 2 * (3 * 8 + 7));
  EXPECT_EQ(printed("abcdefghijklmnop", 10, 10, narrow), expected_box("abcdefghijklmnop", 10, 10, narrow));
  // Line feeds still break; a blank line takes its room; spacing spreads the lines.
  TextStyle spaced{.line_spacing = 1.5};
  text_measure("A\n\nB", &spaced, &w, &h);
  EXPECT_EQ(h, 2 * 12 + 7);
  EXPECT_EQ(printed("A\n\nB", 10, 10, spaced), expected_box("A\n\nB", 10, 10, spaced));
}

TEST_F(TextPrintTest, NullStyleIsTheDefaultsAndTextDrawsStateIsLeftAlone) {
  TextStyle d = text_style_default();
  EXPECT_EQ(d.font, TEXT_FONT_BUILTIN);
  EXPECT_EQ(d.scale, 1);
  EXPECT_EQ(d.red + d.green + d.blue + d.alpha, 4);
  EXPECT_EQ(d.align, TEXT_LEFT);
  EXPECT_EQ(d.line_spacing, 1);
  EXPECT_EQ(d.wrap_width, 0);
  double w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  text_measure("Null style", nullptr, &w1, &h1);
  text_measure("Null style", &d, &w2, &h2);
  EXPECT_EQ(w1, w2);
  EXPECT_EQ(h1, h2);
  Box with_null = printed("Null style", 12, 34, d);
  draw([] { text_print("Null style", 12, 34, nullptr); });
  EXPECT_EQ(lit_units(stage), with_null);
  // The one-shot states of text_draw and image_draw are not consumed, nor is a font chosen.
  g_text_scale_x = 2;
  g_text_alpha = 0.5;
  g_draw.angle = 90;
  draw([] { text_print("x", 0, 0, nullptr); });
  EXPECT_EQ(g_text_scale_x, 2);
  EXPECT_EQ(g_text_alpha, 0.5);
  EXPECT_EQ(g_draw.angle, 90);
  EXPECT_EQ(g_font_set, 0);
  image_draw_reset();
  // Nothing to lay out: no room and nothing drawn.
  for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
    w1 = h1 = -1;
    text_measure(empty, nullptr, &w1, &h1);
    EXPECT_EQ(w1, 0);
    EXPECT_EQ(h1, 0);
  }
  for (double scale : {0.0, -1.0, double(NAN), double(INFINITY)}) {
    TextStyle bad{.scale = scale};
    text_measure("x", &bad, &w1, &h1);
    EXPECT_EQ(w1, 0) << scale;
    draw([&] { text_print("x", 10, 10, &bad); });
    EXPECT_EQ(lit_units(stage), (Box{0, 0, 0, 0})) << scale;
  }
  text_measure("x", nullptr, nullptr, nullptr);  // no place for the answer: fine
  // Characters the font lacks, tabs and bytes that are not UTF-8 take no room.
  text_measure("AB", nullptr, &w1, &h1);
  text_measure("A\t\xe2\x82\xac\xff\xc3" "B", nullptr, &w2, &h2);
  EXPECT_EQ(w1, w2);
  EXPECT_TRUE(BoxLog::taken().empty());
}

// SDL_ttf's own word for a glyph's ink: its metrics.
struct Metrics {
  int minx, maxx, advance;
};
Metrics metrics_of(TTF_Font* font, uint16_t c) {
  int miny = 0, maxy = 0;
  Metrics m = {};
  TTF_GlyphMetrics(font, c, &m.minx, &m.maxx, &miny, &maxy, &m.advance);
  return m;
}

TEST_F(TextPrintTest, TrueTypeGlyphsAtTwoSizes) {
  const char* kSmallSet = "HAVTogj|";
  int small = text_load_ttf(kDejaVu.c_str(), 12, kSmallSet);
  int large = text_load_ttf(kDejaVu.c_str(), 24, nullptr);
  ASSERT_GE(small, 0);
  ASSERT_GE(large, 0);
  EXPECT_NE(small, large);
  EXPECT_EQ(image_frames_of(small), 8);
  EXPECT_EQ(image_frames_of(large), 95 + 96);
  EXPECT_EQ(image_lookup("DejaVuSans-12"), small);
  EXPECT_EQ(image_lookup("DejaVuSans-24"), large);
  std::vector<std::string> lines = log_lines();
  std::string line = "[TEXT] Font '" + kDejaVu + "' loaded into slot " + std::to_string(small) +
                     " at 12 pixels, 8 glyphs (" + std::to_string(g_image_count.load() - 1) + " images in all).";
  EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;

  ASSERT_EQ(TTF_Init(), 0);
  double widths[2] = {};
  for (int size : {12, 24}) {
    int slot = size == 12 ? small : large;
    TTF_Font* font = TTF_OpenFont(kDejaVu.c_str(), size);
    ASSERT_NE(font, nullptr);
    // The small font is made of the text's own glyphs, so they reach its top and bottom;
    // the large one has accented capitals above them, so its box is taller than their ink.
    const char* text = size == 12 ? kSmallSet : "gHj|";
    for (TextAlign align : {TEXT_LEFT, TEXT_CENTRE, TEXT_RIGHT}) {
      TextStyle style{.font = slot, .align = align};
      Box want = expected_box(text, 160, 40, style);
      Box got = printed(text, 160, 40, style);
      if (size == 12) {
        EXPECT_EQ(got, want) << align;
      } else {
        EXPECT_EQ(got.x0, want.x0) << align;
        EXPECT_EQ(got.x1, want.x1) << align;
        EXPECT_GE(got.y0, want.y0) << align;
        EXPECT_LE(got.y1, want.y1) << align;
        EXPECT_GT(got.y1, got.y0) << align;
      }
    }
    int kerned = 0;
    // The width is the glyphs' own advances and the font's kerning, as SDL_ttf sizes them.
    for (const char* pair : {"AV", "To"}) {
      Metrics a = metrics_of(font, uint16_t(pair[0])), b = metrics_of(font, uint16_t(pair[1]));
      int kern = TTF_GetFontKerningSize(font, TTF_GlyphIsProvided(font, uint16_t(pair[0])),
                                        TTF_GlyphIsProvided(font, uint16_t(pair[1])));
      kerned += kern;
      TextStyle style{.font = slot};
      double w = 0, h = 0;
      text_measure(pair, &style, &w, &h);
      EXPECT_EQ(w, a.advance + kern + b.maxx - a.minx) << pair << " at " << size;
      Box want = expected_box(pair, 20, 20, style), got = printed(pair, 20, 20, style);
      EXPECT_EQ(got.x0, want.x0) << pair << " at " << size;
      EXPECT_EQ(got.x1, want.x1) << pair << " at " << size;
    }
    EXPECT_LT(kerned, 0) << "at " << size << ": pairs this font kerns";
    TextStyle style{.font = slot};
    double h = 0;
    text_measure(kSmallSet, &style, &widths[size / 24], &h);
    TTF_CloseFont(font);
  }
  TTF_Quit();
  // Twice the size, about twice the width.
  EXPECT_NEAR(widths[1] / widths[0], 2.0, 0.2);
  // Released, the font measures as nothing, and prints nothing.
  image_delete(small);
  TextStyle gone{.font = small};
  double w = -1, h = -1;
  text_measure("H", &gone, &w, &h);
  EXPECT_EQ(w, 0);
  draw([&] { text_print("H", 10, 10, &gone); });
  EXPECT_EQ(lit_units(stage), (Box{0, 0, 0, 0}));
  EXPECT_TRUE(BoxLog::taken().empty());
}

std::string file_bytes(const std::string& path) { return read_file(path); }

TEST_F(TextPrintTest, BadFontFilesAreReportedByName) {
  std::string dejavu = file_bytes(kDejaVu);
  ASSERT_GT(dejavu.size(), 100000u);
  write_file("empty.ttf", "");
  write_file("cut.ttf", dejavu.substr(0, 2000));
  write_file("half.ttf", dejavu.substr(0, dejavu.size() / 2));
  write_file("garbage.ttf", std::string(5000, '\x5a'));
  write_file("font.ttf", dejavu);
  write_file("big.ttf", "");
  ASSERT_EQ(truncate("big.ttf", (32 << 20) + 1), 0);  // sparse: past the limit, no disk spent
  ASSERT_EQ(mkdir("folder.ttf", 0755), 0);
  ASSERT_EQ(mkfifo("fifo.ttf", 0644), 0);  // no writer: an open that blocks would hang here
  const std::string damaged = "': not a font SDL_ttf can read";
  const struct {
    const char* path;
    int size;
    const char* characters;
    std::string message;  // the whole message, or its start when it ends in SDL_ttf's words
    bool prefix;
  } cases[] = {
      {"missing.ttf", 16, nullptr, "Could not load font 'missing.ttf': No such file or directory.", false},
      {"empty.ttf", 16, nullptr, "Could not load font 'empty.ttf': the file is empty.", false},
      {"cut.ttf", 16, nullptr, "Could not load font 'cut.ttf" + damaged, true},
      {"garbage.ttf", 16, nullptr, "Could not load font 'garbage.ttf" + damaged, true},
      {"folder.ttf", 16, nullptr, "Could not load font 'folder.ttf': Is a directory.", false},
      {"big.ttf", 16, nullptr, "Could not load font 'big.ttf': larger than 32 MB.", false},
      {"fifo.ttf", 16, nullptr, "Could not load font 'fifo.ttf': not a plain file.", false},
      {"font.ttf", 0, nullptr, "Could not load font 'font.ttf': the pixel size 0 is not within 1 to 256.", false},
      {"font.ttf", -16, nullptr, "Could not load font 'font.ttf': the pixel size -16 is not within 1 to 256.", false},
      {"font.ttf", 257, nullptr, "Could not load font 'font.ttf': the pixel size 257 is not within 1 to 256.", false},
      {"font.ttf", 1 << 30, nullptr,
       "Could not load font 'font.ttf': the pixel size 1073741824 is not within 1 to 256.", false},
      {"font.ttf", 16, "\xe4\xb8\x80\xe4\xba\x8c",
       "Could not load font 'font.ttf': the font has none of the characters asked for.", false},
      {"font.ttf", 16, "", "Could not load font 'font.ttf': the characters asked for are none, more than 1024, or not UTF-8.",
       false},
      {"font.ttf", 16, "ab\xff",
       "Could not load font 'font.ttf': the characters asked for are none, more than 1024, or not UTF-8.", false},
      {nullptr, 16, nullptr, "Could not load font: no path given.", false},
  };
  for (const auto& c : cases) {
    BoxLog::install();
    int count = g_image_count.load();
    EXPECT_EQ(text_load_ttf(c.path, c.size, c.characters), -1) << c.message;
    std::vector<std::string> boxes = BoxLog::taken();
    ASSERT_EQ(boxes.size(), 1u) << c.message;
    if (c.prefix)
      EXPECT_EQ(boxes[0].substr(0, c.message.size()), c.message);
    else
      EXPECT_EQ(boxes[0], c.message);
    EXPECT_EQ(g_image_count.load(), count) << c.message;
  }
  // The error line names the file.
  std::vector<std::string> lines = log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "**ERROR** Could not load font 'missing.ttf': No such file or directory."),
            lines.end());
  // A file cut in half may still open (its tables are read as they are needed); either it
  // loads or it is reported, and nothing is left behind.
  BoxLog::install();
  int half = text_load_ttf("half.ttf", 16, "Hello");
  EXPECT_EQ(half < 0, BoxLog::taken().size() == 1u);
  // The failure value prints with the built-in font.
  TextStyle fallback{.font = -1};
  EXPECT_EQ(printed("PAUSED", 10, 10, fallback), (Box{10, 10, 10 + 45, 17}));
}

// DejaVu Sans with its em set to 16 units (head.unitsPerEm), nothing else changed: every
// glyph is drawn 128 times the size its outline was made for. SDL_ttf checks no checksum.
std::string em16_font() {
  std::string font = file_bytes(kDejaVu);
  auto u16 = [&](size_t at) { return unsigned(uint8_t(font[at])) << 8 | uint8_t(font[at + 1]); };
  auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  for (unsigned i = 0, tables = u16(4); i < tables; i++) {
    size_t record = 12 + 16 * size_t(i);
    if (font.compare(record, 4, "head") != 0) continue;
    size_t units_per_em = u32(record + 8) + 18;
    font[units_per_em] = 0;
    font[units_per_em + 1] = 16;
    return font;
  }
  ADD_FAILURE() << "no head table";
  return font;
}

// A field of /proc/self/status, in kB ("VmRSS:", "VmHWM:").
long status_kb(const std::string& field) {
  std::istringstream in(read_file("/proc/self/status"));
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, field.size(), field) == 0) return std::stol(line.substr(field.size()));
  ADD_FAILURE() << "no " << field;
  return 0;
}

// How much the process's resident memory grew at its peak while `run` ran, in kB.
long peak_growth_kb(const std::function<void()>& run) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // the peak back to what is resident now
  long before = status_kb("VmRSS:");
  run();
  return status_kb("VmHWM:") - before;
}

// The glyphs' own metrics bound what rendering them would take, so a font whose cells
// would break the limit is refused before its glyphs are rendered: the crafted font once
// took 1.4 GB at 16 pixels, 5.4 GB at 32 and 15 GB at 64 before it was refused.
TEST_F(TextPrintTest, AFontOfHugeGlyphsIsRefusedBeforeTheyAreRendered) {
  write_file("em16.ttf", em16_font());
  for (int size : {16, 32, 64}) {
    BoxLog::install();
    int slot = 0;
    long grown = peak_growth_kb([&] { slot = text_load_ttf("em16.ttf", size, nullptr); });
    EXPECT_EQ(slot, -1);
    const std::string refused =
        "Could not load font 'em16.ttf': its glyphs at that size are too large for a font image.";
    EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{refused});
    ASSERT_LT(grown, 64 << 10) << "kB of memory taken at " << size << " pixels";
  }
  // The font as it ships, at the largest size, is no less than it was.
  int shipped = text_load_ttf(kDejaVu.c_str(), TEXT_TTF_SIZE_MAX, nullptr);
  EXPECT_GE(shipped, 0);
  EXPECT_EQ(image_frames_of(shipped), 95 + 96);
}

// text_measure from the logic thread while the main thread loads and releases fonts: the
// font table is shared, so ThreadSanitizer watches this case.
TEST_F(TextPrintTest, MeasuringOnAnotherThreadWhileFontsComeAndGo) {
  std::atomic<bool> stop{false};
  std::atomic<int> slot{-1};
  std::atomic<int> measured{0};
  std::thread logic([&] {
    while (!stop.load()) {
      TextStyle style{.font = slot.load()};
      double w = 0, h = 0;
      text_measure("Measure me", &style, &w, &h);
      EXPECT_GE(w, 0);
      measured.fetch_add(1);
    }
  });
  for (int round = 0; round < 5; round++) {
    int s = text_load_ttf(kDejaVu.c_str(), 10 + round, "Measure m");
    ASSERT_GE(s, 0);
    slot.store(s);
    int seen = measured.load();
    for (int wait = 0; wait < 10000 && measured.load() < seen + 3; wait++) SDL_Delay(1);
    image_delete(s);
  }
  stop.store(true);
  logic.join();
  EXPECT_GT(measured.load(), 0);
  EXPECT_TRUE(BoxLog::taken().empty());
}

// The render loop never waits for a layout on another thread: a print made while the logic
// thread measures a long text (8 MB of blank lines, which take that thread a while but no
// memory) returns before that measure does.
TEST_F(TextPrintTest, PrintingDoesNotWaitForAMeasureOnAnotherThread) {
  int font = text_load_ttf(kDejaVu.c_str(), 16, nullptr);
  ASSERT_GE(font, 0);
  std::string blank;
  while (blank.size() < (8u << 20)) blank += std::string(1023, ' ') + "\n";
  std::atomic<bool> stop{false};
  std::atomic<int> measures{0};
  std::thread logic([&] {
    TextStyle style{.font = font};
    while (!stop.load()) {
      text_measure(blank.c_str(), &style, nullptr, nullptr);
      measures.fetch_add(1);
      SDL_Delay(1);  // a lock held for whole measures is then taken between them, not never
    }
  });
  while (measures.load() == 0) SDL_Delay(1);
  TextStyle style{.font = font};
  int within = 0;  // prints that returned while one measure ran
  for (int i = 0; i < 5; i++) {
    SDL_Delay(5);  // into the next measure
    int before = measures.load();
    draw([&] { text_print("Score 123", 10, 10, &style); });
    within += measures.load() == before;
  }
  stop.store(true);
  logic.join();
  EXPECT_GE(within, 3) << "prints waited for the measure on the other thread";
  EXPECT_EQ(printed("Score 123", 10, 10, style).x0, 10);
  EXPECT_TRUE(BoxLog::taken().empty());
}

}  // namespace

// text_draw and the number variants on a real window. Every glyph of the test font is
// clear except its centre texel, whose red holds the character code, so each glyph drawn
// is found on screen by its colour and its pen position worked back from its centre.
// (The centre is a 3 x 3 block, so that at half scale it still covers whole pixels.)
#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/image/text.h"
#include "tests/image_support.h"

using namespace tmtest;
using namespace tmimg;

namespace {

constexpr int kCell = 7;  // 7 x 7 glyphs, marked in texels 2..4 x 2..4

Rgba glyph_texel(uint32_t frame, uint32_t x, uint32_t y) {
  if (x < 2 || x > 4 || y < 2 || y > 4) return Rgba{0, 0, 0, 0};
  return Rgba{uint8_t(frame + 32), 255, 0, 255};
}

struct Glyph {
  int code, x, y;  // pen position in units
  bool operator==(const Glyph& o) const { return code == o.code && x == o.x && y == o.y; }
};

std::ostream& operator<<(std::ostream& out, const Glyph& g) {
  return out << "'" << char(g.code) << "'@" << g.x << "," << g.y;
}

// The glyphs on screen, in reading order.
std::vector<Glyph> glyphs_on(const Stage& stage) {
  struct Cluster {
    int code, x0, y0, x1, y1;
  };
  std::vector<Cluster> found;
  for (int y = 0; y < VIDEO_HEIGHT; y++)
    for (int x = 0; x < VIDEO_WIDTH; x++) {
      Rgb c = stage.at(x, y);
      if (c[1] < 200 || c[2] != 0) continue;
      auto near = [&](const Cluster& k) { return k.code == c[0] && x >= k.x0 - 1 && x <= k.x1 + 1 && y <= k.y1 + 1; };
      auto it = std::find_if(found.begin(), found.end(), near);
      if (it == found.end()) {
        found.push_back({c[0], x, y, x, y});
      } else {
        it->x0 = std::min(it->x0, x);
        it->x1 = std::max(it->x1, x);
        it->y1 = std::max(it->y1, y);
      }
    }
  std::vector<Glyph> out;
  for (const Cluster& k : found) {
    // The marker sits at the glyph's centre, pen + W div 2, in units of two pixels.
    double cx = (k.x0 + k.x1 + 1) / 4.0, cy = (k.y0 + k.y1 + 1) / 4.0;
    out.push_back({k.code, int(std::lround(cx - kCell / 2)), int(std::lround(cy - kCell / 2))});
  }
  std::sort(out.begin(), out.end(), [](const Glyph& a, const Glyph& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  return out;
}

class TextTest : public EngineFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_open("tmlog.txt"));
    Stage::open();
    load_bytes("font.spk", pack_header(2) + pack_record("font", 96, kCell, kCell, glyph_texel) +
                               pack_record("font64", 64, kCell, kCell, glyph_texel));
    g_font_image = image_find("font");
    g_font_set = 1;
    ASSERT_TRUE(BoxLog::taken().empty());
  }
  void TearDown() override {
    delete_all();
    log_close();
    EXPECT_EQ(g_mem_live.load(), 0);
  }
  std::vector<Glyph> draw(const std::function<void()>& drawing) {
    Stage::begin();
    drawing();
    stage.grab();
    return glyphs_on(stage);
  }
  TempDir dir;
  Stage stage;
};

struct Layout {
  const char* what;
  std::string text;
  double scale_x, scale_y;
  std::vector<Glyph> glyphs;  // drawn at (10, 20)
};

TEST_F(TextTest, PenMovesByCellsTabStopsAndLineFeeds) {
  const Layout cases[] = {
      {"tab from column 2 to 8", "ab\tc", 1, 1, {{'a', 10, 20}, {'b', 17, 20}, {'c', 66, 20}}},
      {"leading tab moves 8 cells", "\td", 1, 1, {{'d', 66, 20}}},
      {"two tabs move 16", "\t\td", 1, 1, {{'d', 122, 20}}},
      {"a tab on a stop moves a full 8", "abcdefgh\ti", 1, 1,
       {{'a', 10, 20}, {'b', 17, 20}, {'c', 24, 20}, {'d', 31, 20}, {'e', 38, 20}, {'f', 45, 20}, {'g', 52, 20},
        {'h', 59, 20}, {'i', 122, 20}}},
      {"line feed returns, moves down and restarts the stops", "abc\n\td", 1, 1,
       {{'a', 10, 20}, {'b', 17, 20}, {'c', 24, 20}, {'d', 66, 27}}},
      {"half scale: 3 apart, tab in one piece", "ab\tc", 0.5, 0.5, {{'a', 10, 20}, {'b', 13, 20}, {'c', 37, 20}}},
      {"half scale line feed", "a\nb", 0.5, 0.5, {{'a', 10, 20}, {'b', 10, 23}}},
      {"other bytes take no room", std::string("a\x01\x08\x0b\x1f\x80\xff") + "b", 1, 1, {{'a', 10, 20}, {'b', 17, 20}}},
      {"code 127 is a glyph", "~\x7f", 1, 1, {{'~', 10, 20}, {127, 17, 20}}},
  };
  for (const Layout& c : cases) {
    std::vector<Glyph> got = draw([&] {
      g_text_scale_x = c.scale_x;
      g_text_scale_y = c.scale_y;
      text_draw(c.text.c_str(), 10, 20);
    });
    EXPECT_EQ(got, c.glyphs) << c.what;
  }
  EXPECT_TRUE(BoxLog::taken().empty());
}

// A scale so large that a glyph's advance leaves the int range moves the pen past any
// screen, to the right: the next glyph is not drawn. A conversion that is not saturating
// wraps the advance to INT_MIN and draws the next glyph (vast, over the whole stage) at
// x = -2147483648.
TEST_F(TextTest, AnAdvanceBeyondTheIntRangeLeavesTheRestUndrawn) {
  const Layout cases[] = {
      {"across", "ab", 1e12, 1, {}},
      {"a tab across", "a\tb", 1e12, 1, {}},
      {"down", "a\nb", 1, 1e12, {}},
  };
  for (const Layout& c : cases) {
    std::vector<Glyph> got = draw([&] {
      g_text_scale_x = c.scale_x;
      g_text_scale_y = c.scale_y;
      text_draw(c.text.c_str(), 10, 20);
    });
    for (const Glyph& g : got) EXPECT_NE(g.code, 'b') << c.what << ": " << g;
  }
}

TEST_F(TextTest, NumbersAreFormattedAndDrawnAsText) {
  EXPECT_EQ(draw([] { text_draw_int(-42, 10, 20); }), (std::vector<Glyph>{{'-', 10, 20}, {'4', 17, 20}, {'2', 24, 20}}));
  std::vector<Glyph> half = draw([] { text_draw_real(0.5, 10, 20); });
  std::string text;
  for (size_t i = 0; i < half.size(); i++) {
    text += char(half[i].code);
    EXPECT_EQ(half[i].x, 10 + kCell * int(i));
  }
  EXPECT_EQ(text, "0.500000");
  std::vector<Glyph> least = draw([] { text_draw_int(INT_MIN, 0, 0); });
  EXPECT_EQ(least.size(), 11u);  // -2147483648
  // Too long for 31 characters: drawn cut, never past the buffer.
  std::vector<Glyph> huge = draw([] {
    g_text_scale_x = 0.5;
    text_draw_real(-1e300, 0, 100);
  });
  EXPECT_EQ(huge.size(), 31u);
  EXPECT_EQ(g_text_scale_x, 1);
}

TEST_F(TextTest, ScaleAndOpacityLastOneCall) {
  Stage::begin();
  g_text_alpha = 0.5;
  g_text_scale_x = 2;
  g_text_scale_y = 2;
  text_draw("a", 10, 20);
  EXPECT_EQ(g_text_alpha, 1);
  EXPECT_EQ(g_text_scale_x, 1);
  EXPECT_EQ(g_text_scale_y, 1);
  text_draw("b", 10, 40);
  stage.grab();
  // "a": its mark doubled to 6 x 6 units about (13, 23), half transparent over black.
  Rgb a = stage.unit(13, 23);
  EXPECT_NEAR(a[0], 97 / 2, 2);
  EXPECT_NEAR(a[1], 128, 2);
  EXPECT_EQ(stage.unit(12, 22), a);
  EXPECT_EQ(draw([] { text_draw("b", 10, 40); }), (std::vector<Glyph>{{'b', 10, 40}}));

  g_text_alpha = 0.25;
  g_text_scale_x = 3;
  text_draw("", 0, 0);
  EXPECT_EQ(g_text_alpha, 1);
  EXPECT_EQ(g_text_scale_x, 1);
}

TEST_F(TextTest, OnlyGlyphsConsumeThePendingDrawState) {
  g_draw.angle = 180;
  text_draw("\n\n\t", 0, 0);
  EXPECT_EQ(g_draw.angle, 180);  // nothing drawn, still pending
  text_draw("ab", 0, 0);
  EXPECT_EQ(g_draw.angle, 0);
}

TEST_F(TextTest, GlyphsPastTheFontDrawTheSpaceGlyph) {
  g_font_image = image_find("font64");
  EXPECT_EQ(draw([] { text_draw("Aa", 10, 20); }), (std::vector<Glyph>{{'A', 10, 20}, {' ', 17, 20}}));
}

// text_set_font chooses the font and allows text, as the two globals do by hand.
TEST_F(TextTest, SetFontChoosesTheFontAndAllowsText) {
  int kept_image = g_font_image, kept_set = g_font_set;
  g_font_image = image_find("font64");
  g_font_set = 0;
  text_set_font(image_find("font"));
  EXPECT_EQ(g_font_image, image_find("font"));
  EXPECT_EQ(g_font_set, 1);
  EXPECT_EQ(draw([] { text_draw("Aa", 10, 20); }), (std::vector<Glyph>{{'A', 10, 20}, {'a', 17, 20}}));
  EXPECT_TRUE(BoxLog::taken().empty());
  g_font_image = kept_image;
  g_font_set = kept_set;
}

TEST_F(TextTest, TextWithoutAFontIsAnError) {
  g_font_set = 0;
  g_text_scale_x = 2;
  g_text_alpha = 0.5;
  EXPECT_TRUE(draw([] { text_draw("abc", 10, 20); }).empty());
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Attempt to draw text without a font set first."});
  EXPECT_EQ(log_lines().back(), "**ERROR** Attempt to draw text without a font set first.");
  EXPECT_EQ(g_text_scale_x, 2);  // left as it was
  EXPECT_EQ(g_text_alpha, 0.5);
}

TEST_F(TextTest, FontOnAFreeSlotDrawsNothing) {
  const int fonts[] = {300, -5, IMAGE_MAX + 3};
  for (int font : fonts) {
    g_font_image = font;
    EXPECT_TRUE(draw([] { text_draw("abc\tx\ny", 10, 20); }).empty()) << font;
  }
  EXPECT_TRUE(BoxLog::taken().empty());
}

}  // namespace

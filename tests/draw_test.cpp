// Shapes on a real window: the units each shape covers, exact and translucent colours,
// outlines with their inside untouched, line ends, circles, and images drawn right after a
// shape as if no shape had been drawn.
#include <cmath>
#include <cstdlib>

#include "tests/engine_seam.h"
#include "tests/image_support.h"

using namespace tmtest;
using namespace tmimg;

namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

// Gives each texel of the 15 by 9 test image its own colour, so a shifted or mirrored image shows
// up. The largest values, 14 * 16 + 8 = 232 and 8 * 16 + 8 = 136, still fit a byte. Alpha is 255,
// so blending leaves the colours exact.
Rgba grid_colour(uint32_t x, uint32_t y) { return Rgba{uint8_t(x * 16 + 8), uint8_t(y * 16 + 8), 200, 255}; }

void expect_near(Rgb got, Rgb want, int tolerance, const std::string& what) {
  for (int i = 0; i < 3; i++)
    EXPECT_LE(std::abs(got[i] - want[i]), tolerance)
        << what << ": got " << got[0] << "," << got[1] << "," << got[2] << " want " << want[0] << "," << want[1]
        << "," << want[2];
}

// The members go before the base destructor runs, stage first and dir after it, so engine_reset
// comes once both are gone.
class DrawTest : public EngineFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_open("tmlog.txt"));
    Stage::open();
    load_bytes("grid.spk", pack_header(1) + pack_record("grid", 1, 15, 9, [](uint32_t, uint32_t x, uint32_t y) {
                             return grid_colour(x, y);
                           }));
    grid = image_find("grid");
    // An error box raised by the load would stop the test here instead of surfacing later as wrong
    // pixels.
    ASSERT_TRUE(BoxLog::taken().empty());
  }
  void TearDown() override {
    // Must come before the count below is read: the image loaded in SetUp has to be released by
    // then.
    delete_all();
    log_close();
    EXPECT_EQ(g_mem_live.load(), 0);
  }
  // Every unit of the stage: lit (not the background) exactly where `inside` says.
  template <typename Inside>
  void expect_units(Inside inside, const std::string& what, Rgb background = kBlack) {
    int wrong = 0;
    for (int uy = 0; uy < STAGE_HEIGHT; uy++)
      for (int ux = 0; ux < STAGE_WIDTH; ux++)
        for (int p = 0; p < 4; p++) {
          // A unit is a block of 2 by 2 pixels and p walks its four: for unit 10,20, p = 3 reads
          // pixel 21,41. A unit that is only partly covered therefore counts as wrong.
          bool lit = stage.at(ux * 2 + p % 2, uy * 2 + p / 2) != background;
          // Every mismatch is counted, but only the first five are printed, so a badly placed
          // shape doesn't flood the output.
          if (lit != inside(ux, uy) && wrong++ < 5)
            ADD_FAILURE() << what << ": unit " << ux << "," << uy << (lit ? " lit" : " not lit");
        }
    EXPECT_EQ(wrong, 0) << what;
  }
  TempDir dir;
  Stage stage;
  int grid = 0;
};

TEST_F(DrawTest, RectangleCoversItsUnitsInTheExactColour) {
  Stage::begin();
  // The channels are fractions of 255: 0.2, 0.4 and 0.6 give 51, 102 and 153. Position plus size
  // is exclusive, so the last unit covered is 39,59.
  draw_rect(10, 20, 30, 40, 0.2, 0.4, 0.6, 1);
  stage.grab();
  expect_units([](int x, int y) { return x >= 10 && x < 40 && y >= 20 && y < 60; }, "rectangle");
  EXPECT_EQ(stage.unit(10, 20), (Rgb{51, 102, 153}));
  EXPECT_EQ(stage.unit(39, 59), (Rgb{51, 102, 153}));
}

TEST_F(DrawTest, OpacityBlendsOverWhatIsThere) {
  // The expected colour is shape * a + background * (1 - a): black at 0.5 halves 200 to 100, and
  // white at 0.25 over black gives 63.75. The comparison allows a difference of 1 for rounding.
  const struct {
    const char* what;
    double r, g, b, a;
    Rgb background, colour;
  } cases[] = {
      {"translucent black over a colour", 0, 0, 0, 0.5, {200, 100, 50}, {100, 50, 25}},
      {"translucent white over black", 1, 1, 1, 0.25, {0, 0, 0}, {64, 64, 64}},
      {"opaque red over white", 1, 0, 0, 1, {255, 255, 255}, {255, 0, 0}},
      {"fully clear leaves the ground", 1, 0, 0, 0, {200, 100, 50}, {200, 100, 50}},
  };
  for (const auto& c : cases) {
    Stage::begin(c.background[0] / 255.0f, c.background[1] / 255.0f, c.background[2] / 255.0f);
    draw_rect(100, 100, 10, 10, c.r, c.g, c.b, c.a);
    stage.grab();
    expect_near(stage.unit(105, 105), c.colour, 1, c.what);
    // Unit 99 touches the rectangle's first column at 100, and its tolerance is 0 because nothing
    // may blend there.
    expect_near(stage.unit(99, 105), c.background, 0, std::string(c.what) + ", beside it");
  }
}

TEST_F(DrawTest, OutlineIsOneUnitInsideTheRectangleAndLeavesItsInside) {
  Stage::begin();
  draw_rect_outline(10, 20, 30, 40, 1, 1, 1, 1);
  stage.grab();
  expect_units(
      [](int x, int y) {
        bool in = x >= 10 && x < 40 && y >= 20 && y < 60;
        bool border = x == 10 || x == 39 || y == 20 || y == 59;
        return in && border;
      },
      "outline");
  // Translucent: the corners are drawn once, as dark as the sides.
  Stage::begin();
  // White at 0.5 over black gives about 128. A corner covered by two sides would reach about 191,
  // far outside the tolerance of 1.
  draw_rect_outline(10, 20, 30, 40, 1, 1, 1, 0.5);
  stage.grab();
  for (auto [x, y] : {std::pair{10, 20}, {39, 20}, {10, 59}, {39, 59}, {25, 20}, {10, 40}, {39, 40}, {25, 59}})
    expect_near(stage.unit(x, y), {128, 128, 128}, 1, "translucent border");
  // Too thin for an inside: filled whole.
  Stage::begin();
  // With a width of 2, the left and right borders already take both columns, so all 2 by 5 units
  // are lit.
  draw_rect_outline(50, 50, 2, 5, 1, 1, 1, 1);
  stage.grab();
  expect_units([](int x, int y) { return x >= 50 && x < 52 && y >= 50 && y < 55; }, "thin outline");
}

struct LineCase {
  const char* what;
  double x0, y0, x1, y1;
  // A plain function pointer, so the lambdas in the table can't capture anything and repeat their
  // coordinates as literals.
  bool (*covers)(int x, int y);
};

TEST_F(DrawTest, LinesCoverBothEndUnitsAndNothingPast) {
  // Both ends are inclusive, unlike a rectangle's: 10 to 20 lights 11 units. Reversed ends must
  // light the same units, and equal ends still light one.
  const LineCase cases[] = {
      {"left to right", 10, 10, 20, 10, [](int x, int y) { return y == 10 && x >= 10 && x <= 20; }},
      {"right to left", 20, 10, 10, 10, [](int x, int y) { return y == 10 && x >= 10 && x <= 20; }},
      {"down", 7, 30, 7, 45, [](int x, int y) { return x == 7 && y >= 30 && y <= 45; }},
      {"up", 7, 45, 7, 30, [](int x, int y) { return x == 7 && y >= 30 && y <= 45; }},
      {"no length: one unit", 5, 6, 5, 6, [](int x, int y) { return x == 5 && y == 6; }},
      {"on the stage's edges", 0, 0, 319, 0, [](int, int y) { return y == 0; }},
  };
  for (const LineCase& c : cases) {
    Stage::begin();
    draw_line(c.x0, c.y0, c.x1, c.y1, 1, 1, 1, 1);
    stage.grab();
    expect_units(c.covers, c.what);
  }
}

TEST_F(DrawTest, DiagonalLineRunsFromEndUnitToEndUnit) {
  Stage::begin();
  draw_line(10, 10, 30, 30, 1, 1, 1, 1);
  stage.grab();
  // Both pixels of each unit that lie on the diagonal, end units included.
  for (int u = 10; u <= 30; u++) {
    EXPECT_EQ(stage.at(2 * u, 2 * u), kWhite) << u;
    EXPECT_EQ(stage.at(2 * u + 1, 2 * u + 1), kWhite) << u;
  }
  // Nothing before the first end or after the last, and nothing far off the line.
  EXPECT_EQ(stage.at(2 * 9, 2 * 9), kBlack);
  EXPECT_EQ(stage.at(2 * 31 + 1, 2 * 31 + 1), kBlack);
  EXPECT_EQ(stage.unit(10, 20), kBlack);
  EXPECT_EQ(stage.unit(20, 10), kBlack);
  Stage::Box box = stage.lit();
  // The end units span pixels 20 to 61, so these limits let the line's edge spill one pixel past
  // either end, but no more.
  EXPECT_GE(box.x0, 19);
  EXPECT_LE(box.x1, 62);
}

TEST_F(DrawTest, CircleFillsItsDisc) {
  const struct {
    double cx, cy, radius;
  } cases[] = {{100, 100, 20}, {50.5, 60, 3}, {160, 120, 100}};
  for (const auto& c : cases) {
    Stage::begin();
    draw_circle(c.cx, c.cy, c.radius, 0, 1, 0, 1);
    stage.grab();
    int wrong = 0;
    for (int y = 0; y < VIDEO_HEIGHT; y++)
      for (int x = 0; x < VIDEO_WIDTH; x++) {
        // The pixel's centre in units, and how far it lies from the circle's centre.
        double d = std::hypot((x + 0.5) / 2 - c.cx, (y + 0.5) / 2 - c.cy);
        Rgb got = stage.at(x, y);
        // Pixels near the rim are left unjudged, because a polygon only approximates the circle.
        // For radius 20, those closer than 19.5 must be pure green and those beyond 20.25 black.
        if (d < c.radius - 0.5 && got != Rgb{0, 255, 0}) wrong++;
        if (d > c.radius + 0.25 && got != kBlack) wrong++;
      }
    EXPECT_EQ(wrong, 0) << "radius " << c.radius;
  }
  // However large the circle, its polygon stays a bounded number of vertices.
  EXPECT_LE(draw_circle_sides(1e9), 1024);
  EXPECT_EQ(draw_circle_sides(NAN), 0);
}

TEST_F(DrawTest, NothingIsDrawnForEmptySizes) {
  // Each entry has a size that is zero, negative or not finite. All are opaque white, so even one
  // stray pixel would show.
  void (*const shapes[])() = {
      [] { draw_rect(10, 10, 0, 5, 1, 1, 1, 1); },
      [] { draw_rect(10, 10, 5, -5, 1, 1, 1, 1); },
      [] { draw_rect(10, 10, NAN, 5, 1, 1, 1, 1); },
      [] { draw_rect_outline(10, 10, -3, 5, 1, 1, 1, 1); },
      [] { draw_circle(50, 50, 0, 1, 1, 1, 1); },
      [] { draw_circle(50, 50, -4, 1, 1, 1, 1); },
      [] { draw_line(0, 0, INFINITY, 5, 1, 1, 1, 1); },
  };
  int n = 0;
  for (auto shape : shapes) {
    Stage::begin();
    shape();
    stage.grab();
    EXPECT_EQ(stage.lit().x1, -1) << "shape " << n++;
  }
}

TEST_F(DrawTest, ImagesDrawnAfterAShapeComeOutAsAlways) {
  // None of these shapes reaches the image's place, units 100 to 114 by 50 to 58, so a wrong texel
  // there comes from leftover drawing state and not from overlap.
  void (*const shapes[])() = {
      [] { draw_rect(0, 0, 5, 5, 0, 0, 0, 0.5); },
      [] { draw_rect_outline(0, 0, 9, 9, 1, 0, 0, 0.3); },
      [] { draw_line(0, 0, 5, 9, 0, 1, 0, 1); },
      [] { draw_circle(200, 200, 8, 0, 0, 1, 0.7); },
  };
  int n = 0;
  for (auto shape : shapes) {
    Stage::begin();
    shape();
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D)) << n;
    EXPECT_TRUE(glIsEnabled(GL_BLEND)) << n;
    GLint mode = 0, src = 0, dst = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    // GL_REPLACE takes the texel's colour as it is. A mode that multiplies by the current colour
    // would tint the image with the last shape's colour.
    EXPECT_EQ(mode, GL_REPLACE) << n;
    EXPECT_EQ(src, GL_SRC_ALPHA) << n;
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA) << n;
    image_draw(grid, 100, 50);
    stage.grab();
    for (int j = 0; j < 9; j++)
      for (int i = 0; i < 15; i++) {
        // One texel fills one unit: texel 2,1 is 40,24,200 and must appear at unit 102,51.
        Rgba t = grid_colour(i, j);
        EXPECT_EQ(stage.unit(100 + i, 50 + j), (Rgb{t[0], t[1], t[2]})) << "shape " << n << " texel " << i << "," << j;
      }
    n++;
  }
}

}  // namespace

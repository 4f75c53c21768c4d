// image_draw on a real window: where each texel lands for placement, scale, mirroring and
// rotation; frame choice; the colour filter and opacity; and the one-shot draw state.
#include <cstdlib>

#include "tests/image_support.h"

using namespace tmtest;
using namespace tmimg;

namespace {

// Texel colours that tell every texel of a grid apart.
Rgba grid_colour(uint32_t x, uint32_t y, int step) {
  // The half step centres each shade in its interval and keeps it within a byte: column 14 at step
  // 16 gives 232, column 31 at step 8 gives 252. The constant blue of 200 keeps even texel (0, 0)
  // apart from a black background, so Stage::lit counts it.
  return Rgba{uint8_t(x * step + step / 2), uint8_t(y * step + step / 2), 200, 255};
}
// Drops the alpha and widens to int, so the result compares directly with what Stage::at reads
// back.
Rgb grid_rgb(int x, int y, int step) {
  Rgba c = grid_colour(x, y, step);
  return {c[0], c[1], c[2]};
}

constexpr Rgb kTone{200, 100, 50};

// Compares channel by channel without stopping the test, so one wrong colour can report up to
// three failures. A tolerance of 0 asks for an exact match.
void expect_near(Rgb got, Rgb want, int tolerance, const std::string& what) {
  for (int i = 0; i < 3; i++)
    EXPECT_LE(std::abs(got[i] - want[i]), tolerance)
        << what << ": got " << got[0] << "," << got[1] << "," << got[2] << " want " << want[0] << ","
        << want[1] << "," << want[2];
}

// Must run after a draw and before the next case writes to g_draw, or it would check the new
// settings instead of the reset.
void expect_defaults() {
  EXPECT_EQ(g_draw.angle, 0);
  EXPECT_EQ(g_draw.scale_x, 1);
  EXPECT_EQ(g_draw.scale_y, 1);
  EXPECT_EQ(g_draw.frame, 0);
  EXPECT_EQ(g_draw.red, 0);
  EXPECT_EQ(g_draw.green, 0);
  EXPECT_EQ(g_draw.blue, 0);
  EXPECT_EQ(g_draw.alpha, 1);
  EXPECT_EQ(g_draw.modulate, 0);
}

class ImageDrawTest : public EngineFixture {
 protected:
  // The log and the window come first because loading writes log lines and fills video memory. The
  // count in pack_header has to match the four records that follow it.
  void SetUp() override {
    ASSERT_TRUE(log_open("tmlog.txt"));
    Stage::open();
    std::string pack = pack_header(4) +
                       pack_record("grid", 1, 15, 9, [](uint32_t, uint32_t x, uint32_t y) { return grid_colour(x, y, 16); }) +
                       pack_record("big", 1, 32, 32, [](uint32_t, uint32_t x, uint32_t y) { return grid_colour(x, y, 8); }) +
                       pack_record("frames", 3, 4, 4, [](uint32_t f, uint32_t, uint32_t) {
                         // Frames 0, 1 and 2 are pure red, green and blue, so a single pixel tells
                         // which frame was drawn.
                         return Rgba{uint8_t(f == 0 ? 255 : 0), uint8_t(f == 1 ? 255 : 0), uint8_t(f == 2 ? 255 : 0), 255};
                       }) +
                       pack_record("tone", 1, 4, 4, [](uint32_t, uint32_t, uint32_t) { return Rgba{200, 100, 50, 255}; });
    load_bytes("draw.spk", pack);
    ASSERT_EQ(g_image_count.load(), 4);
    grid = image_find("grid");
    big = image_find("big");
    frames = image_find("frames");
    tone = image_find("tone");
    ASSERT_TRUE(BoxLog::taken().empty());
  }
  // The images go before the log closes, since deleting them writes to it; only then must the
  // count of live allocations be back to zero.
  void TearDown() override {
    delete_all();
    log_close();
    EXPECT_EQ(g_mem_live.load(), 0);
  }
  TempDir dir;
  Stage stage;
  int grid = 0, big = 0, frames = 0, tone = 0;
};

// The odd sizes bring out the rounding: the centre is 10 + 15 / 2 = 17 in whole numbers, so the
// edges fall on half units. At two pixels a unit, 9.5 becomes pixel 19, and 24.5 becomes 49, one
// past the last lit pixel.
TEST_F(ImageDrawTest, ImageCoversItsUnitsAndEveryTexelLandsInPlace) {
  Stage::begin();
  image_draw(grid, 10, 20);
  stage.grab();
  // Centre (17, 24); units 9.5..24.5 x 19.5..28.5 are pixels 19..48 x 39..56.
  Stage::Box box = stage.lit();
  EXPECT_EQ(box.x0, 19);
  EXPECT_EQ(box.x1, 48);
  EXPECT_EQ(box.y0, 39);
  EXPECT_EQ(box.y1, 56);
  for (int j = 0; j < 9; j++)
    for (int i = 0; i < 15; i++) {
      // A texel covers 2 x 2 pixels; its top-left and bottom-right ones are read, so a shift by
      // one pixel or blending between neighbours shows up. Texel (14, 8) ends at pixel (48, 56),
      // the corner of the box.
      EXPECT_EQ(stage.at(19 + 2 * i, 39 + 2 * j), grid_rgb(i, j, 16)) << i << "," << j;
      EXPECT_EQ(stage.at(20 + 2 * i, 40 + 2 * j), grid_rgb(i, j, 16)) << i << "," << j;
    }
}

// The 32 x 32 image at (0, 0) has its centre at (16, 16). Scaling about the corner instead would
// start the drawing at pixel 0 rather than 16.
TEST_F(ImageDrawTest, HalfScaleShrinksAboutTheCentre) {
  Stage::begin();
  g_draw.scale_x = 0.5;
  g_draw.scale_y = 0.5;
  image_draw(big, 0, 0);
  stage.grab();
  // Units 8..24 on both axes: pixels 16..47, one pixel per texel.
  Stage::Box box = stage.lit();
  EXPECT_EQ(box.x0, 16);
  EXPECT_EQ(box.x1, 47);
  EXPECT_EQ(box.y0, 16);
  EXPECT_EQ(box.y1, 47);
  for (int j = 0; j < 32; j++)
    for (int i = 0; i < 32; i++) EXPECT_EQ(stage.at(16 + i, 16 + j), grid_rgb(i, j, 8)) << i << "," << j;
}

// Texel (i, j) of the 15 x 9 grid expected at image position (col, row) of the drawing.
struct MirrorCase {
  const char* what;
  double scale_x, scale_y;
  // Both map a position in the drawing back to its source texel: mirrored left to right, column 0
  // shows texel 14 and column 14 shows texel 0.
  int (*texel_x)(int col);
  int (*texel_y)(int row);
};

TEST_F(ImageDrawTest, NegativeScaleMirrorsInPlace) {
  const MirrorCase cases[] = {
      {"left-right", -1, 1, [](int c) { return 14 - c; }, [](int r) { return r; }},
      {"top-bottom", 1, -1, [](int c) { return c; }, [](int r) { return 8 - r; }},
      {"both", -1, -1, [](int c) { return 14 - c; }, [](int r) { return 8 - r; }},
  };
  for (const MirrorCase& m : cases) {
    Stage::begin();
    g_draw.scale_x = m.scale_x;
    g_draw.scale_y = m.scale_y;
    image_draw(grid, 10, 20);
    stage.grab();
    // The box is the one of the unmirrored drawing: a negative scale flips about the centre and
    // must not move the image to the other side of its position.
    Stage::Box box = stage.lit();
    EXPECT_EQ(box.x0, 19) << m.what;
    EXPECT_EQ(box.x1, 48) << m.what;
    EXPECT_EQ(box.y0, 39) << m.what;
    EXPECT_EQ(box.y1, 56) << m.what;
    for (int r = 0; r < 9; r++)
      for (int c = 0; c < 15; c++)
        EXPECT_EQ(stage.at(19 + 2 * c, 39 + 2 * r), grid_rgb(m.texel_x(c), m.texel_y(r), 16)) << m.what;
  }
}

// The unequal sides show that width and height swap, and the colours show the direction: texel (0,
// 0) must land at u = 8, v = 0, which is pixel (41, 33). A counter-clockwise turn would put it at
// the bottom left.
TEST_F(ImageDrawTest, QuarterTurnIsClockwiseAboutTheCentre) {
  Stage::begin();
  g_draw.angle = 90;
  image_draw(grid, 10, 20);
  stage.grab();
  // Turned about (17, 24): 9 units wide (12.5..21.5), 15 high (16.5..31.5).
  Stage::Box box = stage.lit();
  EXPECT_EQ(box.x0, 25);
  EXPECT_EQ(box.x1, 42);
  EXPECT_EQ(box.y0, 33);
  EXPECT_EQ(box.y1, 62);
  // Clockwise: the image's left column becomes the top row, its top-left texel the top-right.
  for (int v = 0; v < 15; v++)
    for (int u = 0; u < 9; u++) EXPECT_EQ(stage.at(25 + 2 * u, 33 + 2 * v), grid_rgb(v, 8 - u, 16)) << u << "," << v;
}

TEST_F(ImageDrawTest, FrameChoiceAndOutOfRangeFrames) {
  const struct {
    int frame;
    Rgb colour;
  } cases[] = {
      {0, {255, 0, 0}}, {1, {0, 255, 0}}, {2, {0, 0, 255}},
      {3, {255, 0, 0}},  // the frame count itself: frame 0
      {5, {255, 0, 0}},  // past it: frame 0
      {-1, {0, 0, 0}},   // a negative frame draws nothing
  };
  for (const auto& c : cases) {
    Stage::begin();
    g_draw.frame = c.frame;
    image_draw(frames, 100, 100);
    stage.grab();
    // The 4 x 4 image covers units 100 to 104, so (101, 101) lies well inside it. For frame -1 the
    // black read here is the cleared background.
    EXPECT_EQ(stage.unit(101, 101), c.colour) << "frame " << c.frame;
    expect_defaults();
  }
}

TEST_F(ImageDrawTest, ColourFilterAndOpacity) {
  const struct {
    const char* what;
    double red, green, blue, alpha;
    int modulate;
    Rgb background, colour;
  } cases[] = {
      {"modulate keeps only red", 1, 0, 0, 1, 1, {0, 0, 0}, {200, 0, 0}},
      {"add puts full red on every texel", 1, 0, 0, 1, 0, {0, 0, 0}, {255, 100, 50}},
      {"add a little of each", 0.2, 0.2, 0.2, 1, 0, {0, 0, 0}, {251, 151, 101}},
      {"half opacity over black", 0, 0, 0, 0.5, 0, {0, 0, 0}, {100, 50, 25}},
      {"half opacity over white keeps the colour", 0, 0, 0, 0.5, 0, {255, 255, 255}, {228, 178, 153}},
      {"filter with half opacity", 1, 0, 0, 0.5, 1, {0, 0, 0}, {100, 0, 0}},
  };
  // Modulating multiplies texel and filter; adding sums them and clamps, so 200 + 255 gives 255
  // and 200 + 0.2 * 255 gives 251. Opacity then blends with the background: over white, 200 * 0.5
  // + 255 * 0.5 = 227.5, expected as 228. The tolerance of 2 absorbs such rounding.
  for (const auto& c : cases) {
    Stage::begin(c.background[0] / 255.0f, c.background[1] / 255.0f, c.background[2] / 255.0f);
    g_draw.red = c.red;
    g_draw.green = c.green;
    g_draw.blue = c.blue;
    g_draw.alpha = c.alpha;
    g_draw.modulate = c.modulate;
    image_draw(tone, 100, 100);
    image_draw(tone, 110, 100);  // the next drawing with the defaults is the plain texture
    stage.grab();
    expect_near(stage.unit(101, 101), c.colour, 2, c.what);
    expect_near(stage.unit(111, 101), kTone, 0, std::string(c.what) + ", then plain");
  }
}

TEST_F(ImageDrawTest, EveryCallPutsTheDrawStateAndTheGlStateBack) {
  // The setups cover a plain draw, a turn, a scale, a frame, both filter modes and opacity with
  // and without a filter, since each may take its own path through the GL state.
  void (*const setups[])() = {
      [] {},
      [] { g_draw.angle = 45; },
      [] { g_draw.scale_x = -2; g_draw.scale_y = 3; },
      [] { g_draw.frame = 2; },
      [] { g_draw.red = 1; g_draw.modulate = 1; },
      [] { g_draw.blue = 0.5; },
      [] { g_draw.green = 0.1; g_draw.alpha = 0.3; },
      [] { g_draw.alpha = 0.25; },
  };
  int n = 0;
  for (auto setup : setups) {
    Stage::begin();
    setup();
    image_draw(frames, 50, 50);
    expect_defaults();
    // Read straight after the draw, before the next Stage::begin, whose 2D setup could hide state
    // left behind.
    GLint mode = 0, src = 0, dst = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(mode, GL_REPLACE) << "setup " << n;
    EXPECT_EQ(src, GL_SRC_ALPHA) << "setup " << n;
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA) << "setup " << n;
    n++;
  }
}

// Each early way out of image_draw has to consume the settings too; otherwise they would leak into
// the next image drawn.
TEST_F(ImageDrawTest, NothingToDrawStillResetsTheDrawState) {
  load_bytes("empty.spk", pack_header(1) + pack_record("empty", 0, 4, 4));
  int empty = image_find("empty");
  ASSERT_EQ(g_image_frames[empty].load(), 0);
  image_delete(grid);
  // The last two values are the indices just outside the table, which runs from 0 to IMAGE_MAX -
  // 1.
  const int slots[] = {grid /* released */, 300 /* never loaded */, empty /* no frames */, -1, IMAGE_MAX};
  for (int slot : slots) {
    Stage::begin();
    g_draw.frame = 1;
    g_draw.red = 1;
    g_draw.scale_x = 4;
    image_draw(slot, 10, 20);
    stage.grab();
    // Box starts with x1 at -1 and keeps it when no pixel differs from black.
    EXPECT_EQ(stage.lit().x1, -1) << "slot " << slot;
    expect_defaults();
  }
}

TEST_F(ImageDrawTest, WorldPositionsAreShiftedByTheFramesCamera) {
  const struct {
    double camera_x, camera_y, x, y;
    int left, top;  // where image_draw would put it
  } cases[] = {
      {0, 0, 10, 20, 10, 20},
      {30.5, -10, 40.75, 50, 10, 60},
      {100, 100, 150.9, 120.2, 50, 20},
      {0.5, 0, 0, 0, 0, 0},     // -0.5 truncates toward zero, as entities do
      {-1e12, 0, 5, 5, -1, 5},  // saturates far off the screen: drawn nowhere
  };
  // A decoy: a draw that used this camera would land 500 units away from the expected place.
  video_set_camera(500, 500, 0);  // only the frame's snapshot counts
  for (const auto& c : cases) {
    // The camera is subtracted first and the difference cut to a whole unit: 40.75 - 30.5 = 10.25
    // gives 10, and 50 - (-10) gives 60.
    g_camera_snapshot = {c.camera_x, c.camera_y, 0};
    Stage::begin();
    g_draw.frame = 1;
    image_draw_world(frames, c.x, c.y);
    stage.grab();
    expect_defaults();
    // A negative left marks the case whose difference, about 1e12, is beyond the range of int;
    // nothing may be lit.
    if (c.left < 0) {
      EXPECT_EQ(stage.lit().x1, -1) << c.x;
      continue;
    }
    // Four units make eight pixels, so left = 10 lights columns 20 to 27. The green read below
    // shows that the frame setting reaches the draw through the world call.
    Stage::Box box = stage.lit();
    EXPECT_EQ(box.x0, 2 * c.left) << c.x;
    EXPECT_EQ(box.y0, 2 * c.top) << c.x;
    EXPECT_EQ(box.x1, 2 * c.left + 7) << c.x;
    EXPECT_EQ(stage.unit(c.left, c.top), (Rgb{0, 255, 0})) << "frame 1, " << c.x;
  }
}

}  // namespace

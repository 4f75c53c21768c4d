// The built-in font: loaded once into a slot of the image table and made the font, its
// glyphs those of the font.png installed with the engine, drawn as any image is.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "engine/image/text.h"
#include "tests/engine_seam.h"
#include "tests/image_support.h"
#include "tools/png_io.h"

using namespace tmtest;
using namespace tmimg;

// A heap that, while the flag is up, refuses blocks of 16 KB and more to operator new on
// this thread: what a nearly spent address space (ulimit -v) does to a program. The
// replacements serve every other block from malloc, so nothing else changes.
static thread_local bool t_refuse_large_new = false;
static void* serve_new(size_t n) {
  if (t_refuse_large_new && n >= 16384) return nullptr;
  return malloc(n ? n : 1);
}
void* operator new(size_t n) {
  if (void* p = serve_new(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return serve_new(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return serve_new(n); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

namespace {

class FontTest : public EngineFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_open("tmlog.txt"));
    Stage::open();
    g_font_image = 0;
    g_font_set = 0;
  }
  void TearDown() override {
    delete_all();
    log_close();
    EXPECT_EQ(g_mem_live.load(), 0);
  }
  TempDir dir;
  Stage stage;
};

TEST_F(FontTest, LoadsOnceIntoASlotAndBecomesTheFont) {
  load_bytes("other.spk", pack_header(1) + pack_record("other", 1, 4, 4));
  int slot = text_builtin_font();
  ASSERT_GE(slot, 0);
  EXPECT_EQ(g_font_image, slot);
  EXPECT_EQ(g_font_set, 1);
  EXPECT_EQ(g_image_frames[slot].load(), 96);
  EXPECT_EQ(g_image_width[slot].load(), 8);
  EXPECT_EQ(g_image_height[slot].load(), 8);
  EXPECT_EQ(image_find("builtin-font"), slot);
  EXPECT_EQ(g_image_count.load(), 2);
  // Again: the same slot, nothing loaded, and the font chosen again after a game's own.
  g_font_image = image_find("other");
  EXPECT_EQ(text_builtin_font(), slot);
  EXPECT_EQ(g_font_image, slot);
  EXPECT_EQ(g_image_count.load(), 2);
  std::vector<std::string> lines = log_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "\tImage [builtin-font] loaded (8,8) - 96 frames."), 1);
  EXPECT_TRUE(BoxLog::taken().empty());
}

TEST_F(FontTest, ReleasedItLoadsAgainAndNeverTakesAnotherImagesSlot) {
  int slot = text_builtin_font();
  image_delete(slot);
  EXPECT_EQ(g_image_count.load(), 0);
  // The freed slot goes to another image first: the font must not take it for its own.
  g_image_cursor = slot;
  load_bytes("other.spk", pack_header(1) + pack_record("other", 1, 4, 4));
  ASSERT_EQ(image_find("other"), slot);
  int again = text_builtin_font();
  EXPECT_NE(again, slot);
  EXPECT_EQ(image_find("builtin-font"), again);
  EXPECT_EQ(g_image_count.load(), 2);
}

TEST_F(FontTest, GlyphsAreThoseOfTheInstalledFontPicture) {
  int w = 0, h = 0;
  std::vector<uint8_t> png;
  ASSERT_TRUE(png_read_rgba(tmtest::source_path("/assets/png/font-mini.png").c_str(), &w, &h, &png)) << png_last_error();
  ASSERT_EQ(w, 8 * 96);
  ASSERT_EQ(h, 8);
  int slot = text_builtin_font();
  Stage::begin();
  // 96 glyphs, 24 to a row, 10 units apart.
  for (int g = 0; g < 96; g++) {
    g_draw.frame = g;
    image_draw(slot, 10 * (g % 24), 10 * (g / 24));
  }
  stage.grab();
  int wrong = 0, ink = 0;
  for (int g = 0; g < 96; g++)
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        const uint8_t* p = &png[(size_t(y) * w + g * 8 + x) * 4];
        Rgb want = p[3] ? Rgb{p[0], p[1], p[2]} : Rgb{0, 0, 0};
        ink += p[3] != 0;
        if (stage.unit(10 * (g % 24) + x, 10 * (g / 24) + y) != want && wrong++ < 5)
          ADD_FAILURE() << "glyph " << g << " texel " << x << "," << y;
      }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(ink, 500);  // the picture is not blank
}

TEST_F(FontTest, TextIsDrawnWithItAtOnce) {
  text_builtin_font();
  Stage::begin();
  text_draw("I", 10, 20);  // 'I': a bar of three, a stem, a bar of three
  stage.grab();
  Stage::Box box = stage.lit();
  EXPECT_EQ(box.x0, 2 * 12);  // ink from column 1 of the cell; 'I' is .###.
  EXPECT_EQ(box.x1, 2 * 15 - 1);
  EXPECT_EQ(box.y0, 2 * 20);
  EXPECT_EQ(box.y1, 2 * 27 - 1);
}

// The font's pixels come from the counted allocator, which reports a failure, never from a
// path that throws: a memory-limit sweep saw std::bad_alloc end the program here.
TEST_F(FontTest, LoadsWithoutOperatorNewForItsPixels) {
  int slot = -2;
  t_refuse_large_new = true;
  try {
    slot = text_builtin_font();
  } catch (const std::bad_alloc&) {
    ADD_FAILURE() << "std::bad_alloc escaped text_builtin_font";
  }
  t_refuse_large_new = false;
  EXPECT_GE(slot, 0);
  EXPECT_TRUE(BoxLog::taken().empty());
}

TEST_F(FontTest, FullTableIsReportedAndTheFontLeftAlone) {
  // Every slot taken by some other image.
  for (int i = 0; i < IMAGE_MAX; i++) {
    g_image_used[i] = 1;
    g_image_name[i][0] = 0;
  }
  g_image_count = IMAGE_MAX;
  g_font_image = 7;
  g_font_set = 1;
  EXPECT_EQ(text_builtin_font(), -1);
  EXPECT_EQ(g_font_image, 7);
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Out of image room."});
  for (int i = 0; i < IMAGE_MAX; i++) g_image_used[i] = 0;
  g_image_count = 0;
}

}  // namespace

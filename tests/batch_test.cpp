// Batched drawing against per-quad drawing on a real window: each scene drawn both ways
// must give the same pixels (images with every part of the draw state, text, shapes,
// entities, tile maps); rotated quads may differ only where a pixel centre lies on an
// edge, within the bound stated below. The vertex array stops growing after the first
// frame, and a run starts with batching off.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "engine/entity/entity.h"
#include "engine/image/text.h"
#include "tests/engine_seam.h"
#include "tests/image_support.h"
#include "testsuite/testsuite.h"

using namespace tmtest;
using namespace tmimg;

namespace {

constexpr int kFrames = 4;

// Frame f of a sprite: a colour of its own, texels that differ across the frame so a
// texel out of place shows, and a translucent band so blending shows.
Rgba sprite_texel(uint32_t f, uint32_t x, uint32_t y) {
  uint8_t alpha = y % 5 == 4 ? 128 : 255;
  return Rgba{uint8_t(50 * (f + 1) + x * 3), uint8_t(20 + y * 9), uint8_t(250 - 40 * f - x), alpha};
}

int keep_action() { return 1; }

class BatchTest : public EngineFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_open("tmlog.txt"));
    Stage::open();
    g_time_step = 1.0;
    load(false);
    table_start();
    video_set_clear_colour(0.1, 0.2, 0.3);
    ASSERT_TRUE(BoxLog::taken().empty());
  }
  void TearDown() override {
    engine_reset();
    EXPECT_EQ(g_mem_live.load(), 0);
  }
  // The sprites loaded afresh, packed into an atlas or a texture a frame; the same slots
  // either way (a fresh table fills from its first slot), which entities keep.
  void load(bool atlas) {
    image_quit();
    video_set_batching(atlas);
    load_bytes("sprites.spk", pack_header(2) + pack_record("even", kFrames, 16, 12, sprite_texel) +
                                  pack_record("odd", kFrames, 13, 7, sprite_texel));
    video_set_batching(0);
    even = image_find("even");
    odd = image_find("odd");
    EXPECT_EQ(even, 0);
    EXPECT_EQ(odd, 1);
  }
  // One frame of `scene` as the host draws it (begin, the handler, the flush), read back
  // before the frame's end would present it.
  static std::vector<uint8_t> frame(int batching, const std::function<void()>& scene) {
    video_set_batching(batching);
    video_frame_begin();
    EXPECT_EQ(video_batching(), batching != 0);
    scene();
    video_flush();
    Stage stage;
    stage.grab();
    return stage.pixels;
  }
  // Pixels that differ between the scene drawn per quad, from a texture a frame, and
  // batched, from atlases when `atlas` (the images, and the font a scene loads, loaded
  // again so); and of those, the ones whose colour the per-quad picture shows at none of
  // the eight neighbouring pixels, which a neighbouring texel would explain.
  struct Difference {
    int pixels = 0, unexplained = 0;
  };
  // `loader` loads what the scene draws (the sprites when none is given).
  Difference differing(const std::function<void()>& scene, const std::string& what, bool atlas,
                       const std::function<void(bool)>& loader = nullptr) {
    auto reload = [&](bool packed) { loader ? loader(packed) : load(packed); };
    reload(false);
    std::vector<uint8_t> per_quad = frame(0, scene);
    if (atlas) reload(true);
    std::vector<uint8_t> batched = frame(1, scene);
    reload(false);
    auto same = [&](int x, int y, int bx, int by) {
      if (x < 0 || y < 0 || x >= VIDEO_WIDTH || y >= VIDEO_HEIGHT) return false;
      size_t p = (size_t(y) * VIDEO_WIDTH + size_t(x)) * 3, b = (size_t(by) * VIDEO_WIDTH + size_t(bx)) * 3;
      return per_quad[p] == batched[b] && per_quad[p + 1] == batched[b + 1] && per_quad[p + 2] == batched[b + 2];
    };
    Difference d;
    for (int y = 0; y < VIDEO_HEIGHT; y++)
      for (int x = 0; x < VIDEO_WIDTH; x++) {
        if (same(x, y, x, y)) continue;
        d.pixels++;
        bool explained = false;
        for (int n = 0; n < 9; n++) explained = explained || same(x + n % 3 - 1, y + n / 3 - 1, x, y);
        d.unexplained += !explained;
      }
    // A blank frame would match trivially: the scene must have drawn something.
    int lit = 0;
    for (size_t i = 0; i < per_quad.size(); i += 3) lit += per_quad[i] != 26 || per_quad[i + 1] != 51;
    EXPECT_GT(lit, 100) << what << ": the scene drew almost nothing";
    video_set_batching(0);
    return d;
  }
  // The draw state, set field by field as a game sets it before image_draw.
  static void draw(int slot, int x, int y, DrawState state) {
    g_draw = state;
    image_draw(slot, x, y);
  }
 public:
  TempDir dir;
  int even = 0, odd = 0;
};

constexpr DrawState kPlain = {0, 1, 1, 0, 0, 0, 0, 1, 0};

DrawState with(DrawState d, const std::function<void(DrawState&)>& change) {
  change(d);
  return d;
}

// From atlases one more difference is allowed: a pixel whose centre lies exactly on a
// texel boundary (a sprite scaled so its edges fall on half units) may take the texel on
// either side, its coordinate being a sum on the page rather than exact in a texture of
// its own. The bound: every such pixel shows a colour the per-quad picture has at a
// neighbouring pixel, and no more than one pixel in a hundred of the window (3 072) differs.
constexpr int kTieBound = VIDEO_WIDTH * VIDEO_HEIGHT / 100;

// Drawn into the window's own framebuffer (sdl12-compat's scaling off, as the engine opens
// it), Mesa decides those ties, and whether a pixel whose centre lies exactly on a sprite's
// edge is covered, from the last bit of the vertex arithmetic, which differs between the
// two ways (the matrices per quad, the engine's corners batched): a sprite scaled so its
// edges fall on half units may then differ at such pixels from a texture of its own too,
// within the same bound. In sdl12-compat's framebuffer object (batch_test_compat_framebuffer)
// the two ways decide them alike.
const bool kWindowTies = [] {
  const char* scaling = getenv("SDL12COMPAT_OPENGL_SCALING");
  return !scaling || strcmp(scaling, "0") == 0;
}();

// Scenes without rotation give the very same pixels: every vertex lands where the GL
// matrices put it, to well under the rasterizer's subpixel step.
TEST_F(BatchTest, UnrotatedScenesGiveTheSamePixels) {
  const struct {
    const char* what;
    bool halves;  // sprites scaled with edges on half units: ties from atlases
    std::function<void(BatchTest&)> scene;
  } scenes[] = {
      {"images with every part of the draw state but the angle", true,
       [](BatchTest& t) {
         for (int slot : {t.even, t.odd}) {
           int y = slot == t.even ? 10 : 120;
           draw(slot, 10, y, kPlain);
           draw(slot, 40, y, with(kPlain, [](DrawState& d) { d.frame = 2; }));
           draw(slot, 70, y, with(kPlain, [](DrawState& d) { d.frame = 9; }));  // past the count: frame 0
           draw(slot, 100, y, with(kPlain, [](DrawState& d) { d.scale_x = 2.5, d.scale_y = 0.5; }));
           draw(slot, 150, y, with(kPlain, [](DrawState& d) { d.scale_x = -1, d.scale_y = 3; }));
           draw(slot, 180, y, with(kPlain, [](DrawState& d) { d.alpha = 0.4; }));
           draw(slot, 210, y, with(kPlain, [](DrawState& d) { d.red = 0.3, d.blue = 0.6; }));
           draw(slot, 240, y, with(kPlain, [](DrawState& d) { d.red = 0.3, d.green = 0.9, d.modulate = 1; }));
           draw(slot, 270, y, with(kPlain, [](DrawState& d) { d.green = 0.5, d.alpha = 0.5, d.frame = 3; }));
           // Overlapping, of both sprites in turn: the order must hold across runs.
           for (int i = 0; i < 12; i++)
             draw(i % 2 ? t.odd : t.even, 20 + i * 5, y + 40 + i, with(kPlain, [i](DrawState& d) {
                    d.frame = i % kFrames, d.alpha = i % 3 ? 1 : 0.6, d.scale_x = 1 + i * 0.25;
                  }));
         }
         image_draw_world(t.even, 300.5, 200.25);
       }},
      {"text of the built-in font, scaled and translucent, and numbers", false,
       [](BatchTest&) {
         text_builtin_font();
         text_draw("Batched: the same\ttext\nline two ~!", 4, 4);
         g_text_scale_x = 2, g_text_scale_y = 3;
         text_draw("BIG", 10, 60);
         g_text_alpha = 0.5;
         text_draw("half", 100, 60);
         text_draw_int(-12345, 10, 120);
         text_draw_real(3.25, 10, 140);
       }},
      {"shapes, translucent and overlapping, between images", false,
       [](BatchTest& t) {
         draw_rect(5, 5, 100, 60, 0.8, 0.2, 0.1, 1);
         draw(t.even, 20, 20, kPlain);
         draw_rect(30, 15, 60, 30, 0.1, 0.9, 0.3, 0.5);
         draw_rect_outline(120, 10, 50, 40, 1, 1, 0, 0.75);
         draw_rect_outline(180, 10, 2, 40, 1, 0, 1, 1);
         draw_line(10, 100, 300, 180, 1, 1, 1, 1);
         draw_line(10, 200, 10, 200, 0, 1, 1, 1);
         draw_line(300, 20, 200, 230, 0.5, 0.5, 1, 0.5);
         draw_circle(160, 120, 50, 0.9, 0.5, 0.2, 0.6);
         draw(t.odd, 150, 110, with(kPlain, [](DrawState& d) { d.alpha = 0.7; }));
         draw_circle(60, 180, 3.5, 1, 1, 1, 1);
       }},
  };
  for (const auto& s : scenes) {
    EXPECT_EQ(differing([&] { s.scene(*this); }, s.what, false).pixels, 0) << s.what;
    Difference atlas = differing([&] { s.scene(*this); }, s.what, true);
    EXPECT_EQ(atlas.unexplained, 0) << s.what << ", from atlases";
    EXPECT_LE(atlas.pixels, s.halves ? kTieBound : 0) << s.what << ", from atlases";
  }
}

// A rotated quad's corners come from the engine's sine and cosine rather than the GL
// matrices', a few units in the last place apart: a pixel whose centre lies on an edge
// may fall either side. The bound: no more than one pixel in a hundred of the rotated
// sprites' area (here 24 sprites, 60 800 pixels, so 608), each showing a colour the
// per-quad picture has beside it. Mesa's software renderer takes the same sine and
// cosine and differs in none.
TEST_F(BatchTest, RotatedQuadsDifferOnlyAtEdgePixels) {
  int sprites = 0;
  int area = 0;
  auto scene = [&] {
    sprites = area = 0;
    for (int i = 0; i < 24; i++) {
      DrawState d = with(kPlain, [i](DrawState& s) {
        s.angle = i * 15 + 7.5 * (i % 2), s.scale_x = 2, s.scale_y = 2, s.frame = i % kFrames;
        s.alpha = i % 4 ? 1 : 0.5;
      });
      draw(i % 3 ? even : odd, 20 + (i % 6) * 50, 20 + (i / 6) * 55, d);
      area += (i % 3 ? 16 * 12 : 13 * 7) * 4 * 4;
      sprites++;
    }
  };
  for (bool atlas : {false, true}) {
    Difference d = differing(scene, "rotated sprites", atlas);
    EXPECT_EQ(sprites, 24);
    EXPECT_LE(d.pixels, area / 100) << "of " << area << " rotated pixels" << (atlas ? ", from atlases" : "");
    EXPECT_EQ(d.unexplained, 0) << (atlas ? "from atlases" : "");
    // Quarter turns land on the same pixels: their corners are whole units either way.
    EXPECT_EQ(differing(
                  [&] {
                    for (int i = 0; i < 4; i++)
                      draw(even, 40 + i * 60, 80, with(kPlain, [i](DrawState& s) { s.angle = 90 * i; }));
                  },
                  "quarter turns", atlas)
                  .pixels,
              0);
  }
}

// Entities and tile maps go through the same quads: their scenes match too, the tile map
// (whole units) exactly from its tileset's atlas as well. Sprites at whole scales match
// exactly from textures of their own in either framebuffer; sprites of odd sizes at one and
// a half times have their edges and texel boundaries on pixel centres (a 13 x 7 sprite is
// 19.5 x 10.5 pixels in the window), the ties kWindowTies bounds in the window's own.
TEST_F(BatchTest, EntitiesAndTileMapsGiveTheSamePixels) {
  auto spawn = [&](bool scaled) {
    for (int i = 0; i < 10; i++) {
      if ((i % 3 == 0) != scaled) continue;
      entity_spawn(keep_action, 10 + i * 28, 30 + (i % 3) * 20, 0, i % 2 ? odd : even);
      Entity* e = g_entity_last;
      e->frame = i % kFrames;
      e->scale_x = e->scale_y = scaled ? 1.5 : 1;
      e->alpha = i % 4 ? 1 : 0.5;
      if (i % 5 == 1) e->red = 0.4, e->modulate = i % 2;
    }
  };
  spawn(false);
  entity_create(keep_action);
  Entity* map = g_entity_last;
  map->team = ENTITY_TEAM_TILEMAP;
  map->x = 3;
  map->y = 110;
  map->map = entity_tilemap_new(even, 18, 9, 0);
  for (int c = 0; c < 18 * 9; c++) entity_tilemap_cells(map->map)[c] = c % 7 == 3 ? -1 : c % kFrames;
  video_set_camera(-2, 3, 0);
  auto both = [] {
    entity_draw_tilemaps();
    entity_draw_all();
  };
  for (bool scaled : {false, true}) {
    if (scaled) spawn(true);
    entity_update_all();
    entity_publish();
    const char* what = scaled ? "sprites at whole and half scales over a tile map" : "sprites over a tile map";
    Difference own = differing(both, what, false);
    EXPECT_EQ(own.unexplained, 0) << what;
    EXPECT_LE(own.pixels, scaled && kWindowTies ? kTieBound : 0) << what;
    Difference atlas = differing(both, what, true);
    EXPECT_EQ(atlas.unexplained, 0) << what << ", from atlases";
    EXPECT_LE(atlas.pixels, kTieBound) << what << ", from atlases";
  }
  EXPECT_EQ(differing(entity_draw_tilemaps, "a tile map", true).pixels, 0);
}

// The test suite program's first screen (spinning, flashing, flipped, frame-stepped and
// filtered faces, half-size text, the overlay's line), with its animation stopped at a
// moment where every effect shows: the same pixels batched as per quad, within the
// rotated bound and, from atlases, the bound of ties.
TEST_F(BatchTest, TheTestSuitesImageScreenGivesTheSamePixels) {
  ASSERT_EQ(mkdir("bin", 0755), 0);
  ASSERT_TRUE(std::filesystem::copy_file(tmtest::source_path("/bin/test.spk"), "bin/test.spk"));
  auto suite = [](bool atlas) {
    image_quit();
    video_set_batching(atlas);
    overlay_enter();
    video_set_batching(0);
    image_test_enter();
    g_spin_angle = 37;
    g_flash_alpha = 0.6;
    g_flip_scale = -0.5;
    g_frame_counter = 1;
  };
  auto screen = [] {
    image_test_draw();
    overlay_draw();
  };
  for (bool atlas : {false, true}) {
    Difference d = differing(screen, "the image screen", atlas, suite);
    EXPECT_EQ(d.unexplained, 0) << (atlas ? "from atlases" : "");
    EXPECT_LE(d.pixels, atlas ? kTieBound : 0) << (atlas ? "from atlases" : "");
  }
  EXPECT_TRUE(BoxLog::taken().empty());
}

// The test suite program's entity screens (the wanderers, and the player test's spinner,
// hidden and walking sprites), each after 40 logic passes from the same random start: the
// same pixels batched as per quad, and from atlases within the bound of ties.
struct EntityScreen {
  const char* name;
  void (*enter)();
  void (*update)();
  void (*draw)();
};

TEST_F(BatchTest, TheTestSuitesEntityScreensGiveTheSamePixels) {
  ASSERT_EQ(mkdir("bin", 0755), 0);
  ASSERT_TRUE(std::filesystem::copy_file(tmtest::source_path("/bin/test.spk"), "bin/test.spk"));
  const EntityScreen screens[] = {
      {"the wandering screen", wander_test_enter, wander_test_update, wander_test_draw},
      {"the player screen", [] {
         g_char_image = image_find("tamsel-char");
         player_test_enter();
       }, player_test_update, player_test_draw},
  };
  for (const EntityScreen& screen : screens) {
    SCOPED_TRACE(screen.name);
    // The images loaded afresh, then the screen entered and run from the same seed, so
    // both pictures show the same entities in the same places.
    auto suite = [&screen](bool atlas) {
      image_quit();
      video_set_batching(atlas);
      overlay_enter();
      video_set_batching(0);
      // The overlay's draw of the frame before chose the font the screen's text uses.
      text_set_font(g_font_mini.load());
      entity_clear_all();
      srand(7);
      screen.enter();
      for (int pass = 0; pass < 40; pass++) {
        entity_update_all();
        screen.update();
      }
      entity_publish();
    };
    auto draw = [&screen] {
      screen.draw();
      overlay_draw();
    };
    for (bool atlas : {false, true}) {
      Difference d = differing(draw, screen.name, atlas, suite);
      EXPECT_EQ(d.unexplained, 0) << (atlas ? "from atlases" : "");
      EXPECT_LE(d.pixels, atlas ? kTieBound : 0) << (atlas ? "from atlases" : "");
    }
  }
  for (const std::string& m : BoxLog::taken()) ADD_FAILURE() << m;
}

// A pack loaded while batching is asked for shares one page among all its frames, each
// with a border repeating its edge; the table and the log read as for a texture a frame;
// a page goes with the last of its images. The built-in font is one page.
TEST_F(BatchTest, AtlasesKeepTheTableAndTheLogAsTheyWere) {
  auto load_lines = [&](bool atlas) {
    std::vector<std::string> before = log_lines();
    load(atlas);
    std::vector<std::string> lines = log_lines();
    lines.erase(lines.begin(), lines.begin() + long(before.size()));
    return lines;
  };
  std::vector<std::string> plain = load_lines(false);
  EXPECT_NE(g_image_textures[even][0], g_image_textures[even][1]);
  uint32_t vram = g_vram_bytes.load();
  std::vector<std::string> packed = load_lines(true);
  EXPECT_EQ(packed, plain);
  EXPECT_EQ(g_vram_bytes.load(), vram);
  EXPECT_EQ(image_frames_of(even), kFrames);
  EXPECT_EQ(image_width_of(odd), 13);
  EXPECT_EQ(image_height_of(odd), 7);
  uint32_t page = g_image_textures[even][0];
  for (int f = 0; f < kFrames; f++) {
    EXPECT_EQ(g_image_textures[even][f], page);
    EXPECT_EQ(g_image_textures[odd][f], page);
  }
  // Every frame's cell on the page, its border included, against the frame's texels.
  GLint w = 0, h = 0;
  glBindTexture(GL_TEXTURE_2D, page);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  std::vector<uint8_t> texels(size_t(w) * size_t(h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  int wrong = 0;
  for (int slot : {even, odd})
    for (int f = 0; f < kFrames; f++) {
      const float* uv = &g_image_uv[slot][f * 4];
      int x0 = int(std::lround(uv[0] * float(w))), y0 = int(std::lround(uv[1] * float(h)));
      int fw = image_width_of(slot), fh = image_height_of(slot);
      EXPECT_EQ(int(std::lround(uv[2] * float(w))) - x0, fw);
      EXPECT_EQ(int(std::lround(uv[3] * float(h))) - y0, fh);
      for (int y = -1; y <= fh; y++)
        for (int x = -1; x <= fw; x++) {
          Rgba want = sprite_texel(uint32_t(f), uint32_t(std::clamp(x, 0, fw - 1)), uint32_t(std::clamp(y, 0, fh - 1)));
          const uint8_t* got = &texels[(size_t(y0 + y) * size_t(w) + size_t(x0 + x)) * 4];
          if ((got[0] != want[0] || got[1] != want[1] || got[2] != want[2] || got[3] != want[3]) && wrong++ < 5)
            ADD_FAILURE() << "slot " << slot << " frame " << f << " texel " << x << "," << y;
        }
    }
  EXPECT_EQ(wrong, 0);
  image_delete(even);
  EXPECT_TRUE(glIsTexture(page)) << "the odd image still draws from it";
  image_delete(odd);
  EXPECT_FALSE(glIsTexture(page));
  video_set_batching(1);
  int font = text_builtin_font();
  video_set_batching(0);
  for (int f = 1; f < 96; f++) ASSERT_EQ(g_image_textures[font][f], g_image_textures[font][0]);
}

// A damaged pack loaded into an atlas: the damaged record leaves no trace, and the whole
// record before it draws from its page as it should.
TEST_F(BatchTest, ADamagedPackKeepsItsWholeRecordsOnThePage) {
  image_quit();
  std::string whole = pack_header(2) + pack_record("first", 2, 6, 5, sprite_texel) +
                      pack_record("second", 3, 6, 5, sprite_texel);
  video_set_batching(1);
  load_bytes("cut.spk", whole.substr(0, whole.size() - 20));  // inside the second's last frame
  video_set_batching(0);
  EXPECT_FALSE(BoxLog::taken().empty()) << "the damaged pack is reported";
  EXPECT_EQ(image_lookup("second"), -1);
  int first = image_lookup("first");
  ASSERT_GE(first, 0);
  ASSERT_NE(g_image_uv[first], nullptr);
  video_frame_begin();
  draw(first, 10, 10, with(kPlain, [](DrawState& d) { d.frame = 1; }));
  video_flush();
  Stage stage;
  stage.grab();
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 6; x++) {
      Rgba t = sprite_texel(1, uint32_t(x), uint32_t(y));
      if (t[3] == 255) {
        EXPECT_EQ(stage.unit(10 + x, 10 + y), (Rgb{t[0], t[1], t[2]})) << x << "," << y;
      }
    }
}

// The array grows to the largest run and is reused: frames no larger never grow it.
// With batching off nothing is gathered and no array is made.
TEST_F(BatchTest, TheArrayStopsGrowingAfterTheFirstFrame) {
  constexpr int kQuads = 3000;  // of one texture: one run of 12 000 vertices
  auto scene = [&] {
    for (int i = 0; i < kQuads; i++) draw(even, (i * 7) % 300, (i * 13) % 220, kPlain);
    for (int i = 0; i < 20; i++) draw(i % 2 ? even : odd, i * 9, 100, kPlain);
    text_builtin_font();
    text_draw("numbers and shapes", 5, 5);
    draw_circle(100, 100, 40, 1, 0, 0, 0.5);
  };
  frame(0, scene);
  EXPECT_EQ(video_batch_capacity(), 0u);
  EXPECT_EQ(video_batch_grows(), 0);
  frame(1, scene);
  size_t capacity = video_batch_capacity();
  int grows = video_batch_grows();
  EXPECT_GE(capacity, size_t(kQuads) * 4);
  EXPECT_GE(grows, 2) << "the run outgrew the first room";
  for (int i = 0; i < 5; i++) frame(1, scene);
  EXPECT_EQ(video_batch_capacity(), capacity);
  EXPECT_EQ(video_batch_grows(), grows);
  video_set_batching(0);
}

// Batching follows the request from the next frame on, and a run's shutdown puts it back
// off with the array released.
TEST_F(BatchTest, TakesEffectAtTheNextFrameAndShutdownTurnsItOff) {
  video_frame_begin();
  EXPECT_FALSE(video_batching());
  video_set_batching(1);
  EXPECT_FALSE(video_batching()) << "not before the next frame";
  video_frame_begin();
  EXPECT_TRUE(video_batching());
  draw(even, 10, 10, kPlain);
  video_quit();
  EXPECT_EQ(video_batch_capacity(), 0u);
  EXPECT_EQ(video_batch_grows(), 0);
  Stage::open();
  video_frame_begin();
  EXPECT_FALSE(video_batching());
}

}  // namespace

// Tile maps drawn by the engine on a real window: every unit of the screen checked against
// the cell that should land on it under a moved camera, empty and out-of-range cells left
// clear, changes shown after the next pass, the published window around the camera, and
// the list handed from a publishing thread to the drawing one.
#include <atomic>
#include <cmath>
#include <thread>

#include "engine/entity/entity.h"
#include "tests/engine_seam.h"
#include "tests/image_support.h"

using namespace tmtest;
using namespace tmimg;

namespace {

constexpr int kCellW = 8, kCellH = 6;  // not square, so rows and columns cannot be swapped
constexpr int kFrames = 5;

// Frame f of the tileset: a colour of its own, and a darker corner texel so a cell drawn
// one unit off is seen.
Rgba tile_texel(uint32_t f, uint32_t x, uint32_t y) {
  uint8_t shade = (x == 0 && y == 0) ? 100 : 255;
  return Rgba{uint8_t(40 * (f + 1)), shade, uint8_t(200 - 30 * f), 255};
}
Rgb tile_rgb(int f, int x, int y) {
  Rgba t = tile_texel(uint32_t(f), uint32_t(x), uint32_t(y));
  return {t[0], t[1], t[2]};
}

int keep_action() { return 1; }

class TileMapDrawTest : public EngineFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_open("tmlog.txt"));
    Stage::open();
    g_time_step = 1.0;
    load_bytes("tiles.spk", pack_header(1) + pack_record("tiles", kFrames, kCellW, kCellH, tile_texel));
    tiles = image_find("tiles");
    entity_init_table();
    video_set_camera(0, 0, 0);
    g_camera_snapshot = {0, 0, 0};
  }
  void TearDown() override {
    engine_reset();
    EXPECT_EQ(g_mem_live.load(), 0);
  }
  // A map entity at (x, y) whose cell (c, r) holds value(c, r).
  Entity* make_map(double x, double y, int w, int h, int32_t (*value)(int c, int r)) {
    entity_create(keep_action);
    Entity* e = g_entity_last;
    e->team = ENTITY_TEAM_TILEMAP;
    e->x = x;
    e->y = y;
    e->map = entity_tilemap_new(tiles, w, h, 0);
    for (int r = 0; r < h; r++)
      for (int c = 0; c < w; c++) entity_tilemap_cells(e->map)[r * w + c] = value(c, r);
    return e;
  }
  // The camera where the publisher and the frame both see it.
  static void camera(double x, double y) {
    video_set_camera(x, y, 0);
    g_camera_snapshot = {x, y, 0};
  }
  void frame() {
    Stage::begin();
    entity_draw_tilemaps();
    stage.grab();
  }
  // Every unit of the screen against the map at (mx, my) with `w` x `h` cells, for a
  // camera at whole units: the cell under the unit, its texel, or clear.
  void expect_screen(double mx, double my, int w, int h, int32_t (*value)(int c, int r), int cx, int cy,
                     const std::string& what) {
    int wrong = 0;
    for (int uy = 0; uy < STAGE_HEIGHT; uy++)
      for (int ux = 0; ux < STAGE_WIDTH; ux++) {
        // The map's origin on screen, truncated as the engine does.
        long ox = long(std::trunc(mx - cx)), oy = long(std::trunc(my - cy));
        long px = ux - ox, py = uy - oy;
        Rgb want{0, 0, 0};
        if (px >= 0 && py >= 0 && px < long(w) * kCellW && py < long(h) * kCellH) {
          int32_t v = value(int(px / kCellW), int(py / kCellH));
          if (v >= 1 && v <= kFrames) want = tile_rgb(v - 1, int(px % kCellW), int(py % kCellH));
        }
        if (stage.unit(ux, uy) != want && wrong++ < 5)
          ADD_FAILURE() << what << ": unit " << ux << "," << uy << " got " << stage.unit(ux, uy)[0] << ","
                        << stage.unit(ux, uy)[1] << "," << stage.unit(ux, uy)[2];
      }
    EXPECT_EQ(wrong, 0) << what;
  }
  TempDir dir;
  Stage stage;
  int tiles = 0;
};

// Values 0..7 over the map: 0 is empty, 6 and 7 are past the tileset's five frames.
int32_t pattern(int c, int r) { return (c * 3 + r * 5) % 8; }

TEST_F(TileMapDrawTest, CellsLandUnderTheCameraWhereTheyShould) {
  const struct {
    const char* what;
    double map_x, map_y;
    int camera_x, camera_y;
  } cases[] = {
      {"camera at the origin", 0, 0, 0, 0},
      {"map moved, camera still", 13, 7, 0, 0},
      {"camera moved right and down", 0, 0, 37, 11},
      {"camera moved left and up: the map's edge on screen", 0, 0, -45, -20},
      {"both moved", 21.5, -9, 100, 50},
  };
  for (const auto& c : cases) {
    entity_clear_all();
    make_map(c.map_x, c.map_y, 50, 40, pattern);
    camera(c.camera_x, c.camera_y);
    entity_publish();
    frame();
    expect_screen(c.map_x, c.map_y, 50, 40, pattern, c.camera_x, c.camera_y, c.what);
  }
  EXPECT_TRUE(BoxLog::taken().empty());
}

int32_t one_cell(int c, int r) { return c == 2 && r == 1 ? 3 : 0; }
int32_t other_cell(int c, int r) { return c == 2 && r == 1 ? 1 : 0; }

TEST_F(TileMapDrawTest, AChangedCellShowsAfterTheNextPass) {
  Entity* map = make_map(0, 0, 5, 5, one_cell);
  entity_publish();
  frame();
  expect_screen(0, 0, 5, 5, one_cell, 0, 0, "before");
  entity_tilemap_cells(map->map)[1 * 5 + 2] = 1;
  frame();
  expect_screen(0, 0, 5, 5, one_cell, 0, 0, "the change is not drawn before it is published");
  entity_update_all();
  entity_publish();
  frame();
  expect_screen(0, 0, 5, 5, other_cell, 0, 0, "the next frame after the pass");
}

int32_t full(int, int) { return 2; }
int32_t none(int, int) { return 0; }

TEST_F(TileMapDrawTest, OnlyVisibleMapsWithALoadedTilesetAreDrawn) {
  const struct {
    const char* what;
    void (*change)(Entity* e, int tiles);
    bool drawn;
  } cases[] = {
      {"a map", [](Entity*, int) {}, true},
      {"hidden", [](Entity* e, int) { e->hidden = 1; }, false},
      {"a sprite's team", [](Entity* e, int) { e->team = ENTITY_TEAM_SPRITE; }, false},
      {"no team", [](Entity* e, int) { e->team = ENTITY_TEAM_NONE; }, false},
      {"a free tileset slot", [](Entity* e, int) { e->map->tileset = 300; }, false},
      {"a tileset slot outside the table", [](Entity* e, int) { e->map->tileset = -1; }, false},
      {"tileset released after publishing", [](Entity*, int t) { image_delete(t); }, false},
  };
  for (const auto& c : cases) {
    if (!g_image_used[tiles].load()) {
      load_bytes("tiles.spk", pack_header(1) + pack_record("tiles", kFrames, kCellW, kCellH, tile_texel));
      tiles = image_find("tiles");
    }
    entity_clear_all();
    Entity* e = make_map(0, 0, 4, 4, full);
    if (std::string(c.what) != "tileset released after publishing") c.change(e, tiles);
    entity_publish();
    if (std::string(c.what) == "tileset released after publishing") c.change(e, tiles);
    frame();
    expect_screen(0, 0, 4, 4, c.drawn ? full : none, 0, 0, c.what);
  }
}

TEST_F(TileMapDrawTest, ABigMapPublishesTheWindowAroundTheCamera) {
  make_map(0, 0, 1000, 1000, pattern);
  // Far inside the map.
  camera(4000, 3000);
  entity_publish();
  frame();
  expect_screen(0, 0, 1000, 1000, pattern, 4000, 3000, "far inside");
  // Moved less than a screen since the pass: still drawn from the window.
  g_camera_snapshot = {4000 + 300, 3000 - 200, 0};
  frame();
  expect_screen(0, 0, 1000, 1000, pattern, 4300, 2800, "within the margin");
  // Jumped past the margin: nothing was published there, so nothing is drawn ...
  g_camera_snapshot = {6000, 1000, 0};
  frame();
  expect_screen(0, 0, 1000, 1000, none, 6000, 1000, "past the margin, before the pass");
  // ... until the next pass publishes the window around the camera it sees.
  camera(6000, 1000);
  entity_publish();
  frame();
  expect_screen(0, 0, 1000, 1000, pattern, 6000, 1000, "past the margin, after the pass");
}

// A zoomed-out or turned camera shows more of the world than the stage's own size: the
// cells it shows are published and drawn, out to the stage's corners.
TEST_F(TileMapDrawTest, AZoomedOutOrTurnedViewIsFilledToItsCorners) {
  make_map(-2000, -2000, 600, 600, full);
  const struct {
    double zoom, angle;
  } views[] = {{0.5, 0}, {0.25, 0}, {1, 45}, {0.5, 30}};
  for (const auto& v : views) {
    video_set_camera(100, 50, 0);
    video_set_camera_zoom(v.zoom);
    video_set_camera_angle(v.angle);
    g_camera_snapshot = video_get_camera();
    entity_publish();
    frame();
    int empty = 0;
    for (int y = 0; y < STAGE_HEIGHT; y += 3)
      for (int x = 0; x < STAGE_WIDTH; x += 3) empty += stage.unit(x, y) == Rgb{0, 0, 0};
    EXPECT_EQ(empty, 0) << "zoom " << v.zoom << ", turn " << v.angle;
  }
  video_set_camera_zoom(1);
  video_set_camera_angle(0);
  camera(0, 0);
  video_flush();
}

// Cameras no stage can show (a zoom near 0, a turn of 1e308 degrees, a position that is
// not a number) are refused or brought within range at the call, and maps at positions that
// are not numbers publish nothing: each frame is published and drawn, its cells within the
// map's own, where a view box turned inside out asked for a negative count of cells.
TEST_F(TileMapDrawTest, CamerasAndMapsNoStageCanShowPublishWithinTheMap) {
  const double nan = std::nan("");
  const struct {
    const char* what;
    double zoom, angle, camera_y, map_x, map_y;
  } cases[] = {
      {"zoomed out to 9e-307", 9e-307, 0, 0, 0, 0},
      {"turned 1e308 degrees", 1, 1e308, 0, 0, 0},
      {"camera at y = NaN", 1, 0, nan, 0, 0},
      {"turned 1e308 degrees, camera at y = NaN", 1, 1e308, nan, 0, 0},
      {"turned 1e308 degrees, map at y = NaN", 1, 1e308, 0, 0, nan},
      {"zoomed out to 9e-307, map at x = -inf", 9e-307, 0, 0, -HUGE_VAL, 0},
      {"map at x = NaN", 1, 0, 0, nan, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Entity* map = make_map(c.map_x, c.map_y, 30, 20, full);
    video_set_camera(5, 0, 0);
    video_set_camera(5, c.camera_y, 0);
    video_set_camera_zoom(c.zoom);
    video_set_camera_angle(c.angle);
    Camera now = video_get_camera();
    EXPECT_TRUE(std::isfinite(now.x) && std::isfinite(now.y)) << now.x << ", " << now.y;
    EXPECT_TRUE(now.zoom >= 1.0 / 65536 && now.zoom <= 65536) << now.zoom;
    EXPECT_TRUE(now.angle > -360 && now.angle < 360) << now.angle;
    g_camera_snapshot = now;
    entity_publish();
    frame();
    const MapList& published = entity_maps_take();
    ASSERT_EQ(published.maps.size(), 1u);
    const MapItem& m = published.maps[0];
    EXPECT_TRUE(m.cols >= 0 && m.rows >= 0 && m.col0 >= 0 && m.row0 >= 0) << m.cols << " x " << m.rows;
    EXPECT_TRUE(m.col0 + m.cols <= 30 && m.row0 + m.rows <= 20);
    EXPECT_LE(published.cells.size(), 30u * 20u);
    mem_free(map->map);
    map->map = nullptr;
    entity_clear_all();
    video_set_camera_zoom(1);
    video_set_camera_angle(0);
  }
  camera(0, 0);
  video_flush();
}

TEST_F(TileMapDrawTest, TilesGoUnderSpritesDrawnAfterThem) {
  make_map(0, 0, 10, 10, full);
  entity_spawn(keep_action, 20, 20, 0, tiles);  // 8 x 6, frame 0, over cells of frame 1
  entity_update_all();
  entity_publish();
  Stage::begin();
  entity_draw_tilemaps();
  entity_draw_all();
  stage.grab();
  EXPECT_EQ(stage.unit(17, 18), tile_rgb(0, 1, 1));  // the sprite
  EXPECT_EQ(stage.unit(30, 30), tile_rgb(1, 30 % kCellW, 30 % kCellH));  // a tile
}

// One thread publishes pass after pass while another draws: the hand-over is locked, so
// the sanitizer stays silent, and every frame shows one whole published map.
TEST_F(TileMapDrawTest, PublishingThreadAndDrawingThreadShareNothingUnlocked) {
  Entity* map = make_map(0, 0, 40, 40, full);
  entity_publish();
  std::atomic<bool> stop{false};
  std::thread logic([&] {
    int32_t v = 1;
    while (!stop.load()) {
      for (int i = 0; i < 40 * 40; i++) entity_tilemap_cells(map->map)[i] = v;
      entity_publish();
      v = v % kFrames + 1;
    }
  });
  int mixed = 0;
  for (int n = 0; n < 30; n++) {
    frame();
    Rgb first = stage.unit(1, 1);
    for (int y = 1; y < STAGE_HEIGHT; y += kCellH)
      for (int x = 1; x < STAGE_WIDTH; x += kCellW) mixed += stage.unit(x, y) != first;
  }
  stop = true;
  logic.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace

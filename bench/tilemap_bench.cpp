// Tile maps drawn by the engine: one frame's cost (the pass's publication of the map list,
// then entity_draw_tilemaps) for a 1000 x 1000 map under a camera in its middle, against a
// 20 x 15 map that the screen shows whole. Both put 20 x 15 cells of 16 x 16 on the screen;
// the big map should cost no more than 1.5 times the small one.
// Run under tests/headless.sh (Xvfb, Mesa's software renderer).
#include <SDL.h>
#include <SDL_opengl.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/core.h"
#include "engine/core/core_internal.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/image/image.h"
#include "engine/image/image_internal.h"
#include "engine/video/video.h"
#include "engine/video/video_internal.h"

namespace {

constexpr int CELL = 16;
constexpr int FRAMES = 4;

int keep_action() { return 1; }

int load_tileset() {
  std::vector<uint8_t> pixels(size_t(FRAMES) * CELL * CELL * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    size_t frame = i / (CELL * CELL * 4);
    pixels[i] = uint8_t(60 * frame);
    pixels[i + 1] = uint8_t(i / 4 % 200);
    pixels[i + 2] = 90;
    pixels[i + 3] = 255;
  }
  return image_load_pixels("tiles", "bench", FRAMES, CELL, CELL, pixels.data());
}

// state.range(0): the map's width in cells (1000 x 1000, or 20 x 15).
void BM_TileMapFrame(benchmark::State& state) {
  log_open("/dev/null");
  video_init();
  if (!video_ready()) {
    state.SkipWithError("no window");
    return;
  }
  image_free_all_slots();
  image_draw_defaults();
  int tiles = load_tileset();
  int width = int(state.range(0)), height = width == 1000 ? 1000 : 15;
  entity_init_table();
  entity_create(keep_action);
  Entity* e = g_entity_last;
  e->team = ENTITY_TEAM_TILEMAP;
  e->map = entity_tilemap_new(tiles, width, height, 0);
  int32_t* cells = entity_tilemap_cells(e->map);
  for (int i = 0; i < width * height; i++) cells[i] = 1 + (i * 7 + i / width) % FRAMES;
  // The big map is seen from its middle, on cell boundaries, so both show 20 x 15 cells.
  double camera_x = width == 1000 ? 500 * CELL : 0, camera_y = width == 1000 ? 500 * CELL : 0;
  video_set_camera(camera_x, camera_y, 0);
  g_camera_snapshot = video_get_camera();
  video_set_2d();
  for (auto _ : state) {
    entity_publish();
    glClear(GL_COLOR_BUFFER_BIT);
    entity_draw_tilemaps();
    glFinish();
  }
  state.counters["cells"] = double(width) * height;
  entity_clear_all();
  entity_free_table();
  image_delete(tiles);
  SDL_Quit();
  log_close();
}
BENCHMARK(BM_TileMapFrame)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond);

// The publication alone, which copies the window of cells around the camera.
void BM_TileMapPublish(benchmark::State& state) {
  log_open("/dev/null");
  image_free_all_slots();
  // No window: a slot that says 16 x 16 is enough to cut the window by.
  g_image_used[1] = 1;
  g_image_width[1] = CELL;
  g_image_height[1] = CELL;
  g_image_frames[1] = FRAMES;
  int width = int(state.range(0)), height = width == 1000 ? 1000 : 15;
  entity_init_table();
  entity_create(keep_action);
  Entity* e = g_entity_last;
  e->team = ENTITY_TEAM_TILEMAP;
  e->map = entity_tilemap_new(1, width, height, 0);
  video_set_camera(width == 1000 ? 500 * CELL : 0, width == 1000 ? 500 * CELL : 0, 0);
  for (auto _ : state) entity_publish();
  entity_clear_all();
  entity_free_table();
  g_image_used[1] = 0;
  log_close();
}
BENCHMARK(BM_TileMapPublish)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

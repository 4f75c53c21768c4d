// A game on a level from Tiled, both loops going: the map loaded in the enter handler, its
// tileset packed under the map's name, and a sprite that its action walks to the right
// through a tile that is not solid until a `solid` one stops it.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/host/host.h"
#include "engine/image/image.h"
#include "engine/tilemap/tilemap.h"
#include "tests/engine_seam.h"
#include "tests/support.h"

using namespace tmtest;

namespace {

const std::string kMap = tmtest::source_path("/tests/maps/level-zlib.tmx");

std::string u32(uint32_t v) {
  return std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
}

// A pack of the map's tileset (12 frames of 16 x 16, under the map's name) and an 8 x 8
// walker of three frames.
std::string game_pack() {
  std::string out = "SPK2" + u32(2) + std::string("game\0", 5);
  out += std::string("level-zlib\0", 11) + u32(12) + u32(16) + u32(16) + std::string(12 * 16 * 16 * 4, '\x7f');
  out += std::string("walker\0", 7) + u32(3) + u32(8) + u32(8) + std::string(3 * 8 * 8 * 4, '\xff');
  return out;
}

std::atomic<double> g_walker_x{0};
std::atomic<int> g_blocked_passes{0};
std::atomic<int> g_loaded{0};
std::atomic<unsigned> g_frames{0};

// Right at 40 units per time unit, but never more than 2 units a pass (a slow pass under
// a sanitizer must not carry it over a whole tile); counts the passes the map stopped it.
int walker_action() {
  double step = g_time_step.load();
  double speed = step > 0 ? std::min(40.0, 2.0 / step) : 40.0;
  if (!entity_move(speed, 0, 0)) g_blocked_passes++;
  g_walker_x = g_entity_current->x;
  return 1;
}

void game_enter() {
  image_load_pack("game.spk");
  g_loaded = tilemap_load_tmx(kMap.c_str(), "walls") != nullptr;
  // Row 2 of "walls" is 3, -, 12, -, -, 6: 12 lets sprites pass, 6 is solid.
  entity_spawn(walker_action, 24, 40, 0, image_find("walker"));
}

// Ends the run once the walker has been stopped for many passes (or after 20 s).
void game_draw() {
  g_frames++;
  if (g_blocked_passes > 200 || SDL_GetTicks() > 20000) g_running = 0;
}

class TilemapGameTest : public EngineFixture {
 protected:
  TempDir dir;
};

TEST_F(TilemapGameTest, ASpriteWalkedIntoASolidTileIsStoppedThere) {
  FILE* f = fopen("game.spk", "wb");
  ASSERT_NE(f, nullptr);
  std::string pack = game_pack();
  fwrite(pack.data(), 1, pack.size(), f);
  fclose(f);
  mode_create_2d(game_enter, nullptr, nullptr, game_draw);
  engine_run();
  EXPECT_TRUE(BoxLog::taken().empty()) << BoxLog::taken().front();
  EXPECT_EQ(g_loaded.load(), 1);
  EXPECT_GT(g_blocked_passes.load(), 200);
  // Past the passable tile 12 (cells 32 to 48), its right edge (x + 4) short of the solid
  // tile 6 at x = 80 in whole units (boxes are tested truncated), and within a step of it.
  EXPECT_GT(g_walker_x.load(), 48.0);
  EXPECT_LT(g_walker_x.load() + 4, 81.0);
  EXPECT_GT(g_walker_x.load() + 4, 78.0);
}

}  // namespace

// Moves that stop at contact (entity_move_slide), the ground probe (entity_probe), one-way
// tiles, the sliding velocity step and sheets of any rows, on the test's own thread; then a
// body that falls, lands, jumps up through a one-way platform and lands on it, in a run at
// logic rates of 30, 120 and 1000 passes a second and free-running, and the pass's length
// in seconds at 120.
#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/host/host.h"
#include "engine/image/image.h"
#include "tests/engine_seam.h"

using namespace tmtest;

namespace {

constexpr int TILESET = 7;  // 16 x 16 cells
constexpr int SHEET = 8;    // a 16 x 16 sprite image of 12 frames
constexpr double kFlush = 1e-6;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

int keep_action() { return 1; }

// A tile map from rows of text, 16-unit cells: '#' solid, '=' one-way, anything else empty.
Entity* level(double x, double y, std::initializer_list<const char*> rows) {
  int height = int(rows.size()), width = int(strlen(*rows.begin()));
  entity_create(keep_action);
  Entity* m = g_entity_last;
  m->team = ENTITY_TEAM_TILEMAP;
  m->x = x;
  m->y = y;
  m->map = entity_tilemap_new(TILESET, width, height, 3);
  entity_tilemap_hits(m->map)[1] = 1;
  entity_tilemap_hits(m->map)[2] = ENTITY_TILE_ONEWAY;
  int r = 0;
  for (const char* row : rows) {
    for (int c = 0; c < width; c++)
      entity_tilemap_cells(m->map)[r * width + c] = row[c] == '#' ? 1 : row[c] == '=' ? 2 : 0;
    r++;
  }
  return m;
}

double bottom(const Entity* e) { return e->y + e->half_h; }
double top(const Entity* e) { return e->y - e->half_h; }
double left(const Entity* e) { return e->x - e->half_w; }
double right(const Entity* e) { return e->x + e->half_w; }

class Slide : public EngineFixture {
 protected:
  void SetUp() override {
    g_time_step = 1.0;
    image_slot_sizes(TILESET, 16, 16, 1);
    image_slot_sizes(SHEET, 16, 16, 12);
    table_start();
  }
  // The table emptied and made again, for a case that starts over.
  void restart() {
    engine_reset();
    SetUp();
  }
  static Entity* body(double x, double y, double half_w = 4, double half_h = 4) {
    return sprite_at(x, y, half_w, half_h);
  }
};

// ---- Landing flush ----

struct FallCase {
  const char* name;
  double step;  // units a call
  double map_x, map_y;
};
void PrintTo(const FallCase& c, std::ostream* os) { *os << c.name; }
class SlideFall : public Slide, public ::testing::WithParamInterface<FallCase> {};

// Whatever the step, the body stops with its bottom on the floor's top, the call that lands
// says so, the calls before it said nothing, and it stays there. A step longer than the
// whole map does not carry it through the one-cell floor.
TEST_P(SlideFall, LandsFlushOnTheFloor) {
  const FallCase& c = GetParam();
  Entity* m = level(c.map_x, c.map_y, {"....", "....", "....", "....", "####"});
  Entity* e = body(c.map_x + 24.3, c.map_y + 5);
  double floor_top = m->y + 64;
  int calls = 0, hits = 0;
  while (!(hits & ENTITY_HIT_BOTTOM) && calls < 10000) {
    hits = entity_move_slide(0, c.step);
    calls++;
    ASSERT_TRUE(hits == 0 || hits == ENTITY_HIT_BOTTOM) << "call " << calls << ": " << hits;
  }
  EXPECT_EQ(hits, ENTITY_HIT_BOTTOM);
  EXPECT_NEAR(bottom(e), floor_top, kFlush);
  EXPECT_NEAR(e->x, c.map_x + 24.3, 1e-12) << "x did not move";
  for (int i = 0; i < 5; i++) EXPECT_EQ(entity_move_slide(0, c.step), ENTITY_HIT_BOTTOM);
  EXPECT_NEAR(bottom(e), floor_top, kFlush);
  EXPECT_EQ(entity_probe(e, 0, 1), 1);
  EXPECT_EQ(entity_probe(e, 0, -1), 0);
  EXPECT_EQ(entity_probe(e, 0, 0.001), 1) << "ground however short the probe";
  EXPECT_TRUE(BoxLog::taken().empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, SlideFall,
                         ::testing::Values(FallCase{"Tiny", 0.037, 0, 0}, FallCase{"Odd", 1.7, 0, 0},
                                           FallCase{"NearlyACell", 15.99, 0, 0}, FallCase{"ACell", 16, 0, 0},
                                           FallCase{"ThreeCells", 47, 0, 0}, FallCase{"PastTheMap", 1000, 0, 0},
                                           FallCase{"MapOffByFractions", 1.3, 0.5, 3.25},
                                           FallCase{"MapFarAway", 2.9, -70000.125, 123456.75}),
                         [](const auto& info) { return std::string(info.param.name); });

// The time step scales a slide as it does entity_move.
TEST_F(Slide, TheTimeStepScalesTheMove) {
  level(0, 0, {"....", "....", "....", "####"});
  Entity* e = body(20, 10);
  g_time_step = 0.5;
  EXPECT_EQ(entity_move_slide(3, 4), 0);
  EXPECT_DOUBLE_EQ(e->x, 21.5);
  EXPECT_DOUBLE_EQ(e->y, 12);
  g_time_step = 0;
  EXPECT_EQ(entity_move_slide(3, 400), 0) << "a zero step moves nothing and meets nothing";
  EXPECT_DOUBLE_EQ(e->y, 12);
}

// ---- Walls on every side ----

struct WallCase {
  const char* name;
  double x, y, dx, dy;
  int side;
};
void PrintTo(const WallCase& c, std::ostream* os) { *os << c.name; }
class SlideWall : public Slide, public ::testing::WithParamInterface<WallCase> {};

// One solid cell at (32..48, 32..48) in an empty map; a long move toward it from each side
// stops flush on its edge.
TEST_P(SlideWall, ALongMoveStopsFlushAgainstAThinWall) {
  const WallCase& c = GetParam();
  level(0, 0, {".....", ".....", "..#..", ".....", "....."});
  Entity* e = body(c.x, c.y);
  EXPECT_EQ(entity_move_slide(c.dx, c.dy), c.side);
  double edge = c.side == ENTITY_HIT_RIGHT ? right(e) - 32
                : c.side == ENTITY_HIT_LEFT ? left(e) - 48
                : c.side == ENTITY_HIT_BOTTOM ? bottom(e) - 32
                                              : top(e) - 48;
  EXPECT_NEAR(edge, 0, kFlush) << "flush on the wall's edge";
  // Pressed against it, it stays and says so; away from it, it goes.
  EXPECT_EQ(entity_move_slide(c.dx, c.dy), c.side);
  EXPECT_EQ(entity_move_slide(-c.dx / 100, -c.dy / 100), 0);
}

INSTANTIATE_TEST_SUITE_P(Sides, SlideWall,
                         ::testing::Values(WallCase{"FromTheLeft", 4, 40, 500, 0, ENTITY_HIT_RIGHT},
                                           WallCase{"FromTheRight", 76, 40, -500, 0, ENTITY_HIT_LEFT},
                                           WallCase{"FromAbove", 40, 4, 0, 500, ENTITY_HIT_BOTTOM},
                                           WallCase{"FromBelow", 40, 76, 0, -500, ENTITY_HIT_TOP},
                                           WallCase{"FromLeftOfTheMap", -9000, 40, 1e6, 0, ENTITY_HIT_RIGHT}),
                         [](const auto& info) { return std::string(info.param.name); });

// x first, then y: a move down and right into the floor goes the whole way right and stops
// on the floor; a move into a corner stops on both sides.
TEST_F(Slide, EachAxisInTurn) {
  level(0, 0, {"......", "......", "......", ".....#", "######"});
  Entity* e = body(20, 60);  // its bottom on the floor's top, 64
  EXPECT_EQ(entity_move_slide(30, 5), ENTITY_HIT_BOTTOM);
  EXPECT_DOUBLE_EQ(e->x, 50);
  EXPECT_NEAR(bottom(e), 64, kFlush);
  EXPECT_EQ(entity_move_slide(100, 5), ENTITY_HIT_RIGHT | ENTITY_HIT_BOTTOM);
  EXPECT_NEAR(right(e), 80, kFlush);
  EXPECT_NEAR(bottom(e), 64, kFlush);
}

// Edges that only touch never block: a box one cell wide falls through a one-cell gap, and
// one flush against a wall slides down along it.
TEST_F(Slide, TouchingEdgesDoNotBlock) {
  level(0, 0, {"#.#", "#.#", "#.#", "###"});
  Entity* e = body(24, 8, 8, 8);
  EXPECT_EQ(entity_move_slide(0, 100), ENTITY_HIT_BOTTOM);
  EXPECT_NEAR(bottom(e), 48, kFlush);
  EXPECT_DOUBLE_EQ(e->x, 24);
  Entity* thin = body(20, 4, 4, 4);  // flush against the left wall
  EXPECT_EQ(entity_move_slide(0, 20), 0);
  EXPECT_DOUBLE_EQ(thin->y, 24);
}

// A box a rounding error into a floor (a sum of steps, a map at a fraction) stands on it
// and is put back flush; one a rounding error into a wall beside it slides along it.
TEST_F(Slide, ARoundingErrorCountsAsTouching) {
  Entity* m = level(0.1, 0.3, {"#...", "#...", "#...", "####"});
  Entity* e = body(24, 0);
  e->y = m->y + 48 - e->half_h + 1e-12;
  EXPECT_EQ(entity_move_slide(0, 5), ENTITY_HIT_BOTTOM);
  EXPECT_NEAR(bottom(e), m->y + 48, 1e-13);
  Entity* side = body(m->x + 16 + 4 - 1e-12, 10);
  EXPECT_EQ(entity_move_slide(0, 5), 0);
  EXPECT_DOUBLE_EQ(side->y, 15);
  EXPECT_EQ(entity_move_slide(-5, 0), ENTITY_HIT_LEFT);
}

// A box already inside a blocking cell is not held by it (only the cells its leading edge
// would enter count), and cells beyond it still stop it.
TEST_F(Slide, ABoxInsideAWallCanLeaveIt) {
  level(0, 0, {"....", ".#..", "....", "####"});
  Entity* e = body(24, 24);  // inside the cell (16..32, 16..32)
  EXPECT_EQ(entity_move_slide(20, 0), 0);
  EXPECT_DOUBLE_EQ(e->x, 44);
  Entity* sunk = body(40, 54);  // 2 units into the floor
  EXPECT_EQ(entity_move_slide(0, -1), 0);
  EXPECT_DOUBLE_EQ(sunk->y, 53);
  Entity* deep = body(24, 20);  // inside the cell, the floor below it
  EXPECT_EQ(entity_move_slide(0, 100), ENTITY_HIT_BOTTOM);
  EXPECT_NEAR(bottom(deep), 48, kFlush);
}

// Of several maps the nearest stops the move; ghost maps and maps without a tileset size
// stop nothing.
TEST_F(Slide, TheNearestOfSeveralMapsStops) {
  level(0, 0, {"....", "....", "....", "....", "####"});
  level(0, 20, {"....", "####"});  // its floor's top at 36
  Entity* ghost = level(0, 0, {"....", "####"});
  ghost->ghost = 1;
  image_slot_sizes(9, 0, 16, 0);
  level(0, 0, {"....", "####"})->map->tileset = 9;
  Entity* e = body(20, 4);
  EXPECT_EQ(entity_move_slide(0, 100), ENTITY_HIT_BOTTOM);
  EXPECT_NEAR(bottom(e), 36, kFlush);
}

// What does not slide moves the whole way and meets nothing: a ghost, a team-0 entity, a
// tile map. An axis whose move is not finite stays; a box that is not finite meets nothing.
TEST_F(Slide, WhatDoesNotSlideAndWhatIsNotFinite) {
  level(0, 0, {"....", "....", "####"});
  Entity* g = body(20, 4);
  g->ghost = 1;
  EXPECT_EQ(entity_move_slide(0, 100), 0);
  EXPECT_DOUBLE_EQ(g->y, 104);
  Entity* plain = body(20, 4);
  plain->team = ENTITY_TEAM_NONE;
  EXPECT_EQ(entity_move_slide(0, 100), 0);
  EXPECT_DOUBLE_EQ(plain->y, 104);
  Entity* e = body(20, 4);
  EXPECT_EQ(entity_move_slide(kNaN, 3), 0);
  EXPECT_DOUBLE_EQ(e->x, 20);
  EXPECT_DOUBLE_EQ(e->y, 7);
  EXPECT_EQ(entity_move_slide(3, kInf), 0);
  EXPECT_DOUBLE_EQ(e->x, 23);
  EXPECT_DOUBLE_EQ(e->y, 7);
  EXPECT_EQ(entity_move_slide(0, 1e300), ENTITY_HIT_BOTTOM) << "a huge move is bounded by the map";
  EXPECT_NEAR(bottom(e), 32, kFlush);
  Entity* lost = body(kNaN, 4);
  EXPECT_EQ(entity_move_slide(0, 100), 0);
  EXPECT_DOUBLE_EQ(lost->y, 104);
  EXPECT_TRUE(BoxLog::taken().empty());
}

// ---- One-way tiles ----

struct OneWayCase {
  const char* name;
  double x, y, dx, dy;
  int hits;
  double to_x, to_y;  // where it ends
};
void PrintTo(const OneWayCase& c, std::ostream* os) { *os << c.name; }
class SlideOneWay : public Slide, public ::testing::WithParamInterface<OneWayCase> {};

// A one-way row at 32..48: it stops a box coming down onto its top, and lets one through
// from below, from the sides, and one whose bottom was already below its top.
TEST_P(SlideOneWay, BlocksOnlyFromAbove) {
  const OneWayCase& c = GetParam();
  level(0, 0, {".....", ".....", "..===", ".....", "....."});
  Entity* e = body(c.x, c.y);
  EXPECT_EQ(entity_move_slide(c.dx, c.dy), c.hits);
  EXPECT_NEAR(e->x, c.to_x, kFlush);
  EXPECT_NEAR(e->y, c.to_y, kFlush);
  EXPECT_EQ(entity_probe(e, 0, 1), c.hits == ENTITY_HIT_BOTTOM ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SlideOneWay,
    ::testing::Values(OneWayCase{"LandsFromAbove", 40, 10, 0, 50, ENTITY_HIT_BOTTOM, 40, 28},
                      OneWayCase{"FromRightOnItsTop", 40, 28, 0, 0.5, ENTITY_HIT_BOTTOM, 40, 28},
                      OneWayCase{"PassesFromBelow", 40, 60, 0, -50, 0, 40, 10},
                      OneWayCase{"PassesFromTheSide", 10, 40, 60, 0, 0, 70, 40},
                      OneWayCase{"FallsOnThroughWhenPartlyInside", 40, 30, 0, 30, 0, 40, 60}),
    [](const auto& info) { return std::string(info.param.name); });

// The jump of a game: from the floor, up through a one-way platform without being stopped
// on the way, then down onto its top, flush, at several time steps.
TEST_F(Slide, AJumpThroughAOneWayPlatformLandsOnIt) {
  for (double step : {0.1, 0.5, 1.0, 2.0}) {
    SCOPED_TRACE(step);
    restart();
    level(0, 0, {"......", "......", "......", "......", "......", ".====.", "......", "......", "######"});
    Entity* e = body(40, 124);  // on the floor, its top at 128
    g_time_step = step;
    double vel = -14, highest = bottom(e);
    int rising_hits = 0, calls = 0, hits = 0;
    while (calls++ < 10000) {
      vel += 1.2 * step;
      hits = entity_move_slide(0, vel);
      highest = std::min(highest, bottom(e));
      if (vel < 0) rising_hits |= hits;
      if (hits & ENTITY_HIT_BOTTOM) break;
    }
    EXPECT_EQ(rising_hits, 0) << "stopped on the way up";
    EXPECT_LT(highest, 80) << "its bottom rose above the platform";
    EXPECT_EQ(hits, ENTITY_HIT_BOTTOM);
    EXPECT_NEAR(bottom(e), 80, kFlush);
    EXPECT_EQ(entity_probe(e, 0, 1), 1);
  }
}

// To the moves that know no direction, a one-way tile blocks as any other.
TEST_F(Slide, EntityMoveAndCollidesTreatOneWayAsSolid) {
  level(0, 0, {"....", "....", "====", "...."});
  Entity* e = body(20, 56);
  EXPECT_EQ(entity_move(0, -16, 0), 0) << "undone whole";
  EXPECT_DOUBLE_EQ(e->y, 56);
  e->y = 40;
  EXPECT_EQ(entity_collides(e), 1);
}

// ---- The probe ----

// Any Entity with a box: a stack record, a copy of a table record, a tile map (its own map
// is never what it meets). Null meets nothing; neither does a probe of (0, 0).
TEST_F(Slide, ProbeTakesAnyBox) {
  Entity* m = level(0, 0, {"....", "....", "####"});
  Entity stack = {};
  stack.x = 20;
  stack.y = 28;
  stack.half_w = stack.half_h = 4;
  EXPECT_EQ(entity_probe(&stack, 0, 1), 1);
  EXPECT_EQ(entity_probe(&stack, 0, -1), 0);
  EXPECT_EQ(entity_probe(&stack, 0, 0), 0);
  EXPECT_EQ(entity_probe(&stack, 100, 0), 0);
  stack.y = 20;
  EXPECT_EQ(entity_probe(&stack, 0, 8), 1) << "ending flush meets";
  EXPECT_EQ(entity_probe(&stack, 0, 7.9), 0);
  EXPECT_EQ(entity_probe(&stack, 3, 8), 1) << "x, then y";
  EXPECT_EQ(entity_probe(&stack, 100, 8), 0) << "x, then y: off the map first";
  EXPECT_EQ(entity_probe(nullptr, 0, 1), 0);
  Entity copy = *body(20, 28);
  copy.team = ENTITY_TEAM_NONE;
  copy.ghost = 1;
  EXPECT_EQ(entity_probe(&copy, 0, 1), 1) << "team and ghost do not matter";
  m->half_w = m->half_h = 4;
  m->x = 20;
  m->y = 4;
  EXPECT_EQ(entity_probe(m, 0, 100), 0) << "a map does not meet itself";
  EXPECT_TRUE(BoxLog::taken().empty());
}

// ---- The velocity step ----

// An entity that slides is moved by its velocity flush onto the floor, and `touched` says
// what the step met; one that does not keeps entity_move's step, undone whole.
int fall_action() {
  Entity* e = g_entity_current;
  e->vel_y = 7;  // a step of 7 units a pass: the last one would overshoot the floor
  return 1;
}

TEST_F(Slide, TheVelocityStepSlidesForAnEntityThatAsks) {
  level(0, 0, {"....", "....", "....", "....", "####"});
  entity_create(fall_action);
  Entity* sliding = g_entity_last;
  sliding->team = ENTITY_TEAM_SPRITE;
  sliding->x = 20, sliding->y = 6, sliding->half_w = sliding->half_h = 4;
  sliding->slides = 1;
  entity_create(fall_action);
  Entity* whole = g_entity_last;
  *whole = *sliding;
  whole->slides = 0;
  whole->x = 40;
  int landed_at = -1;
  for (int pass = 0; pass < 20; pass++) {
    entity_update_all();
    if (landed_at >= 0) continue;
    EXPECT_TRUE(sliding->touched == 0 || sliding->touched == ENTITY_HIT_BOTTOM) << sliding->touched;
    if (sliding->touched) landed_at = pass;
  }
  ASSERT_EQ(landed_at, 7) << "10 + 7 * 7 = 59: the eighth step lands";
  EXPECT_EQ(sliding->touched, ENTITY_HIT_BOTTOM);
  EXPECT_NEAR(bottom(sliding), 64, kFlush);
  EXPECT_DOUBLE_EQ(bottom(whole), 59) << "entity_move's step stops short, as it always does";
  EXPECT_EQ(whole->touched, 0);
}

// ---- In the pass ----

// During the pass the maps come from the index: an action's slide meets a map made before
// the pass and one it made itself, as the full scan does.
int make_wall_then_slide() {
  Entity* self = g_entity_current;
  EntityRef me = entity_ref(self);
  level(60, 0, {"#", "#", "#"});
  self = entity_get(me);
  g_entity_current = self;
  self->data[0] = uint8_t(entity_move_slide(100, 0));
  self->data[1] = uint8_t(entity_move_slide(0, 100));
  return 1;
}

TEST_F(Slide, InThePassTheIndexServesTheMaps) {
  for (int full : {0, 1}) {
    SCOPED_TRACE(full ? "full scan" : "index");
    restart();
    g_entity_full_scan = full;
    level(0, 0, {"......", "......", "######"});
    entity_create(make_wall_then_slide);
    Entity* e = g_entity_last;
    e->team = ENTITY_TEAM_SPRITE;
    e->x = 20, e->y = 10, e->half_w = e->half_h = 4;
    EntityRef ref = entity_ref(e);
    entity_update_all();
    e = entity_get(ref);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->data[0], ENTITY_HIT_RIGHT);
    EXPECT_NEAR(right(e), 60, kFlush);
    EXPECT_EQ(e->data[1], ENTITY_HIT_BOTTOM);
    EXPECT_NEAR(bottom(e), 32, kFlush);
  }
  g_entity_full_scan = 0;
}

// ---- Sheets of any rows ----

TEST_F(Slide, SpawnTakesTheRowsItIsGiven) {
  entity_spawn(keep_action, 0, 0, 0, SHEET);
  EXPECT_EQ(g_entity_last->frames_per_row, 4) << "three rows, as before";
  entity_spawn_rows(keep_action, 0, 0, 0, SHEET, 1);
  EXPECT_EQ(g_entity_last->frames_per_row, 12);
  EXPECT_EQ(g_entity_last->team, ENTITY_TEAM_SPRITE);
  EXPECT_EQ(g_entity_last->half_w, 8);
  entity_spawn_rows(keep_action, 0, 0, 0, SHEET, 2);
  EXPECT_EQ(g_entity_last->frames_per_row, 6);
  EXPECT_TRUE(BoxLog::taken().empty());
  entity_spawn_rows(keep_action, 0, 0, 0, SHEET, 0);
  EXPECT_EQ(g_entity_last->frames_per_row, 12);
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"An image has at least one row of frames."});
}

// ---- In a run: falling, landing, jumping through a one-way platform ----

// A pack of one image: the 16 x 16 tiles.
std::string u32(uint32_t v) {
  return std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
}
std::string tiles_pack() {
  return "SPK2" + u32(1) + std::string("slide\0", 6) + std::string("tiles\0", 6) + u32(1) + u32(16) + u32(16) +
         std::string(16 * 16 * 4, '\x7f');
}

constexpr double kGravity = 1.2;  // units per time unit, each time unit
constexpr double kJump = 14.5;  // rises 87 units: its bottom above the platform's top
constexpr double kFloorTop = 112, kPlatformTop = 32;

enum Phase { FALLING, ON_FLOOR, RISING, COMING_DOWN, ON_PLATFORM, DONE };

// What one body saw, written by its action on the logic thread and read after the run.
struct Seen {
  Phase phase;
  int passes, rest;
  double vel;
  int floor_hits, platform_hits, rising_hits;
  double floor_error, platform_error, rest_error, highest_bottom;
  int probe_down, probe_up, platform_probe_down;
};
Seen g_seen[2];  // 0: moved by entity_move_slide in the action, 1: by the sliding step

// One pass of a body: `hits` are what its move met (this pass's slide, or the last
// pass's sliding step).
void body_pass(Seen& s, Entity* e, int hits) {
  double error = std::fabs(bottom(e) - (s.phase < RISING ? kFloorTop : kPlatformTop));
  switch (s.phase) {
    case FALLING:
      if (!(hits & ENTITY_HIT_BOTTOM)) break;
      s.floor_hits = hits;
      s.floor_error = error;
      s.phase = ON_FLOOR;
      s.vel = 0;
      break;
    case ON_FLOOR:
      s.rest_error = std::max(s.rest_error, error);
      if (hits & ENTITY_HIT_BOTTOM) s.vel = 0;
      if (++s.rest < 10) break;
      s.probe_down = entity_probe(e, 0, 1);
      s.probe_up = entity_probe(e, 0, -1);
      s.vel = -kJump;
      s.phase = RISING;
      break;
    case RISING:
    case COMING_DOWN:
      s.highest_bottom = std::min(s.highest_bottom, bottom(e));
      if (s.phase == RISING) s.rising_hits |= hits;
      if (s.vel >= 0) s.phase = COMING_DOWN;
      if (s.phase == COMING_DOWN && (hits & ENTITY_HIT_BOTTOM)) {
        s.platform_hits = hits;
        s.platform_error = std::fabs(bottom(e) - kPlatformTop);
        s.platform_probe_down = entity_probe(e, 0, 1);
        s.phase = DONE;
      }
      break;
    default:
      break;
  }
}

int slide_body_action() {
  Seen& s = g_seen[0];
  s.vel += kGravity * g_time_step.load();
  int hits = entity_move_slide(0, s.vel);
  if (s.phase != DONE) body_pass(s, g_entity_current, hits);
  return 1;
}

int step_body_action() {
  Seen& s = g_seen[1];
  Entity* e = g_entity_current;
  if (s.phase != DONE && s.passes++ > 0) body_pass(s, e, e->touched);
  s.vel += kGravity * g_time_step.load();
  e->vel_y = s.vel;
  return 1;
}

std::atomic<int> g_step_passes{0};
std::atomic<int> g_step_mismatches{0};
double g_step_sum = 0;  // logic thread, read after the run

void slide_enter() {
  image_load_pack("slide.spk");
  // The bodies start under the platform and fall 48 units to the floor.
  Entity* m = level(0, 0, {"..........", "..........", ".=====....", "..........", "..........",
                           "..........", "..........", "##########"});
  m->map->tileset = image_find("tiles");
  entity_create(slide_body_action);
  g_entity_last->team = ENTITY_TEAM_SPRITE;
  g_entity_last->x = 40, g_entity_last->y = 60, g_entity_last->half_w = g_entity_last->half_h = 4;
  entity_create(step_body_action);
  g_entity_last->team = ENTITY_TEAM_SPRITE;
  g_entity_last->x = 56, g_entity_last->y = 60, g_entity_last->half_w = g_entity_last->half_h = 4;
  g_entity_last->slides = 1;
}

void slide_exit() { image_delete_pack("slide.spk"); }

void slide_update() {
  double seconds = engine_step_seconds();
  if (seconds != g_time_step.load() / 16) g_step_mismatches++;
  if (g_step_passes++ > 0) g_step_sum += seconds;
  if ((g_seen[0].phase == DONE && g_seen[1].phase == DONE) || engine_seconds() > 30) engine_quit();
}

struct RateCase {
  const char* name;
  int rate;  // passes a second; 0 free-running
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class SlideInARun : public EngineFixture, public ::testing::WithParamInterface<RateCase> {
 protected:
  void SetUp() override {
    for (Seen& s : g_seen) s = Seen{FALLING, 0, 0, 0, 0, 0, 0, 1e9, 1e9, 0, 1e9, -1, -1, -1};
    g_step_passes = 0;
    g_step_mismatches = 0;
    g_step_sum = 0;
    FILE* out = fopen("slide.spk", "wb");
    ASSERT_NE(out, nullptr);
    std::string pack = tiles_pack();
    fwrite(pack.data(), 1, pack.size(), out);
    fclose(out);
  }
  TempDir dir;
};

TEST_P(SlideInARun, ABodyLandsFlushJumpsThroughAOneWayAndLandsOnIt) {
  mode_create_2d(slide_enter, slide_update, slide_exit, nullptr);
  engine_set_logic_rate(GetParam().rate);
  engine_run();
  EXPECT_TRUE(BoxLog::taken().empty()) << BoxLog::taken().front();
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i == 0 ? "entity_move_slide" : "the sliding step");
    const Seen& s = g_seen[i];
    ASSERT_EQ(s.phase, DONE);
    EXPECT_EQ(s.floor_hits, ENTITY_HIT_BOTTOM) << "the landing pass";
    EXPECT_LT(s.floor_error, kFlush);
    EXPECT_LT(s.rest_error, kFlush);
    EXPECT_EQ(s.probe_down, 1);
    EXPECT_EQ(s.probe_up, 0);
    EXPECT_EQ(s.rising_hits, 0) << "not stopped on the way up";
    EXPECT_LT(s.highest_bottom, kPlatformTop);
    EXPECT_EQ(s.platform_hits, ENTITY_HIT_BOTTOM);
    EXPECT_LT(s.platform_error, kFlush);
    EXPECT_EQ(s.platform_probe_down, 1);
  }
  EXPECT_EQ(g_step_mismatches.load(), 0);
  if (GetParam().rate == 120) {
    // A pass lasts a 120th of a second on average; the steps are whole milliseconds.
    ASSERT_GT(g_step_passes.load(), 30);
    double mean = g_step_sum / (g_step_passes.load() - 1);
    EXPECT_NEAR(mean, 1.0 / 120, 0.2 / 120);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, SlideInARun,
                         ::testing::Values(RateCase{"ThirtyASecond", 30}, RateCase{"OneHundredTwenty", 120},
                                           RateCase{"OneThousand", 1000}, RateCase{"FreeRunning", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The entity table, the update pass, movement, clamping, tile collision and animation,
// driven on the test's own thread (no window: nothing here draws).
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/image/image.h"
#include "tests/engine_seam.h"
#include "tests/support.h"

using namespace tmtest;

namespace {

constexpr int TILESET = 7;  // a 16 x 16 cell image
constexpr int SPRITE = 8;   // a 16 x 16 sprite image of 8 frames

int keep_action() { return 1; }
int drop_action() { return 0; }

class EntityTest : public EngineFixture {
 protected:
  void SetUp() override {
    g_time_step = 1.0;
    image_slot_sizes(TILESET, 16, 16, 1);
    image_slot_sizes(SPRITE, 16, 16, 8);
    table_start();
  }
  // A sprite with its box given by centre and half sizes, made current for entity_move.
  static Entity* sprite(double x, double y, double half_w, double half_h) {
    return sprite_at(x, y, half_w, half_h);
  }
  // A 4 x 3 map of 16-unit cells at (x, y); every cell holds tile 0 (passable).
  static Entity* tile_map(double x, double y) {
    entity_create(keep_action);
    Entity* m = g_entity_last;
    m->team = ENTITY_TEAM_TILEMAP;
    m->x = x;
    m->y = y;
    m->map = entity_tilemap_new(TILESET, 4, 3, 4);
    uint8_t* hits = entity_tilemap_hits(m->map);
    hits[1] = 1;
    hits[2] = 7;
    hits[3] = 9;
    return m;
  }
  static void set_cell(Entity* m, int row, int col, int tile) {
    entity_tilemap_cells(m->map)[row * m->map->width + col] = tile;
  }
};

// ---- The table ----

TEST_F(EntityTest, SetUpGivesAnEmptyTableOf256Records) {
  EXPECT_EQ(sizeof(Entity), 600u);
  EXPECT_EQ(g_entity_capacity, 256u);
  EXPECT_EQ(g_entity_bytes.load(), 153600u);
  EXPECT_EQ(g_entity_count.load(), 0u);
  EXPECT_EQ(g_entity_high, 0u);
  EXPECT_EQ(g_entity_search, 0u);
  EXPECT_EQ(g_entity_growing.load(), 0);
  for (unsigned i = 0; i < g_entity_capacity; i++) ASSERT_EQ(g_entities[i].active, 0);
}

TEST_F(EntityTest, CreationFillsTheDefaults) {
  entity_create(keep_action);
  Entity* e = g_entity_last;
  ASSERT_EQ(e, &g_entities[0]);
  EXPECT_EQ(e->active, 1);
  EXPECT_EQ(e->fresh, 1);
  EXPECT_EQ(e->scale_x, 1.0);
  EXPECT_EQ(e->scale_y, 1.0);
  EXPECT_EQ(e->scale_z, 1.0);
  EXPECT_EQ(e->alpha, 1.0);
  EXPECT_EQ(e->action, keep_action);
  EXPECT_EQ(e->team, ENTITY_TEAM_NONE);
  EXPECT_EQ(e->prev_scale_x, 0.0);
  EXPECT_EQ(e->map, nullptr);
  EXPECT_EQ(g_entity_count.load(), 1u);
  EXPECT_EQ(g_entity_search, 1u);
  EXPECT_EQ(g_entity_high, 1u);
}

TEST_F(EntityTest, The257thEntityDoublesTheTableAndLandsInSlot256) {
  for (int i = 0; i < 256; i++) entity_create(keep_action);
  g_entities[5].data[0] = 42;  // must survive the move to the new block
  int32_t allocs = g_mem_allocs.load();
  entity_create(keep_action);
  EXPECT_EQ(g_entity_last, &g_entities[256]);
  EXPECT_EQ(g_entity_capacity, 512u);
  EXPECT_EQ(g_entity_bytes.load(), 307200u);
  EXPECT_EQ(g_entity_search, 257u);
  EXPECT_EQ(g_entity_count.load(), 257u);
  EXPECT_EQ(g_entity_high, 257u);
  EXPECT_EQ(g_entity_growing.load(), 0);
  EXPECT_EQ(g_mem_allocs.load(), allocs + 1);
  EXPECT_EQ(g_entities[5].data[0], 42);
  EXPECT_EQ(g_entities[300].active, 0);
  EXPECT_TRUE(BoxLog::taken().empty());
}

TEST_F(EntityTest, CreatingWithoutAnActionIsAnErrorAndChangesNothing) {
  entity_create(keep_action);
  entity_create(nullptr);
  entity_spawn(nullptr, 1, 2, 3, SPRITE);
  EXPECT_EQ(BoxLog::taken(), (std::vector<std::string>{"Can't create an entity without an action.",
                                                      "Can't create an entity without an action."}));
  EXPECT_EQ(g_entity_count.load(), 1u);
  EXPECT_EQ(g_entity_high, 1u);
  EXPECT_EQ(g_entity_search, 1u);
  EXPECT_EQ(g_entity_last, &g_entities[0]);
}

TEST_F(EntityTest, SpawnTakesPositionAndSizesFromTheImage) {
  struct Case {
    int w, h, frames, frames_per_row;
  } cases[] = {{32, 48, 8, 2}, {10, 6, 2, 0}, {16, 16, 3, 1}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    image_slot_sizes(9, c.w, c.h, c.frames);
    entity_spawn(keep_action, 10.5, -4, 3, 9);
    Entity* e = g_entity_last;
    EXPECT_EQ(e->x, 10.5);
    EXPECT_EQ(e->y, -4);
    EXPECT_EQ(e->z, 3);
    EXPECT_EQ(e->half_w, c.w * 0.5);
    EXPECT_EQ(e->half_h, c.h * 0.5);
    EXPECT_EQ(e->half_d, c.h * 0.5);
    EXPECT_EQ(e->frames_per_row, c.frames_per_row);
    EXPECT_EQ(e->image, 9);
    EXPECT_EQ(e->team, ENTITY_TEAM_SPRITE);
    // The previous copy waits for the first pass.
    EXPECT_EQ(e->prev_x, 0.0);
    EXPECT_EQ(e->prev_scale_x, 0.0);
  }
}

TEST_F(EntityTest, SpawnWithASlotOutsideTheImageTableGetsNoSize) {
  for (int image : {-1, IMAGE_MAX, 1 << 30}) {
    entity_spawn(keep_action, 1, 2, 0, image);
    EXPECT_EQ(g_entity_last->half_w, 0.0);
    EXPECT_EQ(g_entity_last->frames_per_row, 0);
    EXPECT_EQ(g_entity_last->image, image);
  }
}

// All 256 slots live and the search at 256; in the next pass an action frees its slot and
// a later action creates: the creation takes the freed slot instead of failing.
int s_freed_slot = 10;
int s_creator_calls = 0;
int freeing_action() { return g_entity_current == &g_entities[s_freed_slot] ? 0 : 1; }
int creating_action() {
  if (g_entity_current == &g_entities[200] && s_creator_calls++ == 0) entity_create(keep_action);
  return 1;
}

TEST_F(EntityTest, CreationAfterADeletionInTheSamePassTakesTheFreedSlot) {
  for (int i = 0; i < 256; i++) entity_create(i == 200 ? creating_action : freeing_action);
  ASSERT_EQ(g_entity_search, 256u);
  entity_update_all();
  EXPECT_TRUE(BoxLog::taken().empty());
  EXPECT_EQ(s_creator_calls, 1);
  EXPECT_EQ(g_entity_last, &g_entities[s_freed_slot]);
  EXPECT_EQ(g_entities[s_freed_slot].action, keep_action);
  EXPECT_EQ(g_entity_count.load(), 256u);
  EXPECT_EQ(g_entity_capacity, 256u);
}

TEST_F(EntityTest, BrokenBookkeepingIsStillReported) {
  for (int i = 0; i < 256; i++) entity_create(keep_action);
  g_entity_count = 255;  // a count that does not match the live slots
  g_entity_search = 0;
  entity_create(keep_action);
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Dangerous unknown error occur in entity creation."});
  EXPECT_EQ(g_entity_search, 256u);
  EXPECT_EQ(g_entity_count.load(), 255u);
  EXPECT_EQ(g_entity_capacity, 256u);
}

TEST_F(EntityTest, ClearingReleasesLiveMapsAndGoesBackTo256Records) {
  int32_t live_before = g_mem_live.load();
  for (int i = 0; i < 300; i++) {
    entity_create(i % 3 == 0 ? drop_action : keep_action);
    g_entity_last->map = entity_tilemap_new(TILESET, 2, 2, 1);
  }
  entity_update_all();  // deletes every third one, releasing its map
  ASSERT_EQ(g_entity_count.load(), 200u);
  ASSERT_EQ(g_mem_live.load(), live_before + 200);  // the grown table replaced the first
  entity_clear_all();
  EXPECT_EQ(g_mem_live.load(), live_before);
  EXPECT_EQ(g_entity_capacity, 256u);
  EXPECT_EQ(g_entity_bytes.load(), 153600u);
  EXPECT_EQ(g_entity_count.load(), 0u);
  EXPECT_EQ(g_entity_high, 0u);
  EXPECT_EQ(g_entity_search, 0u);
  entity_free_table();
  EXPECT_EQ(g_mem_live.load(), live_before - 1);
  EXPECT_EQ(g_mem_allocs.load(), g_mem_frees.load());
}

// ---- The update pass ----

int s_seen_fresh = -1;
int s_child_calls = 0;
int child_action() {
  s_child_calls++;
  s_seen_fresh = g_entity_current->fresh;
  return 1;
}
int parent_action() {
  if (g_entity_current->data[0]++ == 0) entity_create(child_action);
  return 1;
}

TEST_F(EntityTest, AnEntityCreatedDuringThePassRunsInThatPass) {
  entity_create(parent_action);
  entity_update_all();
  EXPECT_EQ(s_child_calls, 1);
  EXPECT_EQ(s_seen_fresh, 1);
  EXPECT_EQ(g_entities[1].fresh, 0);
  EXPECT_EQ(g_entity_search, 0u);
}

// Slot 255's action creates the 257th entity, which moves the table, then goes on
// writing through its own record.
int growing_action() {
  if (g_entity_current->data[0]++ == 0) {
    entity_create(keep_action);
    g_entity_current->x = 77;
    g_entity_data[1] = 5;
  }
  return 1;
}

TEST_F(EntityTest, GrowthDuringAnActionKeepsThePassOnTheMovedRecord) {
  for (int i = 0; i < 255; i++) entity_create(keep_action);
  entity_create(growing_action);
  Entity* old_block = g_entities;
  entity_update_all();
  ASSERT_NE(g_entities, old_block);
  Entity& e = g_entities[255];
  EXPECT_EQ(e.x, 77);
  EXPECT_EQ(e.prev_x, 77);
  EXPECT_EQ(e.data[1], 5);
  EXPECT_EQ(e.fresh, 0);
  EXPECT_EQ(g_entities[256].fresh, 0);  // created above, run in the same pass
}

// ---- Handles ----

// The pattern a game falls into: an action keeps its own record, spawns a burst that grows
// the table, then writes to the record it kept. A pointer would dangle (AddressSanitizer
// reports the write); the handle finds the record in its new block.
struct Shooter {
  int32_t shots;
  double heat;
};
int shooting_action() {
  EntityRef self = entity_ref(g_entity_current);
  for (int i = 0; i < 600; i++) entity_spawn(keep_action, i, 0, 0, SPRITE);
  Entity* e = entity_get(self);
  if (!e) return 0;
  e->x = 123;
  entity_data<Shooter>(e).shots += 600;
  entity_data<Shooter>(e).heat = 0.5;
  return 1;
}

TEST_F(EntityTest, AHandleKeptAcrossASpawnBurstReachesTheMovedRecord) {
  entity_create(shooting_action);
  EntityRef ref = entity_ref(g_entity_last);
  Entity* old_block = g_entities;
  entity_update_all();
  ASSERT_NE(g_entities, old_block);
  Entity* e = entity_get(ref);
  ASSERT_EQ(e, &g_entities[0]);
  EXPECT_EQ(e->x, 123);
  EXPECT_EQ(entity_data<Shooter>(e).shots, 600);
  EXPECT_EQ(entity_data<Shooter>(e).heat, 0.5);
  EXPECT_EQ(g_entity_count.load(), 601u);
  EXPECT_TRUE(BoxLog::taken().empty());
}

// What a handle answers once its entity is gone, by the way it went.
TEST_F(EntityTest, AHandleToAGoneEntityGivesNullForGood) {
  struct Case {
    const char* how;
    bool cleared;  // the other entities went too
    void (*go)();
  };
  const Case cases[] = {
      {"deleted by its action, slot reused", false, [] {
         g_entities[1].action = drop_action;
         entity_update_all();
         entity_create(keep_action);
         ASSERT_EQ(g_entity_last, &g_entities[1]);
       }},
      {"deleted, slot not reused", false, [] {
         g_entities[1].action = drop_action;
         entity_update_all();
       }},
      {"table cleared and refilled", true, [] {
         entity_clear_all();
         for (int i = 0; i < 3; i++) entity_create(keep_action);
       }},
      {"table cleared", true, [] { entity_clear_all(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    for (int i = 0; i < 3; i++) entity_create(keep_action);
    EntityRef kept = entity_ref(&g_entities[0]);
    EntityRef gone = entity_ref(&g_entities[1]);
    ASSERT_EQ(entity_get(gone), &g_entities[1]);
    c.go();
    EXPECT_EQ(entity_get(gone), nullptr);
    EXPECT_EQ(entity_get(kept), c.cleared ? nullptr : &g_entities[0]);
    entity_clear_all();
  }
  EntityRef none = {};
  EXPECT_EQ(entity_get(none), nullptr);
  EXPECT_EQ(entity_ref(nullptr).generation, 0u);
  Entity outside = {};
  outside.active = 1;
  EXPECT_EQ(entity_ref(&outside).generation, 0u);
  EXPECT_TRUE(BoxLog::taken().empty());
}

// The generations of creations go on past 2^32, and at the end of their count creation is
// refused: no handle ever names a later entity.
TEST_F(EntityTest, AHandleStaysNullWhenTheGenerationsRunLong) {
  entity_create(keep_action);
  EntityRef first = entity_ref(g_entity_last);
  ASSERT_EQ(first.slot, 0u);
  entity_clear_all();
  // The creations in between each take the slot a clear frees.
  for (uint64_t last : {uint64_t(UINT32_MAX) - 1, uint64_t(first.generation) + UINT32_MAX - 1}) {
    SCOPED_TRACE(last);
    entity_set_last_generation(last);
    for (int i = 0; i < 3; i++) {
      entity_create(keep_action);
      EntityRef now = entity_ref(g_entity_last);
      EXPECT_EQ(now.slot, 0u);
      EXPECT_EQ(entity_get(now), g_entity_last);
      EXPECT_EQ(entity_get(first), nullptr) << "a handle of a gone entity found creation " << now.generation;
      entity_clear_all();
    }
  }
  EXPECT_TRUE(BoxLog::taken().empty());
  // The last generation of all is handed out; then creation is refused.
  entity_set_last_generation(UINT64_MAX - 1);
  entity_create(keep_action);
  EntityRef last = entity_ref(g_entity_last);
  EXPECT_EQ(last.generation, UINT64_MAX);
  entity_create(keep_action);
  EXPECT_EQ(g_entity_count.load(), 1u);
  EXPECT_EQ(entity_get(last), &g_entities[0]);
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Out of entity handles."});
}

TEST_F(EntityTest, AZeroActionDeletesTheEntity) {
  entity_create(keep_action);
  entity_create(drop_action);
  Entity* e = g_entity_last;
  e->vel_x = 3;
  e->x = 10;
  e->map = entity_tilemap_new(TILESET, 2, 2, 1);
  int32_t frees = g_mem_frees.load();
  entity_update_all();
  EXPECT_EQ(g_entity_count.load(), 1u);
  EXPECT_EQ(e->active, 0);
  EXPECT_EQ(e->x, 10);       // not moved
  EXPECT_EQ(e->prev_x, 0);   // no previous copy
  EXPECT_EQ(g_mem_frees.load(), frees + 1);
  EXPECT_EQ(g_entity_high, 2u);
  entity_update_all();  // a free slot is passed over; its map is not released twice
  EXPECT_EQ(g_mem_frees.load(), frees + 1);
  entity_clear_all();
  EXPECT_EQ(g_mem_frees.load(), frees + 2);  // the table only
}

// An action that clears the table, makes new entities and returns 0: its result was for its
// own record, which went with the table; the new ones live.
int keeper_action() { return 1; }
int clearing_action() {
  entity_clear_all();
  for (int i = 0; i < 3; i++) entity_create(keeper_action);
  return 0;
}

TEST_F(EntityTest, AnActionsResultAppliesToItsOwnRecordOnly) {
  entity_create(keeper_action);
  entity_create(clearing_action);
  entity_update_all();
  EXPECT_EQ(g_entity_count.load(), 3u);
  for (unsigned i = 0; i < 3; i++) {
    EXPECT_EQ(g_entities[i].active, 1) << i;
    EXPECT_EQ(g_entities[i].action, keeper_action) << i;
  }
}

int turning_action() {
  Entity* e = g_entity_current;
  e->x = 10;
  e->y = 20;
  e->z = 30;
  e->angle = 1;
  e->angle2 = 2;
  e->angle3 = 3;
  e->scale_x = 4;
  e->scale_y = 5;
  e->scale_z = 6;
  e->vel_x = 3;
  e->vel_y = -2;
  e->vel_z = 1;
  return 1;
}

TEST_F(EntityTest, ThePreviousCopyIsTakenBeforeTheVelocityMove) {
  for (double step : {1.0, 0.5}) {
    g_time_step = step;
    entity_create(turning_action);
    Entity* e = g_entity_last;
    entity_update_all();
    EXPECT_EQ(e->prev_x, 10);
    EXPECT_EQ(e->prev_y, 20);
    EXPECT_EQ(e->prev_z, 30);
    EXPECT_EQ(e->prev_angle, 1);
    EXPECT_EQ(e->prev_angle2, 2);
    EXPECT_EQ(e->prev_angle3, 3);
    EXPECT_EQ(e->prev_scale_x, 4);
    EXPECT_EQ(e->prev_scale_y, 5);
    EXPECT_EQ(e->prev_scale_z, 6);
    EXPECT_EQ(e->x, 10 + 3 * step);
    EXPECT_EQ(e->y, 20 - 2 * step);
    EXPECT_EQ(e->z, 30 + 1 * step);
    EXPECT_EQ(e->fresh, 0);
    entity_clear_all();
  }
}

TEST_F(EntityTest, AnimatedFrameIsBasePlusOffsetTruncated) {
  struct Case {
    int animated;
    double base, offset;
    int frame;
  } cases[] = {
      {1, 3, 2, 5},
      {1, 1.9, 1, 2},
      {1, -1.5, 0, -1},
      {0, 3, 2, 11},  // not animated: the frame stays
      {1, std::numeric_limits<double>::quiet_NaN(), 1, 0},
      {1, 1e300, 0, std::numeric_limits<int>::max()},
  };
  for (const Case& c : cases) {
    entity_create(keep_action);
    Entity* e = g_entity_last;
    e->animated = c.animated;
    e->base_frame = c.base;
    e->anim_frame = c.offset;
    e->frame = 11;
    entity_update_all();
    EXPECT_EQ(e->frame, c.frame) << c.base << " + " << c.offset;
  }
}

// ---- Movement and clamping ----

TEST_F(EntityTest, ClampKeepsTheBoxInsideAndRightAndBottomWin) {
  struct Case {
    double left, top, right, bottom, x, y, want_x, want_y;
  } cases[] = {
      {0, 0, 320, 240, -5, -3, 8, 12},
      {0, 0, 320, 240, 400, 300, 312, 228},
      {0, 0, 320, 240, 312, 228, 312, 228},
      {0, 0, 320, 240, 100, 50, 100, 50},
      {0, 0, 10, 240, 0, 50, 2, 50},  // narrower than the box: right wins
      {0, 0, 320, 10, 50, 0, 50, -2},  // shorter than the box: bottom wins
  };
  for (const Case& c : cases) {
    Entity* e = sprite(c.x, c.y, 8, 12);
    e->z = 4;
    e->prev_x = 9;
    entity_clamp(c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(e->x, c.want_x);
    EXPECT_EQ(e->y, c.want_y);
    EXPECT_EQ(e->z, 4);
    EXPECT_EQ(e->prev_x, 9);
  }
}

TEST_F(EntityTest, MoveScalesByTheTimeStepAndAZeroMoveDoesNothing) {
  Entity* e = sprite(10, 10, 4, 4);
  EXPECT_EQ(entity_move(0, 0, 0), 0);
  EXPECT_EQ(e->x, 10);
  g_time_step = 0.5;
  EXPECT_EQ(entity_move(3, -2, 1), 1);
  EXPECT_EQ(e->x, 11.5);
  EXPECT_EQ(e->y, 9);
  EXPECT_EQ(e->z, 0.5);
}

// ---- Tile collision ----

// The map sits at (100, 50); cells are 16 units. Each case blocks one cell and places a
// sprite box by its edges (left, top, right, bottom as real coordinates).
TEST_F(EntityTest, TilemapHitFollowsTheBoxEdges) {
  struct Case {
    const char* what;
    int row, col;
    double left, top, right, bottom;
    int hit;
  } cases[] = {
      {"inside the cell", 1, 1, 120, 70, 124, 74, 1},
      {"one cell wide on a border covers one column", 1, 2, 116, 66, 132, 82, 0},
      {"one cell wide on a border, its own column", 1, 1, 116, 66, 132, 82, 1},
      {"ends exactly on the border: exclusive right", 0, 1, 100, 50, 116, 60, 0},
      {"one unit past the border reaches in", 0, 1, 100, 50, 117, 60, 1},
      {"ends exactly on the border: exclusive bottom", 1, 0, 100, 50, 110, 66, 0},
      {"left of the map within a cell: column 0", 0, 0, 70, 52, 86, 60, 1},
      {"left of the map by more than a cell", 0, 0, 60, 52, 83, 60, 0},
      {"above the map within a cell: row 0", 0, 0, 102, 20, 110, 36, 1},
      {"right of the map", 0, 3, 164, 52, 180, 60, 0},
      {"below the map", 2, 0, 102, 98, 110, 120, 0},
  };
  for (const Case& c : cases) {
    entity_clear_all();
    Entity* m = tile_map(100, 50);
    set_cell(m, c.row, c.col, 1);
    Entity* s = sprite((c.left + c.right) / 2, (c.top + c.bottom) / 2, (c.right - c.left) / 2,
                       (c.bottom - c.top) / 2);
    EXPECT_EQ(entity_tilemap_hit(s, m), c.hit) << c.what;
    EXPECT_EQ(entity_collides(s), c.hit ? 1 : 0) << c.what;
    EXPECT_EQ(entity_collides(m), c.hit ? 1 : 0) << c.what;  // seen from the map's side
  }
}

TEST_F(EntityTest, TilemapHitGivesTheFirstBlockingCellRowByRow) {
  Entity* m = tile_map(0, 0);
  set_cell(m, 0, 0, 0);
  set_cell(m, 0, 1, 2);  // hit 7
  set_cell(m, 1, 0, 3);  // hit 9
  Entity* s = sprite(16, 16, 15, 15);  // covers rows 0..1, columns 0..1
  EXPECT_EQ(entity_tilemap_hit(s, m), 7);
  set_cell(m, 0, 1, 0);
  EXPECT_EQ(entity_tilemap_hit(s, m), 9);
  set_cell(m, 1, 0, 0);
  EXPECT_EQ(entity_tilemap_hit(s, m), 0);  // hit value 0 lets it pass
}

TEST_F(EntityTest, WhatNeverCollides) {
  Entity* m = tile_map(0, 0);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++) set_cell(m, r, c, 1);
  Entity* s = sprite(20, 20, 4, 4);
  ASSERT_EQ(entity_collides(s), 1);
  Entity* other = sprite(20, 20, 4, 4);  // sprites never block sprites
  EXPECT_EQ(entity_collides(other), 1);
  other->team = ENTITY_TEAM_NONE;
  EXPECT_EQ(entity_collides(other), 0);  // team 0 collides with nothing
  other->team = -4;
  EXPECT_EQ(entity_collides(other), 0);  // nor does a negative team
  for (int team : {ENTITY_TEAM_GAME, 7, 1000000}) {  // the game's teams are blocked as sprites
    other->team = team;
    EXPECT_EQ(entity_collides(other), 1) << team;
    EXPECT_EQ(entity_collides_scan(other), 1) << team;
  }
  other->team = ENTITY_TEAM_NONE;
  m->ghost = 1;
  EXPECT_EQ(entity_collides(s), 0);  // a ghost map blocks nothing
  m->ghost = 0;
  m->active = 0;
  EXPECT_EQ(entity_collides(s), 0);
  m->active = 1;
  image_slot_sizes(TILESET, 0, 16, 1);
  EXPECT_EQ(entity_collides(s), 0);  // a tileset without a size blocks nothing
  image_slot_sizes(TILESET, 16, 16, 1);
  TileMap* block = m->map;
  m->map = nullptr;
  EXPECT_EQ(entity_collides(s), 0);
  m->map = block;
  set_cell(m, 0, 0, -3);  // no hit byte for a negative tile value
  set_cell(m, 0, 1, -3);
  set_cell(m, 1, 0, -3);
  set_cell(m, 1, 1, -3);
  EXPECT_EQ(entity_collides(s), 0);
}

// The block keeps its tiles: a cell value with no hit byte (the count given to
// entity_tilemap_new, or anything past it) is empty, as drawing skips it; the last value
// with a byte still blocks.
TEST_F(EntityTest, CellValuesPastTheBlocksTilesAreEmpty) {
  Entity* m = tile_map(0, 0);  // tiles 0..3: hits 0, 1, 7, 9
  Entity* s = sprite(8, 8, 4, 4);  // cell (0, 0) alone
  const struct {
    int value, hit;
  } cases[] = {{3, 9}, {4, 0}, {5, 0}, {100000000, 0}, {INT32_MAX, 0}, {-1, 0}};
  for (const auto& c : cases) {
    set_cell(m, 0, 0, c.value);
    EXPECT_EQ(entity_tilemap_hit(s, m), c.hit) << c.value;
  }
  EXPECT_EQ(m->map->tiles, 4);
  TileMap* none = entity_tilemap_new(TILESET, 1, 1, -2);  // a negative count: no hit bytes
  EXPECT_EQ(none->tiles, 0);
  mem_free(none);
}

TEST_F(EntityTest, BlockedMovesAreUndoneWhole) {
  Entity* m = tile_map(0, 0);
  set_cell(m, 1, 2, 1);  // x 32..48, y 16..32
  Entity* s = sprite(20, 24, 4, 4);
  s->z = 5;
  // Into the blocking cell along x (y and z would be free): the whole move is undone.
  EXPECT_EQ(entity_move(10, 0.5, 2), 0);
  EXPECT_EQ(s->x, 20);
  EXPECT_EQ(s->y, 24);
  EXPECT_EQ(s->z, 5);
  EXPECT_EQ(entity_move(5, 0, 0), 1);  // right edge 29, clear of the cell
  EXPECT_EQ(s->x, 25);
  // A ghost passes through and the move counts.
  s->ghost = 1;
  EXPECT_EQ(entity_move(15, 0, 0), 1);
  EXPECT_EQ(s->x, 40);
  s->ghost = 0;
  // Already overlapping: only a move to a free destination gets out.
  EXPECT_EQ(entity_move(0, 1, 0), 0);
  EXPECT_EQ(s->x, 40);
  EXPECT_EQ(s->y, 24);
  EXPECT_EQ(entity_move(0, 20, 0), 1);
  EXPECT_EQ(s->y, 44);
}

// Sprites and the game's own teams alike.
TEST_F(EntityTest, TheVelocityMoveOfThePassIsBlockedByMaps) {
  for (int team : {ENTITY_TEAM_SPRITE, ENTITY_TEAM_GAME, 99}) {
    SCOPED_TRACE(team);
    entity_clear_all();
    Entity* m = tile_map(0, 0);
    set_cell(m, 0, 2, 1);
    entity_create(keep_action);
    Entity* s = g_entity_last;
    s->team = team;
    s->x = 20;
    s->y = 8;
    s->half_w = 4;
    s->half_h = 4;
    s->vel_x = 10;
    entity_update_all();
    EXPECT_EQ(s->x, 20);
    s->vel_x = -10;
    entity_update_all();
    EXPECT_EQ(s->x, 10);
  }
}

// ---- Animation ----

int s_speed_frames[20];
int animating_action() {
  int& calls = *reinterpret_cast<int*>(g_entity_data);
  entity_animate(4);
  s_speed_frames[calls++] = static_cast<int>(g_entity_current->anim_frame);
  return 1;
}

TEST_F(EntityTest, AnimationRunsBackAndForthThroughTheRow) {
  entity_create(animating_action);
  g_entity_last->frames_per_row = 3;
  g_entity_last->animated = 1;
  for (int i = 0; i < 20; i++) entity_update_all();
  const int want[20] = {0, 0, 1, 1, 1, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0, 1, 1, 2, 2, 2};
  for (int i = 0; i < 20; i++) EXPECT_EQ(s_speed_frames[i], want[i]) << "call " << i;
  EXPECT_EQ(g_entities[0].frame, 2);
}

TEST_F(EntityTest, AnimationClockTurnsOnlyAbove32) {
  Entity* e = sprite(0, 0, 1, 1);
  e->frames_per_row = 3;
  e->anim_time = 28;
  entity_animate(4);
  EXPECT_EQ(e->anim_time, 32);
  EXPECT_EQ(e->anim_back, 0.0);
  EXPECT_EQ(e->anim_frame, 2);
  entity_animate(0.5);
  EXPECT_EQ(e->anim_back, 1.0);
  EXPECT_DOUBLE_EQ(e->anim_time, 32 - 32.0 / 3);
}

TEST_F(EntityTest, AnimationWithOneOrNoFramesPerRowStaysOnOffsetZero) {
  struct Case {
    int frames_per_row;
    double final_time;
  } cases[] = {{1, 32}, {0, -1}};
  for (const Case& c : cases) {
    Entity* e = sprite(0, 0, 1, 1);
    e->frames_per_row = c.frames_per_row;
    for (int i = 0; i < 40; i++) {
      entity_animate(4);
      ASSERT_EQ(e->anim_frame, 0.0) << c.frames_per_row;
      ASSERT_TRUE(std::isfinite(e->anim_time));
      ASSERT_GE(e->anim_time, 0.0);
      ASSERT_LE(e->anim_time, 36.0);
    }
    if (c.final_time >= 0) {
      EXPECT_EQ(e->anim_time, c.final_time);
    }
  }
}

}  // namespace

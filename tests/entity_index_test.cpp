// The tile-map index against the full scan: each case builds a small world whose actions
// make, change and delete tile maps during the pass, runs it once with the full scan and
// once with the index, and compares every position and every entity_move result.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/image/image.h"
#include "tests/engine_seam.h"
#include "tests/support.h"

using namespace tmtest;

namespace {

constexpr int TILESET = 7;  // 16 x 16 cells
constexpr int PASSES = 7;
constexpr double WALL_X = 100;  // a wall 2 cells wide and 8 high: x 100..132, y 0..128

// What an entity's action does, kept in its data area.
enum Op { MAKE_MAP, GHOST, SOLID, RELEASE, TAKE_OUT, TEAM_0, TEAM_1 };
struct Script {
  double dx = 0;   // x step of the action's own move each pass
  int when = 0;    // the pass in which its event happens
  int target = 0;  // the slot its event works on
  Op op = MAKE_MAP;
};

int s_pass = 0;
std::vector<std::string> s_log;
std::vector<TileMap*> s_taken_blocks;  // blocks of records taken out by hand, freed after a run

Script script() {
  Script s;
  memcpy(&s, g_entity_data, sizeof s);
  return s;
}

void note(const char* what, int value) {
  char line[96];
  snprintf(line, sizeof line, "pass %d slot %d %s %d", s_pass, int(g_entity_current - g_entities),
           what, value);
  s_log.push_back(line);
}

// After every pass: where everything is, and what it is.
void note_table() {
  for (unsigned i = 0; i < g_entity_high; i++) {
    const Entity& e = g_entities[i];
    char line[160];
    snprintf(line, sizeof line, "pass %d slot %u active %d team %d at %.17g %.17g %.17g", s_pass, i,
             e.active, e.team, e.x, e.y, e.z);
    s_log.push_back(line);
  }
}

TileMap* wall_block() {
  TileMap* m = entity_tilemap_new(TILESET, 2, 8, 2);
  std::fill_n(entity_tilemap_cells(m), 16, 1);
  entity_tilemap_hits(m)[1] = 1;
  return m;
}

void make_wall(Entity* e) {
  e->team = ENTITY_TEAM_TILEMAP;
  e->x = WALL_X;
  e->y = 0;
  if (!e->map) e->map = wall_block();
}

// Fills the record an entity_create just made: what a game does through g_entity_last.
Entity* set_up(int team, double x, double y, Script s) {
  Entity* e = g_entity_last;
  e->team = team;
  e->x = x;
  e->y = y;
  e->half_w = e->half_h = 4;
  memcpy(e->data, &s, sizeof s);
  return e;
}

// ---- Actions ----

int walk_action() {
  Script s = script();
  if (s.dx != 0) note("move", entity_move(s.dx, 0, 0));
  return 1;
}

int keep_action() { return 1; }

int fading_action() { return s_pass != script().when; }

// Its own action makes it a wall, then asks whether a sprite inside the wall collides.
int becoming_wall_action() {
  Script s = script();
  if (s_pass == s.when) {
    make_wall(g_entity_current);
    note("probe", entity_collides(&g_entities[s.target]));
  }
  return 1;
}

// A walker that creates a wall, then takes its own step.
int wall_maker_action() {
  if (s_pass == script().when) {
    entity_create(keep_action);
    make_wall(g_entity_last);
  }
  return walk_action();
}

// A walker that creates a walker owning a block where the wall stands (team 1 all the
// same: it blocks nothing).
int sprite_maker_action() {
  if (s_pass == script().when) {
    entity_create(walk_action);
    set_up(ENTITY_TEAM_SPRITE, WALL_X, 0, {.dx = 6})->map = wall_block();
  }
  return walk_action();
}

// A walker that creates eight walkers and a wall, growing the table on the way.
int growing_maker_action() {
  if (s_pass == script().when) {
    for (int i = 0; i < 9; i++) {
      entity_create(i == 6 ? keep_action : walk_action);
      if (i == 6)
        make_wall(g_entity_last);
      else
        set_up(ENTITY_TEAM_SPRITE, i % 2 ? 76 : 136, 10 + 12 * i, {.dx = i % 2 ? 6.0 : -6.0});
    }
  }
  return walk_action();
}

// Changes another record.
int writing_action() {
  Script s = script();
  if (s_pass != s.when) return 1;
  Entity* e = &g_entities[s.target];
  switch (s.op) {
    case MAKE_MAP:
      make_wall(e);
      break;
    case GHOST:
      e->ghost = 1;
      break;
    case SOLID:
      e->ghost = 0;
      break;
    case RELEASE:
      mem_free(e->map);
      e->map = nullptr;
      break;
    case TAKE_OUT:  // as a deletion does, but the block stays readable
      e->active = 0;
      g_entity_count.fetch_sub(1);
      s_taken_blocks.push_back(e->map);
      break;
    case TEAM_0:
      e->team = ENTITY_TEAM_NONE;
      break;
    case TEAM_1:
      e->team = ENTITY_TEAM_SPRITE;
      break;
  }
  return 1;
}

// A wall on odd passes, a sprite on even ones.
int switching_action() {
  make_wall(g_entity_current);
  g_entity_current->team = s_pass % 2 ? ENTITY_TEAM_TILEMAP : ENTITY_TEAM_SPRITE;
  return 1;
}

// ---- Worlds ----

// A sprite driven by action; its step and its event in the script.
Entity* sprite(EntityAction action, double x, double y, Script s) {
  entity_create(action);
  return set_up(ENTITY_TEAM_SPRITE, x, y, s);
}
// Walkers start 12 units short of the wall's reach and step 6 a pass, so while a wall
// stands each is blocked from its second pass on. They drift down by their velocity.
Entity* walker(double x, int row, double dx) {
  Entity* e = sprite(walk_action, x, 10 + 12 * row, {.dx = dx});
  e->vel_y = 1;
  return e;
}
void walkers(int row) {
  walker(70, row, 6);
  walker(142, row, -6);
}
// A team-0 record.
Entity* add(EntityAction action, Script s = {}) {
  entity_create(action);
  return set_up(ENTITY_TEAM_NONE, 0, 0, s);
}
Entity* wall(EntityAction action = keep_action, Script s = {}) {
  Entity* e = add(action, s);
  make_wall(e);
  return e;
}

// Another action changes the wall in slot 2 in pass 2; walkers move before and after both.
void changed_wall(Op op, bool ghost) {
  walkers(0);                                               // 0, 1
  wall()->ghost = ghost;                                    // 2
  walkers(1);                                               // 3, 4
  add(writing_action, {.when = 2, .target = 2, .op = op});  // 5
  walkers(2);                                               // 6, 7
}
void map_ghosted() { changed_wall(GHOST, false); }
void map_made_solid() { changed_wall(SOLID, true); }
void map_block_released() { changed_wall(RELEASE, false); }
void map_taken_out() { changed_wall(TAKE_OUT, false); }
void map_made_team_0() { changed_wall(TEAM_0, false); }
void map_made_a_sprite() { changed_wall(TEAM_1, false); }

void no_maps() {
  for (int r = 0; r < 3; r++) walkers(r);
}

void maps_before_the_pass() {
  walkers(0);
  wall();
  walkers(1);
  wall()->ghost = 1;  // blocks nothing
  walkers(2);
  add(keep_action)->team = ENTITY_TEAM_TILEMAP;  // a team-2 record without a block blocks nothing
  walkers(3);
}

void own_action_makes_a_map() {
  walkers(0);                                           // 0, 1
  walker(116, 5, 0);                                    // 2: standing inside the wall
  add(becoming_wall_action, {.when = 2, .target = 2});  // 3
  walkers(1);                                           // 4, 5
}

void created_then_moved_into() {
  walkers(0);                                               // 0, 1
  sprite(wall_maker_action, 76, 60, {.dx = 6, .when = 2});  // 2: steps into its new wall
  walkers(1);                                               // 3, 4
}

void created_in_a_freed_slot_below() {
  walkers(0);                                               // 0, 1
  add(fading_action, {.when = 2});                          // 2: freed in pass 2
  walkers(1);                                               // 3, 4
  sprite(wall_maker_action, 70, 60, {.dx = 6, .when = 2});  // 5: its wall takes slot 2
  walkers(2);                                               // 6, 7
}

void map_deletes_itself() {
  walkers(0);
  wall(fading_action, {.when = 4});
  walkers(1);
}

void map_deleted_and_its_slot_reused() {
  walkers(0);                                                 // 0, 1
  wall(fading_action, {.when = 4});                           // 2
  walkers(1);                                                 // 3, 4
  sprite(sprite_maker_action, 70, 60, {.dx = 6, .when = 4});  // 5: its sprite takes slot 2
  walkers(2);                                                 // 6, 7
}

void another_action_makes_a_map_above_it() {
  walkers(0);                                     // 0, 1
  add(writing_action, {.when = 2, .target = 3});  // 2
  add(keep_action);                               // 3: made a wall, then runs its action
  walkers(1);                                     // 4, 5
}

void another_action_makes_a_map_below_it() {
  walkers(0);                                     // 0, 1
  add(keep_action);                               // 2: made a wall after every walker moved
  walkers(1);                                     // 3, 4
  add(writing_action, {.when = 2, .target = 2});  // 5
}

void switching_between_map_and_sprite() {
  walkers(0);
  add(switching_action);
  walkers(1);
}

void moving_map_against_sprites() {
  walkers(0);
  wall(walk_action, {.dx = -6})->x = 130;  // reaches the standing sprites in pass 4
  for (int r = 1; r < 4; r++) walker(90, r, 0);
  walkers(4);
}

void table_grows_while_a_map_is_created() {
  walkers(0);  // 0, 1
  while (g_entity_high < 250) add(keep_action);
  sprite(growing_maker_action, 76, 100, {.dx = 6, .when = 2});  // 250: the table grows at 256
}

void game_writes_between_passes() {
  walkers(0);        // 0, 1
  add(keep_action);  // 2
  walkers(1);        // 3, 4
}
void game_writes_between_passes_then(int pass) {
  if (pass == 1) make_wall(&g_entities[2]);  // an existing record becomes a wall
  if (pass == 2) {
    wall()->x = 200;                    // a second wall far right
    g_entity_current = &g_entities[4];  // and a walker moved by hand into it at once
    note("by hand", entity_move(70, 0, 0));
  }
  if (pass == 3) g_entities[2].ghost = 1;
}

struct Case {
  const char* what;
  void (*build)();
  void (*between)(int pass);  // what the game does after a pass, outside it
  bool blocks;                // some move is blocked in the full scan's run
};

const Case kCases[] = {
    {"no tile maps", no_maps, nullptr, false},
    {"maps set up before the pass, a ghost and one without a block among them",
     maps_before_the_pass, nullptr, true},
    {"its own action makes it a map and tests a sprite inside it", own_action_makes_a_map, nullptr,
     true},
    {"an action creates a map, fills it through g_entity_last, then moves into it",
     created_then_moved_into, nullptr, true},
    {"the created map takes a slot freed below the creator earlier in the pass",
     created_in_a_freed_slot_below, nullptr, true},
    {"a map's action returns 0", map_deletes_itself, nullptr, true},
    {"a map's action returns 0 and a sprite owning a block takes its slot in the same pass",
     map_deleted_and_its_slot_reused, nullptr, true},
    {"another action makes a record above it a map", another_action_makes_a_map_above_it, nullptr,
     true},
    {"another action makes a record below it a map", another_action_makes_a_map_below_it, nullptr,
     true},
    {"another action ghosts a map", map_ghosted, nullptr, true},
    {"another action makes a ghost map solid", map_made_solid, nullptr, true},
    {"another action releases a map's block", map_block_released, nullptr, true},
    {"another action takes a map out of the table (active 0)", map_taken_out, nullptr, true},
    {"another action sets a map's team to 0", map_made_team_0, nullptr, true},
    {"another action makes a map a sprite", map_made_a_sprite, nullptr, true},
    {"a record is a map on odd passes and a sprite on even ones", switching_between_map_and_sprite,
     nullptr, true},
    {"a moving map is blocked by sprites", moving_map_against_sprites, nullptr, true},
    {"the table grows in the action that creates a map", table_grows_while_a_map_is_created,
     nullptr, true},
    {"the game makes maps between passes and moves a sprite by hand", game_writes_between_passes,
     game_writes_between_passes_then, true},
};

class EntityIndexTest : public EngineFixture {
 protected:
  void SetUp() override {
    g_time_step = 1.0;
    image_slot_sizes(TILESET, 16, 16, 1);
    table_start();
  }
  void TearDown() override { g_entity_full_scan = 0; }

  // SCAN and INDEX call the pass as a tool would; AFTER_PUBLISH as the host does, with a
  // publication after every change to the table between passes; SOME_SKIPPED as the host
  // does when frames are slow, every other pass leaving the last list in place instead.
  enum Way { INDEX, SCAN, AFTER_PUBLISH, SOME_SKIPPED };
  static std::vector<std::string> run(const Case& c, int way) {
    entity_clear_all();
    g_entity_full_scan = way == SCAN;
    s_log.clear();
    s_pass = 0;
    c.build();
    bool host = way == AFTER_PUBLISH || way == SOME_SKIPPED;
    if (host) entity_publish();
    for (s_pass = 1; s_pass <= PASSES; s_pass++) {
      if (host)
        entity_update_all_after_publish();
      else
        entity_update_all();
      note_table();
      if (c.between) c.between(s_pass);
      if (way == SOME_SKIPPED && s_pass % 2)
        entity_publish_skipped();
      else if (host)
        entity_publish();
    }
    for (TileMap* block : s_taken_blocks) mem_free(block);
    s_taken_blocks.clear();
    return s_log;
  }
};

size_t blocked_moves(const std::vector<std::string>& log) {
  return std::count_if(log.begin(), log.end(), [](const std::string& line) {
    return line.ends_with(" move 0") || line.ends_with(" by hand 0");
  });
}

TEST_F(EntityIndexTest, TheIndexedPassMovesAsTheFullScanDoes) {
  for (const Case& c : kCases) {
    std::vector<std::string> scan = run(c, SCAN);
    EXPECT_EQ(blocked_moves(scan) > 0, c.blocks) << c.what;
    // The index built by the pass's own walk, and taken from the last publication's.
    for (Way way : {INDEX, AFTER_PUBLISH, SOME_SKIPPED}) {
      std::vector<std::string> index = run(c, way);
      auto diff = std::mismatch(scan.begin(), scan.end(), index.begin(), index.end());
      if (diff.first != scan.end() || diff.second != index.end()) {
        ADD_FAILURE() << c.what
                      << (way == INDEX           ? " (index)"
                          : way == AFTER_PUBLISH ? " (index after a publication)"
                                                 : " (index with every other publication skipped)")
                      << "\n  full scan: " << (diff.first != scan.end() ? *diff.first : "(end)")
                      << "\n  index:     " << (diff.second != index.end() ? *diff.second : "(end)");
      }
    }
    EXPECT_TRUE(BoxLog::taken().empty()) << c.what;
  }
}

// The one write the index sees late: an action that makes another, existing record a map.
// A sprite moving after the write in the same pass passes through; from the next pass on
// the map blocks, as the full scan's does at once.
TEST_F(EntityIndexTest, AMapMadeByAnotherActionBlocksFromTheNextPass) {
  Case c = {"",
            [] {
              add(keep_action);                               // 0: made a wall in pass 2
              add(writing_action, {.when = 2, .target = 0});  // 1
              walker(70, 0, 6);                               // 2: at 76 after pass 1
            },
            nullptr, true};
  auto moves = [](const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const std::string& line : log)
      if (line.find(" move ") != std::string::npos) out.push_back(line);
    return out;
  };
  auto expected = [](int second_pass) {
    std::vector<std::string> out;
    for (int pass = 1; pass <= PASSES; pass++)
      out.push_back("pass " + std::to_string(pass) + " slot 2 move " +
                    (pass == 1 || pass == second_pass ? "1" : "0"));
    return out;
  };
  EXPECT_EQ(moves(run(c, SCAN)), expected(0));           // blocked from its second step on
  EXPECT_EQ(moves(run(c, INDEX)), expected(2));          // its second step goes through
  EXPECT_EQ(moves(run(c, AFTER_PUBLISH)), expected(2));  // the same
  EXPECT_EQ(moves(run(c, SOME_SKIPPED)), expected(2));   // the same
}

// A pass that follows a publication takes the maps it found; a map created since, or a
// table set up afresh since, makes the pass walk the table after all.
TEST_F(EntityIndexTest, APassAfterAPublicationSeesMapsMadeSince) {
  for (bool afresh : {false, true}) {
    SCOPED_TRACE(afresh ? "table set up afresh" : "a creation");
    entity_clear_all();
    walker(94, 0, 6);  // would step into the wall's reach at once
    entity_publish();
    if (afresh) {
      entity_clear_all();
      walker(94, 0, 6);
    }
    wall();
    s_log.clear();
    s_pass = 1;
    entity_update_all_after_publish();
    ASSERT_EQ(s_log.size(), 1u);
    EXPECT_EQ(s_log[0], "pass 1 slot 0 move 0");
  }
}

// The index is the pass's own machinery: passes over maps, and creations and deletions of
// maps during them, count only the maps' blocks.
TEST_F(EntityIndexTest, TheIndexAllocatesNothingCounted) {
  for (int r = 0; r < 4; r++) walkers(r);
  wall();
  add(wall_maker_action, {.when = 2});
  wall(fading_action, {.when = 3});
  int32_t allocs = g_mem_allocs.load(), frees = g_mem_frees.load();
  for (s_pass = 1; s_pass <= 4; s_pass++) entity_update_all();
  EXPECT_EQ(g_mem_allocs.load(), allocs + 1);  // the wall made in pass 2
  EXPECT_EQ(g_mem_frees.load(), frees + 1);    // the wall deleted in pass 3
}

}  // namespace

// Overlaps between entities: entity_boxes_overlap on boxes that overlap, touch or have no
// size, and entity_find_overlap during the pass against the full scan of the table. Every
// query an action makes is compared on the spot with the scan; each world also names
// answers it must produce, so that it shows the behaviour it is about.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "tests/engine_seam.h"
#include "tests/support.h"

using namespace tmtest;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

Entity box(double x, double y, double half_w, double half_h) {
  Entity e{};
  e.x = x;
  e.y = y;
  e.half_w = half_w;
  e.half_h = half_h;
  return e;
}

// ---- entity_boxes_overlap ----

struct PairCase {
  const char* what;
  Entity a, b;
  int overlaps;
};

const PairCase kPairs[] = {
    {"the same box", box(0, 0, 8, 8), box(0, 0, 8, 8), 1},
    {"one inside the other", box(0, 0, 8, 8), box(1, 2, 1, 1), 1},
    {"crossing at a corner", box(0, 0, 8, 8), box(15, 15, 8, 8), 1},
    {"sharing a sliver", box(0, 0, 8, 8), box(15.999, 0, 8, 8), 1},
    {"a thin bar through a box", box(0, 0, 8, 8), box(0, 0, 100, 0.5), 1},
    {"touching along the right edge", box(0, 0, 8, 8), box(16, 0, 8, 8), 0},
    {"touching along the bottom edge", box(0, 0, 8, 8), box(3, 16, 8, 8), 0},
    {"touching at a corner", box(0, 0, 8, 8), box(16, -16, 8, 8), 0},
    {"apart", box(0, 0, 8, 8), box(40, 0, 8, 8), 0},
    {"overlapping across but not down", box(0, 0, 8, 8), box(4, 30, 8, 8), 0},
    {"a box of zero width inside another", box(0, 0, 0, 8), box(0, 0, 8, 8), 0},
    {"two boxes of zero size at one point", box(5, 5, 0, 0), box(5, 5, 0, 0), 0},
    {"a box of negative size inside another", box(0, 0, -2, -2), box(0, 0, 8, 8), 0},
    {"a NaN position", box(NaN, 0, 8, 8), box(0, 0, 8, 8), 0},
    {"a NaN half size", box(0, 0, 8, NaN), box(0, 0, 8, 8), 0},
    {"an infinite position", box(INF, 0, 8, 8), box(1e300, 0, 1e300, 8), 0},
    {"an infinite half size covers everything", box(0, 0, INF, INF), box(-1e30, 1e30, 1e20, 1e20),
     1},
    {"infinite position and half size", box(INF, 0, INF, 8), box(0, 0, 8, 8), 0},
    {"far out, overlapping", box(1e15, -1e15, 8, 8), box(1e15 + 10, -1e15, 8, 8), 1},
    {"huge boxes", box(-1e300, 0, 1e300, 1), box(1e299, 0, 1e300, 1), 1},
};

TEST(EntityOverlaps, SharedAreaOnly) {
  for (const PairCase& c : kPairs) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(entity_boxes_overlap(&c.a, &c.b), c.overlaps);
    EXPECT_EQ(entity_boxes_overlap(&c.b, &c.a), c.overlaps);
  }
  Entity e = box(0, 0, 8, 8);
  EXPECT_EQ(entity_boxes_overlap(&e, nullptr), 0);
  EXPECT_EQ(entity_boxes_overlap(nullptr, &e), 0);
}

// ---- entity_find_overlap in the pass ----

constexpr int NO_ASK = std::numeric_limits<int>::min();

// What an entity's action does, kept in its data area: it asks for `ask` every pass (first
// thing), and in pass `when` does `op`, then asks again.
enum Op {
  NONE,
  JUMP,              // moves itself to (a, b)
  PUSH,              // moves the entity its first question found to (a, b)
  MOVE_OTHER,        // moves the record in slot `arg` to (a, b)
  CREATE,            // creates `count` entities of team `arg`, half size 8, at (a + 40 k, b)
  CREATE_THEN_MOVE,  // creates one of team `arg` at (a, b), asks, then moves it 500 down
  DIE,               // returns 0
  BECOME_TEAM,       // its team becomes `arg`
  RESIZE,            // its half sizes become a and b
};
struct Script {
  int ask = NO_ASK;
  int when = 0;
  Op op = NONE;
  double a = 0, b = 0;
  int arg = 0;
  int count = 1;
  int ask_created = NO_ASK;  // what the entities it creates ask for
};

int s_pass = 0;
std::vector<std::string> s_log;         // every answer
std::vector<std::string> s_mismatches;  // answers that differ from the scan's
int s_found = 0;                        // answers that were not null

Script script() {
  Script s;
  memcpy(&s, g_entity_data, sizeof s);
  return s;
}

int slot_of(const Entity* e) { return e ? int(e - g_entities) : -1; }

std::string answer_line(int pass, int slot, int team, int got) {
  char line[96];
  if (got < 0)
    snprintf(line, sizeof line, "pass %d slot %d asks team %d: none", pass, slot, team);
  else
    snprintf(line, sizeof line, "pass %d slot %d asks team %d: %d", pass, slot, team, got);
  return line;
}

// entity_find_overlaps asked beside entity_find_overlap, and compared with every match the
// scan finds: the count, and the first kAllMax in slot order.
bool s_check_all = false;
std::vector<std::string> s_all_mismatches;
int s_all_many = 0;  // answers with more than one match
constexpr int kAllMax = 4;

void ask_all(int team) {
  Entity* out[kAllMax + 1] = {};
  int count = entity_find_overlaps(g_entity_current, team, out, kAllMax);
  std::vector<int> want;
  for (unsigned i = 0; i < g_entity_high; i++) {
    Entity* e = &g_entities[i];
    if (e != g_entity_current && e->active && e->team == team && entity_boxes_overlap(g_entity_current, e))
      want.push_back(int(i));
  }
  std::string got_line, want_line;
  for (int k = 0; k < std::min(count, kAllMax); k++) got_line += " " + std::to_string(slot_of(out[k]));
  for (size_t k = 0; k < std::min(want.size(), size_t{kAllMax}); k++) want_line += " " + std::to_string(want[k]);
  got_line += " of " + std::to_string(count);
  want_line += " of " + std::to_string(want.size());
  if (out[kAllMax]) got_line += " and past max";
  if (got_line != want_line)
    s_all_mismatches.push_back(answer_line(s_pass, slot_of(g_entity_current), team, -1) + " all:" + got_line +
                               ", the scan says" + want_line);
  if (count > 1) s_all_many++;
}

Entity* ask(int team) {
  Entity* got = entity_find_overlap(team);
  if (s_check_all) ask_all(team);
  Entity* want = entity_overlap_scan(g_entity_current, team);
  int slot = slot_of(g_entity_current);
  std::string line = answer_line(s_pass, slot, team, slot_of(got));
  s_log.push_back(line);
  if (got != want)
    s_mismatches.push_back(line + ", the scan says " + std::to_string(slot_of(want)));
  if (got) s_found++;
  return got;
}

Entity* set_up(int team, double x, double y, double half, Script s) {
  Entity* e = g_entity_last;
  e->team = team;
  e->x = x;
  e->y = y;
  e->half_w = e->half_h = half;
  memcpy(e->data, &s, sizeof s);
  return e;
}

int actor() {
  Script s = script();
  Entity* first = s.ask != NO_ASK ? ask(s.ask) : nullptr;
  if (s_pass != s.when) return 1;
  Entity* self = g_entity_current;
  switch (s.op) {
    case NONE:
      break;
    case JUMP:
      self->x = s.a;
      self->y = s.b;
      break;
    case PUSH:
      if (first) {
        first->x = s.a;
        first->y = s.b;
      }
      break;
    case MOVE_OTHER:
      g_entities[s.arg].x = s.a;
      g_entities[s.arg].y = s.b;
      break;
    case CREATE:
      for (int k = 0; k < s.count; k++) {
        entity_create(actor);
        set_up(s.arg, s.a + 40 * k, s.b, 8, {.ask = s.ask_created});
      }
      break;
    case CREATE_THEN_MOVE:
      entity_create(actor);
      set_up(s.arg, s.a, s.b, 8, {});
      ask(s.ask);
      g_entity_last->y += 500;
      break;
    case DIE:
      return 0;
    case BECOME_TEAM:
      g_entity_current->team = s.arg;
      break;
    case RESIZE:
      g_entity_current->half_w = s.a;
      g_entity_current->half_h = s.b;
      break;
  }
  if (s.ask != NO_ASK) ask(s.ask);
  return 1;
}

Entity* add(int team, double x, double y, Script s = {}, double half = 8) {
  entity_create(actor);
  return set_up(team, x, y, half, s);
}

// Slot 0 of every world asks first, far from the rest, so the grid is built before the
// other actions run and what they change must be caught up with.
void early_asker() { add(1, -5000, -5000, {.ask = 1}); }

// ---- Worlds: slots in the comments ----

// No early asker: the grid is built at slot 2's question, after slots 0 and 1 moved, and
// before slot 3 does.
void built_late() {
  add(1, 0, 0, {.when = 2, .op = JUMP, .a = 400, .b = 0});    // 0
  add(1, 900, 0, {.when = 2, .op = JUMP, .a = 0, .b = 0});    // 1
  add(3, 2, 2, {.ask = 1});                                   // 2
  add(1, 0, 600, {.when = 2, .op = JUMP, .a = 800, .b = 0});  // 3
  add(3, 800, 4, {.ask = 1});                                 // 4
  add(3, 400, 4, {.ask = 1});                                 // 5
}

void lowest_slot_first() {
  early_asker();                                            // 0
  add(3, 0, 0, {.ask = 1});                                 // 1: asks among three of team 1 over it
  add(1, 300, 0, {.when = 2, .op = JUMP, .a = 2, .b = 1});  // 2: joins them in pass 2
  for (int k = 0; k < 3; k++) add(1, 4 - k, k);             // 3, 4, 5
  add(1, 1, 1, {.ask = 1});                                 // 6: asks after slot 2 joined
}

void the_asker_itself_and_other_teams() {
  early_asker();               // 0
  add(1, 0, 0, {.ask = 1});    // 1: alone in its team here
  add(2, 0, 0, {.ask = 2});    // 2: alone in its team here
  add(3, 2, 2, {.ask = 1});    // 3
  add(2, 900, 0, {.ask = 7});  // 4: asks for a team nobody is in
}

void teams_of_any_number() {
  constexpr int HIGH = std::numeric_limits<int>::max();
  constexpr int LOW = std::numeric_limits<int>::min() + 1;
  early_asker();                    // 0
  add(-7, 0, 0, {.ask = 1000000});  // 1
  add(1000000, 3, 0, {.ask = -7});  // 2
  add(HIGH, 0, 3, {.ask = LOW});    // 3
  add(LOW, 3, 3, {.ask = HIGH});    // 4
  add(0, 1, 1, {.ask = 0});         // 5: team 0 is a team too
  add(0, 2, 2);                     // 6
}

void touching_edges() {
  early_asker();  // 0
  // A lattice of 16-unit boxes laid edge to edge: each touches its neighbours only.
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) add(1, 16 * c, 16 * r, {.ask = 1});  // 1..16
  add(1, 24, 24, {.ask = 1}, 1);  // 17: a small box on the corner of four
}

void deleted_in_the_pass() {
  early_asker();                           // 0
  add(1, 0, 0, {.when = 2, .op = DIE});    // 1: gone in pass 2
  add(1, 0, 0, {.ask = 1});                // 2
  add(1, 500, 0, {.when = 3, .op = DIE});  // 3: gone in pass 3
  add(1, 500, 0, {.ask = 1});              // 4
}

void created_and_asked_by_its_creator() {
  early_asker();                                                                // 0
  add(1, 0, 0, {.ask = 1, .when = 2, .op = CREATE, .a = 4, .b = 0, .arg = 1});  // 1 -> 3
  add(1, 800, 0);                                                               // 2
}

void created_then_moved_by_its_creator() {
  early_asker();                                                                    // 0
  add(1, 0, 0, {.ask = 1, .when = 2, .op = CREATE_THEN_MOVE, .a = 300, .arg = 2});  // 1 -> 4
  add(1, 300, 0, {.ask = 2});                                                       // 2
  add(1, 300, 500, {.ask = 2});                                                     // 3
}

void created_in_a_freed_slot_below() {
  early_asker();                                                          // 0
  add(1, 0, 0, {.when = 2, .op = DIE});                                   // 1: freed
  add(1, 100, 0, {.when = 2, .op = CREATE, .a = 500, .b = 0, .arg = 1});  // 2: -> 1
  add(1, 500, 0, {.ask = 1});                                             // 3
  add(1, 0, 0, {.ask = 1});                                               // 4: not at the old place
}

void created_past_the_tables_growth() {
  early_asker();                // 0
  add(1, -300, 0, {.ask = 1});  // 1
  // 2: creates 300 entities in pass 2, which grows the table from 256 records; they ask
  // for team 1 themselves when their slots come up in the same pass.
  add(1, -100, 0,
      {.when = 2, .op = CREATE, .a = 1000, .b = 0, .arg = 1, .count = 300, .ask_created = 1});
  add(1, 1000 + 40 * 299, 0, {.ask = 1});      // 3: by the last
  add(1, 1000 + 40 * 150 + 4, 4, {.ask = 1});  // 4: by the 151st
  add(1, -300, 0, {.ask = 1});                 // 5
}

void moved_by_their_own_actions() {
  early_asker();                                            // 0
  add(1, 0, 0, {.when = 2, .op = JUMP, .a = 300, .b = 0});  // 1: jumps far
  add(1, 300, 0, {.ask = 1});                               // 2: finds it there
  add(1, 0, 0, {.ask = 1});                                 // 3: not where it was
  Entity* walker = add(1, 0, 100);                          // 4: walks 40 a pass
  walker->vel_x = 40;
  add(1, 120, 100, {.ask = 1});                                     // 5: reached in pass 3
  add(1, 0, 5000, {.when = 2, .op = JUMP, .a = 1e12, .b = -1e12});  // 6: jumps very far
  add(1, 1e12, -1e12, {.ask = 1});                                  // 7
}

void pushed_by_the_asker() {
  early_asker();                                                      // 0
  add(3, 700, 0, {.ask = 1});                                         // 1: below the pusher
  add(1, 2, 0);                                                       // 2: pushed in pass 2
  add(1, 0, 0, {.ask = 1, .when = 2, .op = PUSH, .a = 700, .b = 0});  // 3
  add(1, 700, 4, {.ask = 1});                                         // 4: finds it there
  add(1, 0, 4, {.ask = 1});                                           // 5: not where it was
}

void team_changed() {
  early_asker();                                           // 0
  add(1, 0, 0, {.when = 2, .op = BECOME_TEAM, .arg = 5});  // 1
  add(1, 0, 0, {.ask = 5});                                // 2
  add(5, 0, 0, {.ask = 1});                                // 3
}

void size_changed() {
  early_asker();                                                   // 0
  add(1, 0, 0, {.when = 2, .op = RESIZE, .a = 2000, .b = 10});     // 1: becomes huge
  add(1, 1500, 0, {.ask = 1});                                     // 2
  add(1, 400, 400, {.when = 2, .op = RESIZE, .a = 8, .b = 8}, 0);  // 3: gains a size
  add(1, 404, 404, {.ask = 1});                                    // 4
  add(1, 0, 0, {.when = 3, .op = RESIZE, .a = 0, .b = 0});         // 5: loses it
  add(1, 0, 0, {.ask = 1});                                        // 6
}

void nan_and_huge() {
  early_asker();                                                    // 0
  add(1, NaN, 0, {.ask = 1});                                       // 1
  add(1, 0, NaN, {.ask = 1});                                       // 2
  add(1, INF, 0, {.ask = 1});                                       // 3
  add(1, -1e300, 1e300, {.ask = 1});                                // 4
  add(1, 0, 0, {.ask = 1}, 1e300);                                  // 5: covers everything
  add(1, 5, 5, {.ask = 1}, INF);                                    // 6: covers everything
  add(4, 3e9, -3e9, {.ask = 4});                                    // 7: past the grid's range
  add(5, 3e9 + 1, -3e9, {.ask = 4});                                // 8
  add(1, 0, 0, {.when = 2, .op = JUMP, .a = NaN, .b = 0});          // 9: gets lost
  add(4, 20, 0, {.when = 2, .op = JUMP, .a = 3e9 + 2, .b = -3e9});  // 10
  add(1, 40, 40, {.ask = 1});                                       // 11
  add(2, 0, 0, {.ask = 2});                                         // 12: alone among the big
}

// Many boxes of mixed sizes, moving, jumping and changing teams; a few huge. (An action
// moving a record it did not get from entity_find_overlap is seen late, deliberately:
// below.)
void crowd_of(int teams, unsigned seed) {
  std::mt19937 rng(seed);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  early_asker();
  for (int i = 0; i < 400; i++) {
    Script s;
    s.ask = int(rng() % teams) + 1;
    if (rng() % 4 == 0) {
      s.when = int(rng() % 4) + 1;
      const Op ops[] = {JUMP, PUSH, CREATE, DIE, BECOME_TEAM, RESIZE};
      s.op = ops[rng() % 6];
      s.a = uniform(0, 600);
      s.b = uniform(0, 600);
      s.arg = int(rng() % teams) + 1;
      if (s.op == RESIZE) s.a = s.b = rng() % 10 ? uniform(1, 20) : uniform(100, 400);
      s.ask_created = int(rng() % teams) + 1;
    }
    double half = rng() % 20 ? uniform(2, 20) : uniform(50, 300);
    Entity* e = add(int(rng() % teams) + 1, uniform(0, 600), uniform(0, 600), s, half);
    e->half_h = half * uniform(0.5, 2);
    e->vel_x = uniform(-10, 10);
    e->vel_y = uniform(-10, 10);
  }
}
void crowd() { crowd_of(3, 7); }
// Teams of the game's own (above 2) are moved like sprites, and blocked by tile maps.
void crowd_of_game_teams() { crowd_of(6, 11); }

struct Case {
  const char* what;
  void (*build)();
  std::vector<std::string> answers;  // among the answers given
};

const Case kCases[] = {
    {"the grid built at a later slot's question",
     built_late,
     {"pass 1 slot 2 asks team 1: 0", "pass 2 slot 2 asks team 1: 1",
      "pass 2 slot 4 asks team 1: 3", "pass 2 slot 5 asks team 1: 0"}},
    {"the lowest slot first, also when it moved in since the grid was built",
     lowest_slot_first,
     {"pass 1 slot 1 asks team 1: 3", "pass 2 slot 1 asks team 1: 3",
      "pass 1 slot 6 asks team 1: 3", "pass 2 slot 6 asks team 1: 2",
      "pass 3 slot 1 asks team 1: 2"}},
    {"never the asker itself; other teams left out",
     the_asker_itself_and_other_teams,
     {"pass 1 slot 1 asks team 1: none", "pass 1 slot 2 asks team 2: none",
      "pass 1 slot 3 asks team 1: 1", "pass 1 slot 4 asks team 7: none"}},
    {"teams of any number",
     teams_of_any_number,
     {"pass 1 slot 1 asks team 1000000: 2", "pass 1 slot 2 asks team -7: 1",
      "pass 1 slot 3 asks team -2147483647: 4", "pass 1 slot 4 asks team 2147483647: 3",
      "pass 1 slot 5 asks team 0: 6"}},
    {"boxes that touch do not overlap",
     touching_edges,
     {"pass 1 slot 1 asks team 1: none", "pass 1 slot 6 asks team 1: 17",
      "pass 1 slot 17 asks team 1: 6"}},
    {"deleted during the pass",
     deleted_in_the_pass,
     {"pass 1 slot 2 asks team 1: 1", "pass 2 slot 2 asks team 1: none",
      "pass 2 slot 4 asks team 1: 3", "pass 3 slot 4 asks team 1: none"}},
    {"created during the pass and asked for by its creator",
     created_and_asked_by_its_creator,
     {"pass 1 slot 1 asks team 1: none", "pass 2 slot 1 asks team 1: 3"}},
    {"created during the pass, then moved by its creator",
     created_then_moved_by_its_creator,
     {"pass 2 slot 2 asks team 2: none", "pass 2 slot 3 asks team 2: 4"}},
    {"created during the pass in a slot freed below",
     created_in_a_freed_slot_below,
     {"pass 1 slot 3 asks team 1: none", "pass 2 slot 3 asks team 1: 1",
      "pass 2 slot 4 asks team 1: none"}},
    {"created during the pass, growing the table",
     created_past_the_tables_growth,
     {"pass 2 slot 3 asks team 1: 305", "pass 2 slot 4 asks team 1: 156",
      "pass 2 slot 305 asks team 1: 3", "pass 2 slot 5 asks team 1: 1"}},
    {"moved during the pass by their own actions and velocities",
     moved_by_their_own_actions,
     {"pass 1 slot 3 asks team 1: 1", "pass 2 slot 2 asks team 1: 1",
      "pass 2 slot 3 asks team 1: none", "pass 2 slot 5 asks team 1: none",
      "pass 3 slot 5 asks team 1: 4", "pass 2 slot 7 asks team 1: 6"}},
    {"pushed by the action that found it",
     pushed_by_the_asker,
     {"pass 2 slot 3 asks team 1: 2", "pass 2 slot 4 asks team 1: 2",
      "pass 2 slot 5 asks team 1: 3", "pass 3 slot 1 asks team 1: 2"}},
    {"team changed during the pass",
     team_changed,
     {"pass 1 slot 2 asks team 5: 3", "pass 2 slot 2 asks team 5: 1",
      "pass 2 slot 3 asks team 1: 2"}},
    {"size changed during the pass",
     size_changed,
     {"pass 1 slot 2 asks team 1: none", "pass 2 slot 2 asks team 1: 1",
      "pass 1 slot 4 asks team 1: none", "pass 2 slot 4 asks team 1: 3",
      "pass 2 slot 6 asks team 1: 1", "pass 3 slot 6 asks team 1: 1"}},
    {"NaN, infinite and huge positions and sizes",
     nan_and_huge,
     {"pass 1 slot 1 asks team 1: none", "pass 1 slot 11 asks team 1: 5",
      "pass 1 slot 5 asks team 1: 0", "pass 1 slot 6 asks team 1: 0",
      "pass 1 slot 8 asks team 4: 7", "pass 1 slot 7 asks team 4: none",
      "pass 3 slot 7 asks team 4: 10", "pass 1 slot 12 asks team 2: none"}},
    {"a crowd of the game's teams, as the one below", crowd_of_game_teams, {}},
    {"a crowd of mixed sizes, moving, jumping, pushing and changing", crowd, {}},
};

class EntityOverlapTest : public EngineFixture {
 protected:
  void SetUp() override {
    g_time_step = 1.0;
    table_start();
  }
  void TearDown() override {
    g_entity_full_scan = 0;
    s_check_all = false;
  }

  static void run(const Case& c, int passes) {
    entity_clear_all();
    s_log.clear();
    s_mismatches.clear();
    s_all_mismatches.clear();
    s_all_many = 0;
    s_found = 0;
    s_pass = 0;
    c.build();
    for (s_pass = 1; s_pass <= passes; s_pass++) entity_update_all();
  }
};

TEST_F(EntityOverlapTest, TheGridAnswersAsTheScanDoes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    run(c, 5);
    EXPECT_EQ(s_mismatches, std::vector<std::string>{});
    for (const std::string& line : c.answers)
      EXPECT_NE(std::find(s_log.begin(), s_log.end(), line), s_log.end()) << line;
    EXPECT_GT(s_found, 0);
    EXPECT_TRUE(BoxLog::taken().empty());
  }
}

// Every overlap, asked at each of those questions: the same as the full scan, during the
// pass (the grid) and with the scan forced; crowds of many matches go past `max`.
TEST_F(EntityOverlapTest, EveryOverlapAnswersAsTheScanDoes) {
  s_check_all = true;
  for (int full_scan : {0, 1}) {
    g_entity_full_scan = full_scan;
    int many = 0;
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.what);
      run(c, 5);
      EXPECT_EQ(s_all_mismatches, std::vector<std::string>{});
      EXPECT_EQ(s_mismatches, std::vector<std::string>{});
      many += s_all_many;
    }
    EXPECT_GT(many, 100);
  }
  EXPECT_TRUE(BoxLog::taken().empty());
}

// The crowd's answers are the same whether the queries look in the grid or scan.
TEST_F(EntityOverlapTest, TheCrowdGoesTheSameWayWithTheFullScan) {
  const Case& crowd_case = kCases[std::size(kCases) - 1];
  run(crowd_case, 6);
  std::vector<std::string> grid = s_log;
  g_entity_full_scan = 1;
  run(crowd_case, 6);
  EXPECT_EQ(grid, s_log);
  EXPECT_GT(s_found, 1000);
}

// An action that moves another record it neither created nor got from entity_find_overlap:
// the grid finds the record in its new place once a later query has swept its slot.
void moved_by_another_action() {
  early_asker();                                                            // 0
  add(1, 0, 0, {.when = 2, .op = MOVE_OTHER, .a = 700, .b = 0, .arg = 3});  // 1
  add(3, 700, 0, {.ask = 1});                                               // 2
  add(1, 0, 0);                                                             // 3: moved by slot 1
  add(3, 700, 4, {.ask = 1});                                               // 4
}

TEST_F(EntityOverlapTest, ARecordMovedByAnotherActionIsFoundOnceSwept) {
  run({"moved by another action", moved_by_another_action, {}}, 3);
  auto answered = [](const std::string& line) {
    return std::find(s_log.begin(), s_log.end(), line) != s_log.end();
  };
  EXPECT_TRUE(answered("pass 2 slot 2 asks team 1: none"));  // the scan would say 3
  EXPECT_TRUE(answered("pass 2 slot 4 asks team 1: 3"));
  EXPECT_TRUE(answered("pass 3 slot 2 asks team 1: 3"));
  EXPECT_EQ(s_mismatches,
            std::vector<std::string>{"pass 2 slot 2 asks team 1: none, the scan says 3"});
}

// Outside the pass, every slot of the table made the current entity in turn asks
// `ask(team)` for teams 0 to 3; the answers that were not null.
template <typename Ask>
int ask_from_every_slot(Ask ask) {
  int found = 0;
  for (int team = 0; team <= 3; team++) {
    for (unsigned i = 0; i < g_entity_high; i++) {
      SCOPED_TRACE("slot " + std::to_string(i));
      g_entity_current = &g_entities[i];
      found += ask(team) != nullptr;
    }
  }
  return found;
}

// Outside the pass (an update handler, or no pass yet) every query scans.
TEST_F(EntityOverlapTest, OutsideThePassQueriesScan) {
  run(kCases[std::size(kCases) - 1], 2);
  int found = ask_from_every_slot([](int team) {
    Entity* got = entity_find_overlap(team);
    EXPECT_EQ(got, entity_overlap_scan(g_entity_current, team));
    return got;
  });
  EXPECT_GT(found, 100);
  // A record outside the table asks as well.
  Entity outside = box(g_entities[1].x, g_entities[1].y, 4, 4);
  g_entity_current = &outside;
  EXPECT_EQ(entity_find_overlap(g_entities[1].team), entity_overlap_scan(&outside, g_entities[1].team));
  EXPECT_NE(entity_find_overlap(g_entities[1].team), nullptr);
  g_entity_current = nullptr;
  EXPECT_EQ(entity_find_overlap(1), nullptr);
}

// The earlier names of the three answer as the names they point to.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST_F(EntityOverlapTest, TheEarlierNamesAnswerAsTheNewOnes) {
  for (const PairCase& c : kPairs) EXPECT_EQ(entity_overlaps(&c.a, &c.b), c.overlaps) << c.what;
  run(kCases[std::size(kCases) - 1], 2);
  int found = ask_from_every_slot([](int team) {
    Entity* got = entity_overlap(team);
    EXPECT_EQ(got, entity_find_overlap(team));
    Entity* old_out[kAllMax] = {};
    Entity* new_out[kAllMax] = {};
    EXPECT_EQ(entity_overlaps_all(g_entity_current, team, old_out, kAllMax),
              entity_find_overlaps(g_entity_current, team, new_out, kAllMax));
    EXPECT_TRUE(std::equal(old_out, old_out + kAllMax, new_out));
    return got;
  });
  EXPECT_GT(found, 100);
  g_entity_current = nullptr;
}
#pragma GCC diagnostic pop

// The grid's memory is the engine's own: the game's counted memory is its records' alone.
TEST_F(EntityOverlapTest, TheGridStaysOutOfTheCountedMemory) {
  lowest_slot_first();
  int32_t traffic = g_mem_traffic.load();
  for (s_pass = 1; s_pass <= 3; s_pass++) entity_update_all();
  EXPECT_EQ(g_mem_traffic.load(), traffic);
  EXPECT_GT(s_found, 0);
}

}  // namespace

// Overlap queries between entities, and the grid of their boxes that the pass keeps so that
// a query looks at the entities near the asking one instead of at the whole table.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/entity/entity_state_internal.h"

namespace {

using Box = EntityGridState::Box;
using Listed = EntityGridState::Listed;
using Created = EntityGridState::Created;
constexpr int LEVELS = EntityGridState::LEVELS;

// A range of grid cells: columns c0..c1, rows r0..r1.
struct Cells {
  int32_t c0, r0, c1, r1;
};

constexpr int32_t CELL_LIMIT = 1 << 30;  // cell coordinates saturate here
// A bound is the box widened by this share of a cell on every side: a box that moves a
// little stays inside its bound and is not listed again at every step.
constexpr double MARGIN = 0.25;

Box box_of(const Entity* e) {
  return {e->x - e->half_w, e->y - e->half_h, e->x + e->half_w, e->y + e->half_h};
}

// False for a box of zero or negative size, and for NaN in any edge.
bool has_area(const Box& b) { return b.left < b.right && b.top < b.bottom; }

bool boxes_overlap(const Box& p, const Box& q) {
  return has_area(p) && has_area(q) && p.left < q.right && q.left < p.right && p.top < q.bottom &&
         q.top < p.bottom;
}

bool contains(const Box& outer, const Box& inner) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

Box widened(const Box& b) {
  double m = s_entity.grid.margin;
  return {b.left - m, b.top - m, b.right + m, b.bottom + m};
}

// Rounds down, saturating at -CELL_LIMIT and CELL_LIMIT, without a call into the maths
// library (this runs for every cell of every query and listing).
int32_t cell_of(double v, double per_unit) {
  double c = v * per_unit;
  int32_t i = engine_trunc<int32_t>(c, 1 - CELL_LIMIT, CELL_LIMIT);
  return i > c ? i - 1 : i;
}

// The cells a box with area covers. The mapping only ever rises with the coordinate, so
// two boxes that overlap always share a cell, saturated or not.
Cells cells_of(const Box& b, int level) {
  double k = s_entity.grid.per_unit[level];
  return {cell_of(b.left, k), cell_of(b.top, k), cell_of(b.right, k), cell_of(b.bottom, k)};
}

int64_t cell_count(const Cells& c) {
  return (int64_t(c.c1) - c.c0 + 1) * (int64_t(c.r1) - c.r0 + 1);
}

// The level a bound is listed in; LEVELS for a huge one (or one of infinite size).
int level_of(const Box& b) {
  double side = std::max(b.right - b.left, b.bottom - b.top);
  double cell = s_entity.grid.cell;
  for (int k = 0; k < LEVELS; k++, cell *= 4)
    if (side <= 2 * cell) return k;
  return LEVELS;
}

uint32_t bucket_of(int32_t col, int32_t row, int team, int level) {
  uint32_t h = uint32_t(col) * 0x9E3779B1u + uint32_t(row) * 0x85EBCA77u +
               uint32_t(team) * 0xC2B2AE3Du + uint32_t(level) * 0x27D4EB2Fu;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  return h & s_entity.grid.mask;
}

// The edge of a typical box: the median of the longer sides. Cells that size hold a few
// entities each in a crowd, and most bounds cover 2 x 2 or 2 x 3 of them.
double cell_size(unsigned high) {
  s_entity.grid.sides.clear();
  for (unsigned i = 0; i < high; i++) {
    const Entity* e = &g_entities[i];
    if (!e->active) continue;
    Box b = box_of(e);
    double side = std::max(b.right - b.left, b.bottom - b.top);
    if (has_area(b) && std::isfinite(side)) s_entity.grid.sides.push_back(side);
  }
  if (s_entity.grid.sides.empty()) return EntityGridState::DEFAULT_CELL;
  auto mid = s_entity.grid.sides.begin() + s_entity.grid.sides.size() / 2;
  std::nth_element(s_entity.grid.sides.begin(), mid, s_entity.grid.sides.end());
  // Tiny sides would overflow the cells per unit; they saturate instead.
  return std::clamp(*mid, 1e-6, 1e12);
}

Listed& listed(unsigned slot) {
  if (slot >= s_entity.grid.listed.size()) s_entity.grid.listed.resize(std::max<size_t>(g_entity_capacity, slot + 1));
  return s_entity.grid.listed[slot];
}

// Sets what the slot is listed under; false when it is too large for every level (it goes
// on the list of huge boxes) or it has no size (it overlaps nothing).
bool set_listed(unsigned slot, const Entity* e) {
  Box box = box_of(e);
  if (!has_area(box)) return false;
  Listed& l = listed(slot);
  l.team = e->team;
  l.bound = widened(box);
  int level = level_of(l.bound);
  if (level < LEVELS) {
    l.level = uint8_t(level);
    s_entity.grid.level_slots[level].push_back(slot);
    return true;
  }
  if (!l.big) s_entity.grid.big.push_back(slot);
  l.big = true;
  return false;
}

// Lists every active record with a size under the cells of its bound, in a counting sort by
// bucket so that each bucket's slots come out rising. `asking` is the slot of the query
// that builds it: the slots below have run their actions, the rest will move later.
void build(unsigned asking) {
  unsigned high = g_entity_high;
  s_entity.grid.cell = cell_size(high);
  for (int k = 0; k < LEVELS; k++) s_entity.grid.per_unit[k] = 1.0 / (s_entity.grid.cell * double(1 << (2 * k)));
  s_entity.grid.margin = s_entity.grid.cell * MARGIN;
  s_entity.grid.listed.assign(std::max<size_t>(g_entity_capacity, high), Listed{});
  s_entity.grid.big.clear();
  for (auto& slots : s_entity.grid.level_slots) slots.clear();
  size_t entries = 0;
  for (unsigned i = 0; i < high; i++) {
    if (!g_entities[i].active || !set_listed(i, &g_entities[i])) continue;
    entries += size_t(cell_count(cells_of(s_entity.grid.listed[i].bound, s_entity.grid.listed[i].level)));
  }
  size_t buckets = 64;
  while (buckets < 2 * entries) buckets *= 2;
  s_entity.grid.mask = uint32_t(buckets - 1);
  s_entity.grid.start.assign(buckets + 1, 0);
  s_entity.grid.head.assign(buckets, -1);
  s_entity.grid.next.clear();
  s_entity.grid.later_slots.clear();
  s_entity.grid.built_slots.resize(entries);
  for (int round = 0; round < 2; round++) {
    // Round 0 counts each bucket's entries; round 1 places them, s_entity.grid.start[b] moving up to
    // the next bucket's start as it fills.
    for (unsigned i = 0; i < high; i++) {
      const Listed& l = s_entity.grid.listed[i];
      if (l.big || !has_area(l.bound)) continue;
      Cells c = cells_of(l.bound, l.level);
      for (int32_t r = c.r0; r <= c.r1; r++) {
        for (int32_t col = c.c0; col <= c.c1; col++) {
          uint32_t b = bucket_of(col, r, l.team, l.level);
          if (round == 0)
            s_entity.grid.start[b + 1]++;
          else
            s_entity.grid.built_slots[s_entity.grid.start[b]++] = i;
        }
      }
    }
    if (round == 0)
      for (size_t b = 0; b < buckets; b++) s_entity.grid.start[b + 1] += s_entity.grid.start[b];
  }
  // Each bucket's start now holds the next one's: move them back up one bucket.
  for (size_t b = buckets; b > 0; b--) s_entity.grid.start[b] = s_entity.grid.start[b - 1];
  s_entity.grid.start[0] = 0;
  s_entity.grid.built = true;
  s_entity.grid.swept = asking;
}

// Lists the slot again under its present bound and team, in chains beside the buckets.
void list_again(unsigned slot, const Entity* e) {
  if (!set_listed(slot, e)) return;
  const Listed& l = s_entity.grid.listed[slot];
  Cells c = cells_of(l.bound, l.level);
  for (int32_t r = c.r0; r <= c.r1; r++) {
    for (int32_t col = c.c0; col <= c.c1; col++) {
      uint32_t b = bucket_of(col, r, l.team, l.level);
      s_entity.grid.next.push_back(s_entity.grid.head[b]);
      s_entity.grid.later_slots.push_back(slot);
      s_entity.grid.head[b] = int32_t(s_entity.grid.next.size() - 1);
    }
  }
}

// A record that may have moved, been created, or changed team or size since it was listed.
void look_at(unsigned slot) {
  if (slot >= g_entity_high) return;
  const Entity* e = &g_entities[slot];
  if (!e->active) return;
  const Listed& l = listed(slot);
  if (l.big) return;  // the big list is checked whatever the box and team
  Box box = box_of(e);
  if (!has_area(box)) return;  // overlaps nothing: need not be found
  if (l.team == e->team && contains(l.bound, box)) return;
  list_again(slot, e);
}

// Before a query by slot `asking`: what may have left its bound since the last query.
void catch_up(unsigned asking) {
  for (unsigned slot : s_entity.grid.handed) look_at(slot);
  s_entity.grid.handed.clear();
  for (; s_entity.grid.swept < asking; s_entity.grid.swept++) look_at(s_entity.grid.swept);
  size_t kept = 0;
  for (const Created& c : s_entity.grid.created) {
    look_at(c.slot);
    // Once its creator has returned, a record is only moved by its own action (swept).
    if (c.creator == asking) s_entity.grid.created[kept++] = c;
  }
  s_entity.grid.created.resize(kept);
}

// From the compact list alone: whether the slot may overlap the box (big ones are checked
// apart).
bool near(uint32_t slot, const Box& q) {
  const Listed& l = s_entity.grid.listed[slot];
  return !l.big && boxes_overlap(l.bound, q);
}

// The live check: the record as it stands now.
bool matches(const Entity* self, const Box& q, uint32_t slot, int team) {
  if (slot >= g_entity_high) return false;
  const Entity* e = &g_entities[slot];
  return e != self && e->active && e->team == team && boxes_overlap(q, box_of(e));
}

Entity* hand_out(Entity* e) {
  if (e) s_entity.grid.handed.push_back(entity_slot_of(e));
  return e;
}

// Calls on_match for every matching slot below `below` among those listed in one level
// (more than once for a slot listed in several cells). `below` may fall as matches come:
// the slots of a bucket's build list rise, so its walk stops at the first one not below.
template <typename OnMatch>
void each_match(const Entity* self, const Box& q, int team, int level, const uint32_t& below, OnMatch on_match) {
  Cells qc = cells_of(q, level);
  const std::vector<uint32_t>& slots = s_entity.grid.level_slots[level];
  // A query much larger than the level's cells: the level's slots are fewer than its cells.
  if (cell_count(qc) > int64_t(slots.size())) {
    for (uint32_t slot : slots)
      if (slot < below && near(slot, q) && matches(self, q, slot, team)) on_match(slot);
    return;
  }
  for (int32_t r = qc.r0; r <= qc.r1; r++) {
    for (int32_t c = qc.c0; c <= qc.c1; c++) {
      uint32_t b = bucket_of(c, r, team, level);
      const std::vector<uint32_t>& start = s_entity.grid.start;
      for (uint32_t k = start[b]; k < start[b + 1] && s_entity.grid.built_slots[k] < below; k++) {
        uint32_t slot = s_entity.grid.built_slots[k];
        if (near(slot, q) && matches(self, q, slot, team)) on_match(slot);
      }
      for (int32_t k = s_entity.grid.head[b]; k >= 0; k = s_entity.grid.next[k]) {
        uint32_t slot = s_entity.grid.later_slots[k];
        if (slot < below && near(slot, q) && matches(self, q, slot, team)) on_match(slot);
      }
    }
  }
}

// The lowest matching slot below `best` among those listed in one level.
uint32_t search_level(const Entity* self, const Box& q, int team, int level, uint32_t best) {
  each_match(self, q, team, level, best, [&](uint32_t slot) { best = slot; });
  return best;
}

Entity* query(const Entity* self, unsigned asking, int team) {
  if (!s_entity.grid.built) build(asking);
  catch_up(asking);
  Box q = box_of(self);
  if (!has_area(q)) return nullptr;
  uint32_t best = UINT32_MAX;
  for (int level = 0; level < LEVELS; level++)
    if (!s_entity.grid.level_slots[level].empty()) best = search_level(self, q, team, level, best);
  for (uint32_t slot : s_entity.grid.big)
    if (slot < best && matches(self, q, slot, team)) best = slot;
  return best == UINT32_MAX ? nullptr : hand_out(&g_entities[best]);
}

// The grid's side of entity_find_overlaps: every match, in slot order, into s_entity.grid.found.
void query_all(const Entity* self, unsigned asking, int team) {
  s_entity.grid.found.clear();
  if (!s_entity.grid.built) build(asking);
  catch_up(asking);
  Box q = box_of(self);
  if (!has_area(q)) return;
  const uint32_t any = UINT32_MAX;
  for (int level = 0; level < LEVELS; level++)
    if (!s_entity.grid.level_slots[level].empty())
      each_match(self, q, team, level, any, [](uint32_t slot) { s_entity.grid.found.push_back(slot); });
  for (uint32_t slot : s_entity.grid.big)
    if (matches(self, q, slot, team)) s_entity.grid.found.push_back(slot);
  std::sort(s_entity.grid.found.begin(), s_entity.grid.found.end());
  std::vector<uint32_t>& found = s_entity.grid.found;
  found.erase(std::unique(found.begin(), found.end()), found.end());
}

}  // namespace

int entity_boxes_overlap(const Entity* a, const Entity* b) {
  if (!a || !b) return 0;
  return boxes_overlap(box_of(a), box_of(b));
}

// The full scan from slot `from` on: the first slot, other than self's, that is active, of
// `team` and overlaps; UINT_MAX when none.
static unsigned scan_from(const Entity* self, int team, unsigned from) {
  for (unsigned i = from; i < g_entity_high; i++) {
    const Entity* e = &g_entities[i];
    if (e != self && e->active && e->team == team && entity_boxes_overlap(self, e)) return i;
  }
  return UINT_MAX;
}

Entity* entity_overlap_scan(const Entity* self, int team) {
  unsigned slot = scan_from(self, team, 0);
  return slot == UINT_MAX ? nullptr : &g_entities[slot];
}

Entity* entity_find_overlap(int team) {
  if (!entity_world_check()) return nullptr;
  const Entity* self = g_entity_current;
  if (!self) return nullptr;
  unsigned asking = entity_slot_of(self);
  if (!s_entity.grid.pass || g_entity_full_scan || asking == UINT_MAX) return entity_overlap_scan(self, team);
  return query(self, asking, team);
}

int entity_find_overlaps(const Entity* self, int team, Entity** out, int max) {
  if (!entity_world_check() || !self) return 0;
  unsigned asking = entity_slot_of(self);
  s_entity.grid.found.clear();
  if (!s_entity.grid.pass || g_entity_full_scan || asking == UINT_MAX) {
    for (unsigned i = scan_from(self, team, 0); i != UINT_MAX; i = scan_from(self, team, i + 1))
      s_entity.grid.found.push_back(i);
  } else {
    query_all(self, asking, team);
  }
  int written = 0;
  for (uint32_t slot : s_entity.grid.found) {
    if (written >= max || !out) break;
    out[written++] = s_entity.grid.pass ? hand_out(&g_entities[slot]) : &g_entities[slot];
  }
  return int(s_entity.grid.found.size());
}

void entity_overlap_pass_begin() {
  s_entity.grid.pass = true;
  s_entity.grid.built = false;
  s_entity.grid.created.clear();
  s_entity.grid.handed.clear();
}

void entity_overlap_pass_end() {
  entity_overlap_pass_begin();
  s_entity.grid.pass = false;
}

void entity_overlap_created(unsigned slot) {
  if (s_entity.grid.pass) s_entity.grid.created.push_back({slot, entity_slot_of(g_entity_current)});
}

void entity_overlap_reset() {
  s_entity.grid.built = false;
  s_entity.grid.listed.clear();
  s_entity.grid.big.clear();
  for (auto& slots : s_entity.grid.level_slots) slots.clear();
  s_entity.grid.created.clear();
  s_entity.grid.handed.clear();
}

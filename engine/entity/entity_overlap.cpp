// Overlap queries between entities, and the grid of their boxes that the pass keeps so that
// a query looks at the entities near the asking one instead of at the whole table.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"

namespace {

struct Box {
  double left, top, right, bottom;
};

// A range of grid cells: columns c0..c1, rows r0..r1; empty when c0 > c1.
struct Cells {
  int32_t c0 = 1, r0 = 1, c1 = 0, r1 = 0;
};

// What a slot is listed under in the grid.
struct Listed {
  Cells cells;    // empty: in no cell
  int team = 0;   // listed under this team's cells
  bool big = false;  // on the list of big boxes, which every query checks
};

// A record created during the pass, and the slot whose action created it.
struct Created {
  unsigned slot, creator;
};

constexpr double CELL_LIMIT = 1 << 30;  // cell coordinates saturate here
constexpr int32_t BIG_SIDE = 4;         // a box over this many cells a side is a big one
constexpr double DEFAULT_CELL = 64;     // when no box has a size to go by

// The grid is derived from the table afresh every pass and, like the tile-map index, stays
// out of mem_alloc: the counts a game sees are those of its own records.
bool s_pass = false;    // the pass runs
bool s_built = false;   // the grid is built for this pass
unsigned s_swept = 0;   // slots below this were looked at after their actions ran
double s_per_unit = 1.0 / DEFAULT_CELL;  // cells per 2D unit
uint32_t s_mask = 0;                     // buckets - 1
// Listed at the build: bucket b holds s_built_slots[s_start[b] .. s_start[b + 1]), its
// slots rising, so a query stops at the first match of a bucket.
std::vector<uint32_t> s_start;
std::vector<uint32_t> s_built_slots;
// Listed again since the build: a chain per bucket, newest first.
std::vector<int32_t> s_head;
std::vector<int32_t> s_next;
std::vector<uint32_t> s_later_slots;
std::vector<uint32_t> s_big;       // slots of big boxes
std::vector<Listed> s_listed;      // per slot
std::vector<Created> s_created;    // looked at by every query until their creator returned
std::vector<unsigned> s_handed;    // handed out since the last query: looked at by the next
std::vector<double> s_sides;       // the build's scratch: box sides, for the cell size

Box box_of(const Entity* e) {
  return {e->x - e->half_w, e->y - e->half_h, e->x + e->half_w, e->y + e->half_h};
}

// False for a box of zero or negative size, and for NaN in any edge.
bool has_area(const Box& b) { return b.left < b.right && b.top < b.bottom; }

int32_t cell_of(double v) {
  double c = std::floor(v * s_per_unit);
  if (c >= CELL_LIMIT) return int32_t(CELL_LIMIT);
  if (c <= -CELL_LIMIT) return -int32_t(CELL_LIMIT);
  return int32_t(c);
}

// The cells a box covers. The mapping only ever rises with the coordinate, so two boxes
// that overlap always share a cell, saturated or not.
Cells cells_of(const Entity* e) {
  Box b = box_of(e);
  if (!has_area(b)) return {};
  return {cell_of(b.left), cell_of(b.top), cell_of(b.right), cell_of(b.bottom)};
}

bool is_empty(const Cells& c) { return c.c0 > c.c1; }

bool is_big(const Cells& c) {
  return int64_t(c.c1) - c.c0 >= BIG_SIDE || int64_t(c.r1) - c.r0 >= BIG_SIDE;
}

bool inside(const Cells& a, const Cells& b) {
  return a.c0 >= b.c0 && a.c1 <= b.c1 && a.r0 >= b.r0 && a.r1 <= b.r1;
}

uint32_t bucket_of(int32_t col, int32_t row, int team) {
  uint32_t h = uint32_t(col) * 0x9E3779B1u + uint32_t(row) * 0x85EBCA77u + uint32_t(team) * 0xC2B2AE3Du;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  return h & s_mask;
}

// The edge of a typical box: the median of the longer sides. Cells that size hold a few
// entities each in a crowd, and most boxes cover at most 2 x 2 of them.
double cell_size(unsigned high) {
  s_sides.clear();
  for (unsigned i = 0; i < high; i++) {
    const Entity* e = &g_entities[i];
    if (!e->active) continue;
    Box b = box_of(e);
    double side = std::max(b.right - b.left, b.bottom - b.top);
    if (has_area(b) && std::isfinite(side)) s_sides.push_back(side);
  }
  if (s_sides.empty()) return DEFAULT_CELL;
  auto mid = s_sides.begin() + s_sides.size() / 2;
  std::nth_element(s_sides.begin(), mid, s_sides.end());
  // Tiny sides would overflow the cells per unit; they saturate instead.
  return std::clamp(*mid, 1e-6, 1e12);
}

Listed& listed(unsigned slot) {
  if (slot >= s_listed.size()) s_listed.resize(std::max<size_t>(g_entity_capacity, slot + 1));
  return s_listed[slot];
}

// Lists every active record with a size under its present cells, in a counting sort by
// bucket so that each bucket's slots come out rising. `asking` is the slot of the query
// that builds it: the slots below have run their actions, the rest will move later.
void build(unsigned asking) {
  unsigned high = g_entity_high;
  s_per_unit = 1.0 / cell_size(high);
  s_listed.assign(std::max<size_t>(g_entity_capacity, high), Listed{});
  s_big.clear();
  size_t entries = 0;
  for (unsigned i = 0; i < high; i++) {
    const Entity* e = &g_entities[i];
    if (!e->active) continue;
    Cells c = cells_of(e);
    if (is_empty(c)) continue;
    Listed& l = s_listed[i];
    l.team = e->team;
    if (is_big(c)) {
      l.big = true;
      s_big.push_back(i);
      continue;
    }
    l.cells = c;
    entries += size_t(c.c1 - c.c0 + 1) * size_t(c.r1 - c.r0 + 1);
  }
  size_t buckets = 64;
  while (buckets < 2 * entries) buckets *= 2;
  s_mask = uint32_t(buckets - 1);
  s_start.assign(buckets + 1, 0);
  s_head.assign(buckets, -1);
  s_next.clear();
  s_later_slots.clear();
  for (int round = 0; round < 2; round++) {
    // Round 0 counts each bucket's entries; round 1 places them, s_start[b] moving up to
    // the next bucket's start as it fills, and is then put back.
    for (unsigned i = 0; i < high; i++) {
      const Listed& l = s_listed[i];
      if (is_empty(l.cells)) continue;
      for (int32_t r = l.cells.r0; r <= l.cells.r1; r++) {
        for (int32_t c = l.cells.c0; c <= l.cells.c1; c++) {
          uint32_t b = bucket_of(c, r, l.team);
          if (round == 0)
            s_start[b + 1]++;
          else
            s_built_slots[s_start[b]++] = i;
        }
      }
    }
    if (round == 0) {
      for (size_t b = 0; b < buckets; b++) s_start[b + 1] += s_start[b];
      s_built_slots.resize(entries);
    }
  }
  // Each bucket's start now holds the next one's: move them back up one bucket.
  for (size_t b = buckets; b > 0; b--) s_start[b] = s_start[b - 1];
  s_start[0] = 0;
  s_built = true;
  s_swept = asking;
}

// Lists the slot under its present cells and team, in a chain beside the built buckets.
void list_again(unsigned slot, int team, const Cells& c) {
  Listed& l = listed(slot);
  l.team = team;
  if (is_big(c)) {
    if (!l.big) s_big.push_back(slot);
    l.big = true;
    l.cells = {};
    return;
  }
  l.cells = c;
  for (int32_t r = c.r0; r <= c.r1; r++) {
    for (int32_t col = c.c0; col <= c.c1; col++) {
      uint32_t b = bucket_of(col, r, team);
      s_next.push_back(s_head[b]);
      s_later_slots.push_back(slot);
      s_head[b] = int32_t(s_next.size() - 1);
    }
  }
}

// A record that may have moved, been created, or changed team or size since it was listed.
void look_at(unsigned slot) {
  if (slot >= g_entity_high) return;
  const Entity* e = &g_entities[slot];
  if (!e->active) return;
  Listed& l = listed(slot);
  if (l.big) return;  // the big list is checked whatever the box and team
  Cells c = cells_of(e);
  if (is_empty(c)) return;  // overlaps nothing: need not be found
  if (l.team == e->team && !is_empty(l.cells) && inside(c, l.cells)) return;
  list_again(slot, e->team, c);
}

// Before a query by slot `asking`: what may have left its cells since the last query.
void catch_up(unsigned asking) {
  for (unsigned slot : s_handed) look_at(slot);
  s_handed.clear();
  for (; s_swept < asking; s_swept++) look_at(s_swept);
  size_t kept = 0;
  for (const Created& c : s_created) {
    look_at(c.slot);
    // Once its creator has returned, a record is only moved by its own action (swept).
    if (c.creator == asking) s_created[kept++] = c;
  }
  s_created.resize(kept);
}

bool matches(const Entity* self, uint32_t slot, int team) {
  if (slot >= g_entity_high) return false;
  const Entity* e = &g_entities[slot];
  return e != self && e->active && e->team == team && entity_overlaps(self, e);
}

// The slot of `e` when it is a record of the table in use, else UINT_MAX.
unsigned slot_of(const Entity* e) {
  auto at = reinterpret_cast<uintptr_t>(e);
  auto begin = reinterpret_cast<uintptr_t>(g_entities);
  if (!g_entities || at < begin || at >= begin + uintptr_t(g_entity_high) * sizeof(Entity))
    return UINT_MAX;
  return unsigned((at - begin) / sizeof(Entity));
}

Entity* hand_out(Entity* e) {
  if (e) s_handed.push_back(slot_of(e));
  return e;
}

Entity* query(const Entity* self, unsigned asking, int team) {
  if (!s_built) build(asking);
  catch_up(asking);
  Cells q = cells_of(self);
  if (is_empty(q)) return nullptr;
  if (is_big(q)) return hand_out(entity_overlap_scan(self, team));
  uint32_t best = UINT32_MAX;
  for (int32_t r = q.r0; r <= q.r1; r++) {
    for (int32_t c = q.c0; c <= q.c1; c++) {
      uint32_t b = bucket_of(c, r, team);
      for (uint32_t k = s_start[b]; k < s_start[b + 1] && s_built_slots[k] < best; k++) {
        if (matches(self, s_built_slots[k], team)) {
          best = s_built_slots[k];
          break;
        }
      }
      for (int32_t k = s_head[b]; k >= 0; k = s_next[k])
        if (s_later_slots[k] < best && matches(self, s_later_slots[k], team)) best = s_later_slots[k];
    }
  }
  for (uint32_t slot : s_big)
    if (slot < best && matches(self, slot, team)) best = slot;
  return best == UINT32_MAX ? nullptr : hand_out(&g_entities[best]);
}

}  // namespace

int entity_overlaps(const Entity* a, const Entity* b) {
  if (!a || !b) return 0;
  Box p = box_of(a), q = box_of(b);
  return has_area(p) && has_area(q) && p.left < q.right && q.left < p.right && p.top < q.bottom &&
         q.top < p.bottom;
}

Entity* entity_overlap_scan(const Entity* self, int team) {
  for (unsigned i = 0; i < g_entity_high; i++) {
    Entity* e = &g_entities[i];
    if (e != self && e->active && e->team == team && entity_overlaps(self, e)) return e;
  }
  return nullptr;
}

Entity* entity_overlap(int team) {
  const Entity* self = g_entity_current;
  if (!self) return nullptr;
  unsigned asking = slot_of(self);
  if (!s_pass || g_entity_full_scan || asking == UINT_MAX) return entity_overlap_scan(self, team);
  return query(self, asking, team);
}

void entity_overlap_pass_begin() {
  s_pass = true;
  s_built = false;
  s_created.clear();
  s_handed.clear();
}

void entity_overlap_pass_end() {
  entity_overlap_pass_begin();
  s_pass = false;
}

void entity_overlap_created(unsigned slot) {
  if (s_pass) s_created.push_back({slot, slot_of(g_entity_current)});
}

void entity_overlap_reset() {
  s_built = false;
  s_listed.clear();
  s_big.clear();
  s_created.clear();
  s_handed.clear();
}

void entity_overlap_release() {
  entity_overlap_reset();
  std::vector<uint32_t>().swap(s_start);
  std::vector<uint32_t>().swap(s_built_slots);
  std::vector<int32_t>().swap(s_head);
  std::vector<int32_t>().swap(s_next);
  std::vector<uint32_t>().swap(s_later_slots);
  std::vector<uint32_t>().swap(s_big);
  std::vector<Listed>().swap(s_listed);
  std::vector<Created>().swap(s_created);
  std::vector<unsigned>().swap(s_handed);
  std::vector<double>().swap(s_sides);
}

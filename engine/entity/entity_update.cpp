// The entity pass, movement, clamping and tile-map collision, and the tile-map index the
// pass keeps so that a sprite's move is tested against the maps alone.
#include <algorithm>
#include <climits>
#include <vector>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/image/image.h"

int g_entity_full_scan = 0;

// The tile-map index: slots whose records may be tile maps (active, team 2). A listed
// record is checked live at every test, so a stale entry costs a look, never a result;
// what must hold is that no record that is a tile map is missing. It is derived from the
// table and rebuilt every pass, so, like the draw list, it stays out of mem_alloc: the
// counts a game sees are those of its own records and maps.
static std::vector<unsigned> s_map_slots;        // each listed slot once
static std::vector<unsigned char> s_map_listed;  // per slot: 1 while listed
static std::vector<unsigned> s_created;          // slots created by the running action
static bool s_index_on = false;                  // the pass runs and keeps the index
static unsigned s_running_slot = 0;              // slot of the action that runs

// The tile-map slots the last publication found in its walk of the table, and the table
// it walked: a pass that directly follows that publication starts from them instead of
// walking the table a second time.
static std::vector<unsigned> s_published_maps;
static bool s_published = false;
static unsigned s_published_generation = 0;
static unsigned s_published_high = 0;

static void index_add(unsigned slot) {
  if (slot >= s_map_listed.size()) s_map_listed.resize(std::max(g_entity_capacity, slot + 1));
  if (s_map_listed[slot]) return;
  s_map_listed[slot] = 1;
  s_map_slots.push_back(slot);
}

static void index_note(unsigned slot) {
  if (slot >= g_entity_high) return;
  const Entity& e = g_entities[slot];
  if (e.team == ENTITY_TEAM_TILEMAP && e.active) index_add(slot);  // team first: most records stop at one field
}

void entity_index_reset() {
  for (unsigned slot : s_map_slots) s_map_listed[slot] = 0;
  s_map_slots.clear();
  s_created.clear();
}

void entity_index_release() {
  entity_index_reset();
  std::vector<unsigned>().swap(s_published_maps);
  s_published = false;
  std::vector<unsigned>().swap(s_map_slots);
  std::vector<unsigned char>().swap(s_map_listed);
  std::vector<unsigned>().swap(s_created);
}

void entity_index_created(unsigned slot) {
  if (s_index_on) s_created.push_back(slot);
}

// Whatever was written outside the pass is seen here: every record is looked at once.
static void index_rebuild() {
  entity_index_reset();
  for (unsigned i = 0; i < g_entity_high; i++) index_note(i);
}

void entity_index_publish_begin() {
  s_published_maps.clear();
  s_published = false;
}

void entity_index_publish_map(unsigned slot) { s_published_maps.push_back(slot); }

void entity_index_publish_end() {
  s_published = true;
  s_published_generation = g_entity_table_generation;
  s_published_high = g_entity_high;
}

// No list: the walk looks at each record's team alone, for the next pass's tile-map slots,
// top down as a publication's does, where the pass and the handlers left the records.
void entity_publish_skipped() {
  entity_index_publish_begin();
  if (g_entity_growing.load() || !g_entities) return;
  for (unsigned i = g_entity_high; i-- > 0;) {
    if (i >= 8) __builtin_prefetch(&g_entities[i - 8].team);
    const Entity& e = g_entities[i];
    if (e.team == ENTITY_TEAM_TILEMAP && e.active) s_published_maps.push_back(i);
  }
  std::reverse(s_published_maps.begin(), s_published_maps.end());  // slot order, as published
  entity_index_publish_end();
}

static bool index_from_publication() {
  if (!s_published || s_published_generation != g_entity_table_generation || s_published_high != g_entity_high)
    return false;
  entity_index_reset();
  for (unsigned slot : s_published_maps) index_note(slot);
  return true;
}

// What the running action may have made a tile map: its own record, and the records it
// created, whose fields it sets through g_entity_last after entity_create returns.
static void index_catch_up() {
  index_note(s_running_slot);
  for (unsigned slot : s_created) index_note(slot);
}

static void take_previous_copy(Entity* e) {
  e->prev_x = e->x;
  e->prev_y = e->y;
  e->prev_z = e->z;
  e->prev_angle = e->angle;
  e->prev_angle2 = e->angle2;
  e->prev_angle3 = e->angle3;
  e->prev_scale_x = e->scale_x;
  e->prev_scale_y = e->scale_y;
  e->prev_scale_z = e->scale_z;
}

static int move_current(double dx, double dy, double dz, bool caught_up = false);

static void keep(Entity* e) {
  e->fresh = 0;
  take_previous_copy(e);
  if (e->animated) e->frame = engine_trunc(e->anim_frame + e->base_frame);
  // The index caught up with this action when it returned.
  move_current(e->vel_x, e->vel_y, e->vel_z, true);
}

static void free_slot(Entity* e) {
  g_entity_count.fetch_sub(1);
  e->active = 0;
  mem_free(e->map);
}

// One slot of the pass. The action may grow the table, so the record is looked up again
// by its index afterwards.
static void update_slot(unsigned i) {
  if (!g_entities[i].active) return;
  s_running_slot = i;
  g_entity_current = &g_entities[i];
  g_entity_data = g_entity_current->data;
  unsigned generation = g_entity_table_generation;
  int lives = g_entity_current->action();
  // An action that cleared the table took its own record with it: what now sits in slot i
  // is another entity, and the result is not its to apply.
  if (generation != g_entity_table_generation) return;
  index_catch_up();
  s_created.clear();
  if (i >= g_entity_high || !g_entities[i].active) return;
  g_entity_current = &g_entities[i];
  if (lives)
    keep(g_entity_current);
  else
    free_slot(g_entity_current);
}

static void update_all(bool after_publish) {
  g_entity_current = nullptr;
  g_entity_data = nullptr;
  entity_overlap_pass_begin();
  if (!after_publish || !index_from_publication()) index_rebuild();
  s_index_on = true;
  // The high-water mark is read afresh, so entities created above i run in this pass.
  for (unsigned i = 0; i < g_entity_high; i++) {
    if (i + 16 < g_entity_high) entity_prefetch(&g_entities[i + 16]);
    update_slot(i);
  }
  s_index_on = false;
  entity_overlap_pass_end();
  s_created.clear();
  g_entity_search = 0;
}

void entity_update_all() { update_all(false); }

void entity_update_all_after_publish() { update_all(true); }

int entity_move(double dx, double dy, double dz) {
  if (!entity_world_check()) return 0;
  return move_current(dx, dy, dz);
}

static int collides(const Entity* entity, bool caught_up = false);

static int move_current(double dx, double dy, double dz, bool caught_up) {
  Entity* e = g_entity_current;
  if (!e || (dx == 0.0 && dy == 0.0 && dz == 0.0)) return 0;
  double step = g_time_step.load();
  double mx = dx * step, my = dy * step, mz = dz * step;
  e->x += mx;
  e->y += my;
  e->z += mz;
  if (e->ghost) return 1;
  if (collides(e, caught_up)) {
    e->x -= mx;
    e->y -= my;
    e->z -= mz;
    return 0;
  }
  return 1;
}

void entity_clamp(double left, double top, double right, double bottom) {
  if (!entity_world_check()) return;
  Entity* e = g_entity_current;
  if (!e) return;
  if (left + e->half_w > e->x) e->x = left + e->half_w;
  if (right - e->half_w <= e->x) e->x = right - e->half_w;
  if (top + e->half_h > e->y) e->y = top + e->half_h;
  if (bottom - e->half_h <= e->y) e->y = bottom - e->half_h;
}

int entity_collides(const Entity* entity) {
  if (!entity_world_check()) return 0;
  return collides(entity);
}

static int collides(const Entity* entity, bool caught_up) {
  // A moving map looks for sprites, which are many; that rare case scans the table.
  if (g_entity_full_scan || !s_index_on || entity->team == ENTITY_TEAM_TILEMAP)
    return entity_collides_scan(entity);
  if (entity->team != ENTITY_TEAM_SPRITE) return 0;
  if (!caught_up) index_catch_up();
  for (unsigned slot : s_map_slots) {
    if (slot >= g_entity_high) continue;
    const Entity* other = &g_entities[slot];
    if (!other->active || other->ghost || other == entity) continue;
    if (other->team == ENTITY_TEAM_TILEMAP && entity_tilemap_hit(entity, other)) return 1;
  }
  return 0;
}

int entity_collides_scan(const Entity* entity) {
  for (unsigned i = 0; i < g_entity_high; i++) {
    const Entity* other = &g_entities[i];
    if (!other->active || other->ghost || other == entity) continue;
    int hit = 0;
    if (entity->team == ENTITY_TEAM_SPRITE && other->team == ENTITY_TEAM_TILEMAP)
      hit = entity_tilemap_hit(entity, other);
    else if (entity->team == ENTITY_TEAM_TILEMAP && other->team == ENTITY_TEAM_SPRITE)
      hit = entity_tilemap_hit(other, entity);
    if (hit) return 1;
  }
  return 0;
}

// Cell index of a box edge: the edge in whole units, divided by the cell size, both
// truncating toward zero. 64-bit, so that the exclusive edge's -1 cannot overflow.
static long long cell_of(long long edge, int size) { return edge / size; }

int entity_tilemap_hit(const Entity* sprite, const Entity* map_entity) {
  const TileMap* map = map_entity->map;
  if (!map) return 0;
  int cw = image_width_of(map->tileset);
  int ch = image_height_of(map->tileset);
  // A tileset without a size has no cells to stand in.
  if (cw <= 0 || ch <= 0) return 0;
  long long left = engine_trunc(sprite->x - sprite->half_w - map_entity->x);
  long long right = engine_trunc(sprite->half_w + sprite->x - map_entity->x) - 1LL;
  long long top = engine_trunc(sprite->y - sprite->half_h - map_entity->y);
  long long bottom = engine_trunc(sprite->half_h + sprite->y - map_entity->y) - 1LL;
  // Cells outside the map are skipped, so the range is cut to the map first: the same
  // cells in the same order, without walking a huge box cell by cell.
  long long r0 = std::max(cell_of(top, ch), 0LL);
  long long r1 = std::min(cell_of(bottom, ch), (long long)map->height - 1);
  long long c0 = std::max(cell_of(left, cw), 0LL);
  long long c1 = std::min(cell_of(right, cw), (long long)map->width - 1);
  const int32_t* cells = entity_tilemap_cells(map);
  const uint8_t* hits = entity_tilemap_hits(map);
  for (long long r = r0; r <= r1; r++) {
    for (long long c = c0; c <= c1; c++) {
      int32_t v = cells[r * map->width + c];
      // A value with no hit byte (negative, or past the block's tiles) lets sprites pass.
      int h = v >= 0 && v < map->tiles ? hits[v] : 0;
      if (h) return h;
    }
  }
  return 0;
}

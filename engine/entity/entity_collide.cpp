// Collision with tile maps and the tile-map index the pass keeps, so that a sprite's move
// is tested against the maps alone; and the tile-map blocks the maps own.
#include <algorithm>
#include <climits>
#include <vector>

#include "engine/core/core.h"
#include "engine/core/core_internal.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/entity/entity_state_internal.h"
#include "engine/image/image.h"

int g_entity_full_scan = 0;

static void index_add(unsigned slot) {
  if (slot >= s_entity.index.map_listed.size()) s_entity.index.map_listed.resize(std::max(g_entity_capacity, slot + 1));
  if (s_entity.index.map_listed[slot]) return;
  s_entity.index.map_listed[slot] = 1;
  s_entity.index.map_slots.push_back(slot);
}

static void index_note(unsigned slot) {
  if (slot >= g_entity_high) return;
  const Entity& e = g_entities[slot];
  if (e.team == ENTITY_TEAM_TILEMAP && e.active) index_add(slot);  // team first: most records stop at one field
}

void entity_index_reset() {
  for (unsigned slot : s_entity.index.map_slots) s_entity.index.map_listed[slot] = 0;
  s_entity.index.map_slots.clear();
  s_entity.index.created.clear();
}

void entity_index_created(unsigned slot) {
  if (s_entity.index.index_on) s_entity.index.created.push_back(slot);
}

// Whatever was written outside the pass is seen here: every record is looked at once.
static void index_rebuild() {
  entity_index_reset();
  for (unsigned i = 0; i < g_entity_high; i++) index_note(i);
}

void entity_index_publish_begin() {
  s_entity.index.published_maps.clear();
  s_entity.index.published = false;
}

void entity_index_publish_map(unsigned slot) { s_entity.index.published_maps.push_back(slot); }

void entity_index_publish_end() {
  s_entity.index.published = true;
  s_entity.index.published_generation = g_entity_table_generation;
  s_entity.index.published_high = g_entity_high;
}

static bool index_from_publication() {
  const EntityIndexState& index = s_entity.index;
  if (!index.published || index.published_generation != g_entity_table_generation || index.published_high != g_entity_high)
    return false;
  entity_index_reset();
  for (unsigned slot : s_entity.index.published_maps) index_note(slot);
  return true;
}

// What the running action may have made a tile map: its own record, and the records it
// created, whose fields it sets through g_entity_last after entity_create returns.
static void index_catch_up() {
  index_note(s_entity.index.running_slot);
  for (unsigned slot : s_entity.index.created) index_note(slot);
}

// ---- The pass's side of the index ----

void entity_index_pass_begin(bool after_publish) {
  if (!after_publish || !index_from_publication()) index_rebuild();
  s_entity.index.index_on = true;
}

void entity_index_pass_end() {
  s_entity.index.index_on = false;
  s_entity.index.created.clear();
}

void entity_index_action_begin(unsigned slot) { s_entity.index.running_slot = slot; }

void entity_index_action_end() {
  index_catch_up();
  s_entity.index.created.clear();
}

// ---- Collision ----

int entity_collides(const Entity* entity) {
  if (!entity_world_check()) return 0;
  return entity_collides_in_pass(entity, false);
}

int entity_collides_in_pass(const Entity* entity, bool caught_up) {
  // A moving map looks for sprites, which are many; that rare case scans the table.
  if (g_entity_full_scan || !s_entity.index.index_on || entity->team == ENTITY_TEAM_TILEMAP)
    return entity_collides_scan(entity);
  if (!entity_team_sprite(entity->team)) return 0;
  if (!caught_up) index_catch_up();
  for (unsigned slot : s_entity.index.map_slots) {
    if (slot >= g_entity_high) continue;
    const Entity* other = &g_entities[slot];
    if (!other->active || other->ghost || other == entity) continue;
    if (other->team == ENTITY_TEAM_TILEMAP && entity_tilemap_hit(entity, other)) return 1;
  }
  return 0;
}

const unsigned* entity_map_slots(bool caught_up, size_t* count) {
  *count = 0;
  if (g_entity_full_scan || !s_entity.index.index_on) return nullptr;
  if (!caught_up) index_catch_up();
  *count = s_entity.index.map_slots.size();
  return s_entity.index.map_slots.data();
}

int entity_collides_scan(const Entity* entity) {
  for (unsigned i = 0; i < g_entity_high; i++) {
    const Entity* other = &g_entities[i];
    if (!other->active || other->ghost || other == entity) continue;
    int hit = 0;
    if (entity_team_sprite(entity->team) && other->team == ENTITY_TEAM_TILEMAP)
      hit = entity_tilemap_hit(entity, other);
    else if (entity->team == ENTITY_TEAM_TILEMAP && entity_team_sprite(other->team))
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

// ---- Tile-map blocks ----

// Cells of a width x height map; a negative side counts as none.
static size_t tilemap_cell_count(int width, int height) {
  return size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
}

size_t entity_tilemap_bytes(int width, int height, int tiles) {
  return sizeof(TileMap) + tilemap_cell_count(width, height) * sizeof(int32_t) + size_t(tiles > 0 ? tiles : 0);
}

TileMap* entity_tilemap_new(int tileset, int width, int height, int tiles) {
  auto* map = static_cast<TileMap*>(mem_alloc(entity_tilemap_bytes(width, height, tiles)));
  if (!map) return nullptr;
  map->tileset = tileset;
  map->width = width;
  map->height = height;
  map->tiles = tiles > 0 ? tiles : 0;
  return map;
}

int32_t* entity_tilemap_cells(TileMap* map) { return reinterpret_cast<int32_t*>(map + 1); }

uint8_t* entity_tilemap_hits(TileMap* map) {
  return reinterpret_cast<uint8_t*>(entity_tilemap_cells(map) + tilemap_cell_count(map->width, map->height));
}

const int32_t* entity_tilemap_cells(const TileMap* map) {
  return entity_tilemap_cells(const_cast<TileMap*>(map));
}

const uint8_t* entity_tilemap_hits(const TileMap* map) {
  return entity_tilemap_hits(const_cast<TileMap*>(map));
}

// The entity pass, movement, clamping and tile-map collision.
#include <algorithm>
#include <climits>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/image/image.h"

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

static void keep(Entity* e) {
  e->fresh = 0;
  take_previous_copy(e);
  if (e->animated) e->frame = entity_trunc(e->anim_frame + e->base_frame);
  entity_move(e->vel_x, e->vel_y, e->vel_z);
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
  g_entity_current = &g_entities[i];
  g_entity_data = g_entity_current->data;
  int lives = g_entity_current->action();
  if (i >= g_entity_high || !g_entities[i].active) return;
  g_entity_current = &g_entities[i];
  if (lives)
    keep(g_entity_current);
  else
    free_slot(g_entity_current);
}

void entity_update_all() {
  g_entity_current = nullptr;
  g_entity_data = nullptr;
  // The high-water mark is read afresh, so entities created above i run in this pass.
  for (unsigned i = 0; i < g_entity_high; i++) update_slot(i);
  g_entity_search = 0;
}

int entity_move(double dx, double dy, double dz) {
  Entity* e = g_entity_current;
  if (!e || (dx == 0.0 && dy == 0.0 && dz == 0.0)) return 0;
  double step = g_time_step.load();
  double mx = dx * step, my = dy * step, mz = dz * step;
  e->x += mx;
  e->y += my;
  e->z += mz;
  if (e->ghost) return 1;
  if (entity_collides(e)) {
    e->x -= mx;
    e->y -= my;
    e->z -= mz;
    return 0;
  }
  return 1;
}

void entity_clamp(double left, double top, double right, double bottom) {
  Entity* e = g_entity_current;
  if (!e) return;
  if (left + e->half_w > e->x) e->x = left + e->half_w;
  if (right - e->half_w <= e->x) e->x = right - e->half_w;
  if (top + e->half_h > e->y) e->y = top + e->half_h;
  if (bottom - e->half_h <= e->y) e->y = bottom - e->half_h;
}

int entity_collides(const Entity* entity) {
  for (unsigned i = 0; i < g_entity_high; i++) {
    const Entity* other = &g_entities[i];
    if (!other->active || other->ghost || other == entity) continue;
    int hit = 0;
    if (entity->team == 1 && other->team == 2)
      hit = entity_tilemap_hit(entity, other);
    else if (entity->team == 2 && other->team == 1)
      hit = entity_tilemap_hit(other, entity);
    if (hit) return 1;
  }
  return 0;
}

static int cell_size(const std::atomic<int>* sizes, int tileset) {
  return tileset >= 0 && tileset < IMAGE_MAX ? sizes[tileset].load() : 0;
}

// Cell index of a box edge: the edge in whole units, divided by the cell size, both
// truncating toward zero. 64-bit, so that the exclusive edge's -1 cannot overflow.
static long long cell_of(long long edge, int size) { return edge / size; }

int entity_tilemap_hit(const Entity* sprite, const Entity* map_entity) {
  const TileMap* map = map_entity->map;
  if (!map) return 0;
  int cw = cell_size(g_image_width, map->tileset);
  int ch = cell_size(g_image_height, map->tileset);
  // A tileset without a size has no cells to stand in.
  if (cw <= 0 || ch <= 0) return 0;
  long long left = entity_trunc(sprite->x - sprite->half_w - map_entity->x);
  long long right = entity_trunc(sprite->half_w + sprite->x - map_entity->x) - 1LL;
  long long top = entity_trunc(sprite->y - sprite->half_h - map_entity->y);
  long long bottom = entity_trunc(sprite->half_h + sprite->y - map_entity->y) - 1LL;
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
      // A negative tile value has no hit byte: it lets sprites pass.
      int h = v >= 0 ? hits[v] : 0;
      if (h) return h;
    }
  }
  return 0;
}

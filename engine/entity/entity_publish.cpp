// Publication: whoever holds the world copies what drawing needs into compact draw lists
// (the host does it after every logic pass and every entry step) and hands them over by
// swapping buffers under a short lock; drawing takes the latest. Drawing thus never reads
// the table, which may grow (and be released) at any moment, and never waits for a pass.
// The buffers are drawing's own machinery, not engine data, so they stay out of mem_alloc.
//
// Tile maps have a list of their own, published and handed over the same way: for each
// map, the window of its cells around the publisher's camera, so that neither publishing
// nor drawing grows with the map's size. A pass that leaves the last lists in place walks
// the table only for the next pass's tile-map slots (entity_publish_skipped).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/entity/entity_lists_internal.h"
#include "engine/entity/entity_state_internal.h"
#include "engine/video/video.h"
#include "engine/video/video_internal.h"

static DrawItem item_of(const Entity& e) {
  ImageQuad quad = {float(e.angle), float(e.prev_scale_x), float(e.prev_scale_y), float(e.red), float(e.green),
                    float(e.blue),  float(e.alpha),        e.frame,                e.modulate};
  // The camera is subtracted last, as drawing did from the record's fields.
  return {e.offset_x + e.prev_x - e.half_w, e.offset_y + e.prev_y - e.half_h, quad, e.image};
}

static EntityView view_of(const Entity& e) {
  EntityView v = {e.x, e.y, e.team, e.image, e.frame, e.hidden, {}};
  memcpy(v.data, e.data, sizeof v.data);
  return v;
}

static void hand_over() {
  s_entity.publish.lists_taken.store(false);
  std::lock_guard<std::mutex> guard(s_entity.publish.swap_lock);
  std::swap(s_entity.publish.ready, s_entity.publish.build);
  s_entity.publish.ready_new = true;
}

static void map_list_begin();
static void map_list_add(const Entity& e);
static void map_list_publish();
static void map_list_empty();

void entity_publish() {
  entity_index_publish_begin();
  // A growth that failed leaves the flag raised: nothing is drawn from then on.
  if (g_entity_growing.load()) return;
  map_list_begin();
  s_entity.publish.found_maps.clear();
  // One walk of the table for both lists and the next pass's tile-map slots: a second
  // would cost a cache miss per record. It runs from the top down, where the pass that
  // just ended touched the records last and the cache still holds them; sprites are
  // written from the back of the list, so it still runs in slot order.
  unsigned high = g_entities ? g_entity_high : 0;
  if (s_entity.publish.build.items.size() < high) s_entity.publish.build.items.resize(high);
  bool views = s_entity.publish.views_wanted.load(std::memory_order_relaxed);
  if (views && s_entity.publish.build.views.size() < high) s_entity.publish.build.views.resize(high);
  size_t at = s_entity.publish.build.items.size();
  size_t view_at = s_entity.publish.build.views.size();
  for (unsigned i = high; i-- > 0;) {
    if (i >= 4) entity_prefetch(&g_entities[i - 4]);
    const Entity& e = g_entities[i];
    if (views && e.active) s_entity.publish.build.views[--view_at] = view_of(e);
    if (e.team == ENTITY_TEAM_TILEMAP) {
      s_entity.publish.found_maps.push_back(i);
    } else if (entity_team_sprite(e.team)) {
      if (e.active && !e.hidden) s_entity.publish.build.items[--at] = item_of(e);
    }
  }
  s_entity.publish.build.first = at;
  s_entity.publish.build.views_first = view_at;
  for (size_t k = s_entity.publish.found_maps.size(); k-- > 0;) {
    const Entity& e = g_entities[s_entity.publish.found_maps[k]];
    if (e.active) entity_index_publish_map(s_entity.publish.found_maps[k]);
    map_list_add(e);
  }
  entity_index_publish_end();
  hand_over();
  map_list_publish();
}

bool entity_draw_lists_waiting() { return !s_entity.publish.lists_taken.load(); }

void entity_draw_list_empty() {
  entity_index_publish_begin();
  s_entity.publish.build.empty();
  hand_over();
  map_list_empty();
}

// Drawing's side of a hand-over: the ready list becomes the front when one came.
template <typename List>
static const List& take_latest(std::mutex& lock, List& front, List& ready, bool& ready_new) {
  std::lock_guard<std::mutex> guard(lock);
  if (ready_new) {
    std::swap(front, ready);
    ready_new = false;
    s_entity.publish.lists_taken.store(true);
  }
  return front;
}

const SpriteList& entity_sprites_take() {
  EntityPublishState& p = s_entity.publish;
  return take_latest(p.swap_lock, p.front, p.ready, p.ready_new);
}

int entity_view_count() {
  s_entity.publish.views_wanted.store(true, std::memory_order_relaxed);
  const SpriteList& front = entity_sprites_take();
  return int(front.views.size() - front.views_first);
}

// The front list is the main thread's alone: no lock to read it.
const EntityView* entity_view(int i) {
  if (i < 0 || size_t(i) >= s_entity.publish.front.views.size() - s_entity.publish.front.views_first) return nullptr;
  return &s_entity.publish.front.views[s_entity.publish.front.views_first + size_t(i)];
}

// No list: the walk looks at each record's team alone, for the next pass's tile-map slots,
// top down as a publication's does, where the pass and the handlers left the records.
void entity_publish_skipped() {
  entity_index_publish_begin();
  if (g_entity_growing.load() || !g_entities) return;
  s_entity.publish.found_maps.clear();
  for (unsigned i = g_entity_high; i-- > 0;) {
    if (i >= 8) __builtin_prefetch(&g_entities[i - 8].team);
    const Entity& e = g_entities[i];
    if (e.team == ENTITY_TEAM_TILEMAP && e.active) s_entity.publish.found_maps.push_back(i);
  }
  const std::vector<unsigned>& found = s_entity.publish.found_maps;
  for (size_t k = found.size(); k-- > 0;) entity_index_publish_map(found[k]);  // slot order
  entity_index_publish_end();
}

// ---- Tile maps ----

// The cells from `lo` to `hi` units past the map's edge at `origin`: a range of cells
// [*first, *first + *count) cut to the map's `size` cells; none when the range is not one
// (a bound or the origin not a number, or lo past hi).
static void cell_range(double lo, double hi, double origin, int side, int size, int64_t* first, int64_t* count) {
  *first = *count = 0;
  double from = lo - origin, to = hi - origin;
  if (!(from <= to)) return;
  int64_t a = entity_floor_div(engine_trunc<int64_t>(std::floor(from), -ENTITY_CELL_FAR, ENTITY_CELL_FAR), side);
  int64_t b = entity_floor_div(engine_trunc<int64_t>(std::ceil(to), -ENTITY_CELL_FAR, ENTITY_CELL_FAR), side) + 1;
  a = std::clamp<int64_t>(a, 0, size);
  b = std::clamp<int64_t>(b, a, size);
  *first = a;
  *count = b - a;
}

static void map_publish_one(const Entity& e, const Camera& camera) {
  const TileMap* map = e.map;
  MapItem item = {e.x, e.y, map->tileset, entity_cell_side(g_image_width, map->tileset),
                  entity_cell_side(g_image_height, map->tileset), 0, 0, 0, 0, s_entity.publish.map_build.cells.size()};
  // A tileset not loaded yet: nothing to cut by; a later pass publishes the cells.
  if (item.cell_w > 0 && item.cell_h > 0 && map->width > 0 && map->height > 0) {
    // The view as the camera zooms and turns it, and one view's width and height each way.
    double view[4];
    video_view_box(camera, view);
    double margin_x = view[2] - view[0], margin_y = view[3] - view[1];
    cell_range(camera.x + view[0] - margin_x, camera.x + view[2] + margin_x, e.x, item.cell_w, map->width,
               &item.col0, &item.cols);
    cell_range(camera.y + view[1] - margin_y, camera.y + view[3] + margin_y, e.y, item.cell_h, map->height,
               &item.row0, &item.rows);
  }
  const int32_t* cells = entity_tilemap_cells(map);
  for (int64_t r = item.row0; r < item.row0 + item.rows; r++) {
    const int32_t* row = cells + r * map->width + item.col0;
    s_entity.publish.map_build.cells.insert(s_entity.publish.map_build.cells.end(), row, row + item.cols);
  }
  s_entity.publish.map_build.maps.push_back(item);
}

static void map_hand_over() {
  std::lock_guard<std::mutex> guard(s_entity.publish.map_swap_lock);
  std::swap(s_entity.publish.map_ready, s_entity.publish.map_build);
  s_entity.publish.map_ready_new = true;
}

static void map_list_begin() {
  s_entity.publish.map_build.clear();
  s_entity.publish.camera = video_get_camera();
}

static void map_list_add(const Entity& e) {
  if (e.active && !e.hidden && e.map) map_publish_one(e, s_entity.publish.camera);
}

static void map_list_publish() { map_hand_over(); }

static void map_list_empty() {
  s_entity.publish.map_build.clear();
  map_hand_over();
}

const MapList& entity_maps_take() {
  EntityPublishState& p = s_entity.publish;
  return take_latest(p.map_swap_lock, p.map_front, p.map_ready, p.map_ready_new);
}


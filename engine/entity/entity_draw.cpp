// Animation and drawing. Whoever holds the world copies what drawing needs into a compact
// draw list (the host does it after every logic pass and every entry step) and hands it
// over by swapping buffers under a short lock; draw handlers draw the latest list. Drawing
// thus never reads the table, which may grow (and be released) at any moment, and never
// waits for a pass. The buffers are drawing's own machinery, not engine data, so they stay
// out of mem_alloc.
//
// Tile maps have a list of their own, published and handed over the same way: for each
// map, the window of its cells around the publisher's camera, so that neither publishing
// nor drawing grows with the map's size.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/image/image.h"
#include "engine/image/image_internal.h"
#include "engine/video/video.h"

namespace {

// What drawing needs of one sprite, 56 bytes: the top-left corner before the camera (kept
// in doubles, so the corner truncates exactly as the record's sum would) and the quad's
// state in the floats the GL calls take. Whatever is decided from them is decided when the
// sprite is drawn, once a frame, not at every publication.
struct DrawItem {
  double x, y;
  ImageQuad quad;
  int32_t image;
};
static_assert(sizeof(DrawItem) == 56, "a sprite publishes 56 bytes");

}  // namespace

// A list of sprites: the items from `first` to the end of `items`, in slot order. It is
// filled from the back (see entity_publish), so `items` only ever grows to the table's
// high-water mark and is never cleared; what is written and drawn is the sprites alone.
struct SpriteList {
  std::vector<DrawItem> items;
  size_t first = 0;
  void empty() { first = items.size(); }
};

// Filled by the world's holder alone.
static SpriteList s_build;
// Handed over under the swap lock.
static std::mutex s_swap_lock;
static SpriteList s_ready;
static bool s_ready_new = false;
// Drawn by the main thread alone.
static SpriteList s_front;
// The tile-map slots a publication's walk found, top down.
static std::vector<unsigned> s_found_maps;
// Lowered by each publication, raised when drawing takes either of its lists.
static std::atomic<bool> s_lists_taken{true};

void entity_animate(double speed) {
  if (!entity_world_check()) return;
  Entity* e = g_entity_current;
  if (!e) return;
  double step = speed * g_time_step.load();
  if (e->anim_back == 0.0)
    e->anim_time += step;
  else
    e->anim_time -= step;
  // With no frames per row the clock turns at the ends of its range and the offset stays 0.
  double turn = e->frames_per_row != 0 ? 32.0 / e->frames_per_row : 0.0;
  if (e->anim_time > 32 && e->anim_back == 0.0) {
    e->anim_back = 1.0;
    e->anim_time = 32 - turn;
  }
  if (e->anim_time <= 0 && e->anim_back == 1.0) {
    e->anim_back = 0.0;
    e->anim_time = turn;
  }
  e->anim_frame = std::trunc(e->frames_per_row * (e->anim_time / 32.2));
}

static DrawItem item_of(const Entity& e) {
  ImageQuad quad = {float(e.angle), float(e.prev_scale_x), float(e.prev_scale_y), float(e.red), float(e.green),
                    float(e.blue),  float(e.alpha),        e.frame,                e.modulate};
  // The camera is subtracted last, as drawing did from the record's fields.
  return {e.offset_x + e.prev_x - e.half_w, e.offset_y + e.prev_y - e.half_h, quad, e.image};
}

static void hand_over() {
  s_lists_taken.store(false);
  std::lock_guard<std::mutex> guard(s_swap_lock);
  std::swap(s_ready, s_build);
  s_ready_new = true;
}

static void map_list_begin();
static void map_list_add(const Entity& e);
static void map_list_publish();
static void map_list_empty();
static void map_list_release();

void entity_publish() {
  entity_index_publish_begin();
  // A growth that failed leaves the flag raised: nothing is drawn from then on.
  if (g_entity_growing.load()) return;
  map_list_begin();
  s_found_maps.clear();
  // One walk of the table for both lists and the next pass's tile-map slots: a second
  // would cost a cache miss per record. It runs from the top down, where the pass that
  // just ended touched the records last and the cache still holds them; sprites are
  // written from the back of the list, so it still runs in slot order.
  unsigned high = g_entities ? g_entity_high : 0;
  if (s_build.items.size() < high) s_build.items.resize(high);
  size_t at = s_build.items.size();
  for (unsigned i = high; i-- > 0;) {
    if (i >= 4) entity_prefetch(&g_entities[i - 4]);
    const Entity& e = g_entities[i];
    if (e.team == ENTITY_TEAM_SPRITE) {
      if (e.active && !e.hidden) s_build.items[--at] = item_of(e);
    } else if (e.team == ENTITY_TEAM_TILEMAP) {
      s_found_maps.push_back(i);
    }
  }
  s_build.first = at;
  for (size_t k = s_found_maps.size(); k-- > 0;) {
    const Entity& e = g_entities[s_found_maps[k]];
    if (e.active) entity_index_publish_map(s_found_maps[k]);
    map_list_add(e);
  }
  entity_index_publish_end();
  hand_over();
  map_list_publish();
}

bool entity_draw_lists_waiting() { return !s_lists_taken.load(); }

void entity_draw_list_empty() {
  entity_index_publish_begin();
  s_build.empty();
  hand_over();
  map_list_empty();
}

void entity_draw_list_release() {
  {
    std::lock_guard<std::mutex> guard(s_swap_lock);
    s_build = SpriteList();
    s_ready = SpriteList();
    s_front = SpriteList();
    s_ready_new = false;
  }
  s_lists_taken.store(true);
  std::vector<unsigned>().swap(s_found_maps);
  map_list_release();
}

static void take_latest() {
  std::lock_guard<std::mutex> guard(s_swap_lock);
  if (!s_ready_new) return;
  std::swap(s_front, s_ready);
  s_ready_new = false;
  s_lists_taken.store(true);
}

// Draws the list's own copy: a growth of the table on the logic thread cannot touch it.
// g_draw is left at its defaults after a sprite, as image_draw leaves it.
void entity_draw_all() {
  take_latest();
  double camera_x = g_camera_snapshot.x;
  double camera_y = g_camera_snapshot.y;
  const std::vector<DrawItem>& items = s_front.items;
  for (size_t k = s_front.first; k < items.size(); k++) {
    const DrawItem& d = items[k];
    image_draw_quad(d.image, engine_trunc(d.x - camera_x), engine_trunc(d.y - camera_y), d.quad);
  }
  if (s_front.first < items.size()) image_draw_reset();
}

// ---- Tile maps ----

namespace {

// One map as published: where it lies, the cell size it was cut with, and the window of
// its cells that was copied (columns col0.., rows row0..), kept in MapList::cells from
// `first` on, row by row.
struct MapItem {
  double x, y;
  int tileset, cell_w, cell_h;
  int64_t col0, row0, cols, rows;
  size_t first;
};

// A cell about to be drawn: its tileset frame and where it goes on the screen.
struct CellDraw {
  int frame, x, y;
  bool operator<(const CellDraw& o) const {
    return frame != o.frame ? frame < o.frame : y != o.y ? y < o.y : x < o.x;
  }
};

struct MapList {
  std::vector<MapItem> maps;
  std::vector<int32_t> cells;
  void clear() {
    maps.clear();
    cells.clear();
  }
};

}  // namespace

// As the sprite list: built by the world's holder, handed over under a lock, drawn from
// the front by the main thread.
static MapList s_map_build;
static std::mutex s_map_swap_lock;
static MapList s_map_ready;
static bool s_map_ready_new = false;
static MapList s_map_front;
// The main thread's scratch list of cells to draw, kept between frames.
static std::vector<CellDraw> s_cell_draws;

static int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Cell arithmetic runs in 64 bits on positions truncated to at most this far from 0, so
// sums and negations of them cannot overflow.
constexpr int64_t kFar = 4'000'000'000'000'000'000;

static int cell_side(const std::atomic<int>* sides, int tileset) {
  return tileset >= 0 && tileset < IMAGE_MAX && g_image_used[tileset].load() ? sides[tileset].load() : 0;
}

// The cells from `lo` to `hi` units past the map's edge at `origin`: a range of cells
// [*first, *first + *count) cut to the map's `size` cells.
static void cell_range(double lo, double hi, double origin, int side, int size, int64_t* first, int64_t* count) {
  int64_t a = floor_div(engine_trunc<int64_t>(std::floor(lo - origin), -kFar, kFar), side);
  int64_t b = floor_div(engine_trunc<int64_t>(std::ceil(hi - origin), -kFar, kFar), side) + 1;
  a = std::clamp<int64_t>(a, 0, size);
  b = std::clamp<int64_t>(b, 0, size);
  *first = a;
  *count = b - a;
}

static void map_publish_one(const Entity& e, const Camera& camera) {
  const TileMap* map = e.map;
  MapItem item = {e.x, e.y, map->tileset, cell_side(g_image_width, map->tileset),
                  cell_side(g_image_height, map->tileset), 0, 0, 0, 0, s_map_build.cells.size()};
  // A tileset not loaded yet: nothing to cut by; a later pass publishes the cells.
  if (item.cell_w > 0 && item.cell_h > 0 && map->width > 0 && map->height > 0) {
    cell_range(camera.x - ENTITY_MAP_MARGIN_X, camera.x + STAGE_WIDTH + ENTITY_MAP_MARGIN_X, e.x, item.cell_w,
               map->width, &item.col0, &item.cols);
    cell_range(camera.y - ENTITY_MAP_MARGIN_Y, camera.y + STAGE_HEIGHT + ENTITY_MAP_MARGIN_Y, e.y, item.cell_h,
               map->height, &item.row0, &item.rows);
  }
  const int32_t* cells = entity_tilemap_cells(map);
  for (int64_t r = item.row0; r < item.row0 + item.rows; r++) {
    const int32_t* row = cells + r * map->width + item.col0;
    s_map_build.cells.insert(s_map_build.cells.end(), row, row + item.cols);
  }
  s_map_build.maps.push_back(item);
}

static void map_hand_over() {
  std::lock_guard<std::mutex> guard(s_map_swap_lock);
  std::swap(s_map_ready, s_map_build);
  s_map_ready_new = true;
}

// The camera as the publisher sees it, read once a publication.
static Camera s_publish_camera;

static void map_list_begin() {
  s_map_build.clear();
  s_publish_camera = video_get_camera();
}

static void map_list_add(const Entity& e) {
  if (e.active && !e.hidden && e.map) map_publish_one(e, s_publish_camera);
}

static void map_list_publish() { map_hand_over(); }

static void map_list_empty() {
  s_map_build.clear();
  map_hand_over();
}

static void map_list_release() {
  std::lock_guard<std::mutex> guard(s_map_swap_lock);
  s_map_build = MapList();
  s_map_ready = MapList();
  s_map_front = MapList();
  s_map_ready_new = false;
  std::vector<CellDraw>().swap(s_cell_draws);
}

static void map_take_latest() {
  std::lock_guard<std::mutex> guard(s_map_swap_lock);
  if (!s_map_ready_new) return;
  std::swap(s_map_front, s_map_ready);
  s_map_ready_new = false;
  s_lists_taken.store(true);
}

// The cells of one map that fall on the screen and were published: one frame each. The
// cells of a map never overlap, so they are drawn grouped by frame: consecutive quads of
// one texture spare the renderer a texture switch per cell.
static void map_draw(const MapItem& m, const std::vector<int32_t>& cells, double camera_x, double camera_y) {
  int w = cell_side(g_image_width, m.tileset), h = cell_side(g_image_height, m.tileset);
  int frames = m.tileset >= 0 && m.tileset < IMAGE_MAX ? g_image_frames[m.tileset].load() : 0;
  if (w <= 0 || h <= 0 || frames <= 0 || m.cols <= 0 || m.rows <= 0) return;
  // One origin for the whole map, so neighbouring cells always meet.
  int64_t left = engine_trunc<int64_t>(m.x - camera_x, -kFar, kFar);
  int64_t top = engine_trunc<int64_t>(m.y - camera_y, -kFar, kFar);
  int64_t c0 = std::max(m.col0, floor_div(-left, w));
  int64_t c1 = std::min(m.col0 + m.cols - 1, floor_div(STAGE_WIDTH - 1 - left, w));
  int64_t r0 = std::max(m.row0, floor_div(-top, h));
  int64_t r1 = std::min(m.row0 + m.rows - 1, floor_div(STAGE_HEIGHT - 1 - top, h));
  s_cell_draws.clear();
  for (int64_t r = r0; r <= r1; r++) {
    const int32_t* row = cells.data() + m.first + (r - m.row0) * m.cols;
    for (int64_t c = c0; c <= c1; c++) {
      int32_t v = row[c - m.col0];
      if (v > 0 && v <= frames) s_cell_draws.push_back({v - 1, int(left + c * w), int(top + r * h)});
    }
  }
  std::sort(s_cell_draws.begin(), s_cell_draws.end());
  for (const CellDraw& d : s_cell_draws) {
    g_draw.frame = d.frame;
    image_draw(m.tileset, d.x, d.y);
  }
}

void entity_draw_tilemaps() {
  map_take_latest();
  for (const MapItem& m : s_map_front.maps) map_draw(m, s_map_front.cells, g_camera_snapshot.x, g_camera_snapshot.y);
}

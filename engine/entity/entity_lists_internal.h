// The draw lists between the entity module's publication (the world's holder, after each
// logic pass and entry step) and its drawing (draw handlers, main thread): what one sprite
// and one tile map publish, and the hand-over of the latest lists.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/entity/entity_internal.h"
#include "engine/image/image_internal.h"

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

// A list of sprites: the items from `first` to the end of `items`, in slot order. It is
// filled from the back (see entity_publish), so `items` only ever grows to the table's
// high-water mark and is never cleared; what is written and drawn is the sprites alone.
// The entities' views (entity_view) ride with the sprites, filled the same way from
// `views_first` on.
struct SpriteList {
  std::vector<DrawItem> items;
  size_t first = 0;
  std::vector<EntityView> views;
  size_t views_first = 0;
  void empty() {
    first = items.size();
    views_first = views.size();
  }
};

// One map as published: where it lies, the cell size it was cut with, and the window of
// its cells that was copied (columns col0.., rows row0..), kept in MapList::cells from
// `first` on, row by row.
struct MapItem {
  double x, y;
  int tileset, cell_w, cell_h;
  int64_t col0, row0, cols, rows;
  size_t first;
};

struct MapList {
  std::vector<MapItem> maps;
  std::vector<int32_t> cells;
  void clear() {
    maps.clear();
    cells.clear();
  }
};

// Main thread, from drawing: the latest lists a publication handed over (the ones drawn
// last when none came since). Taking either marks the publication's lists as taken.
const SpriteList& entity_sprites_take();
const MapList& entity_maps_take();

// Cell arithmetic runs in 64 bits on positions truncated to at most this far from 0, so
// sums and negations of them cannot overflow.
constexpr int64_t ENTITY_CELL_FAR = 4'000'000'000'000'000'000;

inline int64_t entity_floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A cell's side in a tileset's image: 0 while the slot holds no image.
inline int entity_cell_side(const std::atomic<int>* sides, int tileset) {
  return tileset >= 0 && tileset < IMAGE_MAX && g_image_used[tileset].load() ? sides[tileset].load() : 0;
}

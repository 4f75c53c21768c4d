// Drawing: the sprites and tile maps of the latest lists the publication handed over, from
// a draw handler; the table itself is never read here.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/entity/entity_lists_internal.h"
#include "engine/entity/entity_state_internal.h"
#include "engine/image/image.h"
#include "engine/image/image_internal.h"
#include "engine/video/video.h"
#include "engine/video/video_internal.h"

// Draws the list's own copy: a growth of the table on the logic thread cannot touch it.
// g_draw is left at its defaults after a sprite, as image_draw leaves it.
void entity_draw_all() {
  const SpriteList& front = entity_sprites_take();
  video_space_world();
  double camera_x = g_camera_snapshot.x;
  double camera_y = g_camera_snapshot.y;
  const std::vector<DrawItem>& items = front.items;
  for (size_t k = front.first; k < items.size(); k++) {
    const DrawItem& d = items[k];
    image_draw_quad(d.image, engine_trunc(d.x - camera_x), engine_trunc(d.y - camera_y), d.quad);
  }
  if (front.first < items.size()) image_draw_reset();
}

// ---- Tile maps ----

using CellDraw = EntityDrawState::CellDraw;

// The cells of one map that fall on the screen and were published: one frame each. The
// cells of a map never overlap, so they are drawn grouped by frame: consecutive quads of
// one texture spare the renderer a texture switch per cell.
static void map_draw(const MapItem& m, const std::vector<int32_t>& cells, double camera_x, double camera_y) {
  int w = entity_cell_side(g_image_width, m.tileset), h = entity_cell_side(g_image_height, m.tileset);
  int frames = m.tileset >= 0 && m.tileset < IMAGE_MAX ? g_image_frames[m.tileset].load() : 0;
  if (w <= 0 || h <= 0 || frames <= 0 || m.cols <= 0 || m.rows <= 0) return;
  // One origin for the whole map, so neighbouring cells always meet.
  int64_t left = engine_trunc<int64_t>(m.x - camera_x, -ENTITY_CELL_FAR, ENTITY_CELL_FAR);
  int64_t top = engine_trunc<int64_t>(m.y - camera_y, -ENTITY_CELL_FAR, ENTITY_CELL_FAR);
  // The units the view shows, zoomed and turned as the frame's camera is.
  double view[4];
  video_view_box(g_camera_snapshot, view);
  int64_t vx0 = engine_trunc<int64_t>(std::floor(view[0]), -ENTITY_CELL_FAR, ENTITY_CELL_FAR);
  int64_t vy0 = engine_trunc<int64_t>(std::floor(view[1]), -ENTITY_CELL_FAR, ENTITY_CELL_FAR);
  int64_t vx1 = engine_trunc<int64_t>(std::ceil(view[2]), -ENTITY_CELL_FAR, ENTITY_CELL_FAR);
  int64_t vy1 = engine_trunc<int64_t>(std::ceil(view[3]), -ENTITY_CELL_FAR, ENTITY_CELL_FAR);
  int64_t c0 = std::max(m.col0, entity_floor_div(vx0 - left, w));
  int64_t c1 = std::min(m.col0 + m.cols - 1, entity_floor_div(vx1 - 1 - left, w));
  int64_t r0 = std::max(m.row0, entity_floor_div(vy0 - top, h));
  int64_t r1 = std::min(m.row0 + m.rows - 1, entity_floor_div(vy1 - 1 - top, h));
  s_entity.drawing.cell_draws.clear();
  for (int64_t r = r0; r <= r1; r++) {
    const int32_t* row = cells.data() + m.first + (r - m.row0) * m.cols;
    for (int64_t c = c0; c <= c1; c++) {
      int32_t v = row[c - m.col0];
      if (v > 0 && v <= frames) s_entity.drawing.cell_draws.push_back({v - 1, int(left + c * w), int(top + r * h)});
    }
  }
  std::sort(s_entity.drawing.cell_draws.begin(), s_entity.drawing.cell_draws.end());
  for (const CellDraw& d : s_entity.drawing.cell_draws) {
    g_draw.frame = d.frame;
    image_draw_in_space(m.tileset, d.x, d.y);
  }
}

void entity_draw_tilemaps() {
  const MapList& maps = entity_maps_take();
  video_space_world();
  for (const MapItem& m : maps.maps) map_draw(m, maps.cells, g_camera_snapshot.x, g_camera_snapshot.y);
}

// Moves that stop at contact: a box swept along one axis at a time through the cells of the
// tile maps, stopped flush against the first blocking cell its leading edge would enter;
// one-way tiles block only a box coming down onto them. entity_move_slide, entity_probe and
// the pass's sliding velocity step.
#include <algorithm>
#include <cmath>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/image/image.h"

namespace {

// Edges closer than this (in units) touch: a box that rests on a floor after a sum of
// floating-point steps may lie a rounding error into it, and must still stand on it.
constexpr double kTouch = 1e-7;

struct Box {
  double left, top, right, bottom;
};

Box box_of(const Entity* e) { return {e->x - e->half_w, e->y - e->half_h, e->x + e->half_w, e->y + e->half_h}; }

// One axis of a map: cells of `size` units, `count` of them.
struct Axis {
  double size;
  long long count;
};

// The cells first..last along an axis that the box's extent lo..hi shares area with, edges
// within kTouch left out; false when there are none (NaN extents included).
bool covered(double lo, double hi, Axis axis, long long* first, long long* last) {
  double f = std::floor((lo + kTouch) / axis.size);
  double l = std::ceil((hi - kTouch) / axis.size) - 1;
  f = std::max(f, 0.0);
  l = std::min(l, double(axis.count - 1));
  if (!(f <= l)) return false;
  *first = engine_trunc<long long>(f);
  *last = engine_trunc<long long>(l);
  return true;
}

// A sweep of a box along one axis of one map, in the map's own units (its corner at 0, 0).
struct Sweep {
  const TileMap* map;
  bool along_x;            // the move is along x; else along y
  Axis along, across;      // the map's cells on the moving axis and on the other
  double lead;             // the box's leading edge on the moving axis
  double distance;         // signed
  long long across_first, across_last;
};

int hit_at(const TileMap* map, long long column, long long row) {
  int32_t v = entity_tilemap_cells(map)[row * map->width + column];
  return v >= 0 && v < map->tiles ? entity_tilemap_hits(map)[v] : 0;
}

// Whether the cells at position k along the moving axis stop the box. A one-way tile stops
// only a box moving down whose bottom was at or above its top, as every cell a downward
// sweep enters is (its top lies below the leading edge, less kTouch).
bool stops(const Sweep& s, long long k) {
  for (long long a = s.across_first; a <= s.across_last; a++) {
    int hit = s.along_x ? hit_at(s.map, k, a) : hit_at(s.map, a, k);
    if (hit == 0) continue;
    if (hit == ENTITY_TILE_ONEWAY && (s.along_x || s.distance < 0)) continue;
    return true;
  }
  return false;
}

// How far the box may go, from 0 to s.distance (or a rounding error back, to lie flush);
// *met when a cell stops it there.
double sweep(const Sweep& s, bool* met) {
  double d = s.distance, cell = s.along.size;
  long long last = s.along.count - 1;
  if (d > 0) {
    // Cells whose near edge k * cell lies from the leading edge to where it would end.
    double from = std::max(std::ceil((s.lead - kTouch) / cell), 0.0);
    double to = std::min(std::floor((s.lead + d + kTouch) / cell), double(last));
    for (long long k = engine_trunc<long long>(from); from <= to && k <= engine_trunc<long long>(to); k++)
      if (stops(s, k)) {
        *met = true;
        return std::min(k * cell - s.lead, d);
      }
  } else {
    // Cells whose near edge (k + 1) * cell lies from the leading edge back to where it ends.
    double from = std::min(std::floor((s.lead + kTouch) / cell) - 1, double(last));
    double to = std::max(std::ceil((s.lead + d - kTouch) / cell) - 1, 0.0);
    for (long long k = engine_trunc<long long>(from); from >= to && k >= engine_trunc<long long>(to); k--)
      if (stops(s, k)) {
        *met = true;
        return std::max((k + 1) * cell - s.lead, d);
      }
  }
  return d;
}

// The sweep of `box` by `distance` along one axis through one tile-map entity.
double sweep_map(const Entity* map_entity, const Box& box, bool along_x, double distance, bool* met) {
  const TileMap* map = map_entity->map;
  double cw = image_width_of(map->tileset), ch = image_height_of(map->tileset);
  if (cw <= 0 || ch <= 0 || map->width <= 0 || map->height <= 0) return distance;
  Box b = {box.left - map_entity->x, box.top - map_entity->y, box.right - map_entity->x, box.bottom - map_entity->y};
  Axis columns = {cw, map->width}, rows = {ch, map->height};
  Sweep s = {map, along_x, along_x ? columns : rows, along_x ? rows : columns, 0, distance, 0, 0};
  bool across = along_x ? covered(b.top, b.bottom, rows, &s.across_first, &s.across_last)
                        : covered(b.left, b.right, columns, &s.across_first, &s.across_last);
  if (!across) return distance;
  if (along_x)
    s.lead = distance > 0 ? b.right : b.left;
  else
    s.lead = distance > 0 ? b.bottom : b.top;
  if (!std::isfinite(s.lead)) return distance;
  return sweep(s, met);
}

// How far `box` may go along one axis through every tile map but `self`'s own record;
// *met when one stops it there.
double sweep_maps(const Entity* self, const Box& box, bool along_x, double distance, bool caught_up, bool* met) {
  size_t count = 0;
  const unsigned* slots = entity_map_slots(caught_up, &count);
  unsigned walk = slots ? unsigned(count) : g_entity_high;
  double allowed = distance;
  *met = false;
  for (unsigned n = 0; n < walk; n++) {
    unsigned i = slots ? slots[n] : n;
    if (i >= g_entity_high) continue;
    const Entity* other = &g_entities[i];
    if (!other->active || other->ghost || other == self || other->team != ENTITY_TEAM_TILEMAP || !other->map) continue;
    bool stopped = false;
    double a = sweep_map(other, box, along_x, distance, &stopped);
    if (stopped && std::fabs(a) <= std::fabs(allowed)) {
      allowed = a;
      *met = true;
    }
  }
  return allowed;
}

// The two sweeps, x then y, of `box` by (mx, my) units: how far it goes on each axis in
// *ax and *ay, and the sides met.
int slide(const Entity* self, Box box, double mx, double my, bool caught_up, double* ax, double* ay) {
  int touched = 0;
  bool met = false;
  *ax = *ay = 0;
  if (mx != 0 && std::isfinite(mx)) {
    *ax = sweep_maps(self, box, true, mx, caught_up, &met);
    if (met) touched |= mx > 0 ? ENTITY_HIT_RIGHT : ENTITY_HIT_LEFT;
    box.left += *ax;
    box.right += *ax;
    caught_up = true;
  }
  if (my != 0 && std::isfinite(my)) {
    *ay = sweep_maps(self, box, false, my, caught_up, &met);
    if (met) touched |= my > 0 ? ENTITY_HIT_BOTTOM : ENTITY_HIT_TOP;
  }
  return touched;
}

}  // namespace

int entity_slide_current(double dx, double dy, bool caught_up) {
  Entity* e = g_entity_current;
  if (!e) return 0;
  double step = g_time_step.load();
  double mx = dx * step, my = dy * step;
  if (e->ghost || !entity_team_sprite(e->team)) {
    if (std::isfinite(mx)) e->x += mx;
    if (std::isfinite(my)) e->y += my;
    return 0;
  }
  double ax = 0, ay = 0;
  int touched = slide(e, box_of(e), mx, my, caught_up, &ax, &ay);
  e->x += ax;
  e->y += ay;
  return touched;
}

int entity_move_slide(double dx, double dy) {
  if (!entity_world_check()) return 0;
  return entity_slide_current(dx, dy, false);
}

int entity_probe(const Entity* e, double dx, double dy) {
  if (!entity_world_check() || !e) return 0;
  double ax = 0, ay = 0;
  return slide(e, box_of(e), dx, dy, false, &ax, &ay) != 0;
}

// For the tests that drive the entity table on their own thread, without a run: the table
// set up with the memory line's counts from zero, and afterwards the table and the image
// slots a case filled in by hand (used, name, sizes) put back, as engine_run's shutdown
// leaves them, so the next case of the process starts from the same state. A case that
// loaded real textures releases them first (image_quit).
#pragma once
#include <cstring>

#include "engine/core/core_internal.h"
#include "engine/entity/entity_internal.h"
#include "engine/image/image.h"
#include "engine/image/image_internal.h"

namespace tmtest {

inline void table_start() {
  mem_counts_start();
  entity_init_table();
}

// A sprite that lives on, its box given by centre and half sizes, made current for the
// moves an action makes.
inline Entity* sprite_at(double x, double y, double half_w, double half_h) {
  entity_create([] { return 1; });
  Entity* e = g_entity_last;
  e->team = ENTITY_TEAM_SPRITE;
  e->x = x;
  e->y = y;
  e->half_w = half_w;
  e->half_h = half_h;
  g_entity_current = e;
  return e;
}

inline void table_finish() {
  entity_clear_all();
  entity_free_table();
  for (int i = 0; i < IMAGE_MAX; i++) {
    g_image_used[i] = 0;
    memset(g_image_name[i], 0, IMAGE_NAME_MAX);
    g_image_width[i] = 0;
    g_image_height[i] = 0;
    g_image_frames[i] = 0;
  }
}

}  // namespace tmtest

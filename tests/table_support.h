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

#include "engine/image/image.h"

// Placeholder until images land.
void image_free_all_slots() {}
void image_draw_defaults() {}
void image_delete(int) {}

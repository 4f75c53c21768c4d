// Images: the image table of IMAGE_MAX slots backed by textures, pack loading, and
// drawing one frame through the one-shot draw state.
#pragma once

constexpr int IMAGE_MAX = 512;

void image_free_all_slots();   // start-up: every slot free
void image_draw_defaults();    // start-up: the draw state's defaults
void image_delete(int index);

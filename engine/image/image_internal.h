// The image module's side for the host (the table's start-up) and for its own sources.
#pragma once
#include "engine/image/image.h"

void image_free_all_slots();  // start-up: every slot free
void image_draw_defaults();   // start-up: scale 1, frame 0, angle 0, alpha 1

// Loads one image from pixels in memory into a free slot, as a pack's record is loaded
// (its log line, its textures, the counters): `frames` frames of w x h RGBA pixels one
// after the other. `path` stands where a pack's path would, for image_delete_pack.
// Returns the slot, or -1 after an error (a full table, memory). Main thread.
int image_load_pixels(const char* name, const char* path, int frames, int w, int h, const uint8_t* pixels);

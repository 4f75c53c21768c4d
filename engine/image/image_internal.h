// The image module's side for the host (the table's start-up), for its own sources, and for
// the entity draw list.
#pragma once
#include "engine/image/image.h"

void image_free_all_slots();  // start-up: every slot free
void image_draw_defaults();   // start-up: scale 1, frame 0, angle 0, alpha 1

// Loads one image from pixels in memory into a free slot, as a pack's record is loaded
// (its log line, its textures, the counters): `frames` frames of w x h RGBA pixels one
// after the other. `path` stands where a pack's path would, for image_delete_pack.
// Returns the slot, or -1 after an error (a full table, memory). Main thread.
int image_load_pixels(const char* name, const char* path, int frames, int w, int h, const uint8_t* pixels);

// One quad's drawing state as the GL calls take it, with every decision image_draw makes
// from the doubles of a DrawState already taken: the entity draw list stores these, so a
// sprite is drawn without going through g_draw.
enum : uint8_t { IMAGE_ROTATED = 1, IMAGE_SCALED = 2, IMAGE_FILTER = 4, IMAGE_TRANSLUCENT = 8, IMAGE_MODULATE = 16 };
struct ImageQuad {
  float angle, scale_x, scale_y;
  float red, green, blue, alpha;
  int32_t frame;
  uint8_t flags;
};

inline ImageQuad image_quad_of(const DrawState& d) {
  ImageQuad q = {float(d.angle), float(d.scale_x), float(d.scale_y), float(d.red), float(d.green),
                 float(d.blue),  float(d.alpha),   d.frame,          0};
  if (d.angle != 0) q.flags |= IMAGE_ROTATED;
  if (d.scale_x != 1 || d.scale_y != 1) q.flags |= IMAGE_SCALED;
  if (d.red != 0 || d.green != 0 || d.blue != 0) q.flags |= IMAGE_FILTER;
  if (d.alpha < 1) q.flags |= IMAGE_TRANSLUCENT;
  if (d.modulate) q.flags |= IMAGE_MODULATE;
  return q;
}

// Draws one quad of image `index` as image_draw would with g_draw equal to the DrawState
// the quad was made from; g_draw is neither read nor reset. Main thread.
void image_draw_quad(int index, int x, int y, const ImageQuad& quad);
void image_draw_reset();  // g_draw back to its defaults, as image_draw leaves it

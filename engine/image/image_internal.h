// The image module's side for the host (the table's start-up), for its own sources, and for
// the entity draw list.
#pragma once
#include "engine/image/image.h"

// The rest of the table, beside the sizes image.h shows: parallel arrays indexed by slot.
// Name, path and textures of a free slot are stale and never read.
extern std::atomic<int> g_image_used[IMAGE_MAX];
extern char g_image_name[IMAGE_MAX][IMAGE_NAME_MAX];
extern char g_image_path[IMAGE_MAX][IMAGE_PATH_MAX];
extern std::atomic<int> g_image_frames[IMAGE_MAX];
extern uint32_t* g_image_textures[IMAGE_MAX];  // F texture names, owned by the slot
extern std::atomic<uint32_t> g_vram_bytes;    // W x H x 4 per image in use (one frame)

void image_free_all_slots();  // start-up: every slot free
void image_draw_defaults();   // start-up: scale 1, frame 0, angle 0, alpha 1
// Shutdown, main thread: releases every slot, then puts the table, the draw state and the
// text state (the font, its scale and opacity) back to their program-start values.
void image_quit();
void text_reset();  // the text state alone, as at program start

// Loads one image from pixels in memory into a free slot, as a pack's record is loaded
// (its log line, its textures, the counters): `frames` frames of w x h RGBA pixels one
// after the other. `path` stands where a pack's path would, for image_delete_pack.
// Returns the slot, or -1 after an error (no window yet, a full table, memory). Main thread.
int image_load_pixels(const char* name, const char* path, int frames, int w, int h, const uint8_t* pixels);

// One quad's drawing state in the floats the GL calls take: what the entity draw list
// stores, so that a sprite is drawn without going through g_draw. The decisions (rotate,
// scale, filter, translucency) are taken from these floats when the quad is drawn; a value
// that only the double could tell from 0 or 1 draws the same pixels either way.
struct ImageQuad {
  float angle, scale_x, scale_y;
  float red, green, blue, alpha;
  int32_t frame;
  int32_t modulate;
};

// Draws one quad of image `index` as image_draw would with g_draw equal to the DrawState
// the quad was made from; g_draw is neither read nor reset. Main thread.
void image_draw_quad(int index, int x, int y, const ImageQuad& quad);
void image_draw_reset();  // g_draw back to its defaults, as image_draw leaves it

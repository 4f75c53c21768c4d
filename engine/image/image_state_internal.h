// The image module's state, for its own files alone: one record, s_image (image.cpp), with
// a part for each file that keeps state, and the atlas calls, which work on the part given.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/image/image_internal.h"

// The table's locks and each slot's mark as a font (image.cpp).
struct ImageTableState {
  // Names and paths are written by loads on the main thread and searched by image_find
  // from either thread; the lock keeps a search from reading a name half written.
  std::mutex names_lock;
  // Each slot as a font (main thread writes, layouts on either thread read, under the lock).
  std::mutex fonts_lock;
  ImageFontKind font_kind[IMAGE_MAX] = {};
  std::shared_ptr<const TextTtfFace> font_face[IMAGE_MAX];  // never changed once marked
};

// A page and how many frames sit in it: the last to go deletes it.
struct AtlasPage {
  uint32_t name;
  int users;
};

// A frame placed on the open page: its texture coordinates (u0 v0 u1 v1, in the slot's
// array) are written once the page's final size is known.
struct AtlasPlaced {
  float* uv;
  int x, y, w, h;
};

// The pages and the page being filled (image_atlas.cpp).
struct AtlasState {
  std::vector<AtlasPage> pages;
  bool loading = false;  // this load packs its frames
  int side = 0;          // the open page's side in memory
  uint8_t* pixels = nullptr;
  uint32_t open = 0;  // the open page's texture; 0: none open
  int shelf_x = 0, shelf_y = 0, shelf_h = 0, used_w = 0;
  std::vector<AtlasPlaced> placed;
};

// The built-in font (text_font.cpp).
struct TextFontState {
  int builtin_slot = -1;  // the slot the built-in font was loaded into, -1 before; main thread
};

struct ImageModule {
  ImageTableState table;  // image.cpp
  AtlasState atlas;       // image_atlas.cpp
  TextFontState fonts;    // text_font.cpp
};
extern ImageModule s_image;

// Atlases (image_atlas.cpp), main thread, each on the atlas part it is given (image.cpp
// gives s_image.atlas, so that the atlas file uses nothing of image.cpp's and the two do not
// call each other round). A load opens with begin, which packs its frames when batching is
// asked for, and ends with end, which uploads the last page.
void image_atlas_begin(AtlasState& atlas, int max_side);
void image_atlas_end(AtlasState& atlas);
bool image_atlas_on(const AtlasState& atlas);  // this load packs its frames
// Copies a frame onto a page with its border and names the page as the frame's *texture;
// its place there (u0 v0 u1 v1) is written to uv[0..3] when the page is uploaded. False
// when it cannot (too large, no memory, no uv): it gets its own texture.
bool image_atlas_place(AtlasState& atlas, uint32_t* texture, float* uv, int w, int h, const uint8_t* pixels);
// Releases the textures of a slot's `frames` frames, placed at `uv` (frames x 4 floats): each
// page when its last frame goes, and a frame's own texture at once.
void image_atlas_release(AtlasState& atlas, const uint32_t* names, const float* uv, int frames);
// Shutdown: every page deleted, the atlas part as at program start.
void image_atlas_quit(AtlasState& atlas);

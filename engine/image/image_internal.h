// The image module's side for the host (the table's start-up), for its own sources, and for
// the entity draw list.
#pragma once
#include <memory>
#include <mutex>

#include "engine/image/image.h"
#include "engine/image/text_ttf.h"

// The rest of the table, beside the sizes image.h shows: parallel arrays indexed by slot.
// Name, path and textures of a free slot are stale and never read.
extern std::atomic<int> g_image_used[IMAGE_MAX];
extern char g_image_name[IMAGE_MAX][IMAGE_NAME_MAX];
extern char g_image_path[IMAGE_MAX][IMAGE_PATH_MAX];
extern std::atomic<int> g_image_frames[IMAGE_MAX];
extern uint32_t* g_image_textures[IMAGE_MAX];  // F texture names, owned by the slot
// Where each frame lies in its texture, u0 v0 u1 v1 a frame, owned by the slot: null for
// an image with a texture a frame (all of 0 to 1), set for one packed into atlases.
extern float* g_image_uv[IMAGE_MAX];
extern std::atomic<uint32_t> g_vram_bytes;    // W x H x 4 per image in use (one frame)

void image_free_all_slots();  // start-up: every slot free
// Start-up and shutdown: scale 1, frame 0, angle 0, alpha 1; the colour filter and its
// mode stay as the game left them.
void image_draw_defaults();
// Shutdown, main thread: releases every slot, then puts the table, the draw state (as
// image_draw_defaults does) and the module's record (image_state_internal.h) back to their
// program-start values. The text state goes with text_reset, which the host calls after it.
void image_quit();
void text_reset();  // the text state (the font, its scale and opacity), as at program start

// What a slot is to text_print: a plain font image (what every slot starts as, and is again
// once released), the built-in font, or a TrueType face. The text module marks a slot as a
// font loads into it; the mark goes with the slot. Layouts read the marks from either
// thread while they hold the font lock, and take a share of a face, which keeps it while
// they lay out without the lock (a face never changes once marked).
enum ImageFontKind : uint8_t { IMAGE_FONT_PLAIN, IMAGE_FONT_BUILTIN, IMAGE_FONT_TTF };
void image_font_mark(int slot, ImageFontKind kind, std::unique_ptr<TextTtfFace> face);  // main thread
std::unique_lock<std::mutex> image_fonts_hold();                                        // either thread
ImageFontKind image_font_kind(int slot);       // under image_fonts_hold
// Under image_fonts_hold; null but for a TrueType face.
std::shared_ptr<const TextTtfFace> image_font_face(int slot);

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
// image_draw in the space (world or screen) the caller chose with video_space_world or
// video_space_screen. Main thread.
void image_draw_in_space(int index, int x, int y);
// Draws frame `frame` of image `index` stretched over the rectangle x, y, w x h (2D units,
// unturned) with its texels multiplied by the colour rgba: a glyph of text_print. A slot
// not in use or a frame it lacks draws nothing; g_draw is neither read nor reset. Main thread.
void image_draw_cell(int index, int frame, float x, float y, float w, float h, const float rgba[4]);
// The driver's largest texture side; 0 and "Attempt to load images before the window is
// open." without a window. Main thread.
int image_max_side();

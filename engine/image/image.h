// Images: the table of IMAGE_MAX slots backed by textures, loading packs into it, lookup
// by name, release, and drawing one frame through the one-shot draw state g_draw.
// Loading, release and drawing make OpenGL calls: main thread only (enter, exit and draw
// handlers). image_find and the atomic sizes and counters may be used from either thread.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int IMAGE_MAX = 512;
constexpr int IMAGE_NAME_MAX = 32;   // a name filling its field has no terminator
constexpr int IMAGE_PATH_MAX = 256;  // likewise for pack paths
// Frames the table holds at once, all images together (each outside an atlas is a texture
// of its own, and a driver spends kilobytes on a texture however small).
constexpr int IMAGE_FRAMES_MAX = 65536;

// Each slot's frame width and height in pixels (stale in a free slot), and the table's
// counters. Either thread.
extern std::atomic<int> g_image_width[IMAGE_MAX];
extern std::atomic<int> g_image_height[IMAGE_MAX];
extern std::atomic<int> g_image_count;        // slots in use
extern std::atomic<int> g_image_cursor;       // where the next load starts looking

// One-shot parameters of the next image_draw, put back to the defaults by every call.
struct DrawState {
  double angle;    // degrees, clockwise on screen
  double scale_x;  // negative mirrors
  double scale_y;
  int frame;       // at or past the frame count: frame 0
  double red;      // colour filter; all three 0 = none
  double green;
  double blue;
  double alpha;    // multiplies the texture's alpha
  int modulate;    // filter multiplies (nonzero) or adds (0)
};
extern DrawState g_draw;

// Loads every image of a pack (made with spk) into free slots, one texture a frame: from an
// enter handler (main thread). The path is relative to the working folder. Errors go
// through engine_error, and one load shows one error box at most, which says how many more
// errors the log has (every error is logged and counted). A damaged record, or a full
// table, stops the load: what loaded before stays, and the summary lines are still written,
// since the table did change; a record whose frames would take the table past
// IMAGE_FRAMES_MAX is such a record ("Corrupted/Invalid .SPK was loaded."). A path that is
// not a plain file is refused before anything is read from it. Before the window is open
// (before engine_run) there is nowhere to put textures: "Attempt to load images before the
// window is open." and nothing is read.
void image_load_pack(const char* path);

// A slot's frame width, height and frame count, read whole; 0 for an index outside the
// table. Either thread.
int image_width_of(int index);
int image_height_of(int index);
int image_frames_of(int index);

// Lowest slot in use with that name; 0 and an error if none. Either thread.
int image_find(const char* name);
// The same search, quiet: the slot, or -1 when no image has that name. Either thread.
int image_lookup(const char* name);
// Releases one slot and its textures (main thread); a free slot or an index outside the
// table: no effect.
void image_delete(int index);
// Releases every image loaded from `path` (the same text as given to image_load_pack),
// from an exit handler (main thread).
void image_delete_pack(const char* path);

// Draws frame g_draw.frame of an image with its top-left corner at x, y (2D units), one
// pixel a unit, turned and scaled about its centre as g_draw says; then puts g_draw back
// to its defaults. From a draw handler. A free slot, an image of no frames or a negative
// frame draws nothing.
void image_draw(int index, int x, int y);


// image_draw at a world position: x, y shifted by the frame's camera (g_camera_snapshot)
// and truncated toward zero, as entities are drawn. From a draw handler.
void image_draw_world(int index, double x, double y);

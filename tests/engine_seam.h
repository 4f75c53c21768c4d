// The tests' one way into the engine's internals: the only test file that includes the
// modules' internal headers, and the base fixture of every test that drives the engine in
// its own process.
//
// A module's tests reach into that module's internals through what its internal header
// declares. What a test sets up in another module's state (image slots filled by hand for
// the entity and tile-map tests, a mode's handlers swapped for the video tests), and the
// reset of every module to its program-start values between cases, go through the helpers
// here: a change inside a module then touches its own tests and this file only.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/core/core_internal.h"
#include "engine/draw/draw_internal.h"
#include "engine/entity/entity_internal.h"
#include "engine/entity/entity_lists_internal.h"
#include "engine/host/host_internal.h"
#include "engine/image/image_internal.h"
#include "engine/image/text_internal.h"
#include "engine/input/input_internal.h"
#include "engine/mode/mode_internal.h"
#include "engine/music/music_internal.h"
#include "engine/sound/sound_internal.h"
#include "engine/tilemap/tilemap_internal.h"
#include "engine/video/video_internal.h"
#include "tests/support.h"

namespace tmtest {

// ---- Image slots filled by hand ----
//
// What a load would leave in the table for a slot, without a window or a pack: its frame
// size and frame count; in use under `name` when one is given; drawing `textures` (frames
// texture names in a block from mem_alloc, which the slot then owns) when they are given.

inline void image_slot_sizes(int slot, int w, int h, int frames) {
  g_image_width[slot] = w;
  g_image_height[slot] = h;
  g_image_frames[slot] = frames;
}

inline void image_slot_named(int slot, const char* name, int w, int h, int frames) {
  image_slot_sizes(slot, w, h, frames);
  memset(g_image_name[slot], 0, IMAGE_NAME_MAX);
  strncpy(g_image_name[slot], name, IMAGE_NAME_MAX);
  g_image_used[slot] = 1;
}

inline void image_slot_drawn(int slot, uint32_t* textures, int w, int h, int frames) {
  image_slot_sizes(slot, w, h, frames);
  g_image_textures[slot] = textures;
  g_image_used[slot] = 1;
}

// The slot free again, as if its image had gone, with nothing released.
inline void image_slot_free(int slot) { g_image_used[slot] = 0; }

// Every slot filled by hand with frames but no textures is free again, so image_quit finds
// nothing there to release (a slot with textures it releases itself).
inline void image_slots_forget() {
  for (int i = 0; i < IMAGE_MAX; i++)
    if (!g_image_textures[i] && g_image_frames[i] > 0) g_image_used[i] = 0;
}

// ---- Modes set by hand ----

inline void mode_set_draw(int mode, ModeHandler draw) { g_mode_draw[mode] = draw; }
inline void mode_set_enter(int mode, ModeHandler enter) { g_mode_enter[mode] = enter; }
inline void mode_set_exit(int mode, ModeHandler exit) { g_mode_exit[mode] = exit; }
inline void mode_set_current(unsigned mode) { g_mode_current = mode; }
// The current mode's draw handler runs (1) or not (0), as the switch steps decide.
inline void mode_set_drawable(int on) { g_mode_drawable = on; }

// ---- The entity table without a run ----

// An empty table, with the memory line's counts from zero.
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

// ---- Every module back to its program-start values ----

// As a run's shutdown leaves the engine, but for SDL itself, which stays as the case left
// it (a case that opened a window closes it: unloading the GL driver at every case would
// leave LeakSanitizer unable to tie the driver's own leftovers to a library). Safe to call
// in any state a case leaves, and again.
inline void engine_reset() {
  engine_set_world_query(nullptr, nullptr);
  g_running = 0;
  if (g_entities) entity_clear_all();
  entity_free_table();
  image_slots_forget();
  image_quit();
  image_draw_reset();  // the colour filter too, which shutdown leaves as the game set it
  text_reset();
  if (SDL_WasInit(SDL_INIT_VIDEO)) input_quit();
  video_quit();
  mode_reset();
  music_shutdown();
  sound_shutdown();
  log_close();
  log_path_reset();
  engine_publish_reset();
  engine_ground_start();
  engine_random_run_end();
}

// The base of the fixtures: every error box recorded (BoxLog), and every module back to
// its program-start values when the case ends, whatever it set up by hand, so the next
// case of the process starts from there.
class EngineFixture : public ::testing::Test {
 protected:
  EngineFixture() { BoxLog::install(); }
  ~EngineFixture() override { engine_reset(); }
};

}  // namespace tmtest

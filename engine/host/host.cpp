// The host: start-up, the two loops and the hand-off of the world between them, shutdown.
//
// The world is the entity table and the current mode: what the logic pass works on and what
// a mode switch replaces. One thread holds it at a time. The logic thread holds it for each
// whole pass (the entity pass, the global updates, the current update). The main thread
// takes it for the switch steps only (the entry step clears the entities and runs enter
// handlers, the leave step runs the exit handler), and only when it is free: the render
// loop never waits for the logic thread. A step that finds the world taken is put off to a
// later render pass, and the main thread says it wants the world; the logic thread then
// lets it through before its next pass. Error boxes of either loop come up at the end of
// its pass, after the world is let go, so a box never stops the other loop.
#include "engine/host/host_internal.h"

#include <SDL.h>

#include <condition_variable>
#include <mutex>

#include "engine/core/core_internal.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/image/image.h"
#include "engine/image/image_internal.h"
#include "engine/input/input.h"
#include "engine/input/input_internal.h"
#include "engine/mode/mode_internal.h"
#include "engine/sound/sound_internal.h"
#include "engine/video/video.h"
#include "engine/video/video_internal.h"

static SDL_Thread* s_logic_thread = nullptr;

// ---- The world ----

static std::mutex s_world_lock;
static std::mutex s_handoff_lock;
static std::condition_variable s_handoff;
static bool s_world_wanted = false;  // by the main thread; under s_handoff_lock

static void world_want(bool wanted) {
  {
    std::lock_guard<std::mutex> guard(s_handoff_lock);
    s_world_wanted = wanted;
  }
  if (!wanted) s_handoff.notify_all();
}

// Main thread: the world if it is free now; otherwise it is wanted, and false.
static bool world_try_take() {
  if (!s_world_lock.try_lock()) {
    world_want(true);
    return false;
  }
  engine_world_mark(true);
  return true;
}

static void world_release() {
  engine_world_mark(false);
  s_world_lock.unlock();
}

// Main thread. A step that another step follows at once keeps the world wanted, so the
// logic thread does not slip a pass in between.
static void world_give(bool still_wanted) {
  world_release();
  world_want(still_wanted);
}

// Logic thread: waits while the main thread wants the world, then takes it.
static void world_take_for_pass() {
  {
    std::unique_lock<std::mutex> guard(s_handoff_lock);
    s_handoff.wait(guard, [] { return !s_world_wanted; });
  }
  s_world_lock.lock();
  engine_world_mark(true);
}

// ---- The logic loop ----

static void logic_pass() {
  // The pending flag is read twice: a switch asked for by a global update already counts.
  if (!g_mode_pending.load()) entity_update_all();
  mode_update_globals();
  if (!g_mode_pending.load()) mode_update_current();
  entity_publish();
}

static int logic_thread(void*) {
  while (g_running.load()) {
    world_take_for_pass();
    engine_error_hold();
    uint32_t start = SDL_GetTicks();
    logic_pass();
    uint32_t end = SDL_GetTicks();
    world_release();
    engine_error_show_held();
    g_time_step = engine_time_step(start, end);
  }
  return 0;
}

// ---- The render loop ----

// Enters the global modes (once, and those made global from a draw handler) and an armed
// current mode, which starts with no entities; then publishes what the enter handlers made.
static void entry_step() {
  if (!mode_entry_due() || !world_try_take()) return;
  mode_enter_globals();
  if (mode_armed()) {
    entity_clear_all();
    mode_enter_pending();
  }
  entity_publish();
  world_give(false);
}

static void leave_step() {
  if (!mode_leave_due() || !world_try_take()) return;
  mode_leave_pending();
  world_give(true);
}

void host_render_frame() {
  video_frame_begin();
  mode_draw_all();
  video_frame_end();
}

static void render_pass() {
  engine_error_hold();
  entry_step();
  input_update();
  if (g_mode_drawable.load()) host_render_frame();
  leave_step();
  // The logic thread must not wait for a main thread that sits in a box.
  if (engine_error_held()) world_want(false);
  engine_error_show_held();
}

// ---- Start-up and shutdown ----

static void startup() {
  log_open("tmlog.txt");
  log_write("Tessermoor - Alpha 4\n");
  log_write("\t", "A small 2D engine: two loops, one window.", "\n");
  mode_log_summary();
  video_init();
  input_init();
  sound_init();
  image_free_all_slots();
  image_draw_defaults();
  entity_init_table();
}

static void shutdown() {
  log_write("xxxxxxxxxx  Engine terminated.  xxxxxxxxxx\n");
  world_want(false);
  if (s_logic_thread) SDL_WaitThread(s_logic_thread, nullptr);
  s_logic_thread = nullptr;
  // From here on only the main thread runs.
  mode_force_switch(0);
  entity_clear_all();
  entity_free_table();
  mode_leave_pending();
  mode_exit_globals();
  sound_shutdown();  // after the exit handlers, which may release their sounds
  input_close_controllers();
  for (int i = 0; i < IMAGE_MAX; i++) image_delete(i);
  SDL_Quit();
  log_write("[VIDEO] Video systems shut down.\n");
  mem_report();
  log_write("-- End of log --\n");
  log_close();
}

void engine_run() {
  startup();
  // Without a window the loops have nothing to draw into and no window to close:
  // the engine goes straight to its orderly shutdown.
  if (video_ready()) {
    g_running = 1;
    s_logic_thread = SDL_CreateThread(logic_thread, nullptr);
    if (!s_logic_thread) engine_error("Could not start the logic thread.");
    g_mode_drawable = 0;
    while (g_running.load()) render_pass();
  }
  shutdown();
}

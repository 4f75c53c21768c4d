/*
 * Runs two loops until g_running falls to 0: the main thread reads input and renders, while a
 * second thread updates entities and modes and publishes the length of its last pass in
 * g_time_step. engine_run brackets them with start-up and shutdown, and skips both loops when
 * video is not ready.
 */
#include "engine/core/engine.h"

#include <SDL.h>

#include "engine/core/log.h"
#include "engine/entity/entity.h"
#include "engine/image/image.h"
#include "engine/input/input.h"
#include "engine/mode/mode.h"
#include "engine/video/video.h"

std::atomic<int> g_running{0};
std::atomic<double> g_time_step{1.0};

static SDL_Thread* s_logic_thread = nullptr;

double engine_time_step(uint32_t start_ticks, uint32_t end_ticks) {
  // Unsigned subtraction survives a counter wrap: start 4294967280 and end 109 give 125 ms, a step
  // of 2.0.
  uint32_t elapsed = end_ticks - start_ticks;
  return elapsed / 62.5;
}

static void logic_pass() {
  if (mode_pass_begin()) {
    entity_update_all();
    mode_pass_end();
  }
  mode_update_globals();
  // Asked again: a switch requested by a global mode's update already counts.
  if (mode_pass_begin()) {
    mode_update_current();
    mode_pass_end();
  }
}

int logic_thread(void*) {
  while (g_running.load()) {
    uint32_t start = SDL_GetTicks();
    logic_pass();
    // Stored after the pass, so each pass moves by the previous one's duration and the first uses
    // 1.0.
    g_time_step = engine_time_step(start, SDL_GetTicks());
  }
  return 0;
}

static void startup() {
  log_open("tmlog.txt");
  log_write("Tessermoor - Alpha 4\n");
  log_write("\t", "A small 2D engine: two loops, one window.", "\n");
  mode_log_summary();
  video_init();
  input_init();
  image_free_all_slots();
  image_draw_defaults();
  entity_init_table();
}

static void render_loop() {
  while (g_running.load()) {
    mode_enter_pending();
    input_update();
    if (g_mode_drawable.load()) video_render();
    mode_leave_pending();
  }
}

static void shutdown() {
  log_write("xxxxxxxxxx  Engine terminated.  xxxxxxxxxx\n");
  // Joined before any release below, because a last logic pass may still be using the entities.
  if (s_logic_thread) SDL_WaitThread(s_logic_thread, nullptr);
  s_logic_thread = nullptr;
  mode_force_switch(0);
  entity_clear_all();
  entity_free_table();
  mode_leave_pending();
  mode_exit_globals();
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
    // Raised before the thread exists, or logic_thread could read 0 and return at once.
    g_running = 1;
    s_logic_thread = SDL_CreateThread(logic_thread, nullptr);
    // engine_error clears g_running, so render_loop returns without a pass.
    if (!s_logic_thread) engine_error("Could not start the logic thread.");
    g_mode_drawable = 0;
    render_loop();
  }
  shutdown();
}

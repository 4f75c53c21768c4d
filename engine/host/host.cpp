// The host: start-up, the two loops and the hand-off of the world between them, the rates
// a game may choose, and shutdown.
//
// The world is the entity table and the current mode: what the logic pass works on and what
// a mode switch replaces. One thread holds it at a time, and the host alone says which:
// the owner is kept here, beside the world lock, and the ground asks through the query the
// host hands it at start-up (entity calls from a thread that does not hold the world are
// refused; mode_make_global enters a mode at once only on the main thread holding it).
//
// The protocol between the two loops, kept here alone:
// - world lock: the entity table, the current mode's handlers and the switch steps.
//   The logic thread holds it for each whole pass (entity pass, global updates, current
//   update, publication). The main thread takes it, only when free (try_lock), for the
//   entry step (clear, enter the global modes waiting, enter the current mode, publish) and
//   the leave step (exit). The render loop never waits for it: a step that finds it taken is
//   put off to a later render pass, and the main thread marks the world wanted.
// - hand-off lock and condition: the "wanted" mark. The logic thread waits while the
//   world is wanted, so a put-off step gets its turn; the mark is set before the world is
//   released after a leave step, so no pass runs between a leave and its entry. The mark is
//   also up from start-up until the first entry step, so no pass runs before the global
//   modes are entered. When the main thread must show an error box it withdraws the mark
//   (the logic thread never waits for a user), unless a switch sits between its two steps.
// - the draw lists: whoever holds the world publishes them, and drawing takes the latest
//   under the entity module's hand-over locks, never reading the table. Whether drawing has
//   taken the last lists yet and the render loop's frame time let a pass leave a list
//   undrawn for a while rather than replace it unseen (logic_publish).
// - published state (ground): three buffers and one atomic index. The world's holder writes
//   the back buffer (engine_publish); world_release commits it, so a state becomes readable
//   when the pass or step that published it ends; the main thread takes the newest whole one
//   (engine_published). No lock: neither loop waits for the other.
// - a recorded or replayed run's turns (replay module): before each pass the logic thread
//   asks whose turn it is. A replay's entry or leave step comes first: the logic thread
//   marks the world wanted and lets it go, and the main thread makes the step between the
//   same two passes as the recording did. A frame to write or a test's next pass: the logic
//   thread waits at the replay module's gate, without the world. The main thread never
//   waits for the logic thread; with nothing to draw in a replay it waits a moment at the
//   gate. A test's thread (the harness) takes the world between the passes it lets through.
// Error boxes raised during either loop's pass are held and come up at the end of the pass,
// after the world is let go, so a box never keeps a thread waiting while it holds the world;
// those of the exit handlers at shutdown come up as one box after the last of them.
//
// Every lock, condition variable and atomic of the engine, these among them, has its row in
// docs/threads.md: what it guards, who writes it, who reads it, and why that is safe.
#include "engine/host/host_internal.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/core/core_internal.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/image/image.h"
#include "engine/image/image_internal.h"
#include "engine/input/input.h"
#include "engine/input/input_internal.h"
#include "engine/mode/mode_internal.h"
#include "engine/music/music_internal.h"
#include "engine/platform/browser.h"
#include "engine/platform/signal.h"
#include "engine/replay/replay_internal.h"
#include "engine/sound/sound_internal.h"
#include "engine/video/video.h"
#include "engine/video/video_internal.h"

using Clock = std::chrono::steady_clock;

// What any thread may set or read at any time, a game's own threads as a run ends among
// them: put back by stores at the end of shutdown, never made again in place.
struct HostShared {
  // The rates a game chose, and the clock.
  std::atomic<int> frame_limit{0};
  std::atomic<int> logic_rate{0};
  std::atomic<Clock::rep> run_start{0};  // 0 before the run
  void reset() {
    frame_limit.store(0);
    logic_rate.store(0);
    run_start.store(0);
  }
};

// The loops and the hand-off of the world, which only the two loops touch.
struct HostLoops {
  SDL_Thread* logic_thread = nullptr;
  // The world: its lock and owner, the main thread, and the hand-off.
  std::mutex world_lock;
  std::atomic<std::thread::id> world_owner{};
  std::atomic<std::thread::id> main_thread{};
  std::mutex handoff_lock;
  std::condition_variable handoff;
  bool world_wanted = false;  // by the main thread; under handoff_lock
  // The render loop's last frame, from its start to the next one's, in clock ticks.
  std::atomic<Clock::rep> frame_ticks{0};
  Clock::time_point published_at{};  // by a logic pass; logic thread
};

// The host's state, reset at the end of shutdown, when the logic thread has ended: the
// loops' part made again whole, the shared part by its stores.
struct HostState {
  HostShared shared;
  HostLoops loops;
};
static HostState s_host;

// ---- The world ----

static bool host_world_held() { return s_host.loops.world_owner.load() == std::this_thread::get_id(); }
static bool host_on_main_thread() { return s_host.loops.main_thread.load() == std::this_thread::get_id(); }

static void world_want(bool wanted) {
  {
    std::lock_guard<std::mutex> guard(s_host.loops.handoff_lock);
    s_host.loops.world_wanted = wanted;
  }
  if (!wanted) s_host.loops.handoff.notify_all();
}

static void world_own() { s_host.loops.world_owner.store(std::this_thread::get_id()); }

static void world_release() {
  engine_publish_commit();
  s_host.loops.world_owner.store(std::thread::id());
  s_host.loops.world_lock.unlock();
}

// Main thread: the world if it is free now; otherwise it is wanted, and false.
static bool world_try_take() {
  if (!s_host.loops.world_lock.try_lock()) {
    world_want(true);
    return false;
  }
  world_own();
  return true;
}

// Main thread. A step that another step follows at once (a leave, then its entry) keeps the
// world wanted, marked before the world is let go, so no pass slips in between.
static void world_give(bool still_wanted) {
  if (still_wanted) world_want(true);
  world_release();
  if (!still_wanted) world_want(false);
}

// Logic thread: the world let go before a pass; marked wanted first when the main thread is
// to make a step before the next pass.
static void world_give_back(bool wanted) {
  if (wanted) world_want(true);
  world_release();
}

// Logic thread: waits while the main thread wants the world, then takes it; false when the
// run is ending. A world taken just after a leave step is found wanted and given back.
static bool world_take_for_pass() {
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(s_host.loops.handoff_lock);
      s_host.loops.handoff.wait(guard, [] { return !s_host.loops.world_wanted || !g_running.load(); });
    }
    if (!g_running.load()) return false;
    s_host.loops.world_lock.lock();
    bool wanted = false;
    {
      std::lock_guard<std::mutex> guard(s_host.loops.handoff_lock);
      wanted = s_host.loops.world_wanted;
    }
    if (!wanted && g_running.load()) {
      world_own();
      return true;
    }
    s_host.loops.world_lock.unlock();
  }
}

// A test's thread, between the passes it lets through (the harness): it takes the world as
// the logic thread does, waiting for it; the render loop's steps are put off meanwhile.
void host_world_borrow() {
  s_host.loops.world_lock.lock();
  world_own();
}

void host_world_return() { world_give(false); }

// ---- Rates and the clock ----

void engine_set_frame_limit(int fps) { s_host.shared.frame_limit.store(fps > 0 ? fps : 0); }
void engine_set_logic_rate(int hz) { s_host.shared.logic_rate.store(hz > 0 ? hz : 0); }

double engine_seconds() {
  double logic = 0;
  if (replay_logic_seconds(&logic)) return logic;
  Clock::rep start = s_host.shared.run_start.load();
  if (start == 0) return 0.0;
  Clock::duration since = Clock::now().time_since_epoch() - Clock::duration(start);
  return std::chrono::duration<double>(since).count();
}

static Clock::duration rate_period(int per_second) {
  if (per_second <= 0) return Clock::duration(0);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(engine_trunc<int64_t>(1e9 / per_second)));
}

// Sleeps until the next pass of a loop held to `per_second` is due. A pass that came late
// (a busy machine wakes sleepers late) is made up by the next ones, so the rate holds over a
// second; a loop that fell more than a few periods behind starts afresh rather than rushing
// to catch up. The sleep is cut in short pieces, so a run that ends is not kept waiting.
static void rate_wait(int per_second, Clock::time_point* due) {
  Clock::time_point now = Clock::now();
  if (per_second <= 0) {
    *due = now;
    return;
  }
  Clock::duration period = rate_period(per_second);
  *due += period;
  if (*due < now - 3 * period) *due = now;
  while (g_running.load()) {
    now = Clock::now();
    if (now >= *due) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(*due - now, std::chrono::milliseconds(10)));
  }
}

// ---- The logic loop ----

// A pass publishes what it leaves for drawing unless the last list is still waiting to be
// drawn and is younger than a quarter of a frame. When frames take many passes, most lists
// would be replaced unseen, and building them takes the machine from the renderer; what
// drawing takes is then from a pass at most a quarter of a frame before the last one.
// While frames are fast, or drawing takes every list, every pass publishes.
static void logic_publish() {
  Clock::time_point now = Clock::now();
  if (entity_draw_lists_waiting() && now - s_host.loops.published_at < Clock::duration(s_host.loops.frame_ticks.load() / 4)) {
    entity_publish_skipped();
    return;
  }
  s_host.loops.published_at = now;
  entity_publish();
}

static void logic_pass() {
  // The pending flag is read twice: a switch asked for by a global update already counts.
  // Every change to the table since the last pass was published or marked skipped: by the
  // last pass, or by the entry step that followed it.
  if (!g_mode_pending.load()) entity_update_all_after_publish();
  mode_update_globals();
  if (!g_mode_pending.load()) mode_update_current();
  logic_publish();
}

// The time step is the time from the start of the previous pass to the start of this one,
// so the steps add up to the wall time whatever happens between passes (the hand-off, a
// box, a rate's sleep, preemption). The first pass sees the start value.
static int logic_thread(void*) {
  engine_random_role(ENGINE_ROLE_LOGIC);
  uint32_t previous = 0;
  bool first = true;
  // The loop waits before its pass: the first pass is due at once, not a period late.
  Clock::time_point due = Clock::now() - rate_period(s_host.shared.logic_rate.load());
  while (g_running.load()) {
    if (!replay_replaying()) rate_wait(s_host.shared.logic_rate.load(), &due);
    if (!world_take_for_pass()) break;
    // A recorded or replayed run may have a step, a frame or a wait to come first; a step
    // keeps the world wanted as it goes, so no pass slips in before the main thread's.
    int turn = replay_pass_turn();
    if (turn != REPLAY_GO) {
      world_give_back(turn == REPLAY_STEP_FIRST);
      if (!replay_pass_wait(turn)) break;
      continue;
    }
    input_mark_pass();
    uint32_t start = SDL_GetTicks();
    if (!first) g_time_step = replay_time_step(engine_time_step(previous, start), start - previous);
    previous = start;
    first = false;
    engine_error_hold();
    logic_pass();
    replay_pass_done();
    world_release();
    engine_error_show_held();
  }
  return 0;
}

// ---- The render loop ----

// The entry step clears the table when a current mode is to be entered, then enters the
// global modes waiting to be entered, then the current mode, and publishes what the enter
// handlers made: a global mode's entities live until the next switch clears the table,
// whenever the mode was made global.
static void entry_step() {
  if (!mode_entry_due() || !replay_step_ready(REPLAY_ENTRY) || !world_try_take()) return;
  int restore = replay_step_begin(REPLAY_ENTRY);
  if (mode_armed()) {
    entity_clear_all();
    engine_publish_mode_entered();
  }
  mode_enter_globals();
  mode_enter_pending();
  entity_publish();
  replay_step_end(restore);
  world_give(false);
}

static void leave_step() {
  if (!mode_leave_due() || !replay_step_ready(REPLAY_LEAVE) || !world_try_take()) return;
  int restore = replay_step_begin(REPLAY_LEAVE);
  mode_leave_pending();
  replay_step_end(restore);
  world_give(true);
}

void host_render_frame() {
  if (!video_window_drawable()) return;
  video_frame_begin();
  mode_draw_all();
  video_flush();  // what the handlers left gathered, when batching
  video_frame_end();
}

// A frame asked for by a replay or a test: drawn, and handed over before it is presented.
static void capture_frame() {
  video_frame_begin();
  if (g_mode_drawable.load()) mode_draw_all();
  video_flush();
  replay_frame_drawn();
  video_frame_end();
}

static void render_pass() {
  engine_error_hold();
  entry_step();
  input_update();
  input_mark_frame();
  if (replay_frame_due())
    capture_frame();
  else if (g_mode_drawable.load() && replay_draws())
    host_render_frame();
  else
    replay_main_idle();
  leave_step();
  // A recorded step the replay's switches never led to is dropped; the logic thread waited for it.
  if (replay_steps_settle()) world_want(false);
  // The logic thread must not wait for a main thread that sits in a box, unless a switch
  // is between its leave and its entry: then it waits, as it would for the entry.
  if (engine_error_held() && !mode_armed()) world_want(false);
  engine_error_show_held();
}

// ---- Signals ----

// The system's requests to end (SIGTERM and SIGINT; the console's events on Windows) end
// the run in order, whatever it is doing: the flag falls and any open error box closes.
static void signals_catch() {
  engine_termination_setup();
  platform_termination_catch(engine_request_termination);
}

static void signals_release() { platform_termination_release(); }

// ---- Start-up and shutdown ----

static void startup() {
  // A file past the user's size limit is a write that fails, from the log's first line on.
  platform_file_limits_catch();
  engine_ground_start();
  engine_publish_reset();
  s_host.shared.run_start.store(Clock::now().time_since_epoch().count());
  s_host.loops.frame_ticks.store(0);
  s_host.loops.published_at = Clock::time_point();
  s_host.loops.main_thread.store(std::this_thread::get_id());
  engine_random_run_start();
  engine_random_role(ENGINE_ROLE_MAIN);
  world_own();  // start-up and shutdown run on the main thread alone: no lock to take
  engine_set_world_query(host_world_held, host_on_main_thread);
  log_open(log_run_path().c_str());
  log_write("Tessermoor - Alpha 4\n");
  log_write("\t", "A small 2D engine: two loops, one window.", "\n");
  mode_log_summary();
  replay_run_start(s_host.shared.logic_rate.load());
  video_init();
  signals_catch();  // after SDL's own handlers, which video_init's SDL_Init installs
  input_init();
  image_free_all_slots();
  image_draw_defaults();
  entity_init_table();
}

// The exit handlers run while the entity table still stands (they may tidy entities, as at
// a switch), each mode exited only if it was entered; then the table goes.
static void shutdown() {
  log_write("xxxxxxxxxx  Engine terminated.  xxxxxxxxxx\n");
  world_want(false);
  if (s_host.loops.logic_thread) SDL_WaitThread(s_host.loops.logic_thread, nullptr);
  s_host.loops.logic_thread = nullptr;
  replay_feed_close();  // a test's thread that holds the world gives it back first
  // From here on only the main thread runs.
  world_own();
  replay_run_end();
  // The exit handlers' errors (sounds that never loaded, deleted) ask the user once.
  engine_error_hold();
  mode_force_switch(0);
  mode_leave_pending();
  mode_exit_globals();
  engine_error_show_held();
  music_shutdown();  // after the exit handlers, which may stop their music; before the mixer closes
  sound_shutdown();  // after the exit handlers, which may release their sounds
  entity_clear_all();
  entity_free_table();
  input_quit();
  image_quit();
  text_reset();
  mode_reset();
  video_quit();
  signals_release();
  SDL_Quit();
  log_write("[VIDEO] Video systems shut down.\n");
  mem_report();
  log_write("-- End of log --\n");
  log_close();
  platform_file_limits_release();
  log_path_reset();
  engine_set_world_query(nullptr, nullptr);
  engine_publish_reset();
  // What a game chose for this run too: the next run starts from the defaults.
  engine_reset_record(s_host.loops);
  s_host.shared.reset();
  engine_random_run_end();
}

void engine_run() {
  if (!engine_run_claim()) {
    engine_error("engine_run is called while a run is going.");
    return;
  }
  startup();
  // Without a window the loops have nothing to draw into and no window to close:
  // the engine goes straight to its orderly shutdown.
  if (video_ready()) {
    g_running = 1;
    g_mode_drawable = 0;
    s_host.loops.frame_ticks.store(0);
    // No pass before the first entry step has entered the global modes.
    world_want(true);
    s_host.loops.world_owner.store(std::thread::id());
    s_host.loops.logic_thread = SDL_CreateThread(logic_thread, nullptr);
    if (!s_host.loops.logic_thread) engine_error("Could not start the logic thread.");
    Clock::time_point due = Clock::now();
    Clock::time_point frame_start = due;
    while (g_running.load()) {
      render_pass();
      platform_frame_yield();
      rate_wait(s_host.shared.frame_limit.load(), &due);
      Clock::time_point now = Clock::now();
      s_host.loops.frame_ticks.store((now - frame_start).count());
      frame_start = now;
    }
  }
  shutdown();
  engine_run_release();
}

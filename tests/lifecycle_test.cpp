// The world's lifecycle as games use it: every enter has its exit, on the main thread; exit
// handlers at quit see the entities; global modes are entered once, before their first
// update, and keep what their enter handlers made; no pass runs between a switch's two
// steps; entity calls from a draw handler are refused; the game clock keeps wall time; the
// rates a game chooses hold.
#include <SDL.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/entity/entity.h"
#include "engine/host/host.h"
#include "engine/image/text.h"
#include "engine/replay/replay.h"
#include "tests/engine_seam.h"
#include "tests/support.h"

// After GoogleTest: Xlib's macros would clash with its names.
#include <X11/Xlib.h>

using namespace tmtest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kModes = 4;
std::atomic<int> g_enters[kModes];
std::atomic<int> g_exits[kModes];
std::atomic<int> g_frames{0};
std::atomic<int> g_passes{0};
std::atomic<std::thread::id> g_main_id{};
std::atomic<int> g_off_main_enters{0};  // enter handlers that ran off the main thread

class LifecycleTest : public EngineFixture {
 protected:
  void SetUp() override {
    XInitThreads();
    for (int i = 0; i < kModes; i++) g_enters[i] = g_exits[i] = 0;
    g_frames = g_passes = 0;
    g_off_main_enters = 0;
    g_main_id = std::this_thread::get_id();
  }
  static std::vector<std::string> run_and_read_log() {
    engine_run();
    return split_lines(read_file("tmlog.txt"));
  }
  // Every mode's entries and exits pair up, and the run ended with balanced memory.
  static void expect_paired_and_clean(const std::vector<std::string>& lines) {
    for (int i = 0; i < kModes; i++) EXPECT_EQ(g_enters[i].load(), g_exits[i].load()) << "mode " << i;
    EXPECT_EQ(g_off_main_enters.load(), 0);
    expect_balanced_end(lines);
  }
  TempDir dir;
};

void note_enter(int n) {
  g_enters[n]++;
  if (std::this_thread::get_id() != g_main_id.load()) g_off_main_enters++;
}

int still_action() { return 1; }

// ---- Every enter has its exit ----

// Each case is a small game: its handlers for modes 0..3, created in that order, and what
// its entry point does before engine_run. Draw handlers count frames; a case ends its run
// from a handler.
struct ExitCase {
  const char* name;
  ModeHandler enter[kModes];
  ModeHandler update[kModes];
  ModeHandler exit[kModes];
  ModeHandler draw[kModes];
  void (*before_run)();
  int expect_enters[kModes];  // -1: not checked
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

template <int N>
void plain_enter() { note_enter(N); }
template <int N>
void plain_exit() { g_exits[N]++; }

// A HUD (mode 2) made global by the level's enter handler, then 0 -> 1 -> 0.
void level_enter() {
  note_enter(0);
  mode_make_global(2);
}
std::atomic<int> g_script_step{0};
void switch_0_1_0_draw() {
  ++g_frames;
  unsigned current = g_mode_current.load();
  if (g_script_step == 0 && current == 0) {
    g_script_step = 1;
    mode_change(1);
  } else if (g_script_step == 1 && current == 1) {
    g_script_step = 2;
    mode_change(0);
  } else if (g_script_step == 2 && current == 0) {
    g_running = 0;
  }
}

// A global mode made from an update handler: entered by the main thread.
void update_makes_global() {
  if (g_passes++ == 2) mode_make_global(1);
}
void quit_after_frames_draw() {
  if (++g_frames == 20) g_running = 0;
}
// The same, once the logic thread's third pass has made mode 1 global and the main thread
// has entered it (or after ten seconds): twenty frames alone can pass before the logic
// thread's third pass on a busy machine.
void quit_after_global_entered_draw() {
  if (++g_frames >= 20 && (g_enters[1].load() > 0 || engine_seconds() > 10)) g_running = 0;
}

// Escape lands between a switch's leave and entry: the new current mode is never entered.
void draw_switch_then_escape() {
  if (++g_frames == 3) mode_change(1);
}
void exit_stops_run() {
  g_exits[0]++;
  g_running = 0;
}

// An error in an exit handler while a new switch is asked for.
void exit_errs_and_switches() {
  g_exits[0]++;
  mode_change(1);
  engine_error("An exit handler went wrong.");
}

// Asked for before the run: the first mode entered is that one.
void change_before_run() { mode_change(1); }

// Made global twice before the run.
void make_global_twice() {
  mode_make_global(2);
  mode_make_global(2);
}

const ExitCase kExitCases[] = {
    {"HudMadeGlobalFromTheLevelTwice",
     {level_enter, plain_enter<1>, plain_enter<2>, nullptr},
     {},
     {plain_exit<0>, plain_exit<1>, plain_exit<2>, nullptr},
     {switch_0_1_0_draw, switch_0_1_0_draw, nullptr, nullptr},
     nullptr,
     {2, 1, 1, 0}},
    {"GlobalFromAnUpdateHandlerIsEnteredOnTheMainThread",
     {plain_enter<0>, plain_enter<1>, nullptr, nullptr},
     {update_makes_global},
     {plain_exit<0>, plain_exit<1>, nullptr, nullptr},
     {quit_after_global_entered_draw},
     nullptr,
     {1, 1, 0, 0}},
    {"StopBetweenLeaveAndEntry",
     {plain_enter<0>, plain_enter<1>, nullptr, nullptr},
     {},
     {exit_stops_run, plain_exit<1>, nullptr, nullptr},
     {draw_switch_then_escape, draw_switch_then_escape},
     nullptr,
     {1, 0, 0, 0}},
    {"ErrorInAnExitHandlerWithANewSwitch",
     {plain_enter<0>, plain_enter<1>, nullptr, nullptr},
     {},
     {exit_errs_and_switches, plain_exit<1>, nullptr, nullptr},
     {draw_switch_then_escape, draw_switch_then_escape},
     nullptr,
     {1, -1, 0, 0}},
    {"ModeChangeBeforeTheRun",
     {plain_enter<0>, plain_enter<1>, nullptr, nullptr},
     {},
     {plain_exit<0>, plain_exit<1>, nullptr, nullptr},
     {quit_after_frames_draw, quit_after_frames_draw},
     change_before_run,
     {0, 1, 0, 0}},
    {"MadeGlobalTwiceBeforeTheRun",
     {plain_enter<0>, plain_enter<1>, plain_enter<2>, nullptr},
     {},
     {plain_exit<0>, plain_exit<1>, plain_exit<2>, nullptr},
     {quit_after_frames_draw},
     make_global_twice,
     {1, 0, 1, 0}},
};

class EveryEnterHasItsExit : public LifecycleTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(EveryEnterHasItsExit, ExitsMatchEntersOnTheMainThread) {
  const ExitCase& c = GetParam();
  for (int i = 0; i < kModes; i++) mode_create_2d(c.enter[i], c.update[i], c.exit[i], c.draw[i]);
  if (c.before_run) c.before_run();
  std::vector<std::string> lines = run_and_read_log();
  for (int i = 0; i < kModes; i++) {
    if (c.expect_enters[i] >= 0) {
      EXPECT_EQ(g_enters[i].load(), c.expect_enters[i]) << "mode " << i;
    }
  }
  expect_paired_and_clean(lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, EveryEnterHasItsExit, ::testing::ValuesIn(kExitCases),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

// ---- Exit handlers at quit see the entities ----

std::atomic<int> g_seen_at_exit{-1};
std::atomic<int> g_global_seen_at_exit{-1};
void spawn_three_enter() {
  note_enter(0);
  for (int i = 0; i < 3; i++) entity_create(still_action);
}
void tidy_exit() {
  g_exits[0]++;
  g_seen_at_exit = int(g_entity_count.load());
  entity_clear_all();
  entity_create(still_action);  // a fresh record, released with the table
}
void global_reads_exit() {
  g_exits[1]++;
  g_global_seen_at_exit = int(g_entity_count.load());
}

TEST_F(LifecycleTest, ExitHandlersAtQuitSeeAndTidyTheEntities) {
  mode_create_2d(spawn_three_enter, nullptr, tidy_exit, quit_after_frames_draw);
  mode_create_2d(plain_enter<1>, nullptr, global_reads_exit, nullptr);
  mode_make_global(1);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_EQ(g_seen_at_exit.load(), 3);
  EXPECT_EQ(g_global_seen_at_exit.load(), 1);  // the current mode's exit ran first
  EXPECT_TRUE(BoxLog::taken().empty());
  EXPECT_EQ(g_error_count.load(), 0);
  expect_paired_and_clean(lines);
}

// ---- Global modes: entered before their first update, and their entities kept ----

std::atomic<int> g_updates_before_enter{0};
std::atomic<int> g_global_entered{0};
void slow_global_enter() {
  note_enter(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the logic thread runs meanwhile
}
void watched_global_enter() {
  note_enter(2);
  g_global_entered = 1;
}
void watched_global_update() {
  if (!g_global_entered.load()) g_updates_before_enter++;
}

// Pinned to one core, as a busy or small machine runs it: the logic thread, started just
// before the first render pass, would get its passes in first.
TEST_F(LifecycleTest, NoGlobalUpdateRunsBeforeItsEnter) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  mode_create_2d(plain_enter<0>, nullptr, plain_exit<0>, quit_after_frames_draw);
  mode_create_2d(slow_global_enter, nullptr, plain_exit<1>, nullptr);
  mode_create_2d(watched_global_enter, watched_global_update, plain_exit<2>, nullptr);
  mode_make_global(1);
  mode_make_global(2);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_EQ(g_updates_before_enter.load(), 0);
  expect_paired_and_clean(lines);
}

// A global mode's enter handler makes entities; the first pass of the current mode finds
// them, whether the mode was made global before the run or by the current mode's enter.
std::atomic<int> g_count_at_first_update{-1};
void global_spawns_two_enter() {
  note_enter(1);
  entity_create(still_action);
  entity_create(still_action);
}
void level_spawns_one_enter() {
  note_enter(0);
  entity_create(still_action);
}
void level_spawns_one_and_makes_global_enter() {
  level_spawns_one_enter();
  mode_make_global(1);
}
void count_at_first_update() {
  if (g_passes++ == 0) g_count_at_first_update = int(g_entity_count.load());
}

struct GlobalEntitiesCase {
  const char* name;
  ModeHandler level_enter;
  bool global_before_run;
};
void PrintTo(const GlobalEntitiesCase& c, std::ostream* os) { *os << c.name; }
class GlobalEntities : public LifecycleTest, public ::testing::WithParamInterface<GlobalEntitiesCase> {};

TEST_P(GlobalEntities, LiveUntilTheNextSwitch) {
  const GlobalEntitiesCase& c = GetParam();
  mode_create_2d(c.level_enter, count_at_first_update, plain_exit<0>, quit_after_frames_draw);
  mode_create_2d(global_spawns_two_enter, nullptr, plain_exit<1>, nullptr);
  if (c.global_before_run) mode_make_global(1);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_EQ(g_count_at_first_update.load(), 3);
  expect_paired_and_clean(lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobalEntities,
    ::testing::Values(GlobalEntitiesCase{"MadeGlobalBeforeTheRun", level_spawns_one_enter, true},
                      GlobalEntitiesCase{"MadeGlobalByTheLevelsEnter", level_spawns_one_and_makes_global_enter, false}),
    [](const ::testing::TestParamInfo<GlobalEntitiesCase>& info) { return info.param.name; });

// ---- No pass between a switch's leave and its entry ----

std::atomic<int> g_between_steps{0};
std::atomic<int> g_slipped_passes{0};
std::atomic<Clock::rep> g_end_at{0};
template <int N>
void flag_enter() {
  note_enter(N);
  g_between_steps = 0;
}
template <int N>
void flag_exit() {
  g_exits[N]++;
  g_between_steps = 1;
}
void switch_every_frame_draw() {
  int frame = ++g_frames;
  if (frame == 1) g_end_at = (Clock::now() + std::chrono::milliseconds(1500)).time_since_epoch().count();
  if (Clock::now().time_since_epoch().count() >= g_end_at.load() && g_frames > 40) {
    g_running = 0;
    return;
  }
  mode_change(int(1 - g_mode_current.load()));
}
void watch_between_update() {
  if (g_between_steps.load()) g_slipped_passes++;
}

TEST_F(LifecycleTest, NoPassRunsBetweenALeaveAndItsEntry) {
  mode_create_2d(flag_enter<0>, nullptr, flag_exit<0>, switch_every_frame_draw);
  mode_create_2d(flag_enter<1>, nullptr, flag_exit<1>, switch_every_frame_draw);
  mode_create_2d(nullptr, watch_between_update, nullptr, nullptr);
  mode_make_global(2);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_GE(g_enters[0] + g_enters[1], 20) << "too few switches to mean anything";
  EXPECT_EQ(g_slipped_passes.load(), 0);
  expect_paired_and_clean(lines);
}

// ---- Entity calls from a draw handler ----

std::atomic<int> g_count_seen_in_draw{-1};
void draw_touches_entities() {
  int frame = ++g_frames;
  if (frame == 2) {
    entity_create(still_action);
    entity_spawn(still_action, 1, 2, 3, 0);
    entity_clear_all();
    g_count_seen_in_draw = int(g_entity_count.load());
  }
}
void spawn_one_enter() {
  note_enter(0);
  entity_create(still_action);
}

TEST_F(LifecycleTest, EntityCallsFromADrawHandlerAreRefused) {
  mode_create_2d(spawn_one_enter, nullptr, plain_exit<0>, draw_touches_entities);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_EQ(g_count_seen_in_draw.load(), 1);
  // Three refusals in one frame: three error lines, one box.
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Entity call from a thread that does not hold the world.\n\n"
                                                      "2 more errors are in the log."});
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "**ERROR** Entity call from a thread that does not hold the world."), 3);
  expect_paired_and_clean(lines);
}

// ---- The clock keeps wall time ----

// A global update sums the steps of every pass after the first and notes the wall time
// from the first pass's start to the last pass's start, the span the steps measure; the
// run lasts two seconds of passes. The start of a pass is when the logic loop reads the
// millisecond counter, which it does once, first thing in the pass: the handler itself may
// run much later on a busy machine, and its own span would not be the steps' span.
thread_local Clock::rep t_ticks_read_at = 0;
}  // namespace

extern "C" Uint32 SDL_GetTicks(void) {
  using Fn = Uint32 (*)(void);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SDL_GetTicks"));
  t_ticks_read_at = Clock::now().time_since_epoch().count();
  return real();
}

namespace {
std::atomic<double> g_step_sum{0};
std::atomic<Clock::rep> g_first_pass_at{0};
std::atomic<Clock::rep> g_last_pass_at{0};
std::atomic<int> g_clock_entities{0};
std::atomic<int> g_clock_switch_every{0};
void clock_update() {
  Clock::rep now = t_ticks_read_at;
  if (g_passes++ == 0) {
    g_first_pass_at = now;
    return;
  }
  g_step_sum = g_step_sum.load() + g_time_step.load();
  g_last_pass_at = now;
  if (now - g_first_pass_at.load() >= std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(2)).count())
    g_running = 0;
}
int mover_action() {
  Entity* e = g_entity_current;
  e->vel_x = 1;
  entity_clamp(0, 0, 320, 240);
  return 1;
}
void clock_level_enter() {
  note_enter(int(g_mode_current.load()));
  for (int i = 0; i < g_clock_entities.load(); i++) entity_spawn(mover_action, i % 300, i % 200, 0, 0);
}
void clock_draw() {
  int every = g_clock_switch_every.load();
  if (every && ++g_frames % every == 0) mode_change(int(1 - g_mode_current.load()));
}

struct ClockCase {
  const char* name;
  int entities;
  int switch_every;
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }
class GameClock : public LifecycleTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(GameClock, StepsAddUpToTheWallTime) {
  const ClockCase& c = GetParam();
  g_step_sum = 0;
  g_first_pass_at = 0;
  g_last_pass_at = 0;
  g_clock_entities = c.entities;
  g_clock_switch_every = c.switch_every;
  mode_create_2d(clock_level_enter, nullptr, plain_exit<0>, clock_draw);
  mode_create_2d(clock_level_enter, nullptr, plain_exit<1>, clock_draw);
  mode_create_2d(nullptr, clock_update, nullptr, nullptr);
  mode_make_global(2);
  run_and_read_log();
  double wall = std::chrono::duration<double>(Clock::duration(g_last_pass_at.load() - g_first_pass_at.load())).count();
  ASSERT_GT(wall, 1.5);
  double ratio = g_step_sum.load() * 0.0625 / wall;
  EXPECT_GE(ratio, 0.98);
  EXPECT_LE(ratio, 1.02);
}

INSTANTIATE_TEST_SUITE_P(Cases, GameClock,
                         ::testing::Values(ClockCase{"NoEntities", 0, 0}, ClockCase{"TwoHundredMovers", 200, 0},
                                           ClockCase{"TwoThousandMovers", 2000, 0},
                                           ClockCase{"SwitchEveryTenFrames", 0, 10}),
                         [](const ::testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

// ---- Rates ----

// With a frame limit and a logic rate the loops never run faster than asked; the seconds
// since the start follow the wall clock.
std::atomic<int> g_rate_frames{0};
std::atomic<int> g_rate_passes{0};
std::atomic<double> g_seconds_at_end{0};
std::atomic<int> g_seconds_went_back{0};
std::atomic<double> g_last_seconds{0};
std::atomic<double> g_rate_first_frame{-1};
void rate_draw() {
  double s = engine_seconds();
  if (s < g_last_seconds.load()) g_seconds_went_back++;
  g_last_seconds = s;
  g_rate_frames++;
  double unset = -1;
  g_rate_first_frame.compare_exchange_strong(unset, s);
  // Two seconds of frames, however long the start took (a loaded machine, a sanitizer).
  if (s - g_rate_first_frame.load() >= 2.0) {
    g_seconds_at_end = s;
    g_running = 0;
  }
}
void rate_update() { g_rate_passes++; }

TEST_F(LifecycleTest, FrameLimitAndLogicRateHold) {
  EXPECT_EQ(engine_seconds(), 0.0);
  mode_create_2d(nullptr, rate_update, nullptr, rate_draw);
  engine_set_frame_limit(30);
  engine_set_logic_rate(40);
  Clock::time_point start = Clock::now();
  run_and_read_log();
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  double seconds = g_seconds_at_end.load();
  EXPECT_GE(seconds, 2.0);
  EXPECT_LE(seconds, wall);
  EXPECT_EQ(g_seconds_went_back.load(), 0);
  // Never faster than asked (one period's slack at the start), and not stalled.
  EXPECT_LE(g_rate_frames.load(), int(30 * seconds) + 2);
  EXPECT_LE(g_rate_passes.load(), int(40 * wall) + 2);
  EXPECT_GE(g_rate_frames.load(), 10);
  EXPECT_GE(g_rate_passes.load(), 10);
}

// A loop held to a rate waits before each pass but the first: at one pass a second, the
// first pass follows the first frame at once, not a second later.
std::atomic<double> g_first_frame_at{-1};
std::atomic<double> g_first_pass_seconds{-1};
void first_pass_draw() {
  double unset = -1;
  g_first_frame_at.compare_exchange_strong(unset, engine_seconds());
  if (g_first_pass_seconds.load() >= 0) g_running = 0;
}
void first_pass_update() {
  double unset = -1;
  g_first_pass_seconds.compare_exchange_strong(unset, engine_seconds());
}

TEST_F(LifecycleTest, TheFirstPassWithARateRunsAtOnce) {
  mode_create_2d(nullptr, first_pass_update, nullptr, first_pass_draw);
  engine_set_logic_rate(1);
  run_and_read_log();
  ASSERT_GE(g_first_frame_at.load(), 0.0);
  ASSERT_GE(g_first_pass_seconds.load(), 0.0);
  EXPECT_LT(g_first_pass_seconds.load() - g_first_frame_at.load(), 0.5);
}

// ---- Calls made before a run, made during one ----
//
// engine_run, and the choices a run reads as it starts, called from inside a run: from each
// kind of handler, from the game's own thread, and from an exit handler at quit. Each is
// reported, the run ends in order, and the next run is a plain one.
struct DuringRunCase {
  const char* name;
  const char* where;  // enter, update, draw, exit (at quit), thread
  int (*call)();
  const char* error;
};
void PrintTo(const DuringRunCase& c, std::ostream* os) { *os << c.name << " from " << c.where; }

const DuringRunCase* g_during = nullptr;
std::atomic<int> g_during_calls{0};
void during_call(const char* where) {
  if (strcmp(g_during->where, where) != 0 || g_during_calls.exchange(1) != 0) return;
  g_during->call();
}
void during_enter() { during_call("enter"); }
void during_update() {
  during_call("update");
  if (g_passes++ == 20 && strcmp(g_during->where, "exit") == 0) engine_quit();
}
void during_draw() { during_call("draw"); }
void during_exit() { during_call("exit"); }

class CallDuringARun : public LifecycleTest, public ::testing::WithParamInterface<DuringRunCase> {};

TEST_P(CallDuringARun, IsReportedAndTheRunEndsInOrder) {
  const DuringRunCase& c = GetParam();
  g_during = &c;
  g_during_calls = 0;
  mkdir("frames", 0700);
  mode_create_2d(during_enter, during_update, during_exit, during_draw);
  std::atomic<bool> stop{false};
  std::thread game([&] {
    while (!stop && g_passes.load() < 5) std::this_thread::yield();
    if (!stop) during_call("thread");
  });
  // A run that does not end in time is ended here, and the case fails.
  std::atomic<bool> ended_by_watch{false};
  std::thread watch([&] {
    for (int i = 0; i < 1000 && !stop; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!stop) ended_by_watch = true, engine_quit();
  });
  std::vector<std::string> lines = run_and_read_log();
  stop = true;
  game.join();
  watch.join();
  EXPECT_FALSE(ended_by_watch.load());
  EXPECT_EQ(g_during_calls.load(), 1);
  EXPECT_GE(g_error_count.load(), 1);
  expect_in_order(lines, {std::string("**ERROR** ") + c.error});
  expect_balanced_end(lines);
  // The next run is a plain one: nothing of the refused call carried over.
  g_during = nullptr;
  mode_create_2d(nullptr, [] { engine_quit(); }, nullptr, nullptr);
  engine_run();
  EXPECT_EQ(g_error_count.load(), 0);
  std::string log = read_file("tmlog.txt");
  EXPECT_EQ(log.find("[REPLAY]"), std::string::npos) << log;
}

int call_run() {
  engine_run();
  return 0;
}
int call_record() { return engine_record("during.tmr"); }
int call_replay() { return engine_replay("during.tmr"); }
int call_frames() { return engine_set_replay_frames("frames", 30); }

constexpr const char* kWheres[] = {"enter", "update", "draw", "exit", "thread"};
std::vector<DuringRunCase> during_run_cases() {
  std::vector<DuringRunCase> cases;
  for (const char* where : kWheres) {
    cases.push_back({"engine_run", where, call_run, "engine_run is called while a run is going."});
    cases.push_back({"engine_record", where, call_record, "engine_record is called before engine_run."});
    cases.push_back({"engine_replay", where, call_replay, "engine_replay is called before engine_run."});
    cases.push_back({"engine_set_replay_frames", where, call_frames,
                     "engine_set_replay_frames is called before engine_run."});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, CallDuringARun, ::testing::ValuesIn(during_run_cases()),
                         [](const ::testing::TestParamInfo<DuringRunCase>& info) {
                           return std::string(info.param.name) + "_from_" + info.param.where;
                         });

}  // namespace

namespace {

// ---- A game's own thread through a run's end ----
//
// What any thread may set during a run and read at any time, called from a game's own
// thread without pause while a run starts, goes and shuts down: the shutdown's reset of
// each module's record races none of it. The values are the defaults, so the next case
// runs as it would.
struct GameThreadCase {
  const char* name;
  void (*call)();
};
void PrintTo(const GameThreadCase& c, std::ostream* os) { *os << c.name; }

void quit_after_ten_frames_draw() {
  if (++g_frames == 10) engine_quit();
}

class GameThreadAtTheEnd : public LifecycleTest, public ::testing::WithParamInterface<GameThreadCase> {};

TEST_P(GameThreadAtTheEnd, RacesNothing) {
  mode_create_2d(nullptr, nullptr, nullptr, quit_after_ten_frames_draw);
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  void (*call)() = GetParam().call;
  std::thread game([&] {
    while (!stop.load()) {
      call();
      calls++;
    }
  });
  std::vector<std::string> lines = run_and_read_log();
  stop = true;
  game.join();
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(g_error_count.load(), 0);
  expect_balanced_end(lines);
}

const GameThreadCase kGameThreadCases[] = {
    {"rates", [] {
       engine_set_frame_limit(0);
       engine_set_logic_rate(0);
     }},
    {"clock", [] { (void)engine_seconds(); }},
    {"replay_speed", [] { engine_set_replay_speed(1); }},
    {"camera", [] { video_set_camera(0, 0, 0); }},
    {"clear_colour", [] { video_set_clear_colour(0, 0, 0); }},
    {"window_flags", [] {
       video_set_resizable(0);
       video_set_vsync(0);
       video_set_batching(0);
     }},
    {"escape", [] { engine_set_escape_quits(1); }},
    {"sound_stop", [] { sound_stop_all(); }},
    {"music_pause", [] { music_pause(); }},
    {"random", [] { (void)engine_random(); }},
    {"text_measure", [] {
       double w = 0, h = 0;
       text_measure("Ab", nullptr, &w, &h);
     }},
    {"image_lookup", [] { (void)image_lookup("nothing"); }},
    {"input", [] {
       (void)input_key_down(SDLK_SPACE);
       (void)input_key_pressed(SDLK_SPACE);
       (void)input_pad_axis(0, 0);
     }},
};
INSTANTIATE_TEST_SUITE_P(Calls, GameThreadAtTheEnd, ::testing::ValuesIn(kGameThreadCases),
                         [](const ::testing::TestParamInfo<GameThreadCase>& info) { return info.param.name; });

}  // namespace

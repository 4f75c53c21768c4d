// The two loops sharing the world, as games use them: handlers that create and read
// entities on both threads while modes switch, the rules that keep a mode from being
// current and global at once, a render loop that goes on drawing and reading input while
// the logic thread is busy or shows a box, and a camera that is always read whole.
#include <chrono>
#include <thread>

#include "engine/entity/entity.h"
#include "engine/host/host.h"
#include "engine/image/image.h"
#include "engine/video/video.h"
#include "tests/engine_seam.h"
#include "tests/image_support.h"
#include "tests/support.h"
#include "tests/x11_driver.h"

using namespace tmtest;

namespace {

using Clock = std::chrono::steady_clock;

class WorldTest : public EngineFixture {
 protected:
  void SetUp() override {
    XInitThreads();
  }
  static std::vector<std::string> run_and_read_log() {
    engine_run();
    return split_lines(read_file("tmlog.txt"));
  }
  // The run's memory line says every block came back, and nothing reported an error.
  static void expect_clean_end(const std::vector<std::string>& lines) {
    expect_balanced_end(lines);
  }
  TempDir dir;
};

constexpr int kScreens = 2;  // modes 0 and 1 take turns as the current mode
std::atomic<int> g_enters[4];
std::atomic<int> g_exits[4];
std::atomic<int> g_frames{0};
std::atomic<int> g_passes{0};

void reset_counts() {
  for (auto& n : g_enters) n = 0;
  for (auto& n : g_exits) n = 0;
  g_frames = 0;
  g_passes = 0;
}

Clock::rep deadline_after(double seconds) {
  return (Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)))
      .time_since_epoch()
      .count();
}
bool passed(Clock::rep deadline) { return Clock::now().time_since_epoch().count() >= deadline; }

// ---- Handlers that touch the world from both threads, while modes switch ----

int roamer_action() {
  Entity* e = g_entity_current;
  e->vel_x = 2;
  e->vel_y = 1;
  entity_clamp(0, 0, 320, 240);
  return ++*reinterpret_cast<int*>(g_entity_data) < 40;
}

void global_creates() {
  for (int i = 0; i < 8; i++) entity_spawn(roamer_action, i * 30, i * 20, 0, 0);
}

std::atomic<double> g_table_sum{0};
void global_reads() {
  double sum = 0;
  for (unsigned i = 0; i < g_entity_high; i++)
    if (g_entities[i].active) sum += g_entities[i].x + g_entities[i].data[0];
  g_table_sum = sum;
  global_creates();  // something to read
}

void enter_creates_1000() {
  for (int i = 0; i < 1000; i++) entity_spawn(roamer_action, i % 320, i % 240, 0, 0);
}

int switching_action() {
  int& calls = *reinterpret_cast<int*>(g_entity_data);
  if (++calls % 25 == 0) mode_change(calls / 25 % kScreens);
  return 1;
}

void enter_creates_switchers() {
  for (int i = 0; i < 4; i++) entity_spawn(switching_action, i, i, 0, 0);
}

std::atomic<void (*)()> g_screen_more{nullptr};
template <int N>
void screen_enter() {
  g_enters[N]++;
  if (auto more = g_screen_more.load()) more();
}
template <int N>
void screen_exit() {
  g_exits[N]++;
}

// Switches between the two screens every third frame until they have been entered forty
// times between them, about what two seconds of a ThreadSanitizer build come to; at most
// twenty seconds from the first frame (a sanitizer build takes a while to open the window).
constexpr int kSwitchesWanted = 40;
std::atomic<Clock::rep> g_give_up_at{0};
void switching_draw() {
  entity_draw_all();
  int frame = ++g_frames;
  if (frame == 1) g_give_up_at = deadline_after(20.0);
  if (g_enters[0] + g_enters[1] >= kSwitchesWanted || passed(g_give_up_at.load())) {
    g_running = 0;
    return;
  }
  if (frame % 3 == 0) mode_change(static_cast<int>(1 - g_mode_current.load()));
}

struct ThreadCase {
  const char* name;
  ModeHandler global_update;  // runs every logic pass, switch pending or not
  ModeHandler screen_more;    // run by both screens' enter handlers
};

void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }

class WorldUnderSwitches : public WorldTest, public ::testing::WithParamInterface<ThreadCase> {};

TEST_P(WorldUnderSwitches, HandlersTouchTheWorldWhileTheDrawHandlerSwitches) {
  const ThreadCase& c = GetParam();
  reset_counts();
  g_screen_more = c.screen_more;
  mode_create_2d(screen_enter<0>, nullptr, screen_exit<0>, switching_draw);
  mode_create_2d(screen_enter<1>, nullptr, screen_exit<1>, switching_draw);
  mode_create_2d(nullptr, c.global_update, nullptr, nullptr);
  mode_make_global(2);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_TRUE(BoxLog::taken().empty());
  for (const std::string& l : lines) EXPECT_EQ(l.find("**ERROR**"), std::string::npos) << l;
  EXPECT_GE(g_enters[0] + g_enters[1], 12) << "too few switches to mean anything";
  expect_clean_end(lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorldUnderSwitches,
    ::testing::Values(ThreadCase{"GlobalUpdateCreates", global_creates, nullptr},
                      ThreadCase{"GlobalUpdateReadsTheTable", global_reads, nullptr},
                      ThreadCase{"EnterCreatesAThousand", nullptr, enter_creates_1000},
                      ThreadCase{"ActionChangesMode", nullptr, enter_creates_switchers}),
    [](const ::testing::TestParamInfo<ThreadCase>& info) { return info.param.name; });

// ---- No mode is ever current and global at once ----

// Modes 0..2 are screens, 3 drives the script: its update on the logic thread, its draw
// on the main thread. Every handler that holds the world checks that the current mode is
// not global; at the end every entry of a mode has had its exit, and no exit came without
// its entry (a run stopped between a switch's leave and entry does not exit the mode the
// leave step made current).
std::atomic<int> g_overlaps{0};
std::atomic<int> g_open[3];
std::atomic<int> g_unentered_exits{0};
// The global flags of modes 0 to 2 as the run ends: the driver's exit handler, the last
// handler of the run, reads them (the run's shutdown then empties the mode table).
std::atomic<int> g_global_at_end[3];
void driver_exit() {
  for (int i = 0; i < 3; i++) g_global_at_end[i] = g_mode_global[i].load();
}
std::atomic<int> g_script_done{0};
std::atomic<void (*)(int)> g_logic_script{nullptr};
std::atomic<void (*)(int)> g_main_script{nullptr};
std::atomic<void (*)()> g_enter_one_hook{nullptr};
std::atomic<int> g_script_early{0};  // the logic script starts before the first frame

void check_not_current_and_global() {
  if (g_mode_global[g_mode_current.load()].load()) g_overlaps++;
}

template <int N>
void rule_enter() {
  check_not_current_and_global();
  g_enters[N]++;
  g_open[N]++;
  void (*hook)() = g_enter_one_hook.load();
  if (N == 1 && hook) hook();
}
template <int N>
void rule_update() {
  check_not_current_and_global();
}
template <int N>
void rule_exit() {
  if (g_open[N].load() == 0) {
    g_unentered_exits++;
    return;
  }
  g_open[N]--;
  g_exits[N]++;
}

constexpr int kScriptSteps = 12;

// The logic script takes one step a frame, so that what a step asks of the render loop
// (an entry step, a switch) has been done before the next step looks.
std::atomic<int> g_logic_frame_seen{-1};

std::atomic<int> g_logic_passes{0};
std::atomic<int> g_passes_at_frame{0};

void driver_update() {
  g_logic_passes++;
  check_not_current_and_global();
  int frame = g_frames.load();
  if (!g_script_early.load() && frame == 0) return;
  if (frame == g_logic_frame_seen.exchange(frame)) return;
  int pass = g_passes++;
  if (pass < kScriptSteps) {
    if (auto script = g_logic_script.load()) script(pass);
    return;
  }
  // Settled: no switch pending and nothing left for the entry step. No request follows,
  // so the run ends with the current mode entered.
  if (g_script_done.load() && !g_mode_pending.load() && !mode_entry_due()) g_running = 0;
}

// After the first, a frame of the script waits for two logic passes since the one before:
// a whole pass, with its entry step, has then run since the last step's request, however
// long a loaded machine keeps the logic thread waiting.
void driver_draw() {
  int passes = g_logic_passes.load();
  if (g_frames.load() > 0 && passes - g_passes_at_frame.load() < 2) return;
  g_passes_at_frame = passes;
  int frame = g_frames++;
  if (frame < kScriptSteps) {
    if (auto script = g_main_script.load()) script(frame);
  } else {
    g_script_done = 1;
  }
}

void change_then_make_global(int n) {
  if (n == 2) mode_change(1);
  if (n == 3) mode_make_global(1);
}
// From a draw handler the entry waits for the next entry step: the request comes a few
// frames later, so that the mode is global by then.
void make_global_then_change(int n) {
  if (n == 2) mode_make_global(2);
  if (n == 8) mode_change(2);
}
void make_global_at_once(int n) {
  if (n == 0) mode_make_global(2);
}
void change_twice_then_make_global(int n) {
  if (n == 2) {
    mode_change(1);
    mode_change(2);
    mode_make_global(1);
  }
}
void change_to_one(int n) {
  if (n == 2) mode_change(1);
}
void make_two_global_and_change() {
  mode_make_global(2);
  mode_change(2);
}

constexpr const char* kCurrent = "Cannot make a mode global if it is the current mode.";
constexpr const char* kGlobal = "Attempt to enter global mode as current mode.";

struct RuleCase {
  const char* name;
  void (*logic_script)(int pass);
  void (*main_script)(int frame);
  void (*enter_one_hook)();
  const char* box;  // the one refusal expected, or null
  int global;       // the mode that ends global besides the driver, or -1
  bool early;       // the logic script runs from the very first pass
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class ModeRules : public WorldTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(ModeRules, NoModeIsCurrentAndGlobalAndExitsMatchEnters) {
  const RuleCase& c = GetParam();
  reset_counts();
  g_overlaps = 0;
  g_unentered_exits = 0;
  g_logic_frame_seen = -1;
  g_logic_passes = 0;
  g_passes_at_frame = 0;
  for (auto& n : g_open) n = 0;
  g_script_done = 0;
  g_logic_script = c.logic_script;
  g_main_script = c.main_script;
  g_enter_one_hook = c.enter_one_hook;
  g_script_early = c.early;
  mode_create_2d(rule_enter<0>, rule_update<0>, rule_exit<0>, nullptr);
  mode_create_2d(rule_enter<1>, rule_update<1>, rule_exit<1>, nullptr);
  mode_create_2d(rule_enter<2>, rule_update<2>, rule_exit<2>, nullptr);
  mode_create_2d(nullptr, driver_update, driver_exit, driver_draw);
  mode_make_global(3);
  for (auto& n : g_global_at_end) n = -1;
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_EQ(g_overlaps.load(), 0);
  std::vector<std::string> boxes = BoxLog::taken();
  EXPECT_EQ(boxes, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
  EXPECT_EQ(g_unentered_exits.load(), 0);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(g_open[i].load(), 0) << "mode " << i << " entered and never exited";
    EXPECT_EQ(g_exits[i].load(), g_enters[i].load()) << "mode " << i;
    EXPECT_LE(g_enters[i].load(), 2) << "mode " << i;
    EXPECT_EQ(g_global_at_end[i].load(), i == c.global ? 1 : 0) << "mode " << i;
  }
  if (c.global >= 0) {
    EXPECT_EQ(g_enters[c.global].load(), 1) << "a global mode is entered once";
  }
  expect_clean_end(lines);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ModeRules,
    ::testing::Values(
        RuleCase{"ChangeThenMakeGlobalFromLogic", change_then_make_global, nullptr, nullptr, kCurrent, -1, false},
        RuleCase{"ChangeThenMakeGlobalFromMain", nullptr, change_then_make_global, nullptr, kCurrent, -1, false},
        RuleCase{"MakeGlobalThenChangeFromLogic", make_global_then_change, nullptr, nullptr, kGlobal, 2, false},
        RuleCase{"MakeGlobalThenChangeFromMain", nullptr, make_global_then_change, nullptr, kGlobal, 2, false},
        RuleCase{"MakeGlobalOnTheFirstLogicPass", make_global_at_once, nullptr, nullptr, nullptr, 2, true},
        RuleCase{"MakeGlobalOnTheFirstFrame", nullptr, make_global_at_once, nullptr, nullptr, 2, false},
        RuleCase{"MakeGlobalAnOldTarget", change_twice_then_make_global, nullptr, nullptr, nullptr, 1, false},
        RuleCase{"MakeGlobalInAnEnterHandler", change_to_one, nullptr, make_two_global_and_change, kGlobal, 2, false}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

// ---- The render loop goes on while the logic thread is busy or in a box ----

// A box that stays open, as a user would leave it, until the render loop has drawn a
// number of frames and read an Escape typed into the window meanwhile.
std::atomic<int> g_frames_in_box{-1};
std::atomic<int> g_escape_read_in_box{0};
constexpr int kFramesWanted = 10;

void lingering_box(const char* message) {
  BoxLog::record(message);
  int start = g_frames.load();
  tmx::wait_for([&] { return g_frames.load() - start >= kFramesWanted; }, 20);
  g_frames_in_box = g_frames.load() - start;
  tmx::Driver user;
  if (user.attach("Tessermoor Engine")) user.tap(XK_Escape);
  g_escape_read_in_box = tmx::wait_for([] { return g_running.load() == 0; }, 20);
}

void counting_draw() { g_frames++; }

void update_switches_then_fails() {
  if (g_passes++ != 5) return;
  mode_change(1);
  engine_error("The update went wrong.");
}

// Right after the switch to mode 1, it asks to go back and fails: the box opens with a
// switch pending.
int failing_action() {
  if (!*g_entity_data) {
    mode_change(0);
    engine_error("The action went wrong.");
  }
  *g_entity_data = 1;
  return 1;
}

void enter_spawns_failing_action() { entity_create(failing_action); }

void update_switches() {
  if (g_passes++ == 5) mode_change(1);
}

struct BoxCase {
  const char* name;
  ModeHandler screen_update;
  ModeHandler second_enter;
  const char* message;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class RenderLiveness : public WorldTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(RenderLiveness, FramesAndInputGoOnWhileABoxIsOpen) {
  const BoxCase& c = GetParam();
  reset_counts();
  g_frames_in_box = -1;
  g_escape_read_in_box = 0;
  engine_set_error_box(lingering_box);
  g_screen_more = c.second_enter;
  mode_create_2d(nullptr, c.screen_update, nullptr, nullptr);
  mode_create_2d(screen_enter<1>, nullptr, nullptr, nullptr);
  mode_create_2d(nullptr, nullptr, nullptr, counting_draw);
  mode_make_global(2);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{c.message});
  EXPECT_GE(g_frames_in_box.load(), kFramesWanted);
  EXPECT_TRUE(g_escape_read_in_box.load());
  EXPECT_EQ(g_enters[1].load(), 1) << "the switch to mode 1 was carried out";
  expect_clean_end(lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderLiveness,
    ::testing::Values(BoxCase{"UpdateFailsWithASwitchPending", update_switches_then_fails, nullptr,
                              "The update went wrong."},
                      BoxCase{"ActionFailsRightAfterASwitch", update_switches, enter_spawns_failing_action,
                              "The action went wrong."}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return info.param.name; });

// An action that holds the world until the render loop has drawn two frames with a switch
// pending (or 5 s, when it never does): the render loop keeps drawing while the action
// runs, carries the switch out once the pass ends, and ends on Escape. Waiting on the
// frames rather than a fixed time keeps the case sound on a loaded machine, where a
// sanitizer build's frame can take longer than any fixed action would.
std::atomic<int> g_in_action{0};
std::atomic<int> g_frames_while_waiting{0};

int slow_action() {
  g_in_action = 1;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (g_frames_while_waiting.load() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  g_in_action = 0;
  return 1;
}

void enter_spawns_slow_action() {
  entity_create(slow_action);
}

// Counts the frames begun while an action runs with the switch already pending, and asks
// for the switch once an action is under way (after a few frames: the first ones of a
// sanitizer build are slow).
void slow_screen_draw() {
  bool acting = g_in_action.load();
  if (acting && g_mode_pending.load()) g_frames_while_waiting++;
  if (acting && !g_mode_pending.load() && g_frames.load() >= 5) mode_change(1);
}

TEST_F(WorldTest, RenderLoopDrawsWhileASlowActionHoldsTheWorld) {
  reset_counts();
  g_frames_while_waiting = 0;
  g_screen_more = nullptr;
  mode_create_2d(enter_spawns_slow_action, nullptr, nullptr, slow_screen_draw);
  mode_create_2d(screen_enter<1>, nullptr, nullptr, nullptr);
  mode_create_2d(nullptr, nullptr, nullptr, counting_draw);
  mode_make_global(2);
  std::atomic<bool> escaped{false};
  std::thread user([&] {
    tmx::Driver x;
    bool entered = tmx::wait_for([] { return g_enters[1].load() > 0; }, 30);
    int frames = g_frames.load();
    tmx::wait_for([&] { return g_frames.load() - frames >= kFramesWanted; }, 10);
    if (x.attach("Tessermoor Engine")) x.tap(XK_Escape);
    escaped = entered;
    // A run that failed to end on Escape must still end.
    if (!tmx::wait_for([] { return g_running.load() == 0; }, 10)) g_running = 0;
  });
  std::vector<std::string> lines = run_and_read_log();
  user.join();
  EXPECT_TRUE(escaped.load()) << "mode 1 was never entered";
  EXPECT_GE(g_frames_while_waiting.load(), 2) << "frames stopped while the switch waited for the pass";
  EXPECT_TRUE(BoxLog::taken().empty());
  expect_clean_end(lines);
}

// ---- The camera is read whole ----

class CameraReads : public EngineFixture {};

TEST_F(CameraReads, AFrameNeverPairsAnXWithTheYOfAnotherMove) {
  video_set_camera(0, 0, 0);
  std::atomic<bool> done{false};
  std::thread mover([&] {
    for (int n = 1; !done.load(); n++) video_set_camera(n, -n, n * 2);
  });
  int torn = 0;
  for (int i = 0; i < 200000; i++) {
    Camera c = video_get_camera();
    if (c.y != -c.x || c.z != 2 * c.x) torn++;
  }
  done = true;
  mover.join();
  EXPECT_EQ(torn, 0);
}

// ---- Image names are searched while a draw handler loads packs ----

std::atomic<int> g_dot_slot{-1};

// "dot" sits at slot 509, behind a filler pack released again, so every search walks the
// slots that the draw handler's loads write (they wrap round from 510 to the low ones).
void names_enter() {
  std::string filler = tmimg::pack_header(509);
  for (int i = 0; i < 509; i++) filler += tmimg::pack_record("f" + std::to_string(i), 1, 1, 1);
  tmimg::write_file("filler.spk", filler);
  image_load_pack("filler.spk");
  tmimg::write_file("a.spk", tmimg::pack_header(1) + tmimg::pack_record("dot", 1, 1, 1));
  tmimg::write_file("b.spk", tmimg::pack_header(3) + tmimg::pack_record("first", 1, 1, 1) +
                                 tmimg::pack_record("second", 1, 1, 1) + tmimg::pack_record("third", 1, 1, 1));
  image_load_pack("a.spk");
  image_delete_pack("filler.spk");
  g_dot_slot = image_find("dot");
}

std::atomic<int> g_found_wrong{0};
void names_update() {
  int slot = g_dot_slot.load();
  if (slot >= 0 && image_find("dot") != slot) g_found_wrong++;
}

void names_draw() {
  image_load_pack("b.spk");
  image_delete_pack("b.spk");
  if (++g_frames == 40) g_running = 0;
}

TEST_F(WorldTest, ImageFindReadsNamesWhileADrawHandlerLoads) {
  reset_counts();
  g_found_wrong = 0;
  mode_create_2d(names_enter, nullptr, nullptr, names_draw);
  mode_create_2d(nullptr, names_update, nullptr, nullptr);
  mode_make_global(1);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_TRUE(BoxLog::taken().empty());
  EXPECT_EQ(g_found_wrong.load(), 0);
  expect_clean_end(lines);
}

}  // namespace

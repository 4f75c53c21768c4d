// The mode table, its limits and the switch state machine, driven step by step.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "tests/engine_seam.h"
#include "tests/support.h"

using namespace tmtest;

namespace {

std::vector<std::string> g_calls;

// Whether the test's thread holds the world, as the host would answer it: the main thread
// in an enter or exit handler (true), or in a draw handler (false).
bool g_in_world = false;
bool in_world() { return g_in_world; }
void world_mark(bool held) {
  g_in_world = held;
  engine_set_world_query(in_world, nullptr);
}

template <int N>
void on_enter() { g_calls.push_back("enter " + std::to_string(N)); }
template <int N>
void on_update() { g_calls.push_back("update " + std::to_string(N)); }
template <int N>
void on_exit() { g_calls.push_back("exit " + std::to_string(N)); }
template <int N>
void on_draw() { g_calls.push_back("draw " + std::to_string(N)); }

template <int N>
int make_mode() {
  return mode_create_2d(on_enter<N>, on_update<N>, on_exit<N>, on_draw<N>);
}

class ModeTest : public EngineFixture {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_running = 0;
    world_mark(false);
    ASSERT_TRUE(log_open("tmlog.txt"));
  }
  // The render loop's two switch steps, as the host runs them (less the entity clearing).
  static void entry_step() {
    mode_enter_globals();
    mode_enter_pending();
  }
  static void leave_step() {
    if (mode_leave_due()) mode_leave_pending();
  }
  std::vector<std::string> log_lines() {
    log_close();
    std::vector<std::string> lines = split_lines(read_file("tmlog.txt"));
    log_open("tmlog.txt.more");
    return lines;
  }
  // Three modes 0..2 and mode 3 global, then start-up's summary and the first entry.
  void start_four_modes() {
    make_mode<0>();
    make_mode<1>();
    make_mode<2>();
    make_mode<3>();
    mode_make_global(3);
    mode_log_summary();
    g_running = 1;
    entry_step();
    g_calls.clear();
    log_close();  // later checks look at the lines written after start-up
    ASSERT_TRUE(log_open("tmlog.txt"));
  }
  TempDir dir;
};

TEST_F(ModeTest, IndicesInCreationOrderAndSummaryCountsTwoDModes) {
  EXPECT_EQ(make_mode<0>(), 0);
  EXPECT_EQ(mode_create(on_enter<1>, nullptr, nullptr), 1);
  EXPECT_EQ(make_mode<2>(), 2);
  EXPECT_EQ(g_mode_draw[1].load(), nullptr);
  mode_log_summary();
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"[MODE] 3 modes created.", "\t2 are 2D modes."}));
  EXPECT_EQ(g_mode_pending.load(), 1);
  EXPECT_EQ(g_mode_current.load(), 0u);
}

TEST_F(ModeTest, SixtyFifthModeIsRefused) {
  for (unsigned i = 0; i < MODE_MAX; i++) make_mode<0>();
  EXPECT_EQ(make_mode<1>(), 0);
  EXPECT_EQ(mode_create(on_enter<1>, nullptr, nullptr), 0);
  EXPECT_EQ(g_mode_count.load(), MODE_MAX);
  EXPECT_EQ(g_mode_2d_count.load(), 64);
  EXPECT_EQ(BoxLog::taken(), (std::vector<std::string>{"Maximum modes exceeded in 2D mode creation.",
                                                       "Maximum modes exceeded."}));
}

TEST_F(ModeTest, MakeGlobalBeforeRunOnlyFlags) {
  make_mode<0>();
  make_mode<1>();
  mode_make_global(1);
  EXPECT_EQ(g_mode_global[1].load(), 1);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(ModeTest, MakeGlobalRefusesCurrentAndUncreatedModes) {
  make_mode<0>();
  make_mode<1>();
  const int bad[] = {0, 2, 63, 64, -1, 1000000};
  for (int index : bad) mode_make_global(index);
  EXPECT_EQ(BoxLog::taken(), (std::vector<std::string>{
                                 "Cannot make a mode global if it is the current mode.",
                                 "Attempt to make a nonexistent mode global.",
                                 "Attempt to make a nonexistent mode global.",
                                 "Attempt to make a nonexistent mode global.",
                                 "Attempt to make a nonexistent mode global.",
                                 "Attempt to make a nonexistent mode global."}));
  for (unsigned i = 0; i < MODE_MAX; i++) EXPECT_EQ(g_mode_global[i].load(), 0) << i;
}

TEST_F(ModeTest, MakeGlobalWhileRunningEntersThenFlagsThenLogs) {
  start_four_modes();
  world_mark(true);
  mode_make_global(1);
  EXPECT_EQ(g_calls, std::vector<std::string>{"enter 1"});
  EXPECT_EQ(g_mode_global[1].load(), 1);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"[MODE] Set mode 1 to global."});
}

// From a thread that does not hold the world (a draw handler) the entry waits for the
// next entry step, which enters the mode once.
TEST_F(ModeTest, MakeGlobalOutsideTheWorldIsEnteredByTheNextEntryStep) {
  start_four_modes();
  mode_make_global(1);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(mode_entry_due());
  mode_change(1);  // already on its way to being global
  entry_step();
  entry_step();
  EXPECT_EQ(g_calls, std::vector<std::string>{"enter 1"});
  EXPECT_EQ(g_mode_global[1].load(), 1);
  EXPECT_FALSE(mode_entry_due());
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Attempt to enter global mode as current mode."});
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"**ERROR** Attempt to enter global mode as current mode.",
                                                   "[MODE] Set mode 1 to global."}));
}

// Made global while running but before the first entry step (the logic thread starts
// first): only flagged, and entered once, by that step.
TEST_F(ModeTest, MakeGlobalBeforeTheFirstEntryStepIsEnteredOnce) {
  make_mode<0>();
  make_mode<1>();
  mode_log_summary();
  g_running = 1;
  world_mark(true);
  mode_make_global(1);
  EXPECT_TRUE(g_calls.empty());
  entry_step();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"enter 1", "enter 0"}));
}

// The target of a pending switch is about to be current: it cannot be made global, before
// or after the leave step, whichever thread asks.
TEST_F(ModeTest, MakeGlobalRefusesThePendingTarget) {
  start_four_modes();
  for (bool in_world : {false, true}) {
    world_mark(in_world);
    mode_change(1);
    mode_make_global(1);
    leave_step();
    mode_make_global(1);
    entry_step();
    EXPECT_EQ(g_mode_global[1].load(), 0);
    EXPECT_EQ(g_mode_current.load(), 1u);
    mode_change(0);
    leave_step();
    entry_step();
  }
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>(4, "Cannot make a mode global if it is the current mode."));
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "enter 1"), 2);
}

TEST_F(ModeTest, ChangeRefusesUncreatedAndGlobalModes) {
  start_four_modes();
  mode_change(4);
  mode_change(-1);
  mode_change(3);
  EXPECT_EQ(BoxLog::taken(), (std::vector<std::string>{"Attempt to enter nonexistent mode.",
                                                       "Attempt to enter nonexistent mode.",
                                                       "Attempt to enter global mode as current mode."}));
  EXPECT_EQ(g_mode_pending.load(), 0);
  std::vector<std::string> lines = log_lines();
  for (const std::string& l : lines) EXPECT_EQ(l.find("Changed"), std::string::npos) << l;
}

TEST_F(ModeTest, FirstEntryEntersGlobalsInIndexOrderThenModeZero) {
  make_mode<0>();
  make_mode<1>();
  make_mode<2>();
  make_mode<3>();
  mode_make_global(3);
  mode_make_global(1);
  mode_log_summary();
  entry_step();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"enter 1", "enter 3", "enter 0"}));
  EXPECT_EQ(g_mode_drawable.load(), 1);
  EXPECT_EQ(g_mode_pending.load(), 0);
  g_calls.clear();
  entry_step();  // globals are entered once per run
  leave_step();  // nothing pending
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(ModeTest, SwitchExitsAtLeaveStepAndEntersAtNextEntryStep) {
  start_four_modes();
  mode_change(1);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"[MODE] Changed to mode 1"});
  EXPECT_TRUE(g_calls.empty());
  leave_step();
  EXPECT_EQ(g_calls, std::vector<std::string>{"exit 0"});
  EXPECT_EQ(g_mode_drawable.load(), 0);
  EXPECT_EQ(g_mode_current.load(), 1u);
  EXPECT_EQ(g_mode_pending.load(), 1);
  entry_step();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"exit 0", "enter 1"}));
  EXPECT_EQ(g_mode_pending.load(), 0);
  EXPECT_EQ(g_mode_drawable.load(), 1);
}

void exit_and_redirect() {
  g_calls.push_back("exit 0");
  mode_change(2);
}

void enter_and_request() {
  g_calls.push_back("enter 1");
  if (g_calls.size() < 4) mode_change(0);
}

// Switch scripts from the render loop's point of view: "c N" asks for mode N, "L" runs the
// leave step, "E" the entry step; what the handlers saw, and where the switch ends.
struct SwitchScript {
  const char* name;
  const char* script;
  ModeHandler exit0, enter1;  // replacements for the plain handlers; null: plain
  std::vector<std::string> calls;
  unsigned current;
};

TEST_F(ModeTest, SwitchScripts) {
  const SwitchScript cases[] = {
      // A request for the current mode leaves it and enters it again.
      {"change to the current mode", "c0 L E", nullptr, nullptr, {"exit 0", "enter 0"}, 0},
      // A second request before the leave step replaces the first.
      {"second change wins", "c1 c2 L E", nullptr, nullptr, {"exit 0", "enter 2"}, 2},
      // A request made by the exit handler takes effect in that leave step.
      {"change inside the exit handler", "c1 L E", exit_and_redirect, nullptr, {"exit 0", "enter 2"}, 2},
      // A request between the leave and the entry is carried out by the next pass: the mode
      // just made current is entered, left again, and the target entered.
      {"request between leave and entry", "c1 L c2 E L E", nullptr, nullptr,
       {"exit 0", "enter 1", "exit 1", "enter 2"}, 2},
      // A request made by the enter handler is not lost.
      {"request during the enter handler", "c1 L E L E", nullptr, enter_and_request,
       {"exit 0", "enter 1", "exit 1", "enter 0"}, 0},
      // A request after this pass's leave step found nothing pending: the next entry step
      // must not enter the current mode a second time.
      {"request after the leave step", "L c1 E L E", nullptr, nullptr, {"exit 0", "enter 1"}, 1},
  };
  for (const SwitchScript& c : cases) {
    mode_reset();
    g_running = 0;
    start_four_modes();
    if (c.exit0) g_mode_exit[0] = c.exit0;
    if (c.enter1) g_mode_enter[1] = c.enter1;
    for (const char* p = c.script; *p; p++) {
      if (*p == 'c') mode_change(*++p - '0');
      if (*p == 'L') leave_step();
      if (*p == 'E') entry_step();
    }
    EXPECT_EQ(g_calls, c.calls) << c.name;
    EXPECT_EQ(g_mode_current.load(), c.current) << c.name;
    EXPECT_EQ(g_mode_pending.load(), 0) << c.name;
    EXPECT_EQ(g_mode_drawable.load(), 1) << c.name;
  }
}

TEST_F(ModeTest, EveryRequestIsLogged) {
  start_four_modes();
  mode_change(1);
  mode_change(2);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"[MODE] Changed to mode 1", "[MODE] Changed to mode 2"}));
}

TEST_F(ModeTest, UpdatesGlobalsInIndexOrderAndTheCurrentMode) {
  start_four_modes();
  world_mark(true);
  mode_make_global(1);
  g_calls.clear();
  mode_update_globals();
  mode_update_current();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"update 1", "update 3", "update 0"}));
}

TEST_F(ModeTest, DrawsCurrentFirstThenGlobalsInIndexOrder) {
  make_mode<0>();
  make_mode<1>();
  make_mode<2>();
  make_mode<3>();
  mode_make_global(3);
  mode_make_global(1);
  mode_log_summary();
  entry_step();
  g_calls.clear();
  mode_draw_all();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"draw 0", "draw 1", "draw 3"}));
}

// Shutdown exits the current mode, then the global ones, each only if it was entered: a run
// stopped between a switch's leave and entry has nothing to exit for the new current mode.
TEST_F(ModeTest, ShutdownExitsWhatWasEnteredCurrentThenGlobals) {
  struct Case {
    const char* what;
    bool leave_first;
    std::vector<std::string> exits;
  } cases[] = {
      {"current entered", false, {"exit 0", "exit 3"}},
      {"stopped between leave and entry", true, {"exit 3"}},
  };
  for (const Case& c : cases) {
    mode_reset();
    g_running = 0;
    start_four_modes();
    mode_change(2);
    if (c.leave_first) leave_step();
    g_calls.clear();
    mode_force_switch(0);
    mode_leave_pending();
    mode_exit_globals();
    EXPECT_EQ(g_calls, c.exits) << c.what;
    EXPECT_EQ(g_mode_current.load(), 0u) << c.what;
    g_calls.clear();
    mode_leave_pending();  // a second shutdown step exits nothing again
    mode_exit_globals();
    EXPECT_TRUE(g_calls.empty()) << c.what;
  }
}

}  // namespace

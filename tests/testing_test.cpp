// The test harness, <tessermoor/testing.h>: a small game run pass by pass from scripts and
// calls, without a window and with one; what each pass reads; the switches made between
// passes; the entities, the published state and the frame as the test sees them; a
// recording replayed through it; errors and scripts that cannot be read.
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/tessermoor.h"
#include "engine/testing.h"
#include "tests/engine_seam.h"

using namespace tmtest;

namespace {

// What each pass read, by the logic thread; the test reads it between passes.
struct Seen {
  int passes = 0;
  int right_held = 0, space_pressed = 0, clicks = 0;
  float click_x = -1, click_y = -1, mouse_x = -1;
  std::string text;
  double step = 0;
  int enters_b = 0;
};
Seen s_seen;

struct Hud {
  int passes;
  int mode;
};

int s_mode_a = 0, s_mode_b = 0;
int s_fail_at = -1;  // the update reports an error in this pass

int walker_action() {
  g_entity_current->x += 1;
  return 1;
}

void a_enter() { entity_create(walker_action); }

void a_update() {
  Seen& s = s_seen;
  s.passes++;
  s.right_held += input_key_down(SDLK_RIGHT);
  s.space_pressed += input_key_pressed(SDLK_SPACE);
  if (input_mouse_pressed(1)) {
    s.clicks++;
    s.click_x = input_mouse_x();
    s.click_y = input_mouse_y();
  }
  s.mouse_x = input_mouse_x();
  char text[64];
  if (input_text(text, sizeof text) > 0) s.text += text;
  s.step = g_time_step;
  if (input_key_pressed(SDLK_b)) mode_change(s_mode_b);
  if (s.passes == s_fail_at) engine_error("The probe fails here.");
  static Hud hud;
  hud = {s.passes, int(g_mode_current.load())};
  engine_publish(hud);
}

void b_enter() { s_seen.enters_b++; }

// Red at stage (10, 10), 20 x 20 units: window pixels (20, 20) to (60, 60).
void a_draw() { draw_rect(10, 10, 20, 20, 1, 0, 0, 1); }

void probe_setup() {
  s_seen = Seen();
  engine_set_logic_rate(120);
  s_mode_a = mode_create_2d(a_enter, a_update, nullptr, a_draw);
  s_mode_b = mode_create_2d(b_enter, a_update, nullptr, a_draw);
}

class Harness : public EngineFixture {
 protected:
  void SetUp() override { s_fail_at = -1; }
  void TearDown() override { testing_finish(); }
  void start(int window = 0, const char* record = nullptr, const char* replay = nullptr) {
    TestingOptions options;
    options.window = window;
    options.record = record;
    options.replay = replay;
    ASSERT_EQ(testing_start(probe_setup, &options), 0) << testing_errors();
  }
  TempDir dir_;
};

TEST_F(Harness, EachPassReadsTheInputGivenToIt) {
  start();
  EXPECT_EQ(testing_passes(), 0) << "no pass before the test lets one through";
  EXPECT_EQ(testing_script("hold Right 30; wait 5"), 35);
  EXPECT_EQ(s_seen.right_held, 30);
  EXPECT_EQ(testing_script("press space, wait 3"), 4);
  EXPECT_EQ(s_seen.space_pressed, 1) << "one press, seen once";
  EXPECT_EQ(testing_script("move 50 60\nclick 100 50"), 1);
  EXPECT_EQ(s_seen.clicks, 1);
  EXPECT_EQ(s_seen.click_x, 100);
  EXPECT_EQ(s_seen.click_y, 50);
  EXPECT_EQ(testing_script("type héllo wörld"), 1);
  EXPECT_EQ(s_seen.text, "héllo wörld");
  testing_mouse_move(7, 8);
  testing_key(SDLK_RIGHT, 1);
  EXPECT_EQ(testing_run(2), 2);
  EXPECT_EQ(s_seen.mouse_x, 7);
  EXPECT_EQ(s_seen.right_held, 32);
  EXPECT_DOUBLE_EQ(s_seen.step, 16.0 / 120) << "the logic rate's step";
  EXPECT_EQ(testing_passes(), 43);
  EXPECT_EQ(s_seen.passes, 43);
}

TEST_F(Harness, ASwitchIsMadeBeforeThePassAfterTheOneThatAskedForIt) {
  start();
  EXPECT_EQ(testing_script("press b"), 1);
  EXPECT_EQ(g_mode_current.load(), unsigned(s_mode_b));
  EXPECT_EQ(s_seen.enters_b, 1);
  Entity* walkers[4];
  EXPECT_EQ(testing_entities(walker_action, walkers, 4), 0) << "the switch cleared the table";
  Hud hud = {};
  EXPECT_EQ(testing_run(1), 1);
  ASSERT_TRUE(testing_published(&hud));
  EXPECT_EQ(hud.mode, s_mode_b) << "the pass after the press ran in the new mode";
}

TEST_F(Harness, TheTestHoldsTheWorldBetweenPasses) {
  start();
  Entity* walkers[4];
  ASSERT_EQ(testing_entities(walker_action, walkers, 4), 1);
  EXPECT_EQ(walkers[0]->x, 0);
  EXPECT_EQ(testing_run(10), 10);
  ASSERT_EQ(testing_entities(walker_action, walkers, 4), 1);
  EXPECT_EQ(walkers[0]->x, 10);
  // The test may change the world as an update handler would.
  walkers[0]->x = 100;
  entity_create(walker_action);
  EXPECT_EQ(testing_run(1), 1);
  ASSERT_EQ(testing_entities(walker_action, walkers, 4), 2);
  EXPECT_EQ(walkers[0]->x, 101);
  Hud hud = {};
  ASSERT_TRUE(testing_published(&hud));
  EXPECT_EQ(hud.passes, 11);
  double too_big[2];
  EXPECT_FALSE(testing_published(&too_big)) << "a state of another size";
  EXPECT_TRUE(testing_published<Hud>(nullptr)) << "null only asks";
  EXPECT_FALSE(testing_published<double[2]>(nullptr));
}

TEST_F(Harness, TheFrameIsReadWithoutAWindowAndWithOne) {
  for (int window : {0, 1}) {
    start(window);
    EXPECT_EQ(testing_run(1), 1);
    int w = 0, h = 0;
    ASSERT_NE(testing_frame(&w, &h), nullptr) << "window " << window;
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(testing_pixel(40, 40), 0xFF0000) << "window " << window;
    EXPECT_EQ(testing_pixel(70, 40), 0x000000);
    EXPECT_EQ(testing_pixel(640, 0), -1);
    EXPECT_EQ(testing_finish(), 0) << testing_errors();
  }
}

TEST_F(Harness, ARecordedRunIsReplayedThroughIt) {
  start(0, "script.tmr");
  EXPECT_EQ(testing_script("hold Right 20; press space; click 30 40; type ok; wait 20"), 43);
  Seen played = s_seen;
  EXPECT_EQ(testing_finish(), 0);
  start(0, nullptr, "script.tmr");
  EXPECT_EQ(testing_run(10), 10);
  EXPECT_EQ(s_seen.passes, 10) << "the test lets the recorded passes through";
  testing_key(SDLK_b, 1);  // the test's input does not reach a replay
  EXPECT_EQ(testing_run(1000), 33) << "the recording ends after its 43 passes";
  EXPECT_EQ(s_seen.right_held, played.right_held);
  EXPECT_EQ(s_seen.space_pressed, 1);
  EXPECT_EQ(s_seen.click_x, 30);
  EXPECT_EQ(s_seen.text, "ok");
  EXPECT_EQ(s_seen.enters_b, 0);
  EXPECT_EQ(testing_finish(), 0);
  EXPECT_NE(read_file("tmlog.txt").find("[REPLAY] 43 passes replayed: all 43 checks of the world agreed."),
            std::string::npos)
      << read_file("tmlog.txt");
}

TEST_F(Harness, AnErrorEndsTheRunAndIsToldWithoutABox) {
  s_fail_at = 5;
  start();
  EXPECT_EQ(testing_run(20), 5) << "the pass that failed ends the run";
  EXPECT_EQ(testing_run(1), 0);
  EXPECT_EQ(testing_finish(), 1);
  EXPECT_STREQ(testing_errors(), "The probe fails here.\n");
}

TEST_F(Harness, AScriptThatCannotBeReadRunsNothing) {
  start();
  const char* scripts[] = {"wait 3; hop 2", "hold NoSuchKey 3", "wait", "click 10", "wait -1"};
  for (const char* script : scripts) {
    EXPECT_EQ(testing_script(script), -1) << script;
    EXPECT_EQ(testing_passes(), 0) << script;
  }
  std::string errors = testing_errors();
  EXPECT_NE(errors.find("\"hop 2\" is no step"), std::string::npos) << errors;
  EXPECT_NE(errors.find("no key is named \"NoSuchKey\""), std::string::npos) << errors;
  EXPECT_EQ(testing_script(" ;; ,\n"), 0) << "an empty script runs nothing";
}

// A game's main handed over as the setup, engine_run and all: that run is the test's.
void main_as_setup() {
  probe_setup();
  engine_run();
}

TEST_F(Harness, ASetupThatRunsTheGameIsTheRun) {
  TestingOptions options;
  options.window = 0;
  ASSERT_EQ(testing_start(main_as_setup, &options), 0) << testing_errors();
  EXPECT_EQ(testing_script("hold Right 4"), 4);
  EXPECT_EQ(s_seen.right_held, 4);
  EXPECT_EQ(testing_finish(), 0) << testing_errors();
}

TEST_F(Harness, OneRunAtATime) {
  start();
  EXPECT_EQ(testing_start(probe_setup), -1);
  EXPECT_EQ(testing_finish(), 0);
  TestingOptions options;
  options.replay = "missing.tmr";
  EXPECT_EQ(testing_start(probe_setup, &options), -1);
  EXPECT_NE(std::string(testing_errors()).find("Could not read the recording."), std::string::npos);
  EXPECT_EQ(testing_run(1), 0) << "no run";
  EXPECT_EQ(testing_frame(nullptr, nullptr), nullptr);
}

// A run that ends by itself while the test's thread holds the world (a draw handler's error
// with a window, which draws frames of its own) keeps its world whole until the test's next
// harness call: the entities the test reads are still there, and the shutdown goes on once
// the test lets the world go.
// The draw fails on its fourth frame once the test has run its passes: a window draws
// frames from the start, and on a busy machine four of them could come before
// testing_start returns.
std::atomic<bool> s_failing_armed{false};
std::atomic<int> s_failing_frames{0};
void failing_draw() {
  if (s_failing_armed.load() && s_failing_frames++ == 3) engine_error("The draw fails here.");
}
void failing_draw_setup() {
  probe_setup();
  mode_set_draw(s_mode_a, failing_draw);
}

TEST_F(Harness, ARunThatEndsWhileTheTestHoldsTheWorldWaitsForIt) {
  s_failing_frames = 0;
  s_failing_armed = false;
  TestingOptions options;
  options.window = 1;
  ASSERT_EQ(testing_start(failing_draw_setup, &options), 0) << testing_errors();
  EXPECT_EQ(testing_run(2), 2);
  s_failing_armed = true;
  while (s_failing_frames.load() < 10 && std::string(testing_errors()).empty()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the run's shutdown would go on meanwhile
  Entity* walker = nullptr;
  ASSERT_EQ(testing_entities(walker_action, &walker, 1), 1);
  EXPECT_DOUBLE_EQ(walker->x, 2) << "the table is whole";
  EXPECT_EQ(testing_finish(), 1);
  EXPECT_STREQ(testing_errors(), "The draw fails here.\n");
}

// The harness is the test's thread's to drive: a harness call from one of the run's own
// handlers (inside a pass the test's thread waits for) is reported, does nothing, and the
// run ends in order.
struct FromHandler {
  const char* name;
  void (*call)();
};
void PrintTo(const FromHandler& c, std::ostream* os) { *os << c.name; }
const FromHandler* s_from = nullptr;
bool s_from_draw = false;

void calling_update() {
  if (++s_seen.passes == 3 && !s_from_draw) s_from->call();
}
void calling_draw() {
  if (s_from_draw) s_from->call();
}
void calling_setup() {
  s_seen = Seen();
  mode_create_2d(nullptr, calling_update, nullptr, nullptr);
}
void drawing_setup() {
  s_seen = Seen();
  mode_create_2d(nullptr, calling_update, nullptr, calling_draw);
}

class HarnessCalledFromAHandler : public Harness, public ::testing::WithParamInterface<FromHandler> {};

TEST_P(HarnessCalledFromAHandler, IsReportedAndDoesNothing) {
  s_from = &GetParam();
  TestingOptions options;
  options.window = 0;
  for (bool from_draw : {false, true}) {
    s_from_draw = from_draw;
    ASSERT_EQ(testing_start(from_draw ? drawing_setup : calling_setup, &options), 0) << testing_errors();
    if (from_draw)
      testing_frame(nullptr, nullptr);  // its draw handler calls
    else
      EXPECT_EQ(testing_run(10), 3) << "the pass that called ends the run";
    EXPECT_GE(testing_finish(), 1);
    std::string errors = testing_errors();
    EXPECT_NE(errors.find(std::string(GetParam().name) + " from a thread other than the test's."), std::string::npos)
        << errors;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HarnessCalledFromAHandler,
    ::testing::Values(FromHandler{"testing_finish", [] { testing_finish(); }},
                      FromHandler{"testing_run", [] { testing_run(1); }},
                      FromHandler{"testing_script", [] { testing_script("press space"); }},
                      FromHandler{"testing_key", [] { testing_key(SDLK_a, 1); }},
                      FromHandler{"testing_frame", [] { testing_frame(nullptr, nullptr); }},
                      FromHandler{"testing_start", [] { testing_start(calling_setup); }}),
    [](const ::testing::TestParamInfo<FromHandler>& info) { return std::string(info.param.name); });

}  // namespace

// engine_run end to end with scripted modes: the log from banner to its last line, the
// shutdown order, and the switch hand-off under a hammering logic thread.
#include <algorithm>
#include <chrono>
#include <thread>

#include <GL/gl.h>
#include <SDL.h>

#include "engine/core/core.h"
#include "engine/draw/draw.h"
#include "engine/entity/entity.h"
#include "engine/host/host.h"
#include "engine/image/image.h"
#include "engine/image/text.h"
#include "engine/sound/sound.h"
#include "engine/video/video.h"
#include "tests/engine_seam.h"
#include "tests/support.h"

using namespace tmtest;

namespace {

std::mutex g_events_lock;
std::vector<std::string> g_events;
std::atomic<int> g_frames{0};

void event(const std::string& what) {
  std::lock_guard<std::mutex> g(g_events_lock);
  g_events.push_back(what);
}

std::vector<std::string> events() {
  std::lock_guard<std::mutex> g(g_events_lock);
  return g_events;
}

class EngineTest : public EngineFixture {
 protected:
  void SetUp() override {
    g_events.clear();
    g_frames = 0;
  }
  std::vector<std::string> run_and_read_log() {
    engine_run();
    return split_lines(read_file("tmlog.txt"));
  }
  TempDir dir;
};

void screen_enter() { event("enter screen"); }
void screen_update() { event("update screen"); }
void screen_exit() { event("exit screen"); }
void screen_draw() {
  // The third frame plays the user's Escape.
  if (++g_frames == 3) g_running = 0;
}
void overlay_enter() { event("enter overlay"); }
void overlay_exit() { event("exit overlay"); }

TEST_F(EngineTest, RunLogsFromBannerToEndOfLog) {
  mode_create_2d(screen_enter, nullptr, screen_exit, screen_draw);
  mode_create_2d(overlay_enter, nullptr, overlay_exit, nullptr);
  mode_make_global(1);
  std::vector<std::string> lines = run_and_read_log();
  ASSERT_GE(lines.size(), 11u);
  expect_lines_at(lines, 0, tmlog::run_start(2));
  expect_lines_at(lines, lines.size() - 4, tmlog::run_end());
  for (const std::string& l : lines) EXPECT_EQ(l.find("**ERROR**"), std::string::npos) << l;
  EXPECT_GE(g_frames.load(), 3);
}

TEST_F(EngineTest, ShutdownExitsCurrentOnceAfterLogicEndsThenGlobals) {
  mode_create_2d(screen_enter, screen_update, screen_exit, screen_draw);
  mode_create_2d(overlay_enter, nullptr, overlay_exit, nullptr);
  mode_make_global(1);
  engine_run();
  std::vector<std::string> ev = events();
  ASSERT_GE(ev.size(), 4u);
  EXPECT_EQ(ev[0], "enter overlay");
  EXPECT_EQ(ev[1], "enter screen");
  EXPECT_EQ(ev[ev.size() - 2], "exit screen");
  EXPECT_EQ(ev.back(), "exit overlay");
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "exit screen"), 1);
  // No update after the exit: the logic thread had ended.
  auto exit_at = std::find(ev.begin(), ev.end(), "exit screen");
  EXPECT_EQ(std::find(exit_at, ev.end(), "update screen"), ev.end());
}

void failing_update() {
  static std::atomic<int> once{0};
  if (once.exchange(1) == 0) engine_error("Update went wrong.");
}

TEST_F(EngineTest, ErrorInUpdateHandlerEndsTheRunInOrder) {
  mode_create_2d(nullptr, failing_update, nullptr, nullptr);
  std::vector<std::string> lines = run_and_read_log();
  expect_in_order(lines, {"**ERROR** Update went wrong.", "xxxxxxxxxx  Engine terminated.  xxxxxxxxxx",
                          "-- End of log --"});
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Update went wrong."});
}

// Fifty errors in one pass or one frame (fifty actions each playing a stale sound, say):
// every one logged and counted, one box for the user to close.
std::atomic<int> s_burst_done{0};
void error_burst() {
  if (s_burst_done.exchange(1)) return;
  for (int i = 0; i < 50; i++) engine_error(i == 0 ? "Sound index out of range." : "Another stale sound.");
}

struct BurstCase {
  const char* name;
  ModeHandler update, draw;
};
void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }
class ErrorBurst : public EngineTest, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(ErrorBurst, FiftyErrorsInOnePassShowOneBoxThatCountsTheRest) {
  s_burst_done = 0;
  mode_create_2d(nullptr, GetParam().update, nullptr, GetParam().draw);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Sound index out of range.\n\n49 more errors are in the log."});
  EXPECT_EQ(g_error_count.load(), 50);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "**ERROR** Another stale sound."), 49);
  expect_in_order(lines, {"**ERROR** Sound index out of range.", "xxxxxxxxxx  Engine terminated.  xxxxxxxxxx",
                          "-- End of log --"});
}

INSTANTIATE_TEST_SUITE_P(Loops, ErrorBurst,
                         ::testing::Values(BurstCase{"UpdateHandler", error_burst, nullptr},
                                           BurstCase{"DrawHandler", nullptr, error_burst}),
                         [](const auto& info) { return std::string(info.param.name); });

// The exit handlers at shutdown (a game deleting the sounds that never loaded, say) ask the
// user once too, after the run's own box.
void stop_on_third_frame() {
  if (++g_frames == 3) engine_quit();
}

TEST_F(EngineTest, ErrorsOfTheExitHandlersAtShutdownShowOneBox) {
  s_burst_done = 0;
  mode_create_2d(nullptr, nullptr, error_burst, stop_on_third_frame);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Sound index out of range.\n\n49 more errors are in the log."});
  EXPECT_EQ(g_error_count.load(), 50);
  expect_in_order(lines, {"xxxxxxxxxx  Engine terminated.  xxxxxxxxxx", "**ERROR** Sound index out of range.",
                          "-- End of log --"});
}

// Batching asked for by the logic thread reaches the frames drawn after it, shapes among
// them, and the run's shutdown puts it back off with its array released.
std::atomic<int> g_batched_frames{0};
void batching_update() { video_set_batching(1); }
void batching_draw() {
  draw_rect(10, 10, 20, 20, 1, 0, 0, 0.5);
  if (video_batching()) g_batched_frames++;
  if (++g_frames == 500 || g_batched_frames == 3) g_running = 0;
}

TEST_F(EngineTest, BatchingAskedByTheLogicThreadReachesTheFramesAndEndsWithTheRun) {
  g_batched_frames = 0;
  mode_create_2d(nullptr, batching_update, nullptr, batching_draw);
  engine_run();
  EXPECT_EQ(g_batched_frames.load(), 3);
  EXPECT_FALSE(video_batching());
  EXPECT_EQ(video_batch_capacity(), 0u);
  EXPECT_TRUE(BoxLog::taken().empty());
}

TEST_F(EngineTest, RunsWithNoModeUntilStopped) {
  std::thread stopper([] {
    while (!g_running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_running = 0;
  });
  std::vector<std::string> lines = run_and_read_log();
  stopper.join();
  expect_in_order(lines, {"[MODE] 0 modes created.", "\t0 are 2D modes.", "-- End of log --"});
}

TEST_F(EngineTest, TimeStepComesFromTheLogicPass) {
  static std::atomic<double> seen{-1};
  static std::atomic<int> passes{0};
  mode_create_2d(nullptr,
                 [] {
                   if (++passes == 50) {
                     seen = g_time_step.load();
                     g_running = 0;
                   }
                 },
                 nullptr, nullptr);
  engine_run();
  // A fast pass takes well under 62.5 ms.
  EXPECT_GE(seen.load(), 0.0);
  EXPECT_LT(seen.load(), 1.0);
}

// The hand-off under stress: a global mode's update, which runs every logic pass, switch
// pending or not, hammers mode_change while the render loop enters and leaves. Every
// exit must follow the entry of the same mode, no mode may be entered twice in a row,
// and the last request must be the mode that ends up current.
constexpr int kRequests = 3000;
std::atomic<int> s_entered{-1};
std::atomic<int> s_faults{0};
std::atomic<int> s_enters{0};
std::atomic<int> s_exits{0};
std::atomic<int> s_requests{0};
std::atomic<int> s_last{0};
std::atomic<int> s_final{-1};

template <int N>
void stress_enter() {
  if (s_entered.load() != -1) s_faults++;
  s_entered = N;
  s_enters++;
}
template <int N>
void stress_exit() {
  if (s_entered.load() != N) s_faults++;
  s_entered = -1;
  s_exits++;
}
void hammer() {
  int n = s_requests.load();
  if (n < kRequests) {
    int target = (n * 7 + n / 5) % 3;
    mode_change(target);
    s_last = target;
    s_requests = n + 1;
  } else if (!g_mode_pending.load()) {
    s_final = static_cast<int>(g_mode_current.load());
    g_running = 0;
  }
}

TEST_F(EngineTest, HammeredSwitchesAreNeitherLostNorDoubled) {
  mode_create_2d(stress_enter<0>, nullptr, stress_exit<0>, nullptr);
  mode_create_2d(stress_enter<1>, nullptr, stress_exit<1>, nullptr);
  mode_create_2d(stress_enter<2>, nullptr, stress_exit<2>, nullptr);
  mode_create_2d(nullptr, hammer, nullptr, nullptr);
  mode_make_global(3);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_EQ(s_faults.load(), 0);
  EXPECT_EQ(s_requests.load(), kRequests);
  EXPECT_EQ(s_final.load(), s_last.load());
  EXPECT_EQ(s_enters.load(), s_exits.load());
  EXPECT_GE(s_enters.load(), 2);
  long changes = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("[MODE] Changed to mode ", 0) == 0;
  });
  EXPECT_EQ(changes, kRequests);
}

// ---- Three games in a row in one process ----
// Each leaves behind what a game leaves: settings, a global mode entered, entities with
// tile-map blocks, a font, a sound, a scale set and never used; the first ends by a
// termination request (as a signal asks), the second by an error. Every later game must
// start as the first did.

struct GameSeen {
  std::atomic<double> first_step{-1};
  std::atomic<int> font_set{-1};
  std::atomic<double> text_scale{-1};
  std::atomic<int> font_slot{-1};
  std::atomic<int> errors_at_entry{-1};
  std::atomic<int> passes{0};
  std::atomic<int> global_enters{0}, global_exits{0}, global_updates_before_entry{0};
  std::atomic<int> frames{0};
  std::atomic<double> camera_sum{-1};
  std::atomic<unsigned> pixel{0xdeadbeef};
  std::string caption;  // main thread, from a draw handler
};
GameSeen g_seen[3];
std::atomic<int> g_game{0};

GameSeen& seen() { return g_seen[g_game.load()]; }

void game_global_enter() { seen().global_enters++; }
void game_global_exit() { seen().global_exits++; }
void game_global_update() {
  if (seen().global_enters.load() == 0) seen().global_updates_before_entry++;
}

// Every game's first mode: what a run must start from.
void game_enter() {
  GameSeen& s = seen();
  s.font_set = g_font_set;
  s.text_scale = g_text_scale_x;
  s.errors_at_entry = g_error_count.load();
  Camera c = video_get_camera();
  s.camera_sum = c.x + c.y + c.z;
  s.font_slot = text_builtin_font();
}
void game_update() {
  GameSeen& s = seen();
  if (s.passes++ == 0) s.first_step = g_time_step.load();
}
void game_draw() {
  GameSeen& s = seen();
  int frame = ++s.frames;
  if (frame == 1) {
    // The frame was just cleared to the clear colour.
    unsigned char rgba[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    s.pixel = unsigned(rgba[0]) << 16 | unsigned(rgba[1]) << 8 | rgba[2];
    char* title = nullptr;
    SDL_WM_GetCaption(&title, nullptr);
    s.caption = title ? title : "";
  }
}

// The first game changes every setting it can and ends as a signal would end it.
int game_map_action() { return 1; }
void game1_enter() {
  game_enter();
  for (int i = 0; i < 60; i++) {
    entity_create(game_map_action);
    g_entity_last->team = 2;
    g_entity_last->map = entity_tilemap_new(0, 4, 4, 2);
  }
  sound_load(tmtest::source_path("/tests/sounds/beep440.wav").c_str());
  g_text_scale_x = 3;
  video_set_camera(5, 6, 7);
  video_set_clear_colour(1, 0, 0);
  engine_set_logic_rate(10);
  engine_set_frame_limit(30);
}
void game1_draw() {
  game_draw();
  if (seen().frames.load() == 5) engine_request_termination();
}

// The second counts its passes for half a second from its first at the default rate (a
// slow start, under a sanitizer, does not count), then reports an error.
std::atomic<double> g_game2_first_pass{-1};
void game2_update() {
  game_update();
  double now = engine_seconds(), unset = -1;
  g_game2_first_pass.compare_exchange_strong(unset, now);
  if (now - g_game2_first_pass.load() > 0.5 && g_running.load()) engine_error("The second game's error.");
}

void game3_draw() {
  game_draw();
  if (seen().frames.load() == 5) g_running = 0;
}

// The log's memory line: its allocations and frees.
std::pair<int, int> memory_of(const std::vector<std::string>& lines) {
  int allocs = -1, frees = -1;
  for (const std::string& l : lines) tmlog::memory_counts(l, &allocs, &frees);
  return {allocs, frees};
}

// ---- Random numbers ----

// The first numbers each loop draws in a run: the logic thread's in update handlers, the
// main thread's in draw handlers. Each vector is written by its own thread only and read
// after the run, which joined the logic thread.
constexpr size_t kDraws = 64;
std::vector<uint32_t> s_logic_numbers, s_main_numbers;
std::atomic<int> s_logic_done{0};

void random_update() {
  if (s_logic_numbers.size() < kDraws) s_logic_numbers.push_back(engine_random());
  s_logic_done = s_logic_numbers.size() >= kDraws;
}

void random_draw() {
  // A few at a time, so both threads draw while the other does.
  for (int k = 0; k < 4 && s_main_numbers.size() < kDraws; k++) s_main_numbers.push_back(engine_random());
  if (s_main_numbers.size() >= kDraws && s_logic_done.load()) g_running = 0;
}

struct RandomRun {
  std::vector<uint32_t> logic, main;
};

RandomRun random_run(const uint64_t* seed) {
  s_logic_numbers.clear();
  s_main_numbers.clear();
  s_logic_done = 0;
  mode_reset();
  mode_create_2d(nullptr, random_update, nullptr, random_draw);
  if (seed) engine_set_seed(*seed);
  engine_run();
  return {s_logic_numbers, s_main_numbers};
}

TEST_F(EngineTest, RunsWithTheSameSeedDrawTheSameNumbersOnBothThreads) {
  const uint64_t seed = 12345, other = 54321;
  RandomRun first = random_run(&seed);
  RandomRun second = random_run(&seed);
  RandomRun changed = random_run(&other);
  RandomRun unseeded = random_run(nullptr);  // the seed lasted one run
  ASSERT_EQ(first.logic.size(), kDraws);
  ASSERT_EQ(first.main.size(), kDraws);
  EXPECT_EQ(first.logic, second.logic);
  EXPECT_EQ(first.main, second.main);
  EXPECT_NE(first.logic, first.main);  // each loop its own stream
  EXPECT_NE(first.logic, changed.logic);
  EXPECT_NE(first.main, changed.main);
  EXPECT_NE(first.logic, unseeded.logic);
  EXPECT_NE(first.main, unseeded.main);
  EXPECT_TRUE(BoxLog::taken().empty());
}

TEST_F(EngineTest, ThreeGamesInARowEachRunAsTheFirst) {
  std::vector<std::string> logs[3];

  g_game = 0;
  g_caption = "The first game";
  mode_create_2d(game1_enter, game_update, nullptr, game1_draw);
  mode_create_2d(game_global_enter, game_global_update, game_global_exit, nullptr);
  mode_make_global(1);
  logs[0] = run_and_read_log();
  EXPECT_EQ(g_error_count.load(), 0);

  g_game = 1;
  mode_create_2d(nullptr, nullptr, nullptr, nullptr);
  mode_create_2d(game_enter, game2_update, nullptr, game_draw);
  mode_create_2d(game_global_enter, game_global_update, game_global_exit, nullptr);
  mode_change(1);
  mode_make_global(2);
  logs[1] = run_and_read_log();
  EXPECT_EQ(g_error_count.load(), 1) << "the count stays readable after the run";
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"The second game's error."})
      << "a termination asked in an earlier run hides no box";

  g_game = 2;
  mode_create_2d(game_enter, game_update, nullptr, game3_draw);
  logs[2] = run_and_read_log();
  EXPECT_EQ(g_error_count.load(), 0);

  const int modes[3] = {2, 3, 1};
  for (int g = 0; g < 3; g++) {
    SCOPED_TRACE("game " + std::to_string(g + 1));
    const GameSeen& s = g_seen[g];
    expect_lines_at(logs[g], 0, tmlog::run_start(modes[g]));
    expect_balanced_end(logs[g]);
    EXPECT_EQ(s.first_step.load(), 1.0);
    EXPECT_EQ(s.font_set.load(), 0);
    EXPECT_EQ(s.text_scale.load(), 1.0);
    EXPECT_EQ(s.font_slot.load(), 0) << "the first image of a run takes the first slot";
    EXPECT_EQ(s.errors_at_entry.load(), 0);
    EXPECT_EQ(s.camera_sum.load(), 0.0);
    if (g > 0) {
      EXPECT_EQ(s.pixel.load(), 0u) << "the clear colour is black again";
      EXPECT_EQ(s.caption, "Tessermoor Engine");
    }
    if (g < 2) {
      EXPECT_EQ(s.global_enters.load(), 1);
      EXPECT_EQ(s.global_exits.load(), 1);
      EXPECT_EQ(s.global_updates_before_entry.load(), 0);
    }
  }
  EXPECT_EQ(g_seen[0].pixel.load(), 0xff0000u) << "the first game's own clear colour";
  EXPECT_EQ(g_seen[0].caption, "The first game");
  // The first game's rate of 10 passes a second is its own: the second runs unlimited.
  EXPECT_GT(g_seen[1].passes.load(), 20);
  // Only the first game made sound: only its log opens and closes the device.
  for (int g = 0; g < 3; g++) {
    long sound_lines = std::count_if(logs[g].begin(), logs[g].end(),
                                     [](const std::string& l) { return l.rfind("[SOUND]", 0) == 0; });
    EXPECT_EQ(sound_lines, g == 0 ? 3 : 0) << "game " << g + 1;
  }
  // Each memory line counts its own run: the first game's 60 tile maps are not the third's.
  EXPECT_GE(memory_of(logs[0]).first, 60);
  EXPECT_LT(memory_of(logs[2]).first, 60);
  EXPECT_EQ(g_mode_count.load(), 0u) << "a run's modes are its own";
}

}  // namespace

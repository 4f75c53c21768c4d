// engine_run end to end with scripted modes: the log from banner to its last line, the
// shutdown order, and the switch hand-off under a hammering logic thread.
#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/host/host.h"
#include "engine/core/core.h"
#include "engine/core/core_internal.h"
#include "engine/mode/mode_internal.h"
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

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mode_reset();
    BoxLog::install();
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
  ASSERT_GE(lines.size(), 14u);
  expect_lines_at(lines, 0, tmlog::run_start(2));
  expect_lines_at(lines, lines.size() - 5, tmlog::run_end());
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
  int before = g_error_count.load();
  mode_create_2d(nullptr, GetParam().update, nullptr, GetParam().draw);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Sound index out of range.\n\n49 more errors are in the log."});
  EXPECT_EQ(g_error_count.load(), before + 50);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "**ERROR** Another stale sound."), 49);
  expect_in_order(lines, {"**ERROR** Sound index out of range.", "xxxxxxxxxx  Engine terminated.  xxxxxxxxxx",
                          "-- End of log --"});
}

INSTANTIATE_TEST_SUITE_P(Loops, ErrorBurst,
                         ::testing::Values(BurstCase{"UpdateHandler", error_burst, nullptr},
                                           BurstCase{"DrawHandler", nullptr, error_burst}),
                         [](const auto& info) { return std::string(info.param.name); });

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

}  // namespace

// Jumper, the platformer example, played as a player would: the real program in a window of
// its own, driven through real X events (XTest). The hero stands flush on the floor, runs
// into a coin, jumps up through a one-way plank and lands flush on it with the coin there,
// pauses, saves a screenshot that is the window's pixels, runs on into the slime and the pit
// until the game is over, and the best score is in its save folder under XDG_DATA_HOME;
// Return plays again with that best shown, and Escape quits. What the game does is read
// from the one-line trace it keeps when JUMPER_TRACE names a file. Every wait polls with a
// deadline.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support.h"
#include "tests/x11_driver.h"
#include "tools/png_io.h"

using namespace tmtest;

namespace {

const std::string kGameDir = tmtest::binary_path("/examples/jumper/");
// What the game reads from its working folder, copied to the test's own.
const char* const kGameFiles[] = {"jumper.spk", "level.spk", "level.tmx", "jump.wav", "pickup.wav", "tune.ogg"};
constexpr double kStepSeconds = 30;  // each step's deadline: generous for a loaded machine
// The level's floor and its left plank: their tops, in stage units.
constexpr double kFloorTop = 224, kPlankTop = 176;
constexpr double kPlankLeft = 48, kPlankRight = 112;

// The game's trace line: "screen score lives coins best paused on_ground hero_x hero_bottom".
struct Trace {
  std::string screen = "none";
  int score = -1, lives = -1, coins = -1, best = -1, paused = -1, on_ground = -1;
  double x = -1, bottom = -1;
};

class JumperGame : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : kGameFiles) ASSERT_NO_FATAL_FAILURE(copy_file(kGameDir + file, file));
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void launch() {
    pid_ = fork();
    if (pid_ != 0) return;
    if (!freopen("stderr.txt", "w", stderr)) _exit(127);
    setenv("JUMPER_TRACE", "trace.txt", 1);
    setenv("XDG_DATA_HOME", (dir_.path() + "/data").c_str(), 1);
    // Leaks are judged by the engine's memory line; the exit status is the game's own.
    std::string lsan = getenv("LSAN_OPTIONS") ? getenv("LSAN_OPTIONS") : "";
    setenv("LSAN_OPTIONS", (lsan + ":exitcode=0:intercept_tls_get_addr=0").c_str(), 1);
    std::string program = kGameDir + "jumper";
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }

  Trace trace() {
    Trace t;
    std::istringstream in(read_file(dir_.path() + "/trace.txt"));
    in >> t.screen >> t.score >> t.lives >> t.coins >> t.best >> t.paused >> t.on_ground >> t.x >> t.bottom;
    return t;
  }

  // Waits for the trace to satisfy `done`; the last trace read is left in last_.
  bool wait_trace(const std::function<bool(const Trace&)>& done, double seconds = kStepSeconds) {
    return tmx::wait_for([&] { return done(last_ = trace()); }, seconds);
  }

  int wait_exit(double seconds) {
    int raw = 0;
    bool ended = tmx::wait_for([&] { return waitpid(pid_, &raw, WNOHANG) == pid_; }, seconds);
    if (!ended) return -1;
    pid_ = 0;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  std::string save(const char* file) const { return dir_.path() + "/data/jumper/" + file; }

  TempDir dir_;
  pid_t pid_ = 0;
  tmx::Driver user_;
  Window window_ = 0;
  Trace last_;
};

TEST_F(JumperGame, PlayedFromTheFloorOntoAPlankToTheBestScore) {
  ASSERT_NE(user_.display(), nullptr);
  launch();
  ASSERT_GT(pid_, 0);
  window_ = user_.attach("Jumper", kStepSeconds);
  ASSERT_NE(window_, 0u) << "no window: " << read_file(dir_.path() + "/stderr.txt");

  // The hero comes down on the floor and stands there, flush.
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.screen == "play" && t.on_ground == 1; })) << last_.screen;
  EXPECT_EQ(last_.score, 0);
  EXPECT_EQ(last_.lives, 3);
  EXPECT_EQ(last_.coins, 5);
  EXPECT_EQ(last_.best, 0);
  EXPECT_NEAR(last_.bottom, kFloorTop, 1e-6);

  // Right, into the coin on the floor, and on under the plank.
  user_.key(XK_Right, true);
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.score == 10; })) << last_.score;
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.x >= 84; })) << last_.x;
  user_.key(XK_Right, false);
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.on_ground == 1; }));
  ASSERT_GT(last_.x, kPlankLeft + 6);
  ASSERT_LT(last_.x, kPlankRight - 6) << "under the plank";

  // Up: through the plank from below, then down onto it, flush, with the coin that is there.
  // (Up is held until the hero leaves the floor: the first press may come before the window
  // takes input.)
  user_.key(XK_Up, true);
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.on_ground == 0; }));
  user_.key(XK_Up, false);
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.on_ground == 1 && t.bottom < kFloorTop; })) << last_.bottom;
  // On the ground from a unit above it (entity_probe(e, 0, 1)); then flush on its top.
  ASSERT_TRUE(wait_trace([](const Trace& t) { return std::fabs(t.bottom - kPlankTop) < 1e-6; }, 5)) << last_.bottom;
  EXPECT_EQ(last_.on_ground, 1);
  EXPECT_EQ(last_.score, 20);
  EXPECT_EQ(last_.coins, 3);

  // P pauses; F12 saves the frame, which is what the window shows.
  user_.tap(XK_p);
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.paused == 1; }));
  auto box_shown = [&] {
    int w, h;
    std::vector<unsigned long> px = tmx::window_pixels(user_.display(), window_, &w, &h);
    return !px.empty() && px[size_t(112) * w + 200] == 0xFFFFFF;  // the pause box's frame
  };
  ASSERT_TRUE(tmx::wait_for(box_shown, kStepSeconds));
  user_.tap(XK_F12);
  ASSERT_TRUE(tmx::wait_for([&] { return access(save("screenshot.png").c_str(), F_OK) == 0; }, kStepSeconds));
  int w = 0, h = 0, sw = 0, sh = 0;
  std::vector<uint8_t> shot;
  ASSERT_TRUE(tmx::wait_for([&] { return png_read_rgba(save("screenshot.png").c_str(), &sw, &sh, &shot); }, 5));
  std::vector<unsigned long> shown = tmx::window_pixels(user_.display(), window_, &w, &h);
  ASSERT_EQ(sw, w);
  ASSERT_EQ(sh, h);
  long differ = 0;
  for (size_t i = 0; i < shown.size(); i++) {
    unsigned long p = (unsigned long)shot[i * 4] << 16 | shot[i * 4 + 1] << 8 | shot[i * 4 + 2];
    differ += p != shown[i];
  }
  EXPECT_EQ(differ, 0) << "pixels of the screenshot that the window does not show";
  // With JUMPER_SCREENSHOTS naming a folder, the game's own screenshot goes there too (the
  // guide's picture is this one).
  if (const char* shots = getenv("JUMPER_SCREENSHOTS")) {
    EXPECT_TRUE(png_write_rgba((std::string(shots) + "/jumper.png").c_str(), sw, sh, shot.data()));
  }
  user_.tap(XK_p);
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.paused == 0; }));

  // Right again, off the plank, into the slime and the pit, until no life is left.
  user_.key(XK_Right, true);
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.screen == "over"; }, 90))
      << read_file(dir_.path() + "/trace.txt");
  user_.key(XK_Right, false);
  EXPECT_EQ(last_.lives, 0);
  EXPECT_GE(last_.score, 20);
  int score = last_.score;
  EXPECT_EQ(last_.best, score);
  EXPECT_EQ(read_file(save("best.txt")), std::to_string(score) + "\n");

  // Return plays again, the best score kept.
  user_.tap(XK_Return);
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.screen == "play" && t.lives == 3; }));
  EXPECT_EQ(last_.score, 0);
  EXPECT_EQ(last_.best, score);

  // Escape ends the game in order.
  user_.tap(XK_Escape);
  EXPECT_EQ(wait_exit(kStepSeconds), 0);
  std::vector<std::string> log = split_lines(read_file(dir_.path() + "/tmlog.txt"));
  ASSERT_FALSE(log.empty());
  expect_balanced_end(log);
  for (const std::string& line : log) EXPECT_EQ(line.find("**ERROR**"), std::string::npos) << line;
}

}  // namespace

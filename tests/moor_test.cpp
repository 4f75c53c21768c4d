// Moor, the showcase game, played end to end as a player would: the real program in a
// window of its own, driven through real X events (XTest). It clicks Start, walks into a
// gem, a marsh light and the cairn, loses its last lives to the bogles of level 2, types a
// name and quits with Escape. What the game does is read from the one-line trace it keeps
// when MOOR_TRACE names a file; the high scores from the file the game writes. Every wait
// polls with a deadline. With MOOR_SCREENSHOTS naming a folder, the screenshots go there
// (the README's come from this test); otherwise to the test's own folder.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support.h"
#include "tests/x11_driver.h"
#include "tools/png_io.h"

using namespace tmtest;

namespace {

const std::string kGameDir = TM_BINARY_DIR "/examples/moor/";
// What the game reads from its working folder, copied to the test's own.
const char* const kGameFiles[] = {"moor.spk", "level1.spk", "level2.spk", "level1.tmx", "level2.tmx",
                                  "gem.wav",  "hurt.wav",   "cairn.wav",  "music.ogg"};
constexpr double kStepSeconds = 30;  // each step's deadline: generous for a loaded machine

// The game's trace line: "screen level score lives paused name".
struct Trace {
  std::string screen = "none", name;
  int level = -1, score = -1, lives = -1, paused = -1;
};

class MoorGame : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : kGameFiles) {
      std::string bytes = read_file(kGameDir + file);
      ASSERT_FALSE(bytes.empty()) << "missing " << kGameDir << file;
      FILE* out = fopen(file, "wb");
      ASSERT_NE(out, nullptr);
      fwrite(bytes.data(), 1, bytes.size(), out);
      fclose(out);
    }
    const char* shots = getenv("MOOR_SCREENSHOTS");
    shots_ = shots && *shots ? shots : dir_.path();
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
    setenv("MOOR_TRACE", "trace.txt", 1);
    // Leaks are judged by the engine's memory line; the exit status is the game's own.
    // LeakSanitizer's scan at exit trips over the TLS blocks Mesa's driver leaves behind
    // once SDL has unloaded it, as the tour finds too: it is told not to follow them.
    std::string lsan = getenv("LSAN_OPTIONS") ? getenv("LSAN_OPTIONS") : "";
    setenv("LSAN_OPTIONS", (lsan + ":exitcode=0:intercept_tls_get_addr=0").c_str(), 1);
    std::string program = kGameDir + "moor";
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }

  Trace trace() {
    Trace t;
    std::istringstream in(read_file(dir_.path() + "/trace.txt"));
    in >> t.screen >> t.level >> t.score >> t.lives >> t.paused >> t.name;
    return t;
  }

  // Waits for the trace to satisfy `done`; the last trace read is left in last_.
  bool wait_trace(const std::function<bool(const Trace&)>& done, double seconds = kStepSeconds) {
    return tmx::wait_for([&] { return done(last_ = trace()); }, seconds);
  }

  // Moves the pointer to a stage position (a unit is 2 x 2 pixels) and clicks.
  void click_stage(double x, double y) {
    Display* dpy = user_.display();
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(dpy, window_, DefaultRootWindow(dpy), int(x * 2), int(y * 2), &rx, &ry, &child);
    XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, 1, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, 0, CurrentTime);
    XSync(dpy, 0);
  }

  // Writes what the window shows to SHOTS/moor-NAME.png; returns the pixels that are not
  // the darkest of the palette, to tell a drawn screen from an empty one.
  long screenshot(const std::string& name) {
    Display* dpy = user_.display();
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, window_, &a)) return -1;
    XImage* img = XGetImage(dpy, window_, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return -1;
    std::vector<uint8_t> rgba(size_t(a.width) * a.height * 4);
    long lit = 0;
    for (int y = 0; y < a.height; y++)
      for (int x = 0; x < a.width; x++) {
        unsigned long p = XGetPixel(img, x, y);
        uint8_t* out = &rgba[(size_t(y) * a.width + x) * 4];
        out[0] = (p >> 16) & 0xFF, out[1] = (p >> 8) & 0xFF, out[2] = p & 0xFF, out[3] = 255;
        if (out[0] + out[1] + out[2] > 120) lit++;
      }
    XDestroyImage(img);
    std::string path = shots_ + "/moor-" + name + ".png";
    EXPECT_TRUE(png_write_rgba(path.c_str(), a.width, a.height, rgba.data())) << png_last_error();
    return lit;
  }

  // One pixel of the window as 0xRRGGBB, or -1.
  long pixel(int x, int y) {
    XImage* img = XGetImage(user_.display(), window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return -1;
    long p = long(XGetPixel(img, 0, 0) & 0xFFFFFF);
    XDestroyImage(img);
    return p;
  }

  // Waits for the game to end by itself; its exit status, or -1 if it did not.
  int wait_exit(double seconds) {
    int raw = 0;
    bool ended = tmx::wait_for([&] { return waitpid(pid_, &raw, WNOHANG) == pid_; }, seconds);
    if (!ended) return -1;
    pid_ = 0;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  TempDir dir_;
  std::string shots_;
  pid_t pid_ = 0;
  tmx::Driver user_;
  Window window_ = 0;
  Trace last_;
};

TEST_F(MoorGame, PlayedFromTitleToHighScore) {
  ASSERT_NE(user_.display(), nullptr);
  launch();
  ASSERT_GT(pid_, 0);
  window_ = user_.attach("Moor", kStepSeconds);
  ASSERT_NE(window_, 0u) << "no window: " << read_file(dir_.path() + "/stderr.txt");
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.screen == "title"; })) << last_.screen;

  // The title: a click on Start (repeated while the title stays: the first may come before
  // the window takes input).
  ASSERT_TRUE(tmx::wait_for([&] { return screenshot("title") > 1000; }, kStepSeconds));
  ASSERT_TRUE(tmx::wait_for(
      [&] {
        click_stage(160, 106);
        return wait_trace([](const Trace& t) { return t.screen == "level"; }, 2);
      },
      kStepSeconds));
  EXPECT_EQ(last_.level, 1);
  EXPECT_EQ(last_.score, 0);
  EXPECT_EQ(last_.lives, 3);

  // Level 1, walking right along the road: the gem, then the wisp that patrols it, then
  // the cairn at its far end.
  user_.key(XK_Right, true);
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.score > 0; })) << last_.score;
  EXPECT_EQ(last_.score, 10);
  EXPECT_EQ(last_.lives, 3) << "hit before the gem";
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.lives < 3; })) << last_.lives;
  EXPECT_EQ(last_.lives, 2);
  EXPECT_EQ(last_.level, 1);
  screenshot("level1");
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.level == 2; })) << last_.level;
  user_.key(XK_Right, false);
  EXPECT_EQ(last_.score, 60) << "a gem and the cairn";
  EXPECT_EQ(last_.lives, 2);

  // Level 2: P pauses and P plays on. The pause box's white frame, at stage (100, 100),
  // tells when the window shows it.
  auto box_shown = [&] { return pixel(200, 200) == 0xFFFFFF; };
  user_.tap(XK_p);
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.paused == 1; }));
  EXPECT_TRUE(tmx::wait_for(box_shown, kStepSeconds));
  screenshot("paused");
  user_.tap(XK_p);
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.paused == 0; }));
  EXPECT_TRUE(tmx::wait_for([&] { return !box_shown(); }, kStepSeconds));
  EXPECT_GT(screenshot("level2"), 1000);

  // Standing still, the hero is caught by a bogle twice: the game is over.
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.screen == "over"; }, 60)) << last_.lives;
  EXPECT_EQ(last_.lives, 0);
  EXPECT_EQ(last_.score, 60);

  // A name, typed a key at a time as a typist would; Return keeps it and goes back to the
  // title.
  std::string typed;
  for (KeySym key : {XK_a, XK_d, XK_a}) {
    user_.tap(key);
    typed += char(key);
    ASSERT_TRUE(wait_trace([&](const Trace& t) { return t.name == typed; })) << last_.name;
  }
  screenshot("over");
  user_.tap(XK_Return);
  ASSERT_TRUE(wait_trace([](const Trace& t) { return t.screen == "title"; }));
  EXPECT_EQ(read_file(dir_.path() + "/moor-scores.txt"), "60 ada\n");
  // The trace runs a frame ahead of the window: wait for the title's heather to show. Its
  // colour, (0.25, 0.32, 0.2) of 255, is 0x405233 to the nearest step; Mesa's software
  // renderer fills a flat opaque shape in a window without a depth buffer (the game's 2D
  // frame) a step lower where a channel falls between two steps: 0x3f5133.
  auto heather = [&] {
    long p = pixel(20, 460);
    return p == 0x405233 || p == 0x3f5133;
  };
  EXPECT_TRUE(tmx::wait_for(heather, kStepSeconds)) << std::hex << pixel(20, 460);
  screenshot("scores");

  // Escape ends the game in order.
  user_.tap(XK_Escape);
  EXPECT_EQ(wait_exit(kStepSeconds), 0);
  std::vector<std::string> log = split_lines(read_file(dir_.path() + "/tmlog.txt"));
  ASSERT_FALSE(log.empty());
  expect_balanced_end(log);
  for (const std::string& line : log) EXPECT_EQ(line.find("**ERROR**"), std::string::npos) << line;
}

}  // namespace

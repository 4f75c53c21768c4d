// Whole engine runs on a real window, driven from outside like a user: black frames
// under the default caption until Escape, the window's close button, and render passes
// with nothing drawable that present nothing.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <thread>

#include "engine/core/core.h"
#include "engine/host/host.h"
#include "tests/engine_seam.h"
#include "tests/support.h"
#include "tests/x11_driver.h"

using namespace tmtest;

namespace {
std::atomic<int> s_swaps{0};
std::atomic<int> s_idle_passes{0};
std::atomic<int> s_idle_limit{0};  // 0: not counting
}  // namespace

// Every presented frame passes through here on its way to SDL.
extern "C" void SDL_GL_SwapBuffers(void) {
  using Fn = void (*)(void);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers"));
  s_swaps++;
  real();
}

std::atomic<int> s_frames{0};

// input_update reads the keyboard once per render pass: a hook on every pass. Idle passes
// are counted once the mode has drawn (its entry may wait for a logic pass to end).
extern "C" Uint8* SDL_GetKeyState(int* numkeys) {
  using Fn = Uint8* (*)(int*);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SDL_GetKeyState"));
  int limit = s_idle_limit.load();
  if (limit && s_frames.load() > 0 && !g_mode_drawable.load() && ++s_idle_passes >= limit) g_running = 0;
  return real(numkeys);
}

namespace {

class SessionTest : public EngineFixture {
 protected:
  void SetUp() override { XInitThreads(); }
  TempDir dir;
};

// Plays the user on another thread: waits for the window and a few black frames, then
// acts. Ends the run itself if the window never shows, so a failure cannot hang.
struct User {
  std::atomic<bool> saw_window{false};
  std::atomic<long> lit{-1};
  std::thread thread;

  template <typename Act>
  void start(Act act) {
    thread = std::thread([this, act] {
      tmx::Driver x;
      if (!x.attach("Tessermoor Engine")) {
        g_running = 0;
        return;
      }
      saw_window = true;
      tmx::wait_for([] { return s_swaps.load() >= 3; });
      tmx::wait_for([&] { return (lit = x.lit_pixels()) == 0; });
      act(x);
      if (!tmx::wait_for([] { return g_running.load() == 0; })) g_running = 0;
    });
  }
  void join() { thread.join(); }
};

// The whole log of a run with no modes, but for the credit text and the memory figures.
void expect_plain_run_log() {
  std::vector<std::string> want = tmlog::run_start(0);
  for (const std::string& l : tmlog::run_end()) want.push_back(l);
  expect_log(split_lines(read_file("tmlog.txt")), want);
}

// The two ways a user ends a plain run: Escape, or closing the window. Either way the
// frames were black and the run ends in order.
struct QuitCase {
  const char* what;
  void (*act)(tmx::Driver& x);
};

TEST_F(SessionTest, EscapeOrClosingTheWindowEndsAPlainRunOfBlackFrames) {
  const QuitCase cases[] = {
      {"Escape", [](tmx::Driver& x) { x.tap(XK_Escape); }},
      {"closing the window", [](tmx::Driver& x) { x.request_close(); }},
  };
  for (const QuitCase& c : cases) {
    SCOPED_TRACE(c.what);
    mode_reset();
    s_swaps = 0;
    User user;
    user.start(c.act);
    engine_run();
    user.join();
    EXPECT_TRUE(user.saw_window.load()) << "no window named Tessermoor Engine";
    EXPECT_EQ(user.lit.load(), 0) << "frames with nothing drawn are black";
    EXPECT_GE(s_swaps.load(), 3);
    EXPECT_TRUE(BoxLog::taken().empty());
    expect_plain_run_log();
  }
}

// A pass whose mode is not drawable (as between a mode's exit and the next one's entry)
// neither draws nor presents. The draw handler withdraws its own mode after three frames.
void withdrawing_draw() {
  if (++s_frames == 3) mode_set_drawable(0);
}

TEST_F(SessionTest, PassesWithNothingDrawablePresentNothing) {
  mode_create_2d(nullptr, nullptr, nullptr, withdrawing_draw);
  s_swaps = 0;
  s_frames = 0;
  s_idle_passes = 0;
  s_idle_limit = 50;
  engine_run();
  EXPECT_EQ(s_idle_passes.load(), 50);
  EXPECT_EQ(s_frames.load(), 3);
  EXPECT_EQ(s_swaps.load(), 3);
  s_idle_limit = 0;
}

}  // namespace

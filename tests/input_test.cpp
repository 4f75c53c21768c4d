// The keyboard for real: key events sent to the engine's window through XTest, read back
// through input_update into the arrow axes and the keyboard's player slot; Escape and
// the window's close button end the run.
#include <SDL.h>

#include <vector>

#include "engine/core/core.h"
#include "engine/input/input.h"
#include "engine/video/video.h"
#include "tests/engine_seam.h"
#include "tests/support.h"
#include "tests/window_fixture.h"
#include "tests/x11_driver.h"

using namespace tmtest;

namespace {

// Pairs the X keysym the driver sends with the SDL code that indexes g_key_state, so a test can
// press a key on one side and look for it on the other.
struct Key {
  KeySym x;
  SDLKey sdl;
};
const Key kLeft{XK_Left, SDLK_LEFT}, kRight{XK_Right, SDLK_RIGHT}, kUp{XK_Up, SDLK_UP},
    kDown{XK_Down, SDLK_DOWN}, kZ{XK_z, SDLK_z}, kX{XK_x, SDLK_x}, kEscape{XK_Escape, SDLK_ESCAPE},
    kQ{XK_q, SDLK_q};

class KeyboardTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // set-up would carry on after it.
    if (HasFatalFailure()) return;
    video_init();
    ASSERT_TRUE(video_ready());
    input_init();
    ASSERT_NE(x.attach("Tessermoor Engine"), 0u);
    // The tests read the end of the run from this flag falling to 0, so it has to start at 1, or a
    // wait for 0 would succeed at once.
    g_running = 1;
  }
  void TearDown() override {
    g_running = 0;
    input_close_controllers();
    WindowTest::TearDown();
  }
  // Runs input passes until SDL sees exactly these keys as held (or gives up).
  bool pump_until_held(const std::vector<Key>& keys, bool held) {
    // X events arrive in their own time, so each poll runs an input pass before it looks. All the
    // keys must agree after the same pass, and the axes read next come from that pass too.
    return tmx::wait_for([&] {
      input_update();
      for (const Key& k : keys)
        if ((g_key_state[k.sdl] != 0) != held) return false;
      return true;
    });
  }
  bool pump_until(const std::function<bool()>& done) {
    return tmx::wait_for([&] {
      input_update();
      return done();
    });
  }
  tmx::Driver x;
};

struct KeyCase {
  const char* name;
  std::vector<Key> keys;
  // Right and down are positive: Left expects x = -1, Down expects y = 1.
  double x, y;  // both axis pairs: g_axis_* and the keyboard slot's
  int a, b;
};
// googletest finds this by its name and argument types, and prints the case's name for the
// parameter.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyMap : public KeyboardTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyMap, HeldKeysFeedTheAxesAndTheKeyboardSlot) {
  const KeyCase& c = GetParam();
  for (const Key& k : c.keys) x.key(k.x, true);
  ASSERT_TRUE(pump_until_held(c.keys, true)) << "the keys never reached the window";
  EXPECT_EQ(g_axis_x.load(), c.x);
  EXPECT_EQ(g_axis_y.load(), c.y);
  // A reference, not a copy: the checks after the release read the same slot again.
  const PlayerInput& kb = g_players[0];
  EXPECT_EQ(kb.device, 0);
  EXPECT_EQ(kb.axis_x, c.x);
  EXPECT_EQ(kb.axis_y, c.y);
  EXPECT_EQ(kb.button_a, c.a);
  EXPECT_EQ(kb.button_b, c.b);
  // With no controller attached, the other slots must stay at device -1 with nothing pressed,
  // whatever the keyboard does.
  for (int i = 1; i < PLAYER_MAX; i++) {
    EXPECT_EQ(g_players[i].device, -1);
    EXPECT_EQ(g_players[i].button_a + g_players[i].button_b, 0);
    EXPECT_EQ(g_players[i].axis_x, 0.0);
    EXPECT_EQ(g_players[i].axis_y, 0.0);
  }
  EXPECT_EQ(g_running.load(), 1) << "only Escape ends the run";
  // Released, nothing carries over.
  for (const Key& k : c.keys) x.key(k.x, false);
  ASSERT_TRUE(pump_until_held(c.keys, false));
  EXPECT_EQ(g_axis_x.load(), 0.0);
  EXPECT_EQ(g_axis_y.load(), 0.0);
  EXPECT_EQ(kb.axis_x, 0.0);
  EXPECT_EQ(kb.axis_y, 0.0);
  EXPECT_EQ(kb.button_a + kb.button_b, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMap,
    ::testing::Values(KeyCase{"Left", {kLeft}, -1, 0, 0, 0}, KeyCase{"Right", {kRight}, 1, 0, 0, 0},
                      KeyCase{"Up", {kUp}, 0, -1, 0, 0}, KeyCase{"Down", {kDown}, 0, 1, 0, 0},
                      KeyCase{"UpAndDownGiveDown", {kUp, kDown}, 0, 1, 0, 0},
                      KeyCase{"LeftAndRightGiveRight", {kLeft, kRight}, 1, 0, 0, 0},
                      KeyCase{"ZIsButtonA", {kZ}, 0, 0, 1, 0}, KeyCase{"XIsButtonB", {kX}, 0, 0, 0, 1},
                      KeyCase{"BothButtonsAndADiagonal", {kZ, kX, kLeft, kUp}, -1, -1, 1, 1},
                      KeyCase{"OtherKeysDoNothing", {kQ}, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, EscapePressEndsTheRunItsReleaseDoesNot) {
  x.key(kEscape.x, true);
  ASSERT_TRUE(pump_until([] { return g_running.load() == 0; }));
  ASSERT_TRUE(pump_until_held({kEscape}, true));
  // Set back while Escape is still down. The passes that follow, up to and including the release,
  // must leave it at 1.
  g_running = 1;
  x.key(kEscape.x, false);
  ASSERT_TRUE(pump_until_held({kEscape}, false));
  EXPECT_EQ(g_running.load(), 1);
}

TEST_F(KeyboardTest, ClosingTheWindowEndsTheRun) {
  x.request_close();
  EXPECT_TRUE(pump_until([] { return g_running.load() == 0; }));
}

TEST_F(KeyboardTest, WithoutControllersTheKeyboardIsTheOnlyDevice) {
  log_lock();
  // Writes out what the log stream still buffers, under the log's lock, so that the file read next
  // is complete.
  fflush(g_log);
  log_unlock();
  // The whole log is compared, so an extra line, such as one about a controller, or a different
  // order fails the test.
  EXPECT_EQ(split_lines(read_file("tmlog.txt")),
            (std::vector<std::string>{"[VIDEO] Video systems are go.", "[INPUT] Keyboard is ready",
                                      "[INPUT] Systems are go"}));
  EXPECT_EQ(g_players[0].device, 0);
  for (int i = 1; i < PLAYER_MAX; i++) EXPECT_EQ(g_players[i].device, -1) << i;
}

}  // namespace

// Controllers for real: SDL2 virtual pads, attached before SDL starts, seen by the engine
// as SDL joysticks. Device assignment, log lines, buttons, hat and sticks, the open that
// fails, more pads than handles, and the close at shutdown.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/core.h"
#include "engine/host/host.h"
#include "engine/input/input.h"
#include "engine/video/video.h"
#include "tests/engine_seam.h"
#include "tests/support.h"
#include "tests/virtual_pad.h"
#include "tests/window_fixture.h"
#include "tests/x11_driver.h"

using namespace tmtest;

// The engine's joystick opens and closes pass through here on their way to SDL: the test
// sees every call and can make one open fail, as a device that vanished would.
namespace {
std::vector<int> s_opened;
std::vector<SDL_Joystick*> s_closed;
std::vector<bool> s_closed_before_quit;
int s_fail_open = -1;
}  // namespace

extern "C" SDL_Joystick* SDL_JoystickOpen(int index) {
  using Fn = SDL_Joystick* (*)(int);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SDL_JoystickOpen"));
  s_opened.push_back(index);
  return index == s_fail_open ? nullptr : real(index);
}

extern "C" void SDL_JoystickClose(SDL_Joystick* joystick) {
  using Fn = void (*)(SDL_Joystick*);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SDL_JoystickClose"));
  s_closed.push_back(joystick);
  s_closed_before_quit.push_back(SDL_WasInit(SDL_INIT_JOYSTICK) != 0);
  real(joystick);
}

namespace {

// Pad n is named "Pad n" and has n + 2 buttons, so every log line is told apart.
std::string pad_name(int n) { return "Pad " + std::to_string(n); }
int pad_buttons(int n) { return n + 2; }
std::string ready_line(int n, int buttons) {
  return "[INPUT] " + pad_name(n) + " (Buttons: " + std::to_string(buttons) + ")  is ready";
}

void attach_pads(int count) {
  for (int n = 0; n < count; n++) {
    std::string name = pad_name(n);
    ASSERT_EQ(vpad_attach(name.c_str(), pad_buttons(n)), n);
  }
}

std::vector<std::string> input_lines() {
  log_lock();
  fflush(g_log);
  log_unlock();
  std::vector<std::string> out;
  for (const std::string& l : split_lines(read_file("tmlog.txt")))
    if (l.rfind("[INPUT] ", 0) == 0 || l.rfind("**ERROR** ", 0) == 0) out.push_back(l);
  return out;
}

class PadTest : public WindowTest {
 protected:
  void TearDown() override {
    input_close_controllers();
    WindowTest::TearDown();
    vpad_forget();
    s_fail_open = -1;
  }
  void start(int pads) {
    attach_pads(pads);
    video_init();
    ASSERT_TRUE(video_ready());
    s_opened.clear();
    s_closed.clear();
    input_init();
  }
  // Joystick state reaches the engine at its next joystick update.
  bool pump_until(const std::function<bool()>& done) {
    return tmx::wait_for([&] {
      input_update();
      return done();
    });
  }
};

TEST_F(PadTest, NoControllersLeaveSlotsOneToSevenEmpty) {
  start(0);
  input_update();
  EXPECT_EQ(input_lines(), (std::vector<std::string>{"[INPUT] Keyboard is ready", "[INPUT] Systems are go"}));
  EXPECT_EQ(g_players[0].device, 0);
  for (int i = 1; i < PLAYER_MAX; i++) EXPECT_EQ(g_players[i].device, -1) << i;
  EXPECT_TRUE(s_opened.empty());
}

class PadCount : public PadTest, public ::testing::WithParamInterface<int> {};

TEST_P(PadCount, TheFirstSevenPadsAreServedInOrderAndClosedAtShutdown) {
  const int pads = GetParam();
  const int served = std::min(pads, CONTROLLER_MAX);
  start(pads);
  std::vector<std::string> want{"[INPUT] Keyboard is ready"};
  for (int n = 0; n < served; n++) want.push_back(ready_line(n, pad_buttons(n)));
  want.push_back("[INPUT] Systems are go");
  EXPECT_EQ(input_lines(), want);
  EXPECT_TRUE(BoxLog::taken().empty());
  for (int i = 0; i < PLAYER_MAX; i++) EXPECT_EQ(g_players[i].device, i <= served ? i : -1) << i;
  std::vector<int> opened(served);
  for (int n = 0; n < served; n++) opened[n] = n;
  EXPECT_EQ(s_opened, opened) << "an unserved pad must never be opened";

  // The last served pad reaches the last slot; a pad beyond the table reaches nothing.
  ASSERT_TRUE(vpad_button(served - 1, 0, true));
  if (pads > served) {
    ASSERT_TRUE(vpad_button(pads - 1, 1, true));
  }
  ASSERT_TRUE(pump_until([&] { return g_players[served].button_a == 1; }));
  for (int i = 0; i < PLAYER_MAX; i++) {
    EXPECT_EQ(g_players[i].button_a, i == served ? 1 : 0) << i;
    EXPECT_EQ(g_players[i].button_b, 0) << i;
  }

  std::vector<SDL_Joystick*> handles(g_controllers, g_controllers + served);
  input_close_controllers();
  EXPECT_EQ(s_closed, handles);
  for (bool before : s_closed_before_quit) EXPECT_TRUE(before);
}

INSTANTIATE_TEST_SUITE_P(Pads, PadCount, ::testing::Values(1, 2, 7, 8),
                         [](const auto& info) { return std::to_string(info.param) + "Pads"; });

struct ButtonCase {
  const char* name;
  std::vector<int> held;  // buttons held on the second pad
  int a, b;
};
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class Buttons : public PadTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(Buttons, ButtonZeroIsAAndButtonOneIsB) {
  const ButtonCase& c = GetParam();
  start(2);
  // A marker on the first pad shows when the update carrying the second pad's state is in.
  ASSERT_TRUE(vpad_button(0, 1, true));
  for (int b : c.held) ASSERT_TRUE(vpad_button(1, b, true));
  ASSERT_TRUE(pump_until([] { return g_players[1].button_b == 1; }));
  EXPECT_EQ(g_players[2].button_a, c.a);
  EXPECT_EQ(g_players[2].button_b, c.b);
  EXPECT_EQ(g_players[2].axis_x, 0.0);
  EXPECT_EQ(g_players[2].axis_y, 0.0);
  EXPECT_EQ(g_axis_x.load(), 0.0) << "controllers do not feed the keyboard axes";
  // Released: nothing carries over.
  ASSERT_TRUE(vpad_button(0, 1, false));
  for (int b : c.held) ASSERT_TRUE(vpad_button(1, b, false));
  ASSERT_TRUE(pump_until([] { return g_players[1].button_b == 0; }));
  EXPECT_EQ(g_players[2].button_a + g_players[2].button_b, 0);
}

INSTANTIATE_TEST_SUITE_P(Pads, Buttons,
                         ::testing::Values(ButtonCase{"Zero", {0}, 1, 0}, ButtonCase{"One", {1}, 0, 1},
                                           ButtonCase{"Both", {0, 1}, 1, 1},
                                           ButtonCase{"OthersIgnored", {2}, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every axis and hat a controller has, beside what the player slot makes of the first ones.
TEST_F(PadTest, EveryAxisAndHatIsReadFromMinusOneToOne) {
  attach_pads(0);
  ASSERT_EQ(vpad_attach("Twin stick", 4, 6, 2), 0);
  video_init();
  ASSERT_TRUE(video_ready());
  input_init();
  const int values[6] = {-32768, 0, -16384, 16384, 8192, 32767};
  for (int a = 0; a < 6; a++) ASSERT_TRUE(vpad_axis(0, a, values[a]));
  ASSERT_TRUE(vpad_hat(0, SDL_HAT_UP | SDL_HAT_RIGHT, 1));
  ASSERT_TRUE(vpad_button(0, 0, true));  // marker: this update has the pad's new state
  ASSERT_TRUE(pump_until([] { return g_players[1].button_a == 1; }));
  const double want[6] = {-1.0, 0.0, -0.5, 0.5, 0.25, 32767.0 / 32768.0};
  for (int a = 0; a < 6; a++) EXPECT_EQ(input_pad_axis(1, a), want[a]) << "axis " << a;
  EXPECT_EQ(input_pad_hat(1, 0), 0);
  EXPECT_EQ(input_pad_hat(1, 1), SDL_HAT_UP | SDL_HAT_RIGHT);
  // The slot is as it always was: hat 0 centred, so axes 0 and 1 are its stick.
  EXPECT_EQ(g_players[1].axis_x, -1.0);
  EXPECT_EQ(g_players[1].axis_y, 0.0);
  // What the pad lacks, slots without a pad, and indices out of range read 0.
  struct SlotIndex {
    int slot, index;
  };
  const SlotIndex no_axis[] = {{1, 6}, {1, INPUT_PAD_AXES}, {1, -1}, {2, 0}, {0, 0}, {8, 0}, {-1, 2}};
  for (const SlotIndex& n : no_axis) EXPECT_EQ(input_pad_axis(n.slot, n.index), 0.0) << n.slot << ", " << n.index;
  const SlotIndex no_hat[] = {{1, 2}, {1, INPUT_PAD_HATS}, {1, -1}, {2, 1}, {0, 1}, {8, 1}};
  for (const SlotIndex& n : no_hat) EXPECT_EQ(input_pad_hat(n.slot, n.index), 0) << n.slot << ", " << n.index;
  // The logic thread reads the same.
  double from_other = 0;
  std::thread([&] { from_other = input_pad_axis(1, 3); }).join();
  EXPECT_EQ(from_other, 0.5);
}

struct StickCase {
  const char* name;
  int hat, axis0, axis1;
  double x, y;
};
void PrintTo(const StickCase& c, std::ostream* os) { *os << c.name; }

class Sticks : public PadTest, public ::testing::WithParamInterface<StickCase> {};

TEST_P(Sticks, HatOverridesTheStickAndTheStickIsDividedBy32768) {
  const StickCase& c = GetParam();
  start(1);
  ASSERT_TRUE(vpad_hat(0, c.hat));
  ASSERT_TRUE(vpad_axis(0, 0, c.axis0));
  ASSERT_TRUE(vpad_axis(0, 1, c.axis1));
  ASSERT_TRUE(vpad_button(0, 0, true));  // marker: this update has the pad's new state
  ASSERT_TRUE(pump_until([] { return g_players[1].button_a == 1; }));
  EXPECT_EQ(g_players[1].axis_x, c.x);
  EXPECT_EQ(g_players[1].axis_y, c.y);
}

INSTANTIATE_TEST_SUITE_P(
    Pads, Sticks,
    ::testing::Values(StickCase{"FullRightAndUp", SDL_HAT_CENTERED, 32767, -32768, 32767 / 32768.0, -1.0},
                      StickCase{"FullLeftAndDown", SDL_HAT_CENTERED, -32768, 32767, -1.0, 32767 / 32768.0},
                      StickCase{"SmallDriftHasNoDeadZone", SDL_HAT_CENTERED, 100, -3, 100 / 32768.0, -3 / 32768.0},
                      StickCase{"AtRest", SDL_HAT_CENTERED, 0, 0, 0.0, 0.0},
                      StickCase{"HatUpRightOverStick", SDL_HAT_UP | SDL_HAT_RIGHT, -32768, 32767, 1.0, -1.0},
                      StickCase{"HatDownLeftOverStick", SDL_HAT_DOWN | SDL_HAT_LEFT, 32767, -32768, -1.0, 1.0},
                      StickCase{"HatUpLeavesXAtZero", SDL_HAT_UP, 20000, 20000, 0.0, -1.0},
                      StickCase{"HatRightLeavesYAtZero", SDL_HAT_RIGHT, -20000, -20000, 1.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PadTest, AFailedOpenIsReportedAndHarmlessLater) {
  s_fail_open = 1;
  start(3);
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Joystick opening error"});
  // The line of the failed pad still comes, with the count SDL gives for no joystick.
  int null_buttons = SDL_JoystickNumButtons(nullptr);
  EXPECT_EQ(input_lines(), (std::vector<std::string>{"[INPUT] Keyboard is ready", ready_line(0, pad_buttons(0)),
                                                      "**ERROR** Joystick opening error",
                                                      ready_line(1, null_buttons), ready_line(2, pad_buttons(2)),
                                                      "[INPUT] Systems are go"}));
  EXPECT_EQ(g_players[2].device, 2);
  EXPECT_EQ(g_controllers[1], nullptr);
  // The pads around it keep working; its slot reads released and centred.
  ASSERT_TRUE(vpad_button(1, 0, true));
  ASSERT_TRUE(vpad_hat(1, SDL_HAT_UP));
  ASSERT_TRUE(vpad_button(2, 0, true));
  ASSERT_TRUE(pump_until([] { return g_players[3].button_a == 1; }));
  EXPECT_EQ(g_players[2].button_a, 0);
  EXPECT_EQ(g_players[2].axis_y, 0.0);
  // Every handle that was opened is closed once; the failed one is not passed on.
  std::vector<SDL_Joystick*> open{g_controllers[0], g_controllers[2]};
  input_close_controllers();
  for (SDL_Joystick* h : open) EXPECT_EQ(std::count(s_closed.begin(), s_closed.end(), h), 1);
  EXPECT_EQ(std::count(s_closed.begin(), s_closed.end(), nullptr), 0);
}

// A whole engine run with two pads: start-up lines in order, pads read in the draw
// handlers, closed at shutdown before SDL goes down.
std::atomic<int> s_frames{0};
std::atomic<int> s_seen_b{0};
void pads_draw() {
  int frame = ++s_frames;
  if (frame == 1) {
    EXPECT_EQ(g_players[1].device, 1);
    EXPECT_EQ(g_players[2].device, 2);
    EXPECT_EQ(g_players[3].device, -1);
    EXPECT_TRUE(vpad_button(1, 1, true));
  }
  if (g_players[2].button_b) {
    s_seen_b = frame;
    g_running = 0;
  }
}

TEST_F(PadTest, EngineRunServesPadsAndClosesThemAtShutdown) {
  log_close();  // engine_run opens its own
  attach_pads(2);
  mode_create_2d(nullptr, nullptr, nullptr, pads_draw);
  s_closed.clear();
  engine_run();
  EXPECT_GT(s_seen_b.load(), 1);
  EXPECT_EQ(s_closed.size(), 2u);
  for (bool before : s_closed_before_quit) EXPECT_TRUE(before);
  std::vector<std::string> lines = split_lines(read_file("tmlog.txt"));
  std::vector<std::string> want{"[VIDEO] Video systems are go.", "[INPUT] Keyboard is ready",
                                ready_line(0, pad_buttons(0)), ready_line(1, pad_buttons(1)),
                                "[INPUT] Systems are go"};
  auto at = std::find(lines.begin(), lines.end(), want[0]);
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(std::vector<std::string>(at, at + std::min<long>(want.size(), lines.end() - at)), want);
  ASSERT_TRUE(log_open("tmlog.txt.after"));  // for TearDown
}

}  // namespace

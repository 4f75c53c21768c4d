// Keys, the mouse, typed text and controller buttons for real: key and pointer events sent
// through XTest (and SDL2 virtual pads), read by update handlers on the logic thread and
// draw handlers on the main thread while the engine runs, each seeing every press once;
// and, on the main thread alone, a tap inside one frame, text cut to fit, and the values
// out of range.
#include <SDL.h>

#include <climits>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/host/host.h"
#include "engine/input/input.h"
#include "engine/video/video.h"
#include "tests/engine_seam.h"
#include "tests/support.h"
#include "tests/virtual_pad.h"
#include "tests/window_fixture.h"
#include "tests/x11_driver.h"

using namespace tmtest;

namespace {

const char* const kCaption = "Tessermoor Engine";

// What one side (the update handlers or the draw handlers) has seen of one key or button.
struct Seen {
  std::atomic<int> calls{0};     // passes or frames
  std::atomic<int> presses{0};   // passes or frames that saw a press
  std::atomic<int> releases{0};
  std::atomic<int> held{0};      // passes or frames that saw it held
  std::atomic<int> unsteady{0};  // a second call in the same pass or frame answered otherwise
  void record(const std::function<int()>& pressed, const std::function<int()>& released,
              const std::function<int()>& down) {
    int p = pressed(), r = released(), d = down();
    if (p != pressed() || r != released() || d != down()) unsteady++;
    presses += p;
    releases += r;
    held += d;
    calls++;
  }
  void reset() { calls = presses = releases = held = unsteady = 0; }
};

Seen s_update, s_draw;

// The engine runs on the main thread while `script` plays the user from a thread of its
// own, through a display connection of its own; the run ends when the script does.
void run_with_user(const std::function<void(tmx::Driver&)>& script) {
  std::thread user([&] {
    tmx::Driver x;
    if (x.attach(kCaption)) {
      script(x);
    } else {
      ADD_FAILURE() << "the window never came";
    }
    g_running = 0;
  });
  engine_run();
  user.join();
}

// Waits until both loops have run `n` more passes and frames: long enough for a second
// sighting of anything to show.
void settle(int n = 20) {
  int p = s_update.calls, f = s_draw.calls;
  EXPECT_TRUE(tmx::wait_for([&] { return s_update.calls >= p + n && s_draw.calls >= f + n; }));
}

void wait_started() { ASSERT_TRUE(tmx::wait_for([] { return s_update.calls > 2 && s_draw.calls > 2; })); }

void reset_seen();

class EngineInput : public EngineFixture {
 protected:
  void SetUp() override {
    XInitThreads();
    reset_seen();
  }
  void TearDown() override {
    EXPECT_TRUE(BoxLog::taken().empty());
    vpad_forget();  // the run's shutdown closed the pads
  }
  TempDir dir;
};

// ---- A tap of Space ----

void space_update() {
  s_update.record([] { return input_key_pressed(SDLK_SPACE); }, [] { return input_key_released(SDLK_SPACE); },
                  [] { return input_key_down(SDLK_SPACE); });
}
void space_draw() {
  s_draw.record([] { return input_key_pressed(SDLK_SPACE); }, [] { return input_key_released(SDLK_SPACE); },
                [] { return input_key_down(SDLK_SPACE); });
}

TEST_F(EngineInput, ATapOfSpaceIsSeenOnceByTheUpdateAndOnceByTheDraw) {
  mode_create_2d(nullptr, space_update, nullptr, space_draw);
  run_with_user([](tmx::Driver& x) {
    wait_started();
    x.key(XK_space, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    x.key(XK_space, false);
    EXPECT_TRUE(tmx::wait_for([] { return s_update.releases > 0 && s_draw.releases > 0; }));
    settle();
  });
  EXPECT_EQ(s_update.presses, 1);
  EXPECT_EQ(s_update.releases, 1);
  EXPECT_EQ(s_draw.presses, 1);
  EXPECT_EQ(s_draw.releases, 1);
  EXPECT_EQ(s_update.unsteady + s_draw.unsteady, 0);
}

// ---- Return held across a mode switch ----

Seen s_menu_update, s_menu_draw;  // mode 0, which Return leaves
std::atomic<int> s_game_entered{0};

void menu_update() {
  s_menu_update.record([] { return input_key_pressed(SDLK_RETURN); }, [] { return 0; }, [] { return 0; });
  if (input_key_pressed(SDLK_RETURN)) mode_change(1);
}
void menu_draw() {
  s_menu_draw.record([] { return input_key_pressed(SDLK_RETURN); }, [] { return 0; }, [] { return 0; });
}
void game_enter() { s_game_entered = 1; }
void game_update() {
  s_update.record([] { return input_key_pressed(SDLK_RETURN); }, [] { return input_key_released(SDLK_RETURN); },
                  [] { return input_key_down(SDLK_RETURN); });
}
void game_draw() {
  s_draw.record([] { return input_key_pressed(SDLK_RETURN); }, [] { return input_key_released(SDLK_RETURN); },
                [] { return input_key_down(SDLK_RETURN); });
}

TEST_F(EngineInput, ReturnHeldAcrossAModeSwitchIsNoNewPress) {
  mode_create_2d(nullptr, menu_update, nullptr, menu_draw);
  mode_create_2d(game_enter, game_update, nullptr, game_draw);
  run_with_user([](tmx::Driver& x) {
    ASSERT_TRUE(tmx::wait_for([] { return s_menu_update.calls > 2 && s_menu_draw.calls > 2; }));
    x.key(XK_Return, true);
    ASSERT_TRUE(tmx::wait_for([] { return s_update.held > 20 && s_draw.held > 20; })) << "the switch never came";
    x.key(XK_Return, false);
    EXPECT_TRUE(tmx::wait_for([] { return s_update.releases > 0 && s_draw.releases > 0; }));
    settle();
  });
  EXPECT_EQ(s_menu_update.presses, 1);
  EXPECT_EQ(s_menu_draw.presses, 1);
  EXPECT_EQ(s_update.presses, 0) << "the held key is pressed again in the new mode";
  EXPECT_EQ(s_draw.presses, 0) << "the held key is pressed again in the new mode";
  EXPECT_EQ(s_update.releases, 1);
  EXPECT_EQ(s_draw.releases, 1);
  EXPECT_EQ(s_update.unsteady + s_draw.unsteady, 0);
}

// ---- Typed text ----

// Gives the key that F10 sits on the symbol `sym` as well, as a keyboard with that key
// would have; SDL knows the key, so the key's events and its text reach the engine. A key
// that has the symbol already is kept.
KeyCode map_spare_key(Display* dpy, KeySym sym) {
  if (KeyCode have = XKeysymToKeycode(dpy, sym)) return have;
  KeyCode code = XKeysymToKeycode(dpy, XK_F10);
  if (!code) return 0;
  KeySym both[2] = {sym, sym};
  XChangeKeyboardMapping(dpy, code, 2, both, 1);
  XSync(dpy, 0);
  return code;
}

// A keystroke as a typist makes it: SDL takes a release and a press of the same key within
// a millisecond or two for the key's own auto-repeat.
void stroke_code(tmx::Driver& x, KeyCode code) {
  XTestFakeKeyEvent(x.display(), code, 1, CurrentTime);
  XTestFakeKeyEvent(x.display(), code, 0, CurrentTime);
  XSync(x.display(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
void stroke(tmx::Driver& x, KeySym sym) { stroke_code(x, XKeysymToKeycode(x.display(), sym)); }

std::mutex s_text_lock;
std::string s_update_text, s_draw_text;
std::atomic<int> s_text_unsteady{0};

void read_text(std::string& into) {
  char first[64], again[64];
  int n = input_text(first, sizeof first);
  int m = input_text(again, sizeof again);
  if (n != m || std::string(first) != std::string(again) || static_cast<int>(strlen(first)) != n) s_text_unsteady++;
  std::lock_guard<std::mutex> guard(s_text_lock);
  into += first;
}
void text_update() {
  s_update.calls++;
  read_text(s_update_text);
}
void text_draw() {
  s_draw.calls++;
  read_text(s_draw_text);
}

TEST_F(EngineInput, TypedTextArrivesAsUtf8OnBothThreads) {
  KeyCode eacute = 0;
  {
    tmx::Driver setup;
    ASSERT_NE(setup.display(), nullptr);
    eacute = map_spare_key(setup.display(), XK_eacute);
    ASSERT_NE(eacute, 0) << "no spare keycode";
  }
  mode_create_2d(nullptr, text_update, nullptr, text_draw);
  run_with_user([eacute](tmx::Driver& x) {
    wait_started();
    x.key(XK_Shift_L, true);
    stroke(x, XK_h);
    x.key(XK_Shift_L, false);
    stroke_code(x, eacute);
    stroke(x, XK_BackSpace);  // keys, not text
    stroke(x, XK_Return);
    for (KeySym sym : {XK_l, XK_l, XK_o}) stroke(x, sym);
    EXPECT_TRUE(tmx::wait_for([] {
      std::lock_guard<std::mutex> guard(s_text_lock);
      return s_update_text.size() >= 6 && s_draw_text.size() >= 6;
    }));
    settle();
  });
  EXPECT_EQ(s_update_text, "H\xC3\xA9llo");
  EXPECT_EQ(s_draw_text, "H\xC3\xA9llo");
  EXPECT_EQ(s_text_unsteady, 0);
}

// ---- The mouse ----

struct MouseSeen {
  Seen left;
  std::atomic<int> wheel{0};
  std::atomic<float> x{-1}, y{-1};
};
MouseSeen s_update_mouse, s_draw_mouse;

void read_mouse(Seen& calls, MouseSeen& m) {
  m.left.record([] { return input_mouse_pressed(1); }, [] { return input_mouse_released(1); },
                [] { return input_mouse_down(1); });
  int w = input_mouse_wheel();
  if (w != input_mouse_wheel()) m.left.unsteady++;
  m.wheel += w;
  m.x = input_mouse_x();
  m.y = input_mouse_y();
  calls.calls++;
}
void mouse_update() { read_mouse(s_update, s_update_mouse); }
void mouse_draw() { read_mouse(s_draw, s_draw_mouse); }

TEST_F(EngineInput, ThePointerInStageUnitsAClickAndTheWheelSeenOncePerThread) {
  mode_create_2d(nullptr, mouse_update, nullptr, mouse_draw);
  run_with_user([](tmx::Driver& x) {
    wait_started();
    Display* dpy = x.display();
    Window w = tmx::find_window(dpy, kCaption), child = 0;
    int rx = 0, ry = 0;
    ASSERT_TRUE(XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 200, 100, &rx, &ry, &child));
    XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
    XSync(dpy, 0);
    EXPECT_TRUE(tmx::wait_for([] {
      return s_update_mouse.x == 100 && s_update_mouse.y == 50 && s_draw_mouse.x == 100 && s_draw_mouse.y == 50;
    })) << s_update_mouse.x << ", " << s_update_mouse.y;
    XTestFakeButtonEvent(dpy, 1, 1, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, 0, CurrentTime);
    for (int step = 0; step < 2; step++) {
      XTestFakeButtonEvent(dpy, 4, 1, CurrentTime);
      XTestFakeButtonEvent(dpy, 4, 0, CurrentTime);
    }
    XSync(dpy, 0);
    EXPECT_TRUE(tmx::wait_for([] {
      return s_update_mouse.left.releases > 0 && s_draw_mouse.left.releases > 0 && s_update_mouse.wheel >= 2 &&
             s_draw_mouse.wheel >= 2;
    }));
    settle();
  });
  for (MouseSeen* m : {&s_update_mouse, &s_draw_mouse}) {
    EXPECT_EQ(m->x, 100.0f);
    EXPECT_EQ(m->y, 50.0f);
    EXPECT_EQ(m->left.presses, 1);
    EXPECT_EQ(m->left.releases, 1);
    EXPECT_EQ(m->wheel, 2);
    EXPECT_EQ(m->left.unsteady, 0);
  }
}

// ---- Slow frames ----

// At 5 frames a second the user's events pile up between two input updates, far more of
// them than SDL's queue of 128 holds; every press, release and wheel step must still count.
// What one side has seen of the key `a`, the left button and the wheel.
struct StormSeen {
  std::atomic<int> calls{0};
  std::atomic<int> key_presses{0}, key_releases{0}, key_down{0};  // down: at the latest call
  std::atomic<int> button_presses{0}, button_releases{0}, button_down{0};
  std::atomic<int> wheel{0};
  void reset() {
    for (std::atomic<int>* n : {&calls, &key_presses, &key_releases, &key_down, &button_presses, &button_releases,
                                &button_down, &wheel})
      n->store(0);
  }
  void record() {
    key_presses += input_key_pressed(SDLK_a);
    key_releases += input_key_released(SDLK_a);
    key_down = input_key_down(SDLK_a);
    button_presses += input_mouse_pressed(1);
    button_releases += input_mouse_released(1);
    button_down = input_mouse_down(1);
    wheel += input_mouse_wheel();
    calls++;
  }
};
StormSeen s_storm_update, s_storm_draw;

void storm_update() { s_storm_update.record(); }
void storm_draw() { s_storm_draw.record(); }

// The pointer through `n` points across the window, one motion event each.
void sweep(tmx::Driver& x, int n) {
  Display* dpy = x.display();
  Window w = tmx::find_window(dpy, kCaption), child = 0;
  int rx = 0, ry = 0;
  if (!XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &rx, &ry, &child)) ADD_FAILURE();
  for (int i = 0; i < n; i++) XTestFakeMotionEvent(dpy, -1, rx + 20 + i % 600, ry + 20 + (i * 7) % 440, CurrentTime);
  XSync(dpy, 0);
}

void button(tmx::Driver& x, unsigned b, bool down) {
  XTestFakeButtonEvent(x.display(), b, down ? 1 : 0, CurrentTime);
  XSync(x.display(), 0);
}

// Waits for two more frames: what was sent before falls in a frame of its own.
void next_frames() {
  int f = s_storm_draw.calls;
  EXPECT_TRUE(tmx::wait_for([&] { return s_storm_draw.calls >= f + 2; }));
}

struct StormCase {
  const char* name;
  std::function<void(tmx::Driver&)> play;
  int presses;  // of `a` and of the left button, each side
  int clicks;   // presses and releases of the left button, each side
  int wheel;
};
void PrintTo(const StormCase& c, std::ostream* os) { *os << c.name; }

class SlowFrames : public EngineInput, public ::testing::WithParamInterface<StormCase> {
 protected:
  void SetUp() override {
    EngineInput::SetUp();
    s_storm_update.reset();
    s_storm_draw.reset();
    engine_set_frame_limit(5);
  }
  void TearDown() override {
    engine_set_frame_limit(0);
    EngineInput::TearDown();
  }
};

TEST_P(SlowFrames, EveryPressReleaseAndWheelStepCounts) {
  const StormCase& c = GetParam();
  mode_create_2d(nullptr, storm_update, nullptr, storm_draw);
  run_with_user([&c](tmx::Driver& x) {
    ASSERT_TRUE(tmx::wait_for([] { return s_storm_update.calls > 2 && s_storm_draw.calls > 2; }));
    sweep(x, 1);
    next_frames();
    c.play(x);
    auto done = [&c](const StormSeen& s) {
      return s.button_releases >= c.clicks && s.key_releases >= c.presses && s.wheel >= c.wheel;
    };
    tmx::wait_for([&] { return done(s_storm_update) && done(s_storm_draw); });
    next_frames();
  });
  for (const StormSeen* s : {&s_storm_update, &s_storm_draw}) {
    const char* side = s == &s_storm_update ? "update" : "draw";
    EXPECT_EQ(s->key_presses, c.presses) << side;
    EXPECT_EQ(s->key_releases, c.presses) << side;
    EXPECT_EQ(s->key_down, 0) << side << ": `a` stuck";
    EXPECT_EQ(s->button_presses, c.clicks) << side;
    EXPECT_EQ(s->button_releases, c.clicks) << side;
    EXPECT_EQ(s->button_down, 0) << side << ": the left button stuck";
    EXPECT_EQ(s->wheel, c.wheel) << side;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Storms, SlowFrames,
    ::testing::Values(StormCase{"HeldAcrossAMotionSweep",
                                [](tmx::Driver& x) {
                                  x.key(XK_a, true);
                                  button(x, 1, true);
                                  sweep(x, 300);
                                  x.key(XK_a, false);
                                  button(x, 1, false);
                                },
                                1, 1, 0},
                      StormCase{"ClicksEachAfterAMotionSweep",
                                [](tmx::Driver& x) {
                                  for (int i = 0; i < 20; i++) {
                                    sweep(x, 400);
                                    button(x, 1, true);
                                    button(x, 1, false);
                                    next_frames();
                                  }
                                },
                                0, 20, 0},
                      StormCase{"WheelStepsInOneFrame",
                                [](tmx::Driver& x) {
                                  for (int i = 0; i < 300; i++) {
                                    XTestFakeButtonEvent(x.display(), 4, 1, CurrentTime);
                                    XTestFakeButtonEvent(x.display(), 4, 0, CurrentTime);
                                  }
                                  XSync(x.display(), 0);
                                },
                                0, 0, 300}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Controller buttons ----

constexpr int kPadButton = 4;
std::atomic<int> s_pad_stage{0};  // 0 idle, 1 held, 2 released
Seen s_pad_update, s_pad_draw;
std::atomic<int> s_pad_elsewhere{0};  // sightings on other buttons or slots
std::atomic<int> s_pad_alias_differs{0};  // reads where the earlier name disagreed

// Each case starts with nothing seen.
void reset_seen() {
  for (Seen* seen : {&s_update, &s_draw, &s_menu_update, &s_menu_draw, &s_pad_update, &s_pad_draw,
                     &s_update_mouse.left, &s_draw_mouse.left})
    seen->reset();
  for (MouseSeen* m : {&s_update_mouse, &s_draw_mouse}) {
    m->wheel = 0;
    m->x = m->y = -1;
  }
  s_game_entered = 0;
  {
    std::lock_guard<std::mutex> guard(s_text_lock);
    s_update_text.clear();
    s_draw_text.clear();
  }
  s_text_unsteady = 0;
  s_pad_stage = 0;
  s_pad_elsewhere = 0;
  s_pad_alias_differs = 0;
}

// The earlier name of input_pad_down reads the same, held or not.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
int pad_alias_differs() { return input_pad_button(1, kPadButton) != input_pad_down(1, kPadButton); }
#pragma GCC diagnostic pop

void read_pad(Seen& calls, Seen& pad) {
  pad.record([] { return input_pad_pressed(1, kPadButton); }, [] { return input_pad_released(1, kPadButton); },
             [] { return input_pad_down(1, kPadButton); });
  for (int slot : {0, 1, 2, 8, -1})
    for (int button : {-1, 0, kPadButton - 1, kPadButton + 1, INPUT_PAD_BUTTONS, kPadButton})
      if (slot != 1 || button != kPadButton)
        s_pad_elsewhere += input_pad_down(slot, button) + input_pad_pressed(slot, button) +
                           input_pad_released(slot, button);
  s_pad_alias_differs += pad_alias_differs();
  calls.calls++;
}
void pad_update() { read_pad(s_update, s_pad_update); }

// The main thread drives the pad: held once both loops run, let go once both saw it held,
// and the run ends once both saw it let go and ran a while longer.
void pad_draw() {
  read_pad(s_draw, s_pad_draw);
  static int end_frame = 0;
  int stage = s_pad_stage;
  if (stage == 0 && s_update.calls > 2 && s_draw.calls > 2) {
    EXPECT_TRUE(vpad_button(0, kPadButton, true));
    s_pad_stage = 1;
  } else if (stage == 1 && s_pad_update.held > 5 && s_pad_draw.held > 5) {
    EXPECT_TRUE(vpad_button(0, kPadButton, false));
    s_pad_stage = 2;
  } else if (stage == 2 && s_pad_update.releases > 0 && s_pad_draw.releases > 0) {
    end_frame = s_draw.calls + 20;
    s_pad_stage = 3;
  } else if (stage == 3 && s_draw.calls > end_frame && s_update.calls > 20) {
    g_running = 0;
  }
}

TEST_F(EngineInput, APadButtonHeldAndLetGoIsSeenOncePerThread) {
  ASSERT_EQ(vpad_attach("Pad", 6), 0);
  mode_create_2d(nullptr, pad_update, nullptr, pad_draw);
  std::thread watchdog([] {
    if (!tmx::wait_for([] { return g_running == 0 && s_pad_stage == 3; }, 20)) g_running = 0;
  });
  engine_run();
  watchdog.join();
  EXPECT_EQ(s_pad_stage, 3);
  EXPECT_EQ(s_pad_alias_differs, 0);
  for (Seen* side : {&s_pad_update, &s_pad_draw}) {
    EXPECT_EQ(side->presses, 1);
    EXPECT_EQ(side->releases, 1);
    EXPECT_GT(side->held, 5);
    EXPECT_EQ(side->unsteady, 0);
  }
  EXPECT_EQ(s_pad_elsewhere, 0);
}

// ---- The main thread alone ----

class MainThreadInput : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    eacute = map_spare_key(x.display(), XK_eacute);  // before SDL reads the key map
    ASSERT_NE(eacute, 0);
    video_init();
    ASSERT_TRUE(video_ready());
    input_init();
    ASSERT_NE(x.attach(kCaption), 0u);
    g_running = 1;
    // SDL takes a click within a few milliseconds of the window gaining focus for the
    // click that gave it focus, and drops it: the focus is taken in first.
    update_until_marker();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    input_mark_frame();
  }
  void TearDown() override {
    g_running = 0;
    input_close_controllers();
    WindowTest::TearDown();
  }
  // Updates without marking until SDL has seen a marker key go down and up: every event
  // sent before it is in, and all of it falls between the same two marks.
  void update_until_marker() {
    for (bool down : {true, false}) {
      x.key(XK_F12, down);
      EXPECT_TRUE(tmx::wait_for([down] {
        input_update();
        return (g_key_state[SDLK_F12] != 0) == down;
      }));
    }
  }
  tmx::Driver x;
  KeyCode eacute = 0;
};

TEST_F(MainThreadInput, ATapInsideOneFrameIsAPressAndAReleaseAtTheNextMark) {
  x.tap(XK_space);
  update_until_marker();
  EXPECT_EQ(input_key_pressed(SDLK_SPACE), 0) << "seen before the mark";
  input_mark_frame();
  EXPECT_EQ(input_key_pressed(SDLK_SPACE), 1);
  EXPECT_EQ(input_key_released(SDLK_SPACE), 1);
  EXPECT_EQ(input_key_down(SDLK_SPACE), 0);
  EXPECT_EQ(input_key_pressed(SDLK_F12), 1);
  EXPECT_EQ(input_key_pressed(SDLK_a), 0);
  input_update();
  input_mark_frame();
  EXPECT_EQ(input_key_pressed(SDLK_SPACE), 0) << "seen twice";
  EXPECT_EQ(input_key_released(SDLK_SPACE), 0) << "seen twice";
  EXPECT_EQ(input_key_pressed(SDLK_F12), 0);
}

TEST_F(MainThreadInput, AThreadOfNeitherLoopSeesHeldKeysButNoPresses) {
  x.key(XK_a, true);
  update_until_marker();
  input_mark_frame();
  ASSERT_EQ(input_key_pressed(SDLK_a), 1);
  int down = -1, pressed = -1;
  std::thread other([&] {
    down = input_key_down(SDLK_a);
    pressed = input_key_pressed(SDLK_a);
  });
  other.join();
  EXPECT_EQ(down, 1);
  EXPECT_EQ(pressed, 0);
  x.key(XK_a, false);
}

struct CutCase {
  int size;
  const char* text;  // what input_text writes
};

TEST_F(MainThreadInput, TextIsCutAtWholeCharactersToFit) {
  stroke(x, XK_h);
  stroke_code(x, eacute);
  stroke(x, XK_l);
  update_until_marker();
  input_mark_frame();
  const CutCase cases[] = {{1, ""}, {2, "h"}, {3, "h"}, {4, "h\xC3\xA9"}, {5, "h\xC3\xA9l"}, {64, "h\xC3\xA9l"}};
  for (const CutCase& c : cases) {
    char out[64];
    memset(out, '#', sizeof out);
    int n = input_text(out, c.size);
    EXPECT_EQ(std::string(out), c.text) << "size " << c.size;
    EXPECT_EQ(n, static_cast<int>(strlen(c.text))) << "size " << c.size;
    if (c.size < static_cast<int>(sizeof out)) {
      EXPECT_EQ(out[c.size], '#') << "wrote past size " << c.size;
    }
  }
  char out[4] = "##";
  EXPECT_EQ(input_text(out, 0), 0);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(input_text(nullptr, 10), 0);
  input_update();
  input_mark_frame();
  EXPECT_EQ(input_text(out, sizeof out), 0) << "the text comes once";
}

// Every query with a key, button or slot out of range, while everything in range is held.
struct RangeCase {
  const char* name;
  std::function<int()> query;
};

TEST_F(MainThreadInput, OutOfRangeKeysButtonsAndSlotsGiveZero) {
  x.key(XK_space, true);
  XTestFakeButtonEvent(x.display(), 1, 1, CurrentTime);
  XTestFakeButtonEvent(x.display(), 3, 1, CurrentTime);
  update_until_marker();
  input_mark_frame();
  ASSERT_EQ(input_key_pressed(SDLK_SPACE), 1);
  ASSERT_EQ(input_mouse_pressed(1) + input_mouse_pressed(3), 2);
  const RangeCase cases[] = {
      {"key -1", [] { return input_key_down(-1) + input_key_pressed(-1) + input_key_released(-1); }},
      {"key 0", [] { return input_key_down(0) + input_key_pressed(0) + input_key_released(0); }},
      {"key SDLK_LAST",
       [] { return input_key_down(SDLK_LAST) + input_key_pressed(SDLK_LAST) + input_key_released(SDLK_LAST); }},
      {"key INT_MIN", [] { return input_key_down(INT_MIN) + input_key_pressed(INT_MIN); }},
      {"key INT_MAX", [] { return input_key_down(INT_MAX) + input_key_released(INT_MAX); }},
      {"button 0", [] { return input_mouse_down(0) + input_mouse_pressed(0) + input_mouse_released(0); }},
      {"button 4", [] { return input_mouse_down(4) + input_mouse_pressed(4) + input_mouse_released(4); }},
      {"button -1", [] { return input_mouse_down(-1) + input_mouse_pressed(-1) + input_mouse_released(-1); }},
      {"slot 0", [] { return input_pad_down(0, 0) + input_pad_pressed(0, 0) + input_pad_released(0, 0); }},
      {"slot 8", [] { return input_pad_down(8, 0) + input_pad_pressed(8, 0) + input_pad_released(8, 0); }},
      {"slot -1", [] { return input_pad_down(-1, 0) + input_pad_pressed(-1, 0); }},
      {"slot INT_MAX", [] { return input_pad_down(INT_MAX, 0) + input_pad_released(INT_MAX, 0); }},
      {"pad button -1", [] { return input_pad_down(1, -1) + input_pad_pressed(1, -1); }},
      {"pad button 32", [] { return input_pad_down(1, INPUT_PAD_BUTTONS) + input_pad_released(1, 32); }},
  };
  for (const RangeCase& c : cases) EXPECT_EQ(c.query(), 0) << c.name;
  XTestFakeButtonEvent(x.display(), 1, 0, CurrentTime);
  XTestFakeButtonEvent(x.display(), 3, 0, CurrentTime);
  x.key(XK_space, false);
}

}  // namespace

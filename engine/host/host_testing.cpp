// The test harness: the run on a thread of its own, its passes let through the replay
// module's gate, the test's input turned into the events a pass takes, and the world held
// by the test's thread between passes.
#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/core_internal.h"
#include "engine/entity/entity_internal.h"
#include "engine/host/host_internal.h"
#include "engine/platform/window.h"
#include "engine/replay/replay_internal.h"
#include "engine/testing.h"

namespace {

struct Harness {
  // The messages the error boxes would have shown: either loop may report one.
  std::mutex errors_lock;
  std::string errors;  // guarded by errors_lock
  // The thread that started the run, which alone may drive it; none between runs.
  std::atomic<std::thread::id> tester{};
  bool running = false;
  std::thread engine;
  bool holding = false;  // the test's thread holds the world
  std::vector<SDL_Event> events;  // the next pass's input
  float mouse_x = 0, mouse_y = 0;
  std::vector<uint8_t> frame;
  int frame_w = 0, frame_h = 0;
  std::string errors_copy;  // what testing_errors last handed out
  bool restore_driver = false;
  std::string old_driver;  // SDL_VIDEODRIVER before a run without a window
  bool had_driver = false;
  ErrorBoxFn old_box = nullptr;  // the box set before the run, put back after it
};
Harness s_harness;

// The harness's box: the message kept, no window, no wait.
void harness_box(const char* message) {
  std::lock_guard<std::mutex> guard(s_harness.errors_lock);
  s_harness.errors += message ? message : "(null)";
  s_harness.errors += '\n';
}

void note(const std::string& message) { harness_box(message.c_str()); }

// The run is the test's thread's to drive: a call from a handler (which runs inside a pass
// the test's thread waits for) or from another thread is reported, and does nothing.
bool on_test_thread(const char* call) {
  std::thread::id tester = s_harness.tester.load();
  if (tester == std::thread::id() || tester == std::this_thread::get_id()) return true;
  engine_error((std::string(call) + " from a thread other than the test's.").c_str());
  return false;
}

// The world is the test's only while the run goes on: its shutdown waits for it back.
void hold_world() {
  if (s_harness.holding || !replay_feed_borrow()) return;
  host_world_borrow();
  s_harness.holding = true;
}

void let_world_go() {
  if (!s_harness.holding) return;
  host_world_return();
  s_harness.holding = false;
  replay_feed_return();
}

void push_key(int key, bool down, uint16_t unicode = 0) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = SDLKey(key);
  e.key.keysym.unicode = down ? unicode : 0;
  s_harness.events.push_back(e);
}

void push_button(int button, bool down) {
  SDL_Event e = {};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = Uint8(button);
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  s_harness.events.push_back(e);
}

// Hands the queued input to the gate for the next pass.
void hand_over() {
  replay_feed_input(s_harness.events.data(), int(s_harness.events.size()), s_harness.mouse_x, s_harness.mouse_y);
  s_harness.events.clear();
}

void end_run();

// Lets `passes` through (0: none, to wait for the logic thread's first turn). A run that
// ended on the way is waited for to its end: the test then holds nothing.
int run_passes(int passes) {
  if (!s_harness.running || passes < 0) return 0;
  let_world_go();
  uint64_t before = replay_feed_passes();
  hand_over();
  bool ended = false;
  uint64_t after = replay_feed_run(uint64_t(passes), &ended);
  if (ended)
    end_run();
  else
    hold_world();
  return int(after - before);
}

// ---- The script ----

int key_named(const std::string& name) {
  for (int key = 1; key < SDLK_LAST; key++) {
    const char* known = SDL_GetKeyName(SDLKey(key));
    if (known && SDL_strcasecmp(known, name.c_str()) == 0) return key;
  }
  return 0;
}

struct Step {
  std::string verb, text;
  int key = 0, passes = 0;
  float x = 0, y = 0;
};

bool parse_step(const std::string& line, Step* step, std::string* error) {
  std::istringstream in(line);
  in >> step->verb;
  const std::string& v = step->verb;
  auto want_key = [&] {
    std::string name;
    in >> name;
    step->key = key_named(name);
    if (!step->key) *error = "no key is named \"" + name + "\"";
    return step->key != 0;
  };
  auto want_passes = [&] {
    if (in >> step->passes && step->passes >= 0) return true;
    *error = "\"" + line + "\" wants a number of passes";
    return false;
  };
  auto want_place = [&] {
    if (in >> step->x >> step->y) return true;
    *error = "\"" + line + "\" wants a stage position x y";
    return false;
  };
  if (v == "wait") return want_passes();
  if (v == "hold") return want_key() && want_passes();
  if (v == "press" || v == "down" || v == "up") return want_key();
  if (v == "move" || v == "click") return want_place();
  if (v == "type") {
    std::getline(in >> std::ws, step->text);
    return true;
  }
  *error = "\"" + line + "\" is no step (wait, hold, press, down, up, type, move, click)";
  return false;
}

bool parse_script(const char* script, std::vector<Step>* steps, std::string* error) {
  std::string line;
  for (const char* c = script ? script : "";; c++) {
    if (*c && *c != ';' && *c != ',' && *c != '\n') {
      line += *c;
      continue;
    }
    size_t from = line.find_first_not_of(" \t\r");
    if (from != std::string::npos) {
      Step step;
      line = line.substr(from, line.find_last_not_of(" \t\r") + 1 - from);
      if (!parse_step(line, &step, error)) return false;
      steps->push_back(step);
    }
    line.clear();
    if (!*c) return true;
  }
}

int run_step(const Step& s) {
  if (s.verb == "wait") return run_passes(s.passes);
  if (s.verb == "hold") {
    testing_key(s.key, 1);
    int ran = run_passes(s.passes);
    testing_key(s.key, 0);
    return ran;
  }
  if (s.verb == "press") testing_tap(s.key);
  if (s.verb == "down" || s.verb == "up") testing_key(s.key, s.verb == "down");
  if (s.verb == "type") testing_type(s.text.c_str());
  if (s.verb == "move" || s.verb == "click") testing_mouse_move(s.x, s.y);
  if (s.verb == "click") {
    testing_mouse_button(1, 1);
    testing_mouse_button(1, 0);
  }
  bool with_pass = s.verb == "press" || s.verb == "type" || s.verb == "click";
  return with_pass ? run_passes(1) : 0;
}

// ---- Start and end ----

// SDL's video driver, named in the environment before SDL starts (null: none named).
void set_video_driver(const char* name) {
#ifdef _WIN32
  _putenv_s("SDL_VIDEODRIVER", name ? name : "");
#else
  if (name)
    setenv("SDL_VIDEODRIVER", name, 1);
  else
    unsetenv("SDL_VIDEODRIVER");
#endif
}

// A run without a window takes SDL's offscreen driver, where SDL has one, named before the
// run's thread starts; the one named before comes back once that thread has ended.
void choose_driver(int window) {
  const char* windowless = platform_windowless_driver();
  s_harness.restore_driver = window == 0 && windowless;
  if (!s_harness.restore_driver) return;
  const char* before = getenv("SDL_VIDEODRIVER");
  s_harness.had_driver = before != nullptr;
  s_harness.old_driver = before ? before : "";
  set_video_driver(windowless);
}

void restore_driver() {
  if (!s_harness.restore_driver) return;
  set_video_driver(s_harness.had_driver ? s_harness.old_driver.c_str() : nullptr);
  s_harness.restore_driver = false;
}

void end_run() {
  if (s_harness.engine.joinable()) s_harness.engine.join();
  s_harness.running = false;
  s_harness.holding = false;
  s_harness.events.clear();
  restore_driver();
  engine_set_error_box(s_harness.old_box);
  s_harness.tester.store(std::thread::id());
}

}  // namespace

int testing_start(void (*setup)(), const TestingOptions* options) {
  if (!on_test_thread("testing_start") || s_harness.running) return -1;
  if (engine_run_going()) {
    note("testing_start: a run is going already");
    return -1;
  }
  TestingOptions o = options ? *options : TestingOptions();
  // A new run: the last one's thread has been joined, and no box can come.
  engine_reset_record(s_harness);
  s_harness.old_box = engine_error_box();
  engine_set_error_box(harness_box);
  choose_driver(o.window);
  if ((o.replay && engine_replay(o.replay) != 0) || (o.record && engine_record(o.record) != 0)) {
    restore_driver();
    engine_set_error_box(s_harness.old_box);
    return -1;
  }
  engine_set_seed(o.seed);
  replay_feed_start(o.step_seconds > 0 ? o.step_seconds * 16 : 0);
  s_harness.running = true;
  s_harness.tester.store(std::this_thread::get_id());
  s_harness.engine = std::thread([setup] {
    if (setup) setup();
    // A setup that ends in engine_run, as a game's main does, has made the run already.
    if (!replay_feed_over()) engine_run();
    replay_feed_end();  // a run refused at once (another started meanwhile) is over too
  });
  // The first entry is made before the logic thread's first turn, which then waits.
  run_passes(0);
  return s_harness.running ? 0 : -1;
}

int testing_run(int passes) { return passes > 0 && on_test_thread("testing_run") ? run_passes(passes) : 0; }

int testing_run_until(bool (*done)(void*), void* data, int max_passes) {
  if (!on_test_thread("testing_run_until")) return 0;
  for (int i = 0; i < max_passes; i++) {
    if (run_passes(1) != 1) return 0;
    if (done(data)) return 1;
  }
  return 0;
}

void testing_key(int key, int down) {
  if (on_test_thread("testing_key")) push_key(key, down != 0);
}

void testing_mouse_move(float x, float y) {
  if (!on_test_thread("testing_mouse_move")) return;
  s_harness.mouse_x = x;
  s_harness.mouse_y = y;
}

void testing_mouse_button(int button, int down) {
  if (on_test_thread("testing_mouse_button")) push_button(button, down != 0);
}

void testing_tap(int key) {
  if (!on_test_thread("testing_tap")) return;
  push_key(key, true);
  push_key(key, false);
}

// Each byte of plain text is its own key; a character beyond ASCII is typed on a key of no
// symbol, as a keyboard layout's dead keys give it.
void testing_type(const char* text) {
  if (!on_test_thread("testing_type")) return;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text ? text : ""); *c;) {
    uint32_t code = *c++;
    if (code >= 0x80) {
      int more = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : 1;
      code &= 0x3F >> more;
      for (int i = 0; i < more && (*c & 0xC0) == 0x80; i++) code = code << 6 | (*c++ & 0x3F);
    }
    int key = code < 0x80 ? int(code >= 'A' && code <= 'Z' ? code + 32 : code) : 0;
    if (code >= 0x10000) {  // SDL 1.2 hands such a character over as two halves
      push_key(0, true, uint16_t(0xD800 + ((code - 0x10000) >> 10)));
      push_key(0, true, uint16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
      continue;
    }
    push_key(key, true, uint16_t(code));
    push_key(key, false);
  }
}

int testing_script(const char* script) {
  if (!on_test_thread("testing_script")) return -1;
  std::vector<Step> steps;
  std::string error;
  if (!parse_script(script, &steps, &error)) {
    note("testing_script: " + error);
    return -1;
  }
  int ran = 0;
  for (const Step& step : steps) ran += run_step(step);
  return ran;
}

int testing_passes() { return on_test_thread("testing_passes") ? int(replay_feed_passes()) : 0; }

int testing_entities(EntityAction action, Entity** out, int max) {
  if (!on_test_thread("testing_entities") || !s_harness.holding) return 0;
  int found = 0;
  for (unsigned i = 0; i < g_entity_high; i++) {
    Entity* e = &g_entities[i];
    if (!e->active || (action && e->action != action)) continue;
    if (found < max && out) out[found] = e;
    found++;
  }
  return found;
}

bool testing_published_bytes(void* out, size_t size) {
  if (!on_test_thread("testing_published")) return false;
  size_t published = 0;
  const void* state = s_harness.holding ? engine_publish_latest(&published) : nullptr;
  if (!state || published != size) return false;
  if (out) memcpy(out, state, size);  // null only asks, as engine_published's
  return true;
}

const uint8_t* testing_frame(int* width, int* height) {
  if (!on_test_thread("testing_frame") || !s_harness.running) return nullptr;
  // The frame shows the table as it stands, changes of the test's own too.
  if (s_harness.holding) entity_publish();
  if (!replay_feed_frame(&s_harness.frame, &s_harness.frame_w, &s_harness.frame_h)) return nullptr;
  if (width) *width = s_harness.frame_w;
  if (height) *height = s_harness.frame_h;
  return s_harness.frame.data();
}

long testing_pixel(int x, int y) {
  if (!on_test_thread("testing_pixel")) return -1;
  if (x < 0 || y < 0 || x >= s_harness.frame_w || y >= s_harness.frame_h || s_harness.frame.empty()) return -1;
  const uint8_t* p = &s_harness.frame[(size_t(y) * s_harness.frame_w + x) * 4];
  return long(p[0]) << 16 | long(p[1]) << 8 | long(p[2]);
}

int testing_finish() {
  if (!on_test_thread("testing_finish") || !s_harness.running) return int(g_error_count.load());
  let_world_go();
  engine_quit();
  end_run();
  return int(g_error_count.load());
}

const char* testing_errors() {
  std::lock_guard<std::mutex> guard(s_harness.errors_lock);
  s_harness.errors_copy = s_harness.errors;
  return s_harness.errors_copy.c_str();
}

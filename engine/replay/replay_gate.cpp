// The gate between a test's thread, the logic thread and the main thread, in one record
// under one lock and one condition variable.
#include "engine/replay/replay_gate.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/core/core_internal.h"
#include "engine/input/input_internal.h"
#include "engine/replay/replay_internal.h"

namespace {

struct GateState {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t allowed = 0, done = 0;  // passes let through, and passes run
  bool idle = false;               // the logic thread waits at the gate, nothing due
  bool ended = false;              // the run has ended
  std::vector<SDL_Event> events;   // the next pass's input
  float mouse_x = 0, mouse_y = 0;
  bool input = false;
  uint64_t frames_asked = 0, frames_done = 0;
  bool frame_for_test = false;
  std::vector<uint8_t> pixels;  // the last frame a test asked for
  int width = 0, height = 0;
  uint64_t pokes = 0;  // the logic thread waits for the main thread
};
GateState s_gate;

constexpr auto kPoll = std::chrono::milliseconds(10);  // how often a wait looks at g_running

}  // namespace

void gate_reset() { engine_reset_record(s_gate); }

void gate_end() {
  std::lock_guard<std::mutex> guard(s_gate.lock);
  s_gate.ended = true;
  s_gate.changed.notify_all();
}

bool gate_take(bool with_input) {
  std::vector<SDL_Event> events;
  float x, y;
  bool input;
  {
    std::lock_guard<std::mutex> guard(s_gate.lock);
    if (s_gate.done >= s_gate.allowed) {
      s_gate.idle = true;
      s_gate.changed.notify_all();
      return false;
    }
    s_gate.idle = false;
    s_gate.done++;
    input = s_gate.input && with_input;
    events.swap(s_gate.events);
    x = s_gate.mouse_x;
    y = s_gate.mouse_y;
    s_gate.input = false;
  }
  if (input) input_give_events(events.data(), int(events.size()), x, y);
  return true;
}

void gate_wait_pass() {
  std::unique_lock<std::mutex> held(s_gate.lock);
  while (s_gate.done >= s_gate.allowed && !s_gate.ended && g_running.load()) s_gate.changed.wait_for(held, kPoll);
}

void gate_frame_wait() {
  std::unique_lock<std::mutex> held(s_gate.lock);
  uint64_t target = ++s_gate.frames_asked;
  s_gate.changed.notify_all();
  while (s_gate.frames_done < target && !s_gate.ended && g_running.load()) s_gate.changed.wait_for(held, kPoll);
}

void gate_poke() {
  std::lock_guard<std::mutex> guard(s_gate.lock);
  s_gate.pokes++;
  s_gate.changed.notify_all();
}

bool gate_frame_due() {
  std::lock_guard<std::mutex> guard(s_gate.lock);
  return s_gate.frames_asked > s_gate.frames_done;
}

bool gate_frame_for_test() {
  std::lock_guard<std::mutex> guard(s_gate.lock);
  return s_gate.frame_for_test;
}

void gate_frame_done(std::vector<uint8_t>* pixels, int w, int h) {
  std::lock_guard<std::mutex> guard(s_gate.lock);
  if (s_gate.frame_for_test) {
    s_gate.pixels.swap(*pixels);
    s_gate.width = w;
    s_gate.height = h;
    s_gate.frame_for_test = false;
  }
  s_gate.frames_done = s_gate.frames_asked;
  s_gate.changed.notify_all();
}

void gate_main_idle() {
  std::unique_lock<std::mutex> held(s_gate.lock);
  uint64_t pokes = s_gate.pokes;
  s_gate.changed.wait_for(held, std::chrono::milliseconds(2), [&] {
    return s_gate.pokes != pokes || s_gate.frames_asked > s_gate.frames_done || !g_running.load();
  });
}

// ---- A test's thread ----

void replay_feed_input(const void* sdl_events, int count, float mouse_x, float mouse_y) {
  std::lock_guard<std::mutex> guard(s_gate.lock);
  const auto* events = static_cast<const SDL_Event*>(sdl_events);
  s_gate.events.insert(s_gate.events.end(), events, events + count);
  s_gate.mouse_x = mouse_x;
  s_gate.mouse_y = mouse_y;
  s_gate.input = true;
}

uint64_t replay_feed_run(uint64_t passes, bool* ended) {
  std::unique_lock<std::mutex> held(s_gate.lock);
  s_gate.allowed = s_gate.done + passes;
  s_gate.idle = false;
  s_gate.changed.notify_all();
  s_gate.changed.wait(held, [] { return s_gate.ended || (s_gate.done >= s_gate.allowed && s_gate.idle); });
  *ended = s_gate.ended;
  return s_gate.done;
}

uint64_t replay_feed_passes() {
  std::lock_guard<std::mutex> guard(s_gate.lock);
  return s_gate.done;
}

bool replay_feed_frame(std::vector<uint8_t>* rgba, int* width, int* height) {
  std::unique_lock<std::mutex> held(s_gate.lock);
  if (s_gate.ended) return false;
  s_gate.frame_for_test = true;
  uint64_t target = ++s_gate.frames_asked;
  s_gate.changed.notify_all();
  s_gate.changed.wait(held, [&] { return s_gate.frames_done >= target || s_gate.ended; });
  if (s_gate.frames_done < target) return false;
  *rgba = s_gate.pixels;
  *width = s_gate.width;
  *height = s_gate.height;
  return true;
}

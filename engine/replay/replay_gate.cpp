// The gate between a test's thread, the logic thread and the main thread: the module
// record's part s_replay.gate, under one lock and one condition variable.
#include "engine/replay/replay_gate.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/core/core_internal.h"
#include "engine/input/input_internal.h"
#include "engine/replay/replay_internal.h"
#include "engine/replay/replay_state_internal.h"

namespace {

// Used by the waits that also test g_running: the gate's lock does not guard that flag, so a fall
// that notifies nobody is still seen within about 10 ms.
constexpr auto kPoll = std::chrono::milliseconds(10);  // how often a wait looks at g_running

}  // namespace

void gate_reset() { engine_reset_record(s_replay.gate); }

void gate_end() {
  std::lock_guard<std::mutex> guard(s_replay.gate.lock);
  s_replay.gate.ended = true;
  s_replay.gate.changed.notify_all();
}

// A pass is counted in `done` when it is let through, before it has run. With `done` 3 and
// `allowed` 5, two calls return true and the third sets `idle`, which tells replay_feed_run that
// the last pass is over too.
bool gate_take(bool with_input) {
  ReplayGateState& gate = s_replay.gate;
  std::vector<SDL_Event> events;
  float x, y;
  bool input;
  {
    std::lock_guard<std::mutex> guard(gate.lock);
    if (gate.done >= gate.allowed) {
      gate.idle = true;
      gate.changed.notify_all();
      return false;
    }
    gate.idle = false;
    gate.done++;
    input = gate.input && with_input;
    // Taken out under the lock and handed on after it is released. With `with_input` false the
    // events are dropped here, not kept for a later pass.
    events.swap(gate.events);
    x = gate.mouse_x;
    y = gate.mouse_y;
    gate.input = false;
  }
  if (input) input_give_events(events.data(), int(events.size()), x, y);
  return true;
}

void gate_wait_pass() {
  ReplayGateState& gate = s_replay.gate;
  std::unique_lock<std::mutex> held(gate.lock);
  while (gate.done >= gate.allowed && !gate.ended && g_running.load()) gate.changed.wait_for(held, kPoll);
}

void gate_frame_wait() {
  ReplayGateState& gate = s_replay.gate;
  std::unique_lock<std::mutex> held(gate.lock);
  // The new count is this caller's ticket: with 4 frames asked before, it waits until
  // `frames_done` reaches 5.
  uint64_t target = ++gate.frames_asked;
  gate.changed.notify_all();
  while (gate.frames_done < target && !gate.ended && g_running.load()) gate.changed.wait_for(held, kPoll);
}

void gate_poke() {
  std::lock_guard<std::mutex> guard(s_replay.gate.lock);
  s_replay.gate.pokes++;
  s_replay.gate.changed.notify_all();
}

bool gate_frame_due() {
  std::lock_guard<std::mutex> guard(s_replay.gate.lock);
  return s_replay.gate.frames_asked > s_replay.gate.frames_done;
}

bool gate_frame_for_test() {
  std::lock_guard<std::mutex> guard(s_replay.gate.lock);
  return s_replay.gate.frame_for_test;
}

// One drawn frame answers every request made so far, since `frames_done` jumps to `frames_asked`.
// The swap leaves the caller's vector with the gate's previous buffer.
void gate_frame_done(std::vector<uint8_t>* pixels, int w, int h) {
  ReplayGateState& gate = s_replay.gate;
  std::lock_guard<std::mutex> guard(gate.lock);
  if (gate.frame_for_test) {
    gate.pixels.swap(*pixels);
    gate.width = w;
    gate.height = h;
    gate.frame_for_test = false;
  }
  gate.frames_done = gate.frames_asked;
  gate.changed.notify_all();
}

void gate_main_idle() {
  ReplayGateState& gate = s_replay.gate;
  std::unique_lock<std::mutex> held(gate.lock);
  // A poke changes the count, so one that comes during the wait is noticed; one from before this
  // line is not, and costs at most the 2 ms.
  uint64_t pokes = gate.pokes;
  gate.changed.wait_for(held, std::chrono::milliseconds(2), [&] {
    return gate.pokes != pokes || gate.frames_asked > gate.frames_done || !g_running.load();
  });
}

// ---- A test's thread ----

void replay_feed_input(const void* sdl_events, int count, float mouse_x, float mouse_y) {
  ReplayGateState& gate = s_replay.gate;
  std::lock_guard<std::mutex> guard(gate.lock);
  const auto* events = static_cast<const SDL_Event*>(sdl_events);
  // Several calls before a pass add up their events, while the pointer is that of the last call. A
  // `count` of 0 still gives the pass a pointer position.
  gate.events.insert(gate.events.end(), events, events + count);
  gate.mouse_x = mouse_x;
  gate.mouse_y = mouse_y;
  gate.input = true;
}

uint64_t replay_feed_run(uint64_t passes, bool* ended) {
  ReplayGateState& gate = s_replay.gate;
  std::unique_lock<std::mutex> held(gate.lock);
  // Set from `done`, not added to the old limit: with 10 passes done, asking for 3 makes it 13.
  gate.allowed = gate.done + passes;
  // Cleared so that an `idle` left from the previous run cannot end the wait; the logic thread
  // must come back to gate_take, even when `passes` is 0.
  gate.idle = false;
  gate.changed.notify_all();
  gate.changed.wait(held, [&] { return gate.ended || (gate.done >= gate.allowed && gate.idle); });
  *ended = gate.ended;
  return gate.done;
}

void replay_feed_end() { gate_end(); }

bool replay_feed_over() {
  std::lock_guard<std::mutex> guard(s_replay.gate.lock);
  return s_replay.gate.ended;
}

bool replay_feed_borrow() {
  std::lock_guard<std::mutex> guard(s_replay.gate.lock);
  if (s_replay.gate.ended) return false;
  // Set under the same lock as the test of `ended`, so replay_feed_close either sees the loan and
  // waits for it, or has already made this call fail.
  s_replay.gate.borrowed = true;
  return true;
}

void replay_feed_return() {
  std::lock_guard<std::mutex> guard(s_replay.gate.lock);
  s_replay.gate.borrowed = false;
  s_replay.gate.changed.notify_all();
}

void replay_feed_close() {
  ReplayGateState& gate = s_replay.gate;
  std::unique_lock<std::mutex> held(gate.lock);
  gate.ended = true;
  gate.changed.notify_all();
  gate.changed.wait(held, [&] { return !gate.borrowed; });
}

uint64_t replay_feed_passes() {
  std::lock_guard<std::mutex> guard(s_replay.gate.lock);
  return s_replay.gate.done;
}

bool replay_feed_frame(std::vector<uint8_t>* rgba, int* width, int* height) {
  ReplayGateState& gate = s_replay.gate;
  std::unique_lock<std::mutex> held(gate.lock);
  if (gate.ended) return false;
  gate.frame_for_test = true;
  uint64_t target = ++gate.frames_asked;
  gate.changed.notify_all();
  gate.changed.wait(held, [&] { return gate.frames_done >= target || gate.ended; });
  // Tests the count, not `ended`: a frame finished just before the run ended is still returned.
  if (gate.frames_done < target) return false;
  *rgba = gate.pixels;
  *width = gate.width;
  *height = gate.height;
  return true;
}

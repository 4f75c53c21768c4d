// The input module's state: one record, s_input, with a part for each of its files. Each
// part is its file's own; only that file reads or writes it. Included by the module's
// sources alone.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/input/input_internal.h"

// input.cpp: the controllers' axes and hats, where the logic passes take their input from,
// and the values staged for the next pass's mark.
struct InputSharedState {
  // Every axis and hat of every controller, as the last update read them (main thread
  // writes, either thread reads).
  std::atomic<double> pad_axes[CONTROLLER_MAX][INPUT_PAD_AXES] = {};
  std::atomic<int> pad_hats[CONTROLLER_MAX][INPUT_PAD_HATS] = {};
  // Where the logic passes take their input from (INPUT_LIVE, _STAGED, _GIVEN): chosen by
  // the host before start-up, kept by input_init, put back by input_quit.
  std::atomic<int> source{INPUT_LIVE};
  // STAGED and GIVEN: the values the next logic pass's mark stores, under their lock;
  // bumped with each change, so a mark that finds nothing new stores nothing.
  std::mutex staged_lock;
  InputShared staged = {};
  uint64_t staged_generation = 0;
  uint64_t staged_taken = 0;         // logic thread: the generation its last mark stored
  bool pass_staged_changed = false;  // logic thread: its last mark stored new values

  // Every field above but `source` back to its value here, by its store or under its lock,
  // never made again in place: a game's own thread may read the axes as a run starts or ends.
  void reset() {
    for (auto& pad : pad_axes)
      for (std::atomic<double>& axis : pad) axis.store(0);
    for (auto& pad : pad_hats)
      for (std::atomic<int>& hat : pad) hat.store(0);
    std::lock_guard<std::mutex> guard(staged_lock);
    staged = {};
    staged_generation = staged_taken = 0;
    pass_staged_changed = false;
  }
};

// ---- input_edges.cpp: the table of counts ----

constexpr int KEY_PRESS = 0;
constexpr int KEY_RELEASE = KEY_PRESS + SDLK_LAST;
constexpr int MOUSE_PRESS = KEY_RELEASE + SDLK_LAST;  // indexed by button, 1 .. 3
constexpr int MOUSE_RELEASE = MOUSE_PRESS + INPUT_MOUSE_BUTTONS + 1;
constexpr int PAD_BUTTONS_ALL = CONTROLLER_MAX * INPUT_PAD_BUTTONS;
constexpr int PAD_PRESS = MOUSE_RELEASE + INPUT_MOUSE_BUTTONS + 1;
constexpr int PAD_RELEASE = PAD_PRESS + PAD_BUTTONS_ALL;
constexpr int WHEEL = PAD_RELEASE + PAD_BUTTONS_ALL;  // steps up minus steps down
constexpr int TEXT = WHEEL + 1;                        // bytes of text typed
constexpr int COUNT_MAX = TEXT + 1;
constexpr uint32_t TEXT_RING = 4096;  // the last bytes of text typed that are kept

// One loop's two latest copies of the table. Only the thread that marks a side reads and
// writes it. `quiet`: nothing changed between the two marks, so the previous copy is the
// current one (no copy is made when the generation stood still).
struct InputSide {
  uint32_t seen[2][COUNT_MAX];
  float mouse_x[2], mouse_y[2];
  uint32_t generation[2];
  int current;
  bool quiet;
};

// input_edges.cpp: the live table of counts, the text typed, and what each loop has seen.
struct InputEdgesState {
  // The live table (main thread writes, either reads). Counts wrap in unsigned arithmetic;
  // only differences between marks are ever used.
  std::atomic<uint32_t> live[COUNT_MAX] = {};
  std::atomic<float> live_mouse_x{0}, live_mouse_y{0};
  std::atomic<uint32_t> generation{0};  // bumped after every update that changed the table
  bool changed = false;                 // main thread: this update changed the table
  // The text itself: a ring of the last TEXT_RING bytes; live[TEXT] counts every byte.
  std::mutex text_lock;
  char text_ring[TEXT_RING] = {};  // guarded by text_lock
  uint32_t high_surrogate = 0;     // main thread: the first half of a pair
  // What each loop has seen: one side a loop, read and written only by the thread that
  // marks it.
  InputSide sides[2] = {};

  // Every field above back to its value here, by its store or under its lock, never made
  // again in place: a game's own thread may read the keys as a run starts or ends.
  void reset() {
    for (std::atomic<uint32_t>& count : live) count.store(0, std::memory_order_relaxed);
    live_mouse_x.store(0);
    live_mouse_y.store(0);
    generation.store(0);
    changed = false;
    {
      std::lock_guard<std::mutex> guard(text_lock);
      for (char& c : text_ring) c = 0;
    }
    high_surrogate = 0;
    for (InputSide& side : sides) side = InputSide{};
  }
};

// Defined in input_state.cpp, a file that calls nothing, so that each file reads its part
// without the files calling each other round. input_init and input_quit reset it whole,
// each part by its reset().
struct InputModule {
  InputSharedState shared;  // input.cpp
  InputEdgesState edges;    // input_edges.cpp
};
extern InputModule s_input;

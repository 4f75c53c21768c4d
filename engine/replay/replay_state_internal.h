// The replay module's state: one record, s_replay, with a part for each of its files that
// keeps state. Each part is its file's own; only that file reads or writes it. Included by
// the module's sources alone.
#pragma once
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/replay/replay_file.h"

// replay.cpp: what a run records or replays, and where it stands. The world holder's, as
// the entities are, but for the atomics, which either thread reads (replay.cpp says who
// touches what).
struct ReplayRunState {
  using Clock = std::chrono::steady_clock;

  // What the run does (ACTIVE_*), and the kind of the recording's next record as the logic
  // thread found it at its last turn or the main thread after its last step: the main
  // thread's view of whose turn it is.
  std::atomic<int> active{0};
  std::atomic<int> next{REPLAY_PASS};

  // Chosen before the run.
  bool record = false;
  std::string record_path;
  bool replay = false;
  std::string replay_path;
  ReplayReader reader;
  bool feed = false;
  double feed_step = 1.0;
  bool refused = false;
  std::string frames_folder;
  int frames_fps = 0;

  // The run.
  int logic_rate = 0;  // the rate whose step a fixed-rate run is given; 0: free-running
  ReplayWriter writer;
  bool writing = false;
  std::vector<uint32_t> words;
  std::vector<char> text;
  uint32_t ticks = 0;        // this pass's step in milliseconds, free-running
  uint64_t passes = 0;       // passes made
  double logic_seconds = 0;  // the logic's clock: the sum of the steps before this pass
  double checked_at = -1;    // the logic's clock at the last check recorded
  Clock::time_point flushed_at;
  uint64_t steps = 0;  // entry and leave steps made: the main thread's numbers restart from it
  std::string stopped;  // why the recording stopped early (a write failed)

  // Replaying.
  ReplayRecord pass;  // the recorded pass being replayed
  uint64_t checks = 0, differed = 0, last_agreed = 0;
  bool left = false;  // the run has been told where it left the recording
  bool reached_end = false;
  // The pace: the wall time and the logic time it is measured from, and the speed then.
  double paced_speed = -1;
  Clock::time_point paced_from;
  double paced_seconds = 0;
  Clock::time_point due;

  // Frames.
  double next_frame = 0;  // the logic time of the next frame to write
  uint64_t frames_written = 0;
};

// replay_gate.cpp: the gate between a test's thread, the logic thread and the main thread,
// under one lock and one condition variable.
struct ReplayGateState {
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
  uint64_t pokes = 0;     // the logic thread waits for the main thread
  bool borrowed = false;  // the test's thread holds the world (or is taking it)
};

// Defined in replay_state.cpp, a file that calls nothing, so that each file reads its part
// without the files calling each other round. Its parts are reset apart, each when no other
// thread can reach it: the run's at the run's end (replay_run_end), once the logic thread
// has ended; the gate's at the start of a run (gate_reset), since a test's thread may still
// be leaving its wait at the end of one.
struct ReplayModule {
  ReplayRunState run;    // replay.cpp
  ReplayGateState gate;  // replay_gate.cpp
  // The replay's pace (replay.cpp), which any thread may set at any time, a game's own as a
  // run ends among them: put back to 1 by a store at the run's end, never made again.
  std::atomic<double> speed{1.0};
};
extern ReplayModule s_replay;

// Recording and replaying a run: what the host asks at each pass and step, the checks of
// the world, the pace of a replay and its frames.
//
// Who touches what: the run's part of the record (s_replay.run) belongs to the world's
// holder, as the entities do: the logic thread at each pass, the main thread at each step it
// makes holding the world, and the main thread alone before the loops start and after they
// end, when it is reset whole. Its atomics (what the run does, the next record's kind) are
// read by either thread; the pace (s_replay.speed) any thread sets. The one exception is a recorded step the replay drops
// (replay_steps_settle), which the main thread takes while the logic thread waits for it
// (it announced the step through `next`). The gate (replay_gate.cpp, s_replay.gate) is shared
// under its own lock.
#include "engine/replay/replay_internal.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/core/core_internal.h"
#include "engine/entity/entity_internal.h"
#include "engine/input/input_internal.h"
#include "engine/mode/mode_internal.h"
#include "engine/platform/file.h"
#include "engine/platform/path.h"
#include "engine/replay/replay_gate.h"
#include "engine/replay/replay_state_internal.h"
#include "engine/video/video_internal.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int ACTIVE_RECORD = 1, ACTIVE_REPLAY = 2, ACTIVE_FEED = 4;
constexpr int ACTIVE_REFUSED = 8;  // the environment named a recording that cannot be read
constexpr double kCheckSeconds = 1.0 / 250;  // a check at least this far apart in logic time
constexpr auto kFlushEvery = std::chrono::milliseconds(250);
constexpr int kNoRestore = -2;

thread_local bool t_logic = false;  // this thread runs the logic passes of a recorded or replayed run

bool active(int what) { return (s_replay.run.active.load(std::memory_order_relaxed) & what) != 0; }

// ---- The checks of the world ----

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v * 0x9E3779B97F4A7C15ull;
  h = (h << 27 | h >> 37) * 0x94D049BB133111EBull;
  return h;
}

uint64_t bits(double d) {
  uint64_t b;
  memcpy(&b, &d, sizeof b);
  return b;
}

// What a check covers: the current mode, what the game published (engine_publish), and
// every live entity's slot, place, frame, image, team and flags. A velocity or a timer that
// differs shows in the places a pass later. Two lanes of multiply-xor, so the walk costs
// about what reading the records does.
uint32_t world_check() {
  constexpr uint64_t K1 = 0x9E3779B97F4A7C15ull, K2 = 0xC2B2AE3D27D4EB4Full;
  uint64_t a = mix(0x243F6A8885A308D3ull, g_mode_current.load()), b = g_entity_count.load();
  size_t size = 0;
  if (const auto* state = static_cast<const unsigned char*>(engine_publish_latest(&size))) {
    a = mix(a, size);
    for (size_t i = 0; i < size; i += 8) {
      uint64_t word = 0;
      memcpy(&word, state + i, std::min<size_t>(8, size - i));
      a = mix(a, word);
    }
  }
  for (unsigned i = 0; i < g_entity_high; i++) {
    const Entity& e = g_entities[i];
    if (i + 4 < g_entity_high) entity_prefetch(&g_entities[i + 4]);
    if (!e.active) continue;
    a = (a ^ bits(e.x)) * K1;
    b = (b ^ bits(e.y)) * K2;
    a = (a ^ (uint64_t(i) << 32 | uint32_t(e.frame))) * K1;
    b = (b ^ (uint64_t(uint32_t(e.image)) << 32 | uint32_t(e.team) << 2 | (e.hidden != 0) << 1 | (e.ghost != 0))) * K2;
  }
  uint64_t h = mix(a, b);
  return uint32_t(h ^ (h >> 32));
}

// ---- Log lines ----

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A count of passes, checks or bytes, past what 32 bits hold in a long free-running run.
std::string count(uint64_t n) { return std::to_string(n); }

const char* end_words(int reason) {
  return reason == REPLAY_END_ERROR ? "by an error" : reason == REPLAY_END_SIGNAL ? "by a signal" : "by the user";
}

// ---- Recording ----

void recorder_open() {
  ReplayRunState& run = s_replay.run;
  if (run.writing || !run.record || !run.stopped.empty()) return;
  ReplayHeader h;
  h.seed = engine_random_seed();
  h.logic_rate = run.logic_rate;
  h.window_w = video_window_width();
  h.window_h = video_window_height();
  h.stage_w = video_stage_width();
  h.stage_h = video_stage_height();
  h.words = input_words();
  run.words.assign(h.words, 0);
  run.text.assign(REPLAY_TEXT_MAX, 0);
  run.flushed_at = Clock::now();
  if (replay_write_open(&run.writer, run.record_path.c_str(), h)) {
    run.writing = true;
    return;
  }
  run.stopped = run.writer.error;
  engine_error_about("Could not create the recording.", run.stopped.c_str());
}

// A write that failed stops the recording, not the game: the log says where it stopped.
void recorder_check() {
  ReplayRunState& run = s_replay.run;
  if (!run.writer.failed || !run.writing) return;
  run.writing = false;
  run.stopped = run.record_path + ": " + run.writer.error;
  replay_write_abandon(&run.writer);
  log_write("[REPLAY] The recording stopped at pass ", count(run.passes).c_str(), ": ", run.stopped.c_str(),
            "\n");
}

void recorder_pass() {
  ReplayRunState& run = s_replay.run;
  if (!run.writing) return;
  bool changed = input_pass_words(run.words.data());
  uint32_t text = changed ? input_pass_text(run.text.data(), REPLAY_TEXT_MAX) : 0;
  bool check = run.logic_seconds - run.checked_at >= kCheckSeconds - 1e-9;
  if (check) run.checked_at = run.logic_seconds;
  replay_write_pass(&run.writer, run.logic_rate ? 0 : run.ticks, run.words.data(), changed,
                    run.text.data(), text, check, check ? world_check() : 0);
  Clock::time_point now = Clock::now();
  if (now - run.flushed_at >= kFlushEvery) {
    run.flushed_at = now;
    replay_write_flush(&run.writer);
  }
  recorder_check();
}

void recorder_close() {
  ReplayRunState& run = s_replay.run;
  if (!run.writing) {
    if (run.record && run.stopped.empty()) recorder_open();  // a run that made no step
    if (!run.writing) return;
  }
  int reason = engine_terminating() ? REPLAY_END_SIGNAL : g_error_count.load() > 0 ? REPLAY_END_ERROR : REPLAY_END_QUIT;
  bool ok = replay_write_close(&run.writer, reason, run.passes);
  run.writing = false;
  if (ok)
    log_write("[REPLAY] Recorded ", count(run.passes).c_str(), " passes to ",
              quoted(run.record_path).c_str(), " (", count(run.writer.bytes).c_str(), " bytes).\n");
  else
    log_write("[REPLAY] The recording stopped at its end: ", run.record_path.c_str(), ": ",
              run.writer.error.c_str(), "\n");
}

// ---- Replaying ----

// A recorded pass's time step: the rate's at a fixed rate, else its stored milliseconds.
double recorded_step(const ReplayRecord& pass) {
  int rate = s_replay.run.logic_rate;
  return rate ? 16.0 / rate : engine_time_step(0, pass.ticks);
}

// The logic time at which the next recorded pass starts.
double next_pass_seconds(const ReplayRecord& next) {
  ReplayRunState& run = s_replay.run;
  if (run.passes == 0) return 0;
  return run.logic_seconds + recorded_step(next) * 0.0625;
}

// The farthest a pass is put off, in nanoseconds: about 146 years, which a steady clock's
// time from now still holds (a speed just above 0 puts the next pass further than any
// clock counts; it waits until the speed changes).
constexpr int64_t kFarthestNs = int64_t(1) << 62;

// At a pace above 0, a pass is due when the wall time since the pace was set has caught up
// with the logic time since then, divided by the speed.
bool pass_due_later(double at_seconds) {
  ReplayRunState& run = s_replay.run;
  double speed = s_replay.speed.load();
  if (!(speed > 0)) {
    run.paced_speed = speed;
    return false;
  }
  Clock::time_point now = Clock::now();
  if (speed != run.paced_speed) {
    run.paced_speed = speed;
    run.paced_from = now;
    run.paced_seconds = at_seconds;
  }
  double ns = (at_seconds - run.paced_seconds) / speed * 1e9;
  std::chrono::nanoseconds offset(engine_trunc<int64_t>(ns, -kFarthestNs, kFarthestNs));
  run.due = run.paced_from + std::chrono::duration_cast<Clock::duration>(offset);
  return run.due - now > std::chrono::microseconds(500);
}

void tell_difference(uint64_t pass) {
  std::string where = pass == s_replay.run.last_agreed + 1 || s_replay.run.checks == 1
                          ? "it left the recording in that pass"
                          : "it left the recording between pass " + std::to_string(s_replay.run.last_agreed) +
                                " and pass " + std::to_string(pass);
  log_write("[REPLAY] The world differs from the recording after pass ", count(pass).c_str(), ": ", where.c_str(),
            ".\n");
}

void check_pass() {
  ReplayRunState& run = s_replay.run;
  if (!run.pass.has_check) return;
  run.checks++;
  if (world_check() == run.pass.check) {
    if (!run.left) run.last_agreed = run.passes;
    return;
  }
  run.differed++;
  if (!run.left) tell_difference(run.passes);
  run.left = true;
}

// The end of the recording reached by the logic thread: the run ends there, as it did.
int reach_end(const ReplayRecord& next) {
  ReplayRunState& run = s_replay.run;
  if (!run.reached_end) {
    run.reached_end = true;
    if (next.kind == REPLAY_END)
      log_write("[REPLAY] The recording ends after pass ", count(run.passes).c_str(), ", where its run was ended ",
                end_words(next.end_reason), ": so does this one.\n");
    else
      log_write("[REPLAY] The recording stops after pass ", count(run.passes).c_str(),
                " without the end of its run: this one ends there.\n");
  }
  return REPLAY_STOP;
}

void summary() {
  ReplayRunState& run = s_replay.run;
  const ReplayReader& r = run.reader;
  if (!run.reached_end && run.passes < r.passes)
    log_write("[REPLAY] The replay stopped after pass ", count(run.passes).c_str(), " of the recording's ",
              count(r.passes).c_str(), ".\n");
  if (run.differed == 0)
    log_write("[REPLAY] ", count(run.passes).c_str(), " passes replayed: all ", count(run.checks).c_str(),
              " checks of the world agreed.\n");
  else
    log_write("[REPLAY] ", count(run.passes).c_str(), " passes replayed: ", count(run.differed).c_str(),
              " of ", count(run.checks).c_str(), " checks of the world differed.\n");
}

// ---- Frames ----

bool frame_due_before(double next_seconds) {
  if (s_replay.run.frames_fps <= 0 || s_replay.run.passes == 0) return false;
  return next_seconds > s_replay.run.next_frame + 1e-9;
}

// The frame being drawn, as the next numbered PNG, written when the frame is whole (a
// write that fails is reported there, as a screenshot's is).
void write_frame() {
  char name[32];
  snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(s_replay.run.frames_written + 1));
  std::string path = s_replay.run.frames_folder + name;
  if (video_screenshot(path.c_str()) == 0) s_replay.run.frames_written++;
}

// The frame being drawn as RGBA pixels, rows top first, for a test.
std::vector<uint8_t> frame_pixels(int w, int h) {
  std::vector<unsigned char> rgb = video_read_pixels(w, h);
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; i++) {
    rgba[i * 4] = rgb[i * 3];
    rgba[i * 4 + 1] = rgb[i * 3 + 1];
    rgba[i * 4 + 2] = rgb[i * 3 + 2];
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

int replay_turn() {
  ReplayRunState& run = s_replay.run;
  if (run.frames_fps > 0 || run.replay) {
    ReplayRecord next = run.replay ? replay_peek(run.reader) : ReplayRecord();
    if (run.replay && (next.kind == REPLAY_ENTRY || next.kind == REPLAY_LEAVE)) {
      run.next.store(next.kind);
      return REPLAY_STEP_FIRST;
    }
    double at = next_pass_seconds(next);
    if (frame_due_before(at)) {
      entity_publish();  // the frame shows the world as this pass left it
      return REPLAY_FRAME_FIRST;
    }
    if (run.replay && next.kind != REPLAY_PASS) return reach_end(next);
    if (run.replay && !run.feed && pass_due_later(at)) return REPLAY_LATER;
  }
  // A test's run makes each switch before the pass after the one that asked for it.
  if (run.feed && !run.replay && (mode_entry_due() || mode_leave_due())) return REPLAY_STEP_FIRST;
  if (run.feed && !gate_take(!run.replay)) return REPLAY_WAIT;
  if (run.replay) {
    run.pass = replay_next(&run.reader);
    const ReplayReader& r = run.reader;
    if (r.words_changed || !r.text.empty())
      input_give_words(r.words.data(), r.text.data(), uint32_t(r.text.size()));
  }
  return REPLAY_GO;
}

// ---- Before the run ----

// The choices before a run are the main thread's before the loops start: a call during a
// run (from a handler, or another thread) would change what the loops read.
bool refused_in_run(const char* call) {
  if (!engine_run_going()) return false;
  engine_error((std::string(call) + " is called before engine_run.").c_str());
  return true;
}

int choose_record(const char* path) {
  int why = 0;
  FILE* file = platform_create_binary(path, &why);
  if (!file) {
    std::string about = std::string(path ? path : "(null)") + ": " + platform_open_reason(why);
    engine_error_about("Could not create the recording.", about.c_str());
    return -1;
  }
  fclose(file);
  s_replay.run.record = true;
  s_replay.run.record_path = path;
  return 0;
}

int choose_replay(const char* path) {
  std::string error;
  ReplayReader reader;
  if (!replay_read_file(&reader, path, &error)) {
    engine_error_about("Could not read the recording.", error.c_str());
    return -1;
  }
  if (reader.header.words != input_words()) {
    error = std::string(path) + ": recorded by an engine whose input is laid out otherwise";
    engine_error_about("Could not read the recording.", error.c_str());
    return -1;
  }
  s_replay.run.replay = true;
  s_replay.run.replay_path = path;
  s_replay.run.reader = std::move(reader);
  return 0;
}

int choose_frames(const char* folder, int fps) {
  ReplayRunState& run = s_replay.run;
  std::string about = std::string(folder ? folder : "(null)");
  if (fps < 1 || fps > 1000) {
    engine_error_about("Frames of a replay are written 1 to 1000 a second.", about.c_str());
    return -1;
  }
  int made = folder && *folder ? platform_make_folders(folder) : ENOENT;
  if (made != 0) {
    about += std::string(": ") + strerror(made);
    engine_error_about("Could not write frames to the folder.", about.c_str());
    return -1;
  }
  run.frames_folder = folder;
  char last = run.frames_folder.back();
  if (last != '/' && last != platform_separator()) run.frames_folder += platform_separator();
  run.frames_fps = fps;
  return 0;
}

}  // namespace

int engine_record(const char* path) { return refused_in_run("engine_record") ? -1 : choose_record(path); }
int engine_replay(const char* path) { return refused_in_run("engine_replay") ? -1 : choose_replay(path); }
int engine_set_replay_frames(const char* folder, int fps) {
  return refused_in_run("engine_set_replay_frames") ? -1 : choose_frames(folder, fps);
}

void engine_set_replay_speed(double speed) {
  if (!(speed >= 0) || std::isinf(speed)) {
    log_write("[REPLAY] A replay speed is 0 or more: the speed is kept.\n");
    return;
  }
  s_replay.speed.store(speed);
}

void replay_feed_start(double step_units) {
  s_replay.run.feed = true;
  s_replay.run.feed_step = step_units;
  gate_reset();  // before the run, when no thread waits there
}

// ---- The run ----

bool replay_replaying() { return active(ACTIVE_REPLAY | ACTIVE_FEED); }

// What the environment asks of any game's run (tools/tm-replay-frames uses them): a
// recording to make or to replay, its pace, and its frames.
void replay_from_environment() {
  ReplayRunState& run = s_replay.run;
  const char* record = getenv("TESSERMOOR_RECORD");
  const char* replay = getenv("TESSERMOOR_REPLAY");
  const char* speed = getenv("TESSERMOOR_REPLAY_SPEED");
  const char* frames = getenv("TESSERMOOR_REPLAY_FRAMES");
  const char* fps = getenv("TESSERMOOR_REPLAY_FPS");
  // A replay asked for and refused ends the run at its first pass: nobody is there to end a
  // game run without a window. It is read before the recording is made, which empties its
  // file: one file named for both is replayed, and recorded again.
  if (replay && *replay && !run.replay && choose_replay(replay) != 0) {
    run.refused = true;
    return;
  }
  if (record && *record && !run.record) choose_record(record);
  if (speed && *speed) engine_set_replay_speed(strtod(speed, nullptr));
  if (frames && *frames && run.replay) choose_frames(frames, fps && *fps ? atoi(fps) : 30);
}

void replay_run_start(int logic_rate) {
  ReplayRunState& run = s_replay.run;
  if (!run.feed) replay_from_environment();
  int flags = (run.record ? ACTIVE_RECORD : 0) | (run.replay ? ACTIVE_REPLAY : 0) |
              (run.feed ? ACTIVE_FEED : 0) | (run.refused ? ACTIVE_REFUSED : 0);
  if (!flags) return;
  run.logic_rate = logic_rate;
  // A test's passes are the rate's steps, or sixtieths of a second free-running.
  if (run.feed && !(run.feed_step > 0)) run.feed_step = logic_rate ? 16.0 / logic_rate : 16.0 / 60;
  if (run.replay) {
    const ReplayHeader& h = run.reader.header;
    engine_set_seed(h.seed);
    video_set_window_size(h.window_w, h.window_h);
    video_set_stage_size(h.stage_w, h.stage_h);
    run.logic_rate = h.logic_rate;
    std::string rate = h.logic_rate ? "at " + std::to_string(h.logic_rate) + " a second" : "free-running";
    log_write("[REPLAY] Replaying ", quoted(run.replay_path).c_str(), ": ", count(run.reader.passes).c_str(),
              " passes, ", rate.c_str(), ".\n");
    if (!run.reader.ended)
      log_write("[REPLAY] ", quoted(run.replay_path).c_str(), " is cut short (", run.reader.note.c_str(),
                "): it replays as far as it goes.\n");
    run.next.store(replay_peek(run.reader).kind);
  }
  if (run.record) log_write("[REPLAY] Recording the run to ", quoted(run.record_path).c_str(), ".\n");
  if (run.frames_fps > 0)
    log_write("[REPLAY] Writing frames to ", quoted(run.frames_folder).c_str(), " at ", run.frames_fps,
              " a second.\n");
  input_set_source(run.replay || run.feed ? INPUT_GIVEN : INPUT_STAGED);
  if (!run.feed) gate_reset();  // no test's thread can be waiting there
  run.active.store(flags);
}

void replay_run_end() {
  ReplayRunState& run = s_replay.run;
  if (run.active.load()) {
    if (run.record) recorder_close();
    if (run.replay) summary();
    if (run.frames_fps > 0)
      log_write("[REPLAY] Wrote ", count(run.frames_written).c_str(), " frames to ",
                quoted(run.frames_folder).c_str(), ".\n");
    gate_end();
  }
  engine_reset_record(s_replay.run);
  s_replay.speed.store(1.0);
}

// ---- The logic thread ----

int replay_pass_turn() {
  if (!s_replay.run.active.load(std::memory_order_relaxed)) return REPLAY_GO;
  if (active(ACTIVE_REFUSED)) return REPLAY_STOP;
  t_logic = true;
  s_replay.run.ticks = 0;
  return replay_turn();
}

bool replay_pass_wait(int turn) {
  ReplayRunState& run = s_replay.run;
  switch (turn) {
    case REPLAY_STEP_FIRST:
      gate_poke();
      break;
    case REPLAY_FRAME_FIRST:
      // Drawn or not (the run may be ending), the frame is not asked again.
      gate_frame_wait();
      run.next_frame += 1.0 / run.frames_fps;
      break;
    case REPLAY_LATER:
      while (g_running.load()) {
        Clock::time_point now = Clock::now();
        if (now >= run.due || s_replay.speed.load() != run.paced_speed) break;
        std::this_thread::sleep_for(std::min<Clock::duration>(run.due - now, std::chrono::milliseconds(10)));
      }
      break;
    case REPLAY_WAIT:
      gate_wait_pass();
      break;
    case REPLAY_STOP:
      engine_quit();
      return false;
    default:
      break;
  }
  return g_running.load() != 0;
}

double replay_time_step(double measured, uint32_t ticks) {
  ReplayRunState& run = s_replay.run;
  if (!run.active.load(std::memory_order_relaxed)) return measured;
  double step = measured;
  if (run.replay)
    step = recorded_step(run.pass);
  else if (run.feed)
    step = run.feed_step;
  else if (run.logic_rate)
    step = 16.0 / run.logic_rate;
  run.ticks = ticks;
  run.logic_seconds += step * 0.0625;
  return step;
}

void replay_pass_done() {
  ReplayRunState& run = s_replay.run;
  if (!run.active.load(std::memory_order_relaxed)) return;
  run.passes++;
  if (run.record) recorder_pass();
  if (run.replay) check_pass();
}

bool replay_logic_seconds(double* seconds) {
  if (!t_logic || !s_replay.run.active.load(std::memory_order_relaxed)) return false;
  *seconds = s_replay.run.logic_seconds;
  return true;
}

// ---- The main thread ----

bool replay_step_ready(ReplayKind kind) {
  if (!active(ACTIVE_REPLAY)) return true;
  return s_replay.run.next.load() == kind;
}

int replay_step_begin(ReplayKind kind) {
  ReplayRunState& run = s_replay.run;
  if (!run.active.load(std::memory_order_relaxed)) return kNoRestore;
  if (run.replay) {
    replay_next(&run.reader);
    run.next.store(replay_peek(run.reader).kind);
  }
  if (run.record) {
    recorder_open();
    if (run.writing) replay_write_step(&run.writer, kind);
  }
  engine_random_restart(++run.steps);
  return input_read_as(INPUT_READ_PASS);
}

void replay_step_end(int restore) {
  if (restore != kNoRestore) input_read_as(restore);
}

bool replay_steps_settle() {
  ReplayRunState& run = s_replay.run;
  if (!active(ACTIVE_REPLAY)) return false;
  // The next record first: a step announced there has the logic thread waiting, so the
  // switch state read after it is final.
  int next = run.next.load();
  // An entry due (the first, or after a leave) holds the logic thread until it is made; a
  // recording that ends there (its run stopped between the steps, or was cut short) gives
  // none: the run ends where the recording does.
  if (mode_armed() && (next == REPLAY_END || next == REPLAY_EOF)) {
    reach_end(replay_peek(run.reader));
    engine_quit();
    return false;
  }
  if ((next != REPLAY_ENTRY || mode_entry_due()) && (next != REPLAY_LEAVE || mode_leave_due())) return false;
  if (!run.left)
    log_write("[REPLAY] The run left the recording after pass ", count(run.passes).c_str(), ": the recording ",
              next == REPLAY_ENTRY ? "enters a mode" : "leaves a mode", " there, which the replay did not ask for.\n");
  run.left = true;
  replay_next(&run.reader);
  run.next.store(replay_peek(run.reader).kind);
  return true;
}

bool replay_draws() { return !active(ACTIVE_REPLAY | ACTIVE_FEED) || video_shown(); }

bool replay_frame_due() { return s_replay.run.active.load(std::memory_order_relaxed) && gate_frame_due(); }

void replay_frame_drawn() {
  std::vector<uint8_t> pixels;
  int w = video_window_width(), h = video_window_height();
  // A test's frame is read for it; the frames of engine_set_replay_frames are screenshots.
  if (gate_frame_for_test())
    pixels = frame_pixels(w, h);
  else
    write_frame();
  gate_frame_done(&pixels, w, h);
}

void replay_main_idle() {
  if (active(ACTIVE_REPLAY | ACTIVE_FEED)) gate_main_idle();
}

// Recording and replaying a run: what the host asks at each pass and step, the checks of
// the world, the pace of a replay and its frames.
//
// Who touches what: the run's record (s_replay) belongs to the world's holder, as the
// entities do: the logic thread at each pass, the main thread at each step it makes holding
// the world, and the main thread alone before the loops start and after they end, when it
// is reset whole. Its atomics (what the run does, the speed, the next record's kind) are read
// by either thread. The one exception is a recorded step the replay drops
// (replay_steps_settle), which the main thread takes while the logic thread waits for it
// (it announced the step through `next`). The gate (replay_gate.cpp) is shared under its
// own lock.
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
#include "engine/video/video_internal.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int ACTIVE_RECORD = 1, ACTIVE_REPLAY = 2, ACTIVE_FEED = 4;
constexpr int ACTIVE_REFUSED = 8;  // the environment named a recording that cannot be read
constexpr double kCheckSeconds = 1.0 / 250;  // a check at least this far apart in logic time
constexpr auto kFlushEvery = std::chrono::milliseconds(250);
constexpr int kNoRestore = -2;

struct ReplayState {
  // What the run does (ACTIVE_*), the replay's pace, and the kind of the recording's next
  // record as the logic thread found it at its last turn or the main thread after its last
  // step: the main thread's view of whose turn it is.
  std::atomic<int> active{0};
  std::atomic<double> speed{1.0};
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
ReplayState s_replay;

thread_local bool t_logic = false;  // this thread runs the logic passes of a recorded or replayed run

bool active(int what) { return (s_replay.active.load(std::memory_order_relaxed) & what) != 0; }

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
  if (s_replay.writing || !s_replay.record || !s_replay.stopped.empty()) return;
  ReplayHeader h;
  h.seed = engine_random_seed();
  h.logic_rate = s_replay.logic_rate;
  h.window_w = video_window_width();
  h.window_h = video_window_height();
  h.stage_w = video_stage_width();
  h.stage_h = video_stage_height();
  h.words = input_words();
  s_replay.words.assign(h.words, 0);
  s_replay.text.assign(REPLAY_TEXT_MAX, 0);
  s_replay.flushed_at = Clock::now();
  if (replay_write_open(&s_replay.writer, s_replay.record_path.c_str(), h)) {
    s_replay.writing = true;
    return;
  }
  s_replay.stopped = s_replay.writer.error;
  engine_error_about("Could not create the recording.", s_replay.stopped.c_str());
}

// A write that failed stops the recording, not the game: the log says where it stopped.
void recorder_check() {
  if (!s_replay.writer.failed || !s_replay.writing) return;
  s_replay.writing = false;
  s_replay.stopped = s_replay.record_path + ": " + s_replay.writer.error;
  replay_write_abandon(&s_replay.writer);
  log_write("[REPLAY] The recording stopped at pass ", count(s_replay.passes).c_str(), ": ", s_replay.stopped.c_str(),
            "\n");
}

void recorder_pass() {
  if (!s_replay.writing) return;
  bool changed = input_pass_words(s_replay.words.data());
  uint32_t text = changed ? input_pass_text(s_replay.text.data(), REPLAY_TEXT_MAX) : 0;
  bool check = s_replay.logic_seconds - s_replay.checked_at >= kCheckSeconds - 1e-9;
  if (check) s_replay.checked_at = s_replay.logic_seconds;
  replay_write_pass(&s_replay.writer, s_replay.logic_rate ? 0 : s_replay.ticks, s_replay.words.data(), changed,
                    s_replay.text.data(), text, check, check ? world_check() : 0);
  Clock::time_point now = Clock::now();
  if (now - s_replay.flushed_at >= kFlushEvery) {
    s_replay.flushed_at = now;
    replay_write_flush(&s_replay.writer);
  }
  recorder_check();
}

void recorder_close() {
  if (!s_replay.writing) {
    if (s_replay.record && s_replay.stopped.empty()) recorder_open();  // a run that made no step
    if (!s_replay.writing) return;
  }
  int reason = engine_terminating() ? REPLAY_END_SIGNAL : g_error_count.load() > 0 ? REPLAY_END_ERROR : REPLAY_END_QUIT;
  bool ok = replay_write_close(&s_replay.writer, reason, s_replay.passes);
  s_replay.writing = false;
  if (ok)
    log_write("[REPLAY] Recorded ", count(s_replay.passes).c_str(), " passes to ",
              quoted(s_replay.record_path).c_str(), " (", count(s_replay.writer.bytes).c_str(), " bytes).\n");
  else
    log_write("[REPLAY] The recording stopped at its end: ", s_replay.record_path.c_str(), ": ",
              s_replay.writer.error.c_str(), "\n");
}

// ---- Replaying ----

// The logic time at which the next recorded pass starts.
double next_pass_seconds(const ReplayRecord& next) {
  if (s_replay.passes == 0) return 0;
  double step = s_replay.logic_rate ? 16.0 / s_replay.logic_rate : next.ticks / 62.5;
  return s_replay.logic_seconds + step * 0.0625;
}

// The farthest a pass is put off, in nanoseconds: about 146 years, which a steady clock's
// time from now still holds (a speed just above 0 puts the next pass further than any
// clock counts; it waits until the speed changes).
constexpr int64_t kFarthestNs = int64_t(1) << 62;

// At a pace above 0, a pass is due when the wall time since the pace was set has caught up
// with the logic time since then, divided by the speed.
bool pass_due_later(double at_seconds) {
  double speed = s_replay.speed.load();
  if (!(speed > 0)) {
    s_replay.paced_speed = speed;
    return false;
  }
  Clock::time_point now = Clock::now();
  if (speed != s_replay.paced_speed) {
    s_replay.paced_speed = speed;
    s_replay.paced_from = now;
    s_replay.paced_seconds = at_seconds;
  }
  double ns = (at_seconds - s_replay.paced_seconds) / speed * 1e9;
  std::chrono::nanoseconds offset(engine_trunc<int64_t>(ns, -kFarthestNs, kFarthestNs));
  s_replay.due = s_replay.paced_from + std::chrono::duration_cast<Clock::duration>(offset);
  return s_replay.due - now > std::chrono::microseconds(500);
}

void tell_difference(uint64_t pass) {
  std::string where = pass == s_replay.last_agreed + 1 || s_replay.checks == 1
                          ? "it left the recording in that pass"
                          : "it left the recording between pass " + std::to_string(s_replay.last_agreed) +
                                " and pass " + std::to_string(pass);
  log_write("[REPLAY] The world differs from the recording after pass ", count(pass).c_str(), ": ", where.c_str(),
            ".\n");
}

void check_pass() {
  if (!s_replay.pass.has_check) return;
  s_replay.checks++;
  if (world_check() == s_replay.pass.check) {
    if (!s_replay.left) s_replay.last_agreed = s_replay.passes;
    return;
  }
  s_replay.differed++;
  if (!s_replay.left) tell_difference(s_replay.passes);
  s_replay.left = true;
}

// The end of the recording reached by the logic thread: the run ends there, as it did.
int reach_end(const ReplayRecord& next) {
  if (!s_replay.reached_end) {
    s_replay.reached_end = true;
    if (next.kind == REPLAY_END)
      log_write("[REPLAY] The recording ends after pass ", count(s_replay.passes).c_str(), ", where its run was ended ",
                end_words(next.end_reason), ": so does this one.\n");
    else
      log_write("[REPLAY] The recording stops after pass ", count(s_replay.passes).c_str(),
                " without the end of its run: this one ends there.\n");
  }
  return REPLAY_STOP;
}

void summary() {
  const ReplayReader& r = s_replay.reader;
  if (!s_replay.reached_end && s_replay.passes < r.passes)
    log_write("[REPLAY] The replay stopped after pass ", count(s_replay.passes).c_str(), " of the recording's ",
              count(r.passes).c_str(), ".\n");
  if (s_replay.differed == 0)
    log_write("[REPLAY] ", count(s_replay.passes).c_str(), " passes replayed: all ", count(s_replay.checks).c_str(),
              " checks of the world agreed.\n");
  else
    log_write("[REPLAY] ", count(s_replay.passes).c_str(), " passes replayed: ", count(s_replay.differed).c_str(),
              " of ", count(s_replay.checks).c_str(), " checks of the world differed.\n");
}

// ---- Frames ----

bool frame_due_before(double next_seconds) {
  if (s_replay.frames_fps <= 0 || s_replay.passes == 0) return false;
  return next_seconds > s_replay.next_frame + 1e-9;
}

// The frame being drawn, as the next numbered PNG, written when the frame is whole (a
// write that fails is reported there, as a screenshot's is).
void write_frame() {
  char name[32];
  snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(s_replay.frames_written + 1));
  std::string path = s_replay.frames_folder + name;
  if (video_screenshot(path.c_str()) == 0) s_replay.frames_written++;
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
  if (s_replay.frames_fps > 0 || s_replay.replay) {
    ReplayRecord next = s_replay.replay ? replay_peek(s_replay.reader) : ReplayRecord();
    if (s_replay.replay && (next.kind == REPLAY_ENTRY || next.kind == REPLAY_LEAVE)) {
      s_replay.next.store(next.kind);
      return REPLAY_STEP_FIRST;
    }
    double at = next_pass_seconds(next);
    if (frame_due_before(at)) {
      entity_publish();  // the frame shows the world as this pass left it
      return REPLAY_FRAME_FIRST;
    }
    if (s_replay.replay && next.kind != REPLAY_PASS) return reach_end(next);
    if (s_replay.replay && !s_replay.feed && pass_due_later(at)) return REPLAY_LATER;
  }
  // A test's run makes each switch before the pass after the one that asked for it.
  if (s_replay.feed && !s_replay.replay && (mode_entry_due() || mode_leave_due())) return REPLAY_STEP_FIRST;
  if (s_replay.feed && !gate_take(!s_replay.replay)) return REPLAY_WAIT;
  if (s_replay.replay) {
    s_replay.pass = replay_next(&s_replay.reader);
    const ReplayReader& r = s_replay.reader;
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
  s_replay.record = true;
  s_replay.record_path = path;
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
  s_replay.replay = true;
  s_replay.replay_path = path;
  s_replay.reader = std::move(reader);
  return 0;
}

int choose_frames(const char* folder, int fps) {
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
  s_replay.frames_folder = folder;
  char last = s_replay.frames_folder.back();
  if (last != '/' && last != platform_separator()) s_replay.frames_folder += platform_separator();
  s_replay.frames_fps = fps;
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
  s_replay.feed = true;
  s_replay.feed_step = step_units;
  gate_reset();  // before the run, when no thread waits there
}

// ---- The run ----

bool replay_active() { return s_replay.active.load(std::memory_order_relaxed) != 0; }
bool replay_replaying() { return active(ACTIVE_REPLAY | ACTIVE_FEED); }

// What the environment asks of any game's run (tools/tm-replay-frames uses them): a
// recording to make or to replay, its pace, and its frames.
void replay_from_environment() {
  const char* record = getenv("TESSERMOOR_RECORD");
  const char* replay = getenv("TESSERMOOR_REPLAY");
  const char* speed = getenv("TESSERMOOR_REPLAY_SPEED");
  const char* frames = getenv("TESSERMOOR_REPLAY_FRAMES");
  const char* fps = getenv("TESSERMOOR_REPLAY_FPS");
  // A replay asked for and refused ends the run at its first pass: nobody is there to end a
  // game run without a window. It is read before the recording is made, which empties its
  // file: one file named for both is replayed, and recorded again.
  if (replay && *replay && !s_replay.replay && choose_replay(replay) != 0) {
    s_replay.refused = true;
    return;
  }
  if (record && *record && !s_replay.record) choose_record(record);
  if (speed && *speed) engine_set_replay_speed(strtod(speed, nullptr));
  if (frames && *frames && s_replay.replay) choose_frames(frames, fps && *fps ? atoi(fps) : 30);
}

void replay_run_start(int logic_rate) {
  if (!s_replay.feed) replay_from_environment();
  int flags = (s_replay.record ? ACTIVE_RECORD : 0) | (s_replay.replay ? ACTIVE_REPLAY : 0) |
              (s_replay.feed ? ACTIVE_FEED : 0) | (s_replay.refused ? ACTIVE_REFUSED : 0);
  if (!flags) return;
  s_replay.logic_rate = logic_rate;
  // A test's passes are the rate's steps, or sixtieths of a second free-running.
  if (s_replay.feed && !(s_replay.feed_step > 0)) s_replay.feed_step = logic_rate ? 16.0 / logic_rate : 16.0 / 60;
  if (s_replay.replay) {
    const ReplayHeader& h = s_replay.reader.header;
    engine_set_seed(h.seed);
    video_set_window_size(h.window_w, h.window_h);
    video_set_stage_size(h.stage_w, h.stage_h);
    s_replay.logic_rate = h.logic_rate;
    std::string rate = h.logic_rate ? "at " + std::to_string(h.logic_rate) + " a second" : "free-running";
    log_write("[REPLAY] Replaying ", quoted(s_replay.replay_path).c_str(), ": ", count(s_replay.reader.passes).c_str(),
              " passes, ", rate.c_str(), ".\n");
    if (!s_replay.reader.ended)
      log_write("[REPLAY] ", quoted(s_replay.replay_path).c_str(), " is cut short (", s_replay.reader.note.c_str(),
                "): it replays as far as it goes.\n");
    s_replay.next.store(replay_peek(s_replay.reader).kind);
  }
  if (s_replay.record) log_write("[REPLAY] Recording the run to ", quoted(s_replay.record_path).c_str(), ".\n");
  if (s_replay.frames_fps > 0)
    log_write("[REPLAY] Writing frames to ", quoted(s_replay.frames_folder).c_str(), " at ", s_replay.frames_fps,
              " a second.\n");
  input_set_source(s_replay.replay || s_replay.feed ? INPUT_GIVEN : INPUT_STAGED);
  if (!s_replay.feed) gate_reset();  // no test's thread can be waiting there
  s_replay.active.store(flags);
}

void replay_run_end() {
  if (s_replay.active.load()) {
    if (s_replay.record) recorder_close();
    if (s_replay.replay) summary();
    if (s_replay.frames_fps > 0)
      log_write("[REPLAY] Wrote ", count(s_replay.frames_written).c_str(), " frames to ",
                quoted(s_replay.frames_folder).c_str(), ".\n");
    gate_end();
  }
  engine_reset_record(s_replay);
}

// ---- The logic thread ----

int replay_pass_turn() {
  if (!s_replay.active.load(std::memory_order_relaxed)) return REPLAY_GO;
  if (active(ACTIVE_REFUSED)) return REPLAY_STOP;
  t_logic = true;
  s_replay.ticks = 0;
  return replay_turn();
}

bool replay_pass_wait(int turn) {
  switch (turn) {
    case REPLAY_STEP_FIRST:
      gate_poke();
      break;
    case REPLAY_FRAME_FIRST:
      // Drawn or not (the run may be ending), the frame is not asked again.
      gate_frame_wait();
      s_replay.next_frame += 1.0 / s_replay.frames_fps;
      break;
    case REPLAY_LATER:
      while (g_running.load()) {
        Clock::time_point now = Clock::now();
        if (now >= s_replay.due || s_replay.speed.load() != s_replay.paced_speed) break;
        std::this_thread::sleep_for(std::min<Clock::duration>(s_replay.due - now, std::chrono::milliseconds(10)));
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
  if (!s_replay.active.load(std::memory_order_relaxed)) return measured;
  double step = measured;
  if (s_replay.replay)
    step = s_replay.logic_rate ? 16.0 / s_replay.logic_rate : s_replay.pass.ticks / 62.5;
  else if (s_replay.feed)
    step = s_replay.feed_step;
  else if (s_replay.logic_rate)
    step = 16.0 / s_replay.logic_rate;
  s_replay.ticks = ticks;
  s_replay.logic_seconds += step * 0.0625;
  return step;
}

void replay_pass_done() {
  if (!s_replay.active.load(std::memory_order_relaxed)) return;
  s_replay.passes++;
  if (s_replay.record) recorder_pass();
  if (s_replay.replay) check_pass();
}

bool replay_logic_seconds(double* seconds) {
  if (!t_logic || !s_replay.active.load(std::memory_order_relaxed)) return false;
  *seconds = s_replay.logic_seconds;
  return true;
}

// ---- The main thread ----

bool replay_step_ready(ReplayKind kind) {
  if (!active(ACTIVE_REPLAY)) return true;
  return s_replay.next.load() == kind;
}

int replay_step_begin(ReplayKind kind) {
  if (!s_replay.active.load(std::memory_order_relaxed)) return kNoRestore;
  if (s_replay.replay) {
    replay_next(&s_replay.reader);
    s_replay.next.store(replay_peek(s_replay.reader).kind);
  }
  if (s_replay.record) {
    recorder_open();
    if (s_replay.writing) replay_write_step(&s_replay.writer, kind);
  }
  engine_random_restart(++s_replay.steps);
  return input_read_as(INPUT_READ_PASS);
}

void replay_step_end(int restore) {
  if (restore != kNoRestore) input_read_as(restore);
}

bool replay_steps_settle() {
  if (!active(ACTIVE_REPLAY)) return false;
  // The next record first: a step announced there has the logic thread waiting, so the
  // switch state read after it is final.
  int next = s_replay.next.load();
  // An entry due (the first, or after a leave) holds the logic thread until it is made; a
  // recording that ends there (its run stopped between the steps, or was cut short) gives
  // none: the run ends where the recording does.
  if (mode_armed() && (next == REPLAY_END || next == REPLAY_EOF)) {
    reach_end(replay_peek(s_replay.reader));
    engine_quit();
    return false;
  }
  if ((next != REPLAY_ENTRY || mode_entry_due()) && (next != REPLAY_LEAVE || mode_leave_due())) return false;
  if (!s_replay.left)
    log_write("[REPLAY] The run left the recording after pass ", count(s_replay.passes).c_str(), ": the recording ",
              next == REPLAY_ENTRY ? "enters a mode" : "leaves a mode", " there, which the replay did not ask for.\n");
  s_replay.left = true;
  replay_next(&s_replay.reader);
  s_replay.next.store(replay_peek(s_replay.reader).kind);
  return true;
}

bool replay_draws() { return !active(ACTIVE_REPLAY | ACTIVE_FEED) || video_shown(); }

bool replay_frame_due() { return s_replay.active.load(std::memory_order_relaxed) && gate_frame_due(); }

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

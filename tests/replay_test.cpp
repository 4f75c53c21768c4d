// Recording a run and replaying it. A probe game whose logic reads the keys, the pointer,
// typed text, the time steps and engine_random, spawns and kills entities and switches
// modes on a key keeps a hash of what each pass saw and did. Played with real X events
// while it records, then replayed twice as fast as it goes: each replay's hashes are the
// played run's, pass for pass, and so are its mode lines. Then: a game that reads the wall
// clock, told where it left the recording; a run killed in the middle, whose recording
// replays as far as it went; files that are no recordings; the pace of a replay.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/replay/replay_file.h"
#include "engine/tessermoor.h"
#include "engine/testing.h"
#include "tests/engine_seam.h"
#include "tests/x11_driver.h"

using namespace tmtest;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kCaption = "Replay Probe";

// ---- The probe game ----

// What the logic saw and did, a hash a pass (the logic thread writes it; the test reads it
// after the run).
std::vector<uint64_t> s_trace;
std::vector<EntityRef> s_movers;  // the logic's own list of what it spawned
int s_mode_a = 0, s_mode_b = 0;
int s_wall_from = -1;  // the wall-clock game: from this pass on a mover's x is the time
int s_kill_at = -1;    // the crashing game: the process is killed in this pass
std::atomic<int> s_pass{0};

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xBF58476D1CE4E5B9ull;
}

uint64_t bits(double d) {
  uint64_t b;
  memcpy(&b, &d, sizeof b);
  return b;
}

struct Mover {
  double life;  // time units left
};

int mover_action() {
  Entity* e = g_entity_current;
  Mover& m = entity_data<Mover>(e);
  m.life -= g_time_step;
  e->vel_x += engine_random_real() - 0.5;
  if (s_wall_from >= 0 && s_pass.load() + 1 >= s_wall_from)  // the pass counter moves after the actions
    e->x = double(Clock::now().time_since_epoch().count() % 1000003);
  return m.life > 0;  // gone when its time is up
}

void spawn(double x, double y) {
  entity_create(mover_action);
  Entity* e = g_entity_last;
  if (!e) return;
  e->x = x;
  e->y = y;
  e->vel_y = engine_random_range(-3, 3);
  entity_data<Mover>(e).life = engine_random_range(8, 40);
  s_movers.push_back(entity_ref(e));
}

// The enter handlers draw from the main thread's numbers: a replay gives them the same.
void play_enter() {
  s_movers.clear();
  for (int i = 0; i < 4; i++) spawn(engine_random_range(0, 320), engine_random_range(0, 240));
}

void play_update() {
  if (input_key_pressed(SDLK_SPACE)) spawn(160, 120);
  if (input_mouse_pressed(1)) spawn(input_mouse_x(), input_mouse_y());
  if (input_key_down(SDLK_RIGHT) && engine_random_range(0, 9) == 0) spawn(engine_random_range(0, 320), 10);
  if (engine_random_range(0, 59) == 0) spawn(engine_random_range(0, 320), engine_random_range(0, 240));
  if (input_key_pressed(SDLK_m)) mode_change(g_mode_current == unsigned(s_mode_a) ? s_mode_b : s_mode_a);
}

// Frames draw what the passes left, and take numbers of their own from the main thread,
// as many as they please: the logic's are not touched by them.
void play_draw() {
  for (int i = 0; i < entity_view_count(); i++) {
    const EntityView* v = entity_view(i);
    draw_rect(v->x, v->y, 4, 4, engine_random_real(), 0.5, 0.5, 1);
  }
}

// A global mode's update, every pass: the hash of what this pass saw and did.
void trace_update() {
  s_pass++;
  uint64_t h = mix(s_trace.empty() ? 0 : s_trace.back(), bits(g_time_step.load()));
  h = mix(h, bits(g_axis_x.load()) ^ bits(g_axis_y.load()) << 1);
  h = mix(h, uint64_t(input_key_down(SDLK_RIGHT)) | uint64_t(input_key_pressed(SDLK_SPACE)) << 1 |
                 uint64_t(input_mouse_down(1)) << 2 | uint64_t(input_mouse_pressed(1)) << 3);
  h = mix(h, bits(input_mouse_x()) ^ bits(input_mouse_y()) << 7);
  char text[64];
  int n = input_text(text, sizeof text);
  for (int i = 0; i < n; i++) h = mix(h, uint8_t(text[i]));
  h = mix(h, engine_random());
  h = mix(h, g_mode_current.load());
  for (EntityRef ref : s_movers)
    if (Entity* e = entity_get(ref)) h = mix(mix(h, bits(e->x)), bits(e->y));
  s_trace.push_back(h);
  if (s_pass.load() == s_kill_at) raise(SIGKILL);
}

void create_probe(int logic_rate) {
  mode_reset();
  s_trace.clear();
  s_movers.clear();
  s_pass = 0;
  g_caption = kCaption;
  engine_set_frame_limit(60);
  engine_set_logic_rate(logic_rate);
  s_mode_a = mode_create_2d(play_enter, play_update, nullptr, play_draw);
  s_mode_b = mode_create_2d(play_enter, play_update, nullptr, play_draw);
  mode_make_global(mode_create(nullptr, trace_update, nullptr));
}

std::vector<std::string> mode_lines(const std::string& log) {
  std::vector<std::string> lines;
  for (const std::string& line : split_lines(log))
    if (line.rfind("[MODE] ", 0) == 0) lines.push_back(line);
  return lines;
}

// A player, from a thread of its own through a display connection of its own, for
// `seconds`: walks right, moves the pointer and clicks, taps Space, types, switches modes.
void play(tmx::Driver& x, double seconds) {
  Display* dpy = x.display();
  Window w = tmx::find_window(dpy, kCaption), child = 0;
  int rx = 0, ry = 0;
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &rx, &ry, &child);
  Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (int step = 0; Clock::now() < end; step++) {
    switch (step % 8) {
      case 0: x.key(XK_Right, true); break;
      case 1: x.key(XK_Right, false); break;
      case 2:
        XTestFakeMotionEvent(dpy, -1, rx + 40 + step * 13 % 560, ry + 30 + step * 29 % 420, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, 1, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, 0, CurrentTime);
        XSync(dpy, 0);
        break;
      case 3: x.tap(XK_space); break;
      case 4: x.tap(step % 16 == 4 ? XK_m : XK_q); break;
      case 5: x.tap(XK_a); break;
      case 6: XTestFakeMotionEvent(dpy, -1, rx + 600 - step * 7 % 560, ry + 200, CurrentTime); XSync(dpy, 0); break;
      default: break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(37 + step * 11 % 50));
  }
  x.tap(XK_Escape);
}

// The engine on this thread while the player plays from another; the run's wall time.
double play_run(double seconds) {
  Clock::time_point start = Clock::now();
  std::thread user([seconds] {
    tmx::Driver x;
    if (x.attach(kCaption))
      play(x, seconds);
    else
      ADD_FAILURE() << "the window never came";
    tmx::wait_for([] { return !g_running.load(); }, 30);
    g_running = 0;
  });
  engine_run();
  user.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Replays `path` as fast as it goes, the game's modes made by `setup`; the run's log.
std::string replayed_log(void (*setup)(), const char* path) {
  setup();
  if (engine_replay(path) != 0) return "engine_replay refused " + std::string(path);
  engine_set_replay_speed(0);
  engine_run();
  return read_file("tmlog.txt");
}

double timed_run() {
  Clock::time_point start = Clock::now();
  engine_run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class Replay : public EngineFixture {
 protected:
  void SetUp() override { XInitThreads(); }
  void TearDown() override {
    engine_set_replay_speed(1);
    s_wall_from = s_kill_at = -1;
  }

  // Plays the probe at `rate` for `seconds` while recording, then replays it twice as fast
  // as it goes: each replay's trace and mode lines are the played run's.
  void played_and_replayed(int rate, double seconds) {
    create_probe(rate);
    ASSERT_EQ(engine_record("played.tmr"), 0);
    double played = play_run(seconds);
    std::vector<uint64_t> trace = s_trace;
    std::string log = read_file("tmlog.txt");
    std::vector<std::string> modes = mode_lines(log);
    ASSERT_GT(trace.size(), size_t(rate ? rate * seconds / 2 : 100)) << log;
    EXPECT_GE(modes.size(), 3u) << "the player switched modes";
    EXPECT_TRUE(BoxLog::taken().empty());
    long bytes = long(read_file("played.tmr").size());
    for (int round = 0; round < 2; round++) {
      create_probe(rate);
      ASSERT_EQ(engine_replay("played.tmr"), 0);
      engine_set_replay_speed(0);
      double replayed = timed_run();
      std::string replay_log = read_file("tmlog.txt");
      ASSERT_EQ(s_trace.size(), trace.size()) << replay_log;
      size_t first = 0;
      while (first < trace.size() && s_trace[first] == trace[first]) first++;
      EXPECT_EQ(first, trace.size()) << "replay " << round << " differs from pass " << first + 1;
      EXPECT_EQ(mode_lines(replay_log), modes);
      EXPECT_NE(replay_log.find(" passes replayed: all "), std::string::npos) << replay_log;
      EXPECT_EQ(replay_log.find("**ERROR**"), std::string::npos) << replay_log;
      printf("[ replay  ] rate %d: %zu passes, %ld bytes recorded; played %.3f s, replayed in %.3f s (%.1f%%)\n",
             rate, trace.size(), bytes, played, replayed, 100 * replayed / played);
    }
  }

  TempDir dir_;
};

TEST_F(Replay, APlayedRunAt120ReplaysPassForPass) { played_and_replayed(120, 8); }

TEST_F(Replay, AFreeRunningPlayedRunReplaysPassForPass) { played_and_replayed(0, 2); }

// ---- The wall clock ----

void wall_setup() {
  create_probe(120);
  s_wall_from = 51;
}

TEST_F(Replay, AGameThatReadsTheWallClockIsToldWhereItLeftTheRecording) {
  TestingOptions options;
  options.window = 0;
  options.record = "wall.tmr";
  ASSERT_EQ(testing_start(wall_setup, &options), 0) << testing_errors();
  ASSERT_EQ(testing_run(100), 100);
  EXPECT_EQ(testing_finish(), 0) << testing_errors();
  // The same game replayed: the movers' places part from the recording in pass 51.
  std::string log = replayed_log(wall_setup, "wall.tmr");
  EXPECT_NE(log.find("[REPLAY] The world differs from the recording after pass 51: it left the recording in that "
                     "pass.\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[REPLAY] 100 passes replayed: 50 of 100 checks of the world differed.\n"), std::string::npos)
      << log;
}

// ---- A run cut short ----

void crash_setup() {
  create_probe(120);
  s_kill_at = 120;  // a second in: the recording has been written out several times
}

// The crashing run, in a process of its own: this program again, running this case alone.
TEST(ReplayChild, RecordsUntilKilled) {
  if (!getenv("TM_REPLAY_CHILD")) GTEST_SKIP() << "run by ARunKilledInTheMiddle...";
  crash_setup();
  engine_record("crash.tmr");
  engine_run();
  FAIL() << "the game was to kill itself";
}

// Runs this program's child case `name` in a process of its own, under a file size limit
// of `file_limit` bytes when one is given; its wait status.
int child_status(const char* name, rlim_t file_limit = RLIM_INFINITY) {
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit limit = {file_limit, file_limit};
    if (file_limit != RLIM_INFINITY) setrlimit(RLIMIT_FSIZE, &limit);
    setenv("TM_REPLAY_CHILD", "1", 1);
    std::string filter = std::string("--gtest_filter=ReplayChild.") + name;
    execl("/proc/self/exe", "replay_test", filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

TEST_F(Replay, ARunKilledInTheMiddleReplaysAsFarAsItsRecordingWent) {
  int status = child_status("RecordsUntilKilled");
  ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << "status " << status;
  ReplayReader reader;
  std::string error;
  ASSERT_TRUE(replay_read_file(&reader, "crash.tmr", &error)) << error;
  EXPECT_FALSE(reader.ended);
  EXPECT_GE(reader.passes, 60u) << "at most a quarter second is lost";
  EXPECT_LT(reader.passes, 120u);
  std::string log = replayed_log([] { create_probe(120); }, "crash.tmr");
  EXPECT_NE(log.find("[REPLAY] 'crash.tmr' is cut short (it stops without the end of its run): it replays as far as "
                     "it goes.\n"),
            std::string::npos)
      << log;
  std::string stops = "[REPLAY] The recording stops after pass " + std::to_string(reader.passes) +
                      " without the end of its run: this one ends there.\n";
  EXPECT_NE(log.find(stops), std::string::npos) << log;
  EXPECT_NE(log.find(" checks of the world agreed."), std::string::npos) << log;
  EXPECT_EQ(g_error_count.load(), 0);
}

// A recording the environment names that cannot be read is told, and ends the run at once:
// a game run by tm-replay-frames has no window to close.
TEST_F(Replay, AReplayTheEnvironmentAsksForThatCannotBeReadEndsTheRun) {
  setenv("TESSERMOOR_REPLAY", "missing.tmr", 1);
  create_probe(120);
  engine_run();
  unsetenv("TESSERMOOR_REPLAY");
  EXPECT_EQ(g_error_count.load(), 1);
  EXPECT_LE(s_pass.load(), 0) << "no pass ran";
  std::string log = read_file("tmlog.txt");
  EXPECT_NE(log.find("**ERROR** Could not read the recording.\n  missing.tmr: No such file or directory\n"),
            std::string::npos)
      << log;
  expect_balanced_end(split_lines(log));
}

// ---- Files that are no recordings ----

// A recording of `passes` passes of changing input, made with the writer alone.
std::string make_recording(int passes, bool end) {
  ReplayWriter w;
  ReplayHeader h;
  h.seed = 7;
  h.logic_rate = 120;
  h.window_w = 640, h.window_h = 480, h.stage_w = 320, h.stage_h = 240;
  h.words = 8;
  EXPECT_TRUE(replay_write_open(&w, "made.tmr", h)) << w.error;
  uint32_t words[8] = {};
  replay_write_step(&w, REPLAY_ENTRY);
  for (int i = 0; i < passes; i++) {
    words[i % 8] += uint32_t(i);
    replay_write_pass(&w, 0, words, true, "x", i % 5 == 0 ? 1 : 0, i % 3 == 0, uint32_t(i * 77));
    if (i % 40 == 0) replay_write_flush(&w);
  }
  if (end)
    EXPECT_TRUE(replay_write_close(&w, REPLAY_END_QUIT, uint64_t(passes)));
  else {
    replay_write_flush(&w);
    replay_write_abandon(&w);
  }
  return read_file("made.tmr");
}

// A recording of the records `kinds` names, made with the writer alone: e an entry step,
// l a leave step, p a pass; then its end, unless `end` is false (a run cut short).
std::string recording_of(const char* kinds, uint32_t words = 8, bool end = true) {
  ReplayWriter w;
  ReplayHeader h;
  h.seed = 7;
  h.logic_rate = 120;
  h.window_w = 640, h.window_h = 480, h.stage_w = 320, h.stage_h = 240;
  h.words = words;
  EXPECT_TRUE(replay_write_open(&w, "made.tmr", h)) << w.error;
  std::vector<uint32_t> input(words, 0);
  uint64_t passes = 0;
  for (const char* k = kinds; *k; k++) {
    if (*k == 'p') replay_write_pass(&w, 0, input.data(), false, "", 0, false, 0), passes++;
    if (*k == 'e' || *k == 'l') replay_write_step(&w, *k == 'e' ? REPLAY_ENTRY : REPLAY_LEAVE);
  }
  if (end) {
    EXPECT_TRUE(replay_write_close(&w, REPLAY_END_QUIT, passes));
  } else {
    replay_write_flush(&w);
    replay_write_abandon(&w);
  }
  return read_file("made.tmr");
}

struct BadFile {
  const char* name;
  std::function<void(std::string*)> spoil;
  const char* error;  // what the reader says, or null: read, cut short
  const char* note;
};
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class RecordingFile : public EngineFixture, public ::testing::WithParamInterface<BadFile> {
 protected:
  TempDir dir_;
};

TEST_P(RecordingFile, IsToldApartFromARecording) {
  std::string bytes = make_recording(200, true);
  GetParam().spoil(&bytes);
  ReplayReader r;
  std::string error;
  bool read = replay_read(&r, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
  if (GetParam().error) {
    EXPECT_FALSE(read);
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    EXPECT_EQ(r.passes, 0u);
  } else {
    ASSERT_TRUE(read) << error;
    EXPECT_FALSE(r.ended);
    EXPECT_EQ(r.note, GetParam().note);
    EXPECT_GT(r.passes, 0u);
    EXPECT_LT(r.passes, 200u);
  }
}

// The first chunk begins at byte 44, after the header.
constexpr size_t kHeader = 44;

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingFile,
    ::testing::Values(
        BadFile{"Empty", [](std::string* b) { b->clear(); }, "not a recording", nullptr},
        BadFile{"AnotherMagic", [](std::string* b) { (*b)[0] = 'X'; }, "not a recording", nullptr},
        BadFile{"HeaderCut", [](std::string* b) { b->resize(20); }, "the file ends inside its header", nullptr},
        BadFile{"HeaderChanged", [](std::string* b) { (*b)[12] ^= 1; }, "its header is damaged", nullptr},
        BadFile{"AnotherVersion",
                [](std::string* b) {
                  (*b)[4] = 2;
                  uint32_t sum = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(b->data()), 40));
                  for (int i = 0; i < 4; i++) (*b)[40 + i] = char(sum >> (8 * i));
                },
                "a recording of version 2", nullptr},
        BadFile{"AChunkChanged", [](std::string* b) { (*b)[kHeader + 20] ^= 0x40; }, "damaged at byte 44", nullptr},
        BadFile{"AChunkTooLong", [](std::string* b) { (*b)[kHeader + 3] = char(0x7F); }, "damaged at byte 44", nullptr},
        BadFile{"BytesAfterTheEnd", [](std::string* b) { b->append("12345678abcd"); }, "damaged", nullptr},
        BadFile{"LastChunkCut", [](std::string* b) { b->resize(b->size() - 3); }, nullptr,
                "its last chunk is cut short"},
        // The switches of no run: a replay would wait for good for the entry they never give.
        BadFile{"APassBeforeTheFirstEntry", [](std::string* b) { *b = recording_of("ppep"); },
                "damaged: record 0 of its stream is no entry into a mode, where one is due", nullptr},
        BadFile{"ALeaveThatNoEntryFollows", [](std::string* b) { *b = recording_of("epplpp"); },
                "damaged: record 4 of its stream is no entry into a mode, where one is due", nullptr},
        BadFile{"TwoLeaves", [](std::string* b) { *b = recording_of("epplle"); }, "is no entry into a mode", nullptr}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

// The environment naming one file to replay and to record: the recording is read whole
// before the file is made again, so the run replays it (and records the same run there)
// rather than finding it emptied. A player's bug report survives a replay with both set.
TEST_F(Replay, AReplayTheEnvironmentAsksToRecordToItsOwnFileIsReadFirst) {
  std::string kinds = "e" + std::string(50, 'p');
  recording_of(kinds.c_str(), input_words());
  setenv("TESSERMOOR_REPLAY", "made.tmr", 1);
  setenv("TESSERMOOR_RECORD", "made.tmr", 1);
  setenv("TESSERMOOR_REPLAY_SPEED", "0", 1);
  create_probe(120);
  engine_run();
  unsetenv("TESSERMOOR_REPLAY");
  unsetenv("TESSERMOOR_RECORD");
  unsetenv("TESSERMOOR_REPLAY_SPEED");
  std::string log = read_file("tmlog.txt");
  EXPECT_EQ(g_error_count.load(), 0) << log;
  EXPECT_NE(log.find("[REPLAY] The recording ends after pass 50, where its run was ended by the user"),
            std::string::npos)
      << log;
  ReplayReader again;
  std::string error;
  ASSERT_TRUE(replay_read_file(&again, "made.tmr", &error)) << error;
  EXPECT_EQ(again.passes, 50u);
  EXPECT_TRUE(again.ended);
}

// A recording whose run stopped between a switch's leave and its entry (the window closed
// there), or that was cut short there, has no entry to give: the replay ends where it does
// rather than wait for good, its logic thread held for the entry.
int s_switch_at = 0;
void switching_update() {
  if (++s_pass == s_switch_at) mode_change(s_mode_b);
}

struct EndAfterLeave {
  const char* name;
  bool end;
  const char* line;
};
void PrintTo(const EndAfterLeave& c, std::ostream* os) { *os << c.name; }
class ReplayEndingAfterALeave : public Replay, public ::testing::WithParamInterface<EndAfterLeave> {};

TEST_P(ReplayEndingAfterALeave, EndsThere) {
  recording_of("epppppl", input_words(), GetParam().end);
  s_pass = 0;
  s_switch_at = 5;
  s_mode_a = mode_create_2d(nullptr, switching_update, nullptr, nullptr);
  s_mode_b = mode_create_2d(nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(engine_replay("made.tmr"), 0);
  engine_set_replay_speed(0);
  std::atomic<bool> done{false}, ended_by_watch{false};
  std::thread watch([&] {
    for (int i = 0; i < 1000 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) ended_by_watch = true, engine_quit();
  });
  engine_run();
  done = true;
  watch.join();
  EXPECT_FALSE(ended_by_watch.load()) << "the replay waited for an entry the recording does not have";
  EXPECT_EQ(s_pass.load(), 5);
  std::string log = read_file("tmlog.txt");
  EXPECT_NE(log.find(GetParam().line), std::string::npos) << log;
  EXPECT_EQ(g_error_count.load(), 0);
  expect_balanced_end(split_lines(log));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayEndingAfterALeave,
    ::testing::Values(EndAfterLeave{"Ended", true,
                                    "[REPLAY] The recording ends after pass 5, where its run was ended by the user: "
                                    "so does this one.\n"},
                      EndAfterLeave{"CutShort", false,
                                    "[REPLAY] The recording stops after pass 5 without the end of its run: this "
                                    "one ends there.\n"}),
    [](const ::testing::TestParamInfo<EndAfterLeave>& info) { return std::string(info.param.name); });

// ---- A file size limit ----

// A recording that outgrows the user's file size limit (ulimit -f) stops, as on a full disk;
// the game plays on and ends in order. In a process of its own, with the limit.
void growing_update() {
  int pass = ++s_pass;
  engine_publish(pass * 7919);  // a new state each pass: checks that do not compress away
  SDL_Delay(2);
  if (pass == 600) engine_quit();
}

TEST(ReplayChild, RecordsPastTheFileSizeLimit) {
  if (!getenv("TM_REPLAY_CHILD")) GTEST_SKIP() << "run by ARecordingPastTheFileSizeLimit...";
  mode_create_2d(nullptr, growing_update, nullptr, nullptr);
  ASSERT_EQ(engine_record("limited.tmr"), 0);
  engine_run();
  EXPECT_EQ(g_error_count.load(), 0);
}

TEST_F(Replay, ARecordingPastTheFileSizeLimitStopsAndTheGamePlaysOn) {
  int status = child_status("RecordsPastTheFileSizeLimit", 1024);
  ASSERT_TRUE(status != -1 && WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string log = read_file("tmlog.txt");
  EXPECT_NE(log.find("[REPLAY] The recording stopped at pass "), std::string::npos) << log;
  EXPECT_NE(log.find("limited.tmr: could not write to the file\n"), std::string::npos) << log;
  expect_balanced_end(split_lines(log));
  EXPECT_LE(read_file("limited.tmr").size(), 1024u);
}

TEST_F(Replay, ARecordingWithoutItsEndIsReadAsFarAsItGoes) {
  std::string bytes = make_recording(200, false);
  ReplayReader r;
  std::string error;
  ASSERT_TRUE(replay_read(&r, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error)) << error;
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(r.note, "it stops without the end of its run");
  EXPECT_EQ(r.passes, 200u);
  EXPECT_EQ(r.checks, 67u);
  // Read in order: the entry, then the passes with their words, text and checks.
  EXPECT_EQ(replay_next(&r).kind, REPLAY_ENTRY);
  uint32_t words[8] = {};
  for (int i = 0; i < 200; i++) {
    words[i % 8] += uint32_t(i);
    ReplayRecord pass = replay_next(&r);
    ASSERT_EQ(pass.kind, REPLAY_PASS) << i;
    EXPECT_EQ(pass.has_check, i % 3 == 0) << i;
    if (pass.has_check) {
      EXPECT_EQ(pass.check, uint32_t(i * 77)) << i;
    }
    EXPECT_EQ(r.text, i % 5 == 0 ? "x" : "") << i;
    EXPECT_EQ(memcmp(r.words.data(), words, sizeof words), 0) << i;
  }
  EXPECT_EQ(replay_next(&r).kind, REPLAY_EOF);
}

// engine_replay names the file and says what is wrong with it; nothing is replayed.
TEST_F(Replay, AFileThatIsNoRecordingIsAClearErrorNamingIt) {
  FILE* f = fopen("notes.txt", "w");
  fputs("not a recording at all\n", f);
  fclose(f);
  ASSERT_EQ(mkdir("a-folder", 0755), 0);
  struct Case {
    const char* path;
    const char* about;
  } cases[] = {{"missing.tmr", "  missing.tmr: No such file or directory"},
               {"notes.txt", "  notes.txt: not a recording"},
               {"a-folder", "  a-folder: Is a directory"}};
  for (const Case& c : cases) {
    BoxLog::install();
    int errors = g_error_count.load();
    EXPECT_EQ(engine_replay(c.path), -1) << c.path;
    EXPECT_EQ(g_error_count.load(), errors + 1) << c.path;
    ASSERT_EQ(BoxLog::taken().size(), 1u) << c.path;
    EXPECT_EQ(BoxLog::taken()[0], "Could not read the recording.");
  }
  // The log of the run that follows is a plain run's: nothing was chosen.
  create_probe(120);
  std::thread stopper([] {
    tmx::wait_for([] { return s_pass > 3; });
    g_running = 0;
  });
  engine_run();
  stopper.join();
  EXPECT_EQ(read_file("tmlog.txt").find("[REPLAY]"), std::string::npos);
}

// ---- The pace ----

TEST_F(Replay, AtSpeedOneAReplayTakesTheRecordedTime) {
  TestingOptions options;
  options.window = 0;
  options.record = "pace.tmr";
  ASSERT_EQ(testing_start([] { create_probe(120); }, &options), 0) << testing_errors();
  ASSERT_EQ(testing_run(60), 60);  // half a second of the game's time, made at once
  testing_finish();
  create_probe(120);
  ASSERT_EQ(engine_replay("pace.tmr"), 0);
  engine_set_replay_speed(1);
  double at_one = timed_run();
  EXPECT_GE(at_one, 0.45) << "59 steps of 1/120 s";
  create_probe(120);
  ASSERT_EQ(engine_replay("pace.tmr"), 0);
  engine_set_replay_speed(2);
  double at_two = timed_run();
  EXPECT_GE(at_two, 0.22);
  EXPECT_EQ(s_trace.size(), 60u);
}

// A speed just above 0 puts the next pass further off than a clock counts: it waits, the
// time it is due held within the clock's range, until the speed changes; at 0 the rest
// comes at once.
TEST_F(Replay, AtASpeedNearZeroThePassWaitsUntilTheSpeedChanges) {
  TestingOptions options;
  options.window = 0;
  options.record = "slow.tmr";
  ASSERT_EQ(testing_start([] { create_probe(120); }, &options), 0) << testing_errors();
  ASSERT_EQ(testing_run(60), 60);
  testing_finish();
  create_probe(120);
  ASSERT_EQ(engine_replay("slow.tmr"), 0);
  engine_set_replay_speed(1e-300);
  int held_at = -1;
  std::thread later([&held_at] {
    tmx::wait_for([] { return s_pass.load() >= 1; }, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held_at = s_pass.load();
    engine_set_replay_speed(0);
  });
  double seconds = timed_run();
  later.join();
  EXPECT_EQ(held_at, 1) << "the second pass waits";
  EXPECT_EQ(s_trace.size(), 60u);
  EXPECT_LT(seconds, 10);
}

}  // namespace

// Scratch attacks (not committed).
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "engine/replay/replay.h"
#include "engine/replay/replay_file.h"
#include "engine/tessermoor.h"
#include "engine/testing.h"
#include "tests/engine_seam.h"

using namespace tmtest;

namespace {

// Drives the engine through awkward call orders and inputs: runs started inside runs, modes
// switched from handlers, published state of changing type, replays with unusual headers, and
// coordinates, paths and time steps at their extremes. Handlers are plain functions registered as
// modes, so they talk to the tests through globals: s_n counts passes and usually decides when a
// handler calls engine_quit. The fixture zeroes s_n once per test, so a test with several runs has
// to zero it again between them. Many tests assert little and print the error count and the
// message boxes instead, so their main demand is that the run returns.
std::atomic<int> s_n{0};
// Picks the one handler that starts a run inside the run: 0 is enter, 1 update, 2 draw and 3 exit,
// matching the loop in NestedRun.
std::atomic<int> s_where{0};

void nested() { engine_run(); }
void quit_update() {
  // Quits on the sixth pass, when s_n goes from 5 to 6. The count is left as it is, so a second
  // run without a reset would quit on its first update.
  if (++s_n > 5) engine_quit();
}
void nested_update() {
  // The inner run is tried before the count advances, so the outer run moves towards its quit only
  // once the inner call has returned.
  if (s_where == 1) nested();
  quit_update();
}
void nested_enter() {
  if (s_where == 0) nested();
}
void nested_exit() {
  if (s_where == 3) nested();
}
void nested_draw() {
  if (s_where == 2) nested();
}

class Adv : public EngineFixture {
 protected:
  void SetUp() override {
    mode_reset();
    s_n = 0;
  }
  TempDir dir;
};

TEST_F(Adv, NestedRun) {
  for (int where = 0; where < 4; where++) {
    s_where = where;
    s_n = 0;
    BoxLog::install();
    mode_create_2d(nested_enter, nested_update, nested_exit, nested_draw);
    engine_run();
    printf("where %d errors %d boxes %zu\n", where, g_error_count.load(), BoxLog::taken().size());
    for (auto& m : BoxLog::taken()) printf("  %s\n", m.c_str());
  }
}

// ---- Published state across a switch ----
struct A {
  int a;
};
// Four doubles against A's single int: the published state changes both type and size when the
// mode switches.
struct B {
  double b[4];
};
int s_ma, s_mb;
void pa_update() {
  engine_publish(A{1});
  // s_n keeps counting across the switch. The third update asks for the other mode, and pb_update
  // ends the run when the shared count reaches 21, not after 21 passes of its own.
  if (++s_n == 3) mode_change(s_mb);
}
void pa_draw() {
  A a;
  engine_published(&a);
}
void pb_update() {
  engine_publish(B{});
  if (++s_n > 20) engine_quit();
}
void pb_draw() {
  B b;
  engine_published(&b);
}
// The moment that matters is a draw of the second mode before its first update has published a B.
// Whatever engine_published returns there, the test requires that no message box comes up.
TEST_F(Adv, PublishedAcrossSwitch) {
  s_ma = mode_create_2d(nullptr, pa_update, nullptr, pa_draw);
  s_mb = mode_create_2d(nullptr, pb_update, nullptr, pb_draw);
  engine_set_logic_rate(30);
  engine_run();
  for (auto& m : BoxLog::taken()) printf("  %s\n", m.c_str());
  EXPECT_TRUE(BoxLog::taken().empty());
}

// ---- Harness ----
void h_update() { engine_publish(A{5}); }
void h_setup() { mode_create_2d(nullptr, h_update, nullptr, nullptr); }

TEST_F(Adv, HarnessNullPublished) {
  TestingOptions o;
  o.window = 0;
  ASSERT_EQ(testing_start(h_setup, &o), 0);
  testing_run(2);
  // A null destination turns the read into a question: h_update has published an A during the two
  // steps, so the answer must be true though there is nowhere to copy it.
  EXPECT_TRUE(testing_published<A>(nullptr));
  testing_finish();
}

// Ends the harness from inside the third update, while testing_run(10) is still on the stack. The
// test then calls testing_finish again from outside.
void finish_update() {
  if (++s_n == 3) testing_finish();
}
void finish_setup() { mode_create_2d(nullptr, finish_update, nullptr, nullptr); }
TEST_F(Adv, HarnessFinishFromUpdate) {
  TestingOptions o;
  o.window = 0;
  ASSERT_EQ(testing_start(finish_setup, &o), 0);
  testing_run(10);
  testing_finish();
  printf("%s\n", testing_errors());
}

void key_update() { testing_key(SDLK_a, 1); }
void key_setup() { mode_create_2d(nullptr, key_update, nullptr, nullptr); }
// Keys arrive from two places, the test between steps and the update within a step. Both send only
// 1, never 0, so 200 steps go by without a release.
TEST_F(Adv, HarnessKeyFromUpdate) {
  TestingOptions o;
  o.window = 0;
  ASSERT_EQ(testing_start(key_setup, &o), 0);
  for (int i = 0; i < 200; i++) {
    testing_key(SDLK_b, 1);
    testing_run(1);
  }
  testing_finish();
}

// With nothing started, stepping reports 0 steps and finishing succeeds twice in a row. Scripts
// are still checked for form: a well-formed one gives 0 and an unknown word gives -1.
TEST_F(Adv, HarnessBeforeStart) {
  EXPECT_EQ(testing_run(3), 0);
  EXPECT_EQ(testing_script("hold Right 3; press space"), 0);
  EXPECT_EQ(testing_script("bogus"), -1);
  EXPECT_EQ(testing_frame(nullptr, nullptr), nullptr);
  EXPECT_EQ(testing_finish(), 0);
  EXPECT_EQ(testing_finish(), 0);
  printf("%s\n", testing_errors());
}

TEST_F(Adv, HarnessNullSetup) {
  TestingOptions o;
  o.window = 0;
  // The result is printed and not asserted, so the run and finish calls below are made whether or
  // not the start was accepted.
  int r = testing_start(nullptr, &o);
  printf("start %d\n", r);
  printf("ran %d\n", testing_run(3));
  printf("finish %d %s\n", testing_finish(), testing_errors());
}

TEST_F(Adv, HarnessTwice) {
  TestingOptions o;
  o.window = 0;
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(testing_start(h_setup, &o), 0);
    // A second start during a session must be refused with -1 and leave the first one usable.
    // After testing_finish the next round must be able to start again.
    EXPECT_EQ(testing_start(h_setup, &o), -1);
    testing_run(2);
    testing_finish();
  }
}

// ---- Replay frames changed during a replay ----
int s_frames_calls = 0;
void rf_update() {
  if (++s_n > 40) engine_quit();
}
void rf_draw() { engine_set_replay_frames("frames2", 30); }
TEST_F(Adv, ReplayFramesDuringReplay) {
  mode_create_2d(nullptr, rf_update, nullptr, nullptr);
  engine_set_logic_rate(120);
  ASSERT_EQ(engine_record("r.tmr"), 0);
  engine_run();
  // The recording leaves s_n at 41. Without this reset the replay's first update would make it 42
  // and quit at once.
  s_n = 0;
  mode_create_2d(nullptr, rf_update, nullptr, rf_draw);
  ASSERT_EQ(engine_replay("r.tmr"), 0);
  engine_set_replay_speed(0);
  engine_run();
  for (auto& m : BoxLog::taken()) printf("  %s\n", m.c_str());
}

// ---- Crafted headers ----
std::string crafted(int ww, int wh, int sw, int sh, int rate) {
  // Writes a complete recording in which only the sizes and the rate are unusual: the header, one
  // entry step, thirty passes without input, then a quit ending that states the same count of
  // thirty.
  ReplayWriter w;
  ReplayHeader h;
  h.seed = 3;
  h.logic_rate = rate;
  h.window_w = ww;
  h.window_h = wh;
  h.stage_w = sw;
  h.stage_h = sh;
  // Each pass is written from an array of this many words, so the header and the vector below have
  // to agree.
  h.words = input_words();
  EXPECT_TRUE(replay_write_open(&w, "c.tmr", h));
  std::vector<uint32_t> words(h.words, 0);
  replay_write_step(&w, REPLAY_ENTRY);
  for (int i = 0; i < 30; i++) replay_write_pass(&w, rate ? 0 : 16, words.data(), false, "", 0, false, 0);
  replay_write_close(&w, REPLAY_END_QUIT, 30);
  return "c.tmr";
}
// Fields stand in the order of crafted's parameters.
struct Craft {
  int ww, wh, sw, sh, rate;
};
TEST_F(Adv, CraftedHeaders) {
  // 1 << 30 fits an int, but a window of that size on both sides has 2^60 pixels, which does not.
  // The other rows cover negative, zero and one-pixel sizes, a stage huge in one direction only,
  // and rates of 0, 1 and the largest int.
  Craft cases[] = {{-5, -5, 320, 240, 60},      {0, 0, 0, 0, 60},        {1 << 30, 1 << 30, 320, 240, 60},
                   {640, 480, 1 << 30, 1, 60},  {640, 480, -1, -1, 60}, {640, 480, 320, 240, 0x7fffffff},
                   {640, 480, 320, 240, 1},    {1, 1, 1, 1, 0}};
  for (const Craft& c : cases) {
    // Flushed before the run, so the output still names the case if the process dies or hangs in
    // it.
    printf("case %d %d %d %d %d\n", c.ww, c.wh, c.sw, c.sh, c.rate); fflush(stdout);
    BoxLog::install();
    s_n = 0;
    crafted(c.ww, c.wh, c.sw, c.sh, c.rate);
    // This mode has no handlers, so nothing on the game's side calls engine_quit.
    mode_create_2d(nullptr, nullptr, nullptr, nullptr);
    int r = engine_replay("c.tmr");
    engine_set_replay_speed(0);
    engine_run();
    printf("case %d %d %d %d %d: replay %d errors %d\n", c.ww, c.wh, c.sw, c.sh, c.rate, r, g_error_count.load());
    for (auto& m : BoxLog::taken()) printf("  %s\n", m.c_str());
  }
}

// ---- SIGXFSZ ----
void big_update() {
  // The value differs on every pass, so successive published states are not identical. The
  // largest, 600 * 7919, is well within an int.
  engine_publish(A{s_n * 7919});
  SDL_Delay(2);
  // 601 passes of at least 2 ms each keep the run going for more than a second.
  if (++s_n > 600) engine_quit();
}
TEST_F(Adv, RecordPastFileSizeLimit) {
  // The limit is set in a child because it holds for the whole process, and because the signal it
  // can raise would otherwise end the test program.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // 1500 bytes, for every regular file the child writes and not just the recording. A write past
    // it raises SIGXFSZ, which ends the process by default; if the signal is ignored or handled,
    // the write fails with EFBIG.
    struct rlimit lim = {1500, 1500};
    setrlimit(RLIMIT_FSIZE, &lim);
    mode_create_2d(nullptr, big_update, nullptr, nullptr);
    engine_record("big.tmr");
    engine_run();
    // _exit leaves without running the test framework's own ending a second time in the child.
    // Code 3 tells the parent that errors were counted.
    _exit(g_error_count.load() ? 3 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  printf("signaled %d sig %d exited %d code %d\n", WIFSIGNALED(status), WIFSIGNALED(status) ? WTERMSIG(status) : 0,
         WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : 0);
  system("ls -la; tail -5 tmlog.txt");
  // Codes 0 and 3 both pass; only death by a signal fails.
  EXPECT_TRUE(WIFEXITED(status));
}

// ---- Save path ----
TEST_F(Adv, SavePath) {
  // 300 bytes is past the 255 that common file systems allow for one name.
  std::string longname(300, 'x');
  const char* names[] = {"game", "\xc3\xa9t\xc3\xa9", "a\nb", "\x01\x1f", longname.c_str(), "file", "a:b", " ", "-rf",
                         "..."};
  setenv("XDG_DATA_HOME", (dir.path() + "/data").c_str(), 1);
  // Puts a regular file at the place where the name "file" would need a directory.
  system("mkdir -p data; touch data/file");
  for (const char* n : names) {
    BoxLog::install();
    const char* p = engine_save_path(n);
    printf("[%s] -> %s (%zu boxes)\n", n, p ? p : "null", BoxLog::taken().size());
  }
  // By the XDG rules a relative XDG_DATA_HOME is to be ignored, which leaves HOME. The next three
  // calls try HOME as a relative path, as a place under /proc where no directory can be made, and
  // unset.
  setenv("XDG_DATA_HOME", "rel/ative", 1);
  setenv("HOME", "relhome", 1);
  const char* p = engine_save_path("g");
  printf("relative HOME -> %s\n", p ? p : "null");
  setenv("HOME", "/proc/nonexistent", 1);
  p = engine_save_path("g");
  printf("proc HOME -> %s\n", p ? p : "null");
  unsetenv("HOME");
  p = engine_save_path("g");
  printf("no HOME -> %s\n", p ? p : "null");
  setenv("XDG_DATA_HOME", (dir.path() + "/data").c_str(), 1);
  // Both threads go through the same 50 names, t0 to t49, forty times each, so they often want the
  // same directory at once. The environment is changed only before the thread starts and after it
  // is joined, since setenv must not run beside a getenv.
  std::thread t([&] {
    for (int i = 0; i < 2000; i++) engine_save_path(("t" + std::to_string(i % 50)).c_str());
  });
  for (int i = 0; i < 2000; i++) engine_save_path(("t" + std::to_string(i % 50)).c_str());
  t.join();
  unsetenv("XDG_DATA_HOME");
}

// ---- Screenshots ----
void shot_draw() {
  // Static, so file names do not repeat from frame to frame: s0-0.png up to s5-49.png, 300 in all.
  // The sixth draw ends the run.
  static int frame = 0;
  for (int i = 0; i < 50; i++) {
    std::string p = "s" + std::to_string(frame) + "-" + std::to_string(i) + ".png";
    video_screenshot(p.c_str());
  }
  video_screenshot("dir");
  video_screenshot("fifo");
  video_screenshot("");
  video_screenshot(nullptr);
  // Opening /dev/full works but every write to it fails as if the disk were full, so this reaches
  // the write error and not the open error.
  video_screenshot("/dev/full");
  video_screenshot("nodir/x.png");
  if (++frame > 5) engine_quit();
}
TEST_F(Adv, Screenshots) {
  mkdir("dir", 0700);
  // Opening a FIFO for writing normally blocks until a reader appears, and nothing here reads it,
  // so a plain open would hang the run.
  mkfifo("fifo", 0600);
  mode_create_2d(nullptr, nullptr, nullptr, shot_draw);
  engine_run();
  printf("errors %d\n", g_error_count.load());
  for (auto& m : BoxLog::taken()) printf("  %s\n", m.c_str());
  system("ls | wc -l; grep -c 'Could not write' tmlog.txt; grep -A1 'Could not write' tmlog.txt | sort | uniq -c | head -20");
}

}  // namespace

namespace {
int noop_action() { return 1; }

TEST_F(Adv, SlideTable) {
  table_start();
  // Gives slot 5 a size without loading a pack. With 16 x 16 tiles the 4 x 4 map covers 64 x 64
  // units, which is why some cases below start at 60 and 63.99999999.
  image_slot_sizes(5, 16, 16, 4);
  double inf = INFINITY, nan = NAN;
  // a 4x4 map with a hole and one-way at the edges
  entity_create(noop_action);
  Entity* m = g_entity_last;
  m->team = ENTITY_TEAM_TILEMAP;
  m->map = entity_tilemap_new(5, 4, 4, 3);
  int32_t* c = entity_tilemap_cells(m->map);
  // Cells 0, 5, 10 and 15 get tile 1, cells 1 to 3 get tile 2 and the rest 0. The next line then
  // replaces cells 3 and 7 with values outside the image's four frames.
  for (int i = 0; i < 16; i++) c[i] = (i % 5 == 0) ? 1 : (i < 4 ? 2 : 0);
  c[3] = -7; c[7] = 99;
  // Tile 1 is marked as a hit and tile 2 as one-way, so the map holds both kinds.
  entity_tilemap_hits(m->map)[1] = 1;
  entity_tilemap_hits(m->map)[2] = ENTITY_TILE_ONEWAY;
  entity_create(noop_action);
  Entity* e = g_entity_last;
  e->team = ENTITY_TEAM_SPRITE;
  struct C { double x, y, hw, hh, dx, dy; };
  C cases[] = {{8, -20, 4, 4, 0, 1e308}, {8, -20, 4, 4, 0, inf}, {8, -20, 4, 4, nan, nan}, {nan, 8, 4, 4, 5, 5},
               {8, 8, nan, nan, 5, 5}, {8, 8, -4, -4, 50, 50}, {1e308, 1e308, 4, 4, -1e308, -1e308},
               {-1e308, -1e308, 4, 4, 1e308, 1e308}, {8, 8, 1e308, 1e308, 1, 1}, {8, 8, 4, 4, 1e-320, 1e-320},
               {60, 8, 4, 4, 0, 1e9}, {-1e300, 8, 1e300, 4, 1e300, 0}, {8, 8, inf, inf, 1, 1}, {8, 8, 0, 0, 1e6, -1e6},
               {63.99999999, 3.9, 4, 4, 0, 1}, {0, -4, 4, 4, 64, 100}};
  for (const C& k : cases) {
    e = &g_entities[1];
    e->x = k.x; e->y = k.y; e->half_w = k.hw; e->half_h = k.hh;
    // The probe gets a copy, so nothing it does to the entity can move the starting point of the
    // slide below, which tries the same step.
    Entity probe = *e;
    int p = entity_probe(&probe, k.dx, k.dy);
    // entity_move_slide takes no entity: it moves the current one.
    g_entity_current = e;
    int t = entity_move_slide(k.dx, k.dy);
    printf("%g %g %g %g +(%g,%g): probe %d touched %d -> %g %g\n", k.x, k.y, k.hw, k.hh, k.dx, k.dy, p, t, e->x, e->y);
  }
  e->slides = 1; e->vel_x = 1e308; e->vel_y = nan;
  // 1e308 times 1e10 overflows a double to infinity, so this update moves the entity by an
  // infinite and a NaN distance.
  g_time_step = 1e10;
  entity_update_all();
  printf("step: %g %g touched %d\n", g_entities[1].x, g_entities[1].y, g_entities[1].touched);
  // The time step is global, so it is put back before anything else uses it.
  g_time_step = 1.0;
  entity_spawn_rows(noop_action, 0, 0, 0, 5, 0);
  entity_spawn_rows(noop_action, 0, 0, 0, 5, -5);
  entity_spawn_rows(noop_action, 0, 0, 0, 5, 1 << 30);
  entity_spawn_rows(noop_action, 0, 0, 0, -1, 2);
  entity_spawn_rows(noop_action, 0, 0, 0, 100000, 2);
  entity_spawn_rows(nullptr, 0, 0, 0, 5, 7);
  // The map and the sprite hold entries 0 and 1. With spawns filling the table in order, entry 2
  // is the one asked for 0 frames per row and entry 4 the one asked for 1 << 30.
  printf("fpr %d %d\n", g_entities[4].frames_per_row, g_entities[2].frames_per_row);
  for (auto& s : BoxLog::taken()) printf("  %s\n", s.c_str());
  entity_clear_all();
  image_slots_forget();
}

TEST_F(Adv, MusicAndSteps) {
  music_pause(); music_resume(); music_resume(); music_pause(); music_pause();
  printf("step %g\n", engine_step_seconds());
  std::thread t([] { for (int i = 0; i < 1000; i++) { music_pause(); music_resume(); } });
  // Runs the pair in the opposite order to the thread, so pauses and resumes interleave without
  // ever being matched up.
  for (int i = 0; i < 1000; i++) { music_resume(); music_pause(); }
  t.join();
  for (auto& s : BoxLog::taken()) printf("  %s\n", s.c_str());
}

void mus_update() {
  music_pause(); music_resume();
  if (++s_n > 200) engine_quit();
}
void mus_draw() { music_pause(); music_resume(); }
TEST_F(Adv, MusicInRun) {
  mode_create_2d([] { music_pause(); }, mus_update, [] { music_resume(); }, mus_draw);
  std::thread t([] { for (int i = 0; i < 20000; i++) { music_pause(); music_resume(); } });
  engine_run();
  // Joined after the run, so the thread's calls may fall before, during and after it.
  t.join();
  for (auto& s : BoxLog::taken()) printf("  %s\n", s.c_str());
}

void pub_exit() { engine_publish(B{}); }
void pub_enter() {
  engine_publish(A{3});
  A a;
  printf("enter read %d\n", engine_published(&a));
}
// Each run ends by publishing a B and the next begins by publishing an A, so the read after a run
// asks for a type other than the last one published. Round 1 records, round 2 replays that file,
// and rounds 0 and 3 are plain.
TEST_F(Adv, PublishEnterExitRunsBackToBack) {
  for (int i = 0; i < 4; i++) {
    s_n = 0;
    BoxLog::install();
    mode_create_2d(pub_enter, quit_update, pub_exit, pa_draw);
    if (i == 1) engine_record("x.tmr");
    if (i == 2) engine_replay("x.tmr");
    engine_run();
    A a;
    printf("after run: %d errors %d\n", engine_published(&a), g_error_count.load());
    for (auto& s : BoxLog::taken()) printf("  %s\n", s.c_str());
  }
}

TEST_F(Adv, LogPaths) {
  mkdir("dir", 0700);
  mkfifo("fifo", 0600);
  // 5000 characters is longer than Linux's limit of 4096 for a whole path.
  std::string longp(5000, 'l');
  const char* paths[] = {"dir", "fifo", "/dev/null", "nodir/x.log", longp.c_str(), "", nullptr, "/proc/self/mem"};
  for (const char* p : paths) {
    s_n = 0;
    engine_set_log_path(p);
    mode_create_2d(nullptr, quit_update, nullptr, nullptr);
    engine_run();
    printf("log %s: errors %d\n", p ? (strlen(p) > 40 ? "long" : p) : "null", g_error_count.load());
  }
}

TEST_F(Adv, RecordOdd) {
  mkdir("dir", 0700);
  mkfifo("fifo", 0600);
  const char* paths[] = {"dir", "fifo", "/dev/null", "nodir/x.tmr", "", nullptr};
  for (const char* p : paths) {
    BoxLog::install();
    int r = engine_record(p);
    int q = engine_replay(p);
    printf("%s: record %d replay %d boxes %zu\n", p ? p : "null", r, q, BoxLog::taken().size());
  }
  s_n = 0;
  mode_create_2d(nullptr, quit_update, nullptr, nullptr);
  // Starts with whatever the twelve record and replay requests above have left pending.
  engine_run();
}
}  // namespace

namespace {
int s_sa, s_sb, s_sc, s_sg;
std::atomic<int> s_switches{0}, s_cdraws{0};
// Draws a random number on every update, so the walker's path depends on the random sequence and
// not just on the number of passes.
int walker() { g_entity_current->x += engine_random_range(0, 3); return 1; }
void sa_enter() { entity_create(walker); s_cdraws = 0; }
void sa_update() {
  // sc_update raises s_n too, so a multiple of 7 counts here only when this handler is the one
  // that reaches it.
  if (++s_n % 7 == 0) mode_change(s_sb);
  if (s_n == 3) mode_make_global(s_sg);
  if (s_switches > 40) engine_quit();
}
// Asks for the next mode from its own enter, and the mode's exit handler asks for yet another, so
// requests are made in the middle of a switch.
void sb_enter() { s_switches++; entity_create(walker); mode_change(s_sc); }
void sc_enter() { s_switches++; entity_create(walker); s_cdraws = 0; }
void sc_update() { s_n++; }
// Counts draws and not updates, so the pass on which this switch falls depends on frame timing,
// which a replay has to reproduce.
void sc_draw() { if (++s_cdraws == 3) mode_change(s_sa); }
void sc_exit() { s_switches++; }
void sg_update() { engine_publish(A{s_n}); }
void switch_setup() {
  s_sa = mode_create_2d(sa_enter, sa_update, nullptr, nullptr);
  s_sb = mode_create_2d(sb_enter, nullptr, [] { mode_change(s_sa); }, nullptr);
  s_sc = mode_create_2d(sc_enter, sc_update, sc_exit, sc_draw);
  s_sg = mode_create_2d(nullptr, sg_update, nullptr, nullptr);
}
TEST_F(Adv, SwitchesEverywhereReplay) {
  for (int rate : {120, 0}) {
    s_n = 0; s_switches = 0;
    switch_setup();
    engine_set_logic_rate(rate);
    engine_set_frame_limit(200);
    engine_record("sw.tmr");
    std::atomic<bool> stop{false};
    // Without ADV_THREAD in the environment the loop ends at once. With it, mode changes arrive
    // from another thread by the clock, tied to no pass.
    std::thread t([&] { while (!stop && getenv("ADV_THREAD")) { SDL_Delay(7); mode_change(s_sa); } });
    engine_run();
    // The flag has to be set before the join, or the thread would loop for ever when ADV_THREAD is
    // set.
    stop = true; t.join();
    int recorded = s_n;
    for (int speed : {0, 1}) {
      s_n = 0; s_switches = 0;
      switch_setup();
      engine_replay("sw.tmr");
      engine_set_replay_speed(speed);
      engine_run();
      printf("rate %d speed %d: n %d vs %d errors %d\n", rate, speed, s_n.load(), recorded, g_error_count.load());
      system("grep REPLAY tmlog.txt");
    }
  }
}
}  // namespace

namespace {
// Besides the infinities and NaN, the values step just outside the integer ranges: 2147483648 is
// one past the largest 32-bit int, and 9.3e18 is past the 64-bit limit of about 9.22e18.
const double kVals[] = {0, 1e308, -1e308, INFINITY, -INFINITY, NAN, 1e-300, 4e9, -4e9, 9.3e18, -9.3e18, 2147483648.0};
std::atomic<int> s_k{0};
int sprite_action() { return 1; }
int s_img = 7;
void cam_enter() {
  image_load_pack(TM_SOURCE_DIR "/bin/test.spk");
  s_img = 0;
  printf("img0 %d x %d frames %d\n", image_width_of(0), image_height_of(0), image_frames_of(0));
  entity_create(sprite_action);
  // The map is created first so that it is entry 0, which cam_update moves about.
  Entity* m = g_entity_last;
  m->team = ENTITY_TEAM_TILEMAP;
  m->map = entity_tilemap_new(s_img, 64, 64, 5);
  for (int i = 0; i < 64 * 64; i++) entity_tilemap_cells(m->map)[i] = i % 5;
  for (double v : kVals) {
    entity_create(sprite_action);
    g_entity_last->team = ENTITY_TEAM_SPRITE;
    g_entity_last->x = v; g_entity_last->y = -v; g_entity_last->half_w = 8; g_entity_last->half_h = 8;
    g_entity_last->image = s_img; g_entity_last->scale_x = v; g_entity_last->angle = v;
  }
}
void cam_update() {
  int k = s_k++;
  int n = sizeof kVals / sizeof kVals[0];
  // a changes on every pass and b every twelve, so 144 passes cover every pair. For k = 14, a is
  // kVals[2], -1e308, and b is kVals[1], 1e308.
  double a = kVals[k % n], b = kVals[(k / n) % n];
  video_set_camera(a, b, 0);
  video_camera_zoom(k % 3 == 0 ? a : (k % 3 == 1 ? 1.0 / 65536 : 65536));
  video_camera_rotate(b);
  // a map at an extreme place too
  g_entities[0].x = b; g_entities[0].y = a;
  if (k > n * n + 5) engine_quit();
}
void cam_draw() {
  entity_draw_tilemaps();
  entity_draw_all();
  double a = kVals[s_k % 12];
  draw_rect_world(a, a, a, a, 1, 1, 1, 1);
  draw_line_world(a, -a, 1e308, -1e308, 1, 1, 1, 1);
  draw_circle_world(a, a, a, 1, 1, 1, 1);
  image_draw_world(s_img, a, -a);
}
TEST_F(Adv, CameraExtremes) {
  engine_set_logic_rate(200);
  if (getenv("ADV_BATCH")) video_set_batching(1);
  mode_create_2d(cam_enter, cam_update, nullptr, cam_draw);
  engine_run();
  image_slots_forget();
  printf("errors %d\n", g_error_count.load());
}
}  // namespace
namespace {
// A setup that runs the engine itself, as a game's main would. h_update never quits, so an
// ordinary run started here would not end by itself.
void main_like_setup() {
  mode_create_2d(nullptr, h_update, nullptr, nullptr);
  engine_run();
}
TEST_F(Adv, HarnessSetupRunsTheGame) {
  TestingOptions o;
  o.window = 0;
  printf("start %d\n", testing_start(main_like_setup, &o));
  printf("ran %d\n", testing_run(5));
  printf("finish %d %s\n", testing_finish(), testing_errors());
}
}  // namespace
namespace {
// Never quits, so the end has to come from the recording's 41 passes. At 120 passes a second, a
// speed of 1e-300 taken literally would put the next pass unimaginably far off.
void slow_update() {
  if (++s_n == 5) engine_set_replay_speed(1e-300);
  if (s_n == 8) engine_set_replay_speed(0);
}
TEST_F(Adv, TinySpeed) {
  mode_create_2d(nullptr, rf_update, nullptr, nullptr);
  engine_set_logic_rate(120);
  ASSERT_EQ(engine_record("r.tmr"), 0);
  engine_run();
  s_n = 0;
  mode_create_2d(nullptr, slow_update, nullptr, nullptr);
  ASSERT_EQ(engine_replay("r.tmr"), 0);
  engine_run();
  printf("n %d errors %d\n", s_n.load(), g_error_count.load());
}
}  // namespace
namespace {
int mover() { g_entity_current->vel_x = 1; g_entity_current->vel_y = 1; entity_animate(2); return 1; }
void step_enter() {
  image_load_pack(TM_SOURCE_DIR "/bin/test.spk");
  // The middle one of the three slides and the others do not; with the one from entity_spawn_rows
  // that makes four, the room testing_entities is given below.
  for (int i = 0; i < 3; i++) { entity_spawn(mover, 10, 10, 0, 0); g_entity_last->slides = i % 2; }
  entity_spawn_rows(mover, 10, 10, 0, 0, 3);
}
// A holds an int, and converting an infinite, NaN or huge step to int directly would be undefined.
void step_update() { engine_publish(A{engine_trunc(engine_step_seconds())}); }
void step_draw() { entity_draw_all(); }
void step_setup() { mode_create_2d(step_enter, step_update, nullptr, step_draw); }
TEST_F(Adv, HarnessOddSteps) {
  for (double st : {double(INFINITY), double(NAN), 1e308, -5.0, 1e-300}) {
    TestingOptions o;
    o.window = 1;
    o.step_seconds = st;
    ASSERT_EQ(testing_start(step_setup, &o), 0);
    testing_run(5);
    testing_frame(nullptr, nullptr);
    Entity* e[4];
    int n = testing_entities(mover, e, 4);
    // Read before testing_finish, while the session's entities are still there, and only if one
    // was found.
    double x = n ? e[0]->x : 0;
    int f = n ? e[0]->frame : 0;
    printf("step %g: %d entities x %g frame %d; ", st, n, x, f);
    printf("finish %d %s\n", testing_finish(), testing_errors());
  }
}
}  // namespace

// Entities inside engine_run, with both loops going: the memory report of a run, a switch
// requested on the main thread while the entity pass runs, the logic thread creating,
// moving and deleting entities while the main thread draws them, and what slow frames draw.
#include <SDL_opengl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/host/host.h"
#include "engine/image/image.h"
#include "tests/engine_seam.h"
#include "tests/image_support.h"
#include "tests/support.h"

using namespace tmtest;

namespace {

constexpr int SPRITE = 5;

void reset_counters();

class EntityEngineTest : public EngineFixture {
 protected:
  void SetUp() override { reset_counters(); }
  std::vector<std::string> run_and_read_log() {
    engine_run();
    return split_lines(read_file("tmlog.txt"));
  }
  TempDir dir;
};

std::atomic<int> g_frames{0};

void stop_at_third_frame() {
  if (++g_frames == 3) g_running = 0;
}

TEST_F(EntityEngineTest, ARunThatCreatesNothingCountsOnlyTheTables) {
  mode_create_2d(nullptr, nullptr, nullptr, stop_at_third_frame);
  std::vector<std::string> lines = run_and_read_log();
  ASSERT_GE(lines.size(), 2u);
  // Start-up, the entry's clearing and shutdown's clearing: three 256-record tables.
  EXPECT_EQ(lines[lines.size() - 2], "[MEMORY] 3 allocations and 3 frees (460800 bytes traffic).");
  EXPECT_TRUE(BoxLog::taken().empty());
}

// ---- A switch asked for on the main thread while actions are slow ----

constexpr unsigned SLOW_ENTITIES = 6;
std::atomic<int> g_in_action{0};
std::atomic<int> g_actions_run{0};
std::atomic<int> g_damage{0};  // actions that found their table cleared under them
std::atomic<int> g_entered_while_acting{0};
std::atomic<int> g_second_frames{0};

int slow_action() {
  g_in_action = 1;
  Entity* self = g_entity_current;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (g_entity_current != self || !self->active || g_entity_count.load() != SLOW_ENTITIES ||
      self->data[0] != 0x5A)
    g_damage++;
  g_actions_run++;
  g_in_action = 0;
  return 1;
}

void slow_enter() {
  for (unsigned i = 0; i < SLOW_ENTITIES; i++) {
    entity_create(slow_action);
    g_entity_last->data[0] = 0x5A;
  }
}

void slow_draw() {
  if (++g_frames != 2) return;
  // Ask for the switch while an action is under way.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!g_in_action.load() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  mode_change(1);
}

void second_enter() {
  if (g_in_action.load()) g_entered_while_acting++;
}

void second_draw() {
  if (++g_second_frames == 3) g_running = 0;
}

TEST_F(EntityEngineTest, ASwitchFromTheMainThreadWaitsForTheEntityPass) {
  mode_create_2d(slow_enter, nullptr, nullptr, slow_draw);
  mode_create_2d(second_enter, nullptr, nullptr, second_draw);
  run_and_read_log();
  EXPECT_TRUE(BoxLog::taken().empty());
  EXPECT_GT(g_actions_run.load(), 0);
  EXPECT_EQ(g_damage.load(), 0);
  EXPECT_EQ(g_entered_while_acting.load(), 0);
  EXPECT_EQ(g_second_frames.load(), 3);
}

// ---- Churn: the logic thread spawns, moves and deletes while the main thread draws ----

std::atomic<int> g_spawned{0};
std::atomic<unsigned> g_most_seen{0};
std::atomic<unsigned> g_largest_table{0};

int mortal_action() {
  Entity* e = g_entity_current;
  e->animated = 1;
  entity_clamp(0, 0, 320, 240);
  entity_animate(4);
  int& age = *reinterpret_cast<int*>(g_entity_data);
  return ++age < 40;
}

void churn_enter() {
  const unsigned char white[4] = {255, 255, 255, 255};
  auto* names = static_cast<uint32_t*>(mem_alloc(sizeof(uint32_t)));
  glGenTextures(1, names);
  glBindTexture(GL_TEXTURE_2D, names[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  image_slot_drawn(SPRITE, names, 8, 8, 3);
}

void churn_update() {
  // Twenty a pass, each living forty passes: several hundred at once, so the table grows.
  for (int i = 0; i < 20; i++) {
    int n = g_spawned++;
    entity_spawn(mortal_action, n % 320, (n * 7) % 240, 0, SPRITE);
    g_entity_last->vel_x = (n % 3) - 1;
    g_entity_last->vel_y = (n % 5) - 2;
  }
}

void churn_draw() {
  entity_draw_all();
  g_most_seen = std::max(g_most_seen.load(), g_entity_count.load());
  g_largest_table = std::max(g_largest_table.load(), g_entity_bytes.load());
  if (++g_frames >= 30 && g_spawned.load() >= 4000) g_running = 0;
}

TEST_F(EntityEngineTest, LogicThreadChurnsWhileTheMainThreadDraws) {
  mode_create_2d(churn_enter, churn_update, nullptr, churn_draw);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_TRUE(BoxLog::taken().empty());
  EXPECT_GE(g_spawned.load(), 4000);
  EXPECT_GT(g_most_seen.load(), ENTITY_INITIAL);
  EXPECT_GE(g_largest_table.load(), 2 * ENTITY_INITIAL * sizeof(Entity));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].find("[MEMORY] "), 0u);
  for (const std::string& l : lines) EXPECT_EQ(l.find("**ERROR**"), std::string::npos) << l;
}

// ---- Draw handlers read the entities through the view ----

// Every entity counts its passes in its data and stands at x = that count, so every view of
// one publication holds the same count; teams and hidden flags are as set at entry.
struct Ticks {
  int32_t passes;
  int32_t tag;
};
constexpr int kViewTeams[] = {ENTITY_TEAM_SPRITE, ENTITY_TEAM_NONE, ENTITY_TEAM_GAME, 40, ENTITY_TEAM_SPRITE};
constexpr int kViewEntities = 300;  // past the first table: the logic thread grows it
std::atomic<int> g_view_frames{0};   // frames that saw every entity after a pass
std::atomic<int> g_view_faults{0};
std::atomic<int> g_view_latest{0};   // the highest count a frame saw

int ticking_action() {
  Ticks& t = entity_data<Ticks>(g_entity_current);
  t.passes++;
  g_entity_current->x = t.passes;
  return 1;
}

void view_enter() {
  for (int i = 0; i < kViewEntities; i++) {
    entity_create(ticking_action);
    g_entity_last->team = kViewTeams[i % std::size(kViewTeams)];
    g_entity_last->hidden = i % 7 == 0;
    entity_data<Ticks>(g_entity_last).tag = i;
  }
}

void view_draw() {
  entity_draw_all();
  int n = entity_view_count();
  if (entity_view(n) || entity_view(-1)) g_view_faults++;
  if (n == 0) return;
  if (n != kViewEntities) g_view_faults++;
  int32_t passes = -1;
  for (int i = 0; i < n; i++) {
    const EntityView* v = entity_view(i);
    Ticks t;
    memcpy(&t, v->data, sizeof t);
    if (i == 0) passes = t.passes;
    if (t.passes != passes || v->x != passes || t.tag != i || v->team != kViewTeams[i % std::size(kViewTeams)] ||
        v->hidden != (i % 7 == 0))
      g_view_faults++;
  }
  if (passes > 0) g_view_frames++;
  g_view_latest = std::max(g_view_latest.load(), int(passes));
  if (g_view_frames.load() >= 10) g_running = 0;
}

TEST_F(EntityEngineTest, ADrawHandlerReadsTheEntitiesThroughTheView) {
  mode_create_2d(view_enter, nullptr, nullptr, view_draw);
  run_and_read_log();
  EXPECT_TRUE(BoxLog::taken().empty());
  EXPECT_EQ(g_view_faults.load(), 0);
  EXPECT_GE(g_view_frames.load(), 10);
  EXPECT_GT(g_view_latest.load(), 1);  // the view followed the passes
}

// ---- Slow frames draw a recent pass ----

// Frames of about 150 ms and passes 5 ms apart: a pass may leave the last list undrawn in
// place, but what a frame draws is from a pass at most a quarter of a frame before the last
// one. The sprite's action puts it at the number of passes ended so far (mod 100), so each
// frame reads back from its own picture which pass it drew.
using Clock = std::chrono::steady_clock;
constexpr int kMarkerRate = 200;
constexpr int kSlowFrameMs = 150;
constexpr int kMarkerFrames = 12;
std::atomic<int> g_passes_ended{0};
std::atomic<int> g_marker_frames{0};
std::atomic<int> g_frames_read{0};
std::atomic<int> g_worst_lag{0};
std::atomic<int> g_worst_excess{-1000};  // the lag beyond what the frame allows
std::vector<Clock::time_point> s_frame_starts;  // main thread

int marker_action() {
  g_entity_current->x = 21 + 2 * (g_passes_ended.load() % 100);
  return 1;
}

void marker_enter() {
  tmimg::load_bytes("marker.spk", tmimg::pack_header(1) + tmimg::pack_record("dot", 1, 2, 2));
  entity_spawn(marker_action, 21, 120, 0, image_find("dot"));
}

void marker_update() { g_passes_ended++; }

// The pass drawn, from the sprite's left edge in the window's row 240: the edge is at unit
// x - 1 = 20 + 2 * passes; -1 when no sprite is there.
int drawn_pass() {
  tmimg::Stage stage;
  stage.grab();
  for (int x = 0; x < VIDEO_WIDTH; x++)
    if (stage.at(x, 240)[0] > 128) return (x / 2 - 20) / 2;
  return -1;
}

void marker_draw() {
  s_frame_starts.push_back(Clock::now());
  int ended = g_passes_ended.load();
  entity_draw_all();
  int drawn = drawn_pass();
  size_t n = s_frame_starts.size();
  // From the fourth frame on: the first ones draw before the first pass, and the host
  // decides from the frames before the one that draws.
  if (n >= 4 && drawn >= 0) {
    int lag = ((ended - 1 - drawn) % 100 + 100) % 100;
    if (lag > 90) lag = 0;  // a list published after `ended` was read
    double frame_ms = 0;
    for (size_t k = n - 3; k < n; k++)
      frame_ms = std::max(frame_ms, std::chrono::duration<double, std::milli>(s_frame_starts[k] - s_frame_starts[k - 1]).count());
    // A quarter of a frame in passes, the pass that ends while the frame reads, and the
    // three a late logic loop may make up at once.
    int allowed = int(frame_ms / 4 * kMarkerRate / 1000) + 4;
    g_worst_lag = std::max(g_worst_lag.load(), lag);
    g_worst_excess = std::max(g_worst_excess.load(), lag - allowed);
    g_frames_read++;
  }
  std::this_thread::sleep_until(s_frame_starts.back() + std::chrono::milliseconds(kSlowFrameMs));
  if (++g_marker_frames >= kMarkerFrames) g_running = 0;
}

TEST_F(EntityEngineTest, ASlowFrameDrawsAPassAtMostAQuarterFrameOld) {
  mode_create_2d(marker_enter, marker_update, nullptr, marker_draw);
  engine_set_logic_rate(kMarkerRate);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_TRUE(BoxLog::taken().empty());
  EXPECT_GE(g_frames_read.load(), kMarkerFrames - 4) << "the sprite was not found in the frames";
  EXPECT_LE(g_worst_excess.load(), 0) << "a frame drew a list " << g_worst_lag.load() << " passes old";
  EXPECT_GT(g_passes_ended.load(), 10 * kMarkerFrames);
}

// Each case starts with its counters at their first values.
void reset_counters() {
  for (std::atomic<int>* n : {&g_frames, &g_in_action, &g_actions_run, &g_damage, &g_entered_while_acting,
                              &g_second_frames, &g_spawned, &g_passes_ended, &g_marker_frames, &g_frames_read,
                              &g_worst_lag, &g_view_frames, &g_view_faults, &g_view_latest})
    *n = 0;
  g_most_seen = 0;
  g_largest_table = 0;
  g_worst_excess = -1000;
}

}  // namespace

// The test suite's handlers without a window: the animation clocks of the image screen,
// the navigation lock, the wandering screen's spawn schedule and the wanderer's action.
#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/image/image.h"
#include "engine/input/input.h"
#include "tests/engine_seam.h"
#include "tests/support.h"
#include "testsuite/testsuite.h"

using namespace tmtest;

namespace {

// Each test calls the handlers directly, one call standing for one pass, and reads the engine's
// globals. Those globals outlive a test, so SetUp puts back the ones that steer navigation and
// timing.
class SuiteTest : public EngineFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_open("tmlog.txt"));
    testsuite_create_modes();
    mode_log_summary();
    // With a step of 1.0 a clock advances by whole units per pass, which the pass counts in the
    // tests rely on.
    g_time_step = 1.0;
    g_axis_x = 0;
    g_nav_lock = 0;
    g_nav_direction = 0;
  }
  void TearDown() override { log_close(); }
  // The switch requests logged since the last call.
  std::vector<std::string> mode_lines() {
    // The log is closed before it is read, then a new one is opened under the next number
    // (tmlog1.txt, tmlog2.txt), so a later call sees only newer lines.
    log_close();
    std::vector<std::string> out;
    for (const std::string& l : split_lines(read_file(log_name_)))
      if (l.rfind("[MODE] Changed", 0) == 0) out.push_back(l);
    log_name_ = "tmlog" + std::to_string(++logs_) + ".txt";
    log_open(log_name_.c_str());
    return out;
  }
  // Must match the name SetUp opens, or the first mode_lines call reads the wrong file.
  std::string log_name_ = "tmlog.txt";
  int logs_ = 0;
  TempDir dir;
};

TEST_F(SuiteTest, FlashRisesByAFifthAndNeverShowsOne) {
  image_test_enter();
  // The fifth pass would reach 1.0 but reads 0.0, so the cycle is five passes long.
  const double want[] = {0.2, 0.4, 0.6, 0.8, 0.0, 0.2};
  for (double w : want) {
    image_test_update();
    EXPECT_NEAR(g_flash_alpha.load(), w, 1e-9);
  }
}

TEST_F(SuiteTest, FlipAndFrameStepComeAtTheNinthPassThenEveryNine) {
  image_test_enter();
  for (int pass = 1; pass <= 8; pass++) image_test_update();
  EXPECT_DOUBLE_EQ(g_flip_timer.load(), 8.0);
  EXPECT_DOUBLE_EQ(g_flip_scale.load(), 0.5);
  // The frame wraps from 2 back to 0, a cycle of three.
  const int frames[] = {1, 2, 0, 1};
  for (int f : frames) {
    image_test_update();  // a flip: timer past 8
    EXPECT_EQ(g_frame_counter.load(), f);
    EXPECT_DOUBLE_EQ(g_flip_timer.load(), 0.0);
    for (int pass = 0; pass < 8; pass++) image_test_update();
  }
  // 8 passes, then 4 rounds of 1 + 8, make 44 passes at 2 degrees each.
  EXPECT_DOUBLE_EQ(g_spin_angle.load(), 2.0 * 44);
}

TEST_F(SuiteTest, OnePressMovesOneScreenAndTheLockOpensOnRelease) {
  g_axis_x = 1;
  for (int pass = 0; pass < 3; pass++) {  // the key is held over several passes
    overlay_update();
    image_test_update();
  }
  EXPECT_EQ(mode_lines(), std::vector<std::string>{"[MODE] Changed to mode 1"});
  EXPECT_EQ(g_nav_lock.load(), 1);
  g_axis_x = 0;
  overlay_update();
  EXPECT_EQ(g_nav_lock.load(), 0);
  g_axis_x = -1;
  overlay_update();
  image_test_update();  // left leads nowhere from the first screen
  EXPECT_TRUE(mode_lines().empty());
  EXPECT_EQ(g_nav_lock.load(), 0);
}

TEST_F(SuiteTest, WanderingScreenLeadsLeftAndRightUnderOneLock) {
  struct Case {
    double axis;
    const char* line;
  };
  const Case cases[] = {{-1, "[MODE] Changed to mode 0"}, {1, "[MODE] Changed to mode 2"}};
  entity_init_table();
  for (const Case& c : cases) {
    // The previous case leaves its press locked, which would block this one.
    g_nav_lock = 0;
    g_axis_x = c.axis;
    overlay_update();
    wander_test_update();
    // A second update under the same press must add no further request.
    wander_test_update();
    EXPECT_EQ(mode_lines(), std::vector<std::string>{c.line});
  }
  entity_clear_all();
  entity_free_table();
}

TEST_F(SuiteTest, WanderersSpawnAtTheFirstUpdateThenEveryThird) {
  entity_init_table();
  image_slot_sizes(0, 32, 32, 9);
  g_char_image = 0;
  g_spawn_timer = 0;
  // Spawns fall on updates 1, 4 and 7.
  const unsigned counts[] = {1, 1, 1, 2, 2, 2, 3};
  for (unsigned c : counts) {
    wander_test_update();
    EXPECT_EQ(g_entity_count.load(), c);
  }
  entity_clear_all();
  entity_free_table();
}

TEST_F(SuiteTest, WandererIsPulledInsideAndTurnsAtItsFirstAction) {
  entity_init_table();
  image_slot_sizes(0, 32, 32, 9);
  entity_spawn(wanderer_action, -16, -16, 0, 0);
  entity_update_all();
  // The table is fresh, so the only spawn is expected in slot 0.
  Entity* e = &g_entities[0];
  // Clamped before the move: the centre sits half a size from the corner, plus one step.
  EXPECT_GE(e->prev_x, 16.0);
  EXPECT_GE(e->prev_y, 16.0);
  EXPECT_EQ(std::abs(e->vel_x) + std::abs(e->vel_y), 3.0);
  double turn;
  // Copying the bytes out avoids any alignment or aliasing assumption about data.
  memcpy(&turn, e->data, sizeof turn);
  EXPECT_GE(turn, 16.0);
  EXPECT_LT(turn, 32.0);
  EXPECT_EQ(e->animated, 1);
  entity_clear_all();
  entity_free_table();
}

}  // namespace

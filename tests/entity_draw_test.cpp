// Entity drawing on a real window: where sprites land relative to the camera snapshot,
// which entities are drawn, and when the draw list picks up changes of the table.
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/image/image.h"
#include "engine/video/video.h"
#include "tests/engine_seam.h"
#include "tests/support.h"

using namespace tmtest;

namespace {

constexpr int SPRITE = 3;  // 32 x 48, so half sizes 16 and 24

// Bounding box of the lit pixels of the back buffer, in stage units (right and bottom
// exclusive); all zero when nothing is lit.
struct Box {
  int left, top, right, bottom;
  bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "{" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom << "}";
}

Box lit_box() {
  std::vector<unsigned char> buf(VIDEO_WIDTH * VIDEO_HEIGHT * 3);
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, VIDEO_WIDTH, VIDEO_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, buf.data());
  int x0 = VIDEO_WIDTH, y0 = VIDEO_HEIGHT, x1 = -1, y1 = -1;
  for (int row = 0; row < VIDEO_HEIGHT; row++) {
    for (int x = 0; x < VIDEO_WIDTH; x++) {
      const unsigned char* p = &buf[(row * VIDEO_WIDTH + x) * 3];
      if (!p[0] && !p[1] && !p[2]) continue;
      int y = VIDEO_HEIGHT - 1 - row;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return {0, 0, 0, 0};
  return {x0 / 2, y0 / 2, (x1 + 1) / 2, (y1 + 1) / 2};
}

constexpr Box kNothing{0, 0, 0, 0};

int keep_action() { return 1; }
int drop_action() { return 0; }

class EntityDrawTest : public EngineFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_open("tmlog.txt"));
    video_init();
    ASSERT_TRUE(video_ready());
    g_time_step = 1.0;
    white_slot(SPRITE, 32, 48);
    table_start();
  }
  // The window stays for the next case (engine_reset leaves SDL as it is); the camera, the
  // table and the slots go back.
  // A slot holding one opaque white frame of the given size.
  static void white_slot(int slot, int w, int h) {
    const unsigned char white[4 * 4] = {255, 255, 255, 255, 255, 255, 255, 255,
                                        255, 255, 255, 255, 255, 255, 255, 255};
    auto* names = static_cast<uint32_t*>(mem_alloc(sizeof(uint32_t)));
    glGenTextures(1, names);
    glBindTexture(GL_TEXTURE_2D, names[0]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    image_slot_drawn(slot, names, w, h, 1);
  }
  // One logic pass as the engine runs it: the entity pass, then the draw list published.
  static void pass() {
    entity_update_all();
    entity_publish();
  }
  // A sprite that has been through one pass at (x, y), so its previous copy is set.
  static Entity* placed_sprite(double x, double y) {
    entity_spawn(keep_action, x, y, 0, SPRITE);
    Entity* e = g_entity_last;
    pass();
    return e;
  }
  static Box frame() {
    glClear(GL_COLOR_BUFFER_BIT);
    video_set_2d();
    entity_draw_all();
    return lit_box();
  }
};

TEST_F(EntityDrawTest, DrawnRelativeToTheCameraSnapshot) {
  struct Case {
    double camera_x, camera_y;
    Box box;
  } cases[] = {
      {0, 0, {84, 26, 116, 74}},
      {20, -10, {64, 36, 96, 84}},
      {-0.5, 0.5, {84, 25, 116, 73}},  // 84.5 and 25.5 truncate toward zero
  };
  placed_sprite(100, 50);
  video_set_camera(200, 0, 0);  // only the snapshot counts
  for (const Case& c : cases) {
    g_camera_snapshot.x = c.camera_x;
    g_camera_snapshot.y = c.camera_y;
    EXPECT_EQ(frame(), c.box) << c.camera_x << ", " << c.camera_y;
  }
}

TEST_F(EntityDrawTest, DrawnFromThePreviousCopyWithItsOffset) {
  Entity* e = placed_sprite(100, 50);
  e->vel_x = 3;
  e->offset_y = 10;
  pass();
  ASSERT_EQ(e->x, 103);
  EXPECT_EQ(frame(), (Box{84, 36, 116, 84}));  // 3 units behind x
  pass();
  EXPECT_EQ(frame(), (Box{87, 36, 119, 84}));
}

TEST_F(EntityDrawTest, OnlyVisibleSpritesAreDrawn) {
  struct Case {
    const char* what;
    int hidden, team;
    EntityAction action;
    bool drawn;
  } cases[] = {
      {"sprite", 0, ENTITY_TEAM_SPRITE, keep_action, true},
      {"hidden", 1, ENTITY_TEAM_SPRITE, keep_action, false},
      {"no team", 0, ENTITY_TEAM_NONE, keep_action, false},
      {"a tile map", 0, ENTITY_TEAM_TILEMAP, keep_action, false},
      {"a game's team", 0, ENTITY_TEAM_GAME, keep_action, true},
      {"a game's team far up", 0, 1000000, keep_action, true},
      {"a game's team, hidden", 1, ENTITY_TEAM_GAME + 4, keep_action, false},
      {"a negative team", 0, -3, keep_action, false},
      {"deleted by its action", 0, ENTITY_TEAM_SPRITE, drop_action, false},
  };
  for (const Case& c : cases) {
    entity_clear_all();
    Entity* e = placed_sprite(100, 50);
    e->hidden = c.hidden;
    e->team = c.team;
    e->action = c.action;
    pass();
    EXPECT_EQ(frame(), (c.drawn ? Box{84, 26, 116, 74} : kNothing)) << c.what;
  }
}

// The views a draw handler reads: every active entity of the publication, in slot order,
// copied from the first entity_view_count on; a shutdown forgets that they were asked for.
TEST_F(EntityDrawTest, ViewsArePublishedOnceAskedForAndForgottenAtShutdown) {
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    Entity* e = placed_sprite(100, 50);
    e->team = ENTITY_TEAM_GAME + 2;
    e->frame = 3;
    memcpy(e->data, "HUD value 123456789", ENTITY_VIEW_DATA_SIZE);
    entity_create(keep_action);
    g_entity_last->hidden = 1;
    entity_create(drop_action);  // deleted by the pass below
    pass();
    EXPECT_EQ(entity_sprites_take().views_first, entity_sprites_take().views.size());  // not asked for yet
    EXPECT_EQ(entity_view_count(), 0);
    pass();
    ASSERT_EQ(entity_view_count(), 2);
    const EntityView* v = entity_view(0);
    EXPECT_EQ(v->x, 100);
    EXPECT_EQ(v->y, 50);
    EXPECT_EQ(v->team, ENTITY_TEAM_GAME + 2);
    EXPECT_EQ(v->image, SPRITE);
    EXPECT_EQ(v->frame, 3);
    EXPECT_EQ(v->hidden, 0);
    EXPECT_EQ(memcmp(v->data, "HUD value 123456", ENTITY_VIEW_DATA_SIZE), 0);
    EXPECT_EQ(entity_view(1)->hidden, 1);
    EXPECT_EQ(entity_view(1)->team, ENTITY_TEAM_NONE);
    EXPECT_EQ(entity_view(2), nullptr);
    EXPECT_EQ(entity_view(-1), nullptr);
    entity_clear_all();  // an empty publication: no views
    EXPECT_EQ(entity_view_count(), 0);
    entity_free_table();  // as a shutdown does
    entity_init_table();
  }
}

// Drawing reads the published copy, never the table: a growth under way on the logic
// thread does not make sprites vanish.
TEST_F(EntityDrawTest, StillDrawnWhileTheTableGrows) {
  placed_sprite(100, 50);
  g_entity_growing = 1;
  EXPECT_EQ(frame(), (Box{84, 26, 116, 74}));
  g_entity_growing = 0;
  EXPECT_EQ(frame(), (Box{84, 26, 116, 74}));
}

TEST_F(EntityDrawTest, ClearingEmptiesTheDrawList) {
  placed_sprite(100, 50);
  ASSERT_NE(frame(), kNothing);
  entity_clear_all();
  EXPECT_EQ(frame(), kNothing);
}

// An enter handler's creations are drawn once published (the entry step publishes when it
// ends), before any pass has run them.
TEST_F(EntityDrawTest, CreationIsDrawnOncePublishedBeforeAnyPass) {
  entity_spawn(keep_action, 100, 50, 0, SPRITE);
  Entity* e = g_entity_last;
  e->prev_x = 100;
  e->prev_y = 50;
  e->prev_scale_x = 1;
  e->prev_scale_y = 1;
  entity_spawn(keep_action, 0, 0, 0, SPRITE);  // all-zero previous copy: scale 0, nothing
  EXPECT_EQ(frame(), kNothing);
  entity_publish();
  EXPECT_EQ(frame(), (Box{84, 26, 116, 74}));
}

// Another thread's creations and pass show after it has published them.
TEST_F(EntityDrawTest, CreationOnTheLogicThreadIsDrawnAfterThePass) {
  std::thread([] {
    entity_spawn(keep_action, 100, 50, 0, SPRITE);
  }).join();
  EXPECT_EQ(frame(), kNothing);
  std::thread([] { pass(); }).join();
  EXPECT_EQ(frame(), (Box{84, 26, 116, 74}));
}

}  // namespace

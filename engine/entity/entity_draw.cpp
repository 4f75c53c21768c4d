// Animation and drawing. Whoever holds the world copies what drawing needs into a compact
// draw list (the host does it after every logic pass and every entry step) and hands it
// over by swapping buffers under a short lock; draw handlers draw the latest list. Drawing
// thus never reads the table, which may grow (and be released) at any moment, and never
// waits for a pass. The buffers are drawing's own machinery, not engine data, so they stay
// out of mem_alloc.
#include <cmath>
#include <mutex>
#include <vector>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/image/image.h"
#include "engine/video/video.h"

namespace {

struct DrawItem {
  double prev_x, prev_y, prev_scale_x, prev_scale_y;
  double angle, offset_x, offset_y, half_w, half_h;
  double red, green, blue, alpha;
  int image, frame, modulate;
};

}  // namespace

// Filled by the world's holder alone.
static std::vector<DrawItem> s_build;
// Handed over under the swap lock.
static std::mutex s_swap_lock;
static std::vector<DrawItem> s_ready;
static bool s_ready_new = false;
// Drawn by the main thread alone.
static std::vector<DrawItem> s_front;

void entity_animate(double speed) {
  if (!entity_world_check()) return;
  Entity* e = g_entity_current;
  if (!e) return;
  double step = speed * g_time_step.load();
  if (e->anim_back == 0.0)
    e->anim_time += step;
  else
    e->anim_time -= step;
  // With no frames per row the clock turns at the ends of its range and the offset stays 0.
  double turn = e->frames_per_row != 0 ? 32.0 / e->frames_per_row : 0.0;
  if (e->anim_time > 32 && e->anim_back == 0.0) {
    e->anim_back = 1.0;
    e->anim_time = 32 - turn;
  }
  if (e->anim_time <= 0 && e->anim_back == 1.0) {
    e->anim_back = 0.0;
    e->anim_time = turn;
  }
  e->anim_frame = std::trunc(e->frames_per_row * (e->anim_time / 32.2));
}

static DrawItem item_of(const Entity& e) {
  DrawItem d;
  d.prev_x = e.prev_x;
  d.prev_y = e.prev_y;
  d.prev_scale_x = e.prev_scale_x;
  d.prev_scale_y = e.prev_scale_y;
  d.angle = e.angle;
  d.offset_x = e.offset_x;
  d.offset_y = e.offset_y;
  d.half_w = e.half_w;
  d.half_h = e.half_h;
  d.red = e.red;
  d.green = e.green;
  d.blue = e.blue;
  d.alpha = e.alpha;
  d.image = e.image;
  d.frame = e.frame;
  d.modulate = e.modulate;
  return d;
}

static void hand_over() {
  std::lock_guard<std::mutex> guard(s_swap_lock);
  s_ready.swap(s_build);
  s_ready_new = true;
}

void entity_publish() {
  // A growth that failed leaves the flag raised: nothing is drawn from then on.
  if (g_entity_growing.load()) return;
  s_build.clear();
  for (unsigned i = 0; i < g_entity_high && g_entities; i++) {
    const Entity& e = g_entities[i];
    if (e.active && !e.hidden && e.team == 1) s_build.push_back(item_of(e));
  }
  hand_over();
}

void entity_draw_list_empty() {
  s_build.clear();
  hand_over();
}

void entity_draw_list_release() {
  std::lock_guard<std::mutex> guard(s_swap_lock);
  std::vector<DrawItem>().swap(s_build);
  std::vector<DrawItem>().swap(s_ready);
  std::vector<DrawItem>().swap(s_front);
  s_ready_new = false;
}

static void take_latest() {
  std::lock_guard<std::mutex> guard(s_swap_lock);
  if (!s_ready_new) return;
  s_front.swap(s_ready);
  s_ready_new = false;
}

static void draw_item(const DrawItem& d, double camera_x, double camera_y) {
  g_draw.scale_x = d.prev_scale_x;
  g_draw.scale_y = d.prev_scale_y;
  g_draw.frame = d.frame;
  g_draw.modulate = d.modulate;
  g_draw.angle = d.angle;
  g_draw.alpha = d.alpha;
  g_draw.red = d.red;
  g_draw.green = d.green;
  g_draw.blue = d.blue;
  int sx = entity_trunc(d.offset_x + d.prev_x - d.half_w - camera_x);
  int sy = entity_trunc(d.offset_y + d.prev_y - d.half_h - camera_y);
  image_draw(d.image, sx, sy);
}

// Draws the list's own copy: a growth of the table on the logic thread cannot touch it.
void entity_draw_all() {
  take_latest();
  double camera_x = g_camera_snapshot.x;
  double camera_y = g_camera_snapshot.y;
  for (const DrawItem& d : s_front) draw_item(d, camera_x, camera_y);
}

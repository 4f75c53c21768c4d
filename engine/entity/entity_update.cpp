// The entity pass, movement, clamping and animation: every live entity's action, then its
// previous copy, frame and move by velocity (undone whole when a tile map blocks it, or
// sliding, entity_slide.cpp, for an entity that asks).
#include <cmath>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"

static void take_previous_copy(Entity* e) {
  e->prev_x = e->x;
  e->prev_y = e->y;
  e->prev_z = e->z;
  e->prev_angle = e->angle;
  e->prev_angle2 = e->angle2;
  e->prev_angle3 = e->angle3;
  e->prev_scale_x = e->scale_x;
  e->prev_scale_y = e->scale_y;
  e->prev_scale_z = e->scale_z;
}

static int move_current(double dx, double dy, double dz, bool caught_up = false);

static void keep(Entity* e) {
  e->fresh = 0;
  take_previous_copy(e);
  if (e->animated) e->frame = engine_trunc(e->anim_frame + e->base_frame);
  // The index caught up with this action when it returned.
  if (!e->slides) {
    move_current(e->vel_x, e->vel_y, e->vel_z, true);
    return;
  }
  e->touched = entity_slide_current(e->vel_x, e->vel_y, true);
  e->z += e->vel_z * g_time_step.load();
}

static void free_slot(Entity* e) {
  g_entity_count.fetch_sub(1);
  e->active = 0;
  mem_free(e->map);
}

// One slot of the pass. The action may grow the table, so the record is looked up again
// by its index afterwards.
static void update_slot(unsigned i) {
  if (!g_entities[i].active) return;
  entity_index_action_begin(i);
  g_entity_current = &g_entities[i];
  g_entity_data = g_entity_current->data;
  unsigned generation = g_entity_table_generation;
  int lives = g_entity_current->action();
  // An action that cleared the table took its own record with it: what now sits in slot i
  // is another entity, and the result is not its to apply.
  if (generation != g_entity_table_generation) return;
  entity_index_action_end();
  if (i >= g_entity_high || !g_entities[i].active) return;
  g_entity_current = &g_entities[i];
  if (lives)
    keep(g_entity_current);
  else
    free_slot(g_entity_current);
}

static void update_all(bool after_publish) {
  g_entity_current = nullptr;
  g_entity_data = nullptr;
  entity_overlap_pass_begin();
  entity_index_pass_begin(after_publish);
  // The high-water mark is read afresh, so entities created above i run in this pass.
  for (unsigned i = 0; i < g_entity_high; i++) {
    if (i + 16 < g_entity_high) entity_prefetch(&g_entities[i + 16]);
    update_slot(i);
  }
  entity_index_pass_end();
  entity_overlap_pass_end();
  g_entity_search = 0;
}

void entity_update_all() { update_all(false); }

void entity_update_all_after_publish() { update_all(true); }

int entity_move(double dx, double dy, double dz) {
  if (!entity_world_check()) return 0;
  return move_current(dx, dy, dz);
}

static int move_current(double dx, double dy, double dz, bool caught_up) {
  Entity* e = g_entity_current;
  if (!e || (dx == 0.0 && dy == 0.0 && dz == 0.0)) return 0;
  double step = g_time_step.load();
  double mx = dx * step, my = dy * step, mz = dz * step;
  e->x += mx;
  e->y += my;
  e->z += mz;
  if (e->ghost) return 1;
  if (entity_collides_in_pass(e, caught_up)) {
    e->x -= mx;
    e->y -= my;
    e->z -= mz;
    return 0;
  }
  return 1;
}

void entity_clamp(double left, double top, double right, double bottom) {
  if (!entity_world_check()) return;
  Entity* e = g_entity_current;
  if (!e) return;
  if (left + e->half_w > e->x) e->x = left + e->half_w;
  if (right - e->half_w <= e->x) e->x = right - e->half_w;
  if (top + e->half_h > e->y) e->y = top + e->half_h;
  if (bottom - e->half_h <= e->y) e->y = bottom - e->half_h;
}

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


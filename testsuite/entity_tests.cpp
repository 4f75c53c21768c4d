// Tests 2 and 3: wandering entities, and the player test with its spinner, hidden
// entity, walker and the list of player slots.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/image/image.h"
#include "engine/image/text.h"
#include "engine/input/input.h"
#include "engine/mode/mode.h"
#include "testsuite/testsuite.h"

// Each test is a set of mode handlers: enter sets the test number and starting state, update
// spawns or navigates, and draw prints text over the entities. The entity actions work on
// g_entity_current and keep what must last between calls in the entity itself or in g_entity_data.
// Only wander_test_enter looks up g_char_image, and player_test_enter reuses it, so the wander
// test has to be entered first.
std::atomic<int> g_char_image{0};
std::atomic<double> g_spawn_timer{0};

void wander_test_enter() {
  g_test_number = 2;
  g_char_image = image_find("tamsel-char");
  g_spawn_timer = 0;
}

// The spawn timer starts at 0, so the first update spawns at once and sets it to 2. With a time
// step of 0.5, four updates bring it back to 0 and the fifth spawns again.
void wander_test_update() {
  double timer = g_spawn_timer.load();
  if (timer <= 0) {
    g_spawn_timer = 2;
    // Gives y from -16 to 223, and x below from -16 to 303, so an entity may start partly past the
    // top or left edge.
    int y = rand() % 240 - 16;
    int x = rand() % 320 - 16;
    entity_spawn(wanderer_action, x, y, 0, g_char_image.load());
  } else {
    g_spawn_timer = timer - g_time_step.load();
  }
  if (g_nav_lock.load() == 0) {
    if (g_nav_direction.load() == -1) {
      // Taken before the change, so a direction still held requests no further change while the
      // lock stays set.
      g_nav_lock = 1;
      mode_change(g_mode_image_test);
    }
    if (g_nav_direction.load() == 1) {
      g_nav_lock = 1;
      mode_change(g_mode_player_test);
    }
  }
}

void wander_test_draw() {
  entity_draw_all();
  half_text("Num:", 288, 8);
  half_int(static_cast<int>(g_entity_count.load()), 288, 12);
  half_int(static_cast<int>(g_entity_bytes.load()), 192, 16);
  half_text("We should be wandering around aimlessly.", 16, 232);
}

// One row of the walking image per direction: up, right, down, left (right mirrored).
struct Heading {
  int row;
  double scale_x, vel_x, vel_y;
};
static const Heading kHeadings[4] = {
    {2, 1, 0, -3},
    {1, 1, 3, 0},
    {0, 1, 0, 3},
    {1, -1, -3, 0},
};

int wanderer_action() {
  Entity* e = g_entity_current;
  e->animated = 1;
  entity_clamp(0, 0, 320, 240);
  double turn_timer;
  // The timer is a double kept in the entity's raw data; memcpy reads it without relying on
  // alignment.
  memcpy(&turn_timer, g_entity_data, sizeof turn_timer);
  if (turn_timer > 0) {
    // Runs down at twice the time step, so a heading drawn as 16 to 31 lasts about 8 to 15.5 time
    // units.
    turn_timer -= 2 * g_time_step.load();
  } else {
    turn_timer = rand() % 16 + 16;
    const Heading& h = kHeadings[rand() % 4];
    e->base_frame = h.row * e->frames_per_row;
    e->scale_x = h.scale_x;
    e->vel_x = h.vel_x;
    e->vel_y = h.vel_y;
  }
  // Stored on both paths; without this the countdown would not carry over to the next call.
  memcpy(g_entity_data, &turn_timer, sizeof turn_timer);
  entity_animate(4);
  return 1;
}

void player_test_enter() {
  g_test_number = 3;
  int image = g_char_image.load();
  entity_spawn(spinner_action, 32, 32, 0, image);
  entity_spawn(hidden_action, 32, 64, 0, image);
  entity_spawn(walker_action, 128, 32, 0, image);
}

void player_test_update() {
  if (g_nav_lock.load() == 0 && g_nav_direction.load() == -1) {
    g_nav_lock = 1;
    mode_change(g_mode_wander_test);
  }
}

int spinner_action() {
  Entity* e = g_entity_current;
  double t = g_time_step.load();
  e->scale_x = e->scale_y = e->scale_z = 2.5;
  e->animated = 1;
  e->modulate = 0;
  e->angle += 4 * t;
  e->angle2 += 0 * t;
  e->angle3 += 0 * t;
  e->red = 1;
  e->green = 0;
  e->blue = 0;
  return 1;
}

int hidden_action() {
  g_entity_current->animated = 1;
  g_entity_current->hidden = 1;
  return 1;
}

int walker_action() {
  Entity* e = g_entity_current;
  e->animated = 1;
  entity_clamp(0, 0, 320, 240);
  double axis = g_axis_y.load();
  // Only full deflection counts: an axis at -0.5 moves nothing.
  if (axis == -1) {
    entity_animate(3);
    e->base_frame = 2 * e->frames_per_row;
    e->scale_x = 1;
    entity_move(0, -3, 0);
  }
  if (axis == 1) {
    entity_animate(3);
    e->base_frame = 0;
    e->scale_x = 1;
    entity_move(0, 3, 0);
  }
  return 1;
}

static const char* device_name(int device) {
  if (device == -1) return "No controller plugged in";
  if (device == 0) return "Keyboard";
  // Device 1 is joystick 0, as 0 stands for the keyboard. SDL may have no name for it, hence the
  // null check.
  const char* name = SDL_JoystickName(device - 1);
  return name ? name : "";
}

static void half_axis(double axis, int x, int y) {
  char text[32];
  // The cast drops the fraction: -0.759 prints as -75.
  snprintf(text, sizeof text, "%d", static_cast<int>(axis * 100));
  half_text(text, x, y);
}

void player_test_draw() {
  entity_draw_all();
  g_font_image = g_font_mini.load();
  g_font_set = 1;
  half_text("You should see a large rotating red character.\nAnd a character that responds to keys on the right of it.",
            0, 208);
  g_text_scale_x = 0.5;
  g_text_scale_y = 0.5;
  text_draw_real(g_axis_y.load(), 0, 128);
  half_text("Number of Players:", 0, 132);
  // The extra one is the keyboard.
  half_int(SDL_NumJoysticks() + 1, 160, 132);
  // One row per player slot in use; never past the last slot.
  for (int i = 0; i < SDL_NumJoysticks() + 1 && i < PLAYER_MAX; i++) {
    int y = 136 + 4 * i;
    const PlayerInput& p = g_players[i];
    half_text(device_name(p.device), 0, y);
    if (p.button_a) half_text("A", 160, y);
    if (p.button_b) half_text("B", 164, y);
    half_axis(p.axis_x, 168, y);
    half_axis(p.axis_y, 192, y);
  }
}

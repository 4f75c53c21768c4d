// The overlay mode of the test suite: loads the pack, shows the test number over every
// screen, and turns the horizontal arrows into the navigation direction.
#include "engine/image/image.h"
#include "engine/image/text.h"
#include "engine/input/input.h"
#include "engine/mode/mode.h"
#include "testsuite/testsuite.h"

// Holds the state the screens share and registers every screen's handlers with the engine.
// Entering the overlay fills g_font_mini, which the draw handlers select as their font. Its update
// publishes the arrow's sign, which a screen acts on before setting g_nav_lock; the lock holds
// until the axis reads 0, so one press makes one switch.
std::atomic<int> g_test_number{0};
std::atomic<int> g_font_mini{0};
std::atomic<int> g_nav_direction{0};
std::atomic<int> g_nav_lock{0};
int g_mode_image_test;
int g_mode_wander_test;
int g_mode_player_test;
int g_mode_overlay;

static const char* const kPackPath = "bin/test.spk";

void overlay_enter() {
  image_load_pack(kPackPath);
  g_font_mini = image_find("font-mini");
  g_nav_lock = 0;
}

void overlay_update() {
  double axis = g_axis_x.load();
  g_nav_direction = 0;
  if (axis > 0) g_nav_direction = 1;
  if (axis < 0) g_nav_direction = -1;
  // Only an exact 0 releases the lock; an axis at 0.01 still counts as held.
  if (axis == 0) g_nav_lock = 0;
}

void overlay_exit() { image_delete_pack(kPackPath); }

void overlay_draw() {
  g_font_image = g_font_mini.load();
  g_font_set = 1;
  text_draw("Test:", 4, 4);
  text_draw_int(g_test_number.load(), 44, 4);
}

// The screens share this empty handler because the pack is the overlay's to delete.
void test_screen_exit() {}

void half_text(const char* text, int x, int y) {
  g_text_scale_x = 0.5;
  g_text_scale_y = 0.5;
  text_draw(text, x, y);
}

void half_int(int value, int x, int y) {
  g_text_scale_x = 0.5;
  g_text_scale_y = 0.5;
  text_draw_int(value, x, y);
}

void testsuite_create_modes() {
  g_mode_image_test = mode_create_2d(image_test_enter, image_test_update, test_screen_exit, image_test_draw);
  g_mode_wander_test = mode_create_2d(wander_test_enter, wander_test_update, test_screen_exit, wander_test_draw);
  g_mode_player_test = mode_create_2d(player_test_enter, player_test_update, test_screen_exit, player_test_draw);
  g_mode_overlay = mode_create_2d(overlay_enter, overlay_update, overlay_exit, overlay_draw);
  mode_make_global(g_mode_overlay);
}

// The Tessermoor Test Suite: the program entry. It creates the four modes, marks the
// overlay global and hands control to the engine.
#include "engine/core/engine.h"
#include "engine/mode/mode.h"
#include "engine/video/video.h"
#include "testsuite/testsuite.h"

int main() {
  g_caption = "Tessermoor Test Suite";
  g_mode_image_test = mode_create_2d(image_test_enter, image_test_update, test_screen_exit, image_test_draw);
  g_mode_wander_test = mode_create_2d(wander_test_enter, wander_test_update, test_screen_exit, wander_test_draw);
  g_mode_player_test = mode_create_2d(player_test_enter, player_test_update, test_screen_exit, player_test_draw);
  g_mode_overlay = mode_create_2d(overlay_enter, overlay_update, overlay_exit, overlay_draw);
  mode_make_global(g_mode_overlay);
  engine_run();
  return 0;
}

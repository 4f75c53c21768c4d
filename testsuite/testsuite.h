// The Tessermoor Test Suite: its modes, their handlers and the state the screens share.
#pragma once
#include <atomic>

// Shared by the overlay and the three screens. Written on one thread and read on the
// other (enter handlers on the main thread, update handlers on the logic thread).
extern std::atomic<int> g_test_number;
extern std::atomic<int> g_font_mini;
extern std::atomic<int> g_nav_direction;  // -1, 0 or +1: the sign of the horizontal arrows
extern std::atomic<int> g_nav_lock;       // 1 once a screen has switched, until the arrows are let go
extern int g_mode_image_test;
extern int g_mode_wander_test;
extern int g_mode_player_test;
extern int g_mode_overlay;

// Creates the four modes in their order and marks the overlay global.
void testsuite_create_modes();

// Every screen's text but the overlay's is drawn at half size.
void half_text(const char* text, int x, int y);
void half_int(int value, int x, int y);

// The overlay: loads the pack, shows the test number, reads the arrows.
void overlay_enter();
void overlay_update();
void overlay_exit();
void overlay_draw();
void test_screen_exit();

// Test 1: images and text. The animation values are written by the update handler and
// read by the draw handler.
extern std::atomic<double> g_spin_angle;
extern std::atomic<double> g_flash_alpha;   // 0 <= value < 1 after every update
extern std::atomic<double> g_flip_scale;    // +0.5 or -0.5
extern std::atomic<double> g_flip_timer;
extern std::atomic<int> g_frame_counter;    // frame of many-face: 0, 1, 2
void image_test_enter();
void image_test_update();
void image_test_draw();

// Test 2: wandering entities. The character image is looked up on entry (main thread)
// and used by spawns on both threads; the spawn timer is reset on entry and counted down
// by the update handler.
extern std::atomic<int> g_char_image;
extern std::atomic<double> g_spawn_timer;
void wander_test_enter();
void wander_test_update();
void wander_test_draw();
int wanderer_action();

// Test 3: the player test.
void player_test_enter();
void player_test_update();
void player_test_draw();
int spinner_action();
int hidden_action();
int walker_action();

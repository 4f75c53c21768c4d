// Test 1: spinning, flashing, flipping, frame-stepping and colour-filtered images, and text.
#include "engine/core/core.h"
#include "engine/image/image.h"
#include "engine/image/text.h"
#include "engine/mode/mode.h"
#include "testsuite/testsuite.h"

// Image slots, looked up on entry (main thread) and read by the draw handler.
static int g_face_spin;
static int g_face_flash;
static int g_face_flip;
static int g_face_frames;
static int g_face_filter;

std::atomic<double> g_spin_angle{0};
std::atomic<double> g_flash_alpha{0};
std::atomic<double> g_flip_scale{0.5};
std::atomic<double> g_flip_timer{0};
std::atomic<int> g_frame_counter{0};

// Every entry looks the slots up again and puts the animation back to its start, so a return to
// this screen does not resume half way.
void image_test_enter() {
  g_test_number = 1;
  g_face_spin = image_find("tamsel-face");
  g_face_flash = image_find("firefox-face");
  g_face_flip = image_find("95zez-face");
  g_face_frames = image_find("many-face");
  g_face_filter = image_find("happy-face");
  g_spin_angle = 0;
  g_flash_alpha = 0;
  g_frame_counter = 0;
  g_flip_scale = 0.5;
  g_flip_timer = 0;
}

void image_test_update() {
  double t = g_time_step.load();
  g_spin_angle = g_spin_angle.load() + 2 * t;
  double alpha = g_flash_alpha.load() + 0.2 * t;
  // A sawtooth: alpha climbs for 5 units of time, then drops straight to 0. From 0.95 a step of
  // 0.5 gives 1.05, which is stored as 0.
  g_flash_alpha = alpha >= 1 ? 0.0 : alpha;
  double timer = g_flip_timer.load() + t;
  // One timer drives both the flip and the frame, so they change together. The time beyond 8 is
  // dropped, not carried over.
  if (timer > 8) {
    timer = 0;
    g_flip_scale = -g_flip_scale.load();
    int frame = g_frame_counter.load() + 1;
    g_frame_counter = frame == 3 ? 0 : frame;
  }
  g_flip_timer = timer;
  if (g_nav_lock.load() == 0 && g_nav_direction.load() == 1) {
    // The lock goes on before the switch, so an arrow still held cannot pass this test again until
    // the overlay sees the axis at 0. Direction -1 does nothing here.
    g_nav_lock = 1;
    mode_change(g_mode_wander_test);
  }
}

void image_test_draw() {
  // Read once: the update handler may store a new value during the draw, and the alpha and the
  // colours below must agree.
  double flash = g_flash_alpha.load();
  g_draw.angle = g_spin_angle.load();
  g_font_image = g_font_mini.load();
  g_draw.scale_x = 0.5;
  g_draw.scale_y = 0.5;
  g_font_set = 1;
  image_draw(g_face_spin, 0, 0);
  half_text("I should be spinning.", 16, 48);

  g_draw.alpha = flash;
  g_draw.scale_x = 0.5;
  g_draw.scale_y = 0.5;
  image_draw(g_face_flash, 0, 48);
  half_text("I should be flashing.", 16, 96);

  double flip = g_flip_scale.load();
  g_draw.scale_x = flip;
  g_draw.scale_y = flip;
  image_draw(g_face_flip, 0, 96);
  half_text("I should be flipping.", 16, 144);

  g_draw.scale_x = 0.5;
  g_draw.scale_y = 0.5;
  g_draw.frame = g_frame_counter.load();
  image_draw(g_face_frames, 0, 144);
  half_text("There should be 3 of us.", 16, 192);

  half_text("Face Image Dimensions:", 16, 224);
  half_int(g_image_width[g_face_frames], 16, 228);
  half_text("by", 32, 228);
  half_int(g_image_height[g_face_frames], 48, 228);
  half_text("pixels", 64, 228);
  half_text("All text characters should be half the size as test indicator.", 16, 232);

  g_draw.modulate = 1;
  // Runs from dark red towards yellow: flash 0 gives red 0.5 and green 0, flash 0.5 gives 0.75 and
  // 0.5.
  g_draw.red = 0.5 * flash + 0.5;
  g_draw.blue = 0;
  g_draw.green = flash;
  g_draw.scale_x = 0.5;
  g_draw.scale_y = 0.5;
  image_draw(g_face_filter, 128, 0);
  half_text("I should have color filters.", 144, 48);

  half_text("Images\nNum  Max  Pos", 256, 8);
  half_int(g_image_count, 256, 16);
  half_int(IMAGE_MAX, 276, 16);
  half_int(g_image_cursor, 296, 16);
}

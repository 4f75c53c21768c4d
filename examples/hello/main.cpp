// Hello, Tessermoor: one mode, a character packed from hero.png that the arrow keys walk,
// and a line of text. Run it from the folder that holds hello.spk; Escape quits.
#include <tessermoor/tessermoor.h>

static int s_hero = 0;

// The hero's action, once a logic pass: its velocity from the arrows, in units per time
// unit; the engine moves it. Its picture has three rows of three frames: down, right, up.
static int hero_action() {
  Entity* e = g_entity_current;
  double x = g_axis_x, y = g_axis_y;
  e->vel_x = 4 * x;
  e->vel_y = 4 * y;
  e->animated = x != 0 || y != 0;
  if (e->animated) {
    int row = y > 0 ? 0 : y < 0 ? 2 : 1;  // left is the right row mirrored
    e->base_frame = row * e->frames_per_row;
    e->scale_x = x < 0 ? -1 : 1;
    entity_animate(3);
  }
  entity_clamp(0, 0, STAGE_WIDTH, STAGE_HEIGHT);
  return 1;  // live on
}

static void hello_enter() {
  image_load_pack("hello.spk");
  s_hero = image_find("hero");
  text_set_font(image_find("font"));
  entity_spawn(hero_action, STAGE_WIDTH / 2, STAGE_HEIGHT / 2, 0, s_hero);
}

static void hello_exit() { image_delete_pack("hello.spk"); }

static void hello_draw() {
  entity_draw_all();
  text_draw("Hello! Arrows walk, Escape quits.", 28, 16);
}

int main() {
  g_caption = "Hello Tessermoor";
  video_set_3d_stage(0);                // a 2D game: the leaner frame
  mode_create_2d(hello_enter, nullptr, hello_exit, hello_draw);
  engine_run();
  return g_error_count ? 1 : 0;
}

// A game as a player gets it from its zip: the hello-world hero the arrows walk and a line
// of text, read from its pack; a line in the TrueType font the engine ships; the objects of
// a Tiled map; a sound and music from a folder of its own. Every file lies beside the
// program, which may be started far from it; a file it cannot open is an error in its log.
#include <tessermoor/tessermoor.h>

static int hero_action() {  // logic thread
  Entity* e = g_entity_current;
  e->vel_x = 4 * g_axis_x;
  e->vel_y = 4 * g_axis_y;
  entity_clamp(0, 0, STAGE_WIDTH, STAGE_HEIGHT);
  return 1;
}

static int s_ttf = TEXT_FONT_BUILTIN;

static void ship_enter() {  // main thread
  image_load_pack("ship.spk");
  text_set_font(image_find("font"));
  s_ttf = text_load_ttf("DejaVuSans.ttf", 12, nullptr);
  MapObject spawns[8];
  tilemap_objects("level.tmx", "spawns", spawns, 8);
  sound_play(sound_load("sounds/beep440.wav"));
  music_play("sounds/tone880.ogg", -1);
  entity_spawn(hero_action, STAGE_WIDTH / 2, STAGE_HEIGHT / 2, 0, image_find("hero"));
}

static void ship_exit() {
  music_stop();
  image_delete_pack("DejaVuSans.ttf");
  image_delete_pack("ship.spk");
}

static void ship_draw() {
  entity_draw_all();
  text_draw("Shipped! Arrows walk, Escape quits.", 28, 16);
  TextStyle style{.font = s_ttf};
  text_print("Packed with its libraries.", 28, 200, &style);
}

int main() {
  g_caption = "Shipped Tessermoor";
  mode_create_2d(ship_enter, nullptr, ship_exit, ship_draw);
  engine_run();
  return g_error_count ? 1 : 0;
}

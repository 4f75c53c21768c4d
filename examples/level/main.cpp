// Level: a field drawn in the Tiled editor (level.tmx) and loaded as it stands: its tile
// layer becomes a tile map whose `solid` tiles (walls, water) stop the walkers, and its
// object group says where the hero and the wanderers start. The build packs the map's
// tileset with `spk --tmx` (an image named "level", one frame per tile id). Run it from
// the folder that holds level.spk and level.tmx; the arrow keys walk, Escape quits.
#include <tessermoor/tessermoor.h>

#include <cstring>

static int s_hero = 0;

// Walks the current entity by (dx, dy) units per time unit, facing that way; false when
// the map stopped it. Rows of the picture: down, right, up (left is right mirrored).
static bool walk(double dx, double dy) {
  Entity* e = g_entity_current;
  e->animated = dx != 0 || dy != 0;
  if (!e->animated) return true;
  e->base_frame = (dy > 0 ? 0 : dy < 0 ? 2 : 1) * e->frames_per_row;
  e->scale_x = dx < 0 ? -1 : 1;
  entity_animate(3);
  return entity_move(dx, dy, 0);
}

static int hero_action() {
  walk(4 * g_axis_x, 4 * g_axis_y);
  return 1;
}

// A wanderer keeps its heading in its data area and picks another when it bumps.
static int wanderer_action() {
  static const double kHeadings[4][2] = {{0, 3}, {3, 0}, {0, -3}, {-3, 0}};
  int& heading = entity_data<int>(g_entity_current);
  if (!walk(kHeadings[heading][0], kHeadings[heading][1])) heading = engine_random_range(0, 3);
  return 1;
}

static void level_enter() {
  image_load_pack("level.spk");
  s_hero = image_find("hero");
  text_set_font(image_find("font"));
  // The tile layer becomes a tile map entity: the engine draws it (entity_draw_tilemaps)
  // with the image named after the map file, and its solid tiles block sprites.
  if (!tilemap_load_tmx("level.tmx", "ground")) return;  // reported; the engine stops
  // Each spawn object's box centre is where its walker starts.
  MapObject spawns[16];
  int count = tilemap_objects("level.tmx", "spawns", spawns, 16);
  for (int i = 0; i < count && i < 16; i++) {
    const MapObject& o = spawns[i];
    bool hero = strcmp(o.type, "hero") == 0;
    entity_spawn(hero ? hero_action : wanderer_action, o.x + o.w / 2, o.y + o.h / 2, 0, s_hero);
  }
}

static void level_exit() { image_delete_pack("level.spk"); }

// The tiles first, so the walkers stand on them.
static void level_draw() {
  entity_draw_tilemaps();
  entity_draw_all();
  g_text_scale_x = g_text_scale_y = 0.5;
  text_draw("A level from Tiled. Arrows walk, Escape quits.", 20, 4);
}

int main() {
  g_caption = "Tessermoor Level";
  video_set_3d_stage(0);  // a 2D game: no 3D stage, no depth buffer, a leaner frame
  mode_create_2d(level_enter, nullptr, level_exit, level_draw);
  engine_run();
  return g_error_count ? 1 : 0;
}

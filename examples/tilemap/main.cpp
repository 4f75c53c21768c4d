// Tile map: a walled field drawn from a tileset of two 16x16 tiles (grass, wall), a hero
// that the arrow keys walk and the walls stop, and wanderers that turn when they bump into
// a wall. The walls are one tile-map entity (team 2); the walkers are sprites (team 1).
// Run it from the folder that holds tilemap.spk; Escape quits. It draws in batches: the
// 300 tiles, the walkers and the line of text are a few runs from atlases, not a texture
// change a quad.
#include <tessermoor/tessermoor.h>

#include <cstdlib>
#include <cstring>

constexpr int CELL = 16;
constexpr int MAP_W = STAGE_WIDTH / CELL;   // 20 columns
constexpr int MAP_H = STAGE_HEIGHT / CELL;  // 15 rows
static const char* const kLayout[MAP_H] = {
    "####################", "#..................#", "#..................#", "#...####.....###...#",
    "#......#.......#...#", "#......#.......#...#", "#..........#.......#", "#..........#.......#",
    "#....#.....#####...#", "#....#.............#", "#....#####.........#", "#..................#",
    "#.........###......#", "#..................#", "####################",
};

static int s_tiles = 0;
static int s_hero = 0;

static int still_action() { return 1; }  // the map itself does nothing

// Walks the current entity by (dx, dy) units per time unit, facing that way; false when a
// wall stopped it. Rows of the picture: down, right, up (left is right mirrored).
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
  int heading;
  memcpy(&heading, g_entity_data, sizeof heading);
  if (!walk(kHeadings[heading][0], kHeadings[heading][1])) heading = rand() % 4;
  memcpy(g_entity_data, &heading, sizeof heading);
  return 1;
}

static void field_enter() {
  image_load_pack("tilemap.spk");
  s_tiles = image_find("tiles");
  s_hero = image_find("hero");
  text_set_font(image_find("font"));
  entity_create(still_action);
  Entity* walls = g_entity_last;
  walls->team = ENTITY_TEAM_TILEMAP;
  walls->map = entity_tilemap_new(s_tiles, MAP_W, MAP_H, 2);  // tile values 0 and 1
  entity_tilemap_hits(walls->map)[1] = 1;                     // walls block
  for (int r = 0; r < MAP_H; r++)
    for (int c = 0; c < MAP_W; c++) entity_tilemap_cells(walls->map)[r * MAP_W + c] = kLayout[r][c] == '#';
  entity_spawn(hero_action, 40, 40, 0, s_hero);
  const double kStarts[4] = {48, 96, 136, 176};  // open ground down the right-hand side
  for (double y : kStarts) entity_spawn(wanderer_action, 280, y, 0, s_hero);
}

static void field_exit() { image_delete_pack("tilemap.spk"); }

// The map is drawn from the layout (draw handlers read no entity record), then the walkers.
static void field_draw() {
  for (int r = 0; r < MAP_H; r++)
    for (int c = 0; c < MAP_W; c++) {
      g_draw.frame = kLayout[r][c] == '#';
      image_draw(s_tiles, c * CELL, r * CELL);
    }
  entity_draw_all();
  g_text_scale_x = g_text_scale_y = 0.5;
  text_draw("Walls stop us all. Arrows walk, Escape quits.", 20, 4);
}

int main() {
  g_caption = "Tessermoor Tile Map";
  video_set_batching(1);  // before the run, so the pack loads into an atlas
  mode_create_2d(field_enter, nullptr, field_exit, field_draw);
  engine_run();
  return g_error_count ? 1 : 0;
}

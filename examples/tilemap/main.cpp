// Tile map: a walled field drawn from a tileset of two 16x16 tiles (grass, wall), a hero
// that the arrow keys walk and the walls stop, wanderers that turn when they bump into a
// wall, and gems for the hero to pick up. The walls are one tile-map entity (team 2); the
// walkers are sprites (team 1); the gems are a team of the game's own (TEAM_GEM), drawn and
// stopped by walls as sprites are. Run it from the folder that holds tilemap.spk; Escape quits.
// It draws in batches: the 300 tiles, the walkers and the line of text are a few runs from
// atlases, not a texture change a quad.
#include <tessermoor/tessermoor.h>

#include <cstdio>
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

constexpr int TEAM_GEM = ENTITY_TEAM_GAME;
constexpr int GEMS = 12;

// What the walkers keep in their data areas. The draw handler reads the hero's from the
// first 16 bytes that entity_view publishes, so both start with what tells them apart.
constexpr int32_t KIND_HERO = 1;
struct HeroData {
  int32_t kind;
  int32_t gems;
};
struct WandererData {
  int32_t kind;
  int32_t heading;
  EntityRef hero;  // a handle, not a pointer: the table moves when it grows
};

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

static int gem_action() { return 1; }

// Walks, and picks up every gem it stands on: each found gem is deleted by making it a
// team-0 record that its own action then drops.
static int gem_taken_action() { return 0; }

static int hero_action() {
  walk(4 * g_axis_x, 4 * g_axis_y);
  Entity* found[GEMS];
  int count = entity_find_overlaps(g_entity_current, TEAM_GEM, found, GEMS);
  for (int k = 0; k < count && k < GEMS; k++) {
    found[k]->team = ENTITY_TEAM_NONE;
    found[k]->action = gem_taken_action;
  }
  entity_data<HeroData>(g_entity_current).gems += count;
  return 1;
}

// A wanderer keeps its heading in its data area and picks another when it bumps: mostly
// at random, sometimes toward the hero, found through the handle it keeps.
static int wanderer_action() {
  static const double kHeadings[4][2] = {{0, 3}, {3, 0}, {0, -3}, {-3, 0}};
  WandererData& data = entity_data<WandererData>(g_entity_current);
  if (walk(kHeadings[data.heading][0], kHeadings[data.heading][1])) return 1;
  data.heading = engine_random_range(0, 3);
  const Entity* hero = entity_get(data.hero);
  if (hero && engine_random_real() < 0.3) {
    double dx = hero->x - g_entity_current->x, dy = hero->y - g_entity_current->y;
    data.heading = dx * dx > dy * dy ? (dx > 0 ? 1 : 3) : (dy > 0 ? 0 : 2);
  }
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
  entity_data<HeroData>(g_entity_last).kind = KIND_HERO;
  EntityRef hero = entity_ref(g_entity_last);  // g_entity_last moves on at the next spawn
  const double kStarts[4] = {48, 96, 136, 176};  // open ground down the right-hand side
  for (double y : kStarts) {
    entity_spawn(wanderer_action, 280, y, 0, s_hero);
    entity_data<WandererData>(g_entity_last) = {0, engine_random_range(0, 3), hero};
  }
  // Gems on open ground, small copies of the walker.
  for (int placed = 0; placed < GEMS;) {
    int c = engine_random_range(1, MAP_W - 2), r = engine_random_range(1, MAP_H - 2);
    if (kLayout[r][c] == '#') continue;
    entity_spawn(gem_action, c * CELL + CELL / 2, r * CELL + CELL / 2, 0, s_hero);
    Entity* gem = g_entity_last;
    gem->team = TEAM_GEM;
    gem->scale_x = gem->scale_y = 0.5;
    gem->half_w *= 0.5;
    gem->half_h *= 0.5;
    placed++;
  }
}

static void field_exit() { image_delete_pack("tilemap.spk"); }

// The map is drawn from the layout (draw handlers read no entity record), then the walkers
// and gems; the score comes from the published views of the entities.
static void field_draw() {
  for (int r = 0; r < MAP_H; r++)
    for (int c = 0; c < MAP_W; c++) {
      g_draw.frame = kLayout[r][c] == '#';
      image_draw(s_tiles, c * CELL, r * CELL);
    }
  entity_draw_all();
  g_text_scale_x = g_text_scale_y = 0.5;
  text_draw("Walls stop us all. Arrows walk, Escape quits.", 20, 4);
  int taken = 0, left = 0;
  for (int i = 0, n = entity_view_count(); i < n; i++) {
    const EntityView* v = entity_view(i);
    HeroData data;
    memcpy(&data, v->data, sizeof data);
    if (v->team == TEAM_GEM) left++;
    else if (v->team == ENTITY_TEAM_SPRITE && data.kind == KIND_HERO) taken = data.gems;
  }
  char line[48];
  snprintf(line, sizeof line, "Gems: %d taken, %d left", taken, left);
  text_draw(line, 20, 228);
}

int main() {
  g_caption = "Tessermoor Tile Map";
  video_set_batching(1);  // before the run, so the pack loads into an atlas
  video_set_3d_stage(0);  // a 2D game: no 3D stage, no depth buffer, a leaner frame
  mode_create_2d(field_enter, nullptr, field_exit, field_draw);
  engine_run();
  return g_error_count ? 1 : 0;
}

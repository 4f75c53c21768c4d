// Shapes, camera and the built-in font: a field three screens wide that the camera pans
// across (left and right arrows push it), its ground a tile map the engine draws, walkers
// placed in the world with image_draw_world, lamps drawn as circles at world positions,
// and a panel of shapes and text that stays on the screen. No font file: the engine's own.
// Run it from the folder that holds shapes.spk; Escape quits.
#include <tessermoor/tessermoor.h>

#include <atomic>
#include <cmath>

constexpr int CELL = 16;
constexpr int MAP_W = 3 * STAGE_WIDTH / CELL;  // 60 columns
constexpr int MAP_H = STAGE_HEIGHT / CELL;     // 15 rows
constexpr double FIELD_W = MAP_W * CELL;

static int s_hero = 0;
// Where the camera is heading, written by the update handler (logic thread).
static std::atomic<double> s_pan{0};

static int still_action() { return 1; }  // the ground does nothing

// Grass (tile value 1) under the sky (0), with walls (2) standing on it here and there.
static int32_t ground_cell(int c, int r) {
  if (r >= MAP_H - 3) return 1;
  if (r >= MAP_H - 5 && c % 12 == 5) return 2;
  return 0;
}

static void field_enter() {
  image_load_pack("shapes.spk");
  s_hero = image_find("hero");
  text_builtin_font();
  video_set_clear_colour(0.12, 0.16, 0.32);  // a night sky
  entity_create(still_action);
  Entity* ground = g_entity_last;
  ground->team = ENTITY_TEAM_TILEMAP;
  ground->map = entity_tilemap_new(image_find("tiles"), MAP_W, MAP_H, 3);
  for (int r = 0; r < MAP_H; r++)
    for (int c = 0; c < MAP_W; c++) entity_tilemap_cells(ground->map)[r * MAP_W + c] = ground_cell(c, r);
}

static void field_exit() { image_delete_pack("shapes.spk"); }

// The camera drifts right, the arrows push it, and it stays over the field.
static void field_update() {
  double x = s_pan.load() + (1.5 + 6 * g_axis_x) * g_time_step.load();
  if (x > FIELD_W - STAGE_WIDTH) x = 0;
  if (x < 0) x = FIELD_W - STAGE_WIDTH;
  s_pan = x;
  video_set_camera(x, 0, 0);
}

static void field_draw() {
  entity_draw_tilemaps();  // the ground, under everything else
  double cx = g_camera_snapshot.x;
  for (int i = 0; i < 9; i++) {
    // Lamps: shapes are drawn where they are given, so world positions lose the camera.
    double lamp_x = 64 + i * 112 - cx;
    draw_line(lamp_x, 150, lamp_x, 191, 0.6, 0.6, 0.6, 1);
    draw_circle(lamp_x + 0.5, 146, 10, 1, 0.9, 0.4, 0.25);
    draw_circle(lamp_x + 0.5, 146, 4, 1, 0.95, 0.6, 1);
    g_draw.frame = 3;  // the walker facing right
    image_draw_world(s_hero, 100 + i * 104, 160);
  }
  // The panel: a translucent black bar, text, and how far across the field the camera is.
  draw_rect(0, 0, STAGE_WIDTH, 28, 0, 0, 0, 0.5);
  text_draw("Shapes, a camera and the built-in font", 6, 4);
  text_draw("Arrows push the camera, Escape quits", 6, 15);
  double across = cx / (FIELD_W - STAGE_WIDTH);
  draw_rect_outline(6, 34, 102, 8, 1, 1, 1, 1);
  draw_rect(7, 35, 100 * across, 6, 0.3, 0.9, 0.4, 1);
}

int main() {
  g_caption = "Tessermoor Shapes";
  video_set_3d_stage(0);  // a 2D game: no 3D stage, no depth buffer, a leaner frame
  mode_create_2d(field_enter, field_update, field_exit, field_draw);
  engine_run();
  return g_error_count ? 1 : 0;
}

// Stage: a 480 x 270 stage on a 960 x 540 window the user may resize (the stage keeps its
// shape, with bars in the clear colour), a field larger than the stage that the camera
// follows the hero across, zoomed with + and - and turned with [ and ], F for full screen,
// and Escape to pause: the game owns the key, and quits from its pause with Q. Its pack,
// sound and music lie beside the program, which finds them from any working folder.
#include <tessermoor/tessermoor.h>

#include <atomic>

constexpr int kStageW = 480, kStageH = 270;
constexpr int kFieldW = 1440, kFieldH = 810;  // the world: three stages each way
constexpr int kCell = 45;

static int s_hero = 0;
static int s_jump = -1;
static std::atomic<bool> s_paused{false};
static std::atomic<bool> s_fullscreen{false};
static double s_zoom = 1, s_turn = 0;  // logic thread

// The hero walks the field; the camera keeps it at the stage's centre.
static int hero_action() {
  Entity* e = g_entity_current;
  if (s_paused.load()) {
    e->vel_x = e->vel_y = 0;
    return 1;
  }
  e->vel_x = 6 * g_players[0].axis_x;
  e->vel_y = 6 * g_players[0].axis_y;
  e->animated = e->vel_x != 0 || e->vel_y != 0;
  if (e->animated) entity_animate(3);
  entity_clamp(0, 0, kFieldW, kFieldH);
  video_set_camera(e->x - video_stage_width() / 2.0, e->y - video_stage_height() / 2.0, 0);
  return 1;
}

static void stage_enter() {
  image_load_pack("stage.spk");
  s_hero = image_find("hero");
  text_set_font(image_find("font"));
  s_jump = sound_load("jump.wav");
  music_play("tune.ogg", -1);
  music_set_volume(0.5f);
  entity_spawn(hero_action, kFieldW / 2, kFieldH / 2, 0, s_hero);
}

static void stage_update() {
  if (input_key_pressed(SDLK_ESCAPE)) {
    s_paused = !s_paused.load();
    sound_play(s_jump);
  }
  if (s_paused.load()) {
    if (input_key_pressed(SDLK_q)) engine_quit();
    return;
  }
  if (input_key_pressed(SDLK_EQUALS) || input_key_pressed(SDLK_PLUS)) s_zoom = s_zoom < 4 ? s_zoom * 2 : 4;
  if (input_key_pressed(SDLK_MINUS)) s_zoom = s_zoom > 0.25 ? s_zoom / 2 : 0.25;
  if (input_key_pressed(SDLK_LEFTBRACKET)) s_turn -= 15;
  if (input_key_pressed(SDLK_RIGHTBRACKET)) s_turn += 15;
  video_set_camera_zoom(s_zoom);
  video_set_camera_angle(s_turn);
  if (input_key_pressed(SDLK_f)) {
    s_fullscreen = !s_fullscreen.load();
    video_set_fullscreen(s_fullscreen.load());
  }
}

static void stage_exit() {
  music_stop();
  if (s_jump >= 0) sound_delete(s_jump);  // a sound that failed to load is none to delete
  image_delete_pack("stage.spk");
}

static void stage_draw() {
  // The world: the field's ground and grid, then the hero, as the camera shows them.
  draw_rect_world(0, 0, kFieldW, kFieldH, 0.12, 0.2, 0.14, 1);
  for (int x = 0; x <= kFieldW; x += kCell) draw_line_world(x, 0, x, kFieldH, 0.2, 0.32, 0.22, 1);
  for (int y = 0; y <= kFieldH; y += kCell) draw_line_world(0, y, kFieldW, y, 0.2, 0.32, 0.22, 1);
  draw_rect_outline_world(0, 0, kFieldW, kFieldH, 0.9, 0.8, 0.3, 1);
  entity_draw_all();
  // The HUD, on the screen: neither zoomed nor turned.
  draw_rect(0, 0, kStageW, 14, 0, 0, 0, 0.6);
  text_draw("Arrows walk  +/- zoom  [ ] turn  F full screen  Esc pause", 4, 3);
  if (s_paused.load()) {
    draw_rect(0, 0, kStageW, kStageH, 0, 0, 0, 0.5);
    text_draw("Paused: Esc plays on, Q quits", kStageW / 2 - 116, kStageH / 2 - 4);
  }
}

int main() {
  g_caption = "Stage";
  video_set_window_size(960, 540);
  video_set_stage_size(kStageW, kStageH);
  video_set_resizable(1);
  video_set_clear_colour(0.05, 0.05, 0.08);
  engine_set_escape_quits(0);
  video_set_3d_stage(0);  // a 2D game: no 3D stage, no depth buffer, a leaner frame
  mode_create_2d(stage_enter, stage_update, stage_exit, stage_draw);
  engine_run();
  return g_error_count ? 1 : 0;
}

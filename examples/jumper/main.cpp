// Jumper: the hello-world hero, with sound. The arrows walk, Up (or a pad's A button)
// jumps with a jump sound, touching the coin plays a pickup sound and moves the coin, and
// a tune loops under it all. Run it from the folder that holds jumper.spk and the sounds;
// Escape quits. On a machine with no audio device it runs the same, silently.
#include <tessermoor/tessermoor.h>

#include <atomic>

static const double kFloor = 200;  // the hero's feet rest here
static int s_hero = 0;
static int s_jump = -1;
static int s_pickup = -1;
static std::atomic<int> s_score{0};
static std::atomic<int> s_coin_x{60};  // read by the draw handler

// The hero's action: walk, jump when on the floor, fall back, pick up the coin.
static int hero_action() {
  Entity* e = g_entity_current;
  double x = g_axis_x;
  bool on_floor = e->y >= kFloor;
  e->vel_x = 4 * x;
  if (on_floor) {
    e->y = kFloor;
    e->vel_y = 0;
    if (g_axis_y < 0 || g_players[0].button_a) {
      e->vel_y = -9;
      sound_play_ex(s_jump, 0.8f, float((e->x - STAGE_WIDTH / 2) / (STAGE_WIDTH / 2)));
    }
  } else {
    e->vel_y += 1.2 * g_time_step;  // gravity, per time unit
  }
  e->animated = x != 0;
  if (e->animated) {
    e->base_frame = e->frames_per_row;  // the right-facing row; left is it mirrored
    e->scale_x = x < 0 ? -1 : 1;
    entity_animate(3);
  }
  entity_clamp(0, 0, STAGE_WIDTH, STAGE_HEIGHT);
  int coin = s_coin_x.load();
  if (e->x > coin - 12 && e->x < coin + 12 && e->y > kFloor - 40) {
    sound_play(s_pickup);
    s_score++;
    s_coin_x = (coin * 7 + 97) % (STAGE_WIDTH - 40) + 20;  // somewhere else
  }
  return 1;
}

static void jumper_enter() {
  image_load_pack("jumper.spk");
  s_hero = image_find("hero");
  text_set_font(image_find("font"));
  s_jump = sound_load("jump.wav");
  s_pickup = sound_load("pickup.wav");
  music_play("tune.ogg", -1);
  music_set_volume(0.6f);
  entity_spawn(hero_action, STAGE_WIDTH / 2, kFloor, 0, s_hero);
}

static void jumper_exit() {
  music_stop();
  sound_delete(s_jump);
  sound_delete(s_pickup);
  image_delete_pack("jumper.spk");
}

static void jumper_draw() {
  entity_draw_all();
  text_draw("$", s_coin_x.load() - 4, int(kFloor) - 4);
  text_draw("Arrows walk, Up jumps. Coins:", 8, 8);
  text_draw_int(s_score.load(), 248, 8);
}

int main() {
  g_caption = "Jumper";
  video_set_3d_stage(0);  // a 2D game: no 3D stage, no depth buffer, a leaner frame
  mode_create_2d(jumper_enter, nullptr, jumper_exit, jumper_draw);
  engine_run();
  return g_error_count ? 1 : 0;
}

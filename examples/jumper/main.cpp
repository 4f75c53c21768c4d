// Jumper: a small platformer on a level drawn in Tiled. Run and jump, stand on the planks
// (jumped up through from below), pick up the coins, stomp the slimes: touching one from
// the side costs a life, and so does a fall into the pit. Three lives; all the coins win.
// The best score is kept in the player's save folder.
//
//   The arrows (or a pad) run, Up, Space or Z jumps, P pauses (the music too), F12 saves a
//   screenshot beside the best score; after the game, Return plays again. Escape quits.
//
// What it shows:
// - moves that stop at contact: the sliding velocity step (slides = 1) lands the runner
//   flush on the ground at any logic rate and says what it met (touched); entity_probe
//   asks whether there is ground under a box, the slime's own or one a step ahead;
// - one-way tiles: the planks' tile has the custom property `oneway` in Tiled;
// - time in seconds (engine_step_seconds) for the clock;
// - a HUD without atomics: the logic thread publishes one plain struct a pass
//   (engine_publish), the draw handler copies the last one (engine_published);
// - the best score in engine_save_path, a screenshot with video_screenshot, the music
//   paused with music_pause and music_resume;
// - sprite sheets of one row (entity_spawn_rows).
// Run it from the folder that holds jumper.spk, level.spk, level.tmx and the sounds.
#include <tessermoor/tessermoor.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ---- The screens ----

enum Screen { PLAY, OVER };

// ---- The game: what the logic thread keeps ----
// Read and written by entity actions and update handlers on the logic thread, and by enter
// handlers, which hold the world while the logic thread waits: never by a draw handler,
// which reads the HUD published from it instead. So no field needs to be atomic.

struct Game {
  int score, lives, coins_left, best;
  int paused, cleared, over;
  double seconds;  // of play
  double safe;     // time units the hero cannot be hurt for
  double start_x, start_y;
  double hero_x, hero_bottom;
  int on_ground;
};
static Game s_game;

// What the draw handlers show: published by the logic thread once a pass.
struct Hud {
  int score, best, lives, coins_left, paused, cleared;
  double seconds;
};

static void publish_hud() {
  const Game& g = s_game;
  engine_publish(Hud{g.score, g.best, g.lives, g.coins_left, g.paused, g.cleared, g.seconds});
}

constexpr int kStartLives = 3;
constexpr int kCoinPoints = 10, kStompPoints = 50, kClearPoints = 100;
// Speeds are units per time unit (a sixteenth of a second); gravity adds to the fall speed
// every time unit.
constexpr double kRun = 6, kJump = 12.5, kGravity = 1.2, kFallMost = 14;
constexpr double kSlimeSpeed = 2.5;
constexpr double kSafeAfterHit = 16;  // one second

// Teams of the game's own: sprites that entity_find_overlap tells apart.
constexpr int kTeamHero = ENTITY_TEAM_GAME, kTeamSlime = ENTITY_TEAM_GAME + 1, kTeamCoin = ENTITY_TEAM_GAME + 2;

// Images and sounds, found once by the global mode's enter handler; the save folder.
static int s_hero_image, s_slime_image, s_coin_image;
static int s_jump_sound = -1, s_coin_sound = -1;
static std::string s_best_file, s_shot_file;  // empty without a save folder

// ---- The best score: one number in best.txt in the save folder ----

static int best_read() {
  int best = 0;
  FILE* file = s_best_file.empty() ? nullptr : fopen(s_best_file.c_str(), "r");
  if (!file) return 0;  // no best yet
  if (fscanf(file, "%d", &best) != 1) best = 0;
  fclose(file);
  return best;
}

static void best_write(int best) {
  FILE* file = s_best_file.empty() ? nullptr : fopen(s_best_file.c_str(), "w");
  if (!file) return;  // no folder to keep it in: it lasts for this run
  fprintf(file, "%d\n", best);
  fclose(file);
}

// The game is over, lost or won: the best score kept, the end screen.
static void game_end(bool cleared) {
  if (s_game.over) return;  // one end a game, however many things end it in a pass
  s_game.over = 1;
  s_game.cleared = cleared;
  if (cleared) s_game.score += kClearPoints;
  if (s_game.score > s_game.best) {
    s_game.best = s_game.score;
    best_write(s_game.best);
  }
  mode_change(OVER);
}

static void lose_life() {
  s_game.safe = kSafeAfterHit;
  if (--s_game.lives <= 0) game_end(false);
}

// ---- The things on the level ----

static bool jump_pressed() {
  return input_key_pressed(SDLK_UP) || input_key_pressed(SDLK_SPACE) || input_key_pressed(SDLK_z) ||
         input_pad_pressed(1, 0);
}

// A slime's patrol, in its data area: the stretch of x it keeps to, its way, and how long
// it has left to lie flat once stomped.
struct Slime {
  double from, to, way;
  double flat;  // 0: alive; else time units until it is gone
};

// The hero comes down on a slime, or walks into one.
static void hero_meets(Entity* hero, Entity* slime) {
  Slime& s = entity_data<Slime>(slime);
  if (s.flat > 0) return;
  if (hero->vel_y > 0 && hero->y < slime->y) {  // from above: a stomp, and a bounce
    s.flat = 8;
    slime->vel_x = 0;
    hero->vel_y = -kJump * 0.6;
    s_game.score += kStompPoints;
    sound_play(s_coin_sound);
  } else if (s_game.safe <= 0) {
    lose_life();
  }
}

// The runner. The engine moves it by its velocity after this action, sliding (slides = 1),
// and leaves what that move met in `touched` for the next pass.
static int hero_action() {
  Entity* e = g_entity_current;
  if (s_game.paused) {
    e->vel_x = e->vel_y = 0;
    e->animated = 0;
    return 1;
  }
  bool on_ground = entity_probe(e, 0, 1) && e->vel_y >= 0;
  if (e->touched & (ENTITY_HIT_BOTTOM | ENTITY_HIT_TOP)) e->vel_y = 0;  // landed, or a head bump
  e->vel_y = std::min(e->vel_y + kGravity * g_time_step, kFallMost);
  double axis = std::clamp(g_axis_x + g_players[1].axis_x, -1.0, 1.0);
  e->vel_x = kRun * axis;
  if (on_ground && jump_pressed()) {
    e->vel_y = -kJump;
    sound_play_ex(s_jump_sound, 0.8f, float((e->x - STAGE_WIDTH / 2) / (STAGE_WIDTH / 2)));
  }
  // One row of frames: standing is frame 0, running runs the clock over the row.
  e->animated = axis != 0 && on_ground;
  if (axis != 0) e->scale_x = axis < 0 ? -1 : 1;
  if (e->animated) entity_animate(4);
  if (!e->animated) e->frame = 0;
  // Below the level: a life, and back to the start.
  if (e->y - e->half_h > STAGE_HEIGHT) {
    e->x = s_game.start_x;
    e->y = s_game.start_y;
    e->vel_y = 0;
    lose_life();
  }
  if (Entity* slime = entity_find_overlap(kTeamSlime)) hero_meets(e, slime);
  if (s_game.safe > 0) s_game.safe -= g_time_step;
  e->hidden = s_game.safe > 0 && int(s_game.seconds * 10) % 2 == 0;  // blinks while safe
  s_game.hero_x = e->x;
  s_game.hero_bottom = e->y + e->half_h;
  s_game.on_ground = on_ground;
  return 1;
}

// A slime walks its stretch and turns at either end, at a wall, and where the ground ends a
// step ahead: a copy of its record moved there asks entity_probe.
static int slime_action() {
  Entity* e = g_entity_current;
  Slime& s = entity_data<Slime>(e);
  if (s.flat > 0) {
    e->frame = 1;
    e->scale_y = 0.5;
    return (s.flat -= g_time_step) > 0;  // gone when its time is up
  }
  if (s_game.paused) {
    e->vel_x = 0;
    return 1;
  }
  if (e->touched & ENTITY_HIT_BOTTOM) e->vel_y = 0;
  e->vel_y = std::min(e->vel_y + kGravity * g_time_step, kFallMost);
  if (entity_probe(e, 0, 1)) {
    Entity ahead = *e;
    ahead.x += s.way * (e->half_w + 1);
    bool edge = !entity_probe(&ahead, 0, 1);
    bool wall = e->touched & (ENTITY_HIT_LEFT | ENTITY_HIT_RIGHT);
    if (edge || wall || (s.way > 0 && e->x >= s.to) || (s.way < 0 && e->x <= s.from)) s.way = -s.way;
  }
  e->vel_x = kSlimeSpeed * s.way;
  e->scale_x = s.way;
  entity_animate(3);
  return 1;
}

static int coin_action() {
  if (s_game.paused) return 1;
  entity_animate(6);
  if (!entity_find_overlap(kTeamHero)) return 1;
  s_game.score += kCoinPoints;
  sound_play(s_coin_sound);
  if (--s_game.coins_left == 0) game_end(true);
  return 0;
}

// A sprite of the game's team at the centre of an object's box, on a sheet of one row.
static Entity* spawn(EntityAction action, const MapObject& o, int image, int team) {
  entity_spawn_rows(action, o.x + o.w / 2, o.y + o.h - image_height_of(image) / 2.0, 0, image, 1);
  Entity* e = g_entity_last;
  e->team = team;
  e->animated = 1;
  e->slides = 1;  // moved by its velocity, sliding: it stands on the ground it meets
  return e;
}

static void spawn_thing(const MapObject& o) {
  if (strcmp(o.type, "hero") == 0) {
    Entity* e = spawn(hero_action, o, s_hero_image, kTeamHero);
    s_game.start_x = e->x;
    s_game.start_y = e->y;
  } else if (strcmp(o.type, "coin") == 0) {
    spawn(coin_action, o, s_coin_image, kTeamCoin)->slides = 0;  // it hangs where it is
    s_game.coins_left++;
  } else if (strcmp(o.type, "slime") == 0) {
    Entity* e = spawn(slime_action, o, s_slime_image, kTeamSlime);
    entity_data<Slime>(e) = Slime{o.x + e->half_w, o.x + o.w - e->half_w, -1, 0};
  }
}

// ---- Playing ----

static void play_enter() {  // main thread, holding the world; the table is empty
  s_game.score = 0;
  s_game.lives = kStartLives;
  s_game.coins_left = 0;
  s_game.paused = s_game.cleared = s_game.over = 0;
  s_game.seconds = s_game.safe = 0;
  // The tile layer becomes a tile-map entity; its tileset is the image "level" that
  // spk --tmx packed from the map. Planks are one-way, by their tile's property.
  if (!tilemap_load_tmx("level.tmx", "ground")) return;  // reported; the engine stops
  MapObject things[32];
  int count = std::min(tilemap_objects("level.tmx", "things", things, 32), 32);
  // The hero first: slots in that order, so every coin and slime finds it in place.
  for (int i = 0; i < count; i++)
    if (strcmp(things[i].type, "hero") == 0) spawn_thing(things[i]);
  for (int i = 0; i < count; i++)
    if (strcmp(things[i].type, "hero") != 0) spawn_thing(things[i]);
  publish_hud();  // the first frame's HUD
}

static void play_update() {  // logic thread, after the entity pass
  if (input_key_pressed(SDLK_p) || input_pad_pressed(1, 7)) {
    s_game.paused = !s_game.paused;
    if (s_game.paused)
      music_pause();
    else
      music_resume();
  }
  if (!s_game.paused) s_game.seconds += engine_step_seconds();
  publish_hud();
}

static const TextStyle kLeft{};
static const TextStyle kRight{.align = TEXT_RIGHT};
static const TextStyle kCentre{.align = TEXT_CENTRE};
static const TextStyle kBig{.scale = 2, .align = TEXT_CENTRE};

static void print_number(const char* format, double value, double x, double y, const TextStyle& style) {
  char text[48];
  snprintf(text, sizeof text, format, value);
  text_print(text, x, y, &style);
}

static void draw_hud(const Hud& hud) {
  draw_rect(0, 0, STAGE_WIDTH, 13, 0, 0, 0, 0.6);
  print_number("SCORE %.0f", hud.score, 4, 3, kLeft);
  print_number("BEST %.0f", hud.best, 100, 3, kLeft);
  print_number("COINS %.0f", hud.coins_left, 180, 3, kLeft);
  print_number("%.0f s", std::floor(hud.seconds), STAGE_WIDTH - 40, 3, kRight);
  for (int i = 0; i < hud.lives; i++) draw_circle(STAGE_WIDTH - 28 + i * 9, 6, 3, 0.9, 0.2, 0.25, 1);
}

static void play_draw() {  // main thread: tiles, sprites, then the HUD over them
  entity_draw_tilemaps();
  entity_draw_all();
  Hud hud;
  if (!engine_published(&hud)) return;  // nothing yet
  draw_hud(hud);
  if (hud.paused) {
    draw_rect(100, 56, 120, 40, 0, 0, 0, 0.7);
    draw_rect_outline(100, 56, 120, 40, 1, 1, 1, 1);
    text_print("PAUSED", STAGE_WIDTH / 2, 62, &kBig);
    text_print("P plays on", STAGE_WIDTH / 2, 82, &kCentre);
  }
  // Taken at the end of this frame, once it is drawn whole.
  if (input_key_pressed(SDLK_F12) && !s_shot_file.empty()) video_screenshot(s_shot_file.c_str());
}

// ---- The end of a game ----

static void over_update() {  // logic thread
  if (input_key_pressed(SDLK_RETURN) || input_pad_pressed(1, 0)) mode_change(PLAY);
  publish_hud();
}

static void over_draw() {
  Hud hud;
  if (!engine_published(&hud)) return;
  text_print(hud.cleared ? "ALL THE COINS!" : "GAME OVER", STAGE_WIDTH / 2, 60, &kBig);
  print_number("Score %.0f", hud.score, STAGE_WIDTH / 2, 100, kCentre);
  print_number("Best %.0f", hud.best, STAGE_WIDTH / 2, 114, kCentre);
  text_print("Return plays again", STAGE_WIDTH / 2, 150, &kCentre);
}

// ---- A trace for tests: with JUMPER_TRACE=path the game keeps that file up to date ----
// One line, "screen score lives coins best paused on_ground hero_x hero_bottom", rewritten
// whenever it changes, through a temporary file and a rename so that a reader never sees
// half a line.

static const char* s_trace_path = nullptr;
static char s_trace_last[160];

static void trace_update() {  // logic thread, every pass (a global mode's update)
  if (!s_trace_path) return;
  const Game& g = s_game;
  char line[160];
  snprintf(line, sizeof line, "%s %d %d %d %d %d %d %.3f %.9f\n", g_mode_current == PLAY ? "play" : "over", g.score,
           g.lives, g.coins_left, g.best, g.paused, g.on_ground, g.hero_x, g.hero_bottom);
  if (strcmp(line, s_trace_last) == 0) return;
  char temporary[512];
  snprintf(temporary, sizeof temporary, "%s.new", s_trace_path);
  FILE* file = fopen(temporary, "w");
  if (!file) return;
  fputs(line, file);
  fclose(file);
  if (rename(temporary, s_trace_path) == 0) snprintf(s_trace_last, sizeof s_trace_last, "%s", line);
}

// ---- What lasts for the whole run: a global mode ----

static void assets_enter() {  // main thread, before the first screen's enter
  image_load_pack("jumper.spk");  // the sprites
  image_load_pack("level.spk");   // the level's tileset, named after its map
  s_hero_image = image_find("hero");
  s_slime_image = image_find("slime");
  s_coin_image = image_find("coin");
  text_builtin_font();
  video_set_clear_colour(0.08, 0.09, 0.19);
  // Without an audio device these give -1 and playing them does nothing: the same game.
  s_jump_sound = sound_load("jump.wav");
  s_coin_sound = sound_load("pickup.wav");
  music_play("tune.ogg", -1);
  music_set_volume(0.6f);
  // $XDG_DATA_HOME/jumper/ (or ~/.local/share/jumper/), %APPDATA%\jumper\ on Windows, the
  // page's IndexedDB in the browser.
  if (const char* folder = engine_save_path("jumper")) {
    s_best_file = std::string(folder) + "best.txt";
    s_shot_file = std::string(folder) + "screenshot.png";
  }
  s_game.best = best_read();
}

static void assets_exit() {  // main thread, at quit
  music_stop();
  for (int sound : {s_jump_sound, s_coin_sound})
    if (sound >= 0) sound_delete(sound);
  image_delete_pack("level.spk");
  image_delete_pack("jumper.spk");
}

int main() {
  s_trace_path = getenv("JUMPER_TRACE");
  g_caption = "Jumper";
  // Kind to a laptop: 60 frames and 120 logic passes a second, sleeping in between.
  engine_set_frame_limit(60);
  engine_set_logic_rate(120);
  video_set_3d_stage(0);  // a 2D game: no 3D stage, no depth buffer, a leaner frame
  mode_create_2d(play_enter, play_update, nullptr, play_draw);  // PLAY
  mode_create_2d(nullptr, over_update, nullptr, over_draw);     // OVER
  mode_make_global(mode_create(assets_enter, trace_update, assets_exit));
  engine_run();
  return g_error_count ? 1 : 0;
}

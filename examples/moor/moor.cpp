// Moor: a small complete game, the engine's showcase. Cross two levels of moorland drawn in
// the Tiled editor, pick up gems, keep clear of the marsh lights and the bogles, and reach
// the glowing cairn. Three lives; the best scores are kept in moor-scores.txt, each with a
// name the player types.
//
//   Title:   Return, Space or a click starts.     Playing: the arrows walk, P pauses.
//   The end: type a name, Return keeps it.        Escape quits at any time.
//
// The game itself: moor_setup creates its modes and makes its settings; main.cpp runs it
// (recording or replaying a session when asked), and tests/moor_test.cpp plays it through
// the engine's test harness.
//
// What it shows, screen by screen:
// - modes for the screens (title, two levels, game over, won), and a global mode that
//   holds the images, sounds and music for the whole run;
// - levels loaded with tilemap_load_tmx, and their things spawned from tilemap_objects;
// - entity actions that walk (entity_move), patrol, follow, and ask entity_find_overlap who
//   they touch;
// - a HUD of shapes (draw_rect, draw_circle) and the built-in font; typed text (input_text);
// - what the draw handlers show of the game handed over by engine_publish, once a pass, and
//   the high scores behind a mutex.
// Run it from the folder that holds moor.spk, the levels and the sounds.
#include "moor.h"

#include <tessermoor/tessermoor.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// ---- The screens ----

constexpr int kLevels = 2;
const char* const kLevelFiles[kLevels] = {"level1.tmx", "level2.tmx"};

// ---- The state of one game ----
// Written by actions, update handlers and enter handlers, all of which hold the world, so
// one thread at a time: plain variables. Draw handlers never read them: each pass publishes
// what they show (publish_hud), and they copy the last whole state out.

static int s_score = 0;
static int s_lives = 3;
static int s_level = 0;      // 1 or 2 while playing
static int s_gems_left = 0;  // on this level
static int s_paused = 0;
static double s_safe = 0;    // time units the hero cannot be hurt for
static double s_hero_x = 0, s_hero_y = 0;  // where the bogles head
static char s_name[kMoorNameMax];  // as typed so far, on the end screens

constexpr int kStartLives = 3;
constexpr int kGemPoints = 10;
constexpr int kCairnPoints = 50;
constexpr double kSafeAfterHit = 32;  // two seconds (a time unit is 1/16 s)

// Image slots and sounds, found once by the global mode's enter handler.
static int s_hero_image, s_wisp_image, s_bogle_image, s_gem_image, s_cairn_image;
static int s_gem_sound = -1, s_hurt_sound = -1, s_cairn_sound = -1;

// ---- The high scores: moor-scores.txt beside the game, one "score name" a line ----

constexpr int kScoreRows = 5;
const char* const kScoreFile = "moor-scores.txt";

struct ScoreRow {
  int score;
  char name[kMoorNameMax];
};
static ScoreRow s_best[kScoreRows];  // best first; guarded by s_best_lock
static int s_best_count = 0;
static std::mutex s_best_lock;

static void scores_read() {
  std::lock_guard<std::mutex> guard(s_best_lock);
  s_best_count = 0;
  FILE* file = fopen(kScoreFile, "r");
  if (!file) return;  // no scores yet
  ScoreRow row;
  while (s_best_count < kScoreRows && fscanf(file, "%d %15s", &row.score, row.name) == 2)
    s_best[s_best_count++] = row;
  fclose(file);
}

// Puts a score in its place among the best and writes the file anew.
static void scores_add(int score, const char* name) {
  std::lock_guard<std::mutex> guard(s_best_lock);
  ScoreRow row = {score, {}};
  snprintf(row.name, sizeof row.name, "%s", name);
  int at = s_best_count;
  while (at > 0 && s_best[at - 1].score < score) at--;
  if (at >= kScoreRows) return;  // not among the best
  s_best_count = std::min(s_best_count + 1, kScoreRows);
  for (int i = s_best_count - 1; i > at; i--) s_best[i] = s_best[i - 1];
  s_best[at] = row;
  FILE* file = fopen(kScoreFile, "w");
  if (!file) return;  // a read-only folder: the scores last for this run
  for (int i = 0; i < s_best_count; i++) fprintf(file, "%d %s\n", s_best[i].score, s_best[i].name);
  fclose(file);
}

// ---- The things on a level ----
// Every thing is a sprite (ENTITY_TEAM_SPRITE), so entity_draw_all draws it. The hero is
// spawned first, which puts it in the lowest sprite slot:
// entity_find_overlap(ENTITY_TEAM_SPRITE), asked by any other thing, answers the hero
// before anything else it may touch.

static int hero_action();

// The hero, if the current entity touches it; null otherwise.
static Entity* touching_hero() {
  Entity* other = entity_find_overlap(ENTITY_TEAM_SPRITE);
  return other && other->action == hero_action ? other : nullptr;
}

// Walks the current entity by (dx, dy) units per time unit, facing that way: the rows of
// the hero's picture are down, right and up (left is right mirrored). False when blocked.
static bool walk(double dx, double dy) {
  Entity* e = g_entity_current;
  e->animated = dx != 0 || dy != 0;
  if (!e->animated) return true;
  e->base_frame = (dy > 0 ? 0 : dy < 0 ? 2 : 1) * e->frames_per_row;
  if (dx != 0) e->scale_x = dx < 0 ? -1 : 1;
  entity_animate(3);
  return entity_move(dx, dy, 0);
}

// The hero walks with the arrows (or the first controller); blinks while it cannot be hurt.
static int hero_action() {
  Entity* e = g_entity_current;
  if (s_paused) {
    e->animated = 0;
    return 1;
  }
  constexpr double kSpeed = 5;  // units per time unit: 80 units a second
  double ax = g_axis_x + g_players[1].axis_x, ay = g_axis_y + g_players[1].axis_y;
  // One axis at a time, so that a wall met on one does not stop the other.
  if (ax != 0 && !walk(kSpeed * std::clamp(ax, -1.0, 1.0), 0)) e->animated = 0;
  if (ay != 0) walk(0, kSpeed * std::clamp(ay, -1.0, 1.0));
  if (ax == 0 && ay == 0) e->animated = 0;
  double safe = s_safe;
  if (safe > 0) s_safe = safe - g_time_step;
  e->hidden = safe > 0 && int(engine_seconds() * 8) % 2 == 0;
  s_hero_x = e->x;
  s_hero_y = e->y;
  return 1;
}

// What a hit does: a life goes, the hero is safe for a while; no lives left ends the game.
static void hurt_hero() {
  if (s_safe > 0) return;
  sound_play(s_hurt_sound);
  s_safe = kSafeAfterHit;
  if (--s_lives <= 0) mode_change(OVER);
}

// A gem adds to the score when the hero touches it, and is gone (its action returns 0).
static int gem_action() {
  Entity* e = g_entity_current;
  e->base_frame = int(engine_seconds() * 4) % 3;  // a glint running over it
  if (s_paused || !touching_hero()) return 1;
  s_score += kGemPoints;
  s_gems_left--;
  sound_play_ex(s_gem_sound, 1.0f, float((e->x - STAGE_WIDTH / 2) / (STAGE_WIDTH / 2)));
  return 0;
}

// A wisp patrols the stretch its rectangle covers in the map, along its longer side, and
// turns at either end or at a wall. Its data area holds the patrol.
struct Patrol {
  double from, to;  // the ends, on the axis it moves along
  double speed;     // units per time unit, signed
  int vertical;
};

static int wisp_action() {
  Entity* e = g_entity_current;
  e->base_frame = int(engine_seconds() * 10) % 3;  // flicker
  if (s_paused) return 1;
  Patrol& p = entity_data<Patrol>(e);
  double& along = p.vertical ? e->y : e->x;
  bool moved = p.vertical ? entity_move(0, p.speed, 0) : entity_move(p.speed, 0, 0);
  if (!moved || (p.speed > 0 && along >= p.to) || (p.speed < 0 && along <= p.from)) {
    along = std::clamp(along, p.from, p.to);
    p.speed = -p.speed;
  }
  if (touching_hero()) hurt_hero();
  return 1;
}

// A bogle plods toward the hero, one axis at a time so it slides along walls.
static int bogle_action() {
  Entity* e = g_entity_current;
  if (s_paused) return 1;
  constexpr double kSpeed = 2;  // slower than the hero: it can be outrun
  double dx = s_hero_x - e->x, dy = s_hero_y - e->y;
  if (std::fabs(dx) > 1) entity_move(dx > 0 ? kSpeed : -kSpeed, 0, 0);
  if (std::fabs(dy) > 1) entity_move(0, dy > 0 ? kSpeed : -kSpeed, 0);
  e->base_frame = int(engine_seconds() * 6) % 3;  // a waddle
  if (touching_hero()) hurt_hero();
  return 1;
}

// The cairn ends the level when the hero reaches it: the next level, or the win.
static int cairn_action() {
  Entity* e = g_entity_current;
  e->base_frame = int(engine_seconds() * 3) % 3;
  if (s_paused || !touching_hero()) return 1;
  sound_play(s_cairn_sound);
  s_score += kCairnPoints;
  mode_change(s_level < kLevels ? LEVEL1 + s_level : WON);
  return 1;
}

// Spawns one thing of the map's object group "things" at the centre of its box.
static void spawn_thing(const MapObject& o) {
  double cx = o.x + o.w / 2, cy = o.y + o.h / 2;
  if (strcmp(o.type, "gem") == 0) {
    entity_spawn(gem_action, cx, cy, 0, s_gem_image);
    s_gems_left++;
  } else if (strcmp(o.type, "wisp") == 0) {
    entity_spawn(wisp_action, cx, cy, 0, s_wisp_image);
    Patrol& p = entity_data<Patrol>(g_entity_last);
    p.vertical = o.h > o.w;
    double start = p.vertical ? o.y : o.x, length = p.vertical ? o.h : o.w;
    p.from = start + 8;  // centres of the first and last cells it covers
    p.to = start + length - 8;
    p.speed = 3;
    (p.vertical ? g_entity_last->y : g_entity_last->x) = p.from;
  } else if (strcmp(o.type, "bogle") == 0) {
    entity_spawn(bogle_action, cx, cy, 0, s_bogle_image);
  } else if (strcmp(o.type, "cairn") == 0) {
    entity_spawn(cairn_action, cx, cy, 0, s_cairn_image);
  }
}

// ---- Playing a level: one enter handler for both, told apart by the current mode ----

static void level_enter() {  // main thread, holding the world; the table is empty
  int level = int(g_mode_current) - LEVEL1 + 1;
  s_level = level;
  s_gems_left = 0;
  s_paused = 0;
  s_safe = 0;
  const char* map = kLevelFiles[level - 1];
  // The tile layer becomes a tile-map entity the engine draws and collides sprites with;
  // its tileset is the image "level1" (or "level2") that spk --tmx packed.
  if (!tilemap_load_tmx(map, "ground")) return;  // reported; the engine stops
  MapObject things[32];
  int count = std::min(tilemap_objects(map, "things", things, 32), 32);
  // The hero first: the lowest sprite slot (see touching_hero).
  for (int i = 0; i < count; i++)
    if (strcmp(things[i].type, "hero") == 0) {
      entity_spawn(hero_action, things[i].x + things[i].w / 2, things[i].y + things[i].h / 2, 0, s_hero_image);
      s_hero_x = g_entity_last->x;
      s_hero_y = g_entity_last->y;
    }
  for (int i = 0; i < count; i++) spawn_thing(things[i]);
}

static void level_update() {  // logic thread
  if (input_key_pressed(SDLK_p) || input_pad_pressed(1, 7)) s_paused = !s_paused;
}

// ---- What the draw handlers show: published once a pass ----

static MoorHud s_hud;  // the last state published; static, so its padding is zero

static void publish_hud() {  // logic thread, every pass (a global mode's update)
  s_hud.screen = int(g_mode_current);
  s_hud.level = s_level;
  s_hud.score = s_score;
  s_hud.lives = s_lives;
  s_hud.gems_left = s_gems_left;
  s_hud.paused = s_paused;
  snprintf(s_hud.name, sizeof s_hud.name, "%s", s_name);
  engine_publish(s_hud);
}

// The state the frame shows: the last a pass published (before the first, the start's).
static MoorHud shown() {
  MoorHud hud = {};
  hud.lives = kStartLives;
  engine_published(&hud);
  return hud;
}

// Styles of the screens' text: the built-in font, laid out with text_print.
static const TextStyle kHudLeft{};
static const TextStyle kHudCentre{.align = TEXT_CENTRE};
static const TextStyle kHudRight{.align = TEXT_RIGHT};
static const TextStyle kBig{.scale = 2, .align = TEXT_CENTRE};
static const TextStyle kHeading{.scale = 3, .red = 0.95, .green = 0.85, .blue = 0.6, .align = TEXT_CENTRE,
                                .line_spacing = 1.25};
static const TextStyle kLine{.align = TEXT_CENTRE};

// "SCORE 120" and the like, printed as the style aligns it.
static void print_number(const char* label, int value, double x, double y, const TextStyle& style) {
  char text[48];
  snprintf(text, sizeof text, "%s %d", label, value);
  text_print(text, x, y, &style);
}

// The HUD: a dark bar over the top row of stones; the score at the left, the level in the
// middle, the gems left at the right before a heart a life.
static void draw_hud(const MoorHud& hud) {
  draw_rect(0, 0, STAGE_WIDTH, 14, 0.05, 0.05, 0.1, 0.75);
  print_number("SCORE", hud.score, 4, 4, kHudLeft);
  print_number("LEVEL", hud.level, STAGE_WIDTH / 2, 4, kHudCentre);
  print_number("GEMS", hud.gems_left, 258, 4, kHudRight);
  for (int i = 0; i < hud.lives; i++) {  // a heart: two circles and a square on its corner
    double x = 270 + i * 16, y = 5;
    draw_circle(x, y, 3, 0.9, 0.15, 0.2, 1);
    draw_circle(x + 5, y, 3, 0.9, 0.15, 0.2, 1);
    draw_rect(x - 1, y, 7, 4, 0.9, 0.15, 0.2, 1);
    draw_rect(x + 1, y + 3, 3, 3, 0.9, 0.15, 0.2, 1);
  }
}

static void level_draw() {  // main thread: tiles under the sprites, the HUD over both
  MoorHud hud = shown();
  entity_draw_tilemaps();
  entity_draw_all();
  draw_hud(hud);
  if (hud.paused) {
    draw_rect(0, 0, STAGE_WIDTH, STAGE_HEIGHT, 0, 0, 0, 0.5);
    draw_rect_outline(100, 100, 120, 40, 1, 1, 1, 1);
    text_print("PAUSED", STAGE_WIDTH / 2, 106, &kBig);
    text_print("P plays on", STAGE_WIDTH / 2, 126, &kLine);
  }
}

// ---- The title screen ----

constexpr double kButtonX = 110, kButtonY = 96, kButtonW = 100, kButtonH = 20;

static bool over_button(float x, float y) {
  return x >= kButtonX && x < kButtonX + kButtonW && y >= kButtonY && y < kButtonY + kButtonH;
}

static void title_enter() {  // main thread
  scores_read();
  video_set_clear_colour(0.08, 0.1, 0.14);
}

static void title_update() {  // logic thread: sees every press once
  bool click = input_mouse_pressed(1) && over_button(input_mouse_x(), input_mouse_y());
  if (input_key_pressed(SDLK_RETURN) || input_key_pressed(SDLK_SPACE) || click ||
      input_pad_pressed(1, 0)) {
    s_score = 0;
    s_lives = kStartLives;
    mode_change(LEVEL1);
  }
}

static void title_draw() {
  // A moor at dusk: a band of heather under the sky, a cairn on the skyline.
  draw_rect(0, 170, STAGE_WIDTH, 70, 0.25, 0.32, 0.2, 1);
  draw_circle(288, 28, 12, 0.95, 0.85, 0.6, 1);  // the moon
  g_draw.scale_x = g_draw.scale_y = 2;
  image_draw(s_cairn_image, 52, 148);
  TextStyle title = kHeading;
  title.scale = 4;
  text_print("MOOR", STAGE_WIDTH / 2, 24, &title);
  text_print("Cross the moor. Mind the lights.", STAGE_WIDTH / 2, 64, &kLine);
  bool lit = over_button(input_mouse_x(), input_mouse_y()) || int(engine_seconds() * 2) % 2 == 0;
  draw_rect(kButtonX, kButtonY, kButtonW, kButtonH, 0.2, 0.4, 0.3, lit ? 1 : 0.6);
  draw_rect_outline(kButtonX, kButtonY, kButtonW, kButtonH, 0.8, 1, 0.8, 1);
  // The word in the middle of its button, both ways: its box measured.
  double w = 0, h = 0;
  text_measure("START", &kLine, &w, &h);
  text_print("START", kButtonX + kButtonW / 2, kButtonY + (kButtonH - h) / 2, &kLine);
  text_print("Return or click", STAGE_WIDTH / 2, 122, &kLine);
  std::lock_guard<std::mutex> guard(s_best_lock);
  text_print("BEST", STAGE_WIDTH / 2, 150, &kLine);
  // A table: the scores end at the middle, the names start just past it.
  for (int i = 0; i < s_best_count; i++) {
    char score[16];
    snprintf(score, sizeof score, "%d", s_best[i].score);
    text_print(score, STAGE_WIDTH / 2 - 6, 164 + i * 12, &kHudRight);
    text_print(s_best[i].name, STAGE_WIDTH / 2 + 6, 164 + i * 12, &kHudLeft);
  }
}

// ---- The end of a game: game over or won, then a name for the score ----

static void end_enter() {  // main thread, holding the world
  s_name[0] = '\0';
  s_level = 0;
}

static void end_update() {  // logic thread
  char typed[64];
  input_text(typed, sizeof typed);
  size_t length = strlen(s_name);
  // Names are kept as one word of plain characters, so the file stays "score name".
  for (const char* c = typed; *c && length + 1 < sizeof s_name; c++)
    if (*c > ' ' && *c < 127) s_name[length++] = *c;
  s_name[length] = '\0';
  if (input_key_pressed(SDLK_BACKSPACE) && length > 0) s_name[length - 1] = '\0';
  if (input_key_pressed(SDLK_RETURN)) {
    scores_add(s_score, length > 0 ? s_name : "nobody");
    mode_change(TITLE);
  }
}

static void end_draw() {
  MoorHud hud = shown();
  bool won = g_mode_current == WON;
  if (won) draw_rect(0, 0, STAGE_WIDTH, STAGE_HEIGHT, 0.1, 0.25, 0.15, 1);
  text_print(won ? "THE MOOR\nIS CROSSED" : "GAME OVER", STAGE_WIDTH / 2, 40, &kHeading);
  print_number("Score", hud.score, STAGE_WIDTH / 2, 110, kLine);
  text_print("Type your name, Return keeps it:", STAGE_WIDTH / 2, 140, &kLine);
  draw_rect(80, 154, 160, 16, 0, 0, 0, 0.6);
  draw_rect_outline(80, 154, 160, 16, 0.8, 0.8, 0.8, 1);
  text_print(hud.name, 84, 158, &kHudLeft);
  double w = 0;
  text_measure(hud.name, &kHudLeft, &w, nullptr);
  if (int(engine_seconds() * 2) % 2 == 0)  // a blinking cursor just past the name
    draw_rect(84 + w + (w > 0 ? 2 : 0), 158, 6, 7, 1, 1, 1, 1);
}

// ---- What lasts for the whole run: a global mode ----

static void assets_enter() {  // main thread, before the title's enter
  image_load_pack("moor.spk");   // the sprites
  image_load_pack("level1.spk");  // each level's tileset, named after its map
  image_load_pack("level2.spk");
  s_hero_image = image_find("hero");
  s_wisp_image = image_find("wisp");
  s_bogle_image = image_find("bogle");
  s_gem_image = image_find("gem");
  s_cairn_image = image_find("cairn");
  text_builtin_font();  // loaded here rather than at the first text_print
  // Without an audio device these give -1 and playing them does nothing: same game.
  s_gem_sound = sound_load("gem.wav");
  s_hurt_sound = sound_load("hurt.wav");
  s_cairn_sound = sound_load("cairn.wav");
  music_play("music.ogg", -1);
  music_set_volume(0.5f);
}

static void assets_exit() {  // main thread, at quit
  music_stop();
  for (int sound : {s_gem_sound, s_hurt_sound, s_cairn_sound})
    if (sound >= 0) sound_delete(sound);
  image_delete_pack("level2.spk");
  image_delete_pack("level1.spk");
  image_delete_pack("moor.spk");
}

void moor_setup() {
  // A new game, also when one process plays several (a test does).
  s_score = s_level = s_gems_left = s_paused = 0;
  s_lives = kStartLives;
  s_safe = s_hero_x = s_hero_y = 0;
  s_name[0] = '\0';
  s_hud = MoorHud();
  g_caption = "Moor";
  // Kind to a laptop: 60 frames and 120 logic passes a second, sleeping in between.
  engine_set_frame_limit(60);
  engine_set_logic_rate(120);
  video_set_3d_stage(0);  // a 2D game: no 3D stage, no depth buffer, a leaner frame
  // Created in the order of enum MoorScreen, so each index is its screen.
  mode_create_2d(title_enter, title_update, nullptr, title_draw);  // TITLE
  mode_create_2d(level_enter, level_update, nullptr, level_draw);  // LEVEL1
  mode_create_2d(level_enter, level_update, nullptr, level_draw);  // LEVEL2
  mode_create_2d(end_enter, end_update, nullptr, end_draw);        // OVER
  mode_create_2d(end_enter, end_update, nullptr, end_draw);        // WON
  mode_make_global(mode_create(assets_enter, publish_hud, assets_exit));
}

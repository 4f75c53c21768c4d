// Menu: keys and the mouse. A menu picked with the mouse or with the arrows and Return; a
// field where the player types a name; a hero that walks where the player clicks. Run it
// from the folder that holds menu.spk; Escape quits.
#include <tessermoor/tessermoor.h>

#include <atomic>
#include <cstring>
#include <mutex>

enum { MENU, PLAY, NAME };

// ---- The menu ----

const char* const kItems[] = {"Play", "Your name", "Quit"};
constexpr int kItemCount = 3;
constexpr int kItemX = 120, kItemY = 100, kItemW = 96, kItemH = 16;

static std::atomic<int> s_choice{0};  // the item the keys point at; update writes, draw reads

// The item under the pointer, or -1. Either thread: each reads the pointer as its own
// frame or pass saw it.
static int item_under_pointer() {
  float x = input_mouse_x(), y = input_mouse_y();
  if (x < kItemX || x >= kItemX + kItemW || y < kItemY) return -1;
  int i = static_cast<int>((y - kItemY) / kItemH);
  return i < kItemCount ? i : -1;
}

static void pick(int item) {
  if (item == 0) mode_change(PLAY);
  if (item == 1) mode_change(NAME);
  if (item == 2) g_running = 0;
}

static void menu_update() {  // logic thread: every press is seen here once
  int choice = s_choice;
  if (input_key_pressed(SDLK_UP)) choice = (choice + kItemCount - 1) % kItemCount;
  if (input_key_pressed(SDLK_DOWN)) choice = (choice + 1) % kItemCount;
  s_choice = choice;
  if (input_key_pressed(SDLK_RETURN)) pick(choice);
  if (input_mouse_pressed(1)) pick(item_under_pointer());
}

static char s_name[64] = "nobody";  // UTF-8; guarded by s_name_lock
static std::mutex s_name_lock;

static void menu_draw() {  // main thread: the item under the pointer is lit
  int lit = item_under_pointer();
  for (int i = 0; i < kItemCount; i++) {
    if (i != lit) g_text_alpha = 0.6;
    text_draw(kItems[i], kItemX, kItemY + i * kItemH);
  }
  text_draw(">", kItemX - 12, kItemY + s_choice * kItemH);
  std::lock_guard<std::mutex> guard(s_name_lock);
  text_draw("Best: 1200 by", 96, 40);
  text_draw(s_name, 208, 40);  // the font has ASCII only: other characters are left out
}

// ---- Typing a name ----

static void name_update() {
  char typed[64];
  input_text(typed, sizeof typed);
  std::lock_guard<std::mutex> guard(s_name_lock);
  size_t length = strlen(s_name);
  if (length + strlen(typed) < 16) strcat(s_name, typed);  // whole characters, or nothing
  if (input_key_pressed(SDLK_BACKSPACE) && length > 0) {
    do length--;
    while (length > 0 && (s_name[length] & 0xC0) == 0x80);  // back over a whole character
    s_name[length] = '\0';
  }
  if (input_key_pressed(SDLK_RETURN)) mode_change(MENU);
}

static void name_enter() {
  std::lock_guard<std::mutex> guard(s_name_lock);
  s_name[0] = '\0';
}

static void name_draw() {
  text_draw("Type your name, Return when done:", 28, 90);
  std::lock_guard<std::mutex> guard(s_name_lock);
  text_draw(s_name, 28, 110);
}

// ---- Playing ----

static std::atomic<double> s_target_x{160}, s_target_y{120};

// The hero walks to where the player last clicked; the arrows walk it too.
static int hero_action() {
  Entity* e = g_entity_current;
  if (input_mouse_pressed(1)) {
    s_target_x = input_mouse_x();
    s_target_y = input_mouse_y();
  }
  double dx = s_target_x - e->x, dy = s_target_y - e->y;
  e->vel_x = dx > 1 ? 4 : dx < -1 ? -4 : 0;
  e->vel_y = dy > 1 ? 4 : dy < -1 ? -4 : 0;
  if (g_axis_x != 0 || g_axis_y != 0) {
    e->vel_x = 4 * g_axis_x;
    e->vel_y = 4 * g_axis_y;
    s_target_x = e->x;
    s_target_y = e->y;
  }
  e->animated = e->vel_x != 0 || e->vel_y != 0;
  if (e->animated) entity_animate(3);
  entity_clamp(0, 0, STAGE_WIDTH, STAGE_HEIGHT);
  return 1;
}

static void play_enter() {
  s_target_x = STAGE_WIDTH / 2;
  s_target_y = STAGE_HEIGHT / 2;
  entity_spawn(hero_action, STAGE_WIDTH / 2, STAGE_HEIGHT / 2, 0, image_find("hero"));
}

static void play_update() {
  if (input_key_pressed(SDLK_BACKSPACE)) mode_change(MENU);
}

static void play_draw() {
  entity_draw_all();
  text_draw("Click: walk there. Backspace: menu.", 20, 16);
}

// ---- The game ----

// A global mode holds the pack for the whole run: entered before the first screen, exited
// at shutdown.
static void assets_enter() {
  image_load_pack("menu.spk");
  text_set_font(image_find("font"));
}

static void assets_exit() { image_delete_pack("menu.spk"); }

int main() {
  g_caption = "Menu";
  video_set_3d_stage(0);  // a 2D game: no 3D stage, no depth buffer, a leaner frame
  mode_create_2d(nullptr, menu_update, nullptr, menu_draw);     // MENU
  mode_create_2d(play_enter, play_update, nullptr, play_draw);  // PLAY
  mode_create_2d(name_enter, name_update, nullptr, name_draw);  // NAME
  mode_make_global(mode_create(assets_enter, nullptr, assets_exit));
  engine_run();
  return g_error_count ? 1 : 0;
}

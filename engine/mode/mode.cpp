#include "engine/mode/mode.h"

#include <mutex>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/entity/entity.h"

std::atomic<ModeHandler> g_mode_enter[MODE_MAX];
std::atomic<ModeHandler> g_mode_update[MODE_MAX];
std::atomic<ModeHandler> g_mode_exit[MODE_MAX];
std::atomic<ModeHandler> g_mode_draw[MODE_MAX];
std::atomic<int> g_mode_global[MODE_MAX];

std::atomic<unsigned> g_mode_count{0};
std::atomic<int> g_mode_2d_count{0};
std::atomic<unsigned> g_mode_current{0};
std::atomic<unsigned> g_mode_next{0};
std::atomic<int> g_mode_pending{0};
std::atomic<int> g_mode_drawable{0};
std::atomic<int> g_globals_entered{0};

// The switch hand-off. mode_change may come from either thread at any moment, while the
// render loop looks at the pending flag twice a pass. Every accepted request bumps
// s_requests; the leave step records in s_taken which requests the new current mode
// answers. An entry step that finds a request newer than that keeps the switch pending,
// so the next leave step exits the mode just entered and makes the newest target current:
// no request is lost and no mode is entered twice for one request.
static std::mutex s_switch_lock;
static unsigned s_requests = 0;
static unsigned s_taken = 0;

// Held by the logic loop around the entity pass and the current mode's update.
static std::mutex s_pass_lock;

static void call(ModeHandler handler) {
  if (handler) handler();
}

// Waits for a logic section that began before the pending flag rose. Sections that
// begin later see the flag and skip, so the caller may touch the entities and modes.
static void wait_for_logic_section() {
  std::lock_guard<std::mutex> guard(s_pass_lock);
}

int mode_create(ModeHandler enter, ModeHandler update, ModeHandler exit) {
  unsigned count = g_mode_count.load();
  if (count == 0) {
    for (unsigned i = 0; i < MODE_MAX; i++) {
      g_mode_enter[i] = nullptr;
      g_mode_update[i] = nullptr;
      g_mode_exit[i] = nullptr;
      g_mode_global[i] = 0;
    }
  } else if (count >= MODE_MAX) {
    engine_error("Maximum modes exceeded.");
    return 0;
  }
  g_mode_enter[count] = enter;
  g_mode_update[count] = update;
  g_mode_exit[count] = exit;
  g_mode_count = count + 1;
  return static_cast<int>(count);
}

int mode_create_2d(ModeHandler enter, ModeHandler update, ModeHandler exit, ModeHandler draw) {
  unsigned count = g_mode_count.load();
  if (count >= MODE_MAX) {
    engine_error("Maximum modes exceeded in 2D mode creation.");
    return 0;
  }
  if (count == 0)
    for (unsigned i = 0; i < MODE_MAX; i++) g_mode_draw[i] = nullptr;
  g_mode_2d_count.fetch_add(1);
  g_mode_draw[count] = draw;
  return mode_create(enter, update, exit);
}

void mode_make_global(int index) {
  unsigned slot = static_cast<unsigned>(index);
  if (slot == g_mode_current.load()) {
    engine_error("Cannot make a mode global if it is the current mode.");
    return;
  }
  if (slot >= g_mode_count.load()) {
    engine_error("Attempt to make a nonexistent mode global.");
    return;
  }
  if (!g_running.load()) {
    g_mode_global[slot] = 1;
    return;
  }
  call(g_mode_enter[slot].load());
  g_mode_global[slot] = 1;
  log_write("[MODE] Set mode ", index, " to global.\n");
}

void mode_change(int index) {
  unsigned slot = static_cast<unsigned>(index);
  if (slot >= g_mode_count.load()) {
    engine_error("Attempt to enter nonexistent mode.");
    return;
  }
  if (g_mode_global[slot].load()) {
    engine_error("Attempt to enter global mode as current mode.");
    return;
  }
  std::lock_guard<std::mutex> guard(s_switch_lock);
  g_mode_next = slot;
  g_mode_pending = 1;
  s_requests++;
  log_write("[MODE] Changed to mode ", g_mode_next.load(), "\n");
}

void mode_log_summary() {
  {
    std::lock_guard<std::mutex> guard(s_switch_lock);
    g_mode_current = 0;
    g_mode_next = 0;
    g_mode_pending = 1;
    s_taken = s_requests;
  }
  log_write("[MODE] ", g_mode_count.load(), " modes created.\n");
  log_write("\t", g_mode_2d_count.load(), " are 2D modes.\n");
}

void mode_enter_pending() {
  if (!g_globals_entered.load()) {
    unsigned count = g_mode_count.load();
    for (unsigned i = 0; i < count; i++)
      if (g_mode_global[i].load()) call(g_mode_enter[i].load());
    g_globals_entered = 1;
  }
  // Only an armed switch is entered. A request that reaches an entered mode (drawable)
  // is carried out by the leave step, never by entering the current mode again.
  if (!g_mode_pending.load() || g_mode_drawable.load()) return;
  wait_for_logic_section();
  entity_clear_all();
  call(g_mode_enter[g_mode_current.load()].load());
  std::lock_guard<std::mutex> guard(s_switch_lock);
  g_mode_drawable = 1;
  if (s_requests == s_taken) g_mode_pending = 0;
}

void mode_leave_pending() {
  if (!g_mode_pending.load()) return;
  wait_for_logic_section();
  call(g_mode_exit[g_mode_current.load()].load());
  std::lock_guard<std::mutex> guard(s_switch_lock);
  g_mode_drawable = 0;
  g_mode_current = g_mode_next.load();
  s_taken = s_requests;
}

void mode_exit_globals() {
  unsigned count = g_mode_count.load();
  for (unsigned i = 0; i < count; i++)
    if (g_mode_global[i].load()) call(g_mode_exit[i].load());
}

void mode_force_switch(unsigned index) {
  std::lock_guard<std::mutex> guard(s_switch_lock);
  g_mode_pending = 1;
  g_mode_next = index;
}

bool mode_pass_begin() {
  s_pass_lock.lock();
  if (!g_mode_pending.load()) return true;
  s_pass_lock.unlock();
  return false;
}

void mode_pass_end() { s_pass_lock.unlock(); }

void mode_update_globals() {
  unsigned count = g_mode_count.load();
  for (unsigned i = 0; i < count; i++)
    if (g_mode_global[i].load()) call(g_mode_update[i].load());
}

void mode_update_current() { call(g_mode_update[g_mode_current.load()].load()); }

void mode_draw_all() {
  call(g_mode_draw[g_mode_current.load()].load());
  unsigned count = g_mode_count.load();
  for (unsigned i = 0; i < count; i++)
    if (g_mode_global[i].load()) call(g_mode_draw[i].load());
}

void mode_reset() {
  std::lock_guard<std::mutex> guard(s_switch_lock);
  for (unsigned i = 0; i < MODE_MAX; i++) {
    g_mode_enter[i] = nullptr;
    g_mode_update[i] = nullptr;
    g_mode_exit[i] = nullptr;
    g_mode_draw[i] = nullptr;
    g_mode_global[i] = 0;
  }
  g_mode_count = 0;
  g_mode_2d_count = 0;
  g_mode_current = 0;
  g_mode_next = 0;
  g_mode_pending = 0;
  g_mode_drawable = 0;
  g_globals_entered = 0;
  s_requests = 0;
  s_taken = 0;
}

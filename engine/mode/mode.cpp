// The mode table and the switch state. The switch lock keeps the switch state whole
// against requests from either thread; no handler is called and no error reported under it.
#include <mutex>

#include "engine/core/core_internal.h"
#include "engine/mode/mode_internal.h"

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

// The switch state beside the tables. mode_change may come from either thread at any
// moment, while the render loop looks at the pending flag twice a pass. Every accepted
// request bumps `requests`; the leave step records in `taken` which requests the new
// current mode answers. An entry step that finds a request newer than that keeps the
// switch pending, so the next leave step exits the mode just entered and makes the newest
// target current: no request is lost and no mode is entered twice for one request.
struct ModeState {
  std::mutex switch_lock;
  unsigned requests = 0;
  unsigned taken = 0;
  // A mode on its way to being global (its enter handler may still be running, or waits
  // for the host): mode_change refuses it as it refuses a global one.
  bool claimed[MODE_MAX] = {};
  // Made global from outside the main thread's hold on the world: entered by the host's
  // next entry step, on the main thread.
  bool asked[MODE_MAX] = {};
  std::atomic<int> asked_count{0};
  // Every exit matches an enter: a mode is exited at shutdown only when its enter handler
  // ran and no exit followed. Main thread only.
  bool global_entered[MODE_MAX] = {};
  bool current_entered = false;
};
static ModeState s_mode;

static void call(ModeHandler handler) {
  if (handler) handler();
}

// The handler tables as at program start. The first mode_create clears all but the draw
// handlers, which the first mode_create_2d clears before storing its own.
static void mode_tables_clear(bool draw_too) {
  for (unsigned i = 0; i < MODE_MAX; i++) {
    g_mode_enter[i] = nullptr;
    g_mode_update[i] = nullptr;
    g_mode_exit[i] = nullptr;
    if (draw_too) g_mode_draw[i] = nullptr;
    g_mode_global[i] = 0;
  }
}

int mode_create(ModeHandler enter, ModeHandler update, ModeHandler exit) {
  unsigned count = g_mode_count.load();
  if (count == 0) {
    mode_tables_clear(false);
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
  if (count == 0) mode_tables_clear(true);
  g_mode_2d_count.fetch_add(1);
  g_mode_draw[count] = draw;
  return mode_create(enter, update, exit);
}

// What mode_make_global does after its checks.
enum GlobalStep {
  GLOBAL_REFUSED_CURRENT,
  GLOBAL_REFUSED_MISSING,
  GLOBAL_ALREADY,
  GLOBAL_FLAG,
  GLOBAL_ASK_HOST,
  GLOBAL_ENTER
};

static GlobalStep global_step(unsigned slot) {
  std::lock_guard<std::mutex> guard(s_mode.switch_lock);
  // The target of a pending switch is about to be current: refused as the current one.
  if (slot == g_mode_current.load() || (g_mode_pending.load() && slot == g_mode_next.load()))
    return GLOBAL_REFUSED_CURRENT;
  if (slot >= g_mode_count.load()) return GLOBAL_REFUSED_MISSING;
  // Asking again for what already holds (or is on its way) changes nothing.
  if (g_mode_global[slot].load() || s_mode.claimed[slot]) return GLOBAL_ALREADY;
  if (!g_running.load()) {
    g_mode_global[slot] = 1;
    return GLOBAL_FLAG;
  }
  s_mode.claimed[slot] = true;
  // Until the first entry step has entered the global modes, that step enters this one too.
  if (!g_globals_entered.load()) {
    g_mode_global[slot] = 1;
    return GLOBAL_FLAG;
  }
  // Enter handlers run on the main thread, which owns OpenGL: only an enter or exit handler
  // enters the mode at once; an update handler, an action or a draw handler leaves it to
  // the next entry step.
  if (engine_world_held() && engine_on_main_thread()) return GLOBAL_ENTER;
  if (!s_mode.asked[slot]) s_mode.asked_count.fetch_add(1);
  s_mode.asked[slot] = true;
  return GLOBAL_ASK_HOST;
}

static void global_enter(unsigned slot) {
  s_mode.global_entered[slot] = true;
  call(g_mode_enter[slot].load());
  g_mode_global[slot] = 1;
  log_write("[MODE] Set mode ", slot, " to global.\n");
}

void mode_make_global(int index) {
  unsigned slot = static_cast<unsigned>(index);
  switch (global_step(slot)) {
    case GLOBAL_REFUSED_CURRENT:
      engine_error("Cannot make a mode global if it is the current mode.");
      return;
    case GLOBAL_REFUSED_MISSING:
      engine_error("Attempt to make a nonexistent mode global.");
      return;
    case GLOBAL_FLAG:
      if (g_running.load()) log_write("[MODE] Set mode ", slot, " to global.\n");
      return;
    case GLOBAL_ALREADY:
    case GLOBAL_ASK_HOST:
      return;
    case GLOBAL_ENTER:
      global_enter(slot);
      return;
  }
}

// Why a request is refused, or null when it is taken.
static const char* change_refusal(unsigned slot) {
  if (slot >= g_mode_count.load()) return "Attempt to enter nonexistent mode.";
  if (g_mode_global[slot].load() || s_mode.claimed[slot]) return "Attempt to enter global mode as current mode.";
  return nullptr;
}

void mode_change(int index) {
  unsigned slot = static_cast<unsigned>(index);
  const char* refusal = nullptr;
  {
    std::lock_guard<std::mutex> guard(s_mode.switch_lock);
    refusal = change_refusal(slot);
    if (!refusal) {
      g_mode_next = slot;
      g_mode_pending = 1;
      s_mode.requests++;
      // Under the lock, so the lines come in the order the requests were taken.
      log_write("[MODE] Changed to mode ", slot, "\n");
    }
  }
  if (refusal) engine_error(refusal);
}

void mode_log_summary() {
  {
    std::lock_guard<std::mutex> guard(s_mode.switch_lock);
    // A switch asked for before the run names the first mode; otherwise mode 0.
    unsigned first = s_mode.requests != 0 ? g_mode_next.load() : 0;
    g_mode_current = first;
    g_mode_next = first;
    g_mode_pending = 1;
    s_mode.taken = s_mode.requests;
  }
  log_write("[MODE] ", g_mode_count.load(), " modes created.\n");
  log_write("\t", g_mode_2d_count.load(), " are 2D modes.\n");
}

bool mode_armed() { return g_mode_pending.load() && !g_mode_drawable.load(); }

bool mode_entry_due() { return !g_globals_entered.load() || s_mode.asked_count.load() > 0 || mode_armed(); }

bool mode_leave_due() { return g_mode_pending.load() && g_mode_drawable.load(); }

// The global modes flagged so far, once: a mode made global by one of their enter
// handlers is entered by mode_make_global itself.
static void enter_flagged_globals() {
  bool flagged[MODE_MAX] = {};
  unsigned count = 0;
  {
    std::lock_guard<std::mutex> guard(s_mode.switch_lock);
    count = g_mode_count.load();
    for (unsigned i = 0; i < count; i++) flagged[i] = g_mode_global[i].load() != 0;
    g_globals_entered = 1;
  }
  for (unsigned i = 0; i < count; i++) {
    if (!flagged[i]) continue;
    s_mode.global_entered[i] = true;
    call(g_mode_enter[i].load());
  }
}

// Takes one mode made global from outside the world, or returns false.
static bool take_asked(unsigned* slot) {
  std::lock_guard<std::mutex> guard(s_mode.switch_lock);
  for (unsigned i = 0; i < MODE_MAX; i++) {
    if (!s_mode.asked[i]) continue;
    s_mode.asked[i] = false;
    s_mode.asked_count.fetch_sub(1);
    *slot = i;
    return true;
  }
  return false;
}

void mode_enter_globals() {
  if (!g_globals_entered.load()) enter_flagged_globals();
  unsigned slot = 0;
  while (take_asked(&slot)) global_enter(slot);
}

void mode_enter_pending() {
  if (!mode_armed()) return;
  s_mode.current_entered = true;
  call(g_mode_enter[g_mode_current.load()].load());
  std::lock_guard<std::mutex> guard(s_mode.switch_lock);
  g_mode_drawable = 1;
  if (s_mode.requests == s_mode.taken) g_mode_pending = 0;
}

void mode_leave_pending() {
  if (!g_mode_pending.load()) return;
  // A mode made current but never entered (the run stopped between the two steps of a
  // switch) has nothing to exit.
  if (s_mode.current_entered) {
    s_mode.current_entered = false;
    call(g_mode_exit[g_mode_current.load()].load());
  }
  std::lock_guard<std::mutex> guard(s_mode.switch_lock);
  g_mode_drawable = 0;
  g_mode_current = g_mode_next.load();
  s_mode.taken = s_mode.requests;
}

void mode_exit_globals() {
  unsigned count = g_mode_count.load();
  for (unsigned i = 0; i < count; i++) {
    if (!g_mode_global[i].load() || !s_mode.global_entered[i]) continue;
    s_mode.global_entered[i] = false;
    call(g_mode_exit[i].load());
  }
}

void mode_force_switch(unsigned index) {
  std::lock_guard<std::mutex> guard(s_mode.switch_lock);
  g_mode_pending = 1;
  g_mode_next = index;
}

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
  mode_tables_clear(true);
  g_mode_count = 0;
  g_mode_2d_count = 0;
  g_mode_current = 0;
  g_mode_next = 0;
  g_mode_pending = 0;
  g_mode_drawable = 0;
  g_globals_entered = 0;
  engine_reset_record(s_mode);
}

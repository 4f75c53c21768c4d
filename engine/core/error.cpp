// The error path: the log line, the box, the count and the stop; boxes held back while a
// loop's pass runs, and groups that ask the user once.
#include <string>
#include <vector>

#include "engine/core/core_internal.h"
#include "engine/platform/msgbox.h"

std::atomic<int32_t> g_error_count{0};

static std::atomic<ErrorBoxFn> s_error_box{nullptr};

// Per thread: each loop holds and shows its own boxes. The held messages are the error
// path's own bookkeeping, not engine data, so they stay out of mem_alloc.
static thread_local bool t_holding = false;
static thread_local std::vector<std::string> t_held;
static thread_local int t_group_depth = 0;
static thread_local bool t_group_boxed = false;

void engine_set_error_box(ErrorBoxFn box) { s_error_box.store(box); }

static void error_box(const char* message) {
  // A run ended by a signal shows nothing more: it closes in order without a user.
  if (engine_terminating()) return;
  ErrorBoxFn box = s_error_box.load();
  if (box)
    box(message);
  else
    platform_error_box("Error", message, engine_termination_fd());
}

// The box, then the count, then the stop: the engine runs on while the box is open.
static void error_conclude(const char* message, bool show) {
  if (show) error_box(message);
  g_error_count.fetch_add(1);
  g_running.store(0);
}

void engine_error(const char* message) {
  log_write("**ERROR** ", message, "\n");
  bool show = true;
  if (t_group_depth > 0) {
    show = !t_group_boxed;
    t_group_boxed = true;
  }
  if (t_holding && show) {
    t_held.emplace_back(message ? message : "(null)");
    return;
  }
  error_conclude(message, show);
}

void engine_error_hold() { t_holding = true; }

bool engine_error_held() { return !t_held.empty(); }

void engine_error_show_held() {
  t_holding = false;
  std::vector<std::string> held;
  held.swap(t_held);
  for (const std::string& message : held) error_conclude(message.c_str(), true);
}

void engine_error_group_begin() {
  if (t_group_depth++ == 0) t_group_boxed = false;
}

void engine_error_group_end() {
  if (t_group_depth > 0) t_group_depth--;
}

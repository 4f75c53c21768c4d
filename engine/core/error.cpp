// The error path: the log line, the box, the count and the stop; boxes held back while a
// loop's pass runs or one operation goes on, and shown as one.
#include <new>
#include <string>
#include <utility>

#include "engine/core/core_internal.h"
#include "engine/platform/msgbox.h"

std::atomic<int32_t> g_error_count{0};

// The box a game or a test chose: it lasts for the process.
struct ErrorState {
  std::atomic<ErrorBoxFn> box{nullptr};
};
static ErrorState s_errors;

// Per thread: each loop holds and shows its own boxes. While a pass is held or a group is
// open, the errors reported wait as one box: the first message and how many followed. The
// message is the error path's own bookkeeping, not engine data, so it stays out of mem_alloc.
struct HeldErrors {
  std::string first;
  int count = 0;  // errors reported while held; 0: no box waiting
};
struct ThreadErrors {
  bool holding = false;
  int group_depth = 0;
  HeldErrors held;
};
static thread_local ThreadErrors t_errors;

void engine_set_error_box(ErrorBoxFn box) { s_errors.box.store(box); }
ErrorBoxFn engine_error_box() { return s_errors.box.load(); }

static void error_box(const char* message) {
  // A run ended by a signal shows nothing more: it closes in order without a user.
  if (engine_terminating()) return;
  ErrorBoxFn box = s_errors.box.load();
  if (box)
    box(message);
  else
    platform_error_box("Error", message, engine_termination_fd());
}

// The box, then the count, then the stop: the engine runs on while the box is open.
static void error_conclude(const char* message, int count) {
  error_box(message);
  g_error_count.fetch_add(count);
  g_running.store(0);
}

// The box says the message alone; the log says what it was about too.
static void error_box_or_hold(const char* message) {
  if (!t_errors.holding && t_errors.group_depth == 0) {
    error_conclude(message ? message : "(null)", 1);
    return;
  }
  if (t_errors.held.count++ > 0) return;
  try {
    t_errors.held.first = message ? message : "(null)";
  } catch (const std::bad_alloc&) {
    t_errors.held.first.clear();  // no memory for the copy: the box points to the log instead
  }
}

void engine_error(const char* message) {
  log_write("**ERROR** ", message, "\n");
  error_box_or_hold(message);
}

void engine_error_about(const char* message, const char* about) {
  log_write("**ERROR** ", message, "\n", "  ", about, "\n");
  error_box_or_hold(message);
}

// Shown when memory ran too low to keep or compose a held box's text.
static const char kSeeLog[] = "Errors were reported: see the log.";

// One box for everything held: the first message, then how many more the log has.
static void error_show() {
  HeldErrors held;
  std::swap(held, t_errors.held);
  if (held.count == 0) return;
  std::string text = std::move(held.first);
  try {
    int more = held.count - 1;
    if (more == 1) text += "\n\n1 more error is in the log.";
    if (more > 1) text += "\n\n" + std::to_string(more) + " more errors are in the log.";
  } catch (const std::bad_alloc&) {
    text.clear();
  }
  error_conclude(text.empty() ? kSeeLog : text.c_str(), held.count);
}

void engine_error_hold() { t_errors.holding = true; }

bool engine_error_held() { return t_errors.held.count > 0; }

void engine_error_show_held() {
  t_errors.holding = false;
  if (t_errors.group_depth == 0) error_show();
}

void engine_error_group_begin() { t_errors.group_depth++; }

void engine_error_group_end() {
  if (t_errors.group_depth > 0) t_errors.group_depth--;
  if (t_errors.group_depth == 0 && !t_errors.holding) error_show();
}

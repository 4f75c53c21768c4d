// The running flag, the time step, the world's owner as the host answers it, and the
// termination request.
#include "engine/core/core_internal.h"
#include "engine/platform/browser.h"
#include "engine/platform/signal.h"

std::atomic<int> g_running{0};
std::atomic<double> g_time_step{1.0};

// The ground's state lasts for the process, each piece set back where the run it serves
// ends: the world's questions at shutdown, Escape at input's quit, a termination request
// at the next start. The termination pipe stays open for the process, since a signal may
// come at any moment, even between two runs.
struct CoreState {
  std::atomic<WorldQuery> world_held{nullptr};
  std::atomic<WorldQuery> on_main{nullptr};
  std::atomic<int> escape_quits{1};
  // A run is going: from the start of engine_run to the end of its shutdown.
  std::atomic<bool> run_going{false};
  // A signal handler may only touch lock-free atomics and write(2).
  std::atomic<int> terminating{0};
  std::atomic<int> termination_pipe[2] = {-1, -1};
};
static CoreState s_core;

void engine_quit() { g_running.store(0); }
void engine_set_escape_quits(int on) {
  s_core.escape_quits.store(on ? 1 : 0);
  platform_page_escape_quits(on != 0);
}
bool engine_escape_quits() { return s_core.escape_quits.load() != 0; }

bool engine_run_claim() { return !s_core.run_going.exchange(true); }
void engine_run_release() { s_core.run_going.store(false); }
bool engine_run_going() { return s_core.run_going.load(); }

double engine_step_seconds() { return g_time_step.load() / 16; }

double engine_time_step(uint32_t start_ticks, uint32_t end_ticks) {
  uint32_t elapsed = end_ticks - start_ticks;
  return elapsed / 62.5;
}

void engine_set_world_query(WorldQuery held, WorldQuery on_main) {
  s_core.world_held.store(held);
  s_core.on_main.store(on_main);
}

bool engine_world_held() {
  WorldQuery held = s_core.world_held.load();
  return !held || held();
}

bool engine_on_main_thread() {
  WorldQuery on_main = s_core.on_main.load();
  return !on_main || on_main();
}

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free atomics");

bool engine_terminating() { return s_core.terminating.load() != 0; }

// The pipe gets one byte for the first request of a run: the pipe is then readable, and no
// later request can fill it.
void engine_request_termination() {
  bool first = s_core.terminating.exchange(1) == 0;
  g_running.store(0);
  int fd = s_core.termination_pipe[1].load();
  if (first && fd >= 0) platform_wake_send(fd);
}

int engine_termination_fd() { return s_core.termination_pipe[0].load(); }

void engine_termination_setup() {
  if (s_core.termination_pipe[0].load() >= 0) return;
  int fds[2];
  if (!platform_wake_pipe(fds)) return;
  s_core.termination_pipe[1].store(fds[1]);
  s_core.termination_pipe[0].store(fds[0]);
}

// A request of an earlier run is forgotten: its byte is read out of the pipe, which stays
// open for the process.
void engine_termination_forget() {
  s_core.terminating.store(0);
  int read_end = s_core.termination_pipe[0].load();
  if (read_end >= 0) platform_wake_drain(read_end);
}

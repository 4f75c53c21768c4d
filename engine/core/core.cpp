// The running flag, the time step and the world's owner marks.
#include "engine/core/core_internal.h"

std::atomic<int> g_running{0};
std::atomic<double> g_time_step{1.0};

static thread_local bool t_world_owned = false;

double engine_time_step(uint32_t start_ticks, uint32_t end_ticks) {
  uint32_t elapsed = end_ticks - start_ticks;
  return elapsed / 62.5;
}

void engine_world_mark(bool owned) { t_world_owned = owned; }

bool engine_world_owned() { return t_world_owned; }

// A run's start for the ground: what it keeps for one run (the error count, the time step,
// a termination request, the memory line's counts) back to its program-start value. A file
// of its own, as it calls the error path, the counted memory and the termination, which
// call one another one way only.
#include "engine/core/core_internal.h"

void engine_ground_start() {
  engine_termination_forget();
  g_error_count.store(0);
  g_time_step.store(1.0);
  mem_counts_start();
}

// The counted allocator and its report.
#include <cstdlib>
#include <cstring>

#include "engine/core/core_internal.h"

std::atomic<int32_t> g_mem_traffic{0};
std::atomic<int32_t> g_mem_live{0};
std::atomic<int32_t> g_mem_allocs{0};
std::atomic<int32_t> g_mem_frees{0};

// Counters are 32-bit and wrap like two's complement; atomic arithmetic on signed
// integers is defined to wrap, so no update is lost and none is undefined.
void* mem_alloc(size_t size) {
  if (size == 0) engine_error("Can't allocate memory of size zero.");
  void* block = malloc(size);
  if (!block) return nullptr;
  memset(block, 0, size);
  g_mem_traffic.fetch_add(static_cast<int32_t>(static_cast<uint32_t>(size)));
  g_mem_live.fetch_add(1);
  g_mem_allocs.fetch_add(1);
  return block;
}

void mem_free(void* block) {
  free(block);
  if (!block) return;
  g_mem_live.fetch_sub(1);
  g_mem_frees.fetch_add(1);
}

void mem_report() {
  log_write("[MEMORY] ", g_mem_allocs.load(), " allocations and ", g_mem_frees.load(), " frees (",
            g_mem_traffic.load(), " bytes traffic).\n");
  if (g_mem_live.load() != 0) engine_error("Memory leaks detected.");
}

void mem_counts_start() {
  g_mem_traffic.store(0);
  g_mem_allocs.store(0);
  g_mem_frees.store(0);
}

#include "engine/core/log.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/core/engine.h"
#include "engine/platform/msgbox.h"

FILE* g_log = nullptr;
std::atomic<int32_t> g_error_count{0};
std::atomic<int32_t> g_mem_traffic{0};
std::atomic<int32_t> g_mem_live{0};
std::atomic<int32_t> g_mem_allocs{0};
std::atomic<int32_t> g_mem_frees{0};

// Recursive so that a piece writer may itself log (an error while a line is open).
static std::recursive_mutex s_log_lock;
static std::atomic<ErrorBoxFn> s_error_box{nullptr};

static FILE* log_stream() { return g_log ? g_log : stderr; }

bool log_open(const char* path) {
  std::lock_guard<std::recursive_mutex> guard(s_log_lock);
  g_log = fopen(path, "w");
  return g_log != nullptr;
}

void log_close() {
  std::lock_guard<std::recursive_mutex> guard(s_log_lock);
  if (g_log) fclose(g_log);
  g_log = nullptr;
}

void log_lock() { s_log_lock.lock(); }

void log_unlock() {
  // Lines are few (start-up, switches, loads, errors): flushing each keeps the file
  // readable while an error box holds a thread.
  fflush(log_stream());
  s_log_lock.unlock();
}

void log_piece(const char* text) { fputs(text ? text : "(null)", log_stream()); }

void log_piece(int value) { fprintf(log_stream(), "%d", value); }

void log_piece(unsigned value) { log_piece(static_cast<int>(value)); }

void log_piece(LogField field) {
  fwrite(field.text, 1, strnlen(field.text, field.max), log_stream());
}

void engine_set_error_box(ErrorBoxFn box) { s_error_box.store(box); }

void engine_error(const char* message) {
  log_write("**ERROR** ", message, "\n");
  ErrorBoxFn box = s_error_box.load();
  if (box)
    box(message);
  else
    platform_error_box("Error", message);
  g_error_count.fetch_add(1);
  g_running.store(0);
}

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

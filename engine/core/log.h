// Engine log, the single error path and the counted allocator.
// Every line of tmlog.txt, every failure and every heap block of the engine goes through here.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The log stream; guarded by the log lock. While it is null (before the log is open,
// or when it could not be created) lines go to standard error.
extern FILE* g_log;

extern std::atomic<int32_t> g_error_count;
extern std::atomic<int32_t> g_mem_traffic;  // bytes handed out in total
extern std::atomic<int32_t> g_mem_live;     // blocks not yet released
extern std::atomic<int32_t> g_mem_allocs;
extern std::atomic<int32_t> g_mem_frees;

// A fixed text field that may fill its buffer without a terminator.
struct LogField {
  const char* text;
  size_t max;
};

bool log_open(const char* path);  // false when the file cannot be created
void log_close();

void log_lock();
void log_unlock();
void log_piece(const char* text);  // written as text, never as a format
void log_piece(int value);         // plain signed decimal
void log_piece(unsigned value);    // the same bits, in signed decimal
void log_piece(LogField field);

// Writes the pieces of one line as one unit with respect to the other thread.
template <typename... Pieces>
void log_write(const Pieces&... pieces) {
  log_lock();
  (log_piece(pieces), ...);
  log_unlock();
}

// The error box shown by engine_error. Tests replace it to record boxes instead of blocking;
// null restores the platform dialog.
using ErrorBoxFn = void (*)(const char* message);
void engine_set_error_box(ErrorBoxFn box);

void engine_error(const char* message);

void* mem_alloc(size_t size);
void mem_free(void* block);
void mem_report();

// The log: tmlog.txt, written in whole lines under one lock.
#include <cstring>
#include <mutex>

#include "engine/core/core_internal.h"

FILE* g_log = nullptr;

// Recursive so that a piece writer may itself log (an error while a line is open).
static std::recursive_mutex s_log_lock;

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

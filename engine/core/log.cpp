// The log: tmlog.txt, written in whole lines under one lock.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/core/core_internal.h"
#include "engine/platform/browser.h"
#include "engine/platform/file.h"

FILE* g_log = nullptr;

constexpr size_t LOG_LINE_MAX = 4096;

// The log's state lasts for the process: lines written between runs go to standard error.
struct LogState {
  // Recursive so that a piece writer may itself log (an error while a line is open).
  std::recursive_mutex lock;
  // The line being written, under the lock: it goes out whole when the outermost lock is
  // let go (a longer line, in pieces as the buffer fills), so a write that fails can give
  // the same bytes to standard error.
  char line[LOG_LINE_MAX] = {};
  size_t line_used = 0;
  int line_depth = 0;
  // The next run's log, as engine_set_log_path chose it (empty: tmlog.txt); under the lock.
  std::string run_path;
};
static LogState s_log;

void engine_set_log_path(const char* path) {
  std::lock_guard<std::recursive_mutex> guard(s_log.lock);
  s_log.run_path = path ? path : "";
}

std::string log_run_path() {
  std::lock_guard<std::recursive_mutex> guard(s_log.lock);
  return s_log.run_path.empty() ? std::string("tmlog.txt") : s_log.run_path;
}

void log_path_reset() {
  std::lock_guard<std::recursive_mutex> guard(s_log.lock);
  s_log.run_path.clear();
}

bool log_open(const char* path) {
  std::lock_guard<std::recursive_mutex> guard(s_log.lock);
  // Outside input like a pack: a FIFO named tmlog.txt must not hold start-up waiting for a
  // reader, and a device is no log.
  int error = 0;
  g_log = platform_create_plain(path, &error);
  return g_log != nullptr;
}

void log_close() {
  std::lock_guard<std::recursive_mutex> guard(s_log.lock);
  if (g_log) fclose(g_log);
  g_log = nullptr;
}

// Sends the buffered bytes to the log. A write the file refuses (a full disk, a size limit)
// gives up the file: those bytes and every later line go to standard error, as when the log
// could not be created.
static void log_send() {
  if (s_log.line_used == 0) return;
  if (g_log && (fwrite(s_log.line, 1, s_log.line_used, g_log) != s_log.line_used || fflush(g_log) != 0)) {
    fclose(g_log);
    g_log = nullptr;
  }
  if (!g_log) {
    fwrite(s_log.line, 1, s_log.line_used, stderr);
    fflush(stderr);
  }
  platform_log_line(s_log.line, s_log.line_used);
  s_log.line_used = 0;
}

void log_lock() {
  s_log.lock.lock();
  s_log.line_depth++;
}

void log_unlock() {
  // Lines are few (start-up, switches, loads, errors): sending each at once keeps the file
  // readable while an error box holds a thread.
  if (--s_log.line_depth == 0) log_send();
  s_log.lock.unlock();
}

static void log_bytes(const char* bytes, size_t n) {
  while (n > 0) {
    if (s_log.line_used == LOG_LINE_MAX) log_send();
    size_t take = std::min(n, LOG_LINE_MAX - s_log.line_used);
    memcpy(s_log.line + s_log.line_used, bytes, take);
    s_log.line_used += take;
    bytes += take;
    n -= take;
  }
}

void log_piece(const char* text) {
  const char* t = text ? text : "(null)";
  log_bytes(t, strlen(t));
}

void log_piece(int value) {
  char digits[16];
  int n = snprintf(digits, sizeof digits, "%d", value);
  log_bytes(digits, size_t(n));
}

void log_piece(unsigned value) { log_piece(static_cast<int>(value)); }

void log_piece(LogField field) { log_bytes(field.text, strnlen(field.text, field.max)); }

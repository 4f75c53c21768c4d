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

// Recursive so that a piece writer may itself log (an error while a line is open).
static std::recursive_mutex s_log_lock;

// The line being written, under the log lock: it goes out whole when the outermost lock is
// let go (a longer line, in pieces as the buffer fills), so a write that fails can give the
// same bytes to standard error.
constexpr size_t LOG_LINE_MAX = 4096;
static char s_line[LOG_LINE_MAX];
static size_t s_line_used = 0;
static int s_line_depth = 0;

// The log's path for the next run, as engine_set_log_path chose it; under the log lock.
static std::string s_log_path;

void engine_set_log_path(const char* path) {
  std::lock_guard<std::recursive_mutex> guard(s_log_lock);
  s_log_path = path ? path : "";
}

std::string log_run_path() {
  std::lock_guard<std::recursive_mutex> guard(s_log_lock);
  return s_log_path.empty() ? std::string("tmlog.txt") : s_log_path;
}

void log_path_reset() {
  std::lock_guard<std::recursive_mutex> guard(s_log_lock);
  s_log_path.clear();
}

bool log_open(const char* path) {
  std::lock_guard<std::recursive_mutex> guard(s_log_lock);
  // Outside input like a pack: a FIFO named tmlog.txt must not hold start-up waiting for a
  // reader, and a device is no log.
  int error = 0;
  g_log = platform_create_plain(path, &error);
  return g_log != nullptr;
}

void log_close() {
  std::lock_guard<std::recursive_mutex> guard(s_log_lock);
  if (g_log) fclose(g_log);
  g_log = nullptr;
}

// Sends the buffered bytes to the log. A write the file refuses (a full disk, a size limit)
// gives up the file: those bytes and every later line go to standard error, as when the log
// could not be created.
static void log_send() {
  if (s_line_used == 0) return;
  if (g_log && (fwrite(s_line, 1, s_line_used, g_log) != s_line_used || fflush(g_log) != 0)) {
    fclose(g_log);
    g_log = nullptr;
  }
  if (!g_log) {
    fwrite(s_line, 1, s_line_used, stderr);
    fflush(stderr);
  }
  platform_log_line(s_line, s_line_used);
  s_line_used = 0;
}

void log_lock() {
  s_log_lock.lock();
  s_line_depth++;
}

void log_unlock() {
  // Lines are few (start-up, switches, loads, errors): sending each at once keeps the file
  // readable while an error box holds a thread.
  if (--s_line_depth == 0) log_send();
  s_log_lock.unlock();
}

static void log_bytes(const char* bytes, size_t n) {
  while (n > 0) {
    if (s_line_used == LOG_LINE_MAX) log_send();
    size_t take = std::min(n, LOG_LINE_MAX - s_line_used);
    memcpy(s_line + s_line_used, bytes, take);
    s_line_used += take;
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

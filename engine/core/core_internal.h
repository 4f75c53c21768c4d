// The ground's engine side: the log every module writes, the error path's controls for
// the host and the loaders, the memory report, and which thread owns the world.
#pragma once
#include <cstddef>
#include <cstdio>

#include "engine/core/core.h"

// ---- The log ----

// The log stream; guarded by the log lock. While it is null (before the log is open,
// or when it could not be created) lines go to standard error.
extern FILE* g_log;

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

// Shutdown: the memory line, and "Memory leaks detected." when a block is still live.
void mem_report();

// ---- The error path, for the host and the loaders ----

// Between hold and show, the boxes of errors raised on the calling thread are held back
// (their log lines are written at once); show brings them up one after another, then
// counts them and clears g_running. The host holds them for each pass of both loops, so
// a box never keeps a thread waiting while it owns the world.
void engine_error_hold();
bool engine_error_held();  // true when this thread has boxes waiting
void engine_error_show_held();

// Between begin and end, the calling thread shows one box at most: a burst of errors from
// one operation (a damaged pack) is logged and counted in full, but asks the user once.
void engine_error_group_begin();
void engine_error_group_end();

// ---- The world ----

// The entities and the current mode belong to one thread at a time; the host marks the
// thread that holds them. A call that needs the world from a thread that does not hold it
// (mode_make_global from a draw handler) is handed to the host instead.
void engine_world_mark(bool owned);
bool engine_world_owned();

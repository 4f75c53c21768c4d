// The termination requests of Windows: the console's control events (Ctrl+C, Ctrl+Break,
// the console closed, the user logging off, the system shutting down), which the system
// delivers on a thread of its own. The pipe is the C runtime's.
#include <fcntl.h>
#include <io.h>

#include <atomic>

#include "engine/platform/signal.h"
#include "engine/platform/win/wide.h"
#include "engine/platform/win/win_internal.h"

namespace {

BOOL WINAPI on_console_event(DWORD) {
  PlatformTerminationHandler handler = s_win.console.handler.load();
  if (!handler) return FALSE;  // the next handler, and in the end the system's, decides
  handler();
  return TRUE;
}

}  // namespace

void platform_termination_catch(PlatformTerminationHandler handler) {
  s_win.console.handler.store(handler);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void platform_termination_release() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  s_win.console.handler.store(nullptr);
}

// Windows ends no program for a file's size: nothing to catch.
void platform_file_limits_catch() {}
void platform_file_limits_release() {}

// The pipe holds 4 KB: its writer sends one byte a run (the engine's termination flag is
// set once), so a write never waits for room.
bool platform_wake_pipe(int fds[2]) { return _pipe(fds, 4096, _O_BINARY | _O_NOINHERIT) == 0; }

void platform_wake_send(int fd) {
  char byte = 1;
  int written = _write(fd, &byte, 1);
  (void)written;
}

// How many bytes wait at the read end, without reading: a read of an empty pipe would wait.
static DWORD platform_wake_waiting(int fd) {
  DWORD waiting = 0;
  HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (pipe == INVALID_HANDLE_VALUE || !PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) return 0;
  return waiting;
}

void platform_wake_drain(int fd) {
  char bytes[64];
  for (DWORD n; (n = platform_wake_waiting(fd)) > 0;)
    if (_read(fd, bytes, n < sizeof bytes ? unsigned(n) : unsigned(sizeof bytes)) <= 0) return;
}

bool platform_wake_pending(int fd) { return platform_wake_waiting(fd) > 0; }

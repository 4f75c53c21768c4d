// The termination requests of a POSIX system: SIGTERM and SIGINT; the pipe is a pipe; a file
// past the size limit, SIGXFSZ, a failed write.
#include "engine/platform/signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "engine/platform/platform_internal.h"

PlatformState s_platform;

static void platform_on_signal(int) {
  if (PlatformTerminationHandler handler = s_platform.signals.handler.load()) handler();
}

void platform_termination_catch(PlatformTerminationHandler handler) {
  s_platform.signals.handler.store(handler);
  struct sigaction action = {};
  action.sa_handler = platform_on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, &s_platform.signals.old_term);
  sigaction(SIGINT, &action, &s_platform.signals.old_int);
}

void platform_termination_release() {
  sigaction(SIGTERM, &s_platform.signals.old_term, nullptr);
  sigaction(SIGINT, &s_platform.signals.old_int, nullptr);
}

void platform_file_limits_catch() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &s_platform.signals.old_xfsz);
}

void platform_file_limits_release() { sigaction(SIGXFSZ, &s_platform.signals.old_xfsz, nullptr); }

bool platform_wake_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0; }

void platform_wake_send(int fd) {
  char byte = 1;
  ssize_t written = write(fd, &byte, 1);
  (void)written;  // a full pipe is already readable
}

void platform_wake_drain(int fd) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

bool platform_wake_pending(int fd) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

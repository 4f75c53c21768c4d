// The error box in the browser: a modal of the page (its tmErrorBox), titled and with one OK
// button that Return, Escape or a click closes. The page shows one box at a time and holds
// the next until the first is closed. The caller waits until its box is closed: the main
// thread gives the browser its turns meanwhile (the page cannot run otherwise), the logic
// thread sleeps.
#include <emscripten.h>
#include <emscripten/threading.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>

#include "engine/platform/msgbox.h"

static bool cancelled(int cancel_fd) {
  if (cancel_fd < 0) return false;
  pollfd fd = {cancel_fd, POLLIN, 0};
  return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

void platform_error_box(const char* title, const char* message, int cancel_fd) {
  // Set to 1 by the page when the box closes (Atomics on the shared memory).
  alignas(4) std::atomic<int> closed{0};
  MAIN_THREAD_EM_ASM({
    var title = UTF8ToString($0);
    var message = UTF8ToString($1);
    var flag = $2;
    var done = function() { Atomics.store(HEAP32, flag >> 2, 1); };
    if (Module['tmErrorBox']) Module['tmErrorBox'](title, message, done);
    else { err(title + ': ' + message); done(); }
  }, title, message, &closed);
  while (!closed.load()) {
    if (cancelled(cancel_fd)) {
      MAIN_THREAD_EM_ASM({ if (Module['tmErrorBoxCancel']) Module['tmErrorBoxCancel']($0); }, &closed);
      break;
    }
    if (emscripten_is_main_browser_thread()) emscripten_sleep(20);
    else usleep(20000);
  }
}

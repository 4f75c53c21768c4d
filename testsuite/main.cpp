// The Tessermoor Test Suite: the program entry. It creates the four modes, marks the
// overlay global and hands control to the engine. A run that reported any error exits
// with status 1, so a script can tell a failed run from a good one.
#include "engine/core/core.h"
#include "engine/host/host.h"
#include "engine/video/video.h"
#include "testsuite/testsuite.h"

int main() {
  g_caption = "Tessermoor Test Suite";
  testsuite_create_modes();
  engine_run();
  return g_error_count.load() ? 1 : 0;
}

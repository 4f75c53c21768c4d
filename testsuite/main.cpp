// The Tessermoor Test Suite: the program entry. It creates the four modes, marks the
// overlay global and hands control to the engine.
#include "engine/core/host.h"
#include "engine/core/core.h"
#include "engine/video/video.h"
#include "testsuite/testsuite.h"

int main() {
  g_caption = "Tessermoor Test Suite";
  testsuite_create_modes();
  engine_run();
  return 0;
}

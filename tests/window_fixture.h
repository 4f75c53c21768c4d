// The fixture of the tests that open the engine's window: a private working folder, a
// fresh mode table, recorded error boxes and an open log. Afterwards every module is put
// back as engine_run's shutdown puts it (engine_reset), and SDL is shut down, so the next
// case of the process starts afresh.
#pragma once
#include <SDL.h>
#include <X11/Xlib.h>

#include "tests/engine_seam.h"
#include "tests/support.h"

namespace tmtest {

class WindowTest : public EngineFixture {
 protected:
  void SetUp() override {
    XInitThreads();  // the test's own X connection lives beside SDL's
    mode_reset();
    ASSERT_TRUE(log_open("tmlog.txt"));
  }
  void TearDown() override {
    engine_reset();
    SDL_Quit();
  }
  TempDir dir;
};

}  // namespace tmtest

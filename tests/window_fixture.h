// The fixture of the tests that open the engine's window: a private working folder, a
// fresh mode table, recorded error boxes and an open log; SDL is shut down afterwards.
#pragma once
#include <SDL.h>
#include <X11/Xlib.h>

#include "engine/core/core_internal.h"
#include "engine/mode/mode_internal.h"
#include "tests/support.h"

namespace tmtest {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    XInitThreads();  // the test's own X connection lives beside SDL's
    mode_reset();
    BoxLog::install();
    ASSERT_TRUE(log_open("tmlog.txt"));
  }
  void TearDown() override {
    SDL_Quit();
    log_close();
  }
  TempDir dir;
};

}  // namespace tmtest

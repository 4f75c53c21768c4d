// The fixture of the tests that open the engine's window: a private working folder, a
// fresh mode table, recorded error boxes and an open log. Afterwards the modules a case
// started by hand are put back as engine_run's shutdown puts them (images, input, video,
// modes), and SDL is shut down, so the next case of the process starts afresh.
#pragma once
#include <SDL.h>
#include <X11/Xlib.h>

#include "engine/core/core_internal.h"
#include "engine/image/image_internal.h"
#include "engine/input/input_internal.h"
#include "engine/mode/mode_internal.h"
#include "engine/video/video_internal.h"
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
    image_quit();
    input_quit();
    video_quit();
    mode_reset();
    SDL_Quit();
    log_close();
  }
  TempDir dir;
};

}  // namespace tmtest

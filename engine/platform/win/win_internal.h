// The Windows platform layer's state, for its own files alone: one record, s_win
// (main_win.cpp, which every Windows program links), with a part for each file that keeps
// state.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "engine/platform/signal.h"

// The command line in UTF-8, kept for the program's life, as argv is.
struct PlatformArguments {
  std::vector<std::string> text;
  std::vector<char*> argv;
};

// What the console's control events call, set and cleared by the run (main thread) and
// read on the thread the system starts for each event.
struct PlatformConsole {
  std::atomic<PlatformTerminationHandler> handler{nullptr};
};

struct PlatformWinState {
  PlatformArguments arguments;  // main_win.cpp
  PlatformConsole console;      // signal_win.cpp
};
extern PlatformWinState s_win;

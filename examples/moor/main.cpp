// Moor's program: the game (moor.cpp), and a session recorded or replayed when asked.
//
//   moor                      plays
//   moor --record FILE        plays, and records the session to FILE: send it with a bug report
//   moor --replay FILE        replays a session as it was played
//   moor --replay FILE --speed 0   the same as fast as the machine goes (2: twice as fast)
#include <tessermoor/tessermoor.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "moor.h"

static int usage() {
  fprintf(stderr, "usage: moor [--record FILE | --replay FILE [--speed S]]\n");
  return 2;
}

int main(int argc, char** argv) {
  const char* record = nullptr;
  const char* replay = nullptr;
  double speed = 1;
  for (int i = 1; i < argc; i++) {
    bool more = i + 1 < argc;
    if (strcmp(argv[i], "--record") == 0 && more)
      record = argv[++i];
    else if (strcmp(argv[i], "--replay") == 0 && more)
      replay = argv[++i];
    else if (strcmp(argv[i], "--speed") == 0 && more)
      speed = atof(argv[++i]);
    else
      return usage();
  }
  moor_setup();
  if (record && engine_record(record) != 0) return 1;
  if (replay && engine_replay(replay) != 0) return 1;
  engine_set_replay_speed(speed);
  engine_run();
  return g_error_count ? 1 : 0;
}

// Moor, the showcase game, as its program and its tests see it: the set-up that creates its
// modes, and the state it publishes each pass for its draw handlers.
#pragma once

// The screens, as modes in this order.
enum MoorScreen { TITLE, LEVEL1, LEVEL2, OVER, WON };

constexpr int kMoorNameMax = 16;  // bytes of a player's name, with its terminator

// What a pass leaves for the frame: the HUD, the pause, the name being typed.
struct MoorHud {
  int screen;  // a MoorScreen
  int level;   // 1 or 2 while playing
  int score, lives, gems_left, paused;
  char name[kMoorNameMax];
};

// What main does before engine_run: a new game's state, the caption, the rates, the modes.
// Main thread. It reads its packs, levels and sounds from the working folder.
void moor_setup();

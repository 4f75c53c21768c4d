// Modes: the screens or states of a game, each four handlers (enter, update, exit, draw),
// up to MODE_MAX of them; global modes that run beside the current one; and the deferred
// switch from one mode to another.
//
// Who calls what: enter, exit and draw handlers run on the main thread, update handlers
// on the logic thread. Enter, exit and update handlers run while their thread holds the
// world (the entities and the current mode), so they may create and change entities; draw
// handlers run beside the logic thread and must not.
#pragma once
#include <atomic>

constexpr unsigned MODE_MAX = 64;

using ModeHandler = void (*)();  // any handler may be null: it is skipped

// The current mode's index: handlers that serve several modes tell them apart by it.
// Either thread.
extern std::atomic<unsigned> g_mode_current;

// Creates a mode and returns its index, in creation order from 0; mode 0 is entered
// first. Before engine_run, on the main thread.
int mode_create(ModeHandler enter, ModeHandler update, ModeHandler exit);
int mode_create_2d(ModeHandler enter, ModeHandler update, ModeHandler exit, ModeHandler draw);

// Makes a created mode global: it is updated and drawn beside whichever mode is current,
// and exited at shutdown. Any handler, either thread. Before engine_run it only flags the
// mode (the first entry step enters it, before any logic pass). While the engine runs, an
// enter or exit handler (main thread, holding the world) enters it at once; from an update
// handler, an action or a draw handler it is entered, on the main thread, by the next entry
// step. Asking again for a mode already global changes nothing. Refused for the current
// mode and for the target of a pending switch.
void mode_make_global(int index);

// Asks for a switch of the current mode: the render loop exits the current mode at the end
// of its pass and enters this one (with no entities) at the start of the next. Any
// handler, either thread. A newer request before the switch replaces the target. Asked
// before engine_run, it names the first mode entered.
void mode_change(int index);

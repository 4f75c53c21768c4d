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

// Handler tables, filled by mode creation before engine_run.
extern std::atomic<ModeHandler> g_mode_enter[MODE_MAX];
extern std::atomic<ModeHandler> g_mode_update[MODE_MAX];
extern std::atomic<ModeHandler> g_mode_exit[MODE_MAX];
extern std::atomic<ModeHandler> g_mode_draw[MODE_MAX];
extern std::atomic<int> g_mode_global[MODE_MAX];

extern std::atomic<unsigned> g_mode_count;   // modes created: 0 .. count - 1 are valid
extern std::atomic<int> g_mode_2d_count;     // of which made with a draw handler
extern std::atomic<unsigned> g_mode_current;
extern std::atomic<unsigned> g_mode_next;    // where the pending switch leads
extern std::atomic<int> g_mode_pending;      // 1 while a switch (or the first entry) waits
extern std::atomic<int> g_mode_drawable;     // 1 while the current mode is entered
extern std::atomic<int> g_globals_entered;   // 1 once the global modes have been entered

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

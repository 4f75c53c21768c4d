// The mode module's side for the host: its tables and switch state, the start-up summary,
// the steps of a switch, the handlers of each pass, and shutdown. The host calls the steps
// that touch the world only while it holds the world.
#pragma once
#include "engine/mode/mode.h"

// Handler tables, filled by mode creation before engine_run.
extern std::atomic<ModeHandler> g_mode_enter[MODE_MAX];
extern std::atomic<ModeHandler> g_mode_update[MODE_MAX];
extern std::atomic<ModeHandler> g_mode_exit[MODE_MAX];
extern std::atomic<ModeHandler> g_mode_draw[MODE_MAX];
extern std::atomic<int> g_mode_global[MODE_MAX];

extern std::atomic<unsigned> g_mode_count;   // modes created: 0 .. count - 1 are valid
extern std::atomic<int> g_mode_2d_count;     // of which made with a draw handler
extern std::atomic<unsigned> g_mode_next;    // where the pending switch leads
extern std::atomic<int> g_mode_pending;      // 1 while a switch (or the first entry) waits
extern std::atomic<int> g_mode_drawable;     // 1 while the current mode is entered
extern std::atomic<int> g_globals_entered;   // 1 once the global modes have been entered

// Start-up: arms the entry of mode 0 and logs the mode counts.
void mode_log_summary();

// What the render loop has to do. The entry is due until the global modes have been
// entered, while a mode made global from outside the world waits, and while the current
// mode is armed (pending, not yet entered); the leave is due while a switch is requested
// from an entered mode. Only the main thread lowers either, so a true answer holds until
// it acts.
bool mode_entry_due();
bool mode_armed();
bool mode_leave_due();

// The entry step, split around the clearing of the entities that the host does between:
// first the global modes (once, in index order; later only those made global from a draw
// handler), then the armed current mode. The current mode's switch is done when no newer
// request arrived meanwhile; otherwise it stays pending and the next leave step carries it on.
void mode_enter_globals();
void mode_enter_pending();

// The leave step: when a switch is pending, the current mode's exit handler, then the
// next mode becomes current (not yet entered).
void mode_leave_pending();

void mode_exit_globals();                // shutdown, in index order
void mode_force_switch(unsigned index);  // shutdown: pending = 1, next = index

// One logic pass: the global modes' updates, and the current mode's (host: only while no
// switch is pending).
void mode_update_globals();
void mode_update_current();

// Draw handlers of the current mode, then of the global modes in index order.
void mode_draw_all();

// Puts the whole module back to its program-start state: shutdown, once the logic thread
// has ended, and tests between cases.
void mode_reset();

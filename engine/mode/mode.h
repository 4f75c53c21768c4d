// Mode table and transitions: up to MODE_MAX modes of four handlers each, global modes
// that run beside the current one, and the deferred switch between modes.
#pragma once
#include <atomic>

constexpr unsigned MODE_MAX = 64;

using ModeHandler = void (*)();

// Handler tables; the handlers are stored by mode creation before engine_run.
extern std::atomic<ModeHandler> g_mode_enter[MODE_MAX];
extern std::atomic<ModeHandler> g_mode_update[MODE_MAX];
extern std::atomic<ModeHandler> g_mode_exit[MODE_MAX];
extern std::atomic<ModeHandler> g_mode_draw[MODE_MAX];
extern std::atomic<int> g_mode_global[MODE_MAX];

extern std::atomic<unsigned> g_mode_count;
extern std::atomic<int> g_mode_2d_count;
extern std::atomic<unsigned> g_mode_current;
extern std::atomic<unsigned> g_mode_next;
extern std::atomic<int> g_mode_pending;
extern std::atomic<int> g_mode_drawable;
extern std::atomic<int> g_globals_entered;

// For the application, before engine_run (and mode_change/mode_make_global from handlers).
int mode_create(ModeHandler enter, ModeHandler update, ModeHandler exit);
int mode_create_2d(ModeHandler enter, ModeHandler update, ModeHandler exit, ModeHandler draw);
void mode_make_global(int index);
void mode_change(int index);

// For engine_run, on the main thread.
void mode_log_summary();
void mode_enter_pending();
void mode_leave_pending();
void mode_exit_globals();
void mode_force_switch(unsigned index);  // shutdown: pending = 1, next = index

// For the logic loop. The entity pass and the current mode's update run between
// mode_pass_begin (true when no switch is pending) and mode_pass_end; the switch steps on
// the main thread wait for a section in progress, so they never run under one.
bool mode_pass_begin();
void mode_pass_end();
void mode_update_globals();
void mode_update_current();

// Draw handlers of the current mode, then of the global modes in index order.
void mode_draw_all();

// Puts the whole module back to its program-start state (tests).
void mode_reset();

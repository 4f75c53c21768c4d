// The ground's engine side: the log every module writes, the error path's controls for
// the host and the loaders, the memory report, and which thread owns the world.
#pragma once
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>

#include "engine/core/core.h"

// ---- Module state ----

// Each module keeps its mutable state in one record: a static struct whose fields start at
// their program-start values. This puts a record back to those values whole, locks and
// atomics with the rest, by destroying it and making it again in place, so a field added
// later is reset without anyone listing it. Only where no other thread can reach the
// record (a module's quit, once the logic thread has ended; a test between its cases),
// and with none of its locks held.
template <typename Record>
void engine_reset_record(Record& record) {
  record.~Record();
  ::new (static_cast<void*>(&record)) Record();
}

// ---- The log ----

// The log stream; guarded by the log lock. While it is null (before the log is open, when
// it could not be created, or since a write to it failed) lines go to standard error.
extern FILE* g_log;

// A fixed text field that may fill its buffer without a terminator.
struct LogField {
  const char* text;
  size_t max;
};

// False when the file cannot be created, or the path names anything but a plain file (a
// FIFO, a device, a folder): refused at once, never waited on.
bool log_open(const char* path);
void log_close();
// The path the run's log opens: engine_set_log_path's, else "tmlog.txt"; the host, at
// start-up. log_path_reset, at shutdown: the next run starts from the default.
std::string log_run_path();
void log_path_reset();

// The pieces of a line are written between log_lock and log_unlock; the line goes out when
// the outermost lock is let go.
void log_lock();
void log_unlock();
void log_piece(const char* text);  // written as text, never as a format
void log_piece(int value);         // plain signed decimal
void log_piece(unsigned value);    // the same bits, in signed decimal
void log_piece(LogField field);

// Writes the pieces of one line as one unit with respect to the other thread.
template <typename... Pieces>
void log_write(const Pieces&... pieces) {
  log_lock();
  (log_piece(pieces), ...);
  log_unlock();
}

// ---- Counted memory ----

// What the shutdown report reads. Either thread.
extern std::atomic<int32_t> g_mem_traffic;  // bytes handed out in total
extern std::atomic<int32_t> g_mem_live;     // blocks not yet released
extern std::atomic<int32_t> g_mem_allocs;
extern std::atomic<int32_t> g_mem_frees;

// Shutdown: the memory line, and "Memory leaks detected." when a block is still live.
void mem_report();
// Start-up: the counts of the memory line from zero; the live blocks stay as they are.
void mem_counts_start();

// ---- Files and names ----

// Where a loader opens `path`: the path as given when it is absolute or names something
// from the working folder; otherwise the same path in engine_base_path() when something
// is there; otherwise as given again (its open then fails with the first reason). Any thread.
std::string engine_resolve_path(const char* path);

// engine_error for a failure about a file or a name: the message's line as engine_error
// writes it, then an indented line saying what it is about and why ("  bin/test.spk: No
// such file or directory", "  image \"hero\""), written together. The box says the
// message, as engine_error's does.
void engine_error_about(const char* message, const char* about);

// ---- Escape ----

bool engine_escape_quits();  // as engine_set_escape_quits last set it; any thread

// ---- A run's start ----

// The host: whether a run is going, from the start of engine_run to the end of its
// shutdown. engine_run_claim is false when one is going already (a second engine_run from a
// handler or another thread); engine_run_release ends the claim. Any thread.
bool engine_run_claim();
void engine_run_release();
bool engine_run_going();

// The host, at start-up: what the ground keeps for one run back to its program-start value
// (no errors counted, a time step of 1.0, no termination asked, and a memory line that
// counts this run's traffic alone; blocks still live stay counted as live).
void engine_ground_start();

// ---- The error path, for the host and the loaders ----

// The box engine_set_error_box set last; null: the platform dialog. (The test harness puts
// back the one it found.)
ErrorBoxFn engine_error_box();

// Between hold and show, the errors raised on the calling thread wait for one box (their
// log lines are written at once); show brings it up (the first message, then how many more
// errors the log has), then counts them all and clears g_running. The host holds them for
// each pass of both loops, so a box never keeps a thread waiting while it owns the world,
// and a pass or frame that reports fifty errors asks the user once.
void engine_error_hold();
bool engine_error_held();  // true when this thread has a box waiting
void engine_error_show_held();

// Between begin and end (they nest), the calling thread's errors wait in the same way: a
// burst of errors from one operation (a damaged pack) is logged and counted in full, but
// asks the user once, when the outermost group ends (or, inside a held pass, at its show).
void engine_error_group_begin();
void engine_error_group_end();

// ---- The world ----

// The entities and the current mode belong to one thread at a time. The host keeps the
// world's owner beside its lock and hands the ground the two questions below at start-up
// (null withdraws them). With no host running (a module used on its own, in a tool or a
// test) the calling thread holds the world and counts as the main thread.
using WorldQuery = bool (*)();
void engine_set_world_query(WorldQuery held, WorldQuery on_main);
bool engine_world_held();     // the calling thread holds the world
bool engine_on_main_thread();  // the calling thread runs the render loop (owns OpenGL)

// ---- Termination by signal ----

// Set (once) when SIGTERM or SIGINT asked the run to end; open error boxes close and no new
// one is shown, so the shutdown runs in order whatever the user was looking at.
bool engine_terminating();
void engine_request_termination();  // async-signal-safe
int engine_termination_fd();        // readable once termination was requested; -1 before set-up
void engine_termination_setup();    // the host, at start-up: the pipe behind the fd
void engine_termination_forget();   // a run's start: a request of an earlier run is forgotten

// ---- The published state ----

// The host, when a thread lets go of the world (the end of a logic pass, of an entry or a
// leave step): what it published since it took the world becomes the state draw handlers
// read. From the world's holder.
void engine_publish_commit();
// The host, at start-up and shutdown, with no other thread running: nothing published.
void engine_publish_reset();
// The host's entry step, holding the world, before a current mode's enter handler: a state
// published before it and of another size than a read asks for is the last mode's, which
// the new mode's draw handlers read as nothing published yet.
void engine_publish_mode_entered();
// The world's holder: the state published last in this run, its own publication not yet
// committed included; null before the first. For the checks of a recording and the harness.
const void* engine_publish_latest(size_t* size);

// ---- Random numbers ----

// Which loop a thread runs, told by the host; each role draws its own stream from the seed.
constexpr int ENGINE_ROLE_OTHER = 0;  // any thread not told (a tool's, a test's)
constexpr int ENGINE_ROLE_MAIN = 1;   // the render loop
constexpr int ENGINE_ROLE_LOGIC = 2;  // the logic loop
void engine_random_run_start();      // the host, at start-up: the run's seed
void engine_random_role(int role);   // the calling thread's role; its numbers start afresh
void engine_random_run_end();        // the host, at shutdown: no seed chosen, main's role forgotten
uint64_t engine_random_seed();       // the run's seed, chosen or taken (a recording keeps it)
// The calling thread's numbers start afresh from the seed, its role and `salt`: a recorded
// or replayed run restarts the main thread's before each entry and leave step, so the enter
// and exit handlers draw the same numbers however many the frames before them drew.
void engine_random_restart(uint64_t salt);

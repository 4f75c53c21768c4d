// The ground every module stands on: the running flag, the time step, the one error path
// and the counted allocator. It includes no module; every module may include it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

// 1 while both loops run. Raised once at the end of start-up; cleared by engine_error and
// by the user (Escape, closing the window). Either thread may read or clear it.
extern std::atomic<int> g_running;

// Ends the run in order, as Escape does: both loops finish their pass, then the shutdown
// runs (exit handlers, releases, the memory line, the end of the log) and engine_run
// returns. Any handler on either thread; no effect outside a run.
void engine_quit();
// 1 (the default): a press of Escape ends the run. 0: Escape is a key like any other, read
// with input_key_pressed(SDLK_ESCAPE), and the game ends the run with engine_quit. Closing
// the window ends it either way. Any thread, before or during the run; each run starts
// from the default.
void engine_set_escape_quits(int on);

// The time from the start of the previous logic pass to the start of this one, in time
// units of 62.5 ms (1.0 = a sixteenth of a second); the steps add up to the wall time.
// Written by the logic thread at the start of each pass (the first pass sees 1.0); every
// speed, timer and animation clock is given per unit and multiplied by it. Read it in
// update handlers and entity actions.
extern std::atomic<double> g_time_step;

// The last logic pass's length in seconds: g_time_step / 16 (a time unit is a sixteenth of
// a second), for speeds given per second. Update handlers and entity actions.
double engine_step_seconds();

// Time step between two readings of the millisecond counter (the starts of two passes); the
// difference is taken in unsigned 32-bit arithmetic, so a counter wrap still gives it.
double engine_time_step(uint32_t start_ticks, uint32_t end_ticks);

// A double brought toward zero to a whole number, defined for every value: NaN gives 0,
// and values beyond [lo, hi] (infinities, 1e10 for an int) saturate at the nearer end.
// engine_trunc(x) gives an int; a caller that computes on in a wider type names it and
// its own bounds. The engine's one such conversion: a double read from a file, given by a
// game or worked out from one becomes an integer through it (after std::round or
// std::floor where it rounds otherwise), never through a plain cast, std::lround or a
// std::chrono cast of a duration in doubles. Any thread.
template <typename Int = int>
constexpr Int engine_trunc(double value, Int lo = std::numeric_limits<Int>::min(),
                           Int hi = std::numeric_limits<Int>::max()) {
  if (!(value == value)) return 0;
  // double(hi) may round up (2^63 for INT64_MAX): anything at or past it is out of range.
  if (value >= static_cast<double>(hi)) return hi;
  if (value <= static_cast<double>(lo)) return lo;
  return static_cast<Int>(value);
}

// Errors reported so far; a run that ends with any exits with status 1.
extern std::atomic<int32_t> g_error_count;

// The one failure path, callable from any handler on either thread: a "**ERROR** " line
// in the log, a modal box titled "Error", a count, and the engine stops at the end of its
// current passes. While the engine runs, the box of an error raised inside a loop's pass
// comes up when that pass ends, so no thread waits in a box while it holds the world. The
// errors of one pass or frame of a thread share one box: the first message, then how many
// more the log has ("49 more errors are in the log."); every one is logged and counted.
void engine_error(const char* message);

// The folder the game's executable is in, ending in '/' (empty when the system cannot
// tell). The loaders (image packs, maps, sounds, music) look for a relative path as given
// first, from the working folder, and then in this folder, so a game started from anywhere
// finds the files beside it. Any thread.
const char* engine_base_path();

// Before engine_run: the run's whole log goes to `path` (made or emptied; its folder must be
// there) instead of tmlog.txt in the working folder, which stays the default; null or ""
// is the default again. As with tmlog.txt, a path that cannot be created, or names
// anything but a plain file, sends the lines to standard error. The choice lasts one run:
// shutdown forgets it (a call during the run too), so set it before each engine_run. Any
// thread.
void engine_set_log_path(const char* path);

// A folder of the user's for the game's own files (saves, best scores, settings), made when
// missing, ending in a separator: $XDG_DATA_HOME/<game>/ (else ~/.local/share/<game>/) on
// Linux, %APPDATA%\<game>\ on Windows, and in the browser a folder the page keeps in its
// IndexedDB, there again at the next visit (the page writes it back about once a second and
// when the page is left). `game` is one folder's name: null, with an error ("Save folder
// refused: ..."), for a name that is empty, holds a separator (/ or \) or is "." or "..",
// and when the folder cannot be made. The text stays valid until the program ends. Any
// thread, before or during the run.
const char* engine_save_path(const char* game);

// The box engine_error shows. A game or a test may record boxes instead of blocking;
// null restores the platform dialog.
using ErrorBoxFn = void (*)(const char* message);
void engine_set_error_box(ErrorBoxFn box);

// A counted heap block, every byte zero; null when memory ran out (the caller reports).
// Either thread. Size 0 is reported as an error and still served. Tile-map blocks of
// entities come from here; the shutdown report says whether every block came back.
void* mem_alloc(size_t size);
// Gives a block of mem_alloc back; null: nothing counted.
void mem_free(void* block);

// Random numbers from a small fast generator, one state per thread (no lock; any thread).
// engine_random gives 32 random bits, engine_random_real a number in [0, 1) and
// engine_random_range a whole number from lo to hi, both included (lo when hi <= lo).
uint32_t engine_random();
double engine_random_real();
int engine_random_range(int lo, int hi);
// Before engine_run: the run's numbers then repeat from run to run, each thread's (the
// render loop's, the logic loop's) from the seed and which loop it runs. Without it each run
// takes a seed of its own; the choice lasts one run. Set during a run, it starts every
// thread's numbers afresh from the seed at its next number. Either thread.
void engine_set_seed(uint64_t seed);

// ---- A state for the draw handlers: engine_publish and engine_published ----
//
// Draw handlers run beside the logic pass, so what a HUD shows (score, lives, time, where
// the hero is) cannot be read from the game's own variables without atomics. Instead the
// logic side publishes one plain struct, and the draw side copies the last one out. A state
// becomes readable when the pass that published it ends (its last publication, if it made
// several), and is read whole: never part of one pass and part of another. Neither side
// waits for the other: three buffers and one atomic index hand the copies over.

// The largest state: 4 KB, copied once by each side.
constexpr size_t ENGINE_PUBLISH_MAX = 4096;

// What may be published: plain data, copied byte for byte, of at most ENGINE_PUBLISH_MAX.
template <class T>
concept EnginePublishable = std::is_trivially_copyable_v<T> && sizeof(T) <= ENGINE_PUBLISH_MAX;

// What the two templates below call, with the state's size. engine_publish_bytes reports a
// size of 0 or past ENGINE_PUBLISH_MAX; engine_published_bytes reports a size that is not
// the published state's, and copies nothing (null `out` only asks whether there is one).
void engine_publish_bytes(const void* state, size_t size);
bool engine_published_bytes(void* out, size_t size);

// From a thread that holds the world: update handlers and entity actions on the logic
// thread, and enter and exit handlers, whose state the next frame reads. Elsewhere (a draw
// handler) it reports "engine_publish from a thread that does not hold the world." and
// publishes nothing. One state at a time: each publication replaces the last, of any type
// of the same size.
template <EnginePublishable T>
void engine_publish(const T& state) {
  engine_publish_bytes(&state, sizeof(T));
}

// Main thread (draw, enter and exit handlers): copies into *out the last state published
// by a logic pass (or an enter or exit handler's step) that has ended, and is true; false,
// leaving *out as it was, before the first of the run. Elsewhere it reports "engine_published from a thread other than the main
// thread." and is false.
template <EnginePublishable T>
bool engine_published(T* out) {
  return engine_published_bytes(out, sizeof(T));
}

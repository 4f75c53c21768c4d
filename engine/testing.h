// Tessermoor's test harness: a game's modes run in-process, pass by pass, from a script of
// input ("hold Right 30; press Space") or from a recording, as fast as they go, with a
// window (a display is needed: Xvfb, tests/headless.sh) or with none (SDL's offscreen
// driver; on Windows, whose SDL 1.2 has none, with a window too). Between passes the test
// reads the entities, what the game published and the frame as pixels. Plain functions,
// called from the test's own thread (the one that called testing_start; from any other, a
// handler among them, a call reports "testing_... from a thread other than the test's." and
// does nothing): any test framework can call them, and nothing waits on a clock.
//
//   testing_start(moor_setup);                  // the game's own set-up, then engine_run
//   testing_script("click 160 106; hold Right 240");
//   Entity* hero;
//   if (testing_entities(hero_action, &hero, 1) == 1) check(hero->x > 200);
//   int errors = testing_finish();
//
// The run is the engine's, on a thread the harness starts (the run's main thread, which
// draws), beside its logic thread, which runs a pass only when the test lets it. Each pass
// is given the input queued since the last and the game's logic rate's time step; a mode
// switch a pass asks for is made before the next one. Between the harness's calls the test's
// thread holds the world: it may call the entity API (entity_get, entity_ref, ...) as an
// update handler would, and change what it likes. One run at a time; the harness shows no
// error box (testing_errors says what the boxes would have).
#pragma once
#include <cstdint>

#include "core/core.h"
#include "entity/entity.h"
#include "input/input.h"

struct TestingOptions {
  int window = 1;                // 1: a window on the display; 0: none
  const char* replay = nullptr;  // a recording to replay in place of the test's input
  const char* record = nullptr;  // the run recorded there (watch a failing test's run again)
  double step_seconds = 0;       // each pass's step; 0: the logic rate's, or 1/60 s free-running
  uint64_t seed = 1;             // engine_set_seed for the run (a replay takes the recording's)
};

// Starts the game: `setup` does what the game's main does before engine_run (creates its
// modes, makes its settings; a setup that goes on to call engine_run, as the main does, has
// that be the run), on the run's main thread; returns once the first mode has
// been entered, before any logic pass. 0, or -1 when a run is going already or the engine
// stopped at once (no display for a window, a recording that cannot be read).
int testing_start(void (*setup)(), const TestingOptions* options = nullptr);

// Runs `passes` logic passes, the first with the input queued since the last pass. Returns
// how many ran: fewer when the run ended (the game quit, an error, the recording's end).
int testing_run(int passes);
// Runs passes one at a time until `done(data)` is true after one, at most `max_passes` of
// them: 1 when it became true, 0 otherwise. The test's thread holds the world in `done`.
int testing_run_until(bool (*done)(void*), void* data, int max_passes);
template <class Done>
int testing_run_until(Done done, int max_passes) {
  return testing_run_until([](void* d) { return (*static_cast<Done*>(d))(); }, &done, max_passes);
}

// Input for the next pass. Keys by SDL key symbol (SDLK_RIGHT, SDLK_a); the pointer in
// stage units; mouse buttons 1 (left), 2 (middle), 3 (right).
void testing_key(int key, int down);
void testing_mouse_move(float x, float y);
void testing_mouse_button(int button, int down);
// A key pressed and let go within the next pass, as a quick tap: input_key_pressed sees it.
void testing_tap(int key);
// Text typed during the next pass, each character a tap of its key (input_text reads it).
void testing_type(const char* text);

// A script of input and passes, its steps apart by ';', ',' or new lines:
//   wait N          N passes
//   hold KEY N      KEY held through N passes, let go for the next
//   press KEY       a tap of KEY, and the pass that sees it
//   down KEY, up KEY  KEY held or let go from the next pass on (no pass)
//   type TEXT       the text (to the step's end) typed, and the pass that reads it
//   move X Y        the pointer to stage position X, Y (no pass)
//   click X Y       the pointer there and a left click, and the pass that sees it
// KEY is a key's SDL name, any case: Right, space, Return, a, F1. Returns the passes run, or
// -1 for a script that cannot be read (nothing is run; testing_errors says why).
int testing_script(const char* script);

// Passes run since testing_start.
int testing_passes();

// The live entities driven by `action` (null: every live entity) in slot order: the first
// `max` to out[0 .. max - 1]; the result is how many there are. The pointers are good until
// the next harness call.
int testing_entities(EntityAction action, Entity** out, int max);

// What the game last published with engine_publish (a state of the same size), as of the
// last pass: true and copied (null `out` only asks), or false when nothing of that size was
// published.
bool testing_published_bytes(void* out, size_t size);
template <class T>
bool testing_published(T* out) {
  return testing_published_bytes(out, sizeof(T));
}

// The frame: the main thread draws the world as it stands and reads it back. RGBA, rows
// top first, `width` x `height` window pixels; null when the run has ended. Good until the
// next testing_frame.
const uint8_t* testing_frame(int* width, int* height);
// One pixel of the last frame testing_frame drew, as 0xRRGGBB; -1 outside it.
long testing_pixel(int x, int y);

// Ends the run as Escape does and waits for its orderly shutdown. Returns the errors the
// run reported (g_error_count); its log is the engine's (tmlog.txt unless chosen).
int testing_finish();
// The messages the run's error boxes would have shown, one a line.
const char* testing_errors();

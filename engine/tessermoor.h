// Tessermoor: a small 2D game engine (SDL 1.2, OpenGL 1.1). The one header a game includes.
//
// A game creates its modes (screens or states, each four handlers) and calls engine_run,
// which owns the main loop and runs two loops at once: the render loop on the main thread
// (mode entry and exit, input, drawing) and the logic loop on a second thread (entity
// actions and update handlers). Which thread may call what is said at each declaration;
// in short:
// - enter, exit and draw handlers run on the main thread, which owns OpenGL: load and
//   release images there, and draw in draw handlers;
// - update handlers and entity actions run on the logic thread, and so do no OpenGL;
// - enter, exit and update handlers, and actions, hold the world: they may create, change
//   and delete entities; draw handlers draw them with entity_draw_all, read their published
//   copies through entity_view, and touch no record.
// Units: the 2D stage is 320 x 240 units on the 640 x 480 window (a unit is 2 x 2 pixels)
// unless the game chooses other sizes (video_set_stage_size), origin top left, y down. Time is counted in units of 62.5 ms: g_time_step is the time
// since the previous logic pass began in those units, and every speed is given per unit.
#pragma once

// The engine's version, written here alone: the build reads it for the library, the CMake
// package and the pkg-config file. (The log's first line, "Tessermoor - Alpha 4", is a
// fixed text.)
#define TESSERMOOR_VERSION_MAJOR 0
#define TESSERMOOR_VERSION_MINOR 4
#define TESSERMOOR_VERSION_PATCH 0

// The ground: the running flag, the time step, errors, counted memory, random numbers.
#include "core/core.h"
// engine_run.
#include "host/host.h"
// Modes and switching between them.
#include "mode/mode.h"
// The window and the stage, the camera (position, zoom, turn) and the clear colour.
#include "video/video.h"
// Image packs, the image table and drawing one image.
#include "image/image.h"
// Text drawn with a font image, and the font built into the engine.
#include "image/text.h"
// Shapes in flat colours: rectangles, outlines, lines, circles.
#include "draw/draw.h"
// The keyboard axes, the player slots; every key, the mouse, typed text, controller buttons.
#include "input/input.h"
// Entities: records driven by actions, movement, tile maps, animation, drawing.
#include "entity/entity.h"
// Levels from the Tiled editor: tile layers as tile maps, object groups.
#include "tilemap/tilemap.h"
// Sound effects.
#include "sound/sound.h"
// Music: one track streamed from its file.
#include "music/music.h"
// Recording a run and replaying it.
#include "replay/replay.h"

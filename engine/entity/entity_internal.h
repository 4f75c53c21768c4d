// The entity module's side for the host and for its own sources: the table's set-up and
// release, the entity pass, publishing the draw list, and the tile-map index.
#pragma once
#include "engine/entity/entity.h"

void entity_init_table();  // an empty table of ENTITY_INITIAL records

// True when the calling thread holds the world; otherwise reports the call and is false.
// Every public function that reads or changes the table asks first.
bool entity_world_check();
// Bumped each time the table is set up afresh, so the pass can tell that an action cleared
// the table under it (its own record is gone with it).
extern unsigned g_entity_table_generation;
void entity_free_table();  // shutdown: releases the fresh block entity_clear_all left

// The entity pass: every live entity's action, then its previous copy, frame and move.
// From the thread that holds the world (the logic thread, in the engine).
void entity_update_all();

// Copies what drawing needs from the table into the draw list; the host does it after
// every logic pass and every entry step, holding the world.
void entity_publish();

void entity_draw_list_empty();      // publishes an empty list
void entity_draw_list_release();    // shutdown: frees the list buffers
void entity_index_reset();                 // lists nothing (a table set up afresh)
void entity_index_created(unsigned slot);  // a creation: during the pass, looked at again
void entity_index_release();               // shutdown: frees the index buffers

// Collision and the tile-map index. A sprite (team 1) collides with tile maps only, so
// during the pass entity_collides walks an index of the slots that may hold tile maps
// (active and team 2) instead of the whole table, and re-checks each listed record's
// active, ghost and team exactly as the full scan does: an entry that went stale can only
// cost time. A record that is a tile map is listed when a sprite's move is tested, however
// it became one:
// - before the pass (created, or its fields written by the game or an update handler):
//   the pass lists every active team-2 record before its first action;
// - by its own action: its record is looked at when the action returns, and at every test
//   made while the action runs;
// - by the action that created it, through g_entity_last: the records an action creates
//   are looked at again at every test made while it runs and when it returns, wherever
//   they land (in a freed slot below the action, or in a new block after growth);
// - deleted (its action returns 0), ghosted, its block released or its team changed,
//   at any time: the live re-check skips it;
// - the table grows: the index holds slot numbers, not pointers.
// One way is not seen at once, deliberately: an action that turns ANOTHER, already
// existing record into a tile map (writes its team or active field). Nothing marks such a
// write, and finding it would mean a scan of the table at every test. That record blocks
// sprites from its own next action on: later in the same pass if its slot lies above the
// writer's, else from the next pass; moves tested in between do not see it. A moving tile
// map (team 2) is tested against the sprites with the full scan, and so is every call
// made outside the pass, when nothing keeps the index up to date. Maps are tested in any
// order: the result is only whether one of them is hit.
int entity_collides_scan(const Entity* entity);  // the full scan: every slot in use
// Nonzero: entity_collides always takes the full scan (the reference for benchmarks and
// for tests that compare the two).
extern int g_entity_full_scan;

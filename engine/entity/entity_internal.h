// The entity module's side for the host and for its own sources: the table's set-up and
// release, the entity pass, publishing the draw list, and the tile-map index.
//
// Files that call each other round: entity.cpp entity_collide.cpp entity_overlap.cpp
// entity_publish.cpp
// The one circle of files the engine keeps, and why: the table (entity.cpp) tells the
// tile-map index, the overlap grid and the draw lists of every record it creates and of
// every set-up, so that they follow it at once, and they read its arrays
// (g_entities, g_entity_high) back. Their functions call one way only (tests/layers.sh
// checks it); what comes back is the table's data, which a layer of callbacks between them
// would only hide.
#pragma once
#include <climits>
#include <cstdint>
#include <initializer_list>

#include "engine/core/core_internal.h"
#include "engine/entity/entity.h"

// The table itself, held as entity.h says: g_entity_capacity records at g_entities; every
// slot handed out since the set-up lies below g_entity_high; the next creation looks for a
// free slot from g_entity_search.
extern Entity* g_entities;
extern unsigned g_entity_capacity;
extern unsigned g_entity_high;
extern unsigned g_entity_search;
extern std::atomic<int> g_entity_growing;  // 1 while the block is being replaced

void entity_init_table();  // an empty table of ENTITY_INITIAL records

// The slot of `e` when it is a record of the table below g_entity_high, else UINT_MAX.
inline unsigned entity_slot_of(const Entity* e) {
  auto at = reinterpret_cast<uintptr_t>(e);
  auto begin = reinterpret_cast<uintptr_t>(g_entities);
  if (!g_entities || at < begin || at >= begin + uintptr_t(g_entity_high) * sizeof(Entity))
    return UINT_MAX;
  return unsigned((at - begin) / sizeof(Entity));
}

// True when the calling thread holds the world; otherwise reports the call and is false.
// Every public function that reads or changes the table asks first.
inline bool entity_world_check() {
  if (engine_world_held()) return true;
  engine_error("Entity call from a thread that does not hold the world.");
  return false;
}
// Bumped each time the table is set up afresh, so the pass can tell that an action cleared
// the table under it (its own record is gone with it).
extern unsigned g_entity_table_generation;
void entity_free_table();  // shutdown: releases the fresh block entity_clear_all left
// The engine's tests: the generation the last creation took, so that the next one takes
// `last` + 1 (a count near its end is reached without billions of creations).
void entity_set_last_generation(uint64_t last);

// The entity pass: every live entity's action, then its previous copy, frame and move.
// From the thread that holds the world (the logic thread, in the engine).
void entity_update_all();
// The same pass, for a caller that guarantees no record changed since the last
// entity_publish or entity_publish_skipped (the host: every change to the table between
// two passes, an update handler's or an entry step's, is followed by one of them). The
// pass then takes the tile-map slots from that walk instead of walking the table for them;
// a table set up afresh or grown since makes it walk after all.
void entity_update_all_after_publish();

// Fetches the lines of a record that the pass and the publication read, a few records
// ahead of their walks: a big table outgrows the cache, and a walk that waits for each
// record in turn spends most of its time waiting.
inline void entity_prefetch(const Entity* e) {
  const char* p = reinterpret_cast<const char*>(e);
  for (int offset : {0, 64, 128, 192, 512, 576}) __builtin_prefetch(p + offset);
}

// Copies what drawing needs from the table into the draw list; the host does it after
// logic passes and every entry step, holding the world.
void entity_publish();
// What a logic pass that leaves the last list in place does instead: it looks only for the
// tile-map slots, for the next pass, in a walk that reads one field a record.
void entity_publish_skipped();
// True while neither list of the last publication (sprites, tile maps) has been taken by
// drawing: a new one would replace it unseen. Any thread.
bool entity_draw_lists_waiting();

void entity_draw_list_empty();      // publishes an empty list
void entity_index_reset();                 // lists nothing (a table set up afresh)
void entity_index_created(unsigned slot);  // a creation: during the pass, looked at again
void entity_index_publish_begin();             // a publication starts its walk
void entity_index_publish_map(unsigned slot);  // it found an active team-2 record
void entity_index_publish_end();               // it walked the whole table
// The pass's side of the index: it starts from the last publication's walk when
// `after_publish` says nothing changed since (else it walks the table), and catches up
// with what each action made a tile map.
void entity_index_pass_begin(bool after_publish);
void entity_index_pass_end();
void entity_index_action_begin(unsigned slot);  // the action of `slot` is about to run
void entity_index_action_end();                 // it returned
// The collision test of a move during the pass: the index's maps (the full scan for a
// moving map, outside the pass, or with g_entity_full_scan). `caught_up`: the index has
// already looked at what the running action made.
int entity_collides_in_pass(const Entity* entity, bool caught_up);

// The overlap grid (entity_overlap.cpp): built at the first entity_find_overlap of a pass
// from the boxes as they stand then, kept out of mem_alloc like the tile-map index. A
// query looks in the cells its box covers and re-checks every candidate live (active,
// team, box now), so a stale entry can only cost time; what must hold is that no record
// that overlaps is missing from the cells it now covers. A record is listed again, under
// its present cells and team, whenever it may have left the cells it is listed under:
// - its own action and its move by velocity: a query made by a later slot looks at every
//   slot below it once (a sweep), after those slots' actions have run;
// - created during the pass (through g_entity_last, in a freed slot or after growth): at
//   every query made while the creating action runs, and at the first one after it returns;
// - handed out by entity_find_overlap (a push, a knock-back): at the next query;
// - deleted, or its team or size changed: the live re-check, or the look above, sees it.
// One way is seen late, deliberately: an action that moves ANOTHER existing record that it
// did not create and did not get from entity_find_overlap. Nothing marks such a write; the
// record is found in its new place once a later query sweeps its slot (after its own
// action, if that runs later in the pass), else from the next pass. The grid has levels
// of cells 4 times larger each, level 0's the median box side: a box goes in the level
// where it spans at most two cells, so a few large boxes or a crowd of them cost neither
// the build nor the queries more than their number; a query looks in every level in use,
// at most as many cells as the level lists slots. g_entity_full_scan makes every query
// scan, as it does entity_collides.
void entity_overlap_pass_begin();            // the pass starts: the grid is built lazily
void entity_overlap_pass_end();              // the pass ends: queries scan the table
void entity_overlap_created(unsigned slot);  // a creation
void entity_overlap_reset();                 // a table set up afresh: nothing listed
// The full scan: the lowest slot, other than self, that is active, of `team` and overlaps.
Entity* entity_overlap_scan(const Entity* self, int team);

// Collision and the tile-map index. A sprite (team 1 or a game's team) collides with tile
// maps only, so during the pass entity_collides walks an index of the slots that may hold
// tile maps (active and team 2) instead of the whole table, and re-checks each listed record's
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
// For a test that walks the maps itself (a sliding move): during the pass the index's slots
// (*count of them; caught up with the running action first unless `caught_up`), which the
// caller re-checks live as above; null elsewhere, where every slot below g_entity_high is
// walked. Good until the next call that can move the table or add to the index.
const unsigned* entity_map_slots(bool caught_up, size_t* count);
// The sliding move of the current entity (entity_move_slide's) and the pass's sliding
// velocity step: `caught_up` as for entity_collides_in_pass.
int entity_slide_current(double dx, double dy, bool caught_up);
// Nonzero: entity_collides always takes the full scan (the reference for benchmarks and
// for tests that compare the two).
extern int g_entity_full_scan;

// The entity module's state: one record, a part for each of its files, so that the module's
// release makes the whole of it again. Each part is its file's own; only that file reads
// or writes it. Included by the module's sources alone.
#pragma once
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "engine/entity/entity_internal.h"
#include "engine/entity/entity_lists_internal.h"
#include "engine/video/video.h"

// entity.cpp. Beside the table, one per slot: the generation of the creation that last
// filled it. Generations come from one count that a clear does not reset, so no handle
// made before a clear or a deletion ever matches a later record; 64 bits never run out in
// practice (a creation a nanosecond would take 584 years), and at their end creation is
// refused. Kept out of mem_alloc: the counts a game sees are those of its records.
struct EntityTableState {
  std::vector<uint64_t> generations;
  uint64_t last_generation = 0;
};

// entity_collide.cpp. The tile-map index: slots whose records may be tile maps (active,
// team 2). A listed record is checked live at every test, so a stale entry costs a look,
// never a result; what must hold is that no record that is a tile map is missing. It is
// derived from the table and rebuilt every pass, so, like the draw list, it stays out of
// mem_alloc: the counts a game sees are those of its own records and maps.
struct EntityIndexState {
  std::vector<unsigned> map_slots;        // each listed slot once
  std::vector<unsigned char> map_listed;  // per slot: 1 while listed
  std::vector<unsigned> created;          // slots created by the running action
  bool index_on = false;                  // the pass runs and keeps the index
  unsigned running_slot = 0;              // slot of the action that runs
  // The tile-map slots the last publication found in its walk of the table, and the table
  // it walked: a pass that directly follows that publication starts from them instead of
  // walking the table a second time.
  std::vector<unsigned> published_maps;
  bool published = false;
  unsigned published_generation = 0;
  unsigned published_high = 0;
};

// entity_overlap.cpp. The overlap grid is derived from the table afresh every pass and,
// like the tile-map index, stays out of mem_alloc: the counts a game sees are those of its
// own records.
struct EntityGridState {
  static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  static constexpr double DEFAULT_CELL = 64;  // when no box has a size to go by
  // Level k's cells are 4^k times level 0's; a bound goes in the first level where its
  // sides span at most two cells, so boxes of every size cover a few cells each. A box too
  // large for the top level (a million times the typical one) goes on the list of huge
  // boxes.
  static constexpr int LEVELS = 11;

  struct Box {
    double left, top, right, bottom;
  };
  // What a slot is listed under. Its box stays inside `bound` until it is listed again, so
  // a query skips, without reading the record, a slot whose bound misses the query's box.
  struct Listed {
    Box bound = {NaN, NaN, NaN, NaN};  // NaN: in no cell
    int team = 0;                      // listed under this team's cells
    uint8_t level = 0;                 // the grid level it is listed in
    bool big = false;                  // on the list of huge boxes, which every query checks
  };
  // A record created during the pass, and the slot whose action created it.
  struct Created {
    unsigned slot, creator;
  };

  bool pass = false;           // the pass runs
  bool built = false;          // the grid is built for this pass
  unsigned swept = 0;          // slots below this were looked at after their actions ran
  double cell = DEFAULT_CELL;  // side of level 0's cells
  double per_unit[LEVELS] = {};  // cells per 2D unit, by level
  double margin = 0;           // of a bound, in 2D units
  uint32_t mask = 0;           // buckets - 1
  // Listed at the build: bucket b holds built_slots[start[b] .. start[b + 1]), its slots
  // rising, so a query stops at the first match of a bucket.
  std::vector<uint32_t> start;
  std::vector<uint32_t> built_slots;
  // Listed again since the build: a chain per bucket, newest first.
  std::vector<int32_t> head;
  std::vector<int32_t> next;
  std::vector<uint32_t> later_slots;
  std::vector<uint32_t> level_slots[LEVELS];  // slots listed in each level
  std::vector<uint32_t> big;                  // slots of huge boxes
  std::vector<Listed> listed;                 // per slot
  std::vector<Created> created;  // looked at by every query until their creator returned
  std::vector<unsigned> handed;  // handed out since the last query: looked at by the next
  std::vector<uint32_t> found;   // entity_find_overlaps's matches, kept between calls
  std::vector<double> sides;     // the build's scratch: box sides, for the cell size
};

// entity_publish.cpp. The draw lists between the world's holder and drawing.
struct EntityPublishState {
  // The sprite list: filled by the world's holder alone, handed over under the swap lock,
  // drawn from the front by the main thread alone.
  SpriteList build;
  std::mutex swap_lock;
  SpriteList ready;
  bool ready_new = false;
  SpriteList front;
  // The tile-map slots a publication's walk found, top down.
  std::vector<unsigned> found_maps;
  // Lowered by each publication, raised when drawing takes either of its lists.
  std::atomic<bool> lists_taken{true};
  // Raised by the first entity_view_count of a run: from then on publications copy every
  // entity's view, a cost a game that never reads them does not pay.
  std::atomic<bool> views_wanted{false};
  // The tile-map list, as the sprite list: built by the world's holder, handed over under
  // its lock, drawn from the front by the main thread.
  MapList map_build;
  std::mutex map_swap_lock;
  MapList map_ready;
  bool map_ready_new = false;
  MapList map_front;
  // The camera as the publisher sees it, read once a publication.
  Camera camera{};
};

// entity_draw.cpp. The main thread's alone.
struct EntityDrawState {
  // A cell about to be drawn: its tileset frame and where it goes on the screen.
  struct CellDraw {
    int frame, x, y;
    bool operator<(const CellDraw& o) const {
      return frame != o.frame ? frame < o.frame : y != o.y ? y < o.y : x < o.x;
    }
  };
  std::vector<CellDraw> cell_draws;  // the scratch list of a map's cells, kept between frames
};

// The table and its indexes belong to the world's holder; the drawing part, written by the
// main thread while a pass runs, starts a cache line of its own, so that neither thread's
// writes evict the line the other is writing.
struct EntityModule {
  EntityTableState table;
  EntityIndexState index;
  EntityGridState grid;
  EntityPublishState publish;
  alignas(64) EntityDrawState drawing;
};
// Defined in entity.cpp. Made again whole by entity_free_table, at shutdown.
extern EntityModule s_entity;

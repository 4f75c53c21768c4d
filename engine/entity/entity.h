// Entities: one growable table of fixed-size records, each driven by an action run once
// per logic pass; movement by velocity against tile maps, clamping, back-and-forth frame
// animation, and drawing from a list published after every pass.
//
// Who may touch what: the table belongs to the thread that holds the world. In the engine
// that is the logic thread in entity actions and update handlers, and the main thread in
// enter and exit handlers; there the table, g_entity_last and the records may be read and
// written freely. Draw handlers run beside the logic pass: they draw with entity_draw_all
// and may read g_entity_count and g_entity_bytes, and nothing else of the table.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr unsigned ENTITY_INITIAL = 256;
constexpr unsigned ENTITY_DATA_SIZE = 256;

// Nonzero keeps the entity, zero deletes it.
using EntityAction = int (*)();

// The block a team-2 entity owns: tileset, width and height, then width x height int32
// cells row by row, then one hit byte per tile value. Reach the cells and hits through
// entity_tilemap_cells and entity_tilemap_hits.
struct TileMap {
  int32_t tileset;  // image slot; its width and height are one cell's
  int32_t width;    // cell columns
  int32_t height;   // cell rows
};

// One entity. Plain data: growth moves records with a byte copy. The field order and the
// 600-byte size are fixed, so a table of 256 records is 153600 bytes.
struct Entity {
  double x, y, z;
  double angle, angle2, angle3;
  double scale_x, scale_y, scale_z;
  double prev_x, prev_y, prev_z, prev_angle, prev_angle2, prev_angle3;
  double prev_scale_x, prev_scale_y, prev_scale_z;
  double offset_x, offset_y;
  double vel_x, vel_y, vel_z;
  double half_d, half_h, half_w;
  double alpha;
  double red, green, blue;
  int modulate;
  int frame;
  unsigned char data[ENTITY_DATA_SIZE];
  TileMap* map;
  EntityAction action;
  int active;
  int fresh;
  int ghost;
  int hidden;
  int animated;
  int frames_per_row;
  double base_frame;
  double anim_frame;
  double anim_time;
  double anim_back;
  int image;
  int team;  // 0 none, 1 sprite, 2 tile map
  unsigned char reserved[16];
};
static_assert(sizeof(Entity) == 600, "an entity record is 600 bytes");

// The table; see above for who may touch it.
extern Entity* g_entities;
extern unsigned g_entity_capacity;
extern std::atomic<unsigned> g_entity_count;  // shown by draw handlers on the main thread
extern unsigned g_entity_high;
extern unsigned g_entity_search;
extern std::atomic<unsigned> g_entity_bytes;  // shown by draw handlers on the main thread
extern Entity* g_entity_last;
extern std::atomic<int> g_entity_growing;  // 1 while the block is being replaced
extern Entity* g_entity_current;           // the entity whose action is running
extern unsigned char* g_entity_data;       // its data area

// Table set-up and filling.
void entity_init_table();
void entity_create(EntityAction action);
void entity_spawn(EntityAction action, double x, double y, double z, int image);
void entity_clear_all();
void entity_free_table();  // shutdown: releases the fresh block entity_clear_all left

// The entity pass and what actions call on their own entity.
void entity_update_all();
int entity_move(double dx, double dy, double dz);
void entity_clamp(double left, double top, double right, double bottom);
int entity_collides(const Entity* entity);
int entity_tilemap_hit(const Entity* sprite, const Entity* map_entity);
void entity_animate(double speed);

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

// Tile map blocks: size of a block, a zero-filled counted block, and its two arrays.
size_t entity_tilemap_bytes(int width, int height, int tiles);
TileMap* entity_tilemap_new(int tileset, int width, int height, int tiles);
int32_t* entity_tilemap_cells(TileMap* map);
uint8_t* entity_tilemap_hits(TileMap* map);
const int32_t* entity_tilemap_cells(const TileMap* map);
const uint8_t* entity_tilemap_hits(const TileMap* map);

// Drawing. entity_publish copies what drawing needs from the table into the draw list
// (the world's holder; the engine does it after every logic pass and every entry step).
// entity_draw_all draws the latest list (main thread, inside a draw handler).
void entity_publish();
void entity_draw_all();

// Truncation toward zero that stays defined for NaN and out-of-range values
// (NaN gives 0; the rest saturate at the int range).
int entity_trunc(double value);

// Entities: one growable table of fixed-size records, each driven by an action run once
// per logic pass; movement by velocity against tile maps, clamping, back-and-forth frame
// animation, and drawing from a list the logic passes publish.
//
// Who may touch what: the table belongs to the thread that holds the world. In the engine
// that is the logic thread in entity actions and update handlers, and the main thread in
// enter and exit handlers; there g_entity_last, g_entity_current and the records may be
// read and written freely. Draw handlers run beside the logic pass: they draw with
// entity_draw_all, may read g_entity_count and g_entity_bytes, and read the entities as
// the frame draws them through entity_view, and nothing else of the table.
//
// The table moves. These calls can move every record to a new block, leaving any
// Entity* a game kept dangling: entity_create and entity_spawn (the table grows when it is
// full), entity_clear_all (the records are gone), and so whatever calls them: the entity
// pass (actions create entities), and the engine's entry into a mode (it clears). Only
// g_entity_current, g_entity_data and g_entity_last are moved with the records. To keep an
// entity across any of these, keep an EntityRef (entity_ref) and ask entity_get for the
// record each time it is needed.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr unsigned ENTITY_INITIAL = 256;
constexpr unsigned ENTITY_DATA_SIZE = 256;

// Nonzero keeps the entity, zero deletes it.
using EntityAction = int (*)();

// What an entity is, by its team field. Drawing and collision know these three; a number
// above ENTITY_TEAM_TILEMAP is a team of the game's own (bullets, pickups), drawn and
// blocked by tile maps as ENTITY_TEAM_SPRITE, and told apart from it by
// entity_find_overlap and entity_find_overlaps. A negative team is neither drawn nor
// colliding, as team 0.
constexpr int ENTITY_TEAM_NONE = 0;     // neither drawn nor colliding
constexpr int ENTITY_TEAM_SPRITE = 1;   // drawn by entity_draw_all, blocked by tile maps
constexpr int ENTITY_TEAM_TILEMAP = 2;  // owns a TileMap; drawn by entity_draw_tilemaps; blocks sprites
constexpr int ENTITY_TEAM_GAME = 3;     // the first team of the game's own: a sprite too

// True for the teams drawn and blocked as sprites: ENTITY_TEAM_SPRITE and the game's own.
constexpr bool entity_team_sprite(int team) { return team == ENTITY_TEAM_SPRITE || team >= ENTITY_TEAM_GAME; }

// The block a tile-map entity owns: tileset, width, height and tiles, then width x height
// int32 cells row by row, then one hit byte per tile value from 0 to tiles - 1. Reach the
// cells and hits through entity_tilemap_cells and entity_tilemap_hits.
struct TileMap {
  int32_t tileset;  // image slot; its width and height are one cell's
  int32_t width;    // cell columns
  int32_t height;   // cell rows
  int32_t tiles;    // hit bytes: a cell value outside 0 .. tiles - 1 is empty to collision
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
  int team;  // ENTITY_TEAM_NONE, ENTITY_TEAM_SPRITE, ENTITY_TEAM_TILEMAP or the game's own
  // Nonzero: the pass's velocity step after the action slides (entity_move_slide) instead of
  // moving whole (entity_move); see "The velocity step" below.
  int slides;
  // The sides (ENTITY_HIT_*) that the sliding velocity step met in the last pass; written by
  // the pass for an entity that slides, 0 before its first step.
  int touched;
  // Where pointers are 4 bytes (WebAssembly), map and action leave 8 bytes here: the record
  // keeps its size on every platform.
  unsigned char reserved[8 + 2 * (8 - sizeof(void*))];
};
static_assert(sizeof(Entity) == 600, "an entity record is 600 bytes");
static_assert(offsetof(Entity, data) % 8 == 0, "entity data starts on 8 bytes");

// The entity's data area as the game's own type, in place of a cast: a plain struct of at
// most ENTITY_DATA_SIZE bytes, since growth moves records with a byte copy. From a thread
// that holds the world, as the record itself.
template <class T>
T& entity_data(Entity* entity) {
  static_assert(sizeof(T) <= ENTITY_DATA_SIZE, "entity data holds at most ENTITY_DATA_SIZE bytes");
  static_assert(std::is_trivially_copyable_v<T>, "entity data is moved with a byte copy");
  static_assert(alignof(T) <= 8, "entity data is aligned to 8 bytes");
  return *reinterpret_cast<T*>(entity->data);
}

// What a game sees of the table; see above for who may touch what.
extern std::atomic<unsigned> g_entity_count;  // shown by draw handlers on the main thread
extern std::atomic<unsigned> g_entity_bytes;  // shown by draw handlers on the main thread
extern Entity* g_entity_last;
extern Entity* g_entity_current;           // the entity whose action is running
extern unsigned char* g_entity_data;       // its data area

// A handle to an entity: its slot and the creation it came from. It survives growth, and
// once the entity is deleted or the table cleared, it answers null for good, also when a
// new entity takes the slot: no two creations of a run share a generation (after 2^64 of
// them creation is refused, "Out of entity handles."). Zero-filled, it is no entity.
struct EntityRef {
  uint32_t slot;
  uint64_t generation;  // 0: no entity
};
// The handle of a live record of the table; the zero handle for null, a deleted record or
// a pointer outside the table. From a thread that holds the world.
EntityRef entity_ref(const Entity* entity);
// The record the handle names where it now lies, or null when that entity is gone. From a
// thread that holds the world; the pointer is good until the next call that can move the
// table (see above).
Entity* entity_get(EntityRef ref);

// Creates an entity driven by `action`, all fields zero but scale 1 and alpha 1; it is
// g_entity_last until the next creation. From a thread that holds the world.
void entity_create(EntityAction action);
// Creates a sprite (ENTITY_TEAM_SPRITE) at x, y, z (2D units) with its half sizes and
// frames per row taken from image slot `image` (its frames are three rows of animation).
void entity_spawn(EntityAction action, double x, double y, double z, int image);
// The same for a sheet of any number of rows: frames_per_row is the image's frames / rows
// (a one-row strip: rows 1, every frame in the row). rows below 1 is reported ("An image
// has at least one row of frames.") and taken as 1. From a thread that holds the world.
void entity_spawn_rows(EntityAction action, double x, double y, double z, int image, int rows);
// Deletes every entity and releases their tile-map blocks (the engine does it at every
// mode entry).
void entity_clear_all();

// What an action calls on its own entity (g_entity_current):
// moves it by a velocity per time unit times g_time_step; 0 when blocked by a tile map
// (the move is undone whole) or when nothing was asked, else 1. A one-way tile blocks it
// as any other: it knows no direction.
int entity_move(double dx, double dy, double dz);

// The sides a sliding move met, as entity_move_slide returns them (and `touched` holds).
constexpr int ENTITY_HIT_LEFT = 1;
constexpr int ENTITY_HIT_RIGHT = 2;
constexpr int ENTITY_HIT_TOP = 4;
constexpr int ENTITY_HIT_BOTTOM = 8;

// A tile map's hit byte for a one-way tile (a platform jumped onto from below): to the
// sliding moves and entity_probe it blocks a box only while the box moves down and its
// bottom was at or above the tile's top before the move; from below and from the sides it
// lets the box through. Tiled's property `oneway` sets it (tilemap_load_tmx); a map built in
// code sets hits[value] to it. entity_move, entity_collides and entity_tilemap_hit treat it
// as any blocking value.
constexpr uint8_t ENTITY_TILE_ONEWAY = 255;

// Moves the current entity by (dx, dy), a velocity per time unit times g_time_step as
// entity_move, as far as the tile maps let it: first along x, then along y, each stopped
// flush against the first blocking cell it meets (its box's edge on the cell's edge, so a
// falling body lands exactly on the floor at any logic rate). The whole way is tested, so a
// long move never passes through a thin wall. A box already inside a blocking cell is not
// held by it: only the cells its leading edge would enter count. Returns the sides it
// touched (ENTITY_HIT_*, or'ed; 0 for none), a side met when the box ends flush against a
// cell too. A ghost, and an entity that is not a sprite (ENTITY_TEAM_SPRITE or a game's
// team), moves the whole way and touches nothing; an axis whose move is not finite (NaN,
// infinite) does not move. z is not moved.
int entity_move_slide(double dx, double dy);

// 1 when the box of `e` moved by (dx, dy) units (not a velocity: no g_time_step) would meet
// something that blocks it, as entity_move_slide would meet it (x first, then y; one-way
// tiles block only a move down onto them), else 0. entity_probe(e, 0, 1) asks whether e
// stands on ground; (0, 0) meets nothing (entity_collides asks about overlaps). Only e's x,
// y, half_w and half_h are read, and e itself is never what it meets, so e may be a record
// of the table or any Entity of the game's own (a copy, one on the stack) with those four
// fields set; its team and ghost do not matter. Null is 0. From a thread that holds the
// world.
int entity_probe(const Entity* e, double dx, double dy);

// The velocity step. After an action that keeps its entity, the pass moves the entity by
// its velocity (vel_x, vel_y, vel_z) times g_time_step: as entity_move does (undone whole
// when blocked), or, when the entity's `slides` is set, as entity_move_slide does (z moved
// freely), leaving the sides it met in `touched` for the next action to read. The step is a
// move of its own, after whatever the action moved: an action that also calls entity_move
// or entity_move_slide with its velocity moves twice. So move an entity one way or the
// other: set its velocity and let the pass move it (with slides = 1 for moves that stop
// flush and say what they met), or leave its velocity at 0 and move it from the action.
// keeps its box inside the rectangle (2D units); right and bottom win.
void entity_clamp(double left, double top, double right, double bottom);
// runs its animation clock back and forth at `speed` frames' worth per time unit; the
// pass turns the clock into `frame` (base_frame plus the offset in the row).
void entity_animate(double speed);

// 1 when the entity at its present position is in a hit with a tile map (a sprite, or a
// game's team) or a sprite (a tile map). An action that makes ANOTHER, existing entity a
// tile map has it block sprites from that entity's own next action on.
int entity_collides(const Entity* entity);
// The hit value (1..255) of the first blocking cell of the map that the sprite overlaps, or 0.
int entity_tilemap_hit(const Entity* sprite, const Entity* map_entity);

// Overlaps between entities. An entity's box is x +- half_w by y +- half_h (2D units); two
// boxes overlap when they share area: boxes that only touch along an edge or at a corner do
// not, and a box of zero, negative or NaN size shares area with nothing.
//
// 1 when the boxes of a and b overlap, else 0 (also when either is null). From a thread
// that holds the world.
int entity_boxes_overlap(const Entity* a, const Entity* b);
// From an action: another active entity of `team` (any team number) whose box overlaps the
// current entity's (g_entity_current, as its box stands now), the one in the lowest slot
// first; null when there is none. Ghosts and hidden entities count. During the pass it
// looks in a grid of the entities' boxes, so it costs about the same however many entities
// there are; called elsewhere (an update handler, say) it scans the table for
// g_entity_current with the same answer.
Entity* entity_find_overlap(int team);
// Every active entity of `team` other than `self` whose box overlaps self's, as
// entity_find_overlap finds them (the same grid during the pass, the same answer
// elsewhere): the first `max` of them in slot order go to out[0 .. max - 1], and the
// result is how many there are, which may exceed `max`. From a thread that holds the
// world; the pointers are good until the next call that can move the table.
int entity_find_overlaps(const Entity* self, int team, Entity** out, int max);


// Tile map blocks: size of a block, a zero-filled counted block, and its two arrays. A
// block keeps its `tiles` (a negative count is none): collision treats a cell value with
// no hit byte as empty, as drawing skips values past the tileset's frames.
size_t entity_tilemap_bytes(int width, int height, int tiles);
TileMap* entity_tilemap_new(int tileset, int width, int height, int tiles);
int32_t* entity_tilemap_cells(TileMap* map);
uint8_t* entity_tilemap_hits(TileMap* map);
const int32_t* entity_tilemap_cells(const TileMap* map);
const uint8_t* entity_tilemap_hits(const TileMap* map);

// What a draw handler may read of an entity: a copy that each publication takes of every
// active entity (any team, hidden or not), with the first 16 bytes of its data, which a
// game may use for a HUD value. x and y are where the last logic pass left the entity.
constexpr unsigned ENTITY_VIEW_DATA_SIZE = 16;
struct EntityView {
  double x, y;
  int32_t team, image, frame, hidden;
  unsigned char data[ENTITY_VIEW_DATA_SIZE];
};
// The published copies, in slot order: entity_view_count takes the latest publication, as
// entity_draw_all does, and says how many entities it holds (publications copy the views
// from the first entity_view_count of a run on, so that call itself may answer 0); entity_view(i) reads copy i
// of the publication taken last (null past the count). Main thread (draw handlers), no
// lock: no other thread writes the copies a frame has taken. In a handler that also draws,
// call entity_draw_all first, then entity_view_count: both then see the same publication
// unless a logic pass published one in between, which the view then shows.
int entity_view_count();
const EntityView* entity_view(int i);

// Draws every visible sprite (ENTITY_TEAM_SPRITE or a game's team, active, not hidden) as
// the last logic pass left it, relative to the camera: from a draw handler. When a frame takes longer than a few
// passes, the passes in between may leave the list they would replace unseen: what is
// drawn is then from a pass at most a quarter of the last frame's time before the last
// one.
void entity_draw_all();

// Draws every tile map (ENTITY_TEAM_TILEMAP, active, not hidden, with a map block) whose
// tileset slot holds an image, relative to the camera: each non-zero cell that falls on
// the screen as one frame of the tileset, cell value v as frame v - 1 (values past the
// frame count, and negative ones, draw nothing). Cell (c, r) has its top-left corner at
// the map entity's x, y plus c cell widths and r cell heights, where the map blocks
// sprites; its angle and scale are not used. From a draw handler; call it before
// entity_draw_all to put the tiles under the sprites.
// It draws from a copy published with the sprites' list (after logic passes, as above, and
// every entry step), never from the table, so a change to a map's cells shows from the
// next frame after that pass. The copy holds, per map, only the cells within one view
// each way of what the camera showed when the pass ended (the stage's width and height
// at zoom 1 and no turn: ENTITY_MAP_MARGIN_X and _Y units on the default stage; a
// zoomed-out or turned view shows, and so keeps, more), so a map of any size costs what
// that window costs. A camera that moves farther than that margin between two passes finds no cells
// published where it now looks: those cells are left empty for that frame and come with
// the next pass.
void entity_draw_tilemaps();
constexpr int ENTITY_MAP_MARGIN_X = 320;  // a view each way on the default stage: STAGE_WIDTH
constexpr int ENTITY_MAP_MARGIN_Y = 240;  // STAGE_HEIGHT


// ---- Earlier names ----
// Each does what the name it points to does, from the same threads, and warns where a game
// uses it.
[[deprecated("use entity_find_overlap")]] inline Entity* entity_overlap(int team) { return entity_find_overlap(team); }
[[deprecated("use entity_boxes_overlap")]] inline int entity_overlaps(const Entity* a, const Entity* b) {
  return entity_boxes_overlap(a, b);
}
[[deprecated("use entity_find_overlaps")]] inline int entity_overlaps_all(const Entity* self, int team, Entity** out,
                                                                          int max) {
  return entity_find_overlaps(self, team, out, max);
}

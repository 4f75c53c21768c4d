// Levels from the Tiled editor: a tile layer of an orthogonal .tmx map becomes a tile-map
// entity, and the objects of an object group tell a game where to spawn its entities.
#pragma once
#include <cstdint>

#include "../entity/entity.h"

// Creates a tile-map entity (ENTITY_TEAM_TILEMAP) from the tile layer named `layer` of the Tiled map at
// `path`: cells hold Tiled's global tile ids (0 empty, flip bits masked off), hits[id] = 1
// for each tile whose custom property `solid` is true and ENTITY_TILE_ONEWAY for each whose
// property `oneway` is true (a platform that blocks only a body coming down onto it; it
// wins over `solid`), and x, y put each cell where Tiled
// shows it (a map pixel is a stage unit). Its tileset is the image named after the map
// file's stem ("level" for level.tmx, as `spk build --tmx` packs it), looked up on every
// pass, so the pack may be loaded before or after. Every encoding Tiled writes, infinite
// maps, embedded and external tilesets. Null after a clear error (engine_error) naming the
// file and what is wrong. From a thread that holds the world (enter handlers).
Entity* tilemap_load_tmx(const char* path, const char* layer);

// One object of an object group. type is Tiled's `type` (or `class`); x, y its top-left in
// stage units (a tile object's y moved up by its height); gid its tile without flip bits,
// 0 for plain objects.
struct MapObject {
  char name[64];
  char type[64];
  float x, y, w, h;
  uint32_t gid;
};

// Writes at most `max` objects of the object group named `group` of the map at `path` to
// `out` and returns how many the group holds; -1 after a clear error (engine_error), e.g.
// no such group. Reads the file only, so any thread may call it.
int tilemap_objects(const char* path, const char* group, MapObject* out, int max);

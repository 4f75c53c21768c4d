// The engine's side of the Tiled reader: the tile-map entity and its action, the objects.
#include "engine/tilemap/tilemap.h"

#include <cstring>

#include "engine/core/core.h"
#include "engine/core/core_internal.h"
#include "engine/image/image.h"
#include "engine/tilemap/tilemap_internal.h"

// Builds a tile-map entity from one layer of a Tiled map, and hands a group's objects to the
// caller as plain records. Both entry points refuse null arguments, load the map, read the named
// part and report the first failure once, with the path. The entity carries its tileset's name in
// its data area, and its action looks that name up again on each run, so the image may come and
// go.
static_assert(IMAGE_NAME_MAX < ENTITY_DATA_SIZE, "the tileset's name and its terminator fit the data area");

static void tilemap_error(const char* path, const std::string& why) {
  std::string message = std::string("Could not load map '") + (path ? path : "(null)") + "': " + why;
  engine_error(message.c_str());
}

// The map's action: its tileset is the image of the name kept in its data area, wherever
// and whenever that image is loaded; -1 while there is none.
static int tilemap_action() {
  char name[IMAGE_NAME_MAX + 1] = {};
  // Copying one byte less than the buffer holds keeps the final zero, so a name of full length
  // still ends.
  memcpy(name, g_entity_data, IMAGE_NAME_MAX);
  if (g_entity_current->map) g_entity_current->map->tileset = image_lookup(name);
  return 1;
}

static Entity* tilemap_create(const std::string& stem, const TmxLayer& layer, const TmxMap& map) {
  TileMap* block = entity_tilemap_new(image_lookup(stem.c_str()), layer.width, layer.height, int(map.max_gid) + 1);
  if (!block) {
    engine_error("Out of memory for a tile map.");
    return nullptr;
  }
  // The copy from uint32_t to int32_t changes no value: tmx_store let through no id above max_gid,
  // which is at most 2^24.
  memcpy(entity_tilemap_cells(block), layer.cells.data(), layer.cells.size() * sizeof(int32_t));
  uint8_t* hits = entity_tilemap_hits(block);
  for (const TmxTileset& set : map.tilesets)
    for (const TmxTile& tile : set.tiles)
      if ((tile.solid || tile.oneway) && tile.id < set.tilecount)
        hits[set.firstgid + tile.id] = tile.oneway ? ENTITY_TILE_ONEWAY : 1;
  // An unchanged count is the sign that entity_create failed; the block has no owner yet at that
  // point and is freed here.
  unsigned before = g_entity_count.load();
  entity_create(tilemap_action);
  if (g_entity_count.load() == before) {  // the table could not grow: reported
    mem_free(block);
    return nullptr;
  }
  Entity* e = g_entity_last;
  e->team = ENTITY_TEAM_TILEMAP;
  e->map = block;
  e->x = layer.x;
  e->y = layer.y;
  memcpy(e->data, stem.c_str(), stem.size() + 1);
  return e;
}

Entity* tilemap_load_tmx(const char* path, const char* layer) {
  if (!path || !layer) {
    tilemap_error(path, "no path or no layer name given");
    return nullptr;
  }
  std::string stem = tmx_stem(path), why;
  if (stem.empty() || stem.size() > size_t(IMAGE_NAME_MAX)) {
    tilemap_error(path, "its tileset image is named after the file, and \"" + stem +
                            "\" is not an image name (1 to 32 characters)");
    return nullptr;
  }
  TmxMap map;
  TmxLayer cells;
  if (!tmx_load(engine_resolve_path(path), &map, &why) || !tmx_read_layer(map, layer, &cells, &why)) {
    tilemap_error(path, why);
    return nullptr;
  }
  return tilemap_create(stem, cells, map);
}

int tilemap_objects(const char* path, const char* group, MapObject* out, int max) {
  if (!path || !group) {
    tilemap_error(path, "no path or no object group name given");
    return -1;
  }
  TmxMap map;
  std::vector<MapObject> objects;
  std::string why;
  if (!tmx_load(engine_resolve_path(path), &map, &why) || !tmx_read_objects(map, group, &objects, &why)) {
    tilemap_error(path, why);
    return -1;
  }
  // A group of 5 with max 3 fills out[0] to out[2] and still returns 5, so a null out serves to
  // ask for the size first.
  for (int i = 0; out && i < max && size_t(i) < objects.size(); i++) out[i] = objects[size_t(i)];
  return objects.size() > size_t(INT32_MAX) ? INT32_MAX : int(objects.size());
}

// libFuzzer target: the Tiled map reader on any bytes as the map. External tilesets come
// from memory (any .tsx name reads one small tileset), so nothing is read from disk. The
// checks: the tilesets' ids stay within the limit; a layer read whole is exactly width x
// height ids, none beyond the tilesets and none with flip bits; objects carry terminated
// names and gids without flip bits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/tilemap/tilemap_internal.h"

namespace {

void fuzz_check(bool ok) {
  if (!ok) abort();
}

bool fuzz_read(const std::string& path, std::string* text, std::string* error) {
  if (path.size() < 4 || path.compare(path.size() - 4, 4, ".tsx") != 0) {
    *error = "no such file";
    return false;
  }
  *text =
      "<tileset name=\"t\" tilewidth=\"16\" tileheight=\"16\" spacing=\"2\" margin=\"1\" tilecount=\"4\" "
      "columns=\"2\"><image source=\"t.png\" width=\"36\" height=\"36\"/><tile id=\"1\"><properties>"
      "<property name=\"solid\" type=\"bool\" value=\"true\"/></properties></tile></tileset>";
  return true;
}

void fuzz_layer(const TmxMap& map, const char* name) {
  TmxLayer layer;
  std::string error;
  if (!tmx_read_layer(map, name, &layer, &error)) {
    fuzz_check(!error.empty());
    return;
  }
  fuzz_check(layer.width > 0 && layer.height > 0);
  fuzz_check(uint64_t(layer.width) * uint64_t(layer.height) <= TMX_MAX_CELLS);
  fuzz_check(layer.cells.size() == size_t(layer.width) * size_t(layer.height));
  for (uint32_t id : layer.cells) fuzz_check(id <= map.max_gid && !(id & TMX_FLIP_BITS));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  TmxMap map;
  std::string error;
  if (!tmx_parse_map("maps/fuzz.tmx", text, fuzz_read, &map, &error)) {
    fuzz_check(!error.empty());
    return 0;
  }
  fuzz_check(map.max_gid <= TMX_MAX_TILE_ID);  // a tile map's hit bytes stay bounded
  fuzz_layer(map, "ground");
  fuzz_layer(map, "walls");
  std::vector<MapObject> objects;
  if (tmx_read_objects(map, "things", &objects, &error))
    for (const MapObject& o : objects) {
      fuzz_check(memchr(o.name, 0, sizeof o.name) && memchr(o.type, 0, sizeof o.type));
      fuzz_check(!(o.gid & TMX_FLIP_BITS));
    }
  return 0;
}

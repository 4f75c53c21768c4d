// The Tiled map reader under tilemap_load_tmx, shared with the pack tool and the fuzzer:
// it needs pugixml, zlib and zstd and nothing of the engine but the ground's inline
// engine_trunc. Every call returns false with a one-line reason in *error (without the
// map's path; the caller names the file), memory running out included.
// Plain data and no state of its own: any thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/tilemap/tilemap.h"

constexpr uint32_t TMX_FLIP_BITS = 0xF0000000u;  // horizontal, vertical, diagonal, hexagonal
// A layer may hold at most this many cells (4096 x 4096): width x height beyond it, or a
// product that overflows, is refused before anything is allocated; so are the chunks of
// an infinite layer when their cells add up to more, overlapping or not.
constexpr uint64_t TMX_MAX_CELLS = 1u << 24;
// The highest tile id a map may have (2^24): a tileset whose tiles would take ids past it
// is refused, so a tile map's hit bytes, one per id, stay within 16 MB. A tileset cut from
// a sheet of a stated size holds what the sheet holds and no more.
constexpr uint32_t TMX_MAX_TILE_ID = 1u << 24;
// Map and tileset files larger than this are refused before they are read.
constexpr uint64_t TMX_MAX_FILE = 64u << 20;

// Reads a whole file, refusing at once a FIFO, a device or a folder (opened without
// blocking, then checked to be a plain file) and one over TMX_MAX_FILE.
using TmxReadFn = bool (*)(const std::string& path, std::string* text, std::string* error);
bool tmx_read_file(const std::string& path, std::string* text, std::string* error);

struct TmxTile {
  uint32_t id;  // local id in its tileset
  bool solid;
  std::string image;  // a collection's tile: its own image (relative to the map's folder)
  bool oneway = false;  // its property `oneway`: blocks only from above
};

struct TmxTileset {
  std::string name;
  uint32_t firstgid = 0;
  uint32_t tilecount = 0;  // ids firstgid .. firstgid + tilecount - 1
  int tile_w = 0, tile_h = 0, spacing = 0, margin = 0, columns = 0;
  std::string image;  // the sheet, relative to the map's folder; empty for a collection
  int image_w = 0, image_h = 0;
  std::string source;  // the .tsx it came from (as written in the map), empty if embedded
  std::vector<TmxTile> tiles;  // tiles with properties or images of their own
};

struct TmxMap {
  std::string dir;  // the map file's folder, "" for the working folder
  std::string orientation;
  int width = 0, height = 0, tile_w = 0, tile_h = 0;
  bool infinite = false;
  std::vector<TmxTileset> tilesets;
  uint32_t max_gid = 0;  // the highest id the tilesets give, TMX_MAX_TILE_ID at most
  std::string text;  // the document, kept for the layer and object readers
};

struct TmxLayer {
  int x = 0, y = 0;  // top-left in map pixels (chunks' bounding box, layer offset)
  int width = 0, height = 0;  // in cells
  std::vector<uint32_t> cells;  // row by row, flip bits masked off, 0 empty
};

// The map's header and tilesets (external .tsx read through `read`, relative to the map's
// folder). Refuses malformed XML, a map that is not orthogonal, a missing or broken .tsx.
bool tmx_parse_map(const std::string& path, const std::string& text, TmxReadFn read, TmxMap* map,
                   std::string* error);
// The tile layer named `name`: every encoding Tiled writes (CSV, <tile> elements, base64
// plain, zlib, gzip, zstd), chunks of infinite maps, each placed as it is decoded. Refuses
// what does not decode to exactly width x height ids and ids beyond the tilesets. Its
// offsets truncate toward zero and saturate (engine_trunc).
bool tmx_read_layer(const TmxMap& map, const char* name, TmxLayer* layer, std::string* error);
// The objects of the object group named `name` (searched through group layers too).
bool tmx_read_objects(const TmxMap& map, const char* name, std::vector<MapObject>* objects,
                      std::string* error);
// Whole-file conveniences for the engine and the pack tool: read, then parse.
bool tmx_load(const std::string& path, TmxMap* map, std::string* error);

// The file's name without folder and extension: "maps/level.tmx" -> "level".
std::string tmx_stem(const std::string& path);
// Joins a path from a file to its folder ("" stays relative to the working folder).
std::string tmx_join(const std::string& dir, const std::string& file);

// Decoders, exposed for tests: base64 (whitespace skipped), and zlib, gzip and zstd into
// exactly `size` bytes (more or fewer is an error; nothing beyond `size` is ever written).
bool tmx_base64(const char* text, size_t length, std::vector<uint8_t>* out);
bool tmx_inflate(const std::vector<uint8_t>& in, bool gzip, size_t size, std::vector<uint8_t>* out);
bool tmx_unzstd(const std::vector<uint8_t>& in, size_t size, std::vector<uint8_t>* out);

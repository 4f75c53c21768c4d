// The Tiled map reader: pugixml for the XML, zlib and zstd for compressed layers. No
// engine state (of the ground it takes only the inline engine_trunc): the engine, the
// pack tool and the fuzzer share it.
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <pugixml.hpp>

#include "engine/tilemap/tilemap_internal.h"

#include "engine/core/core.h"
#include "engine/platform/file.h"

namespace {

// Reads a Tiled map in two stages. tmx_load takes the file through tmx_parse_map, which checks the
// header, measures each tileset and keeps the document's text; tmx_read_layer and tmx_read_objects
// then parse that text again and pick out one named element. Sizes are checked before the cells
// they claim are allocated, and tmx_store holds each id against max_gid, so the tilesets must be
// read before a layer. A failure puts one reason in the caller's string and returns false, and
// outer calls add the tileset's, layer's or chunk's name in front.
bool tmx_fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

std::string tmx_quote(const char* text) { return std::string("\"") + text + "\""; }

// A whole decimal number in [lo, hi]; false for anything else (signs, junk, overflow).
bool tmx_number(const char* text, long long lo, long long hi, long long* value) {
  if (!text || !*text) return false;
  // strtoll marks overflow by errno and leaves it alone on success, so a value left by an earlier
  // call would read as a failure here.
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(text, &end, 10);
  if (errno || end == text || *end) return false;
  *value = v;
  // A minus sign gets through strtoll, so the range decides: -16 passes as a chunk's x and fails
  // as its width, whose lowest value is 1. *value is written either way and counts only on true.
  return v >= lo && v <= hi;
}

bool tmx_int_attr(const pugi::xml_node& node, const char* name, long long lo, long long hi, int* out,
                  bool required, std::string* error) {
  pugi::xml_attribute attr = node.attribute(name);
  if (!attr) {
    // A missing optional attribute leaves *out as it was, so the caller's earlier value is the
    // default: 0 for a tileset's spacing, the map's width for a layer's.
    if (!required) return true;
    return tmx_fail(error, "<" + std::string(node.name()) + "> has no " + name);
  }
  long long v = 0;
  if (!tmx_number(attr.value(), lo, hi, &v))
    return tmx_fail(error, "<" + std::string(node.name()) + "> " + name + "=" + tmx_quote(attr.value()) +
                               " is not a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  *out = int(v);
  return true;
}

bool tmx_parse_xml(const std::string& text, pugi::xml_document* doc, std::string* error) {
  pugi::xml_parse_result result = doc->load_buffer(text.data(), text.size());
  if (result) return true;
  return tmx_fail(error, std::string("malformed XML: ") + result.description() + " at byte " +
                             std::to_string(result.offset));
}

std::string tmx_folder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool tmx_property_true(const pugi::xml_node& tile, const char* name) {
  for (pugi::xml_node p : tile.child("properties").children("property"))
    if (strcmp(p.attribute("name").value(), name) == 0) return strcmp(p.attribute("value").value(), "true") == 0;
  return false;
}

// The <tileset> element's contents (embedded in the map, or the root of a .tsx); `dir` is
// the folder its image paths are relative to, made relative to the map's folder.
bool tmx_parse_tileset(const pugi::xml_node& node, const std::string& dir, TmxTileset* set, std::string* error) {
  set->name = node.attribute("name").value();
  if (!tmx_int_attr(node, "tilewidth", 1, 1 << 16, &set->tile_w, true, error) ||
      !tmx_int_attr(node, "tileheight", 1, 1 << 16, &set->tile_h, true, error) ||
      !tmx_int_attr(node, "spacing", 0, 1 << 16, &set->spacing, false, error) ||
      !tmx_int_attr(node, "margin", 0, 1 << 16, &set->margin, false, error) ||
      !tmx_int_attr(node, "columns", 0, 1 << 24, &set->columns, false, error))
    return false;
  int count = 0;
  if (!tmx_int_attr(node, "tilecount", 0, 1 << 24, &count, false, error)) return false;
  if (pugi::xml_node image = node.child("image")) {
    set->image = tmx_join(dir, image.attribute("source").value());
    if (!tmx_int_attr(image, "width", 0, 1 << 24, &set->image_w, false, error) ||
        !tmx_int_attr(image, "height", 0, 1 << 24, &set->image_h, false, error))
      return false;
  }
  // A sheet of a given size holds whole tiles across and down, with margin and spacing:
  // its tiles are those and no more. Counted in 64 bits: a 60000 x 50000 sheet of 1 x 1
  // tiles holds 3e9.
  long long across = std::max(0, (set->image_w - 2 * set->margin + set->spacing) / (set->tile_w + set->spacing));
  // The added spacing stands for the gap the last tile lacks: 256 pixels with margin 1, spacing 1
  // and tiles of 16 give (256 - 2 + 1) / 17 = 15. Margins wider than the sheet would go negative,
  // hence the floor of 0.
  long long down = std::max(0, (set->image_h - 2 * set->margin + set->spacing) / (set->tile_h + set->spacing));
  // -1 means the sheet's capacity is unknown (a collection, or no stated size) and turns off the
  // checks against it; 0 is a real answer that refuses each tile.
  long long holds = set->image_w && set->image_h && !set->image.empty() ? across * down : -1;
  std::string sheet = "its " + std::to_string(set->image_w) + " x " + std::to_string(set->image_h) + " image";
  if (holds >= 0 && count > holds)
    return tmx_fail(error, "tileset " + tmx_quote(set->name.c_str()) + ": tilecount=\"" + std::to_string(count) +
                               "\" is more tiles than " + sheet + " holds (" + std::to_string(holds) + ")");
  // tiles is the span of ids to reserve, which can pass the stated count: a collection of 3 tiles
  // with ids 0, 2 and 7 needs 8.
  uint64_t tiles = uint32_t(count);
  for (pugi::xml_node tile : node.children("tile")) {
    int id = 0;
    if (!tmx_int_attr(tile, "id", 0, (1 << 24) - 1, &id, true, error)) return false;
    if (holds >= 0 && id >= holds)
      return tmx_fail(error, "tileset " + tmx_quote(set->name.c_str()) + ": tile id " + std::to_string(id) +
                                 " lies outside " + sheet + " (" + std::to_string(holds) + " tiles)");
    TmxTile t{uint32_t(id), tmx_property_true(tile, "solid"), "", tmx_property_true(tile, "oneway")};
    if (pugi::xml_node image = tile.child("image")) t.image = tmx_join(dir, image.attribute("source").value());
    set->tiles.push_back(t);
    tiles = std::max<uint64_t>(tiles, uint64_t(id) + 1);
  }
  // A sheet without a tile count: as many whole tiles as it holds.
  if (!count && holds > 0) tiles = std::max<uint64_t>(tiles, uint64_t(holds));
  // The sum is done in 64 bits, and the last id is what must fit: firstgid 1 may bring 16777216
  // tiles, firstgid 2 one fewer. A tileset of no tiles takes no id and skips the test.
  if (tiles && set->firstgid + tiles - 1 > TMX_MAX_TILE_ID)
    return tmx_fail(error, "tileset " + tmx_quote(set->name.c_str()) + ": its " + std::to_string(tiles) +
                               " tiles from id " + std::to_string(set->firstgid) +
                               " would pass the highest tile id a map may have, " + std::to_string(TMX_MAX_TILE_ID));
  set->tilecount = uint32_t(tiles);
  if (!set->columns && set->image_w) set->columns = int(across);
  return true;
}

bool tmx_read_tileset(const pugi::xml_node& node, const TmxMap& map, TmxReadFn read, TmxTileset* set,
                      std::string* error) {
  int firstgid = 0;
  // firstgid comes from the map even for an external tileset, whose own file cannot know which ids
  // the map gave it. The ceiling keeps it below the flip bits.
  if (!tmx_int_attr(node, "firstgid", 1, (1 << 28) - 1, &firstgid, true, error)) return false;
  set->firstgid = uint32_t(firstgid);
  pugi::xml_attribute source = node.attribute("source");
  if (!source) return tmx_parse_tileset(node, "", set, error);
  set->source = source.value();
  // Two folders are in play: the file is opened relative to map.dir, but its image paths are
  // joined to the folder of source alone, so "sets/a.tsx" naming "a.png" yields "sets/a.png",
  // still relative to the map.
  std::string path = tmx_join(map.dir, set->source), text, why;
  if (!read || !read(path, &text, &why)) return tmx_fail(error, "tileset " + set->source + ": " + why);
  pugi::xml_document doc;
  if (!tmx_parse_xml(text, &doc, &why)) return tmx_fail(error, "tileset " + set->source + ": " + why);
  pugi::xml_node root = doc.child("tileset");
  if (!root) return tmx_fail(error, "tileset " + set->source + ": no <tileset> element");
  if (!tmx_parse_tileset(root, tmx_folder(set->source), set, &why))
    return tmx_fail(error, "tileset " + set->source + ": " + why);
  return true;
}

// ---- Layer data ----

constexpr signed char kNotBase64 = -1, kSkip = -2;

// '=' counts as kNotBase64 here, so tmx_base64_size tests for padding before it asks. Both special
// values are negative, which lets tmx_base64 skip them with one test.
signed char tmx_base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<signed char>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<signed char>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<signed char>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == ' ' || c == '\n' || c == '\r' || c == '\t') return kSkip;
  return kNotBase64;
}

// How many bytes the text decodes to, without decoding: the caller checks the size before
// anything is allocated. -1 when it is not base64.
long long tmx_base64_size(const char* text, size_t length) {
  size_t digits = 0, pads = 0;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = text[i];
    if (c == '=') {
      pads++;
      continue;
    }
    signed char v = tmx_base64_value(c);
    if (v == kSkip) continue;
    if (v == kNotBase64 || pads) return -1;  // nothing but padding after padding
    digits++;
  }
  // One digit left over holds 6 bits, too few for a byte, so a remainder of 1 is refused. Missing
  // padding is allowed, but padding that is there must fill the last group of four.
  if (pads > 2 || (digits + pads) % 4 == 1 || (pads && (digits + pads) % 4)) return -1;
  // Each digit brings 6 bits and the spare ones are dropped: 2 digits and "==" make 12 / 8 = 1
  // byte, 6 unpadded digits 36 / 8 = 4.
  return (long long)(digits * 6 / 8);
}

// The rectangle that one run of ids fills: a whole layer, or one chunk, whose x and y may be
// negative.
struct Grid {
  int x, y, width, height;  // in cells
};

// Compressed bytes into exactly `size`; the output grows with what really comes out, so
// a small file that claims a large layer costs no more than it decodes to.
bool tmx_grow(std::vector<uint8_t>* out, size_t size, size_t* room) {
  // False means the buffer has its full size already, which sends the decoders to their one byte
  // probe. For a size of 10000 the buffer goes 4096, 8192, 10000, and *room is 4096, 4096, 1808.
  if (out->size() >= size) return false;
  size_t next = std::min(size, std::max<size_t>(out->size() * 2, 4096));
  *room = next - out->size();
  out->resize(next);
  return true;
}

bool tmx_decode_base64(const pugi::xml_node& data, const char* text, size_t bytes, std::vector<uint8_t>* raw,
                       std::string* error) {
  std::string compression = data.attribute("compression").value();
  long long size = tmx_base64_size(text, strlen(text));
  if (size < 0) return tmx_fail(error, "bad base64 in the layer data");
  if (compression.empty()) {
    if (size_t(size) != bytes)
      return tmx_fail(error, "layer data decodes to " + std::to_string(size) + " bytes, expected " +
                                 std::to_string(bytes) + " (width x height x 4)");
    return tmx_base64(text, strlen(text), raw) || tmx_fail(error, "bad base64 in the layer data");
  }
  std::vector<uint8_t> packed;
  if (!tmx_base64(text, strlen(text), &packed)) return tmx_fail(error, "bad base64 in the layer data");
  bool ok;
  if (compression == "zlib" || compression == "gzip")
    ok = tmx_inflate(packed, compression == "gzip", bytes, raw);
  else if (compression == "zstd")
    ok = tmx_unzstd(packed, bytes, raw);
  else
    return tmx_fail(error, "unknown compression " + tmx_quote(compression.c_str()) + " (zlib, gzip or zstd)");
  if (!ok)
    return tmx_fail(error, compression + " layer data is damaged or does not decompress to exactly " +
                               std::to_string(bytes) + " bytes (width x height x 4)");
  return true;
}

// One id of a grid, its flip bits masked off; the grid's cells come in row by row.
bool tmx_store(const TmxMap& map, const Grid& grid, uint32_t gid, std::vector<uint32_t>* ids, std::string* error) {
  uint32_t id = gid & ~TMX_FLIP_BITS;
  // The ids stored so far give the cell at hand, so ids must be empty when a grid starts. In a
  // grid 10 wide, 23 stored ids mean column 3, row 2, to which the grid's own x and y are added
  // for the message.
  size_t index = ids->size();
  // 0, the empty cell, passes even in a map without tilesets. tilemap_create sizes the hit bytes
  // by max_gid + 1, so an id above it must not get through.
  if (id > map.max_gid) {
    long long col = grid.x + (long long)(index % size_t(grid.width)), row = grid.y + (long long)(index / size_t(grid.width));
    return tmx_fail(error, "cell (" + std::to_string(col) + ", " + std::to_string(row) + ") holds tile id " +
                               std::to_string(id) + ", beyond the tilesets (highest id " +
                               std::to_string(map.max_gid) + ")");
  }
  ids->push_back(id);
  return true;
}

bool tmx_read_csv(const TmxMap& map, const Grid& grid, const char* text, std::vector<uint32_t>* ids,
                  std::string* error) {
  size_t cells = size_t(grid.width) * size_t(grid.height);
  const char* p = text;
  while (true) {
    while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') p++;
    if (!*p) break;
    // strtoull would accept "-1" and wrap it to a huge number, so a digit must come first.
    if (*p < '0' || *p > '9') return tmx_fail(error, "CSV layer data holds something other than tile ids");
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(p, &end, 10);
    if (errno || v > UINT32_MAX) return tmx_fail(error, "CSV layer data holds a number beyond 32 bits");
    if (ids->size() >= cells)
      return tmx_fail(error, "CSV layer data holds more than " + std::to_string(cells) + " ids (width x height)");
    if (!tmx_store(map, grid, uint32_t(v), ids, error)) return false;
    p = end;
    while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') p++;
    // At most one comma is taken: "1,2," ends well, "1 2" fails here and "1,,2" at the digit test.
    if (*p == ',') p++;
    else if (*p) return tmx_fail(error, "CSV layer data holds something other than tile ids");
  }
  if (ids->size() != cells)
    return tmx_fail(error, "CSV layer data holds " + std::to_string(ids->size()) + " ids, expected " +
                               std::to_string(cells) + " (width x height)");
  return true;
}

// The ids of one grid (the layer, or a chunk), grown with what the data really holds.
bool tmx_read_grid(const TmxMap& map, const pugi::xml_node& data, const Grid& grid, std::vector<uint32_t>* ids,
                   std::string* error) {
  std::string encoding = data.attribute("encoding").value();
  size_t cells = size_t(grid.width) * size_t(grid.height);
  const char* text = data.child_value();
  if (encoding == "csv") {
    if (data.attribute("compression")) return tmx_fail(error, "CSV layer data cannot be compressed");
    return tmx_read_csv(map, grid, text, ids, error);
  }
  if (encoding.empty()) {
    if (data.attribute("compression")) return tmx_fail(error, "<tile> layer data cannot be compressed");
    for (pugi::xml_node tile : data.children("tile")) {
      if (ids->size() >= cells)
        return tmx_fail(error, "layer data holds more than " + std::to_string(cells) + " <tile> elements");
      long long gid = 0;
      pugi::xml_attribute attr = tile.attribute("gid");
      if (attr && !tmx_number(attr.value(), 0, UINT32_MAX, &gid))
        return tmx_fail(error, "<tile> gid=" + tmx_quote(attr.value()) + " is not a tile id");
      if (!tmx_store(map, grid, uint32_t(gid), ids, error)) return false;
    }
    if (ids->size() != cells)
      return tmx_fail(error, "layer data holds " + std::to_string(ids->size()) + " <tile> elements, expected " +
                                 std::to_string(cells) + " (width x height)");
    return true;
  }
  if (encoding != "base64") return tmx_fail(error, "unknown encoding " + tmx_quote(encoding.c_str()) + " (csv or base64)");
  std::vector<uint8_t> raw;
  if (!tmx_decode_base64(data, text, cells * 4, &raw, error)) return false;
  ids->reserve(cells);
  for (size_t i = 0; i < cells; i++) {
    const uint8_t* b = &raw[i * 4];
    // Ids are stored low byte first and put together by shifts, so the host's byte order does not
    // matter: 2, 1, 0, 0 gives 258.
    uint32_t gid = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    if (!tmx_store(map, grid, gid, ids, error)) return false;
  }
  return true;
}

// The arguments are 64 bit so that a bounding box's width, a difference of two sides, arrives
// without overflow. 4096 x 4096 passes exactly; one more column is refused.
bool tmx_check_size(long long width, long long height, const char* what, std::string* error) {
  if (width < 1 || height < 1)
    return tmx_fail(error, std::string(what) + " of " + std::to_string(width) + " x " + std::to_string(height) +
                               " cells is empty");
  // Both factors are below 2^31, so the product cannot wrap in 64 bits.
  if (uint64_t(width) * uint64_t(height) > TMX_MAX_CELLS)
    return tmx_fail(error, std::string(what) + " of " + std::to_string(width) + " x " + std::to_string(height) +
                               " cells overflows the limit of " + std::to_string(TMX_MAX_CELLS) + " cells");
  return true;
}

bool tmx_chunk_grid(const pugi::xml_node& chunk, Grid* grid, std::string* error) {
  // The halved range leaves headroom: an x below 2^30 plus a width of at most 2^24 still fits an
  // int. The size check comes last because it needs both sides read.
  return tmx_int_attr(chunk, "x", INT_MIN / 2, INT_MAX / 2, &grid->x, true, error) &&
         tmx_int_attr(chunk, "y", INT_MIN / 2, INT_MAX / 2, &grid->y, true, error) &&
         tmx_int_attr(chunk, "width", 1, 1 << 24, &grid->width, true, error) &&
         tmx_int_attr(chunk, "height", 1, 1 << 24, &grid->height, true, error) &&
         tmx_check_size(grid->width, grid->height, "a chunk", error);
}

// The chunks' bounding box; a layer of no chunks is one empty cell at the origin. The
// chunks' cells in all are bounded as a layer's are: chunks that overlap decode each of
// their cells, however few the box holds.
bool tmx_chunks_box(const pugi::xml_node& data, Grid* box, std::string* error) {
  // Starting from the opposite extremes lets the first chunk set all four edges. Chunks of 16 x 16
  // at (-16, 0) and (0, 0) give a box at (-16, 0) of 32 x 16.
  long long x0 = LLONG_MAX, y0 = LLONG_MAX, x1 = LLONG_MIN, y1 = LLONG_MIN;
  uint64_t cells = 0;
  for (pugi::xml_node chunk : data.children("chunk")) {
    Grid g{};
    if (!tmx_chunk_grid(chunk, &g, error)) return false;
    cells += uint64_t(g.width) * uint64_t(g.height);
    if (cells > TMX_MAX_CELLS)
      return tmx_fail(error, "the chunks hold more than " + std::to_string(TMX_MAX_CELLS) +
                                 " cells in all, the limit of a layer");
    x0 = std::min<long long>(x0, g.x);
    y0 = std::min<long long>(y0, g.y);
    x1 = std::max<long long>(x1, (long long)g.x + g.width);
    y1 = std::max<long long>(y1, (long long)g.y + g.height);
  }
  if (x0 == LLONG_MAX) x0 = y0 = 0, x1 = y1 = 1;
  if (!tmx_check_size(x1 - x0, y1 - y0, "the chunks' bounding box", error)) return false;
  *box = Grid{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
  return true;
}

// The first `kind` element named `name` among the children of `parent` and, depth first,
// inside its group layers. A walk without recursion: groups may nest as deep as the file
// is long.
pugi::xml_node tmx_find(const pugi::xml_node& parent, const char* kind, const char* name) {
  for (pugi::xml_node at = parent.first_child(); at;) {
    if (strcmp(at.name(), kind) == 0 && strcmp(at.attribute("name").value(), name) == 0) return at;
    if (strcmp(at.name(), "group") == 0 && at.first_child()) {
      at = at.first_child();
      continue;
    }
    // At the end of a group the walk climbs until an element has a next sibling; reaching parent
    // ends it, or it would run on into what follows parent.
    while (!at.next_sibling()) {
      at = at.parent();
      if (!at || at == parent) return pugi::xml_node();
    }
    at = at.next_sibling();
  }
  return pugi::xml_node();
}

void tmx_copy(char* field, size_t size, const char* text) {
  // strncpy writes no terminator when it fills its count, so the zeroed last byte ends the text: a
  // 64 byte field keeps 63 bytes of a longer name.
  memset(field, 0, size);
  strncpy(field, text, size - 1);
}

// The owner is the tileset with the highest firstgid not above gid, in whatever order they are
// listed: with 1 and 101, gid 100 belongs to the first and 101 to the second. The pointer lives as
// long as the map's tilesets do.
const TmxTileset* tmx_tileset_of(const TmxMap& map, uint32_t gid) {
  const TmxTileset* found = nullptr;
  for (const TmxTileset& set : map.tilesets)
    if (set.firstgid <= gid && (!found || set.firstgid > found->firstgid)) found = &set;
  return found;
}

// Outside input sizes what the reader allocates: memory running out is one more reason
// a file cannot be read, reported as such, never an exception out of the reader.
template <typename Read>
bool tmx_guard(std::string* error, const std::string& what, Read read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return tmx_fail(error, "out of memory " + what);
  }
}

}  // namespace

// ---- Public side ----

bool tmx_read_file(const std::string& path, std::string* text, std::string* error) {
  return tmx_guard(error, "reading the file", [&] {
    uint64_t size = 0;
    int failure = 0;
    FILE* file = platform_open_plain(path.c_str(), &size, &failure);
    if (!file && failure > 0) return tmx_fail(error, "cannot open " + path + ": " + strerror(failure));
    std::string why = failure == PLATFORM_FOLDER      ? "it is a folder"
                      : failure == PLATFORM_NOT_PLAIN ? "not a plain file"
                      : size > TMX_MAX_FILE           ? "larger than " + std::to_string(TMX_MAX_FILE) + " bytes"
                                                      : "";
    if (!why.empty()) {
      if (file) fclose(file);
      return tmx_fail(error, "cannot read " + path + ": " + why);
    }
    try {
      text->assign(size_t(size), '\0');
    } catch (const std::bad_alloc&) {
      // This catch exists only to close the file; the exception is thrown on so that tmx_guard
      // words the error.
      fclose(file);
      throw;
    }
    size_t got = fread(text->data(), 1, text->size(), file);
    // fclose may change errno, and the message below needs the value fread left.
    int saved = errno;
    fclose(file);
    if (got != text->size()) return tmx_fail(error, "cannot read " + path + ": " + (got ? "it shrank" : strerror(saved)));
    return true;
  });
}

std::string tmx_stem(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // Only the last dot cuts: "level.v2.tmx" gives "level.v2", while a name whose only dot comes
  // first, such as ".tmx", stays whole.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string tmx_join(const std::string& dir, const std::string& file) {
  // An empty file stays empty rather than becoming "dir/", so a tileset without a sheet is still
  // told by its empty image.
  if (dir.empty() || file.empty() || file[0] == '/') return file;
  return dir + "/" + file;
}

bool tmx_base64(const char* text, size_t length, std::vector<uint8_t>* out) {
  long long size = tmx_base64_size(text, length);
  if (size < 0) return false;
  out->clear();
  out->reserve(size_t(size));
  uint32_t bits = 0;
  int held = 0;
  for (size_t i = 0; i < length; i++) {
    signed char v = tmx_base64_value((unsigned char)text[i]);
    if (v < 0) continue;  // whitespace and padding
    // bits is never cleared: written bits shift up and the cast to uint8_t drops them. For "QU",
    // the digits 16 and 20 leave 12 bits held; shifting by 4 gives the byte 65, and 4 bits wait
    // for the next digit.
    bits = bits << 6 | uint32_t(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out->push_back(uint8_t(bits >> held));
    }
  }
  return true;
}

bool tmx_inflate(const std::vector<uint8_t>& in, bool gzip, size_t size, std::vector<uint8_t>* out) {
  z_stream z = {};
  // 15 window bits; +16 reads a gzip wrapper only, the plain value a zlib one only.
  if (inflateInit2(&z, gzip ? 15 + 16 : 15) != Z_OK) return false;
  // The stream's state is released on every way out, a growth that ran out of memory too.
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  out->clear();
  int status = Z_OK;
  bool full = false;  // the layer's size came out; only the stream's end may follow
  while (status == Z_OK) {
    size_t room = 0;
    // An avail_out of 0 means the buffer is full or, at the start, that there is none yet. When it
    // cannot grow, the stream may still have its checksum to be read, which needs one more call.
    if (!z.avail_out && !tmx_grow(out, size, &room)) {
      // One more byte out would be one too many.
      uint8_t extra;
      z.next_out = &extra;
      z.avail_out = 1;
      status = inflate(&z, Z_NO_FLUSH);
      if (z.avail_out == 0) status = Z_DATA_ERROR;
      full = true;
      break;
    }
    if (room) {
      // Growing may move the vector, so the pointer is worked out again from its new start: the
      // fresh bytes are the last room of them.
      z.next_out = out->data() + out->size() - room;
      z.avail_out = uInt(room);
    }
    status = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR says no progress was possible. With output space left only input can be missing;
    // with none left, the next turn grows the buffer.
    if (status == Z_BUF_ERROR && z.avail_out) break;  // input ended early
    if (status == Z_BUF_ERROR) status = Z_OK;
  }
  // The probe turned avail_out to the extra byte, so after it the buffer's size is the count;
  // otherwise the unused tail is taken off.
  size_t made = full ? out->size() : out->size() - z.avail_out;
  // Success needs all three: the stream's end with its checksum, the exact size, and no input left
  // behind it.
  return status == Z_STREAM_END && made == size && in.size() == size_t(z.next_in - in.data());
}

bool tmx_unzstd(const std::vector<uint8_t>& in, size_t size, std::vector<uint8_t>* out) {
  std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream*)> stream(ZSTD_createDStream(), ZSTD_freeDStream);
  ZSTD_DStream* z = stream.get();
  if (!z) return false;
  ZSTD_inBuffer src = {in.data(), in.size(), 0};
  out->clear();
  // status carries zstd's answer, 0 once a frame is complete; it starts at 1 so that the loop is
  // entered.
  size_t made = 0, status = 1;
  bool ok = true;
  while (ok && status != 0) {
    size_t room = 0;
    // The buffer can be full with the frame not yet closed, so the extra byte gives zstd room to
    // finish; any output into it means too much data.
    if (made == out->size() && !tmx_grow(out, size, &room)) {
      uint8_t extra;
      ZSTD_outBuffer one = {&extra, 1, 0};
      status = ZSTD_decompressStream(z, &one, &src);
      ok = !ZSTD_isError(status) && one.pos == 0 && status == 0;
      break;
    }
    // dst is set up anew on each turn because growing may move the vector; its pos of made appends
    // after what is there, so room is not needed.
    ZSTD_outBuffer dst = {out->data(), out->size(), made};
    size_t before = src.pos;
    status = ZSTD_decompressStream(z, &dst, &src);
    if (ZSTD_isError(status)) ok = false;
    bool progress = dst.pos != made || src.pos != before;
    made = dst.pos;
    // zstd asks for more by a nonzero status, not an error, so input that stops early has to be
    // noticed here or the loop would turn without progress.
    if (ok && status != 0 && !progress && src.pos == src.size && made < out->size()) ok = false;  // cut short
  }
  // Bytes after the first frame are refused too, a second frame among them.
  return ok && status == 0 && made == size && src.pos == src.size;
}

bool tmx_parse_map(const std::string& path, const std::string& text, TmxReadFn read, TmxMap* map,
                   std::string* error) {
  return tmx_guard(error, "reading the map", [&] {
    map->dir = tmx_folder(path);
    // The nodes die with doc at the end of this call, so the text is kept and parsed again for a
    // layer or a group.
    map->text = text;
    pugi::xml_document doc;
    if (!tmx_parse_xml(text, &doc, error)) return false;
    pugi::xml_node root = doc.child("map");
    if (!root) return tmx_fail(error, "no <map> element: not a Tiled map");
    map->orientation = root.attribute("orientation").value();
    if (map->orientation != "orthogonal")
      return tmx_fail(error, "the map is " + (map->orientation.empty() ? std::string("of no orientation")
                                                                        : tmx_quote(map->orientation.c_str())) +
                                 "; only orthogonal maps are read");
    int infinite = 0;
    if (!tmx_int_attr(root, "width", 0, 1 << 24, &map->width, true, error) ||
        !tmx_int_attr(root, "height", 0, 1 << 24, &map->height, true, error) ||
        !tmx_int_attr(root, "tilewidth", 1, 1 << 16, &map->tile_w, true, error) ||
        !tmx_int_attr(root, "tileheight", 1, 1 << 16, &map->tile_h, true, error) ||
        !tmx_int_attr(root, "infinite", 0, 1, &infinite, false, error))
      return false;
    map->infinite = infinite;
    for (pugi::xml_node node : root.children("tileset")) {
      map->tilesets.emplace_back();
      if (!tmx_read_tileset(node, *map, read, &map->tilesets.back(), error)) return false;
      const TmxTileset& set = map->tilesets.back();
      // A tileset of no tiles is left out, as firstgid 500 with a count of 0 would raise max_gid
      // to 499. Taking the maximum makes the order of the tilesets irrelevant.
      if (set.tilecount) map->max_gid = std::max(map->max_gid, set.firstgid + set.tilecount - 1);
    }
    return true;
  });
}

bool tmx_load(const std::string& path, TmxMap* map, std::string* error) {
  std::string text;
  return tmx_read_file(path, &text, error) && tmx_parse_map(path, text, tmx_read_file, map, error);
}

bool tmx_read_layer(const TmxMap& map, const char* name, TmxLayer* layer, std::string* error) {
  return tmx_guard(error, "reading layer " + tmx_quote(name ? name : ""), [&] {
    pugi::xml_document doc;
    if (!tmx_parse_xml(map.text, &doc, error)) return false;
    pugi::xml_node node = tmx_find(doc.child("map"), "layer", name ? name : "");
    if (!node) return tmx_fail(error, "no tile layer named " + tmx_quote(name ? name : ""));
    pugi::xml_node data = node.child("data");
    if (!data) return tmx_fail(error, "layer " + tmx_quote(name) + " has no <data>");
    // Tiled writes offsets as decimals; whole pixels are what a stage unit can hold, and
    // any text ("1e10", "nan") truncates to one.
    int offset_x = engine_trunc(node.attribute("offsetx").as_double());
    int offset_y = engine_trunc(node.attribute("offsety").as_double());
    Grid box{};
    bool chunked = bool(data.child("chunk"));
    if (chunked || map.infinite) {
      if (!tmx_chunks_box(data, &box, error)) return false;
    } else {
      // The map's size is the default for a layer that states none; the size check also catches a
      // map of width 0, which the header allows.
      box.width = map.width;
      box.height = map.height;
      if (!tmx_int_attr(node, "width", 0, 1 << 24, &box.width, false, error) ||
          !tmx_int_attr(node, "height", 0, 1 << 24, &box.height, false, error) ||
          !tmx_check_size(box.width, box.height, "a layer", error))
        return false;
    }
    layer->width = box.width;
    layer->height = box.height;
    // Worked out in 64 bits, then clamped to int, since a position near 2^30 times a tile of 2^16
    // far exceeds it. A box at -16 with tiles of 32 and an offset of 8 starts at -504.
    layer->x = int(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, (long long)box.x * map.tile_w + offset_x)));
    layer->y = int(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, (long long)box.y * map.tile_h + offset_y)));
    std::string why;
    if (!chunked) {
      if (!tmx_read_grid(map, data, box, &layer->cells, &why)) return tmx_fail(error, "layer " + tmx_quote(name) + ": " + why);
      return true;
    }
    // Each chunk goes into the box as soon as it is decoded: the layer costs the box and one
    // chunk at a time, and the chunks' cells in all were bounded with the box.
    layer->cells.assign(size_t(box.width) * size_t(box.height), 0);
    std::vector<uint32_t> ids;
    for (pugi::xml_node chunk : data.children("chunk")) {
      Grid grid{};
      if (!tmx_chunk_grid(chunk, &grid, &why)) return tmx_fail(error, "layer " + tmx_quote(name) + ": " + why);
      // A chunk carries the data's encoding; its text is the chunk's own.
      pugi::xml_document holder;
      // tmx_read_grid takes encoding, compression and text from one node, but here the first two
      // sit on the data element and the text in the chunk; a scratch node brings them together.
      pugi::xml_node copy = holder.append_child("data");
      for (pugi::xml_attribute a : data.attributes()) copy.append_attribute(a.name()) = a.value();
      for (pugi::xml_node c : chunk.children()) copy.append_copy(c);
      ids.clear();
      if (!tmx_read_grid(map, copy, grid, &ids, &why))
        return tmx_fail(error, "layer " + tmx_quote(name) + ", chunk at (" + std::to_string(grid.x) + ", " +
                                   std::to_string(grid.y) + "): " + why);
      for (size_t i = 0; i < ids.size(); i++) {
        // The box starts at the smallest x and y, so neither difference is negative. In a box at
        // (-16, 0) 32 wide, index 17 of a 16 x 16 chunk at (0, 0) falls in row 1, column 17, which
        // is cell 49.
        size_t row = size_t(grid.y - box.y) + i / size_t(grid.width), col = size_t(grid.x - box.x) + i % size_t(grid.width);
        // Overlapping chunks: the later one wins, as Tiled reads them.
        layer->cells[row * size_t(box.width) + col] = ids[i];
      }
    }
    return true;
  });
}

bool tmx_read_objects(const TmxMap& map, const char* name, std::vector<MapObject>* objects, std::string* error) {
  return tmx_guard(error, "reading the objects", [&] {
    pugi::xml_document doc;
    if (!tmx_parse_xml(map.text, &doc, error)) return false;
    pugi::xml_node group = tmx_find(doc.child("map"), "objectgroup", name ? name : "");
    if (!group) return tmx_fail(error, "no object group named " + tmx_quote(name ? name : ""));
    for (pugi::xml_node node : group.children("object")) {
      MapObject o = {};
      tmx_copy(o.name, sizeof o.name, node.attribute("name").value());
      pugi::xml_attribute type = node.attribute("type");
      if (!type) type = node.attribute("class");
      tmx_copy(o.type, sizeof o.type, type.value());
      o.x = node.attribute("x").as_float();
      o.y = node.attribute("y").as_float();
      o.w = node.attribute("width").as_float();
      o.h = node.attribute("height").as_float();
      o.gid = node.attribute("gid").as_uint() & ~TMX_FLIP_BITS;
      if (o.gid) {
        // A tile object without a size has its tile's; Tiled puts its y at the bottom edge.
        const TmxTileset* set = tmx_tileset_of(map, o.gid);
        if (!node.attribute("width") && set) o.w = float(set->tile_w);
        if (!node.attribute("height") && set) o.h = float(set->tile_h);
        // This must follow the height's default: a tile object at y 64 with no height of its own
        // and tiles 16 high ends with h 16 and y 48.
        o.y -= o.h;
      }
      objects->push_back(o);
    }
    return true;
  });
}

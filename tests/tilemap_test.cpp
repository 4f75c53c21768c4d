// Levels from Tiled: maps that Tiled itself wrote in every layer encoding, read into tile
// map entities and checked cell by cell against the CSV data of the same map; the objects
// of object groups; the tileset looked up by name on every pass; and bad input, each with
// its clear message and nothing left behind. No window: nothing here draws.
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/image/image.h"
#include "engine/tilemap/tilemap.h"
#include "tests/engine_seam.h"
#include "tests/support.h"

using namespace tmtest;

// Every allocation through new above this many bytes fails, as it would under a memory
// limit (ulimit -v): ASan's allocator cannot run under a real one. SIZE_MAX: no cap.
static std::atomic<size_t> g_new_cap{SIZE_MAX};

void* operator new(size_t size) {
  if (size > g_new_cap.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* block = malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }

namespace {

// A cap on new for the life of the object.
struct NewCap {
  explicit NewCap(size_t bytes) { g_new_cap = bytes; }
  ~NewCap() { g_new_cap = SIZE_MAX; }
};

const std::string kMaps = tmtest::source_path("/tests/maps/");

// The cells a map's CSV data says, by a reader of its own: the layer's <data> (or its
// chunks, placed in their bounding box), flip bits masked off.
struct Expected {
  int x = 0, y = 0, width = 0, height = 0;  // x, y in cells
  std::vector<uint32_t> cells;
};

std::vector<uint32_t> numbers(const std::string& text) {
  std::vector<uint32_t> out;
  for (size_t at = text.find_first_of("0123456789"); at != std::string::npos;
       at = text.find_first_of("0123456789", at)) {
    size_t end = text.find_first_not_of("0123456789", at);
    out.push_back(uint32_t(std::stoull(text.substr(at, end - at))) & 0x0FFFFFFFu);
    at = end;
  }
  return out;
}

// The value of attribute `name` in the element text `tag`.
int attribute(const std::string& tag, const std::string& name) {
  size_t at = tag.find(" " + name + "=\"");
  EXPECT_NE(at, std::string::npos) << name << " in " << tag;
  return at == std::string::npos ? 0 : std::stoi(tag.substr(at + name.size() + 3));
}

Expected csv_cells(const std::string& map, const std::string& layer) {
  std::string text = read_file(kMaps + map + "-csv.tmx");
  size_t at = text.find("name=\"" + layer + "\"");
  EXPECT_NE(at, std::string::npos);
  std::string body = text.substr(at, text.find("</layer>", at) - at);
  Expected e;
  if (body.find("<chunk") == std::string::npos) {
    e.width = attribute(body, "width");
    e.height = attribute(body, "height");
    e.cells = numbers(body.substr(body.find("<data")));  // <data encoding="csv"> holds no digit
    return e;
  }
  struct Chunk {
    int x, y, w, h;
    std::vector<uint32_t> ids;
  };
  std::vector<Chunk> chunks;
  for (size_t c = body.find("<chunk"); c != std::string::npos; c = body.find("<chunk", c + 1)) {
    size_t close = body.find('>', c), end = body.find("</chunk>", c);
    std::string tag = body.substr(c, close - c);
    chunks.push_back({attribute(tag, "x"), attribute(tag, "y"), attribute(tag, "width"), attribute(tag, "height"),
                      numbers(body.substr(close + 1, end - close - 1))});
  }
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (const Chunk& c : chunks) {
    x0 = std::min(x0, c.x), y0 = std::min(y0, c.y);
    x1 = std::max(x1, c.x + c.w), y1 = std::max(y1, c.y + c.h);
  }
  e = Expected{x0, y0, x1 - x0, y1 - y0, std::vector<uint32_t>(size_t(x1 - x0) * size_t(y1 - y0))};
  for (const Chunk& c : chunks)
    for (size_t i = 0; i < c.ids.size(); i++)
      e.cells[size_t(c.y - y0 + int(i) / c.w) * size_t(e.width) + size_t(c.x - x0 + int(i) % c.w)] = c.ids[i];
  return e;
}

class TilemapTest : public EngineFixture {
 protected:
  void SetUp() override {
    g_time_step = 1.0;
    table_start();
  }
  static void name_image(int slot, const char* name, int size) { image_slot_named(slot, name, size, size, 12); }
};

struct EncodingCase {
  const char* map;
  const char* encoding;
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.map << "-" << c.encoding << ".tmx"; }

class TilemapEncodingTest : public TilemapTest, public ::testing::WithParamInterface<EncodingCase> {};

// Tiled's csv, <tile> elements, base64, zlib, gzip and zstd, fixed and infinite maps: the
// entity's cells are the CSV data's, its place the layer's (chunks' bounding box) in map pixels.
TEST_P(TilemapEncodingTest, CellsMatchTheMapsOwnCsv) {
  const EncodingCase& c = GetParam();
  std::string path = kMaps + c.map + "-" + c.encoding + ".tmx";
  const char* layers[] = {"ground", "walls"};
  for (const char* layer : layers) {
    if (std::string(c.map) == "infinite" && std::string(layer) == "walls") continue;
    SCOPED_TRACE(path + " " + layer);
    Expected want = csv_cells(c.map, layer);
    Entity* e = tilemap_load_tmx(path.c_str(), layer);
    ASSERT_NE(e, nullptr) << (BoxLog::taken().empty() ? "" : BoxLog::taken().back());
    ASSERT_NE(e->map, nullptr);
    EXPECT_EQ(e->team, ENTITY_TEAM_TILEMAP);
    EXPECT_EQ(e->x, want.x * 16);
    EXPECT_EQ(e->y, want.y * 16);
    ASSERT_EQ(e->map->width, want.width);
    ASSERT_EQ(e->map->height, want.height);
    const int32_t* cells = entity_tilemap_cells(e->map);
    for (int i = 0; i < want.width * want.height; i++)
      ASSERT_EQ(uint32_t(cells[i]), want.cells[size_t(i)]) << "cell " << i % want.width << ", " << i / want.width;
  }
  EXPECT_TRUE(BoxLog::taken().empty());
}

INSTANTIATE_TEST_SUITE_P(Tiled, TilemapEncodingTest,
                         ::testing::Values(EncodingCase{"level", "csv"}, EncodingCase{"level", "xml"},
                                           EncodingCase{"level", "base64"}, EncodingCase{"level", "zlib"},
                                           EncodingCase{"level", "gzip"}, EncodingCase{"level", "zstd"},
                                           EncodingCase{"infinite", "csv"}, EncodingCase{"infinite", "xml"},
                                           EncodingCase{"infinite", "base64"}, EncodingCase{"infinite", "zlib"},
                                           EncodingCase{"infinite", "gzip"}, EncodingCase{"infinite", "zstd"}),
                         [](const auto& info) { return std::string(info.param.map) + "_" + info.param.encoding; });

// The fixtures hold what the test says they do: flipped ids, both tilesets, chunks left
// of and above the origin.
TEST_F(TilemapTest, TheFixturesCoverFlipsTwoTilesetsAndNegativeChunks) {
  Entity* level = tilemap_load_tmx((kMaps + "level-zstd.tmx").c_str(), "ground");
  ASSERT_NE(level, nullptr);
  const int32_t* cells = entity_tilemap_cells(level->map);
  EXPECT_EQ(cells[1 * 6 + 1], 3);    // written 2147483651: horizontally flipped 3
  EXPECT_EQ(cells[3 * 6 + 3], 10);   // vertically flipped 10, from the external tileset
  EXPECT_EQ(cells[4 * 6 + 5], 1);    // diagonally flipped 1
  EXPECT_EQ(cells[1 * 6 + 4], 9);    // the external tileset's first tile
  Entity* infinite = tilemap_load_tmx((kMaps + "infinite-zstd.tmx").c_str(), "ground");
  ASSERT_NE(infinite, nullptr);
  EXPECT_EQ(infinite->x, -256);
  EXPECT_EQ(infinite->y, -256);
  EXPECT_EQ(infinite->map->width, 48);
  EXPECT_EQ(infinite->map->height, 32);
  EXPECT_EQ(entity_tilemap_cells(infinite->map)[15 * 48 + 0], 3);  // chunk (-16, -16), its bottom row
  EXPECT_EQ(entity_tilemap_cells(infinite->map)[16 * 48 + 32], 6); // chunk (16, 0), its top row
  EXPECT_EQ(entity_tilemap_cells(infinite->map)[31 * 48 + 0], 0);  // no chunk there
}

// hits[id] = 1 exactly for the tiles whose `solid` is true, across both tilesets, one byte
// per id up to the highest the tilesets give.
TEST_F(TilemapTest, SolidTilesAreHits) {
  Entity* e = tilemap_load_tmx((kMaps + "level-gzip.tmx").c_str(), "walls");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(entity_tilemap_bytes(6, 5, 13), entity_tilemap_bytes(e->map->width, e->map->height, 13));
  const uint8_t* hits = entity_tilemap_hits(e->map);
  for (int id = 0; id <= 12; id++) EXPECT_EQ(hits[id], id == 3 || id == 6 || id == 10 ? 1 : 0) << "id " << id;
}

// The tileset is the image named after the file's stem, looked up quietly on every pass:
// -1 while none is loaded, its slot once one is, -1 again when it goes.
TEST_F(TilemapTest, TheTilesetFollowsTheImageOfTheMapsName) {
  Entity* e = tilemap_load_tmx((kMaps + "level-csv.tmx").c_str(), "ground");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->map->tileset, -1);
  entity_update_all();
  EXPECT_EQ(e->map->tileset, -1);
  name_image(40, "level-cs", 16);  // a prefix is not the name
  name_image(41, "level-csv", 16);
  entity_update_all();
  EXPECT_EQ(e->map->tileset, 41);
  image_slot_free(41);
  entity_update_all();
  EXPECT_EQ(e->map->tileset, -1);
  image_slot_free(40);
  EXPECT_TRUE(BoxLog::taken().empty());  // the lookup is quiet
}

// A map loaded after its pack has its tileset at once, and blocks sprites on solid tiles only.
TEST_F(TilemapTest, ALoadedMapBlocksOnSolidTilesOnly) {
  name_image(42, "level-xml", 16);
  Entity* e = tilemap_load_tmx((kMaps + "level-xml.tmx").c_str(), "walls");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->map->tileset, 42);
  entity_create([] { return 1; });
  Entity* s = g_entity_last;
  s->team = ENTITY_TEAM_SPRITE;
  s->half_w = s->half_h = 4;
  s->x = 8, s->y = 8;  // cell (0, 0): 3, solid
  EXPECT_TRUE(entity_collides(s));
  s->x = 40, s->y = 40;  // cell (2, 2): 12, not solid
  EXPECT_FALSE(entity_collides(s));
  s->x = 5 * 16 + 8, s->y = 2 * 16 + 8;  // cell (5, 2): 6, solid
  EXPECT_TRUE(entity_collides(s));
  s->x = 24, s->y = 24;  // cell (1, 1): empty
  EXPECT_FALSE(entity_collides(s));
  image_slot_free(42);
}

// ---- Objects ----

TEST_F(TilemapTest, ObjectsOfAGroup) {
  for (const char* encoding : {"csv", "zstd"}) {
    std::string path = kMaps + "level-" + encoding + ".tmx";
    MapObject out[8] = {};
    ASSERT_EQ(tilemap_objects(path.c_str(), "things", out, 8), 4);
    struct Want {
      const char* name;
      const char* type;
      float x, y, w, h;
      uint32_t gid;
    } want[] = {{"hero", "start", 24, 40, 16, 16, 0},
                {"coin", "pickup", 48, 48, 16, 16, 11},  // a tile object: y up by its height
                {"gem", "", 64, 0, 32, 32, 10},          // flipped: the bit masked off
                {"spawn", "", 8, 12, 0, 0, 0}};          // a point
    for (int i = 0; i < 4; i++) {
      SCOPED_TRACE(want[i].name);
      EXPECT_STREQ(out[i].name, want[i].name);
      EXPECT_STREQ(out[i].type, want[i].type);
      EXPECT_EQ(out[i].x, want[i].x);
      EXPECT_EQ(out[i].y, want[i].y);
      EXPECT_EQ(out[i].w, want[i].w);
      EXPECT_EQ(out[i].h, want[i].h);
      EXPECT_EQ(out[i].gid, want[i].gid);
    }
  }
  EXPECT_TRUE(BoxLog::taken().empty());
}

TEST_F(TilemapTest, ObjectCountsBeyondMaxAndNestedGroups) {
  std::string path = kMaps + "level-base64.tmx";
  MapObject out[3] = {};
  strcpy(out[2].name, "untouched");
  EXPECT_EQ(tilemap_objects(path.c_str(), "things", out, 2), 4);  // all counted, two written
  EXPECT_STREQ(out[1].name, "coin");
  EXPECT_STREQ(out[2].name, "untouched");
  EXPECT_EQ(tilemap_objects(path.c_str(), "empty", out, 3), 0);
  EXPECT_EQ(tilemap_objects(path.c_str(), "nested", out, 3), 1);  // inside a group layer
  EXPECT_STREQ(out[0].name, "door");
  EXPECT_STREQ(out[0].type, "exit");
  EXPECT_TRUE(BoxLog::taken().empty());
  EXPECT_EQ(tilemap_objects(path.c_str(), "nope", out, 3), -1);
  ASSERT_EQ(BoxLog::taken().size(), 1u);
  EXPECT_NE(BoxLog::taken()[0].find(path), std::string::npos);
  EXPECT_NE(BoxLog::taken()[0].find("no object group named \"nope\""), std::string::npos);
}

TEST_F(TilemapTest, ClassStandsForType) {
  TempDir dir;
  FILE* f = fopen("c.tmx", "w");
  fputs("<map orientation=\"orthogonal\" width=\"1\" height=\"1\" tilewidth=\"8\" tileheight=\"8\">"
        "<objectgroup name=\"g\"><object name=\"a\" class=\"door\" x=\"1.5\" y=\"2\"/></objectgroup></map>", f);
  fclose(f);
  MapObject out[1];
  ASSERT_EQ(tilemap_objects("c.tmx", "g", out, 1), 1);
  EXPECT_STREQ(out[0].type, "door");
  EXPECT_EQ(out[0].x, 1.5f);
}

// ---- Bad input ----

std::string zlib_of(size_t zeros) {
  std::vector<uint8_t> raw(zeros, 0);
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(size);
  compress(packed.data(), &size, raw.data(), uLong(raw.size()));
  packed.resize(size);
  std::string text;
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < packed.size(); i += 3) {
    uint32_t n = uint32_t(packed[i]) << 16 | (i + 1 < packed.size() ? packed[i + 1] << 8 : 0) |
                 (i + 2 < packed.size() ? packed[i + 2] : 0);
    text += digits[n >> 18 & 63];
    text += digits[n >> 12 & 63];
    text += i + 1 < packed.size() ? digits[n >> 6 & 63] : '=';
    text += i + 2 < packed.size() ? digits[n & 63] : '=';
  }
  return text;
}

// A 2 x 2 map of one 4-tile tileset around the given layer data (and map attributes).
std::string small_map(const std::string& data, const std::string& attrs = "width=\"2\" height=\"2\"",
                      const std::string& tileset = "<tileset firstgid=\"1\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"4\"/>") {
  return "<?xml version=\"1.0\"?><map orientation=\"orthogonal\" " + attrs +
         " tilewidth=\"8\" tileheight=\"8\">" + tileset + "<layer name=\"ground\" " + attrs + ">" + data +
         "</layer></map>";
}

struct BadCase {
  const char* what;
  std::string text;      // the map's contents ("" for the special paths)
  std::string path;      // "map.tmx" unless a special file
  const char* layer;
  const char* message;   // a fragment the box must hold
};

std::string nested_groups(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; i++) open += "<group>", close += "</group>";
  return "<map orientation=\"orthogonal\" width=\"1\" height=\"1\" tilewidth=\"8\" tileheight=\"8\">" + open +
         close + "</map>";
}

// A 60000 x 50000 sheet cut in 1 x 1 tiles, with no tile count: 3e9 tiles.
const std::string kHugeSheet =
    "<tileset firstgid=\"1\" name=\"huge\" tilewidth=\"1\" tileheight=\"1\">"
    "<image source=\"huge.png\" width=\"60000\" height=\"50000\"/>";
const std::string kSolidFirst =
    "<tile id=\"0\"><properties><property name=\"solid\" type=\"bool\" value=\"true\"/></properties></tile>";

// Three chunks of 4096 x 2048 zeros at the origin: their box is a legal layer, but they
// hold half as many cells again as a layer may.
std::string three_overlapping_chunks() {
  std::string zeros = zlib_of(size_t(4096) * 2048 * 4), chunks;
  for (int i = 0; i < 3; i++) chunks += "<chunk x=\"0\" y=\"0\" width=\"4096\" height=\"2048\">" + zeros + "</chunk>";
  return "<data encoding=\"base64\" compression=\"zlib\">" + chunks + "</data>";
}

TEST_F(TilemapTest, BadInputGetsOneClearMessageAndNothingElse) {
  TempDir dir;
  ASSERT_EQ(mkfifo("fifo.tmx", 0600), 0);
  ASSERT_EQ(mkdir("folder.tmx", 0700), 0);
  const BadCase cases[] = {
      {"malformed XML", "<map orientation=\"orthogonal\"><layer", "map.tmx", "ground", "malformed XML"},
      {"not a map", "<tileset/>", "map.tmx", "ground", "not a Tiled map"},
      {"isometric", "<map orientation=\"isometric\" width=\"1\" height=\"1\" tilewidth=\"8\" tileheight=\"8\"/>",
       "map.tmx", "ground", "only orthogonal maps"},
      {"unknown encoding", small_map("<data encoding=\"hex\">00</data>"), "map.tmx", "ground",
       "unknown encoding \"hex\""},
      {"unknown compression", small_map("<data encoding=\"base64\" compression=\"lzma\">AAAA</data>"), "map.tmx",
       "ground", "unknown compression \"lzma\""},
      {"bad base64", small_map("<data encoding=\"base64\">AA*A</data>"), "map.tmx", "ground", "bad base64"},
      {"base64 cut", small_map("<data encoding=\"base64\">AAAAA</data>"), "map.tmx", "ground", "bad base64"},
      {"short base64", small_map("<data encoding=\"base64\">AAAAAAAAAAA=</data>"), "map.tmx", "ground",
       "decodes to 8 bytes, expected 16"},
      {"short zlib", small_map("<data encoding=\"base64\" compression=\"zlib\">" + zlib_of(12) + "</data>"),
       "map.tmx", "ground", "does not decompress to exactly 16 bytes"},
      {"zlib bomb", small_map("<data encoding=\"base64\" compression=\"zlib\">" + zlib_of(8 << 20) + "</data>"),
       "map.tmx", "ground", "does not decompress to exactly 16 bytes"},
      {"zlib named gzip", small_map("<data encoding=\"base64\" compression=\"gzip\">" + zlib_of(16) + "</data>"),
       "map.tmx", "ground", "gzip layer data is damaged"},
      {"cells overflow", small_map("<data encoding=\"csv\">1</data>", "width=\"70000\" height=\"70000\""),
       "map.tmx", "ground", "70000 x 70000 cells overflows"},
      {"width beyond int", small_map("<data encoding=\"csv\">1</data>", "width=\"99999999999\" height=\"1\""),
       "map.tmx", "ground", "width=\"99999999999\" is not a whole number"},
      {"csv short", small_map("<data encoding=\"csv\">1,2,3</data>"), "map.tmx", "ground", "holds 3 ids, expected 4"},
      {"csv long", small_map("<data encoding=\"csv\">1,2,3,4,1</data>"), "map.tmx", "ground", "more than 4 ids"},
      {"csv junk", small_map("<data encoding=\"csv\">1,x,3,4</data>"), "map.tmx", "ground", "other than tile ids"},
      {"tiles short", small_map("<data><tile/><tile gid=\"1\"/></data>"), "map.tmx", "ground",
       "holds 2 <tile> elements, expected 4"},
      {"id beyond", small_map("<data encoding=\"csv\">1,2,3,99</data>"), "map.tmx", "ground",
       "cell (1, 1) holds tile id 99, beyond the tilesets (highest id 4)"},
      {"a sheet of 3e9 tiles and a solid one",
       small_map("<data encoding=\"csv\">1,1,1,1</data>", "width=\"2\" height=\"2\"", kHugeSheet + kSolidFirst + "</tileset>"),
       "map.tmx", "ground", "tileset \"huge\": its 3000000000 tiles from id 1 would pass the highest tile id a map may have, 16777216"},
      {"a sheet of 3e9 tiles", small_map("<data encoding=\"csv\">1,1,1,1</data>", "width=\"2\" height=\"2\"", kHugeSheet + "</tileset>"),
       "map.tmx", "ground", "its 3000000000 tiles from id 1 would pass the highest tile id a map may have"},
      {"ids from past the limit",
       small_map("<data encoding=\"csv\">0,0,0,0</data>", "width=\"2\" height=\"2\"",
                 "<tileset firstgid=\"16777215\" name=\"far\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"4\"/>"),
       "map.tmx", "ground", "tileset \"far\": its 4 tiles from id 16777215 would pass the highest tile id"},
      {"a tile count past the sheet",
       small_map("<data encoding=\"csv\">1,2,3,4</data>", "width=\"2\" height=\"2\"",
                 "<tileset firstgid=\"1\" name=\"s\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"5\">"
                 "<image source=\"s.png\" width=\"16\" height=\"16\"/></tileset>"),
       "map.tmx", "ground", "tileset \"s\": tilecount=\"5\" is more tiles than its 16 x 16 image holds (4)"},
      {"a tile past the sheet",
       small_map("<data encoding=\"csv\">1,2,3,4</data>", "width=\"2\" height=\"2\"",
                 "<tileset firstgid=\"1\" name=\"s\" tilewidth=\"8\" tileheight=\"8\">"
                 "<image source=\"s.png\" width=\"16\" height=\"17\"/><tile id=\"4\"/></tileset>"),
       "map.tmx", "ground", "tileset \"s\": tile id 4 lies outside its 16 x 17 image (4 tiles)"},
      {"overlapping chunks past a layer's cells",
       small_map(three_overlapping_chunks(), "width=\"4096\" height=\"2048\" infinite=\"1\""), "map.tmx", "ground",
       "the chunks hold more than 16777216 cells in all, the limit of a layer"},
      {"missing tsx", small_map("<data encoding=\"csv\">1,2,3,4</data>", "width=\"2\" height=\"2\"",
                                "<tileset firstgid=\"1\" source=\"nope.tsx\"/>"),
       "map.tmx", "ground", "tileset nope.tsx: cannot open nope.tsx: No such file"},
      {"missing layer", small_map("<data encoding=\"csv\">1,2,3,4</data>"), "map.tmx", "walls",
       "no tile layer named \"walls\""},
      {"deep groups", nested_groups(400000), "map.tmx", "ground", "no tile layer named \"ground\""},
      {"stem too long", small_map("<data encoding=\"csv\">1,2,3,4</data>"), std::string(33, 'm') + ".tmx", "ground",
       "is not an image name (1 to 32 characters)"},
      {"FIFO", "", "fifo.tmx", "ground", "cannot read fifo.tmx: not a plain file"},
      {"folder", "", "folder.tmx", "ground", "cannot read folder.tmx: it is a folder"},
      {"no file", "", "none.tmx", "ground", "cannot open none.tmx: No such file"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.text.empty()) {
      FILE* f = fopen(c.path.c_str(), "w");
      fwrite(c.text.data(), 1, c.text.size(), f);
      fclose(f);
    }
    BoxLog::install();
    unsigned entities = g_entity_count.load();
    int32_t live = g_mem_live.load();
    EXPECT_EQ(tilemap_load_tmx(c.path.c_str(), c.layer), nullptr);
    std::vector<std::string> boxes = BoxLog::taken();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Could not load map '" + c.path + "'"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(c.message), std::string::npos) << boxes[0];
    EXPECT_EQ(g_entity_count.load(), entities);
    EXPECT_EQ(g_mem_live.load(), live);
  }
}

void write_map(const char* path, const std::string& text) {
  FILE* f = fopen(path, "w");
  ASSERT_NE(f, nullptr);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

// A sheet without a tile count holds the whole tiles its stated size does (margin 1,
// spacing 2: 36 x 36 holds 2 x 2 of 16 x 16), and ids stop there.
TEST_F(TilemapTest, ASheetWithoutACountHoldsWhatItsSizeHolds) {
  TempDir dir;
  std::string sheet = "<tileset firstgid=\"1\" name=\"p\" tilewidth=\"16\" tileheight=\"16\" margin=\"1\" spacing=\"2\">"
                      "<image source=\"p.png\" width=\"36\" height=\"36\"/></tileset>";
  write_map("fits.tmx", small_map("<data encoding=\"csv\">1,2,3,4</data>", "width=\"2\" height=\"2\"", sheet));
  write_map("past.tmx", small_map("<data encoding=\"csv\">1,2,3,5</data>", "width=\"2\" height=\"2\"", sheet));
  Entity* e = tilemap_load_tmx("fits.tmx", "ground");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->map->tiles, 5);  // hit bytes for ids 0 to 4
  EXPECT_TRUE(BoxLog::taken().empty());
  EXPECT_EQ(tilemap_load_tmx("past.tmx", "ground"), nullptr);
  ASSERT_EQ(BoxLog::taken().size(), 1u);
  EXPECT_NE(BoxLog::taken()[0].find("holds tile id 5, beyond the tilesets (highest id 4)"), std::string::npos);
}

// Layer offsets are decimals in the file: each truncates toward zero, and what no int
// holds saturates (NaN and junk count as 0), as every double the engine turns to an int.
TEST_F(TilemapTest, LayerOffsetsTruncateAndSaturate) {
  TempDir dir;
  const struct {
    const char* text;
    int at;
  } cases[] = {{"7.9", 7},        {"-7.9", -7},  {"1e10", INT_MAX}, {"-1e10", INT_MIN},
               {"nan", 0},        {"inf", INT_MAX}, {"-inf", INT_MIN}, {"junk", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string attrs = std::string("width=\"2\" height=\"2\" offsetx=\"") + c.text + "\" offsety=\"" + c.text + "\"";
    write_map("offset.tmx", small_map("<data encoding=\"csv\">1,2,3,4</data>", attrs));
    Entity* e = tilemap_load_tmx("offset.tmx", "ground");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->x, c.at);
    EXPECT_EQ(e->y, c.at);
  }
  EXPECT_TRUE(BoxLog::taken().empty());
}

// Memory running out while a valid 1024 x 1024 layer decompresses (every allocation of
// new over 1 MB fails, as under a memory limit): one error naming the file, no exception
// out of the engine, nothing kept; plain and chunked layers alike.
TEST_F(TilemapTest, MemoryRunningOutIsOneErrorNamingTheFile) {
  TempDir dir;
  std::string zeros = zlib_of(size_t(1024) * 1024 * 4);
  write_map("big.tmx", small_map("<data encoding=\"base64\" compression=\"zlib\">" + zeros + "</data>",
                                 "width=\"1024\" height=\"1024\""));
  write_map("chunks.tmx",
            small_map("<data encoding=\"base64\" compression=\"zlib\"><chunk x=\"0\" y=\"0\" width=\"1024\" "
                      "height=\"1024\">" + zeros + "</chunk></data>",
                      "width=\"1024\" height=\"1024\" infinite=\"1\""));
  for (const char* path : {"big.tmx", "chunks.tmx"}) {
    SCOPED_TRACE(path);
    BoxLog::install();
    int32_t live = g_mem_live.load();
    unsigned entities = g_entity_count.load();
    {
      NewCap cap(1 << 20);
      EXPECT_EQ(tilemap_load_tmx(path, "ground"), nullptr);
    }
    ASSERT_EQ(BoxLog::taken().size(), 1u);
    EXPECT_EQ(BoxLog::taken()[0], std::string("Could not load map '") + path + "': out of memory reading layer \"ground\"");
    EXPECT_EQ(g_mem_live.load(), live);
    EXPECT_EQ(g_entity_count.load(), entities);
    BoxLog::install();
    EXPECT_NE(tilemap_load_tmx(path, "ground"), nullptr) << "the same map loads without the cap";
  }
}

// The decompressors stop at the layer's size: a bomb never grows the buffer past it.
TEST(TmxDecode, DecompressionIsBoundedToTheLayer) {
  std::vector<uint8_t> zeros(1 << 20, 0), packed(compressBound(1 << 20));
  uLongf size = packed.size();
  ASSERT_EQ(compress(packed.data(), &size, zeros.data(), zeros.size()), Z_OK);
  packed.resize(size);
  std::vector<uint8_t> out;
  EXPECT_FALSE(tmx_inflate(packed, false, 4096, &out));
  EXPECT_LE(out.size(), 4096u);
  EXPECT_TRUE(tmx_inflate(packed, false, 1 << 20, &out));
  EXPECT_EQ(out, zeros);
  EXPECT_FALSE(tmx_inflate(packed, false, (1 << 20) + 4, &out));  // one id short
  EXPECT_FALSE(tmx_inflate(packed, true, 1 << 20, &out));         // zlib is not gzip
}

// A stream whose end comes in a block after the last byte of output (a full flush, then
// an empty final block): the layer's size is filled before the stream is seen to end.
TEST(TmxDecode, AStreamThatEndsAfterFillingTheLayerIsWhole) {
  std::vector<uint8_t> raw(10000);
  for (size_t i = 0; i < raw.size(); i++) raw[i] = uint8_t(i * 7 + i / 13);
  std::vector<uint8_t> packed(20000);
  z_stream z = {};
  ASSERT_EQ(deflateInit(&z, 6), Z_OK);
  z.next_in = raw.data();
  z.avail_in = uInt(raw.size());
  z.next_out = packed.data();
  z.avail_out = uInt(packed.size());
  ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  packed.resize(z.total_out);
  deflateEnd(&z);
  std::vector<uint8_t> out;
  EXPECT_TRUE(tmx_inflate(packed, false, raw.size(), &out));
  EXPECT_EQ(out, raw);
}

TEST(TmxDecode, Base64SkipsWhitespaceAndRefusesJunk) {
  std::vector<uint8_t> out;
  ASSERT_TRUE(tmx_base64("\n  AQID\n  BA==\n", 15, &out));
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_FALSE(tmx_base64("AQ=D", 4, &out));  // data after padding
  EXPECT_FALSE(tmx_base64("AQI-", 4, &out));
  EXPECT_FALSE(tmx_base64("A", 1, &out));
}

}  // namespace

namespace {

// Jumper's level, as Tiled wrote it: its planks' tile has the property `oneway`, and a
// tile marked both ways is one-way. A sprite falls onto a plank and stands on it, and jumps
// up through it.
TEST_F(TilemapTest, OneWayTilesFromTiledBlockOnlyFromAbove) {
  std::string path = tmtest::source_path("/examples/jumper/level.tmx");
  name_image(43, "level", 16);
  Entity* e = tilemap_load_tmx(path.c_str(), "ground");
  ASSERT_NE(e, nullptr);
  const uint8_t* hits = entity_tilemap_hits(e->map);
  EXPECT_EQ(std::vector<int>(hits, hits + 5), (std::vector<int>{0, 0, 1, 1, ENTITY_TILE_ONEWAY}));
  entity_create([] { return 1; });
  Entity* s = g_entity_last;
  s->team = ENTITY_TEAM_SPRITE;
  s->half_w = 6, s->half_h = 8;
  s->x = 80, s->y = 100;  // above the left plank, whose top is at 176
  g_entity_current = s;
  EXPECT_EQ(entity_move_slide(0, 200), ENTITY_HIT_BOTTOM);
  EXPECT_DOUBLE_EQ(s->y + s->half_h, 176);
  s->y = 216;  // on the floor, under the plank
  EXPECT_EQ(entity_move_slide(0, -100), 0);
  EXPECT_DOUBLE_EQ(s->y, 116);
  g_image_used[43] = 0;
  // Both properties on one tile: one-way.
  TempDir dir;
  std::string map = read_file(path);
  size_t oneway = map.find("name=\"oneway\"");
  ASSERT_NE(oneway, std::string::npos);
  map.insert(oneway - strlen("<property "), "<property name=\"solid\" type=\"bool\" value=\"true\"/>\n    ");
  FILE* out = fopen("both.tmx", "w");
  ASSERT_NE(out, nullptr);
  fputs(map.c_str(), out);
  fclose(out);
  Entity* both = tilemap_load_tmx("both.tmx", "ground");
  ASSERT_NE(both, nullptr) << (BoxLog::taken().empty() ? "" : BoxLog::taken()[0]);
  EXPECT_EQ(entity_tilemap_hits(both->map)[4], ENTITY_TILE_ONEWAY);
}

// The example's level, as the game loads it: the whole stage, walls and water solid.
TEST_F(TilemapTest, TheExampleLevelLoads) {
  std::string path = tmtest::source_path("/examples/level/level.tmx");
  Entity* e = tilemap_load_tmx(path.c_str(), "ground");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->map->width * 16, 320);
  EXPECT_EQ(e->map->height * 16, 240);
  const uint8_t* hits = entity_tilemap_hits(e->map);
  EXPECT_EQ(std::vector<int>(hits, hits + 5), (std::vector<int>{0, 0, 1, 1, 0}));
  MapObject spawns[8];
  EXPECT_EQ(tilemap_objects(path.c_str(), "spawns", spawns, 8), 5);
  EXPECT_STREQ(spawns[0].type, "hero");
}

}  // namespace

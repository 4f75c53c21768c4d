// spk: makes, lists and takes apart image packs (.spk). `spk --help` gives the usage.
//
// ENTRY is NAME=A.png[,B.png...] (one PNG a frame, all of one size), NAME=STRIP.png:FRAMES
// (FRAMES equal frames side by side, left to right) or NAME=SHEET.png:WxH (W x H-pixel
// tiles, row by row). --tmx MAP packs a Tiled map's tilesets as one image named after the
// map file, frame id - 1 for every tile id, with the engine's own map reader. A manifest starts with the line
// "pack PACKNAME"; each later line is an ENTRY; blank lines and lines starting with '#' are
// skipped; files are found relative to the manifest's directory. `extract` writes one strip
// PNG per image and a manifest.txt that `build --manifest` turns back into the same bytes.
// Packs are read with the engine's own reader, so the tool calls damaged what the engine does.
//
// Exit status: 0 done, 1 input refused or a file failed, 2 a command line that does not
// fit the usage. Every message goes to standard error as one line starting "spk: ".
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "engine/image/pack.h"
#include "engine/platform/file.h"
#include "engine/tilemap/tilemap_internal.h"
#include "tools/png_io.h"

namespace {

// The engine refuses a frame larger than its driver's texture limit. Drivers of the last
// decade hold 8192 a side, so a pack within that loads anywhere; a game aimed at smaller
// hardware lowers it, one aimed at bigger raises it.
constexpr uint32_t SPK_MAX_SIDE = 8192;

// The reader refuses an image whose pixels pass 32 bits of bytes.
constexpr uint64_t SPK_MAX_IMAGE_BYTES = 0xffffffffu;

constexpr int SPK_GO_ON = -1;  // from a step that may end the program: keep going

const char SPK_SYNOPSIS[] =
    "usage: spk build OUT.spk [--max-side N] [--depfile D] [--tmx MAP] --name PACK ENTRY...\n"
    "       spk build OUT.spk [--max-side N] [--depfile D] [--tmx MAP] --manifest FILE\n"
    "       spk build OUT.spk [--max-side N] [--depfile D] --tmx MAP [ENTRY...]\n"
    "       spk list PACK\n"
    "       spk extract PACK DIR\n"
    "       spk -h | --help\n";

const char SPK_DETAILS[] =
    "\n"
    "commands:\n"
    "  build    write the pack OUT.spk from PNG files; an existing OUT.spk is replaced\n"
    "           only once the new pack is complete\n"
    "  list     print the pack's name, each image's frames and size, and the totals\n"
    "  extract  write one strip PNG per image into DIR and a DIR/manifest.txt from which\n"
    "           build --manifest makes the same pack again\n"
    "\n"
    "options of build:\n"
    "  --name PACK      the pack's name; the other arguments are the entries\n"
    "  --manifest FILE  take the pack's name and entries from FILE: first a line\n"
    "                   \"pack PACK\", then one ENTRY a line; blank lines and lines\n"
    "                   starting with '#' are skipped; files are found relative to\n"
    "                   FILE's directory\n"
    "  --tmx MAP        also pack the tilesets of the Tiled map MAP (.tmx) as one image\n"
    "                   named after the map file (level.tmx: \"level\"), frame id - 1\n"
    "                   for every tile id; without --name or --manifest the pack is\n"
    "                   named after the map too. Tilesets must be cut from one sheet\n"
    "                   each, in tiles of the map's tile size\n"
    "  --max-side N     refuse frames wider or taller than N pixels (default 8192)\n"
    "  --depfile D      also write D, a make-style list of every file the pack was built\n"
    "                   from (manifest, PNGs, map, .tsx files, sheets), for Make and\n"
    "                   Ninja; a file name they would misread is refused\n"
    "  -h, --help       print this help and exit\n"
    "\n"
    "An option's value is the next argument, or follows '=' as in --max-side=4096.\n"
    "\n"
    "ENTRY is NAME=A.png[,B.png...] (one PNG a frame, all of one size),\n"
    "NAME=STRIP.png:FRAMES (FRAMES equal frames side by side, left to right) or\n"
    "NAME=SHEET.png:WxH (tiles of W x H pixels, row by row, e.g. :16x16).\n"
    "A name has 1 to 32 characters, no control characters and no spaces at either end;\n"
    "an image name also has no '=' and does not start with '#'. Images of one pack have\n"
    "different names, and OUT.spk is none of the files read.\n"
    "\n"
    "exit status: 0 done, 1 input refused or a file failed, 2 wrong command line\n";

struct SpkEntry {
  std::string where;  // "pack.txt:7" for a manifest line, empty on the command line
  int line = 0;       // manifest line, 0 on the command line
  std::string name;
  std::vector<std::string> files;
  uint32_t strip_frames = 0;  // 0: one file a frame
  uint32_t grid_w = 0, grid_h = 0;  // a sheet cut in tiles of this size
  std::string tmx;  // a Tiled map whose tilesets make the image; files lists what it reads
};

struct SpkImage {
  std::string name;
  uint32_t frames = 0, width = 0, height = 0;
  std::vector<uint8_t> pixels;  // every frame, in pack order
};

struct SpkPack {
  std::string name;
  std::string manifest;  // empty when built from the command line
  std::vector<SpkEntry> entries;
};

struct SpkBuildArgs {
  const char* out = nullptr;
  std::string name, manifest, tmx, depfile;
  bool named = false, from_manifest = false, from_tmx = false, depfile_given = false;
  uint32_t max_side = SPK_MAX_SIDE;
  std::vector<std::string> entries;
};

bool spk_fail(const std::string& message) {
  fprintf(stderr, "spk: %s\n", message.c_str());
  return false;
}

bool spk_fail_at(const std::string& where, const std::string& message) {
  return spk_fail(where.empty() ? message : where + ": " + message);
}

bool spk_fail_system(const std::string& what, const std::string& path, int error) {
  return spk_fail(what + " " + path + ": " + strerror(error));
}

int spk_usage_error(const std::string& message) {
  if (!message.empty()) spk_fail(message);
  fputs(SPK_SYNOPSIS, stderr);
  fputs("Run spk --help for the commands and options.\n", stderr);
  return 2;
}

int spk_help() {
  fputs(SPK_SYNOPSIS, stdout);
  fputs(SPK_DETAILS, stdout);
  return fflush(stdout) == 0 ? 0 : 1;
}

bool spk_is_help(const char* arg) { return strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0; }

std::string spk_trim(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = text.find_last_not_of(" \t\r");
  return text.substr(a, b - a + 1);
}

std::string spk_size(uint32_t width, uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Names must survive a trip through a manifest, fit the engine's 32-character field and
// be something `image_find` can be asked for.
bool spk_name_ok(const std::string& name, bool image) {
  if (name.empty() || name.size() > PACK_NAME_MAX) return false;
  for (unsigned char c : name)
    if (c < 32 || c == 127 || (image && c == '=')) return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  return !(image && name.front() == '#');
}

bool spk_check_name(const std::string& where, const std::string& name, bool image,
                    const std::string& if_empty) {
  if (spk_name_ok(name, image)) return true;
  if (name.empty()) return spk_fail_at(where, if_empty);
  return spk_fail_at(where, "bad name \"" + name + "\": at most 32 characters, no control characters" +
                                (image ? ", no '=', not starting with '#'" : "") +
                                ", no spaces at either end");
}

bool spk_parse_count(const std::string& text, uint32_t* count) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *count = uint32_t(strtoul(text.c_str(), nullptr, 10));
  return *count > 0;
}

std::string spk_join(const std::string& dir, const std::string& file) {
  if (dir.empty() || file.empty() || file[0] == '/') return file;
  return dir + "/" + file;
}

// "16x16" after the colon: a grid of tiles of that size.
bool spk_parse_grid(const std::string& text, SpkEntry* entry) {
  size_t x = text.find('x');
  return x != std::string::npos && spk_parse_count(text.substr(0, x), &entry->grid_w) &&
         spk_parse_count(text.substr(x + 1), &entry->grid_h);
}

bool spk_parse_files(const std::string& text, std::string files, const std::string& dir,
                     SpkEntry* entry) {
  size_t colon = files.rfind(':');
  if (colon != std::string::npos && files.find(',') == std::string::npos) {
    std::string after = files.substr(colon + 1);
    bool grid = after.find('x') != std::string::npos;
    if (grid && !spk_parse_grid(after, entry))
      return spk_fail_at(entry->where, "entry \"" + text + "\": a tile size after ':' is WxH, both above 0");
    if (!grid && !spk_parse_count(after, &entry->strip_frames))
      return spk_fail_at(entry->where, "entry \"" + text + "\": FRAMES after ':' must be a count above 0");
    files.resize(colon);
  }
  for (size_t at = 0; at <= files.size();) {
    size_t comma = files.find(',', at);
    if (comma == std::string::npos) comma = files.size();
    std::string file = spk_trim(files.substr(at, comma - at));
    if (file.empty()) return spk_fail_at(entry->where, "entry \"" + text + "\" names an empty file");
    entry->files.push_back(spk_join(dir, file));
    at = comma + 1;
  }
  return true;
}

bool spk_parse_entry(const std::string& text, const std::string& dir, SpkEntry* entry) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) return spk_fail_at(entry->where, "entry \"" + text + "\" needs NAME=FILE");
  entry->name = spk_trim(text.substr(0, eq));
  if (!spk_check_name(entry->where, entry->name, true, "entry \"" + text + "\" has an empty image name"))
    return false;
  return spk_parse_files(text, spk_trim(text.substr(eq + 1)), dir, entry);
}

// Every file spk reads is opened as a plain file or refused at once: a FIFO would hang
// the build, a device never end. (A pack's size must also be known before reading.)
FILE* spk_open_input(const char* path, uint64_t* size) {
  int error = 0;
  FILE* in = platform_open_plain(path, size, &error);
  if (in) return in;
  spk_fail(std::string(error > 0 ? "cannot open " : "cannot read ") + path + ": " + platform_open_reason(error));
  return nullptr;
}

bool spk_read_text(const char* path, std::string* text) {
  uint64_t size = 0;
  FILE* in = spk_open_input(path, &size);
  if (!in) return false;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) text->append(buffer, got);
  int error = ferror(in) ? errno : 0;
  fclose(in);
  return error == 0 || spk_fail_system("cannot read", path, error);
}

// The "pack PACKNAME" line; false when the line is something else.
bool spk_parse_pack_line(const std::string& text, std::string* name) {
  if (text.compare(0, 4, "pack") != 0 || (text.size() > 4 && text[4] != ' ')) return false;
  *name = spk_trim(text.substr(4));
  return true;
}

bool spk_read_manifest(const char* path, SpkPack* pack) {
  std::string text;
  if (!spk_read_text(path, &text)) return false;
  std::string dir = path;
  dir = dir.find('/') == std::string::npos ? "" : dir.substr(0, dir.rfind('/'));
  pack->manifest = path;
  bool named = false;
  int number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = spk_trim(text.substr(at, end - at));
    std::string where = std::string(path) + ":" + std::to_string(++number);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (!named) {
      if (!spk_parse_pack_line(line, &pack->name))
        return spk_fail_at(where, "the first line that is not blank or a comment must be \"pack PACKNAME\"");
      if (!spk_check_name(where, pack->name, false, "the pack's name is empty")) return false;
      named = true;
      continue;
    }
    pack->entries.emplace_back();
    pack->entries.back().where = where;
    pack->entries.back().line = number;
    if (!spk_parse_entry(line, dir, &pack->entries.back())) return false;
  }
  if (!named) return spk_fail_at(path, "no \"pack PACKNAME\" line");
  return true;
}

// `image_find` hands back the first of two images of one name, so the second could never
// be drawn.
bool spk_check_unique(const SpkPack& pack) {
  std::map<std::string, const SpkEntry*> seen;
  for (const SpkEntry& entry : pack.entries) {
    auto first = seen.emplace(entry.name, &entry);
    if (first.second) continue;
    int line = first.first->second->line;
    return spk_fail_at(entry.where, "image name \"" + entry.name + "\" is used twice" +
                                        (line ? " (first on line " + std::to_string(line) + ")" : ""));
  }
  return true;
}

bool spk_is_build_option(const std::string& option) {
  return option == "--name" || option == "--manifest" || option == "--max-side" || option == "--tmx" ||
         option == "--depfile";
}

// One option of build and its value into args: SPK_GO_ON, or the exit status of a usage error.
int spk_take_option(const std::string& option, const std::string& value, SpkBuildArgs* args) {
  if (option == "--max-side") {
    if (spk_parse_count(value, &args->max_side)) return SPK_GO_ON;
    return spk_usage_error("--max-side wants a whole number of pixels above 0, not \"" + value + "\"");
  }
  bool* given = option == "--name"      ? &args->named
                : option == "--tmx"     ? &args->from_tmx
                : option == "--depfile" ? &args->depfile_given
                                        : &args->from_manifest;
  std::string* field = option == "--name"      ? &args->name
                       : option == "--tmx"     ? &args->tmx
                       : option == "--depfile" ? &args->depfile
                                               : &args->manifest;
  if (*given) return spk_usage_error(option + " is given twice");
  *given = true;
  *field = value;
  return SPK_GO_ON;
}

// Options start with "--" and stand anywhere, their value next or after '='; the other
// arguments are entries.
int spk_parse_build(int argc, char** argv, SpkBuildArgs* args) {
  if (argc >= 3 && spk_is_help(argv[2])) return spk_help();
  if (argc < 3 || argv[2][0] == '-') return spk_usage_error("build wants the output file first");
  args->out = argv[2];
  for (int i = 3; i < argc; i++) {
    std::string arg = argv[i];
    if (spk_is_help(argv[i])) return spk_help();
    if (arg.compare(0, 2, "--") != 0) {
      args->entries.push_back(arg);
      continue;
    }
    size_t eq = arg.find('=');
    std::string option = arg.substr(0, eq);
    if (!spk_is_build_option(option)) return spk_usage_error("unknown option " + option);
    if (eq == std::string::npos && i + 1 >= argc) return spk_usage_error(option + " wants a value after it");
    int status = spk_take_option(option, eq == std::string::npos ? argv[++i] : arg.substr(eq + 1), args);
    if (status != SPK_GO_ON) return status;
  }
  if (args->named && args->from_manifest) return spk_usage_error("build takes --name or --manifest, not both");
  if (!args->named && !args->from_manifest && !args->from_tmx)
    return spk_usage_error("build wants --name PACK or --manifest FILE (or --tmx MAP)");
  if (args->from_manifest && !args->entries.empty())
    return spk_usage_error("with --manifest the entries go in the manifest, not on the command line");
  return SPK_GO_ON;
}

// The map's entry: named after the map file, reading the map, its .tsx files and sheets
// (so that none of them can be the output).
bool spk_tmx_entry(const std::string& path, SpkEntry* entry) {
  TmxMap map;
  std::string why;
  if (!tmx_load(path, &map, &why)) return spk_fail(path + ": " + why);
  entry->name = tmx_stem(path);
  entry->tmx = path;
  if (!spk_check_name("", entry->name, true, path + ": the map file's name is empty")) return false;
  entry->files.push_back(path);
  for (const TmxTileset& set : map.tilesets) {
    if (!set.source.empty()) entry->files.push_back(tmx_join(map.dir, set.source));
    if (!set.image.empty()) entry->files.push_back(tmx_join(map.dir, set.image));
  }
  return true;
}

bool spk_gather(const SpkBuildArgs& args, SpkPack* pack) {
  if (args.from_manifest) {
    if (!spk_read_manifest(args.manifest.c_str(), pack)) return false;
  } else {
    pack->name = args.named ? args.name : tmx_stem(args.tmx);
    if (!spk_check_name("", pack->name, false, "the pack's name is empty")) return false;
    for (const std::string& text : args.entries) {
      pack->entries.emplace_back();
      if (!spk_parse_entry(text, "", &pack->entries.back())) return false;
    }
  }
  if (args.from_tmx) {
    pack->entries.emplace_back();
    if (!spk_tmx_entry(args.tmx, &pack->entries.back())) return false;
  }
  return spk_check_unique(*pack);
}

// Same device and inode: a second spelling, a symlink or a hard link of one file.
bool spk_same_file(const struct stat& file, const std::string& path) {
  struct stat other;
  return stat(path.c_str(), &other) == 0 && other.st_dev == file.st_dev && other.st_ino == file.st_ino;
}

// Writing the pack over a file it is read from would lose that file.
bool spk_check_output(const char* out, const SpkPack& pack) {
  struct stat st;
  if (stat(out, &st) != 0) return true;  // not there yet, so no input; creating it tells the rest
  if (S_ISDIR(st.st_mode)) return spk_fail_system("cannot write", out, EISDIR);
  std::string output = std::string("the output ") + out + " is the same file as ";
  if (!pack.manifest.empty() && spk_same_file(st, pack.manifest))
    return spk_fail(output + "the manifest " + pack.manifest);
  for (const SpkEntry& entry : pack.entries)
    for (const std::string& file : entry.files)
      if (spk_same_file(st, file)) return spk_fail_at(entry.where, output + "the input " + file);
  return true;
}

// Limits the engine would enforce when loading, checked from the sizes alone.
bool spk_check_limits(const SpkEntry& entry, const SpkImage& image, uint32_t max_side) {
  std::string what = "image \"" + image.name + "\" in " + entry.files[0];
  if (image.width > max_side || image.height > max_side)
    return spk_fail_at(entry.where, what + " has frames of " + spk_size(image.width, image.height) +
                                        " pixels, over the limit of " + std::to_string(max_side) +
                                        " a side; --max-side N raises it");
  uint64_t bytes = uint64_t(image.width) * image.height * 4 * image.frames;
  if (bytes > SPK_MAX_IMAGE_BYTES)
    return spk_fail_at(entry.where, what + " is " + std::to_string(image.frames) + " frames of " +
                                        spk_size(image.width, image.height) + " pixels, " +
                                        std::to_string(bytes) + " bytes; a pack holds at most " +
                                        std::to_string(SPK_MAX_IMAGE_BYTES) + " an image");
  return true;
}

// One PNG of the size given. The header is checked before the pixels are decoded, so a
// picture far too large is refused without first filling memory with it.
bool spk_decode(const SpkEntry& entry, const std::string& file, uint32_t width, uint32_t height,
                std::vector<uint8_t>* pixels) {
  int w = 0, h = 0;
  bool read = png_read_size(file.c_str(), &w, &h);
  if (read && uint32_t(w) == width && uint32_t(h) == height) read = png_read_rgba(file.c_str(), &w, &h, pixels);
  if (!read) return spk_fail_at(entry.where, png_last_error());
  if (uint32_t(w) == width && uint32_t(h) == height) return true;
  return spk_fail_at(entry.where, file + " is " + spk_size(w, h) + " pixels, but the frames of image \"" +
                                      entry.name + "\" are " + spk_size(width, height) +
                                      ": every frame must have the size of the first");
}

// Frame `index` of a strip, `width` pixels wide, out of a picture `stride` pixels wide.
void spk_cut(const std::vector<uint8_t>& picture, uint32_t stride, uint32_t index, uint32_t width,
             uint32_t height, std::vector<uint8_t>* out) {
  for (uint32_t y = 0; y < height; y++) {
    const uint8_t* row = &picture[(size_t(y) * stride + size_t(index) * width) * 4];
    out->insert(out->end(), row, row + size_t(width) * 4);
  }
}

bool spk_load_strip(const SpkEntry& entry, SpkImage* image) {
  std::vector<uint8_t> picture;
  uint32_t stride = image->width * image->frames;
  if (!spk_decode(entry, entry.files[0], stride, image->height, &picture)) return false;
  for (uint32_t j = 0; j < image->frames; j++)
    spk_cut(picture, stride, j, image->width, image->height, &image->pixels);
  return true;
}

bool spk_load_frames(const SpkEntry& entry, SpkImage* image) {
  for (const std::string& file : entry.files) {
    std::vector<uint8_t> picture;
    if (!spk_decode(entry, file, image->width, image->height, &picture)) return false;
    image->pixels.insert(image->pixels.end(), picture.begin(), picture.end());
  }
  return true;
}

// A sheet cut into tiles of grid_w x grid_h, row by row.
bool spk_load_grid(const SpkEntry& entry, uint32_t w, uint32_t h, uint32_t max_side, SpkImage* image) {
  const std::string& file = entry.files[0];
  if (w % entry.grid_w || h % entry.grid_h)
    return spk_fail_at(entry.where, file + ": " + spk_size(w, h) + " pixels do not split into tiles of " +
                                        spk_size(entry.grid_w, entry.grid_h));
  image->name = entry.name;
  image->width = entry.grid_w;
  image->height = entry.grid_h;
  image->frames = (w / entry.grid_w) * (h / entry.grid_h);
  if (!spk_check_limits(entry, *image, max_side)) return false;
  std::vector<uint8_t> picture;
  if (!spk_decode(entry, file, w, h, &picture)) return false;
  for (uint32_t row = 0; row < h / entry.grid_h; row++)
    for (uint32_t col = 0; col < w / entry.grid_w; col++)
      for (uint32_t y = 0; y < entry.grid_h; y++) {
        const uint8_t* at = &picture[((size_t(row) * entry.grid_h + y) * w + size_t(col) * entry.grid_w) * 4];
        image->pixels.insert(image->pixels.end(), at, at + size_t(entry.grid_w) * 4);
      }
  return true;
}

// One tileset's tiles into their frames (frame id - 1). The sheet's real size decides what
// it holds: a tile that would fall outside it is refused rather than packed half empty.
bool spk_cut_tileset(const std::string& map_path, const TmxMap& map, const TmxTileset& set, SpkImage* image) {
  std::string file = tmx_join(map.dir, set.image), what = map_path + ": tileset \"" + set.name + "\"";
  std::vector<uint8_t> sheet;
  int w = 0, h = 0;
  if (!png_read_rgba(file.c_str(), &w, &h, &sheet)) return spk_fail(what + ": " + png_last_error());
  int step_x = set.tile_w + set.spacing, step_y = set.tile_h + set.spacing;
  int columns = set.columns ? set.columns : (w - 2 * set.margin + set.spacing) / step_x;
  if (columns <= 0) return spk_fail(what + ": " + file + " holds no whole tile");
  size_t frame_bytes = size_t(map.tile_w) * map.tile_h * 4;
  for (uint32_t local = 0; local < set.tilecount; local++) {
    long long x = set.margin + (long long)(local % uint32_t(columns)) * step_x;
    long long y = set.margin + (long long)(local / uint32_t(columns)) * step_y;
    if (x + set.tile_w > w || y + set.tile_h > h)
      return spk_fail(what + ": tile " + std::to_string(local) + " lies outside " + file + " (" +
                      spk_size(uint32_t(w), uint32_t(h)) + " pixels)");
    uint8_t* frame = &image->pixels[size_t(set.firstgid + local - 1) * frame_bytes];
    for (int row = 0; row < set.tile_h; row++)
      memcpy(frame + size_t(row) * set.tile_w * 4, &sheet[(size_t(y + row) * size_t(w) + size_t(x)) * 4],
             size_t(set.tile_w) * 4);
  }
  return true;
}

// The map's tilesets as one image of max_gid frames of the map's tile size; ids that no
// tileset gives stay clear.
bool spk_load_tmx(const SpkEntry& entry, uint32_t max_side, SpkImage* image) {
  TmxMap map;
  std::string why;
  if (!tmx_load(entry.tmx, &map, &why)) return spk_fail(entry.tmx + ": " + why);
  for (const TmxTileset& set : map.tilesets) {
    std::string what = entry.tmx + ": tileset \"" + set.name + "\"";
    if (set.image.empty())
      return spk_fail(what + " is a collection of images; spk packs tilesets cut from one sheet");
    if (set.tile_w != map.tile_w || set.tile_h != map.tile_h)
      return spk_fail(what + " has tiles of " + spk_size(set.tile_w, set.tile_h) + " pixels, but the map's are " +
                      spk_size(map.tile_w, map.tile_h) + ": the engine draws and collides in the map's tile size");
  }
  if (!map.max_gid) return spk_fail(entry.tmx + ": the map has no tiles to pack");
  image->name = entry.name;
  image->width = uint32_t(map.tile_w);
  image->height = uint32_t(map.tile_h);
  image->frames = map.max_gid;
  if (!spk_check_limits(entry, *image, max_side)) return false;
  image->pixels.assign(size_t(map.max_gid) * map.tile_w * map.tile_h * 4, 0);
  for (const TmxTileset& set : map.tilesets)
    if (!spk_cut_tileset(entry.tmx, map, set, image)) return false;
  return true;
}

// Sizes from the first file's header; the limits hold before any pixels are read.
bool spk_load_image(const SpkEntry& entry, uint32_t max_side, SpkImage* image) {
  if (!entry.tmx.empty()) return spk_load_tmx(entry, max_side, image);
  const std::string& first = entry.files[0];
  int w = 0, h = 0;
  if (!png_read_size(first.c_str(), &w, &h)) return spk_fail_at(entry.where, png_last_error());
  if (entry.grid_w) return spk_load_grid(entry, uint32_t(w), uint32_t(h), max_side, image);
  uint32_t across = entry.strip_frames ? entry.strip_frames : 1;
  if (uint32_t(w) % across != 0)
    return spk_fail_at(entry.where, first + ": width " + std::to_string(w) + " does not split into " +
                                        std::to_string(across) + " equal frames");
  image->name = entry.name;
  image->frames = entry.strip_frames ? entry.strip_frames : uint32_t(entry.files.size());
  image->width = uint32_t(w) / across;
  image->height = uint32_t(h);
  if (!spk_check_limits(entry, *image, max_side)) return false;
  return entry.strip_frames ? spk_load_strip(entry, image) : spk_load_frames(entry, image);
}

bool spk_put(FILE* out, const void* bytes, size_t count) { return fwrite(bytes, 1, count, out) == count; }

bool spk_put_u32(FILE* out, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return spk_put(out, b, 4);
}

bool spk_put_pack(FILE* out, const std::string& name, const std::vector<SpkImage>& images) {
  bool ok = spk_put_u32(out, PACK_MAGIC) && spk_put_u32(out, uint32_t(images.size())) &&
            spk_put(out, name.c_str(), name.size() + 1);
  for (size_t i = 0; ok && i < images.size(); i++) {
    const SpkImage& image = images[i];
    ok = spk_put(out, image.name.c_str(), image.name.size() + 1) && spk_put_u32(out, image.frames) &&
         spk_put_u32(out, image.width) && spk_put_u32(out, image.height) &&
         spk_put(out, image.pixels.data(), image.pixels.size());
  }
  return ok && fflush(out) == 0 && fsync(fileno(out)) == 0;
}

// The mode a plain fopen would have given: the old file's, or the umask's for a new one.
mode_t spk_output_mode(const std::string& target) {
  struct stat st;
  if (stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writing through a symlink replaces the file it names, as opening it would, not the link.
std::string spk_output_target(const char* path) {
  char* real = realpath(path, nullptr);
  std::string target = real ? real : path;
  free(real);
  return target;
}

// The pack goes to a temporary file beside its target and is renamed over it only when
// complete, so a failed build leaves no cut-short pack and keeps the old one.
bool spk_write_pack(const char* path, const std::string& name, const std::vector<SpkImage>& images) {
  std::string target = spk_output_target(path), temp = target + ".XXXXXX";
  int fd = mkstemp(&temp[0]);
  if (fd < 0) return spk_fail_system("cannot create", path, errno);
  FILE* out = fdopen(fd, "wb");
  bool ok = out && fchmod(fd, spk_output_mode(target)) == 0 && spk_put_pack(out, name, images);
  int error = errno;
  if (!out) {
    close(fd);
  } else if (fclose(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) unlink(temp.c_str());
  return ok || spk_fail_system("cannot write", path, error);
}

// Characters Ninja's depfile reader takes as they are, and Make too.
bool spk_depfile_plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
         (c && strchr("+,/_.~(){}%@[]!-", c));
}

// Why Make or Ninja would not read `path` back from a depfile as it is (a character one of
// them cannot take, escaped or not, or that they read differently), or "" when both can.
std::string spk_depfile_trouble(const std::string& path) {
  for (size_t i = 0; i < path.size(); i++) {
    unsigned char c = path[i];
    if (c < 32 || c == 127) return "with a control character";
    char next = i + 1 < path.size() ? path[i + 1] : 0;
    if (c == '\\' && (next == '\\' || next == ' ' || (next && spk_depfile_plain(next)))) continue;
    if (c == '\\' && !next) return "ending in a backslash";
    if (c == '\\') return std::string("with a backslash before \"") + next + "\"";
    if (!spk_depfile_plain(c) && c != ' ' && c != '#' && c != '$' && c != ':')
      return std::string("with \"") + char(c) + "\" in it";
  }
  if (!path.empty() && path.back() == ':') return "ending in \":\"";
  if (!path.empty() && path[0] == '~') return "starting with \"~\"";  // a home folder to Make
  return "";
}

// A path as Make and Ninja read it in a depfile: a blank, '#' and ':' after a backslash,
// '$' doubled, and the backslashes right before a blank doubled (2N + 1 backslashes and a
// blank are N backslashes and the blank); other backslashes stay as they are.
std::string spk_make_path(const std::string& path) {
  std::string out;
  size_t backslashes = 0;
  for (char c : path) {
    if (c == ' ') out.append(backslashes + 1, '\\');
    if (c == '#' || c == ':') out += '\\';
    if (c == '$') out += '$';
    backslashes = c == '\\' ? backslashes + 1 : 0;
    out += c;
  }
  return out;
}

// A file name for a message: control characters written as C writes them ("\n").
std::string spk_visible(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char escaped[8] = "";
    if (c == '\n' || c == '\t' || c == '\r')
      snprintf(escaped, sizeof escaped, "\\%c", c == '\n' ? 'n' : c == '\t' ? 't' : 'r');
    else if (c < 32 || c == 127)
      snprintf(escaped, sizeof escaped, "\\x%02x", c);
    if (escaped[0])
      out += escaped;
    else
      out += char(c);
  }
  return out;
}

// Every file the depfile lists, the pack first, the manifest, then each entry's files.
std::vector<std::string> spk_depfile_names(const char* out, const SpkPack& pack) {
  std::vector<std::string> names = {out};
  if (!pack.manifest.empty()) names.push_back(pack.manifest);
  for (const SpkEntry& entry : pack.entries) names.insert(names.end(), entry.files.begin(), entry.files.end());
  return names;
}

// Checked before the pack is written, so a depfile that cannot be written leaves no pack
// a build tool would take as up to date.
bool spk_check_depfile(const std::string& path, const char* out, const SpkPack& pack) {
  for (const std::string& name : spk_depfile_names(out, pack)) {
    std::string trouble = spk_depfile_trouble(name);
    if (!trouble.empty())
      return spk_fail(path + ": cannot list \"" + spk_visible(name) +
                      "\" in a depfile: Make or Ninja would misread a file name " + trouble + "; rename the file");
  }
  return true;
}

// "OUT: every file read", so a build tool rebuilds the pack when any of them changes.
bool spk_write_depfile(const std::string& path, const char* out, const SpkPack& pack) {
  std::vector<std::string> names = spk_depfile_names(out, pack);
  std::string text = spk_make_path(names[0]) + ":";
  for (size_t i = 1; i < names.size(); i++) text += " \\\n  " + spk_make_path(names[i]);
  text += "\n";
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return spk_fail_system("cannot write", path, errno);
  bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
  if (fclose(f) != 0) written = false;
  if (!written) return spk_fail_system("cannot write", path, errno);
  return true;
}

int spk_build(int argc, char** argv) {
  SpkBuildArgs args;
  int status = spk_parse_build(argc, argv, &args);
  if (status != SPK_GO_ON) return status;
  SpkPack pack;
  if (!spk_gather(args, &pack) || !spk_check_output(args.out, pack)) return 1;
  if (args.depfile_given && !spk_check_depfile(args.depfile, args.out, pack)) return 1;
  std::vector<SpkImage> images(pack.entries.size());
  uint64_t frames = 0;
  for (size_t i = 0; i < images.size(); i++) {
    if (!spk_load_image(pack.entries[i], args.max_side, &images[i])) return 1;
    frames += images[i].frames;
  }
  if (frames > PACK_FRAMES_MAX)
    return spk_fail("the pack's images have " + std::to_string(frames) + " frames in all; the engine holds " +
                    std::to_string(PACK_FRAMES_MAX) + " at most, all images together") ? 0 : 1;
  if (!spk_write_pack(args.out, pack.name, images)) return 1;
  return !args.depfile_given || spk_write_depfile(args.depfile, args.out, pack) ? 0 : 1;
}

// What the reader hands over, kept in memory (pixels only when asked for).
struct SpkReadJob {
  std::vector<SpkImage> images;
  bool keep_pixels;
};

bool spk_on_begin(void* user, const PackImage* found) {
  SpkReadJob* job = static_cast<SpkReadJob*>(user);
  SpkImage image;
  image.name.assign(found->name, strnlen(found->name, PACK_NAME_MAX));
  image.frames = found->frames;
  image.width = found->width;
  image.height = found->height;
  job->images.push_back(std::move(image));
  return true;
}

bool spk_on_frame(void* user, const PackImage* found, uint32_t, const uint8_t* pixels) {
  SpkReadJob* job = static_cast<SpkReadJob*>(user);
  if (job->keep_pixels)
    job->images.back().pixels.insert(job->images.back().pixels.end(), pixels,
                                     pixels + size_t(found->width) * found->height * 4);
  return true;
}

void spk_on_end(void* user, const PackImage*, bool complete) {
  if (!complete) static_cast<SpkReadJob*>(user)->images.pop_back();
}

enum SpkRead { SPK_READ_OK, SPK_READ_DAMAGED, SPK_READ_UNREADABLE };


SpkRead spk_read_pack(const char* path, SpkReadJob* job, PackHeader* header) {
  uint64_t size = 0;
  FILE* in = spk_open_input(path, &size);
  if (!in) return SPK_READ_UNREADABLE;
  PackStream stream;
  pack_stream_init(&stream, in, size);
  PackSink sink = {};
  sink.user = job;
  sink.begin = spk_on_begin;
  sink.frame = spk_on_frame;
  sink.end = spk_on_end;
  PackStatus status = pack_parse(&stream, &sink, header);
  fclose(in);
  if (status == PACK_BAD_HEADER) {
    spk_fail(std::string(path) + ": not an image pack (no SPK2 header)");
    return SPK_READ_UNREADABLE;
  }
  if (status == PACK_OK) return SPK_READ_OK;
  spk_fail(std::string(path) + ": damaged pack: the file ends inside record " +
           std::to_string(job->images.size() + 1) + " of " + std::to_string(header->count) +
           ", or that record's sizes are impossible");
  return SPK_READ_DAMAGED;
}

std::string spk_printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if ((unsigned char)c < 32 || (unsigned char)c >= 127) c = '?';
  return out;
}

// list and extract take plain paths; a help request anywhere among them wins.
int spk_check_paths(int argc, char** argv, int want, const char* usage) {
  for (int i = 2; i < argc; i++)
    if (spk_is_help(argv[i])) return spk_help();
  return argc == want ? SPK_GO_ON : spk_usage_error(usage);
}

int spk_list(int argc, char** argv) {
  int status = spk_check_paths(argc, argv, 3, "list takes one pack");
  if (status != SPK_GO_ON) return status;
  SpkReadJob job{{}, false};
  PackHeader header = {};
  SpkRead read = spk_read_pack(argv[2], &job, &header);
  if (read == SPK_READ_UNREADABLE) return 1;
  uint64_t frames = 0, bytes = 0;
  printf("pack \"%s\": %u images\n", spk_printable(std::string(header.name, strnlen(header.name, PACK_NAME_MAX))).c_str(),
         header.count);
  for (const SpkImage& image : job.images) {
    printf("  %-32s %6u frames %6u x %u\n", spk_printable(image.name).c_str(), image.frames, image.width,
           image.height);
    frames += image.frames;
    bytes += uint64_t(image.frames) * image.width * image.height * 4;
  }
  printf("total: %zu images, %llu frames, %llu bytes of pixels\n", job.images.size(),
         (unsigned long long)frames, (unsigned long long)bytes);
  return read == SPK_READ_OK ? 0 : 1;
}

// A file name made of the image name's safe characters, unique within the extraction.
std::string spk_file_name(const std::string& name, std::set<std::string>* used) {
  std::string base = name.empty() ? "image" : name;
  for (char& c : base)
    if (!isalnum((unsigned char)c) && c != '-' && c != '_' && c != '.') c = '_';
  if (base[0] == '.') base[0] = '_';
  std::string file = base + ".png";
  for (int n = 2; used->count(file); n++) file = base + "-" + std::to_string(n) + ".png";
  used->insert(file);
  return file;
}

bool spk_write_strip(const std::string& path, const SpkImage& image) {
  uint32_t stride = image.width * image.frames;
  std::vector<uint8_t> strip(size_t(stride) * image.height * 4);
  size_t frame_bytes = size_t(image.width) * image.height * 4, row = size_t(image.width) * 4;
  for (uint32_t j = 0; j < image.frames; j++)
    for (uint32_t y = 0; y < image.height; y++)
      memcpy(&strip[(size_t(y) * stride + size_t(j) * image.width) * 4],
             &image.pixels[j * frame_bytes + y * row], row);
  return png_write_rgba(path.c_str(), int(stride), int(image.height), strip.data()) ||
         spk_fail(png_last_error());
}

bool spk_extractable(const SpkImage& image) {
  if (!spk_name_ok(image.name, true))
    return spk_fail("image \"" + spk_printable(image.name) + "\" has a name a manifest cannot hold; skipped");
  if (image.frames == 0 || image.width == 0 || image.height == 0)
    return spk_fail("image \"" + image.name + "\" has no pixels; skipped");
  if (uint64_t(image.width) * image.frames > 0x7fffffff)
    return spk_fail("image \"" + image.name + "\" is too wide for one strip; skipped");
  return true;
}

// The file name of each image that can be extracted, empty for the others.
bool spk_plan_extract(const std::vector<SpkImage>& images, std::vector<std::string>* files) {
  std::set<std::string> used = {"manifest.txt"};
  bool ok = true;
  for (const SpkImage& image : images) {
    bool fits = spk_extractable(image);
    files->push_back(fits ? spk_file_name(image.name, &used) : "");
    ok = ok && fits;
  }
  return ok;
}

// Every file extract would write, checked before any is, so the pack is never one of them.
bool spk_check_extract_over(const char* pack, const std::string& dir, const std::vector<std::string>& files) {
  struct stat st;
  if (stat(pack, &st) != 0) return spk_fail_system("cannot read", pack, errno);
  std::vector<std::string> all = files;
  all.push_back("manifest.txt");
  for (const std::string& file : all)
    if (!file.empty() && spk_same_file(st, dir + "/" + file))
      return spk_fail("the output " + dir + "/" + file + " is the same file as the pack " + pack);
  return true;
}

int spk_extract(int argc, char** argv) {
  int status = spk_check_paths(argc, argv, 4, "extract takes a pack and a folder");
  if (status != SPK_GO_ON) return status;
  SpkReadJob job{{}, true};
  PackHeader header = {};
  if (spk_read_pack(argv[2], &job, &header) != SPK_READ_OK) return 1;
  std::string dir = argv[3], pack_name(header.name, strnlen(header.name, PACK_NAME_MAX));
  if (!spk_name_ok(pack_name, false)) return spk_fail("the pack's name cannot be written to a manifest"), 1;
  std::vector<std::string> files;
  bool ok = spk_plan_extract(job.images, &files);
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return spk_fail_system("cannot create", dir, errno), 1;
  if (!spk_check_extract_over(argv[2], dir, files)) return 1;
  std::string manifest_path = dir + "/manifest.txt";
  FILE* manifest = fopen(manifest_path.c_str(), "w");
  if (!manifest) return spk_fail_system("cannot create", manifest_path, errno), 1;
  fprintf(manifest, "# Written by spk extract; spk build OUT.spk --manifest manifest.txt rebuilds the pack.\n");
  fprintf(manifest, "pack %s\n", pack_name.c_str());
  for (size_t i = 0; i < files.size(); i++) {
    if (files[i].empty()) continue;
    if (!spk_write_strip(dir + "/" + files[i], job.images[i])) {
      ok = false;
      continue;
    }
    fprintf(manifest, "%s=%s:%u\n", job.images[i].name.c_str(), files[i].c_str(), job.images[i].frames);
  }
  if ((fflush(manifest) != 0 || ferror(manifest)) && ok) ok = spk_fail_system("cannot write", manifest_path, errno);
  if (fclose(manifest) != 0 && ok) ok = spk_fail_system("cannot write", manifest_path, errno);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Pictures and packs size what spk holds: memory running out is a refusal like another.
  try {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "-h" || command == "--help") return spk_help();
    if (command == "build") return spk_build(argc, argv);
    if (command == "list") return spk_list(argc, argv);
    if (command == "extract") return spk_extract(argc, argv);
    return spk_usage_error(command.empty() ? "" : "unknown command \"" + command + "\"");
  } catch (const std::bad_alloc&) {
    fputs("spk: out of memory\n", stderr);
    return 1;
  }
}

// spk: makes, lists and takes apart image packs (.spk).
//
//   spk build OUT.spk --name PACKNAME ENTRY...
//   spk build OUT.spk --manifest FILE
//   spk list PACK
//   spk extract PACK DIR
//
// ENTRY is NAME=A.png[,B.png...] (one PNG a frame, all of one size) or NAME=STRIP.png:FRAMES
// (FRAMES equal frames side by side, left to right). A manifest starts with the line
// "pack PACKNAME"; each later line is an ENTRY; blank lines and lines starting with '#' are
// skipped; files are found relative to the manifest's directory. `extract` writes one strip
// PNG per image and a manifest.txt that `build --manifest` turns back into the same bytes.
// Packs are read with the engine's own reader, so the tool calls damaged what the engine does.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/image/pack.h"
#include "tools/png_io.h"

namespace {

struct SpkEntry {
  std::string name;
  std::vector<std::string> files;
  uint32_t strip_frames = 0;  // 0: one file a frame
};

struct SpkImage {
  std::string name;
  uint32_t frames = 0, width = 0, height = 0;
  std::vector<uint8_t> pixels;  // every frame, in pack order
};

struct SpkPack {
  std::string name;
  std::vector<SpkEntry> entries;
};

bool spk_fail(const std::string& message) {
  fprintf(stderr, "spk: %s\n", message.c_str());
  return false;
}

std::string spk_trim(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = text.find_last_not_of(" \t\r");
  return text.substr(a, b - a + 1);
}

// Names must survive a trip through a manifest and fit the engine's 32-character field.
bool spk_name_ok(const std::string& name, bool image) {
  if (name.size() > PACK_NAME_MAX) return false;
  for (unsigned char c : name)
    if (c < 32 || c == 127 || (image && c == '=')) return false;
  if (!name.empty() && (name.front() == ' ' || name.back() == ' ')) return false;
  return !(image && !name.empty() && name.front() == '#');
}

bool spk_check_name(const std::string& name, bool image) {
  if (spk_name_ok(name, image)) return true;
  return spk_fail("bad name \"" + name + "\": at most 32 characters, no control characters" +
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

bool spk_parse_entry(const std::string& text, const std::string& dir, SpkEntry* entry) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) return spk_fail("entry \"" + text + "\" needs NAME=FILE");
  entry->name = spk_trim(text.substr(0, eq));
  if (!spk_check_name(entry->name, true)) return false;
  std::string files = spk_trim(text.substr(eq + 1));
  size_t colon = files.rfind(':');
  if (colon != std::string::npos && files.find(',') == std::string::npos) {
    if (!spk_parse_count(files.substr(colon + 1), &entry->strip_frames))
      return spk_fail("entry \"" + text + "\": FRAMES after ':' must be a count above 0");
    files.resize(colon);
  }
  for (size_t at = 0; at <= files.size();) {
    size_t comma = files.find(',', at);
    if (comma == std::string::npos) comma = files.size();
    std::string file = spk_trim(files.substr(at, comma - at));
    if (file.empty()) return spk_fail("entry \"" + text + "\" names an empty file");
    entry->files.push_back(spk_join(dir, file));
    at = comma + 1;
  }
  return true;
}

bool spk_read_manifest(const char* path, SpkPack* pack) {
  std::ifstream in(path);
  if (!in) return spk_fail(std::string("cannot open manifest ") + path);
  std::string dir = path, line;
  dir = dir.find('/') == std::string::npos ? "" : dir.substr(0, dir.rfind('/'));
  bool named = false;
  while (std::getline(in, line)) {
    std::string text = spk_trim(line);
    if (text.empty() || text[0] == '#') continue;
    if (!named) {
      if (text.compare(0, 4, "pack") != 0 || (text.size() > 4 && text[4] != ' '))
        return spk_fail(std::string(path) + ": the first line must be \"pack PACKNAME\"");
      pack->name = spk_trim(text.substr(4));
      named = true;
      continue;
    }
    pack->entries.emplace_back();
    if (!spk_parse_entry(text, dir, &pack->entries.back())) return false;
  }
  if (!named) return spk_fail(std::string(path) + ": no \"pack PACKNAME\" line");
  return true;
}

// Frame `index` of a strip, `width` pixels wide, out of a picture `stride` pixels wide.
void spk_cut(const std::vector<uint8_t>& picture, int stride, uint32_t index, uint32_t width,
             uint32_t height, std::vector<uint8_t>* out) {
  for (uint32_t y = 0; y < height; y++) {
    const uint8_t* row = &picture[(size_t(y) * stride + size_t(index) * width) * 4];
    out->insert(out->end(), row, row + size_t(width) * 4);
  }
}

bool spk_load_strip(const SpkEntry& entry, SpkImage* image) {
  int w = 0, h = 0;
  std::vector<uint8_t> picture;
  const std::string& file = entry.files[0];
  if (!png_read_rgba(file.c_str(), &w, &h, &picture))
    return spk_fail(file + ": " + png_last_error());
  if (uint32_t(w) % entry.strip_frames != 0)
    return spk_fail(file + ": width " + std::to_string(w) + " does not split into " +
                    std::to_string(entry.strip_frames) + " equal frames");
  image->frames = entry.strip_frames;
  image->width = uint32_t(w) / entry.strip_frames;
  image->height = uint32_t(h);
  for (uint32_t j = 0; j < image->frames; j++)
    spk_cut(picture, w, j, image->width, image->height, &image->pixels);
  return true;
}

bool spk_load_frames(const SpkEntry& entry, SpkImage* image) {
  for (const std::string& file : entry.files) {
    int w = 0, h = 0;
    std::vector<uint8_t> picture;
    if (!png_read_rgba(file.c_str(), &w, &h, &picture))
      return spk_fail(file + ": " + png_last_error());
    if (image->frames > 0 && (uint32_t(w) != image->width || uint32_t(h) != image->height))
      return spk_fail(file + ": every frame of \"" + entry.name + "\" must have the size of the first");
    image->width = uint32_t(w);
    image->height = uint32_t(h);
    image->frames++;
    image->pixels.insert(image->pixels.end(), picture.begin(), picture.end());
  }
  return true;
}

bool spk_load_image(const SpkEntry& entry, SpkImage* image) {
  image->name = entry.name;
  return entry.strip_frames ? spk_load_strip(entry, image) : spk_load_frames(entry, image);
}

void spk_put_u32(FILE* out, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  fwrite(b, 1, 4, out);
}

bool spk_write_pack(const char* path, const std::string& name, const std::vector<SpkImage>& images) {
  FILE* out = fopen(path, "wb");
  if (!out) return spk_fail(std::string("cannot create ") + path + ": " + strerror(errno));
  spk_put_u32(out, PACK_MAGIC);
  spk_put_u32(out, uint32_t(images.size()));
  fwrite(name.c_str(), 1, name.size() + 1, out);
  for (const SpkImage& image : images) {
    fwrite(image.name.c_str(), 1, image.name.size() + 1, out);
    spk_put_u32(out, image.frames);
    spk_put_u32(out, image.width);
    spk_put_u32(out, image.height);
    fwrite(image.pixels.data(), 1, image.pixels.size(), out);
  }
  bool ok = !ferror(out);
  if (fclose(out) != 0 || !ok) {
    remove(path);
    return spk_fail(std::string("cannot write ") + path);
  }
  return true;
}

int spk_build(int argc, char** argv) {
  if (argc < 5) return spk_fail("usage: spk build OUT.spk --name PACKNAME ENTRY... | --manifest FILE"), 2;
  SpkPack pack;
  std::string flag = argv[3];
  if (flag == "--manifest") {
    if (argc != 5) return spk_fail("--manifest takes one file and nothing after it"), 2;
    if (!spk_read_manifest(argv[4], &pack)) return 1;
  } else if (flag == "--name") {
    pack.name = argv[4];
    for (int i = 5; i < argc; i++) {
      pack.entries.emplace_back();
      if (!spk_parse_entry(argv[i], "", &pack.entries.back())) return 1;
    }
  } else {
    return spk_fail("build wants --name or --manifest after the output file"), 2;
  }
  if (!spk_check_name(pack.name, false)) return 1;
  std::vector<SpkImage> images(pack.entries.size());
  for (size_t i = 0; i < images.size(); i++)
    if (!spk_load_image(pack.entries[i], &images[i])) return 1;
  return spk_write_pack(argv[2], pack.name, images) ? 0 : 1;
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
  FILE* in = fopen(path, "rb");
  struct stat st;
  if (!in || fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (in) fclose(in);
    spk_fail(std::string("cannot open pack ") + path);
    return SPK_READ_UNREADABLE;
  }
  PackStream stream;
  pack_stream_init(&stream, in, uint64_t(st.st_size));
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

int spk_list(int argc, char** argv) {
  if (argc != 3) return spk_fail("usage: spk list PACK"), 2;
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
  if (!png_write_rgba(path.c_str(), int(stride), int(image.height), strip.data()))
    return spk_fail(path + ": " + png_last_error());
  return true;
}

bool spk_extract_image(const std::string& dir, const SpkImage& image, std::set<std::string>* used,
                       FILE* manifest) {
  if (!spk_name_ok(image.name, true))
    return spk_fail("image \"" + spk_printable(image.name) + "\" has a name a manifest cannot hold; skipped");
  if (image.frames == 0 || image.width == 0 || image.height == 0)
    return spk_fail("image \"" + image.name + "\" has no pixels; skipped");
  if (uint64_t(image.width) * image.frames > 0x7fffffff)
    return spk_fail("image \"" + image.name + "\" is too wide for one strip; skipped");
  std::string file = spk_file_name(image.name, used);
  if (!spk_write_strip(dir + "/" + file, image)) return false;
  fprintf(manifest, "%s=%s:%u\n", image.name.c_str(), file.c_str(), image.frames);
  return true;
}

int spk_extract(int argc, char** argv) {
  if (argc != 4) return spk_fail("usage: spk extract PACK DIR"), 2;
  SpkReadJob job{{}, true};
  PackHeader header = {};
  if (spk_read_pack(argv[2], &job, &header) != SPK_READ_OK) return 1;
  std::string dir = argv[3], pack_name(header.name, strnlen(header.name, PACK_NAME_MAX));
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return spk_fail("cannot create " + dir), 1;
  if (!spk_name_ok(pack_name, false)) return spk_fail("the pack's name cannot be written to a manifest"), 1;
  FILE* manifest = fopen((dir + "/manifest.txt").c_str(), "w");
  if (!manifest) return spk_fail("cannot create " + dir + "/manifest.txt"), 1;
  fprintf(manifest, "# Written by spk extract; spk build OUT.spk --manifest manifest.txt rebuilds the pack.\n");
  fprintf(manifest, "pack %s\n", pack_name.c_str());
  std::set<std::string> used = {"manifest.txt"};
  bool ok = true;
  for (const SpkImage& image : job.images) ok = spk_extract_image(dir, image, &used, manifest) && ok;
  if (fclose(manifest) != 0) ok = spk_fail("cannot write " + dir + "/manifest.txt");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "build") return spk_build(argc, argv);
  if (command == "list") return spk_list(argc, argv);
  if (command == "extract") return spk_extract(argc, argv);
  fprintf(stderr,
          "usage: spk build OUT.spk --name PACKNAME NAME=A.png[,B.png...] | NAME=STRIP.png:FRAMES ...\n"
          "       spk build OUT.spk --manifest FILE\n"
          "       spk list PACK\n"
          "       spk extract PACK DIR\n");
  return 2;
}

/*
 * Builds a whole PNG in memory, then writes it in one go. The tightly packed RGBA rows are
 * compressed as one zlib stream and appended, chunk by chunk, to a single buffer. The file is
 * created only after that, so a bad size or failed compression creates none.
 */
#include "engine/replay/replay_png.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

#include "engine/platform/file.h"

namespace {

void put_u32(std::vector<uint8_t>* out, uint32_t v) {
  // Highest byte first, as PNG stores numbers: 0x01020304 goes out as 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(v >> shift));
}

// A chunk: its length, its type and data, and the CRC of type and data.
void chunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
  put_u32(out, uint32_t(data.size()));
  // An index, not a pointer, since the inserts may move the buffer.
  size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  put_u32(out, uint32_t(crc32(0L, out->data() + start, uInt(out->size() - start))));
}

}  // namespace

bool replay_png_write(const char* path, int width, int height, const uint8_t* rgba, std::string* error) {
  if (width <= 0 || height <= 0) {
    *error = std::string(path) + ": a frame of no pixels";
    return false;
  }
  std::vector<uint8_t> header;
  put_u32(&header, uint32_t(width));
  put_u32(&header, uint32_t(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  // Each row with the filter byte 0 before it.
  size_t row = size_t(width) * 4;
  std::vector<uint8_t> raw;
  // A 2 by 2 frame takes (8 + 1) * 2 = 18 bytes.
  raw.reserve((row + 1) * height);
  for (int y = 0; y < height; y++) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba + row * y, rgba + row * (y + 1));
  }
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 6) != Z_OK) {
    *error = std::string(path) + ": could not compress the pixels";
    return false;
  }
  // compress2 replaced the worst-case bound with the true size.
  packed.resize(packed_size);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  chunk(&png, "IHDR", header);
  chunk(&png, "IDAT", packed);
  chunk(&png, "IEND", {});
  int why = 0;
  FILE* file = platform_create_plain(path, &why);
  if (!file) {
    *error = std::string(path) + ": " + platform_open_reason(why);
    return false;
  }
  bool ok = fwrite(png.data(), 1, png.size(), file) == png.size();
  // fclose stands first so that it runs even after a short write; its own failure to flush counts
  // too.
  ok = fclose(file) == 0 && ok;
  if (!ok) *error = std::string(path) + ": could not write to the file";
  return ok;
}

// Image pack bytes built by hand, whole or broken, for the tests, the tour and the pack
// tool's tests: the file format's fields one by one.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace tmpack {

inline std::string u32(uint32_t v) {
  return std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
}

inline std::string name_field(const std::string& name) { return name + std::string(1, '\0'); }

inline std::string pack_header(uint32_t count, const std::string& pack_name = "fixture") {
  return "SPK2" + u32(count) + name_field(pack_name);
}

using Rgba = std::array<uint8_t, 4>;
// Colour of texel (x, y) of frame f.
using Painter = std::function<Rgba(uint32_t f, uint32_t x, uint32_t y)>;

// One image record: its name, sizes and every frame's pixels (white where no painter).
inline std::string pack_record(const std::string& name, uint32_t frames, uint32_t w, uint32_t h,
                               const Painter& paint = nullptr) {
  std::string out = name_field(name) + u32(frames) + u32(w) + u32(h);
  for (uint32_t f = 0; f < frames; f++)
    for (uint32_t y = 0; y < h; y++)
      for (uint32_t x = 0; x < w; x++) {
        Rgba c = paint ? paint(f, x, y) : Rgba{255, 255, 255, 255};
        out.append(reinterpret_cast<const char*>(c.data()), 4);
      }
  return out;
}

}  // namespace tmpack

// Helpers of the image and text tests: pack bytes built by hand (whole or broken), and a
// window whose 2D stage is read back a pixel at a time.
#pragma once
#include <SDL.h>
#include <SDL_opengl.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/image/image.h"
#include "engine/video/video.h"
#include "tests/engine_seam.h"
#include "tests/pack_bytes.h"
#include "tests/support.h"

namespace tmimg {

using tmpack::name_field;
using tmpack::pack_header;
using tmpack::pack_record;
using tmpack::Painter;
using tmpack::Rgba;
using tmpack::u32;

inline void write_file(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Writes the pack to `path` and loads it.
inline void load_bytes(const std::string& path, const std::string& bytes) {
  write_file(path, bytes);
  image_load_pack(path.c_str());
}

// Every slot back to free through image_delete, so counters and memory balance, and the
// table, the draw and text state and the camera back to their program-start values: what
// a case of the image tests starts again from.
inline void delete_all() {
  image_quit();
  image_draw_reset();
  text_reset();
  video_quit();
}

inline std::vector<std::string> log_lines() {
  fflush(g_log);
  return tmtest::split_lines(tmtest::read_file("tmlog.txt"));
}

using Rgb = std::array<int, 3>;

// The window, its 2D stage, and the back buffer read back in window pixels
// (x to the right, y down from the top-left corner).
struct Stage {
  std::vector<uint8_t> pixels;

  // No SDL_Quit afterwards: it unloads the GL driver, and LeakSanitizer can then no longer
  // tie the driver's own leftovers to a library to suppress. The window stays for the
  // program's next case.
  static void open() {
    video_init();
    ASSERT_TRUE(video_ready());
  }
  static void begin(float r = 0, float g = 0, float b = 0) {
    glClearColor(r, g, b, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    video_set_2d();
  }
  void grab() {
    pixels.assign(size_t(VIDEO_WIDTH) * VIDEO_HEIGHT * 3, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, VIDEO_WIDTH, VIDEO_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  }
  Rgb at(int x, int y) const {
    const uint8_t* p = &pixels[(size_t(VIDEO_HEIGHT - 1 - y) * VIDEO_WIDTH + x) * 3];
    return {p[0], p[1], p[2]};
  }
  // The colour of 2D unit (ux, uy), read at one of its four pixels (the top-left one).
  Rgb unit(int ux, int uy) const { return at(ux * 2, uy * 2); }
  // Bounding box, in window pixels, of every pixel that is not `background`.
  struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  };
  Box lit(Rgb background = {0, 0, 0}) const {
    Box b;
    for (int y = 0; y < VIDEO_HEIGHT; y++)
      for (int x = 0; x < VIDEO_WIDTH; x++)
        if (at(x, y) != background) {
          b.x0 = std::min(b.x0, x);
          b.y0 = std::min(b.y0, y);
          b.x1 = std::max(b.x1, x);
          b.y1 = std::max(b.y1, y);
        }
    return b;
  }
};

}  // namespace tmimg

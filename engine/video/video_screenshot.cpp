// Screenshots: a frame read back from OpenGL, its rows turned top first, encoded as a PNG
// with zlib (8-bit RGB, no interlace). Asked for during a frame, the frame is taken at its
// end, whole; between frames, the last one shown.
#include <SDL.h>
#include <SDL_opengl.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/core/core_internal.h"
#include "engine/platform/file.h"
#include "engine/platform/window.h"
#include "engine/video/video_internal.h"
#include "engine/video/video_state_internal.h"

namespace {

void put_be32(std::string* out, uint32_t v) {
  const char bytes[4] = {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
  out->append(bytes, 4);
}

void put_chunk(std::string* out, const char type[5], const std::string& data) {
  put_be32(out, uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  out->append(body);
  put_be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// The PNG of w x h RGB pixels, rows top first; empty when zlib fails or memory runs out.
std::string png_encode(int w, int h, const std::vector<unsigned char>& rgb) {
  // Each row is led by its filter byte: 0, the row as it is.
  size_t row = size_t(w) * 3;
  std::vector<unsigned char> raw(size_t(h) * (row + 1));
  for (int y = 0; y < h; y++) memcpy(&raw[size_t(y) * (row + 1) + 1], &rgb[size_t(y) * row], row);
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<unsigned char> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return std::string();
  std::string png("\x89PNG\r\n\x1a\n", 8), header;
  put_be32(&header, uint32_t(w));
  put_be32(&header, uint32_t(h));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, filters, no interlace
  put_chunk(&png, "IHDR", header);
  put_chunk(&png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packed_size));
  put_chunk(&png, "IEND", std::string());
  return png;
}


// Between frames, the last frame shown: the window's pixels as the window system shows
// them (Mesa's software renderer reads a double-buffered window's front buffer as black);
// where it cannot give them, the front buffer, which the last swap presented, or, where
// that cannot be read (sdl12-compat drawing into a buffer of its own to scale the frame),
// the buffer read, which still holds the last frame. WebGL keeps one buffer, which the
// browser may have cleared once it showed it.
std::vector<unsigned char> read_last_frame(int w, int h) {
#ifndef __EMSCRIPTEN__
  std::vector<unsigned char> shown(size_t(w) * h * 3);
  if (platform_window_pixels(w, h, shown.data())) return shown;
  while (glGetError() != GL_NO_ERROR) {
  }
  glReadBuffer(GL_FRONT);
  bool front = glGetError() == GL_NO_ERROR;
  std::vector<unsigned char> rgb = video_read_pixels(w, h);
  if (front) glReadBuffer(GL_BACK);
  return rgb;
#else
  return video_read_pixels(w, h);
#endif
}

// Reads the frame, encodes it and writes it to `file`, which it closes; why that failed, or
// empty.
std::string shoot(FILE* file, int w, int h, bool between_frames) {
  std::string png;
  try {
    png = png_encode(w, h, between_frames ? read_last_frame(w, h) : video_read_pixels(w, h));
  } catch (const std::bad_alloc&) {
    fclose(file);
    return "out of memory";
  }
  if (png.empty()) {
    fclose(file);
    return "the pixels could not be compressed";
  }
  bool written = fwrite(png.data(), 1, png.size(), file) == png.size();
  int error = written ? 0 : errno;
  if (fclose(file) != 0 && written) written = false, error = errno;
  return written ? std::string() : strerror(error ? error : EIO);
}

int screenshot_failed(const char* path, const std::string& why) {
  engine_error_about("Could not write a screenshot.", (std::string(path ? path : "(null)") + ": " + why).c_str());
  return -1;
}

}  // namespace

// A frame's pixels from the buffer OpenGL reads, rows top first.
std::vector<unsigned char> video_read_pixels(int w, int h) {
  std::vector<unsigned char> rgb(size_t(w) * h * 3), flipped(rgb.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  size_t row = size_t(w) * 3;
  for (int y = 0; y < h; y++) memcpy(&flipped[size_t(y) * row], &rgb[size_t(h - 1 - y) * row], row);
  return flipped;
}

void video_screenshot_frame_begin() { s_video.shots.in_frame = true; }

void video_screenshot_frame_end(int w, int h) {
  s_video.shots.in_frame = false;
  std::vector<std::pair<std::string, FILE*>> waiting;
  waiting.swap(s_video.shots.waiting);
  for (auto& [path, file] : waiting) {
    std::string why = shoot(file, w, h, false);
    if (!why.empty()) screenshot_failed(path.c_str(), why);
  }
}

int video_screenshot_take(const char* path, bool window, int w, int h) {
  if (!engine_on_main_thread()) return screenshot_failed(path, "only the main thread reads the window");
  if (!path || !*path) return screenshot_failed(path, "no path given");
  if (!window) return screenshot_failed(path, "there is no window");
  int error = 0;
  FILE* file = platform_create_binary(path, &error);
  if (!file) return screenshot_failed(path, platform_open_reason(error));
  if (s_video.shots.in_frame) {
    try {
      s_video.shots.waiting.emplace_back(path, file);
      return 0;
    } catch (const std::bad_alloc&) {
      fclose(file);
      return screenshot_failed(path, "out of memory");
    }
  }
  std::string why = shoot(file, w, h, true);
  return why.empty() ? 0 : screenshot_failed(path, why);
}

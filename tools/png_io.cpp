#include "tools/png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/platform/file.h"

static std::string s_png_error;

const std::string& png_last_error() { return s_png_error; }

static bool png_fail(png_image* image, const char* path, const char* fallback) {
  s_png_error = std::string(path) + ": " + (image->message[0] ? image->message : fallback);
  png_image_free(image);
  return false;
}

static bool png_system_fail(const char* what, const char* path, int error) {
  s_png_error = std::string(what) + " " + path + ": " + strerror(error);
  return false;
}

// Only a plain file is read, and anything else is refused at the door without blocking:
// a folder would fail only when read, with a message that does not say why, and a FIFO
// would wait for a writer for ever.
static FILE* png_open_read(const char* path) {
  uint64_t size = 0;
  int error = 0;
  FILE* file = platform_open_plain(path, &size, &error);
  if (!file)
    s_png_error = std::string(error == PLATFORM_NOT_PLAIN ? "cannot read " : "cannot open ") + path + ": " +
                  platform_open_reason(error);
  return file;
}

static bool png_begin_read(png_image* image, FILE* file, const char* path) {
  memset(image, 0, sizeof *image);
  image->version = PNG_IMAGE_VERSION;
  return png_image_begin_read_from_stdio(image, file) || png_fail(image, path, "cannot read");
}

bool png_read_size(const char* path, int* width, int* height) {
  FILE* file = png_open_read(path);
  if (!file) return false;
  png_image image;
  bool ok = png_begin_read(&image, file, path);
  if (ok) {
    *width = int(image.width);
    *height = int(image.height);
    png_image_free(&image);
  }
  fclose(file);
  return ok;
}

static bool png_decode(FILE* file, const char* path, int* width, int* height,
                       std::vector<uint8_t>* pixels) {
  png_image image;
  if (!png_begin_read(&image, file, path)) return false;
  // Straight (not premultiplied) 8-bit RGBA in sRGB: the bytes a pack stores.
  image.format = PNG_FORMAT_RGBA;
  pixels->assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr))
    return png_fail(&image, path, "cannot decode");
  *width = int(image.width);
  *height = int(image.height);
  png_image_free(&image);
  return true;
}

bool png_read_rgba(const char* path, int* width, int* height, std::vector<uint8_t>* pixels) {
  FILE* file = png_open_read(path);
  if (!file) return false;
  bool ok = png_decode(file, path, width, height, pixels);
  fclose(file);
  return ok;
}

bool png_write_rgba(const char* path, int width, int height, const uint8_t* pixels) {
  if (width <= 0 || height <= 0) {
    s_png_error = std::string(path) + ": a PNG needs at least one pixel";
    return false;
  }
  FILE* file = fopen(path, "wb");
  if (!file) return png_system_fail("cannot create", path, errno);
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  bool ok = png_image_write_to_stdio(&image, file, 0, pixels, 0, nullptr) ||
            png_fail(&image, path, "cannot write");
  png_image_free(&image);
  // The last bytes reach the disk only now, so a full disk may first show here.
  if ((fflush(file) != 0 || ferror(file)) && ok) ok = png_system_fail("cannot write", path, errno);
  if (fclose(file) != 0 && ok) ok = png_system_fail("cannot write", path, errno);
  return ok;
}

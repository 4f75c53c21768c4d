#include "tools/png_io.h"

#include <png.h>

#include <cstring>

static std::string s_png_error;

const std::string& png_last_error() { return s_png_error; }

static bool png_fail(png_image* image, const char* fallback) {
  s_png_error = image->message[0] ? image->message : fallback;
  png_image_free(image);
  return false;
}

bool png_read_rgba(const char* path, int* width, int* height, std::vector<uint8_t>* pixels) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return png_fail(&image, "cannot read");
  // Straight (not premultiplied) 8-bit RGBA in sRGB: the bytes a pack stores.
  image.format = PNG_FORMAT_RGBA;
  pixels->assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr))
    return png_fail(&image, "cannot decode");
  *width = int(image.width);
  *height = int(image.height);
  png_image_free(&image);
  return true;
}

bool png_write_rgba(const char* path, int width, int height, const uint8_t* pixels) {
  if (width <= 0 || height <= 0) {
    s_png_error = "a PNG needs at least one pixel";
    return false;
  }
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path, 0, pixels, 0, nullptr))
    return png_fail(&image, "cannot write");
  png_image_free(&image);
  return true;
}

// Fonts: the one built into the engine, the project's own 8 x 8 glyphs (the same data that
// draws assets/png/font-mini.png), turned into a 96-frame image on demand; and TrueType
// fonts read from files through SDL_ttf.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/core_internal.h"
#include "engine/image/image_internal.h"
#include "engine/image/image_state_internal.h"
#include "engine/image/text.h"
#include "engine/image/text_internal.h"
#include "engine/platform/file.h"

namespace {
#include "assets/font_mini.inc"
}  // namespace

constexpr int FONT_CELL = TEXT_BUILTIN_CELL;
constexpr int FONT_GLYPHS = TEXT_BUILTIN_GLYPHS;
constexpr char kFontName[] = "builtin-font";
constexpr char kFontPath[] = "(built in)";

// The slot still holds the font if it is in use under the font's name and path (it may
// have been released and taken by another image since).
static bool text_builtin_loaded() {
  int slot = s_image.fonts.builtin_slot;
  return slot >= 0 && g_image_used[slot].load() && strncmp(g_image_name[slot], kFontName, IMAGE_NAME_MAX) == 0 &&
         strncmp(g_image_path[slot], kFontPath, IMAGE_PATH_MAX) == 0;
}

// Glyph g's ink at column 1, row 0 of its cell, as the font's PNG is drawn. The block comes
// from the counted allocator (zeroed): null, reported, when memory ran out.
static uint8_t* text_builtin_pixels() {
  auto* pixels = static_cast<uint8_t*>(mem_alloc(size_t(FONT_GLYPHS) * FONT_CELL * FONT_CELL * 4));
  if (!pixels) {
    engine_error("Out of memory for the built-in font.");
    return nullptr;
  }
  for (int g = 0; g < FONT_GLYPHS; g++)
    for (int y = 0; y < 7; y++)
      for (int x = 0; x < 5; x++)
        if (kFontMini[g][y][x] == '#') memset(&pixels[((size_t(g) * FONT_CELL + y) * FONT_CELL + 1 + x) * 4], 255, 4);
  return pixels;
}

void text_reset() {
  g_font_image = 0;
  g_font_set = 0;
  g_text_scale_x = 1.0;
  g_text_scale_y = 1.0;
  g_text_alpha = 1.0;
  engine_reset_record(s_image.fonts);
}

TextInk text_builtin_ink(int glyph) {
  // Worked out once, from the glyphs themselves (the first caller's thread does it).
  static const auto kInk = [] {
    struct Table {
      TextInk ink[FONT_GLYPHS];
    } table = {};
    for (int g = 0; g < FONT_GLYPHS; g++) {
      TextInk box = {FONT_CELL, 0, FONT_CELL, 0};
      for (int y = 0; y < 7; y++)
        for (int x = 0; x < 5; x++)
          if (kFontMini[g][y][x] == '#') box = {std::min(box.x0, 1 + x), std::max(box.x1, 2 + x), std::min(box.y0, y),
                                                std::max(box.y1, y + 1)};
      table.ink[g] = box.x1 > box.x0 ? box : TextInk{0, 0, 0, 0};
    }
    return table;
  }();
  return glyph >= 0 && glyph < FONT_GLYPHS ? kInk.ink[glyph] : TextInk{0, 0, 0, 0};
}

int text_builtin_slot() {
  if (!text_builtin_loaded()) {
    uint8_t* pixels = text_builtin_pixels();
    if (!pixels) return -1;
    int slot = image_load_pixels(kFontName, kFontPath, FONT_GLYPHS, FONT_CELL, FONT_CELL, pixels);
    mem_free(pixels);
    if (slot < 0) return -1;
    s_image.fonts.builtin_slot = slot;
    image_font_mark(slot, IMAGE_FONT_BUILTIN, nullptr);
    log_write("[TEXT] Built-in font loaded into slot ", slot, " (", g_image_count.load(), " images in all).\n");
  }
  return s_image.fonts.builtin_slot;
}

int text_builtin_font() {
  int slot = text_builtin_slot();
  if (slot >= 0) text_set_font(slot);
  return slot;
}

// ---- TrueType fonts ----

static void text_ttf_error(const char* path, const std::string& why) {
  std::string message = std::string("Could not load font '") + path + "': " + why + ".";
  engine_error(message.c_str());
}

// The image's name: the file's name without its folder and extension, then the size,
// cut to the name field ("DejaVuSans-16").
static std::string text_ttf_name(const char* path, int pixel_size) {
  std::string stem = path;
  size_t slash = stem.find_last_of("/\\");
  if (slash != std::string::npos) stem.erase(0, slash + 1);
  size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos && dot > 0) stem.erase(dot);
  std::string suffix(1, '-');
  suffix += std::to_string(pixel_size);
  stem.resize(std::min(stem.size(), size_t(IMAGE_NAME_MAX) - suffix.size()));
  return stem + suffix;
}

int text_load_ttf(const char* path, int pixel_size, const char* characters) {
  if (!path) {
    engine_error("Could not load font: no path given.");
    return -1;
  }
  int max_side = image_max_side();
  if (max_side <= 0) return -1;
  if (pixel_size < 1 || pixel_size > TEXT_TTF_SIZE_MAX) {
    text_ttf_error(path, "the pixel size " + std::to_string(pixel_size) + " is not within 1 to " +
                             std::to_string(TEXT_TTF_SIZE_MAX));
    return -1;
  }
  TextTtfFace face;
  char detail[160];
  int open_error = 0;
  // Looked for in the working folder, then beside the game, as packs are.
  std::string found = engine_resolve_path(path);
  TextTtfStatus status = text_ttf_read_file(found.c_str(), pixel_size, characters, max_side, mem_alloc, mem_free,
                                            &face, detail, sizeof detail, &open_error);
  if (status != TEXT_TTF_OK) {
    std::string why = status == TEXT_TTF_NOT_OPENED ? platform_open_reason(open_error) : text_ttf_reason(status);
    if (status == TEXT_TTF_DAMAGED && detail[0]) why += std::string(" (") + detail + ")";
    text_ttf_error(path, why);
    return -1;
  }
  int glyphs = int(face.glyphs.size());
  int slot = image_load_pixels(text_ttf_name(path, pixel_size).c_str(), path, glyphs, face.cell_w, face.cell_h,
                               face.pixels);
  mem_free(face.pixels);
  face.pixels = nullptr;
  if (slot < 0) return -1;
  image_font_mark(slot, IMAGE_FONT_TTF, std::make_unique<TextTtfFace>(std::move(face)));
  log_write("[TEXT] Font '", path, "' loaded into slot ", slot, " at ", pixel_size, " pixels, ", glyphs, " glyphs (",
            g_image_count.load(), " images in all).\n");
  return slot;
}

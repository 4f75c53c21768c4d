#include "engine/image/image_internal.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/core/core_internal.h"
#include "engine/image/image_state_internal.h"
#include "engine/image/pack.h"
#include "engine/platform/file.h"
#include "engine/video/video_internal.h"

static_assert(IMAGE_NAME_MAX == PACK_NAME_MAX, "the table stores names as the reader reads them");
static_assert(IMAGE_FRAMES_MAX == PACK_FRAMES_MAX, "the pack tool refuses what the table cannot hold");

std::atomic<int> g_image_used[IMAGE_MAX];
char g_image_name[IMAGE_MAX][IMAGE_NAME_MAX];
char g_image_path[IMAGE_MAX][IMAGE_PATH_MAX];
std::atomic<int> g_image_width[IMAGE_MAX];
std::atomic<int> g_image_height[IMAGE_MAX];
std::atomic<int> g_image_frames[IMAGE_MAX];
uint32_t* g_image_textures[IMAGE_MAX];
float* g_image_uv[IMAGE_MAX];

std::atomic<int> g_image_count{0};
std::atomic<uint32_t> g_vram_bytes{0};
std::atomic<int> g_image_cursor{0};

static const DrawState kDrawDefaults = {0, 1, 1, 0, 0, 0, 0, 1, 0};
DrawState g_draw = kDrawDefaults;

ImageModule s_image;

// ---- Sizes and the VRAM line ----

static int image_size_of(const std::atomic<int>* sizes, int index) {
  return index >= 0 && index < IMAGE_MAX ? sizes[index].load() : 0;
}
int image_width_of(int index) { return image_size_of(g_image_width, index); }
int image_height_of(int index) { return image_size_of(g_image_height, index); }
int image_frames_of(int index) { return image_size_of(g_image_frames, index); }

static void image_log_vram() { log_write("\t", g_vram_bytes.load() / 1024, "K total VRAM in use.\n"); }

// ---- Loading ----

// The record being loaded: its slot from the moment the reader has checked its header.
struct ImageLoad {
  const char* path;
  int slot;
};

static int image_take_slot() {
  int slot = g_image_cursor.load();
  while (g_image_used[slot].load()) slot = (slot + 1) % IMAGE_MAX;
  g_image_cursor.store(slot);
  return slot;
}

static bool image_load_begin(void* user, const PackImage* image) {
  ImageLoad* load = static_cast<ImageLoad*>(user);
  int slot = image_take_slot();
  load->slot = slot;
  {
    std::lock_guard<std::mutex> guard(s_image.table.names_lock);
    g_image_used[slot].store(1);
    memset(g_image_path[slot], 0, IMAGE_PATH_MAX);
    memcpy(g_image_path[slot], load->path, strnlen(load->path, IMAGE_PATH_MAX));
    memcpy(g_image_name[slot], image->name, IMAGE_NAME_MAX);
  }
  // F = 0 asks for a zero-sized array: mem_alloc reports it and the image loads frameless.
  uint32_t* textures = static_cast<uint32_t*>(mem_alloc(size_t(image->frames) * 4));
  g_image_textures[slot] = textures;
  if (!textures && image->frames) {
    g_image_used[slot].store(0);
    engine_error("Out of memory while loading an image.");
    return false;
  }
  g_image_uv[slot] = nullptr;
  if (image_atlas_on(s_image.atlas) && image->frames) {
    // Frames start as whole textures of their own: one that finds no room on a page stays so.
    auto* uv = static_cast<float*>(mem_alloc(size_t(image->frames) * 4 * sizeof(float)));
    for (uint32_t f = 0; uv && f < image->frames; f++) {
      uv[f * 4 + 2] = 1;
      uv[f * 4 + 3] = 1;
    }
    g_image_uv[slot] = uv;
  }
  if (!g_image_uv[slot]) glGenTextures(GLsizei(image->frames), textures);
  return true;
}

// Whether `frames` more fit the table's IMAGE_FRAMES_MAX, beside those of the slots in use.
static bool image_frames_fit(uint32_t frames) {
  uint64_t held = frames;
  for (int i = 0; i < IMAGE_MAX; i++)
    if (g_image_used[i].load()) held += uint32_t(g_image_frames[i].load());
  return held <= uint64_t(IMAGE_FRAMES_MAX);
}

// A pack's record: refused with the damaged pack's error when its frames do not fit.
static bool image_pack_begin(void* user, const PackImage* image) {
  if (!image_frames_fit(image->frames)) {
    std::string about = std::string(static_cast<ImageLoad*>(user)->path) + ": its image \"" +
                        std::string(image->name, strnlen(image->name, IMAGE_NAME_MAX)) +
                        "\" would take the image table past " + std::to_string(IMAGE_FRAMES_MAX) + " frames";
    engine_error_about("Corrupted/Invalid .SPK was loaded.", about.c_str());
    return false;
  }
  return image_load_begin(user, image);
}

static bool image_load_frame(void* user, const PackImage* image, uint32_t index, const uint8_t* pixels) {
  ImageLoad* load = static_cast<ImageLoad*>(user);
  if (g_image_uv[load->slot]) {
    if (image_atlas_place(s_image.atlas, &g_image_textures[load->slot][index], &g_image_uv[load->slot][index * 4],
                          int(image->width), int(image->height), pixels))
      return true;
    glGenTextures(1, &g_image_textures[load->slot][index]);
  }
  glBindTexture(GL_TEXTURE_2D, g_image_textures[load->slot][index]);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, 4, GLsizei(image->width), GLsizei(image->height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, pixels);
  return true;
}

static void image_release_textures(int slot) {
  if (g_image_uv[slot]) {
    image_atlas_release(s_image.atlas, g_image_textures[slot], g_image_uv[slot], g_image_frames[slot].load());
    mem_free(g_image_uv[slot]);
    g_image_uv[slot] = nullptr;
  } else {
    glDeleteTextures(GLsizei(g_image_frames[slot].load()), g_image_textures[slot]);
  }
  mem_free(g_image_textures[slot]);
  g_image_textures[slot] = nullptr;
}

static void image_load_end(void* user, const PackImage* image, bool complete) {
  int slot = static_cast<ImageLoad*>(user)->slot;
  g_image_width[slot].store(int(image->width));
  g_image_height[slot].store(int(image->height));
  g_image_frames[slot].store(int(image->frames));
  if (!complete) {
    // A record cut short after its checks (the file shrank under us): leave no trace.
    image_release_textures(slot);
    g_image_used[slot].store(0);
    return;
  }
  log_write("\tImage ", "[", LogField{g_image_name[slot], IMAGE_NAME_MAX}, "]", " loaded (",
            int(image->width), ",", int(image->height), ") - ", int(image->frames), " frames.\n");
  g_image_count.fetch_add(1);
  g_vram_bytes.fetch_add(image->width * image->height * 4);
  g_image_cursor.store(slot + 1 == IMAGE_MAX ? 0 : slot + 1);
}

// A full table ends the load: nothing more can be stored.
static bool image_has_room(void*) {
  if (g_image_count.load() < IMAGE_MAX) return true;
  engine_error("Out of image room.");
  return false;
}

// The pack's size is known before anything is read, so no record can claim more. Opened
// without blocking and checked to be a plain file before a byte is read: a FIFO with no
// writer, a device or a directory is refused at once.
static FILE* image_open_pack(const char* path, uint64_t* size, int* error) {
  return platform_open_plain(engine_resolve_path(path).c_str(), size, error);
}

// "path: reason", the line under an error about a pack.
static std::string image_about_pack(const char* path, const char* reason) {
  return std::string(path ? path : "(null)") + ": " + reason;
}

static PackStatus image_parse(FILE* file, uint64_t size, const char* path, int max_side, PackHeader* header) {
  ImageLoad load = {path, 0};
  PackSink sink = {};
  sink.user = &load;
  sink.max_side = uint32_t(max_side);
  sink.alloc = mem_alloc;
  sink.release = mem_free;
  sink.room = image_has_room;
  sink.begin = image_pack_begin;
  sink.frame = image_load_frame;
  sink.end = image_load_end;
  PackStream stream;
  pack_stream_init(&stream, file, size);
  return pack_parse(&stream, &sink, header);
}

// The driver's largest texture side. Without a GL context on this thread (no window yet:
// before engine_run) GL answers nothing, and every frame would look too large: that is
// reported for what it is.
int image_max_side() {
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  if (side <= 0) engine_error("Attempt to load images before the window is open.");
  return side;
}

// One load asks the user once: a damaged pack can raise thousands of errors (a frame
// count of zero-sized frames, records past a full table); all are logged and counted.
void image_load_pack(const char* path) {
  engine_error_group_begin();
  int max_side = image_max_side();
  if (max_side <= 0) {
    engine_error_group_end();
    return;
  }
  uint64_t size = 0;
  int error = 0;
  FILE* file = image_open_pack(path, &size, &error);
  if (!file) {
    engine_error_about("Could not open image pack.", image_about_pack(path, platform_open_reason(error)).c_str());
    engine_error_group_end();
    return;
  }
  PackHeader header;
  image_atlas_begin(s_image.atlas, max_side);
  PackStatus status = image_parse(file, size, path, max_side, &header);
  image_atlas_end(s_image.atlas);
  fclose(file);
  if (status == PACK_BAD_HEADER || status == PACK_DAMAGED)
    engine_error_about("Corrupted/Invalid .SPK was loaded.",
                       image_about_pack(path, status == PACK_BAD_HEADER ? "not an image pack" : "damaged").c_str());
  if (status != PACK_BAD_HEADER) {
    log_write("[IMAGE] Loaded ", int(header.count), " images from '", path, "' (", g_image_count.load(),
              " total).\n");
    image_log_vram();
  }
  engine_error_group_end();
}

int image_load_pixels(const char* name, const char* path, int frames, int w, int h, const uint8_t* pixels) {
  int max_side = image_max_side();
  if (max_side <= 0 || !image_has_room(nullptr)) return -1;
  if (!image_frames_fit(uint32_t(std::max(frames, 0)))) {
    engine_error("Out of image room.");
    return -1;
  }
  PackImage image = {};
  memcpy(image.name, name, strnlen(name, IMAGE_NAME_MAX));
  image.frames = uint32_t(frames);
  image.width = uint32_t(w);
  image.height = uint32_t(h);
  ImageLoad load = {path, 0};
  image_atlas_begin(s_image.atlas, max_side);
  if (!image_load_begin(&load, &image)) {
    image_atlas_end(s_image.atlas);
    return -1;
  }
  size_t frame_bytes = size_t(w) * size_t(h) * 4;
  for (int f = 0; f < frames; f++) image_load_frame(&load, &image, uint32_t(f), pixels + f * frame_bytes);
  image_load_end(&load, &image, true);
  image_atlas_end(s_image.atlas);
  return load.slot;
}

// ---- Lookup and release ----


static int image_search(const char* name) {
  std::lock_guard<std::mutex> guard(s_image.table.names_lock);
  for (int i = 0; name && i < IMAGE_MAX; i++)
    if (g_image_used[i].load() && strncmp(name, g_image_name[i], IMAGE_NAME_MAX) == 0) return i;
  return -1;
}

int image_find(const char* name) {
  int slot = image_search(name);
  if (slot >= 0) return slot;
  std::string about = std::string("image \"") + (name ? std::string(name, strnlen(name, 256)) : "(null)") + "\"";
  engine_error_about("Image does not exist.", about.c_str());
  return 0;
}

int image_lookup(const char* name) { return image_search(name); }

// ---- Slots as fonts ----

void image_font_mark(int slot, ImageFontKind kind, std::unique_ptr<TextTtfFace> face) {
  std::shared_ptr<const TextTtfFace> shared = std::move(face);
  std::lock_guard<std::mutex> guard(s_image.table.fonts_lock);
  s_image.table.font_kind[slot] = kind;
  s_image.table.font_face[slot].swap(shared);  // the face it held is released after the lock
}

std::unique_lock<std::mutex> image_fonts_hold() { return std::unique_lock<std::mutex>(s_image.table.fonts_lock); }

ImageFontKind image_font_kind(int slot) { return s_image.table.font_kind[slot]; }

std::shared_ptr<const TextTtfFace> image_font_face(int slot) { return s_image.table.font_face[slot]; }

void image_delete(int index) {
  if (index < 0 || index >= IMAGE_MAX || !g_image_used[index].load()) return;
  image_font_mark(index, IMAGE_FONT_PLAIN, nullptr);
  g_image_used[index].store(0);
  image_release_textures(index);
  g_image_count.fetch_sub(1);
  g_vram_bytes.fetch_sub(uint32_t(g_image_width[index].load()) * uint32_t(g_image_height[index].load()) * 4);
  log_write("\tImage ", "[", LogField{g_image_name[index], IMAGE_NAME_MAX}, "]", " deleted.\n");
}

void image_delete_pack(const char* path) {
  int released = 0;
  for (int i = 0; path && i < IMAGE_MAX; i++) {
    if (!g_image_used[i].load() || strncmp(g_image_path[i], path, IMAGE_PATH_MAX) != 0) continue;
    image_delete(i);
    released++;
  }
  log_write("[IMAGE] Deleted ", released, " images belonging to '", path, "' (", g_image_count.load(),
            " total).\n");
  image_log_vram();
}

void image_free_all_slots() {
  for (int i = 0; i < IMAGE_MAX; i++) g_image_used[i].store(0);
}

void image_quit() {
  for (int i = 0; i < IMAGE_MAX; i++) image_delete(i);
  image_atlas_quit(s_image.atlas);
  {
    std::lock_guard<std::mutex> guard(s_image.table.names_lock);
    memset(g_image_name, 0, sizeof g_image_name);
    memset(g_image_path, 0, sizeof g_image_path);
  }
  for (int i = 0; i < IMAGE_MAX; i++) {
    g_image_width[i].store(0);
    g_image_height[i].store(0);
    g_image_frames[i].store(0);
  }
  g_image_count.store(0);
  g_vram_bytes.store(0);
  g_image_cursor.store(0);
  image_draw_defaults();
  // The table's part is either thread's (image_find, the layouts of text_measure), a game's
  // own as the run ends among them: it goes back under its locks, the names above and each
  // slot's font mark here, and is never made again. The other parts are made again: the
  // atlas's by image_atlas_quit above, the built-in font's here.
  for (int i = 0; i < IMAGE_MAX; i++) image_font_mark(i, IMAGE_FONT_PLAIN, nullptr);
  engine_reset_record(s_image.fonts);
}

// ---- Drawing ----

// The defaults of the one table, but for the colour filter and its mode, which neither
// start-up nor shutdown touches.
void image_draw_defaults() {
  DrawState kept = g_draw;
  g_draw = kDrawDefaults;
  g_draw.red = kept.red;
  g_draw.green = kept.green;
  g_draw.blue = kept.blue;
  g_draw.modulate = kept.modulate;
}

static bool image_drawable(int index, int frame) {
  return index >= 0 && index < IMAGE_MAX && g_image_used[index].load() && g_image_frames[index].load() > 0 &&
         frame >= 0;
}

// A frame's place in its texture: the whole of it, or its cell on an atlas page.
static const float kWholeTexture[4] = {0, 0, 1, 1};

static const float* image_uv_of(int index, int frame) {
  return g_image_uv[index] ? &g_image_uv[index][frame * 4] : kWholeTexture;
}

static void image_quad(int w, int h, const float* uv) {
  float hw = float(w * 0.5), hh = float(h * 0.5);
  glBegin(GL_QUADS);
  glTexCoord2f(uv[0], uv[1]);
  glVertex3f(-hw, -hh, 0);
  glTexCoord2f(uv[0], uv[3]);
  glVertex3f(-hw, hh, 0);
  glTexCoord2f(uv[2], uv[3]);
  glVertex3f(hw, hh, 0);
  glTexCoord2f(uv[2], uv[1]);
  glVertex3f(hw, -hh, 0);
  glEnd();
}

// The batched quad: the transform the GL matrices would apply (translate, rotate about z,
// scale), worked out here in floats so the quad joins one vertex array; the texture mode
// and colour the per-quad calls would set ride with the run and its vertices.
static void image_batch_slot(uint32_t texture, const float* uv, int w, int h, int64_t tx, int64_t ty,
                             const ImageQuad& q, bool filter, bool translucent) {
  int env = filter ? (q.modulate ? GL_MODULATE : GL_ADD) : translucent ? GL_MODULATE : GL_REPLACE;
  float r = filter ? q.red : 1, g = filter ? q.green : 1, b = filter ? q.blue : 1;
  float a = filter || translucent ? q.alpha : 1;
  BatchVertex* v = video_batch_take(texture, env, 4);
  if (!v) return;
  float c = 1, s = 0;
  if (q.angle != 0) {
    s = sinf(float(q.angle * M_PI / 180.0));
    c = cosf(float(q.angle * M_PI / 180.0));
  }
  float hw = float(w * 0.5), hh = float(h * 0.5), cx = float(tx), cy = float(ty);
  static const float kCorners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  for (int i = 0; i < 4; i++) {
    float px = kCorners[i][0] * hw * q.scale_x, py = kCorners[i][1] * hh * q.scale_y;
    v[i] = {cx + (c * px - s * py), cy + (s * px + c * py), kCorners[i][0] < 0 ? uv[0] : uv[2],
            kCorners[i][1] < 0 ? uv[1] : uv[3], r, g, b, a};
  }
}

static void image_draw_slot(int index, int x, int y, const ImageQuad& q) {
  int w = g_image_width[index].load(), h = g_image_height[index].load();
  int frame = q.frame >= g_image_frames[index].load() ? 0 : q.frame;
  bool filter = q.red != 0 || q.green != 0 || q.blue != 0;
  bool translucent = q.alpha < 1;
  if (video_batching()) {
    image_batch_slot(g_image_textures[index][frame], image_uv_of(index, frame), w, h, int64_t(x) + w / 2, int64_t(y) + h / 2, q, filter,
                     translucent);
    return;
  }
  glPushMatrix();
  // 64-bit sums: a far-off position must not overflow on its way to a float.
  glTranslatef(float(int64_t(x) + w / 2), float(int64_t(y) + h / 2), 0);
  if (q.angle != 0) glRotatef(q.angle, 0, 0, 1);
  if (q.scale_x != 1 || q.scale_y != 1) glScalef(q.scale_x, q.scale_y, 0);
  glBindTexture(GL_TEXTURE_2D, g_image_textures[index][frame]);
  if (filter) {
    glColor4f(q.red, q.green, q.blue, q.alpha);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, q.modulate ? GL_MODULATE : GL_ADD);
  } else if (translucent) {
    glColor4f(1, 1, 1, q.alpha);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  }
  image_quad(w, h, image_uv_of(index, frame));
  glPopMatrix();
  if (filter) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (filter || translucent) glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void image_draw_quad(int index, int x, int y, const ImageQuad& quad) {
  if (image_drawable(index, quad.frame)) image_draw_slot(index, x, y, quad);
}

void image_draw_reset() { g_draw = kDrawDefaults; }

void image_draw_cell(int index, int frame, float x, float y, float w, float h, const float rgba[4]) {
  if (!image_drawable(index, frame) || frame >= g_image_frames[index].load()) return;
  uint32_t texture = g_image_textures[index][frame];
  const float* uv = image_uv_of(index, frame);
  static const float kCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  if (video_batching()) {
    BatchVertex* v = video_batch_take(texture, GL_MODULATE, 4);
    for (int i = 0; v && i < 4; i++)
      v[i] = {x + kCorners[i][0] * w, y + kCorners[i][1] * h, kCorners[i][0] ? uv[2] : uv[0],
              kCorners[i][1] ? uv[3] : uv[1], rgba[0], rgba[1], rgba[2], rgba[3]};
    return;
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  glColor4f(rgba[0], rgba[1], rgba[2], rgba[3]);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBegin(GL_QUADS);
  for (const auto& c : kCorners) {
    glTexCoord2f(c[0] ? uv[2] : uv[0], c[1] ? uv[3] : uv[1]);
    glVertex3f(x + c[0] * w, y + c[1] * h, 0);
  }
  glEnd();
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

static ImageQuad image_quad_of(const DrawState& d) {
  return {float(d.angle), float(d.scale_x), float(d.scale_y), float(d.red), float(d.green),
          float(d.blue),  float(d.alpha),   d.frame,          d.modulate};
}

void image_draw_in_space(int index, int x, int y) {
  image_draw_quad(index, x, y, image_quad_of(g_draw));
  g_draw = kDrawDefaults;
}

void image_draw(int index, int x, int y) {
  video_space_screen();
  image_draw_in_space(index, x, y);
}

void image_draw_world(int index, double x, double y) {
  video_space_world();
  image_draw_in_space(index, engine_trunc(x - g_camera_snapshot.x), engine_trunc(y - g_camera_snapshot.y));
}

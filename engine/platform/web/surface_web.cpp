// Surfaces, memory streams and error text in the web build, in the program's own memory.
// The browser's SDL backs a surface with a canvas of the page (a worker has none, and
// locking one copies the canvas over the pixels) and numbers its streams rather than
// giving SDL_RWops records; SDL_ttf and the engine write pixels and read streams directly,
// as SDL 1.2 lets them. include/SDL.h renames the calls to these, for the engine and for
// SDL_ttf alike (scripts/web/libs.sh builds it against that header). The window's surface
// stays the browser's. Every function here may be called from any thread.
#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#undef SDL_GetError

// ---- Error text ----

// The last error set on the calling thread; empty until one is.
static thread_local char t_error[256];

void tm_web_set_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(t_error, sizeof t_error, format ? format : "", args);
  va_end(args);
}

// The browser's SDL sets no text of its own: its answer stands where none was set here.
const char* tm_web_get_error(void) { return t_error[0] ? t_error : SDL_GetError(); }

// ---- Surfaces ----

namespace {

// A surface with its format and palette in one block; the pixels apart.
struct WebSurface {
  SDL_Surface surface;
  SDL_PixelFormat format;
  SDL_Palette palette;
  SDL_Color colours[256];
};

// The sides SDL_ttf and the engine ask for stay far below this; a larger one is refused
// before any size is multiplied.
constexpr int kSurfaceSideMax = 65536;

void mask_set(Uint32 mask, Uint8* shift, Uint8* loss) {
  *shift = mask ? Uint8(std::countr_zero(mask)) : 0;
  *loss = Uint8(8 - std::min(8, std::popcount(mask)));
}

}  // namespace

SDL_Surface* tm_web_create_rgb_surface(Uint32 flags, int w, int h, int depth, Uint32 rmask, Uint32 gmask,
                                       Uint32 bmask, Uint32 amask) {
  if (depth != 8 && depth != 32) {
    tm_web_set_error("Surfaces of %d bits a pixel are not made in the browser", depth);
    return nullptr;
  }
  if (w < 0 || h < 0 || w > kSurfaceSideMax || h > kSurfaceSideMax) {
    tm_web_set_error("Surface of %d x %d pixels refused", w, h);
    return nullptr;
  }
  int bytes = depth / 8;
  int pitch = (w * bytes + 3) & ~3;  // rows start on four bytes, as SDL's do
  size_t size = size_t(pitch) * size_t(h);
  WebSurface* s = static_cast<WebSurface*>(calloc(1, sizeof(WebSurface)));
  void* pixels = size ? calloc(1, size) : nullptr;
  if (!s || (size && !pixels)) {
    free(s);
    free(pixels);
    tm_web_set_error("Out of memory");
    return nullptr;
  }
  SDL_PixelFormat& f = s->format;
  f.BitsPerPixel = Uint8(depth);
  f.BytesPerPixel = Uint8(bytes);
  f.refcount = 1;
  if (depth == 8) {
    s->palette = {256, s->colours, 1, 1};
    f.palette = &s->palette;
  } else {
    f.Rmask = rmask, f.Gmask = gmask, f.Bmask = bmask, f.Amask = amask;
    mask_set(rmask, &f.Rshift, &f.Rloss);
    mask_set(gmask, &f.Gshift, &f.Gloss);
    mask_set(bmask, &f.Bshift, &f.Bloss);
    mask_set(amask, &f.Ashift, &f.Aloss);
  }
  SDL_Surface& surface = s->surface;
  surface.flags = flags;
  surface.format = &f;
  surface.w = w;
  surface.h = h;
  surface.pitch = pitch;
  surface.pixels = pixels;
  surface.clip_rect = {0, 0, w, h};
  surface.refcount = 1;
  return &surface;
}

void tm_web_free_surface(SDL_Surface* surface) {
  if (!surface || --surface->refcount > 0) return;
  free(surface->pixels);
  free(reinterpret_cast<WebSurface*>(surface));
}

// The pixels are always in memory: a lock only counts.
int tm_web_lock_surface(SDL_Surface* surface) {
  if (!surface) return -1;
  surface->locked++;
  return 0;
}

void tm_web_unlock_surface(SDL_Surface* surface) {
  if (surface && surface->locked > 0) surface->locked--;
}

int tm_web_fill_rect(SDL_Surface* surface, const SDL_Rect* rect, Uint32 colour) {
  if (!surface) return -1;
  SDL_Rect whole = {0, 0, surface->w, surface->h};
  const SDL_Rect& r = rect ? *rect : whole;
  int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
  int x1 = int(std::min<int64_t>(surface->w, int64_t(r.x) + std::max(0, r.w)));
  int y1 = int(std::min<int64_t>(surface->h, int64_t(r.y) + std::max(0, r.h)));
  uint8_t* pixels = static_cast<uint8_t*>(surface->pixels);
  for (int y = y0; y < y1; y++) {
    uint8_t* row = pixels + size_t(y) * size_t(surface->pitch);
    if (surface->format->BytesPerPixel == 1) {
      memset(row + x0, int(colour & 0xFF), size_t(std::max(0, x1 - x0)));
    } else {
      for (int x = x0; x < x1; x++) memcpy(row + size_t(x) * 4, &colour, 4);
    }
  }
  return 0;
}

// The engine draws no surface, so a colour key has nothing to act on.
int tm_web_set_color_key(SDL_Surface* surface, int, Uint32) { return surface ? 0 : -1; }

// ---- Streams over memory ----

namespace {

long mem_seek(SDL_RWops* rw, long offset, int whence) {
  int64_t size = rw->hidden.mem.stop - rw->hidden.mem.base;
  int64_t at = rw->hidden.mem.here - rw->hidden.mem.base;
  int64_t to;
  switch (whence) {
    case RW_SEEK_SET: to = offset; break;
    case RW_SEEK_CUR: to = at + offset; break;
    case RW_SEEK_END: to = size + offset; break;
    default:
      tm_web_set_error("Unknown value for 'whence'");
      return -1;
  }
  to = std::clamp<int64_t>(to, 0, size);
  rw->hidden.mem.here = rw->hidden.mem.base + to;
  return long(to);
}

size_t mem_read(SDL_RWops* rw, void* into, size_t size, size_t count) {
  if (size == 0 || count == 0) return 0;
  size_t left = size_t(rw->hidden.mem.stop - rw->hidden.mem.here);
  size_t n = std::min(count, left / size);
  memcpy(into, rw->hidden.mem.here, n * size);
  rw->hidden.mem.here += n * size;
  return n;
}

size_t mem_write(SDL_RWops* rw, const void* from, size_t size, size_t count) {
  if (size == 0 || count == 0) return 0;
  size_t left = size_t(rw->hidden.mem.stop - rw->hidden.mem.here);
  size_t n = std::min(count, left / size);
  memcpy(rw->hidden.mem.here, from, n * size);
  rw->hidden.mem.here += n * size;
  return n;
}

size_t mem_write_refused(SDL_RWops*, const void*, size_t, size_t) {
  tm_web_set_error("Can't write to read-only memory");
  return 0;
}

int mem_close(SDL_RWops* rw) {
  free(rw);
  return 0;
}

SDL_RWops* mem_stream(const void* bytes, int size, bool writable) {
  if (!bytes || size < 0) {
    tm_web_set_error("Memory stream of %d bytes refused", size);
    return nullptr;
  }
  SDL_RWops* rw = static_cast<SDL_RWops*>(calloc(1, sizeof(SDL_RWops)));
  if (!rw) {
    tm_web_set_error("Out of memory");
    return nullptr;
  }
  rw->seek = mem_seek;
  rw->read = mem_read;
  rw->write = writable ? mem_write : mem_write_refused;
  rw->close = mem_close;
  Uint8* base = static_cast<Uint8*>(const_cast<void*>(bytes));
  rw->hidden.mem.base = rw->hidden.mem.here = base;
  rw->hidden.mem.stop = base + size;
  return rw;
}

}  // namespace

SDL_RWops* tm_web_rw_from_const_mem(const void* bytes, int size) { return mem_stream(bytes, size, false); }

SDL_RWops* tm_web_rw_from_mem(void* bytes, int size) { return mem_stream(bytes, size, true); }

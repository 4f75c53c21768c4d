// libFuzzer target: the TrueType reader on any bytes as a font file, read as the engine
// reads one (the file opened as a plain file, read whole, handed to SDL_ttf from memory),
// then from the same bytes in memory. The checks: both ways give the same answer; a failure
// has a reason or the system's; a font read is glyphs in ascending order, each one's ink
// within its cell and its cell's pixels within the block, with kerning pairs in order; and
// a read takes memory in step with what it keeps: a font refused as too large is refused
// before its glyphs are rendered (a seed's em of 16 units makes every glyph 128 times its
// size).
#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/image/text_ttf.h"

namespace {

void fuzz_check(bool ok) {
  if (!ok) abort();
}

// The heap's live bytes and their peak since the last mark, kept by the sanitizer's hooks.
std::atomic<int64_t> g_live{0}, g_peak{0};
void on_malloc(const volatile void*, size_t size) {
  int64_t live = g_live.fetch_add(int64_t(size)) + int64_t(size);
  for (int64_t peak = g_peak.load(); live > peak && !g_peak.compare_exchange_weak(peak, live);) {
  }
}
void on_free(const volatile void* block) {
  if (block) g_live.fetch_sub(int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(block))));
}

// How far the heap grew at its peak while `read` ran, in bytes.
template <typename Read>
int64_t peak_growth(Read read) {
  int64_t mark = g_live.load();
  g_peak.store(mark);
  read();
  return g_peak.load() - mark;
}

// What a read may take at its peak: the file twice (its bytes and SDL_ttf's view of them), a
// few MB for FreeType, and for a font read, its cells three times (the bitmaps, SDL_ttf's own
// copies of them, the block) and its kerning pairs.
int64_t allowed_growth(size_t size, TextTtfStatus status, const TextTtfFace& face) {
  int64_t allowed = 2 * int64_t(size) + (int64_t(16) << 20);
  if (status == TEXT_TTF_OK)
    allowed += 3 * int64_t(face.cell_w) * face.cell_h * 4 * int64_t(face.glyphs.size()) +
               int64_t(face.kerns.capacity() * sizeof(TextTtfKern));
  return allowed;
}

// One file of this process, written anew for each input.
const std::string& fuzz_path() {
  static const std::string path = "/tmp/text_ttf_fuzz." + std::to_string(getpid()) + ".ttf";
  return path;
}

void check_face(const TextTtfFace& face) {
  fuzz_check(!face.glyphs.empty() && face.pixels);
  fuzz_check(face.cell_w >= 1 && face.cell_h >= 1 && face.line_height >= 1);
  for (size_t i = 0; i < face.glyphs.size(); i++) {
    const TextTtfGlyph& g = face.glyphs[i];
    if (i) fuzz_check(face.glyphs[i - 1].code < g.code);
    if (g.ink_x1 == g.ink_x0) continue;
    fuzz_check(g.ink_x0 < g.ink_x1 && g.ink_y0 < g.ink_y1);
    fuzz_check(g.ink_x0 >= g.cell_x && g.ink_x1 <= g.cell_x + face.cell_w);
    fuzz_check(g.ink_y0 >= face.cell_y && g.ink_y1 <= face.cell_y + face.cell_h);
    fuzz_check(g.ink_y0 >= face.ink_y0 && g.ink_y1 <= face.ink_y1);
  }
  // The block is exactly the cells: its last byte is read, and the allocator knows its end.
  size_t bytes = size_t(face.cell_w) * size_t(face.cell_h) * 4 * face.glyphs.size();
  volatile uint8_t last = face.pixels[bytes - 1];
  (void)last;
  for (size_t i = 1; i < face.kerns.size(); i++) {
    const TextTtfKern &a = face.kerns[i - 1], &b = face.kerns[i];
    fuzz_check(a.first < b.first || (a.first == b.first && a.second < b.second));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = fopen(fuzz_path().c_str(), "wb");
  if (!file) abort();
  if (size) fwrite(data, 1, size, file);
  fclose(file);
  // Two sizes and two sets, chosen by the input's length, so each seed meets both.
  int pixel_size = size % 2 ? 9 : 17;
  const char* characters = size % 4 < 2 ? "AVTogj| \xc3\xa9\xe2\x82\xac" : "Hello, world";
  TextTtfFace face;
  char detail[128];
  int open_error = 0;
  TextTtfStatus status = TEXT_TTF_OK;
  int64_t grown = peak_growth([&] {
    status = text_ttf_read_file(fuzz_path().c_str(), pixel_size, characters, 2048, nullptr, nullptr, &face, detail,
                                sizeof detail, &open_error);
  });
  fuzz_check(grown <= allowed_growth(size, status, face));
  fuzz_check(memchr(detail, 0, sizeof detail) != nullptr);
  fuzz_check(status == TEXT_TTF_NOT_OPENED ? open_error != 0 : status == TEXT_TTF_OK || text_ttf_reason(status));
  if (status == TEXT_TTF_OK) check_face(face);
  free(face.pixels);
  TextTtfFace again;
  TextTtfStatus direct = TEXT_TTF_OK;
  grown = peak_growth(
      [&] { direct = text_ttf_read(data, size, pixel_size, characters, 2048, nullptr, &again, nullptr, 0); });
  fuzz_check(grown <= allowed_growth(size, direct, again));
  fuzz_check(size == 0 ? status == TEXT_TTF_EMPTY : direct == status);
  if (direct == TEXT_TTF_OK) fuzz_check(again.glyphs.size() == face.glyphs.size());
  free(again.pixels);
  return 0;
}

// libFuzzer target: the pack reader on any bytes, through a sink that checks what it is
// handed: no buffer the file's size does not justify, frames in order and of the size
// announced, begin and end paired, and never a byte read past the end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/image/pack.h"

namespace {

struct FuzzState {
  size_t file_size;
  uint32_t records_allowed;  // a nearly full table, for odd-sized inputs
  bool open;
  uint32_t next_frame;
  uint32_t checksum;
};

FuzzState s_state;

void fuzz_check(bool ok) {
  if (!ok) abort();
}

void* fuzz_alloc(size_t size) {
  fuzz_check(size <= s_state.file_size);
  return calloc(1, size ? size : 1);
}

bool fuzz_room(void*) {
  if (s_state.records_allowed == 0) return false;
  s_state.records_allowed--;
  return true;
}

bool fuzz_begin(void*, const PackImage* image) {
  fuzz_check(!s_state.open);
  fuzz_check(uint64_t(image->frames) * image->width * image->height * 4 <= s_state.file_size);
  fuzz_check(uint64_t(image->frames) * 4 <= s_state.file_size);
  s_state.open = true;
  s_state.next_frame = 0;
  return true;
}

bool fuzz_frame(void*, const PackImage* image, uint32_t index, const uint8_t* pixels) {
  fuzz_check(s_state.open && index == s_state.next_frame++ && index < image->frames);
  size_t bytes = size_t(image->width) * image->height * 4;
  for (size_t i = 0; i < bytes; i++) s_state.checksum += pixels[i];  // every byte readable
  return true;
}

void fuzz_end(void*, const PackImage* image, bool complete) {
  fuzz_check(s_state.open && (!complete || s_state.next_frame == image->frames));
  s_state.open = false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t none = 0;
  FILE* file = fmemopen(size ? const_cast<uint8_t*>(data) : &none, size ? size : 1, "rb");
  if (!file) return 0;
  s_state = FuzzState{size, size % 2 ? 3u : UINT32_MAX, false, 0, 0};
  PackStream stream;
  pack_stream_init(&stream, file, size);
  PackSink sink = {};
  sink.max_side = 16384;
  sink.alloc = fuzz_alloc;
  sink.room = fuzz_room;
  sink.begin = fuzz_begin;
  sink.frame = fuzz_frame;
  sink.end = fuzz_end;
  PackHeader header;
  PackStatus status = pack_parse(&stream, &sink, &header);
  fuzz_check(!s_state.open);
  fuzz_check(ftell(file) >= 0 && size_t(ftell(file)) <= size);
  fuzz_check(status != PACK_OK || stream.left <= size);
  fclose(file);
  return 0;
}

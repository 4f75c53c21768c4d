// The pack reader alone (no OpenGL): bytes per second through pack_parse from an
// in-memory file, for one pack of large frames and one of many tiny named images.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/image/pack.h"

namespace {

std::string u32(uint32_t v) {
  return std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
}

std::string make_pack(uint32_t images, uint32_t frames, uint32_t side) {
  std::string out = "SPK2" + u32(images) + std::string("bench", 6);
  for (uint32_t i = 0; i < images; i++) {
    out += "image-" + std::to_string(i) + '\0';
    out += u32(frames) + u32(side) + u32(side);
    out += std::string(size_t(frames) * side * side * 4, char(i));
  }
  return out;
}

void parse(benchmark::State& state, const std::string& pack) {
  for (auto _ : state) {
    FILE* file = fmemopen(const_cast<char*>(pack.data()), pack.size(), "rb");
    PackStream stream;
    pack_stream_init(&stream, file, pack.size());
    PackSink sink = {};
    sink.max_side = 16384;
    PackHeader header;
    benchmark::DoNotOptimize(pack_parse(&stream, &sink, &header));
    fclose(file);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pack.size()));
}

void BM_PackLargeFrames(benchmark::State& state) {
  static const std::string pack = make_pack(1, 64, 128);  // 4 MiB of pixels
  parse(state, pack);
}
BENCHMARK(BM_PackLargeFrames);

void BM_PackManySmallImages(benchmark::State& state) {
  static const std::string pack = make_pack(500, 3, 8);  // names and headers dominate
  parse(state, pack);
}
BENCHMARK(BM_PackManySmallImages);

}  // namespace

BENCHMARK_MAIN();

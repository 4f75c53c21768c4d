// Text without OpenGL: the layout text_measure and text_print share, for a HUD line and a
// wrapped paragraph (what an update handler pays to lay out), and reading a TrueType font
// (what text_load_ttf pays before its upload), from DejaVu Sans in memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "engine/image/text.h"
#include "engine/image/text_ttf.h"

namespace {

const char kParagraph[] =
    "The moor lies quiet under the moon. Lights drift over the marsh, and the bogles walk "
    "the old road between the cairns, looking for anyone foolish enough to cross at night.";

void BM_MeasureHudLine(benchmark::State& state) {
  TextStyle style{.align = TEXT_RIGHT};
  double w = 0, h = 0;
  for (auto _ : state) {
    text_measure("SCORE 123450", &style, &w, &h);
    benchmark::DoNotOptimize(w);
  }
}
BENCHMARK(BM_MeasureHudLine);

void BM_MeasureWrappedParagraph(benchmark::State& state) {
  TextStyle style{.align = TEXT_CENTRE, .wrap_width = 200};
  double w = 0, h = 0;
  for (auto _ : state) {
    text_measure(kParagraph, &style, &w, &h);
    benchmark::DoNotOptimize(h);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sizeof kParagraph - 1));
}
BENCHMARK(BM_MeasureWrappedParagraph);

std::string read_all(const char* path) {
  std::string bytes;
  if (FILE* f = fopen(path, "rb")) {
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    fclose(f);
  }
  return bytes;
}

// Printable ASCII and Latin-1 (191 glyphs, kerning among all their pairs) at a pixel size.
void BM_ReadTrueType(benchmark::State& state) {
  static const std::string font = read_all(TM_SOURCE_DIR "/assets/fonts/DejaVuSans.ttf");
  if (font.empty()) {
    state.SkipWithError("no DejaVuSans.ttf");
    return;
  }
  for (auto _ : state) {
    TextTtfFace face;
    TextTtfStatus status = text_ttf_read(reinterpret_cast<const uint8_t*>(font.data()), font.size(),
                                         int(state.range(0)), nullptr, 4096, nullptr, &face, nullptr, 0);
    if (status != TEXT_TTF_OK) state.SkipWithError("the font did not read");
    free(face.pixels);
  }
}
BENCHMARK(BM_ReadTrueType)->Arg(12)->Arg(24)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

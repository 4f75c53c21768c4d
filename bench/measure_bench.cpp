// Laying out text on the logic thread beside the render loop: frames drawn (each prints a
// line of a TrueType font) while an update handler measures a paragraph every pass, as a
// game laying out a dialogue each pass does; the logic loop runs flat out. Run under
// tests/headless.sh:
//
//   measure_bench [SECONDS] [BYTES]      (defaults 4 and 10240; 0 bytes: no measuring)
//
// Prints "frames", "passes" and "longest_print_ms" (the longest text_print call) lines.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/core.h"
#include "engine/host/host.h"
#include "engine/image/text.h"
#include "engine/mode/mode.h"

namespace {

double g_seconds = 4;
std::string s_paragraph;
int s_font = -1;
std::atomic<int> s_frames{0}, s_passes{0};
double s_longest_print = 0;  // main thread only

void game_enter() { s_font = text_load_ttf(TM_SOURCE_DIR "/assets/fonts/DejaVuSans.ttf", 16, nullptr); }

void game_update() {
  if (!s_paragraph.empty()) {
    TextStyle style{.font = s_font, .wrap_width = 300};
    double w = 0, h = 0;
    text_measure(s_paragraph.c_str(), &style, &w, &h);
  }
  s_passes++;
}

void game_draw() {
  TextStyle style{.font = s_font};
  auto start = std::chrono::steady_clock::now();
  text_print("Score 12345", 8, 8, &style);
  s_longest_print =
      std::max(s_longest_print, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  s_frames++;
  if (engine_seconds() >= g_seconds) engine_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_seconds = atof(argv[1]);
  size_t bytes = argc > 2 ? size_t(atol(argv[2])) : 10240;
  const std::string words = "The quick brown fox jumps over the lazy dog. ";
  while (s_paragraph.size() < bytes) s_paragraph += words;
  s_paragraph.resize(bytes);
  mode_create_2d(game_enter, game_update, nullptr, game_draw);
  engine_run();
  printf("frames %d\n", s_frames.load());
  printf("passes %d\n", s_passes.load());
  printf("longest_print_ms %.1f\n", s_longest_print * 1000);
  return g_error_count.load() ? 1 : 0;
}

// Frame rate of the test suite's screens, and of the wandering screen with 500, 1000 and
// 2000 wanderers against a plain program drawing as many quads of the same size with the
// same immediate-mode calls, in the same run. Run under tests/headless.sh from any folder:
//
//   fps_bench [SECONDS]
//
// Prints one "name fps value" line per screen and "name ratio value" for each wanderer
// count (engine frame rate over the plain program's).
#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/plain_gl.h"
#include "engine/host/host.h"
#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/mode/mode_internal.h"
#include "engine/video/video.h"
#include "testsuite/testsuite.h"

namespace {

constexpr uint32_t kWarmupMs = 500;
uint32_t g_measure_ms = 3000;

// The measuring mode, global beside the overlay: its update leads to the screen and
// fills it with wanderers, its draw handler counts frames once the screen stands.
std::atomic<int> s_target{0};
std::atomic<int> s_wanderers{0};
std::atomic<int> s_requested{0};
std::atomic<int> s_ready{0};
uint32_t s_begin = 0;  // main thread only
int s_frames = 0;
std::atomic<double> s_fps{0};

void bench_update() {
  if (g_mode_pending.load()) return;
  int target = s_target.load();
  if (int(g_mode_current.load()) != target) {
    if (!s_requested.exchange(1)) mode_change(target);
    return;
  }
  if (!s_ready.load()) {
    for (int i = 0; i < s_wanderers.load(); i++)
      entity_spawn(wanderer_action, rand() % 320 - 16, rand() % 240 - 16, 0, g_char_image.load());
    s_ready = 1;
  }
}

void bench_draw() {
  if (!s_ready.load()) return;
  uint32_t now = SDL_GetTicks();
  if (s_begin == 0) s_begin = now + kWarmupMs;
  if (now < s_begin) return;
  if (now - s_begin >= g_measure_ms) {
    s_fps = s_frames * 1000.0 / (now - s_begin);
    g_running = 0;
    return;
  }
  s_frames++;
}

double engine_fps(int screen, int wanderers) {
  mode_reset();
  s_target = screen;
  s_wanderers = wanderers;
  s_requested = 0;
  s_ready = 0;
  s_begin = 0;
  s_frames = 0;
  g_caption = "Tessermoor Test Suite";
  testsuite_create_modes();
  mode_make_global(mode_create_2d(nullptr, bench_update, nullptr, bench_draw));
  engine_run();
  return s_fps.load();
}

// The plain program: `quads` 32 x 32 textured quads a frame, cleared and presented like
// the engine's frames. Like the wanderers, the quads take their texture from nine frames
// and a quarter of them are mirrored (walking left).
double plain_fps(int quads) {
  plain_open_stage();
  constexpr int kFrames = 9;
  GLuint textures[kFrames];
  std::vector<unsigned char> rgba(32 * 32 * 4);
  for (int f = 0; f < kFrames; f++) {
    for (int i = 0; i < 32 * 32; i++) {
      bool light = ((i % 32) / 4 + (i / 32) / 4 + f) % 2 == 0;
      rgba[i * 4 + 0] = light ? 230 : 40;
      rgba[i * 4 + 1] = light ? 200 : 60;
      rgba[i * 4 + 2] = light ? 90 : 150;
      rgba[i * 4 + 3] = (i % 32) < 4 ? 0 : 255;
    }
    textures[f] = plain_texture(32, 32, rgba.data());
  }
  std::vector<int> xs(quads), ys(quads);
  for (int i = 0; i < quads; i++) {
    xs[i] = rand() % 320 - 16;
    ys[i] = rand() % 240 - 16;
  }
  uint32_t begin = SDL_GetTicks() + kWarmupMs;
  int frames = 0;
  for (;;) {
    uint32_t now = SDL_GetTicks();
    if (now >= begin && now - begin >= g_measure_ms) break;
    plain_frame_begin();
    for (int i = 0; i < quads; i++) plain_quad(textures[i % kFrames], xs[i], ys[i], 32, 32, i % 4 == 3 ? -1 : 1);
    plain_frame_end();
    SDL_GL_SwapBuffers();
    if (now >= begin) frames++;
  }
  glDeleteTextures(kFrames, textures);
  SDL_Quit();
  return frames * 1000.0 / g_measure_ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_measure_ms = uint32_t(atof(argv[1]) * 1000);
  // The program reads bin/test.spk from its working folder and writes tmlog.txt there.
  std::filesystem::path work = std::filesystem::temp_directory_path() / ("tm-fps." + std::to_string(getpid()));
  std::filesystem::create_directories(work / "bin");
  std::filesystem::copy_file(TM_SOURCE_DIR "/bin/test.spk", work / "bin/test.spk");
  std::filesystem::current_path(work);

  const char* screens[] = {"ImageScreen", "WanderScreen", "PlayerScreen"};
  for (int screen = 0; screen < 3; screen++) printf("%s fps %.1f\n", screens[screen], engine_fps(screen, 0));
  for (int n : {500, 1000, 2000}) {
    double engine = engine_fps(1, n);
    double plain = plain_fps(n);
    printf("WanderScreen/%d fps %.1f\n", n, engine);
    printf("PlainQuads/%d fps %.1f\n", n, plain);
    printf("WanderScreen/%d ratio %.3f\n", n, engine / plain);
    fflush(stdout);
  }
  std::filesystem::remove_all(work);
  return 0;
}

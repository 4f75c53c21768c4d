// A simple game held to a frame limit and a logic rate: frames and passes a second, how
// well the game clock keeps wall time, and the CPU the whole process used (both loops and
// the driver), as a share of one core. Run under tests/headless.sh:
//
//   rate_bench [SECONDS] [FPS] [HZ] [FRAME]   (defaults 5, 60, 120; 0 = no limit;
//                                              FRAME lean: video_set_3d_stage(0))
//
// Prints "frames_per_second", "passes_per_second", "clock_ratio", "cpu_share_of_one_core"
// (while the game runs) and "cpu_share_of_one_core_whole_run" lines, one figure each.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/host/host.h"
#include "engine/image/image.h"
#include "engine/image/text.h"
#include "engine/mode/mode.h"
#include "engine/video/video.h"

namespace {

double g_seconds = 5;
std::atomic<int> s_frames{0};
std::atomic<int> s_passes{0};
std::atomic<double> s_step_sum{0};
std::atomic<double> s_first_pass{0};
std::atomic<double> s_last_pass{0};
std::atomic<double> s_stopped_at{0};
std::atomic<double> s_first_frame{0};
std::atomic<double> s_cpu_at_first_frame{0};
std::atomic<double> s_cpu_at_stop{0};
int s_char = 0;

// CPU time of the whole process, every thread (the loops, the driver's, the mixer's).
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

int walker_action() {
  Entity* e = g_entity_current;
  if (e->vel_x == 0) e->vel_x = 2 + (e - g_entities) % 3;
  if (e->x > 300 || e->x < 20) e->vel_x = -e->vel_x;
  e->animated = 1;
  entity_animate(4);
  return 1;
}

void game_enter() {
  image_load_pack(TM_SOURCE_DIR "/bin/test.spk");
  s_char = image_find("tamsel-char");
  text_set_font(image_find("font-mini"));
  for (int i = 0; i < 20; i++) entity_spawn(walker_action, 40 + i * 12, 20 + i * 10, 0, s_char);
}

void game_exit() { image_delete_pack(TM_SOURCE_DIR "/bin/test.spk"); }

void game_update() {
  double now = engine_seconds();
  if (s_passes++ == 0) {
    s_first_pass = now;
    return;
  }
  s_step_sum = s_step_sum.load() + g_time_step.load();
  s_last_pass = now;
}

void game_draw() {
  if (s_frames.load() == 0) {
    s_first_frame = engine_seconds();
    s_cpu_at_first_frame = cpu_seconds();
  }
  entity_draw_all();
  text_draw("Score", 8, 8);
  text_draw_int(s_passes.load(), 64, 8);
  s_frames++;
  double now = engine_seconds();
  if (now >= g_seconds && g_running.load()) {
    s_stopped_at = now;
    s_cpu_at_stop = cpu_seconds();
    g_running = 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_seconds = atof(argv[1]);
  int fps = argc > 2 ? atoi(argv[2]) : 60;
  int hz = argc > 3 ? atoi(argv[3]) : 120;
  if (argc > 4 && strcmp(argv[4], "lean") == 0) video_set_3d_stage(0);
  mode_create_2d(game_enter, game_update, game_exit, game_draw);
  engine_set_frame_limit(fps);
  engine_set_logic_rate(hz);
  double cpu_before = cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  engine_run();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = cpu_seconds() - cpu_before;
  double measured = s_last_pass.load() - s_first_pass.load();
  // Rates over the time the loops ran, from the first frame and the first pass on.
  double frame_time = s_stopped_at.load() - s_first_frame.load();
  printf("frames_per_second %.1f\n", frame_time > 0 ? (s_frames.load() - 1) / frame_time : 0.0);
  printf("passes_per_second %.1f\n", measured > 0 ? (s_passes.load() - 1) / measured : 0.0);
  printf("clock_ratio %.4f\n", measured > 0 ? s_step_sum.load() * 0.0625 / measured : 0.0);
  // While the game runs (first frame to the last), and over the whole run, start-up and
  // shutdown (the window, the pack) included.
  printf("cpu_share_of_one_core %.3f\n", frame_time > 0 ? (s_cpu_at_stop.load() - s_cpu_at_first_frame.load()) / frame_time : 0.0);
  printf("cpu_share_of_one_core_whole_run %.3f\n", cpu / wall);
  return g_error_count.load() ? 1 : 0;
}

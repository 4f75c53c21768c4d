// example_check [--maps FILE] PROGRAM CAPTION [SHOT.ppm]
// Runs a game built on the engine from the current folder under the display it is given,
// as a user would: waits for its window, looks at what it shows, holds the right arrow,
// and ends it with Escape. Checks that the character and the text are drawn, that the
// arrow moves the character, that the game exits 0, and that its log (in the current
// folder) ends in order with every block given back. With --maps, FILE gets the game's
// memory map (/proc/PID/maps) once its window shows: which libraries it loaded, from where.
// Prints one line per check; exit 0 when all pass.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/log_lines.h"
#include "tests/x11_driver.h"

namespace {

int g_failed = 0;

void check(bool ok, const std::string& what) {
  printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) g_failed++;
}

// Lit pixels of the window, and the mean x of those in a band of rows.
struct Shot {
  long lit_in_band(int y0, int y1, double* mean_x = nullptr) const {
    long n = 0;
    double sum = 0;
    for (int y = y0; y < y1 && y < h; y++)
      for (int x = 0; x < w; x++)
        if (px[size_t(y) * w + x]) {
          n++;
          sum += x;
        }
    if (mean_x) *mean_x = n ? sum / n : -1;
    return n;
  }
  int w = 0, h = 0;
  std::vector<unsigned long> px;
};

Shot grab(Display* dpy, Window win) {
  Shot s;
  s.px = tmx::window_pixels(dpy, win, &s.w, &s.h);
  return s;
}

// The picture as a plain PPM file, for a look.
void save_ppm(const Shot& s, const char* path) {
  FILE* f = fopen(path, "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", s.w, s.h);
  for (unsigned long p : s.px) {
    unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
    fwrite(rgb, 1, 3, f);
  }
  fclose(f);
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// The game's memory map, copied to path.
bool save_maps(pid_t pid, const char* path) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::ofstream out(path);
  out << in.rdbuf();
  return in && out.good();
}

int main(int argc, char** argv) {
  const char* maps = nullptr;
  if (argc > 2 && std::string(argv[1]) == "--maps") {
    maps = argv[2];
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) {
    fprintf(stderr, "usage: example_check [--maps FILE] PROGRAM CAPTION [SHOT.ppm]\n");
    return 2;
  }
  pid_t pid = fork();
  if (pid == 0) {
    execl(argv[1], argv[1], static_cast<char*>(nullptr));
    _exit(127);
  }
  tmx::Driver user;
  Window win = user.attach(argv[2]);
  check(win != 0, std::string("a window named \"") + argv[2] + "\" shows");
  if (win) {
    usleep(800 * 1000);
    if (maps) check(save_maps(pid, maps), std::string("its memory map is saved to ") + maps);
    // The text runs along the top (2D rows 16 to 24: window rows 32 to 48); the character
    // stands in the middle (window rows 208 to 272).
    Shot before = grab(user.display(), win);
    if (argc > 3) save_ppm(before, argv[3]);
    double x_before = -1, x_after = -1;
    check(before.lit_in_band(32, 48) > 300, "the line of text is drawn");
    check(before.lit_in_band(208, 272, &x_before) > 300, "the character is drawn in the middle");
    user.key(XK_Right, true);
    usleep(700 * 1000);
    user.key(XK_Right, false);
    usleep(300 * 1000);
    Shot after = grab(user.display(), win);
    after.lit_in_band(208, 272, &x_after);
    check(x_after > x_before + 20, "the right arrow walks the character right (mean x " + std::to_string(int(x_before)) +
                                       " -> " + std::to_string(int(x_after)) + ")");
    user.tap(XK_Escape);
  }
  int status = 0;
  bool ended = tmx::wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  check(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0, "Escape ends the game with exit status 0");
  std::vector<std::string> log = read_lines("tmlog.txt");
  check(!log.empty() && log.back() == "-- End of log --", "the log ends with \"-- End of log --\"");
  check(tmlog::balanced_end(log), "the memory line balances");
  bool errors = false;
  for (const std::string& l : log) errors = errors || l.rfind("**ERROR**", 0) == 0;
  check(!errors, "no error in the log");
  return g_failed ? 1 : 0;
}

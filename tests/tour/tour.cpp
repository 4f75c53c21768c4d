// The end-to-end tour of the Tessermoor Test Suite, through real key events on a real
// window: start the program, walk screen 1 -> 2 -> 3 (holding Up there), back to 1, and
// Escape; check the screens by region and the log line by line. Screenshots are saved
// as PNG files, with the tour's log beside them (tmlog.txt). Then three runs with a wrong pack (no font, damaged, missing), each of
// which must show its error and shut down in order.
//
//   tour PROGRAM SOURCE_DIR SCREENSHOT_DIR [ROUND_TRIPS [HOLD_SECONDS]]
//
// PROGRAM is the built test suite, SOURCE_DIR holds bin/test.spk. Needs $DISPLAY.
// ROUND_TRIPS more trips 1 -> 2 -> 3 -> 2 -> 1 follow the tour, each holding the wandering
// screen HOLD_SECONDS: the long run for the sanitizer builds. Every run's standard error
// is searched for sanitizer reports.
// Exits 0 when every check passes; prints "N passed, N failed" at the end.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assets/font_mini.inc"
#include "tests/log_lines.h"
#include "tests/pack_bytes.h"
#include "tests/x11_driver.h"
#include "tools/png_io.h"

namespace {

int g_passed = 0, g_failed = 0;

void check(bool ok, const std::string& what) {
  if (ok) {
    g_passed++;
    printf("ok   %s\n", what.c_str());
  } else {
    g_failed++;
    printf("FAIL %s\n", what.c_str());
  }
  fflush(stdout);
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One grabbed frame of the 640x480 window, RGB.
struct Shot {
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;
  const unsigned char* at(int x, int y) const { return &rgba[(size_t(y) * w + x) * 4]; }
  // The 2x2 pixels of one 2D unit share a colour; sample the unit's top-left pixel.
  const unsigned char* unit(int ux, int uy) const { return at(ux * 2, uy * 2); }
};

// One run of the program, and the user at its window (connected once the program runs).
struct Session {
  pid_t pid = -1;
  std::optional<tmx::Driver> x;
  Window win = 0;
  Display* dpy() const { return x->display(); }
};

// Polling for what the window shows: each look reads the whole window back.
constexpr double kLookPoll = 0.02;

bool wait_for(const std::function<bool()>& cond, int timeout_ms) {
  return tmx::wait_for(cond, timeout_ms / 1000.0, kLookPoll);
}

Shot grab(const Session& s) {
  Shot shot;
  XWindowAttributes attr;
  if (!XGetWindowAttributes(s.dpy(), s.win, &attr)) return shot;
  XImage* img = XGetImage(s.dpy(), s.win, 0, 0, attr.width, attr.height, AllPlanes, ZPixmap);
  if (!img) return shot;
  shot.w = attr.width;
  shot.h = attr.height;
  shot.rgba.resize(size_t(shot.w) * shot.h * 4);
  for (int y = 0; y < shot.h; y++)
    for (int x = 0; x < shot.w; x++) {
      unsigned long p = XGetPixel(img, x, y);
      unsigned char* o = &shot.rgba[(size_t(y) * shot.w + x) * 4];
      o[0] = (p >> 16) & 0xff;
      o[1] = (p >> 8) & 0xff;
      o[2] = p & 0xff;
      o[3] = 255;
    }
  XDestroyImage(img);
  return shot;
}

void save(const Shot& shot, const std::string& path) {
  if (shot.w && png_write_rgba(path.c_str(), shot.w, shot.h, shot.rgba.data()))
    printf("     screenshot %s\n", path.c_str());
}

bool shows_test(const Shot& shot, int number);

// Waits until the window has shown `frames` new pictures. Every screen moves, so each
// new picture is a frame drawn; the frame after the first new one began after this call,
// and read whatever input had arrived by then.
bool frames_pass(const Session& s, int frames, int timeout_ms) {
  Shot last = grab(s);
  int seen = 0;
  return wait_for(
      [&] {
        Shot now = grab(s);
        if (now.rgba != last.rgba) {
          seen++;
          last = std::move(now);
        }
        return seen >= frames;
      },
      timeout_ms);
}

// Holds an arrow until the screen shows test `number`, then lets it go: a slow build
// (the sanitizers) may take longer than a tap for one frame and one logic pass. A screen
// switches only once the arrows have been seen released (the navigation lock), so after
// letting go the tour waits for frames that have read the release (the logic thread runs
// passes without a pause in between); should a slow build still miss it, the screen
// does not switch and the arrow is pressed again.
bool press_until(Session& s, KeySym sym, int number, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    s.x->key(sym, true);
    bool shown = wait_for([&] { return shows_test(grab(s), number); }, 3000);
    s.x->key(sym, false);
    frames_pass(s, 3, 3000);
    if (shown) return true;
  }
  return false;
}

// A glyph of font-mini drawn at scale 1 at unit (ux, uy): each font pixel is one unit.
bool glyph_at(const Shot& shot, char c, int ux, int uy) {
  const char* const* rows = kFontMini[c - 32];
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      bool ink = y < 7 && x >= 1 && x <= 5 && rows[y][x - 1] == '#';
      const unsigned char* p = shot.unit(ux + x, uy + y);
      bool white = p[0] > 200 && p[1] > 200 && p[2] > 200;
      if (ink != white) return false;
    }
  return true;
}

bool text_at(const Shot& shot, const char* text, int ux, int uy) {
  for (int i = 0; text[i]; i++)
    if (!glyph_at(shot, text[i], ux + 8 * i, uy)) return false;
  return true;
}

bool shows_test(const Shot& shot, int number) {
  char digit[2] = {char('0' + number), 0};
  return shot.w == 640 && text_at(shot, "Test:", 4, 4) && text_at(shot, digit, 44, 4);
}

// Counts units in a box whose colour passes the test.
int count_units(const Shot& shot, int x0, int y0, int x1, int y1,
                const std::function<bool(const unsigned char*)>& test) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
      if (test(shot.unit(x, y))) n++;
  return n;
}

bool not_black(const unsigned char* p) { return p[0] + p[1] + p[2] > 30; }
// The character's shirt (blue) and skin, as drawn without a filter.
bool char_shirt(const unsigned char* p) { return p[0] < 80 && p[1] > 60 && p[1] < 130 && p[2] > 180; }
bool reddish(const unsigned char* p) { return p[0] > 200 && p[0] > p[2] + 40; }

// Topmost row of shirt-blue units in a column band: where the walker stands.
int top_of_char(const Shot& shot, int x0, int x1) {
  for (int y = 0; y < 240; y++)
    for (int x = x0; x < x1; x++)
      if (char_shirt(shot.unit(x, y))) return y;
  return -1;
}

// The lines of a text file, without their ends (LF, or CR LF as a Windows program writes).
std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Starts the program in workdir, its standard error going to workdir/stderr.txt, where
// the sanitizers write their reports.
void spawn(Session& s, const std::string& program, const std::string& workdir) {
  s.pid = fork();
  if (s.pid == 0) {
    if (chdir(workdir.c_str()) != 0) _exit(127);
    if (!freopen("stderr.txt", "w", stderr)) _exit(127);
    // The tour judges leak reports itself (see sanitizer_reports), so a report must not
    // change the exit status. Dynamic TLS blocks are left to the leak scan's other roots:
    // this LeakSanitizer misreads the bounds of a block glibc allocates with malloc for a
    // library loaded at run time (Mesa's driver) and, about one run in two, its tracer
    // crashes reading them.
    std::string lsan = getenv("LSAN_OPTIONS") ? getenv("LSAN_OPTIONS") : "";
    std::string ours = "exitcode=0:intercept_tls_get_addr=0";
    setenv("LSAN_OPTIONS", (lsan.empty() ? ours : lsan + ":" + ours).c_str(), 1);
    execl(program.c_str(), program.c_str(), (char*)nullptr);
    _exit(127);
  }
}

bool has(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

// The engine and the program are one executable, never unloaded. A leak whose allocation
// stack has no frame in it lies in the system's libraries (Mesa's driver, which SDL_Quit
// unloads with the GL context, and the X libraries it brings), where LeakSanitizer often
// cannot even name the frame to suppress it.
bool leak_outside_program(const std::vector<std::string>& lines, size_t at) {
  for (size_t i = at + 1; i < lines.size() && has(lines[i], "#"); i++) {
    if (has(lines[i], "#0 ")) continue;  // the allocator itself
    if (!has(lines[i], ".so") && !has(lines[i], "<unknown module>")) return false;
  }
  return true;
}

// Reports of AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer and
// ThreadSanitizer in a run's standard error.
int sanitizer_reports(const std::string& workdir) {
  int reports = 0;
  std::vector<std::string> lines = read_lines(workdir + "/stderr.txt");
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& l = lines[i];
    if (has(l, "WARNING: ThreadSanitizer") || has(l, "ERROR: AddressSanitizer") || has(l, "runtime error:"))
      reports++;
    if ((has(l, "Direct leak of") || has(l, "Indirect leak of")) && !leak_outside_program(lines, i))
      reports++;
  }
  if (reports)
    for (size_t i = 0; i < lines.size() && i < 80; i++) printf("     | %s\n", lines[i].c_str());
  return reports;
}

// Starts the program and connects the user to the display; the display connection is
// made after the fork, so the program never holds it.
bool connect(Session& s, const std::string& program, const std::string& workdir) {
  spawn(s, program, workdir);
  s.x.emplace();
  return s.dpy() != nullptr;
}

bool start(Session& s, const std::string& program, const std::string& workdir) {
  if (!connect(s, program, workdir)) return false;
  s.win = s.x->attach("Tessermoor Test Suite", 20);
  return s.win != 0;
}

// Waits for the program to end, closing every error box it shows meanwhile; true when it
// exited with `expected_status`.
bool finish(Session& s, int timeout_ms, int* boxes, int expected_status) {
  int status = 0;
  bool ended = tmx::wait_for(
      [&] {
        if (waitpid(s.pid, &status, WNOHANG) == s.pid) return true;
        if (Window box = s.x->attach("Error", 0)) {
          (*boxes)++;
          // Until it has gone, the box would be found and counted again. Its end is told
          // by the server, asked for before the key: the next box may reuse its window id.
          XSelectInput(s.dpy(), box, StructureNotifyMask);
          s.x->tap(XK_Return);
          XEvent gone;
          tmx::wait_for([&] { return XCheckTypedWindowEvent(s.dpy(), box, DestroyNotify, &gone); }, 2);
        }
        return false;
      },
      timeout_ms / 1000.0, 0.02);
  if (ended) return WIFEXITED(status) && WEXITSTATUS(status) == expected_status;
  kill(s.pid, SIGKILL);
  waitpid(s.pid, &status, 0);
  return false;
}

// A run's working folder is kept for a look when one of its checks failed.
void drop_workdir(const std::string& dir, int failed_before) {
  if (g_failed == failed_before) std::filesystem::remove_all(dir);
  else printf("     kept %s\n", dir.c_str());
}

std::string make_workdir(const std::string& pack_source) {
  char tmpl[] = "/tmp/tm-tour.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  mkdir((dir + "/bin").c_str(), 0755);
  if (!pack_source.empty()) {
    std::ifstream in(pack_source, std::ios::binary);
    std::ofstream out(dir + "/bin/test.spk", std::ios::binary);
    out << in.rdbuf();
  }
  return dir;
}

// Screen 1 -> 2 (held there) -> 3 -> 2 -> 1, as many times as asked.
void round_trips(Session& s, int trips, int hold_ms) {
  for (int i = 1; i <= trips; i++) {
    std::string trip = "round trip " + std::to_string(i) + ": ";
    check(press_until(s, XK_Right, 2, 30000), trip + "screen 2");
    sleep_ms(hold_ms);
    check(press_until(s, XK_Right, 3, 30000), trip + "screen 3");
    check(press_until(s, XK_Left, 2, 30000), trip + "back to screen 2");
    check(press_until(s, XK_Left, 1, 30000), trip + "back to screen 1");
  }
}

void tour(const std::string& program, const std::string& source, const std::string& shots, int trips,
          int hold_ms) {
  int failed_before = g_failed;
  std::string work = make_workdir(source + "/bin/test.spk");
  std::error_code ignored;
  Session s;
  check(start(s, program, work), "the window \"Tessermoor Test Suite\" opens");
  if (!s.win) return;

  // Screen 1: images and text. Its faces are looked at once a picture shows them all.
  Shot one;
  check(wait_for([&] { return shows_test(one = grab(s), 1); }, 10000), "screen 1 shows \"Test:\" and 1");
  struct Face {
    const char* name;
    int x0, y0, x1, y1;
  };
  // Half-size 64x64 faces, centred where the screen draws them.
  const Face faces[] = {{"spinning face", 16, 16, 48, 48}, {"flipping face", 16, 112, 48, 144},
                        {"frame-stepping face", 16, 160, 48, 192}};
  auto face_drawn = [](const Shot& shot, const Face& f) {
    return count_units(shot, f.x0 + 4, f.y0 + 4, f.x1 - 4, f.y1 - 4, not_black) > 300;
  };
  auto filtered_drawn = [](const Shot& shot) {
    return count_units(shot, 148, 20, 172, 44, [](const unsigned char* p) {
             return p[2] < 20 && p[0] > 100;  // blue filtered out, red kept
           }) > 200;
  };
  wait_for(
      [&] {
        one = grab(s);
        for (const Face& f : faces)
          if (!face_drawn(one, f)) return false;
        return filtered_drawn(one);
      },
      10000);
  save(one, shots + "/screen1.png");
  check(one.w == 640 && one.h == 480, "the window is 640x480");
  for (const Face& f : faces) check(face_drawn(one, f), std::string("screen 1 draws the ") + f.name);
  check(filtered_drawn(one), "screen 1 draws the colour-filtered face (no blue, red kept)");
  check(text_at(one, "T", 4, 4), "the indicator is drawn at full size");

  // Screen 2: wanderers, one more every two time units; looked at once one shows, and
  // again once there are more and the count has changed.
  check(press_until(s, XK_Right, 2, 20000), "Right leads to screen 2");
  auto wanderers = [](const Shot& shot) { return count_units(shot, 0, 24, 320, 224, char_shirt); };
  Shot two, later;
  wait_for([&] { return wanderers(two = grab(s)) > 0; }, 10000);
  int early = wanderers(two);
  auto count_changed = [&] {
    for (int y = 12; y < 16; y++)
      for (int x = 288; x < 304; x++)
        if (memcmp(two.unit(x, y), later.unit(x, y), 3) != 0) return true;
    return false;
  };
  wait_for([&] { return wanderers(later = grab(s)) > early && count_changed(); }, 10000);
  save(later, shots + "/screen2.png");
  int late = wanderers(later);
  check(early > 0, "screen 2 shows wanderers");
  check(late > early, "more wanderers as time goes on");
  check(count_units(later, 288, 8, 304, 12, not_black) > 0, "screen 2 shows \"Num:\"");
  check(count_changed(), "the count under \"Num:\" changes");

  // Screen 3: the spinner, the walker and the players, looked at once all show; then Up
  // is held until the walker has walked.
  check(press_until(s, XK_Right, 3, 20000), "Right again leads to screen 3");
  auto spinner = [](const Shot& shot) { return count_units(shot, 0, 0, 80, 80, reddish) > 400; };
  auto keyboard_row = [](const Shot& shot) { return count_units(shot, 0, 136, 32, 140, not_black) > 10; };
  Shot three;
  wait_for([&] { return spinner(three = grab(s)) && top_of_char(three, 112, 144) > 0 && keyboard_row(three); }, 10000);
  save(three, shots + "/screen3.png");
  check(spinner(three), "screen 3 shows the large red spinner");
  int walker_top = top_of_char(three, 112, 144);
  check(walker_top > 0, "screen 3 shows the walker");
  check(keyboard_row(three), "the player list has a row for the keyboard");
  Shot up;
  s.x->key(XK_Up, true);
  wait_for([&] {
    int top = top_of_char(up = grab(s), 112, 144);
    return top >= 0 && top < walker_top;
  }, 10000);
  s.x->key(XK_Up, false);
  save(up, shots + "/screen3-up.png");
  int walker_after = top_of_char(up, 112, 144);
  check(walker_after >= 0 && walker_after < walker_top, "holding Up walks the walker up");

  check(press_until(s, XK_Left, 2, 20000), "Left leads back to screen 2");
  check(press_until(s, XK_Left, 1, 20000), "Left again leads back to screen 1");
  round_trips(s, trips, hold_ms);
  s.x->tap(XK_Escape);
  int boxes = 0;
  check(finish(s, 20000, &boxes, 0), "Escape ends the program, with exit status 0");
  check(boxes == 0, "no error box");

  std::vector<std::string> log = read_lines(work + "/tmlog.txt");
  // The run's start for four modes, the pack, screens 1 -> 2 -> 1 -> 0 and as many round
  // trips again, and its end with the pack's images deleted.
  std::vector<std::string> expected = tmlog::run_start(4);
  const std::vector<std::string> loaded = {
      "\tImage [font-mini] loaded (8,8) - 96 frames.",
      "\tImage [tamsel-face] loaded (64,64) - 1 frames.",
      "\tImage [firefox-face] loaded (64,64) - 1 frames.",
      "\tImage [95zez-face] loaded (64,64) - 1 frames.",
      "\tImage [happy-face] loaded (64,64) - 1 frames.",
      "\tImage [many-face] loaded (64,64) - 3 frames.",
      "\tImage [tamsel-char] loaded (32,32) - 9 frames.",
      "[IMAGE] Loaded 7 images from 'bin/test.spk' (7 total).",
      "\t84K total VRAM in use.",
  };
  expected.insert(expected.end(), loaded.begin(), loaded.end());
  for (int i = 0; i <= trips; i++)
    expected.insert(expected.end(), {"[MODE] Changed to mode 1", "[MODE] Changed to mode 2",
                                     "[MODE] Changed to mode 1", "[MODE] Changed to mode 0"});
  const std::vector<std::string> deleted = {
      "\tImage [font-mini] deleted.",
      "\tImage [tamsel-face] deleted.",
      "\tImage [firefox-face] deleted.",
      "\tImage [95zez-face] deleted.",
      "\tImage [happy-face] deleted.",
      "\tImage [many-face] deleted.",
      "\tImage [tamsel-char] deleted.",
      "[IMAGE] Deleted 7 images belonging to 'bin/test.spk' (0 total).",
      "\t0K total VRAM in use.",
  };
  for (const std::string& line : tmlog::run_end(deleted)) expected.push_back(line);
  long misfit = tmlog::first_misfit(log, 0, expected);
  bool same = log.size() == expected.size() && misfit < 0;
  if (misfit >= 0 && size_t(misfit) < log.size())
    printf("     log line %ld: got \"%s\", want \"%s\"\n", misfit + 1, log[misfit].c_str(), expected[misfit].c_str());
  if (log.size() != expected.size()) printf("     log has %zu lines, want %zu\n", log.size(), expected.size());
  check(same, "tmlog.txt holds exactly the tour's lines");
  check(tmlog::balanced_end(log), "the memory line balances");
  check(sanitizer_reports(work) == 0, "no sanitizer report");
  // The tour's own run left its log in a folder that goes away; a copy stays beside the
  // screenshots.
  std::filesystem::copy_file(work + "/tmlog.txt", shots + "/tmlog.txt",
                             std::filesystem::copy_options::overwrite_existing, ignored);
  drop_workdir(work, failed_before);
}

// A pack of one 2x2 image named `name`, in the pack file format.
std::string tiny_pack(const char* name) {
  tmpack::Painter grey = [](uint32_t, uint32_t, uint32_t) { return tmpack::Rgba{0x7f, 0x7f, 0x7f, 0x7f}; };
  return tmpack::pack_header(1, "tiny") + tmpack::pack_record(name, 1, 2, 2, grey);
}

// A run whose pack is wrong: the error shows in a box, and once every box is closed the
// program shuts down in order.
void bad_pack_run(const std::string& program, const std::string& label, const std::string* pack,
                  const std::string& error) {
  int failed_before = g_failed;
  std::string work = make_workdir("");
  if (pack) {
    std::ofstream out(work + "/bin/test.spk", std::ios::binary);
    out << *pack;
  }
  Session s;
  int boxes = 0;
  bool ended = connect(s, program, work) && finish(s, 60000, &boxes, 1);
  check(ended, label + ": the program ends once its error boxes are closed, with exit status 1");
  check(boxes > 0, label + ": an \"Error\" box was shown");
  std::vector<std::string> log = read_lines(work + "/tmlog.txt");
  bool has_error = false;
  for (const std::string& l : log) has_error = has_error || l == "**ERROR** " + error;
  check(has_error, label + ": the log holds \"" + error + "\"");
  check(!log.empty() && log.back() == "-- End of log --", label + ": the log ends with \"-- End of log --\"");
  check(sanitizer_reports(work) == 0, label + ": no sanitizer report");
  drop_workdir(work, failed_before);
}

void bad_pack_runs(const std::string& program, const std::string& source) {
  std::string no_font = tiny_pack("tamsel-face");
  bad_pack_run(program, "pack without font-mini", &no_font, "Image does not exist.");
  std::ifstream in(source + "/bin/test.spk", std::ios::binary);
  std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string cut = good.substr(0, good.size() / 2);
  bad_pack_run(program, "damaged pack", &cut, "Corrupted/Invalid .SPK was loaded.");
  bad_pack_run(program, "no pack", nullptr, "Could not open image pack.");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: tour PROGRAM SOURCE_DIR SCREENSHOT_DIR [ROUND_TRIPS [HOLD_SECONDS]]\n");
    return 2;
  }
  // The program runs in a working folder of its own: its path must not be relative.
  char* program = realpath(argv[1], nullptr);
  if (!program) {
    fprintf(stderr, "tour: no program at %s\n", argv[1]);
    return 2;
  }
  int trips = argc > 4 ? atoi(argv[4]) : 0;
  int hold_ms = argc > 5 ? int(atof(argv[5]) * 1000) : 0;
  mkdir(argv[3], 0755);
  tour(program, argv[2], argv[3], trips, hold_ms);
  bad_pack_runs(program, argv[2]);
  free(program);
  printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 && g_passed > 0 ? 0 : 1;
}

// The Tessermoor Test Suite as a user's machine runs it, none of these runs naming a video
// driver: no display, a display with no server behind it, a pack that is a FIFO, a socket,
// a device or a folder, and packs crafted to raise thousands of errors. Each run must end
// by itself, ask the user once per pack load, shut down in order and exit 1; a clean run
// exits 0.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <fstream>
#include <thread>

#include "tests/image_support.h"
#include "tests/support.h"
#include "tests/x11_driver.h"

using namespace tmtest;

namespace {

const std::string kProgram = tmtest::binary_path("/testsuite");
const std::string kPack = tmtest::source_path("/bin/test.spk");
// A deadline, not a speed target: a run takes a second or two alone, and many times that
// on a loaded machine under the sanitizers, beside the other test programs.
constexpr double kSecondsToEnd = 60;

enum DisplayCase { SERVER, UNSET, NO_SERVER };

struct ProgramResult {
  bool ended = false;
  int status = -1;
  int boxes = 0;  // boxes closed on the display
  std::vector<std::string> log, errors;
};

// A display number with no server: no socket for it in the X folder.
std::string dead_display() {
  for (int n = 900; n < 1000; n++)
    if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0) return ":" + std::to_string(n);
  return ":999";
}

void launch(pid_t* pid, const std::string& workdir, DisplayCase display) {
  std::string dead = dead_display();
  *pid = fork();
  if (*pid != 0) return;
  if (chdir(workdir.c_str()) != 0 || !freopen("stderr.txt", "w", stderr)) _exit(127);
  unsetenv("SDL_VIDEODRIVER");
  if (display == UNSET) unsetenv("DISPLAY");
  if (display == NO_SERVER) setenv("DISPLAY", dead.c_str(), 1);
  // Leaks are judged elsewhere; here the exit status is the program's own. Nor does the
  // sanitizer follow dynamic TLS: on this glibc it can take the software GL driver's TLS
  // block, when malloc's chunk is not aligned as the driver asks, for a range it cannot
  // read, and then dies in its leak check at exit, depending only on where the heap put it.
  std::string lsan = getenv("LSAN_OPTIONS") ? getenv("LSAN_OPTIONS") : "";
  setenv("LSAN_OPTIONS", (lsan + ":exitcode=0:intercept_tls_get_addr=0").c_str(), 1);
  execl(kProgram.c_str(), kProgram.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// Plays the user: closes every "Error" box with Return as it comes up, and presses Escape
// in the program's window when `escape` is set. Waits for the program to end.
ProgramResult watch(pid_t pid, const std::string& workdir, bool on_display, bool escape) {
  ProgramResult run;
  tmx::Driver user;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSecondsToEnd);
  bool escaped = false;
  std::set<Window> counted;
  // Every box is counted as it is mapped (a box is closed only once counted, so it is
  // still there to be named).
  if (on_display && user.display())
    XSelectInput(user.display(), DefaultRootWindow(user.display()), SubstructureNotifyMask);
  while (std::chrono::steady_clock::now() < end) {
    int raw = 0;
    if (waitpid(pid, &raw, WNOHANG) == pid) {
      run.ended = true;
      run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      break;
    }
    if (on_display && user.display()) {
      while (XPending(user.display())) {
        XEvent e;
        XNextEvent(user.display(), &e);
        if (e.type == MapNotify && tmx::window_name(user.display(), e.xmap.window) == "Error") {
          run.boxes++;
          counted.insert(e.xmap.window);
        }
      }
      if (escape && !escaped && tmx::find_window(user.display(), "Tessermoor Test Suite")) {
        user.attach("Tessermoor Test Suite", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        user.tap(XK_Escape);
        escaped = true;
      }
      // A box is named before it is mapped: one found before its MapNotify came is left
      // for the next look, so that it is counted before it is closed.
      Window box = tmx::find_window(user.display(), "Error");
      if (box && counted.count(box)) {
        XSetInputFocus(user.display(), box, RevertToParent, CurrentTime);
        user.tap(XK_Return);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!run.ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  run.log = split_lines(read_file(workdir + "/tmlog.txt"));
  // With no display the box's message goes to standard error as "Error: message".
  for (const std::string& line : split_lines(read_file(workdir + "/stderr.txt")))
    if (line.rfind("Error: ", 0) == 0) run.errors.push_back(line.substr(7));
  return run;
}

long count(const std::vector<std::string>& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

// ---- What bin/test.spk is ----

using Setup = void (*)();

void copy_of_the_real_pack() { tmimg::write_file("bin/test.spk", read_file(kPack)); }
void fifo() { ASSERT_EQ(mkfifo("bin/test.spk", 0644), 0); }
void folder() { ASSERT_EQ(mkdir("bin/test.spk", 0755), 0); }
void zero_device() { ASSERT_EQ(symlink("/dev/zero", "bin/test.spk"), 0); }

// A socket bound at the path; it stays bound (the file stays) after the descriptor closes.
void socket_file() {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "bin/test.spk");
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
}

// One image of 5000 frames of width 0: every frame asks for a buffer of 0 bytes, and each
// ask is an error. Padded so the file can back 5000 texture names.
void zero_width_frames() {
  tmimg::write_file("bin/test.spk", tmimg::pack_header(1) + tmimg::pack_record("flat", 5000, 0, 4) +
                                        std::string(5000 * 4, '\0'));
}

// 513 one-pixel records and a claimed count of 100000: the table fills, then no room.
void past_a_full_table() {
  std::string bytes = tmimg::pack_header(100000);
  for (int i = 0; i < 513; i++) bytes += tmimg::pack_record("i" + std::to_string(i), 1, 1, 1);
  tmimg::write_file("bin/test.spk", bytes);
}

struct Case {
  const char* name;
  DisplayCase display;
  Setup setup;
  const char* error;  // the error the run ends on; null: a clean run, ended with Escape
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ProgramRun : public ::testing::TestWithParam<Case> {
 protected:
  TempDir dir;
};

TEST_P(ProgramRun, EndsInOrderAsksOncePerPackAndExitsWithItsStatus) {
  const Case& c = GetParam();
  ASSERT_EQ(mkdir("bin", 0755), 0);
  c.setup();
  pid_t pid = 0;
  launch(&pid, dir.path(), c.display);
  ASSERT_GT(pid, 0);
  ProgramResult run = watch(pid, dir.path(), c.display == SERVER, c.error == nullptr);
  ASSERT_TRUE(run.ended) << "still running after " << kSecondsToEnd << " s";
  EXPECT_EQ(run.status, c.error ? 1 : 0);
  ASSERT_FALSE(run.log.empty());
  EXPECT_EQ(count(run.log, "xxxxxxxxxx  Engine terminated.  xxxxxxxxxx"), 1);
  expect_balanced_end(run.log);
  if (!c.error) {
    EXPECT_EQ(run.boxes, 0);
    return;
  }
  EXPECT_GE(count(run.log, std::string("**ERROR** ") + c.error), 1);
  // The pack load, however many errors it logged, and the images the enter handler then
  // looks up in vain, all in one frame, ask the user once.
  if (c.display == SERVER) {
    EXPECT_EQ(run.boxes, 1);
  } else {
    EXPECT_EQ(run.boxes, 0);
    EXPECT_EQ(count(run.errors, c.error), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramRun,
    ::testing::Values(Case{"CleanRun", SERVER, copy_of_the_real_pack, nullptr},
                      Case{"NoDisplay", UNSET, copy_of_the_real_pack, "Could not set video mode."},
                      Case{"DisplayWithNoServer", NO_SERVER, copy_of_the_real_pack, "Could not set video mode."},
                      Case{"PackIsAFifo", SERVER, fifo, "Could not open image pack."},
                      Case{"PackIsASocket", SERVER, socket_file, "Could not open image pack."},
                      Case{"PackIsDevZero", SERVER, zero_device, "Could not open image pack."},
                      Case{"PackIsAFolder", SERVER, folder, "Could not open image pack."},
                      Case{"ThousandsOfEmptyFrames", SERVER, zero_width_frames, "Can't allocate memory of size zero."},
                      Case{"RecordsPastAFullTable", SERVER, past_a_full_table, "Out of image room."}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A service manager or `timeout` ends the run with SIGTERM, a terminal with SIGINT: the run
// ends in order even while an error box waits for a user (exit status 1, an error was
// reported), and a run with no error exits 0.
struct SignalCase {
  const char* name;
  int signal;
  bool with_box;  // a pack that cannot be opened: its box is up when the signal comes
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
class SignalRun : public ::testing::TestWithParam<SignalCase> {
 protected:
  TempDir dir;
};

TEST_P(SignalRun, EndsInOrder) {
  const SignalCase& c = GetParam();
  ASSERT_EQ(mkdir("bin", 0755), 0);
  if (c.with_box)
    fifo();
  else
    copy_of_the_real_pack();
  pid_t pid = 0;
  launch(&pid, dir.path(), SERVER);
  ASSERT_GT(pid, 0);
  tmx::Driver user;
  ASSERT_TRUE(user.display());
  const char* wait_for = c.with_box ? "Error" : "Tessermoor Test Suite";
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSecondsToEnd);
  while (!tmx::find_window(user.display(), wait_for) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(tmx::find_window(user.display(), wait_for)) << "no " << wait_for << " window";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the box is waiting
  kill(pid, c.signal);
  int raw = 0;
  bool ended = false;
  end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSecondsToEnd);
  while (!ended && std::chrono::steady_clock::now() < end) {
    ended = waitpid(pid, &raw, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(ended) << "still running " << kSecondsToEnd << " s after the signal";
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), c.with_box ? 1 : 0);
  std::vector<std::string> log = split_lines(read_file(dir.path() + "/tmlog.txt"));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(count(log, "xxxxxxxxxx  Engine terminated.  xxxxxxxxxx"), 1);
  expect_balanced_end(log);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignalRun,
                         ::testing::Values(SignalCase{"TermWithABoxOpen", SIGTERM, true},
                                           SignalCase{"InterruptWithABoxOpen", SIGINT, true},
                                           SignalCase{"TermWithoutAnError", SIGTERM, false}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace

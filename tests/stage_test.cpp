// The Stage example as a user runs it: started from a folder that is not its own, it finds
// its pack, sound and music beside the program; Escape pauses it and Q then quits, exit
// status 0 and the log ended. Copied alone to a folder without its files, it asks the
// user once for the whole burst of failed loads, and the log names every file and name.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "tests/support.h"
#include "tests/x11_driver.h"

using namespace tmtest;

namespace {

const std::string kStage = tmtest::binary_path("/examples/stage/stage");
const std::string kStageFolder = tmtest::binary_path("/examples/stage/");

pid_t launch(const std::string& program, const std::string& workdir) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(workdir.c_str()) != 0 || !freopen("stderr.txt", "w", stderr)) _exit(127);
  // Leaks are judged elsewhere; the exit status here is the program's own.
  std::string lsan = getenv("LSAN_OPTIONS") ? getenv("LSAN_OPTIONS") : "";
  setenv("LSAN_OPTIONS", (lsan + ":exitcode=0:intercept_tls_get_addr=0").c_str(), 1);
  execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

struct Ended {
  bool ended = false;
  int status = -1;
  int boxes = 0;
};

// Waits for the program to end, closing every "Error" box with Return once counted, and
// running `user` once the game's window is up.
Ended watch(pid_t pid, const std::function<void(tmx::Driver&)>& user, double seconds = 30) {
  Ended run;
  tmx::Driver x;
  std::set<Window> counted;
  bool played = false;
  XSelectInput(x.display(), DefaultRootWindow(x.display()), SubstructureNotifyMask);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int raw = 0;
    if (waitpid(pid, &raw, WNOHANG) == pid) {
      run.ended = true;
      run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      break;
    }
    while (XPending(x.display())) {
      XEvent e;
      XNextEvent(x.display(), &e);
      if (e.type == MapNotify && tmx::window_name(x.display(), e.xmap.window) == "Error") {
        run.boxes++;
        counted.insert(e.xmap.window);
      }
    }
    Window box = tmx::find_window(x.display(), "Error");
    if (box && counted.count(box)) {
      XSetInputFocus(x.display(), box, RevertToParent, CurrentTime);
      x.tap(XK_Return);
    }
    if (user && !played && tmx::find_window(x.display(), "Stage")) {
      played = true;
      user(x);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!run.ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return run;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The line after the first `line`, or "" when there is none.
std::string after(const std::vector<std::string>& lines, const std::string& line) {
  auto at = std::find(lines.begin(), lines.end(), line);
  return at != lines.end() && at + 1 != lines.end() ? *(at + 1) : std::string();
}

TEST(StageExample, StartedFromAnotherFolderItFindsItsFilesAndEscapePauses) {
  TempDir elsewhere;  // the working folder: nothing of the game's in it
  pid_t pid = launch(kStage, elsewhere.path());
  bool alive_when_paused = false;
  Ended run = watch(pid, [&](tmx::Driver& x) {
    ASSERT_NE(x.attach("Stage"), 0u);
    // The game is up once it has drawn its field; the window has had the focus a moment.
    ASSERT_TRUE(tmx::wait_for([&] { return x.lit_pixels() > 0; }, 20, 0.05));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.tap(XK_Escape);
    // Escape paused the game rather than ending it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int raw = 0;
    alive_when_paused = waitpid(pid, &raw, WNOHANG) == 0;
    x.tap(XK_q);
  });
  ASSERT_TRUE(run.ended) << "the game did not end";
  EXPECT_TRUE(alive_when_paused) << "Escape ended the game";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.boxes, 0);
  std::vector<std::string> log = split_lines(read_file(elsewhere.path() + "/tmlog.txt"));
  for (const std::string& line : log) EXPECT_NE(line.rfind("**ERROR**", 0), 0u) << line;
  EXPECT_TRUE(has(log, "[IMAGE] Loaded 2 images from 'stage.spk' (2 total).")) << read_file(elsewhere.path() + "/tmlog.txt");
  expect_balanced_end(log);
}

TEST(StageExample, WithItsFilesMissingOneBoxAndEveryFileNamed) {
  TempDir alone;
  std::string copy = alone.path() + "/stage";
  ASSERT_NO_FATAL_FAILURE(copy_file(kStage, copy));
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  pid_t pid = launch(copy, alone.path());
  Ended run = watch(pid, nullptr);
  ASSERT_TRUE(run.ended) << "the game did not end";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.boxes, 1) << "one box for the whole burst of failed loads";
  std::vector<std::string> log = split_lines(read_file(alone.path() + "/tmlog.txt"));
  EXPECT_EQ(after(log, "**ERROR** Could not open image pack."), "  stage.spk: No such file or directory");
  EXPECT_EQ(after(log, "**ERROR** Image does not exist."), "  image \"hero\"");
  EXPECT_TRUE(has(log, "**ERROR** Could not load sound 'jump.wav': No such file or directory."));
  expect_balanced_end(log);
}

}  // namespace

// What a game writes besides its own files: its save folder (engine_save_path) under
// XDG_DATA_HOME or the home (%APPDATA% on Windows), and the names refused; the log at a path
// the game chose (engine_set_log_path); a screenshot of the window (video_screenshot),
// compared pixel for pixel with what the frame drew.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/core.h"
#include "engine/draw/draw.h"
#include "engine/host/host.h"
#include "engine/video/video.h"
#include "tests/engine_seam.h"
#include "tools/png_io.h"

using namespace tmtest;

namespace {

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// ---- The save folder ----

// Where the save folder's base comes from, and what ends its folders. (A platform's own:
// Windows takes %APPDATA%, and its paths end in a backslash.)
#ifdef _WIN32
constexpr const char* kDataHome = "APPDATA";
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kDataHome = "XDG_DATA_HOME";
constexpr const char* kSeparator = "/";
#endif

// `base`'s folder for `game`, as engine_save_path names it.
std::string save_folder(const std::string& base, const char* game) { return base + kSeparator + game + kSeparator; }

// The environment the folder comes from, put back afterwards.
class SaveFolder : public EngineFixture {
 protected:
  void SetUp() override {
    g_error_count = 0;
    keep(kDataHome, &data_);
    keep("HOME", &home_);
  }
  void TearDown() override {
    restore(kDataHome, data_);
    restore("HOME", home_);
  }
  static void keep(const char* name, std::pair<bool, std::string>* kept) {
    const char* value = getenv(name);
    *kept = {value != nullptr, value ? value : ""};
  }
  static void restore(const char* name, const std::pair<bool, std::string>& kept) {
    if (kept.first)
      setenv(name, kept.second.c_str(), 1);
    else
      unsetenv(name);
  }
  TempDir dir;
  std::pair<bool, std::string> data_, home_;
};

TEST_F(SaveFolder, IsMadeUnderTheDataHomeAndWrittenTo) {
  std::string data = dir.path() + "/data/deeper";  // neither folder there yet
  setenv(kDataHome, data.c_str(), 1);
  const char* path = engine_save_path("jumper");
  ASSERT_NE(path, nullptr) << (BoxLog::taken().empty() ? "" : BoxLog::taken()[0]);
  EXPECT_EQ(std::string(path), save_folder(data, "jumper"));
  EXPECT_TRUE(is_folder(path));
  struct stat st;
  ASSERT_EQ(stat(path, &st), 0);
#ifndef _WIN32  // Windows' folders take their rights from the one above, not from a mode
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the user's alone";
#endif
  std::string best = std::string(path) + "best.txt";
  FILE* out = fopen(best.c_str(), "w");
  ASSERT_NE(out, nullptr);
  fputs("1200\n", out);
  fclose(out);
  EXPECT_EQ(read_text(best), "1200\n");
  EXPECT_EQ(engine_save_path("jumper"), path) << "the same text for the same game";
  EXPECT_STREQ(engine_save_path("moor"), save_folder(data, "moor").c_str());
  EXPECT_STREQ(path, save_folder(data, "jumper").c_str()) << "still valid";
  EXPECT_TRUE(BoxLog::taken().empty());
}

#ifdef _WIN32  // %APPDATA% has no fallback: a Windows session always sets it
TEST_F(SaveFolder, WithoutAnAbsoluteAppDataThereIsNone) {
  for (const char* appdata : {static_cast<const char*>(nullptr), "relative\\is\\ignored"}) {
    SCOPED_TRACE(appdata ? appdata : "unset");
    if (appdata)
      setenv(kDataHome, appdata, 1);
    else
      unsetenv(kDataHome);
    EXPECT_EQ(engine_save_path("jumper"), nullptr);
  }
  EXPECT_FALSE(exists(dir.path() + "/relative")) << "a relative %APPDATA% is not used";
  const char* none = "Could not make the save folder: the system names no folder for the user's files.";
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>(2, none));
}
#else
TEST_F(SaveFolder, WithoutXdgDataHomeItIsUnderTheHome) {
  for (const char* xdg : {static_cast<const char*>(nullptr), "relative/is/ignored", ""}) {
    SCOPED_TRACE(xdg ? xdg : "unset");
    if (xdg)
      setenv("XDG_DATA_HOME", xdg, 1);
    else
      unsetenv("XDG_DATA_HOME");
    setenv("HOME", (dir.path() + "/home").c_str(), 1);
    const char* path = engine_save_path("jumper");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), dir.path() + "/home/.local/share/jumper/");
    EXPECT_TRUE(is_folder(path));
  }
  EXPECT_FALSE(exists(dir.path() + "/relative")) << "a relative XDG_DATA_HOME is not used";
  EXPECT_TRUE(BoxLog::taken().empty());
}
#endif

// A relative HOME is no home either: the saves would move with the working folder. The
// password entry's home is taken, as without HOME (the folder made there is taken away).
TEST_F(SaveFolder, ARelativeHomeIsNotUsed) {
  const char* game = "tessermoor-relative-home-test";
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  const char* from_entry = engine_save_path(game);
  ASSERT_NE(from_entry, nullptr);
  setenv("HOME", "relative-home", 1);
  const char* path = engine_save_path(game);
  EXPECT_EQ(path, from_entry) << (path ? path : "null");
  EXPECT_FALSE(exists(dir.path() + "/relative-home")) << "nothing made in the working folder";
  EXPECT_TRUE(BoxLog::taken().empty());
  rmdir(from_entry);
}

struct BadName {
  const char* name;
  const char* game;
  const char* message;
};
void PrintTo(const BadName& c, std::ostream* os) { *os << c.name; }
class SaveFolderNames : public SaveFolder, public ::testing::WithParamInterface<BadName> {};

TEST_P(SaveFolderNames, AreRefusedWithAClearError) {
  setenv(kDataHome, (dir.path() + "/data").c_str(), 1);
  EXPECT_EQ(engine_save_path(GetParam().game), nullptr);
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{GetParam().message});
  EXPECT_EQ(g_error_count.load(), 1);
  EXPECT_FALSE(exists(dir.path() + "/data")) << "nothing made";
}

INSTANTIATE_TEST_SUITE_P(
    Names, SaveFolderNames,
    ::testing::Values(BadName{"Empty", "", "Save folder refused: the game's name is empty."},
                      BadName{"Null", nullptr, "Save folder refused: the game's name is empty."},
                      BadName{"Slash", "my/game", "Save folder refused: the game's name holds a separator."},
                      BadName{"Backslash", "my\\game", "Save folder refused: the game's name holds a separator."},
                      BadName{"Up", "..", "Save folder refused: the game's name is \".\" or \"..\"."},
                      BadName{"Here", ".", "Save folder refused: the game's name is \".\" or \"..\"."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveFolder, AFileInTheWayIsReported) {
  std::string data = dir.path() + "/data";
  setenv(kDataHome, data.c_str(), 1);
  ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
  FILE* in_the_way = fopen((data + "/jumper").c_str(), "w");
  ASSERT_NE(in_the_way, nullptr);
  fclose(in_the_way);
  EXPECT_EQ(engine_save_path("jumper"), nullptr);
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Could not make the save folder."});
}

// Two threads asking at once get the same folder and the same text.
TEST_F(SaveFolder, EitherThreadMayAsk) {
  setenv(kDataHome, (dir.path() + "/data").c_str(), 1);
  const char* theirs = nullptr;
  std::thread other([&] { theirs = engine_save_path("jumper"); });
  const char* ours = engine_save_path("jumper");
  other.join();
  ASSERT_NE(ours, nullptr);
  EXPECT_EQ(ours, theirs);
}

// ---- The log where the game chose ----

std::atomic<int> g_frames{0};
void quit_at_third_frame() {
  if (++g_frames == 3) engine_quit();
}

class LogPath : public EngineFixture {
 protected:
  void SetUp() override {
    g_frames = 0;
  }
  TempDir dir;
};

TEST_F(LogPath, TheWholeLogGoesToTheChosenPathAndNoTmlogIsLeft) {
  ASSERT_EQ(mkdir("logs", 0700), 0);
  engine_set_log_path((dir.path() + "/logs/game.log").c_str());
  mode_create_2d(nullptr, nullptr, nullptr, quit_at_third_frame);
  engine_run();
  std::vector<std::string> log = split_lines(read_file(dir.path() + "/logs/game.log"));
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log.front(), "Tessermoor - Alpha 4");
  EXPECT_EQ(log.back(), "-- End of log --");
  expect_balanced_end(log);
  EXPECT_FALSE(exists("tmlog.txt"));
  // The next run is back at the default.
  g_frames = 0;
  mode_create_2d(nullptr, nullptr, nullptr, quit_at_third_frame);
  engine_run();
  EXPECT_EQ(split_lines(read_file("tmlog.txt")).back(), "-- End of log --");
  EXPECT_EQ(split_lines(read_file(dir.path() + "/logs/game.log")), log) << "the chosen log is left as it was";
  EXPECT_TRUE(BoxLog::taken().empty());
}

// ---- Screenshots ----

// Every frame draws one rectangle on the clear colour, its colour by the frame's parity.
// Frame 11's draw handler asks for a screenshot before it draws: it is frame 11 whole.
// Frame 14 asks for a switch of modes; the next mode's enter handler, between frames, takes
// the last frame shown (14, or a later one when the switch's steps had to wait).
constexpr double kClear[3] = {0.0, 0.2, 0.0};
constexpr double kOdd[3] = {1.0, 0.2, 0.6};
constexpr double kEven[3] = {0.2, 0.6, 1.0};
std::atomic<int> g_during{-2}, g_between{-2}, g_last_shown{0};

void shot_enter() { video_set_clear_colour(kClear[0], kClear[1], kClear[2]); }

void shot_draw() {
  int frame = ++g_frames;
  if (frame == 11) g_during = video_screenshot("during.png");
  const double* c = frame % 2 ? kOdd : kEven;
  draw_rect(10, 20, 30, 40, c[0], c[1], c[2], 1);
  if (frame == 14) mode_change(1);
}

void after_enter() {
  g_between = video_screenshot("between.png");
  g_last_shown = g_frames.load();
  engine_quit();
}

unsigned char byte_of(double c) { return static_cast<unsigned char>(c * 255 + 0.5); }

// The pixels of the PNG at `path` that are not the frame drawn with the rectangle in `c`.
long pixels_not_drawn(const char* path, const double* c) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  EXPECT_TRUE(png_read_rgba(path, &w, &h, &rgba)) << png_last_error();
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // The rectangle covers stage units 10..40 by 20..60: pixels 20..80 by 40..120.
  long wrong = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      bool inside = x >= 20 && x < 80 && y >= 40 && y < 120;
      const double* want = inside ? c : kClear;
      const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      wrong += p[0] != byte_of(want[0]) || p[1] != byte_of(want[1]) || p[2] != byte_of(want[2]) || p[3] != 255;
    }
  if (wrong && w == 640 && h == 480) {
    const uint8_t* in = &rgba[(size_t(50) * w + 30) * 4];
    ADD_FAILURE() << path << ": inside the rectangle " << int(in[0]) << ", " << int(in[1]) << ", " << int(in[2]);
  }
  return w && h ? wrong : -1;
}

TEST_F(LogPath, AScreenshotIsTheFramePixelForPixel) {
  EXPECT_EQ(video_screenshot("early.png"), -1) << "no window yet";
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Could not write a screenshot."});
  EXPECT_FALSE(exists("early.png"));
  BoxLog::install();
  mode_create_2d(shot_enter, nullptr, nullptr, shot_draw);
  mode_create_2d(after_enter, nullptr, nullptr, nullptr);
  engine_run();
  EXPECT_TRUE(BoxLog::taken().empty()) << BoxLog::taken().front();
  ASSERT_EQ(g_during.load(), 0);
  ASSERT_EQ(g_between.load(), 0);
  EXPECT_EQ(pixels_not_drawn("during.png", kOdd), 0) << "frame 11, as its draw handlers drew it";
  ASSERT_GE(g_last_shown.load(), 14);
  EXPECT_EQ(pixels_not_drawn("between.png", g_last_shown.load() % 2 ? kOdd : kEven), 0)
      << "frame " << g_last_shown.load() << ", the last one shown";
}

// What cannot be written is reported: a folder that is not there, a path that is a folder,
// no path (three errors of one frame: one box); a call from the logic thread. Each ends its
// run.
std::atomic<int> g_results[4];
void bad_shots_draw() {
  if (++g_frames != 3) return;
  g_results[0] = video_screenshot("missing/shot.png");
  g_results[1] = video_screenshot(".");
  g_results[2] = video_screenshot(nullptr);
}
void bad_shot_update() { g_results[3] = video_screenshot("logic.png"); }

TEST_F(LogPath, ScreenshotsThatCannotBeWrittenAreReported) {
  for (auto& r : g_results) r = -2;
  mode_create_2d(nullptr, nullptr, nullptr, bad_shots_draw);
  engine_run();
  std::vector<std::string> log = split_lines(read_file("tmlog.txt"));
  expect_in_order(log, {"**ERROR** Could not write a screenshot.", "  missing/shot.png: No such file or directory",
                        "**ERROR** Could not write a screenshot.", "  .: Is a directory",
                        "**ERROR** Could not write a screenshot.", "  (null): no path given"});
  mode_create_2d(nullptr, bad_shot_update, nullptr, nullptr);
  engine_run();
  for (auto& r : g_results) EXPECT_EQ(r.load(), -1);
  log = split_lines(read_file("tmlog.txt"));
  expect_in_order(log, {"**ERROR** Could not write a screenshot.", "  logic.png: only the main thread reads the window"});
  EXPECT_FALSE(exists("logic.png"));
  EXPECT_EQ(BoxLog::taken().size(), 2u);
}

}  // namespace

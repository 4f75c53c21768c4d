// The window and the stage a game chooses, on a real X display: sizes, the stage fitted
// into a window of another shape (bars in the clear colour), the window resized and made
// full screen from outside and from the game, the pointer read in stage units through it
// all, and the camera's zoom and turn. What the window shows is read from the X server,
// as a user would see it.
#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/core/core.h"
#include "engine/draw/draw.h"
#include "engine/entity/entity.h"
#include "engine/image/text.h"
#include "engine/input/input.h"
#include "engine/video/video.h"
#include "tests/engine_seam.h"
#include "tests/image_support.h"
#include "tests/support.h"
#include "tests/window_fixture.h"
#include "tests/x11_driver.h"

using namespace tmtest;

namespace {

using Rgb = std::array<int, 3>;
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

// ---- Fitting the stage into the window ----

struct FitCase {
  int ww, wh, sw, sh;
  bool whole;
  VideoRect want;
};

TEST(StageFit, KeepsTheAspectCentredAndWholeScalesWhenAsked) {
  const FitCase cases[] = {
      {640, 480, 320, 240, false, {0, 0, 640, 480}},     // the defaults: the whole window
      {800, 600, 400, 300, false, {0, 0, 800, 600}},
      {1000, 600, 400, 300, false, {100, 0, 800, 600}},  // wider: bars left and right
      {800, 600, 400, 200, false, {0, 100, 800, 400}},   // taller: bars above and below
      {700, 500, 320, 240, false, {16, 0, 667, 500}},
      {700, 500, 320, 240, true, {30, 10, 640, 480}},    // whole scales: 2, not 2.08
      {200, 100, 320, 240, true, {33, 0, 133, 100}},     // smaller than the stage: shown whole
      {1024, 768, 400, 300, false, {0, 0, 1024, 768}},
  };
  for (const FitCase& c : cases) {
    VideoRect r = video_fit_stage(c.ww, c.wh, c.sw, c.sh, c.whole);
    EXPECT_EQ((std::array<int, 4>{r.x, r.y, r.w, r.h}), (std::array<int, 4>{c.want.x, c.want.y, c.want.w, c.want.h}))
        << c.ww << "x" << c.wh << " over " << c.sw << "x" << c.sh << (c.whole ? " whole" : "");
  }
}

// ---- What the window shows ----

// One picture of the window as the X server holds it.
struct Shot {
  int w = 0, h = 0;
  std::vector<Rgb> px;
  Rgb at(int x, int y) const { return px[size_t(y) * w + x]; }
  // Bounding box of the pixels that are not `background`: x0, y0, x1, y1 (x1 < 0: none).
  std::array<int, 4> lit(Rgb background = kBlack) const {
    std::array<int, 4> b{1 << 30, 1 << 30, -1, -1};
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (at(x, y) != background) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
    return b;
  }
};

Shot take_shot(Display* dpy, Window win) {
  Shot s;
  std::vector<unsigned long> px = tmx::window_pixels(dpy, win, &s.w, &s.h);
  s.px.reserve(px.size());
  for (unsigned long p : px) s.px.push_back({int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)});
  return s;
}

// What the draw handler of the window cases draws, in stage units.
std::atomic<int> s_scene{0};
void scene_draw() {
  switch (s_scene.load()) {
    case 0:  // the whole stage red
      draw_rect(0, 0, video_stage_width(), video_stage_height(), 1, 0, 0, 1);
      break;
    case 1:  // a 5 x 5 red square at (10, 20)
      draw_rect(10, 20, 5, 5, 1, 0, 0, 1);
      break;
  }
}

class WindowSizeTest : public WindowTest {
 protected:
  void TearDown() override {
    g_running = 0;
    input_close_controllers();
    WindowTest::TearDown();
  }
  void open(int ww, int wh, int sw, int sh) {
    mode_create_2d(nullptr, nullptr, nullptr, scene_draw);
    video_set_window_size(ww, wh);
    video_set_stage_size(sw, sh);
    video_init();
    ASSERT_TRUE(video_ready());
    input_init();
    g_running = 1;
    win = x.attach("Tessermoor Engine");
    ASSERT_NE(win, 0u);
  }
  // Frames until the window shows what `done` wants (the X server gets them a little later).
  bool frames_until(const std::function<bool(const Shot&)>& done) {
    return tmx::wait_for(
        [&] {
          input_update();
          host_render_frame();
          XSync(x.display(), 0);
          return done(take_shot(x.display(), win));
        },
        20.0, 0.02);
  }
  // Puts the pointer at window pixel (px, py) and waits until the engine reads (sx, sy).
  bool pointer_reads(int px, int py, float sx, float sy) {
    Display* dpy = x.display();
    int rx = 0, ry = 0;
    Window child;
    if (!XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), px, py, &rx, &ry, &child)) return false;
    XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
    XSync(dpy, 0);
    return tmx::wait_for([&] {
      input_update();
      return input_mouse_x() == sx && input_mouse_y() == sy;
    });
  }
  std::string log_text() {
    log_lock();
    fflush(g_log);
    log_unlock();
    return read_file("tmlog.txt");
  }
  tmx::Driver x;
  Window win = 0;
};

TEST_F(WindowSizeTest, ALargerStageFillsALargerWindowAndThePointerReadsItsUnits) {
  s_scene = 1;
  open(800, 600, 400, 300);
  EXPECT_EQ(video_stage_width(), 400);
  EXPECT_EQ(video_stage_height(), 300);
  int w = 0, h = 0;
  ASSERT_TRUE(x.window_size(&w, &h));
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  // A unit is 2 x 2 pixels: the square at (10, 20) covers pixels 20..29 by 40..49.
  ASSERT_TRUE(frames_until([](const Shot& s) { return s.lit() == std::array<int, 4>{20, 40, 29, 49}; }))
      << "the square is not where a 400 x 300 stage puts it";
  s_scene = 0;
  ASSERT_TRUE(frames_until([](const Shot& s) { return s.lit() == std::array<int, 4>{0, 0, 799, 599}; }));
  EXPECT_TRUE(pointer_reads(400, 300, 200, 150));
  EXPECT_TRUE(pointer_reads(0, 0, 0, 0));
  EXPECT_TRUE(pointer_reads(799, 599, 399.5f, 299.5f));
}

TEST_F(WindowSizeTest, AResizedWindowIsLetterboxedInTheClearColour) {
  video_set_resizable(1);
  video_set_clear_colour(0, 0, 1);
  s_scene = 0;
  open(800, 600, 400, 300);
  // At the screen's corner, so the whole resized window is on the screen to be read.
  XMoveResizeWindow(x.display(), win, 0, 0, 1000, 600);
  XSync(x.display(), 0);
  // 1000 x 600 over 400 x 300: a scale of 2, the stage 800 pixels wide in the middle, bars
  // of 100 pixels each side in the clear colour.
  ASSERT_TRUE(frames_until([](const Shot& s) {
    return s.w == 1000 && s.h == 600 && s.lit(kBlue) == std::array<int, 4>{100, 0, 899, 599};
  })) << "the stage is not letterboxed in the resized window";
  Shot s = take_shot(x.display(), win);
  EXPECT_EQ(s.at(50, 300), kBlue);
  EXPECT_EQ(s.at(950, 300), kBlue);
  EXPECT_EQ(s.at(100, 0), kRed);
  EXPECT_EQ(video_window_width(), 1000);
  EXPECT_EQ(video_window_height(), 600);
  // Drawing lands in the stage's part: the square at (10, 20) from pixel 100 + 20 on.
  s_scene = 1;
  ASSERT_TRUE(frames_until([](const Shot& s) { return s.lit(kBlue) == std::array<int, 4>{120, 40, 129, 49}; }));
  // The pointer reads stage units through the bars' offset.
  EXPECT_TRUE(pointer_reads(500, 300, 200, 150));
  EXPECT_TRUE(pointer_reads(100, 0, 0, 0));
  EXPECT_TRUE(pointer_reads(50, 300, -25, 150)) << "on a bar: beyond the stage's edge";
}

TEST_F(WindowSizeTest, AWindowThatIsNotResizableKeepsItsSize) {
  s_scene = 0;
  open(800, 600, 400, 300);
  video_window_resized(1000, 600);  // as if the user had dragged it
  input_update();
  EXPECT_EQ(video_window_width(), 800);
  EXPECT_EQ(video_window_height(), 600);
}

TEST_F(WindowSizeTest, FullScreenFillsTheScreenAndComesBack) {
  video_set_clear_colour(0, 0, 1);
  s_scene = 0;
  open(800, 600, 400, 300);
  int screen_w = DisplayWidth(x.display(), DefaultScreen(x.display()));
  int screen_h = DisplayHeight(x.display(), DefaultScreen(x.display()));
  // Asked from another thread, as an update handler would; the render loop carries it out.
  std::thread([] { video_set_fullscreen(1); }).join();
  ASSERT_TRUE(frames_until([&](const Shot& s) { return s.w == screen_w && s.h == screen_h; }))
      << "the window does not fill the " << screen_w << " x " << screen_h << " screen";
  EXPECT_NE(SDL_GetVideoSurface()->flags & SDL_FULLSCREEN, 0u);
  VideoRect r = video_fit_stage(screen_w, screen_h, 400, 300, false);
  ASSERT_TRUE(frames_until([&](const Shot& s) {
    return s.lit(kBlue) == std::array<int, 4>{r.x, r.y, r.x + r.w - 1, r.y + r.h - 1};
  })) << "the stage does not fill the screen";
  EXPECT_TRUE(pointer_reads(screen_w / 2, screen_h / 2, 200, 150));
  video_set_fullscreen(0);
  ASSERT_TRUE(frames_until([](const Shot& s) { return s.w == 800 && s.h == 600; }));
  EXPECT_EQ(SDL_GetVideoSurface()->flags & SDL_FULLSCREEN, 0u);
  ASSERT_TRUE(frames_until([](const Shot& s) { return s.lit(kBlue) == std::array<int, 4>{0, 0, 799, 599}; }));
  EXPECT_TRUE(pointer_reads(400, 300, 200, 150));
  std::string log = log_text();
  EXPECT_NE(log.find("[VIDEO] Full screen: " + std::to_string(screen_w) + " x " + std::to_string(screen_h) + "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[VIDEO] Windowed: 800 x 600\n"), std::string::npos) << log;
}

TEST_F(WindowSizeTest, PixelPerfectShowsTheStageAtAWholeScale) {
  video_set_pixel_perfect(1);
  video_set_clear_colour(0, 0, 1);
  s_scene = 0;
  open(700, 500, 320, 240);
  // 700 x 500 over 320 x 240 fits 2.08 times: shown twice its size, 640 x 480, centred.
  EXPECT_TRUE(frames_until([](const Shot& s) { return s.lit(kBlue) == std::array<int, 4>{30, 10, 669, 489}; }));
  EXPECT_TRUE(pointer_reads(30 + 2 * 100, 10 + 2 * 50, 100, 50));
  // Taken back during the run: the next frame fills what the window's shape allows.
  video_set_pixel_perfect(0);
  EXPECT_TRUE(frames_until([](const Shot& s) { return s.lit(kBlue) == std::array<int, 4>{16, 0, 682, 499}; }));
}

// Where the driver cannot hold frames to the display (Xvfb cannot), the log says so.
TEST_F(WindowSizeTest, VsyncIsAskedForAndALogLineSaysWhenItIsNotThere) {
  video_set_vsync(1);
  s_scene = 0;
  open(640, 480, 320, 240);
  int interval = -1;
  bool on = SDL_GL_GetAttribute(SDL_GL_SWAP_CONTROL, &interval) == 0 && interval == 1;
  bool said = log_text().find("[VIDEO] Vsync is not available: frames are presented as they come.\n") !=
              std::string::npos;
  EXPECT_NE(on, said) << "vsync on: " << on;
}

// The old switch, set before the run, now opens a window that fills the screen too.
TEST_F(WindowSizeTest, TheFullScreenFlagFillsTheScreen) {
  g_fullscreen = 1;
  s_scene = 0;
  open(640, 480, 320, 240);
  int screen_w = DisplayWidth(x.display(), DefaultScreen(x.display()));
  int screen_h = DisplayHeight(x.display(), DefaultScreen(x.display()));
  EXPECT_NE(SDL_GetVideoSurface()->flags & SDL_FULLSCREEN, 0u);
  EXPECT_TRUE(frames_until([&](const Shot& s) { return s.w == screen_w && s.h == screen_h; }));
}

struct BadSize {
  int w, h;
};

TEST_F(WindowSizeTest, BadSizesAndSizesDuringTheRunAreRefusedAndLogged) {
  const BadSize bad[] = {{0, 480}, {640, 0}, {-1, 5}, {VIDEO_SIZE_MAX + 1, 10}, {10, VIDEO_SIZE_MAX + 1}};
  for (const BadSize& b : bad) {
    video_set_window_size(b.w, b.h);
    video_set_stage_size(b.w, b.h);
  }
  std::string log = log_text();
  EXPECT_NE(log.find("[VIDEO] Window size refused: 0 x 480; 640 x 480 kept.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[VIDEO] Stage size refused: -1 x 5; 320 x 240 kept.\n"), std::string::npos) << log;
  EXPECT_EQ(video_stage_width(), STAGE_WIDTH);
  EXPECT_EQ(video_stage_height(), STAGE_HEIGHT);
  s_scene = 0;
  open(640, 480, 320, 240);
  int w = 0, h = 0;
  ASSERT_TRUE(x.window_size(&w, &h));
  EXPECT_EQ(w, VIDEO_WIDTH);
  EXPECT_EQ(h, VIDEO_HEIGHT);
  // Once the window is open, sizes are refused.
  video_set_stage_size(100, 100);
  video_set_window_size(100, 100);
  EXPECT_EQ(video_stage_width(), STAGE_WIDTH);
  log = log_text();
  EXPECT_NE(log.find("[VIDEO] The stage size is chosen before engine_run: 100 x 100 ignored.\n"), std::string::npos);
  EXPECT_NE(log.find("[VIDEO] The window size is chosen before engine_run: 100 x 100 ignored.\n"), std::string::npos);
  EXPECT_TRUE(BoxLog::taken().empty());
}

// The window's icon property as the X server holds it, once it is there: width, height,
// then a pixel a number.
std::vector<unsigned long> icon_property(Display* dpy, Window win) {
  Atom icon = XInternAtom(dpy, "_NET_WM_ICON", 0);
  std::vector<unsigned long> got;
  tmx::wait_for([&] {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    got.clear();
    if (XGetWindowProperty(dpy, win, icon, 0, 1 << 20, 0, AnyPropertyType, &type, &format, &n, &after, &data) == 0 &&
        data) {
      const long* v = reinterpret_cast<const long*>(data);
      got.assign(v, v + n);
      XFree(data);
    }
    return got.size() >= 2;
  });
  return got;
}

// The icon is frame 0 of an image, read back from its texture: the window manager's icon
// property holds its pixels.
TEST_F(WindowSizeTest, TheIconIsTheImagesFirstFrame) {
  s_scene = 0;
  open(640, 480, 320, 240);
  auto paint = [](uint32_t f, uint32_t x, uint32_t) {
    return tmimg::Rgba{uint8_t(f == 0 ? 10 + x : 250), 20, 30, 255};
  };
  tmimg::load_bytes("icon.spk", tmimg::pack_header(1) + tmimg::pack_record("icon", 2, 4, 3, paint));
  video_set_icon(image_find("icon"));
  std::vector<unsigned long> got = icon_property(x.display(), win);
  ASSERT_EQ(got.size(), 2u + 4 * 3) << "no icon on the window";
  EXPECT_EQ(got[0], 4u);
  EXPECT_EQ(got[1], 3u);
  for (int x = 0; x < 4; x++) EXPECT_EQ(got[2 + x] & 0xFFFFFFFF, 0xFF000000u | ((10u + x) << 16) | (20u << 8) | 30u) << x;
  image_quit();
}

// A picture larger than window managers show is scaled down to VIDEO_ICON_SIDE_MAX a side,
// its shape kept: SDL sends the icon in one request, and one of 2048 a side is more than
// the X server takes (Xlib's default handler then ends the process while the logic thread
// waits: the game hung for good). Clear pixels lend no colour to the ones they are
// averaged with.
TEST_F(WindowSizeTest, AnIconLargerThanWindowManagersShowIsScaledDown) {
  s_scene = 0;
  open(640, 480, 320, 240);
  const struct {
    uint32_t w, h;
    unsigned long want_w, want_h;
  } cases[] = {{2048, 2048, 128, 128}, {300, 100, 128, 42}, {128, 128, 128, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    // Orange, but for every other column clear (and blue, which must not show).
    auto stripes = [](uint32_t, uint32_t x, uint32_t) {
      return x % 2 ? tmimg::Rgba{0, 0, 255, 0} : tmimg::Rgba{240, 120, 0, 255};
    };
    tmimg::load_bytes("icon.spk", tmimg::pack_header(1) + tmimg::pack_record("icon", 1, c.w, c.h, stripes));
    XDeleteProperty(x.display(), win, XInternAtom(x.display(), "_NET_WM_ICON", 0));
    XSync(x.display(), 0);
    video_set_icon(image_find("icon"));
    std::vector<unsigned long> got = icon_property(x.display(), win);
    ASSERT_GE(got.size(), 2u) << "no icon on the window";
    EXPECT_EQ(got[0], c.want_w);
    EXPECT_EQ(got[1], c.want_h);
    ASSERT_EQ(got.size(), 2 + got[0] * got[1]);
    unsigned long middle = got[2 + (got[1] / 2) * got[0] + got[0] / 2] & 0xFFFFFFFF;
    EXPECT_EQ(middle & 0x00FFFFFF, 0xF07800u) << std::hex << middle;
    if (c.w > 128) {
      EXPECT_NEAR(double(middle >> 24), 127.5, 1) << std::hex << middle;
    }
    image_quit();
  }
  EXPECT_TRUE(BoxLog::taken().empty());
}

// Another client resizing the window past VIDEO_SIZE_MAX (a window manager, a program of the
// user's) finds it cut to that before it grows: at 32767 a side the OpenGL driver sized its
// drawable past 2^32 bytes and crashed. Resizable or not, the window follows such requests,
// bounded (a window manager's full screen is one), and takes a size within the bound as
// asked. (A thin window, so that no frame of 16384 x 16384 is drawn.)
TEST_F(WindowSizeTest, AResizeByAnotherClientIsCutToTheLargestSide) {
  for (bool resizable : {false, true}) {
    SCOPED_TRACE(resizable ? "resizable" : "fixed");
    video_set_resizable(resizable);
    s_scene = 0;
    open(640, 480, 320, 240);
    int w = 0, h = 0, widest = 0;
    auto frames_until_window_is = [&](int want_w, int want_h) {
      return tmx::wait_for(
          [&] {
            input_update();
            host_render_frame();
            if (!x.window_size(&w, &h)) return false;
            widest = std::max(widest, w);
            // A resizable window's stage follows it too (it takes the size on the next pass).
            bool followed = !resizable || (video_window_width() == want_w && video_window_height() == want_h);
            return w == want_w && h == want_h && followed;
          },
          20.0, 0.01);
    };
    XResizeWindow(x.display(), win, 32767, 200);
    XSync(x.display(), 0);
    EXPECT_TRUE(frames_until_window_is(VIDEO_SIZE_MAX, 200)) << w << " x " << h;
    EXPECT_LE(widest, VIDEO_SIZE_MAX);
    XResizeWindow(x.display(), win, 800, 600);
    XSync(x.display(), 0);
    EXPECT_TRUE(frames_until_window_is(800, 600)) << w << " x " << h;
    EXPECT_TRUE(frames_until([](const Shot& s) { return s.w == 800 && s.at(400, 300) == Rgb{255, 0, 0}; }));
    EXPECT_TRUE(BoxLog::taken().empty());
    TearDown();
    SetUp();
  }
}

// ---- X errors ----

// What the child run makes go wrong on the window's display, at its fifth frame.
enum XFault { X_REFUSED_REQUEST = 1, X_LOST_CONNECTION = 2 };
std::atomic<int> s_x_fault{0};
std::atomic<int> s_x_frames{0};

void x_fault_draw() {
  draw_rect(0, 0, 10, 10, 1, 0, 0, 1);
  if (s_x_frames.fetch_add(1) != 5) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) != 1) return;
  Display* dpy = info.info.x11.display;
  if (s_x_fault.load() == X_REFUSED_REQUEST) {
    XMapWindow(dpy, 0x7ffffff0);  // no such window: the server answers BadWindow
    XFlush(dpy);
  } else {
    shutdown(ConnectionNumber(dpy), SHUT_RDWR);  // as when the X server goes away
  }
}

// The child's side: a game run as any game is, under Xlib's own default handlers, which
// end the process from inside the handler (exit(1), whose handlers then tore down the host
// while the logic thread waited on it: the game hung for good). Only run by the case below.
class WindowErrors : public EngineFixture {};

TEST_F(WindowErrors, ChildRun) {
  const char* fault = getenv("TM_X_FAULT");
  if (!fault) GTEST_SKIP() << "the child run of WindowErrors.ARefusedRequestOrALostConnectionEndsTheRunInOrder";
  XSetErrorHandler(nullptr);
  XSetIOErrorHandler(nullptr);
  s_x_fault = atoi(fault);
  TempDir dir;
  mode_create_2d(nullptr, nullptr, nullptr, x_fault_draw);
  engine_run();
  std::vector<std::string> lines = split_lines(read_file("tmlog.txt"));
  expect_balanced_end(lines);
  std::vector<std::string> boxes = BoxLog::taken();
  ASSERT_EQ(boxes.size(), 1u);
  printf("box: %s\n", boxes[0].c_str());
  EXPECT_GT(s_x_frames.load(), 5);
  EXPECT_EQ(g_error_count.load(), 1);
}

// An X error on the window's display (a request the server refuses, or the connection lost)
// is reported like any error, and the run ends in order: the box says what went wrong, the
// log ends with its memory line. Each runs in a process of its own, under Xlib's defaults.
TEST_F(WindowErrors, ARefusedRequestOrALostConnectionEndsTheRunInOrder) {
  const struct {
    XFault fault;
    std::string box;
  } cases[] = {
      {X_REFUSED_REQUEST,
       "box: The window system refused a request (X_MapWindow): BadWindow (invalid Window parameter)."},
      {X_LOST_CONNECTION, "box: The connection to the window system was lost."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    TempDir dir;
    // The environment as it is, and the fault; leaks are judged elsewhere: the sanitizer's
    // leak check at exit cannot follow the software GL driver's thread-local block on this
    // glibc (as program_test says).
    std::vector<std::string> env = {"TM_X_FAULT=" + std::to_string(int(c.fault))};
    for (char** e = environ; *e; e++)
      if (strncmp(*e, "LSAN_OPTIONS=", 13) != 0 && strncmp(*e, "TM_X_FAULT=", 11) != 0) env.push_back(*e);
    const char* lsan = getenv("LSAN_OPTIONS");
    env.push_back(std::string("LSAN_OPTIONS=") + (lsan ? lsan : "") + ":exitcode=0:intercept_tls_get_addr=0");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char program[] = "/proc/self/exe", filter[] = "--gtest_filter=WindowErrors.ChildRun";
    char* argv[] = {program, filter, nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, "err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program, &files, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    bool ended = tmx::wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60.0, 0.05);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    std::string out = read_file("out.txt"), err = read_file("err.txt");
    EXPECT_TRUE(ended) << "the run never ended: " << err;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out << err;
    EXPECT_NE(out.find(c.box), std::string::npos) << out << err;
  }
}

// ---- Escape and quitting ----

TEST_F(WindowSizeTest, WithQuittingOffEscapeIsAKeyAndClosingStillQuits) {
  engine_set_escape_quits(0);
  open(640, 480, 320, 240);
  x.key(XK_Escape, true);
  ASSERT_TRUE(tmx::wait_for([] {
    input_update();
    return input_key_down(SDLK_ESCAPE) == 1;
  })) << "Escape never came";
  EXPECT_EQ(g_running.load(), 1) << "Escape ended the run";
  x.key(XK_Escape, false);
  ASSERT_TRUE(tmx::wait_for([] {
    input_update();
    return input_key_down(SDLK_ESCAPE) == 0;
  }));
  x.request_close();
  EXPECT_TRUE(tmx::wait_for([] {
    input_update();
    return g_running.load() == 0;
  })) << "closing the window must still end the run";
}

// Whole runs: a game that pauses on Escape and quits from its update handler.
std::atomic<int> s_escapes_seen{0};
std::atomic<int> s_quit_after{0};  // quit at this pass; 0: on the second Escape
std::atomic<int> s_passes{0};
std::atomic<int> s_exits{0};
std::atomic<bool> s_paused{false};
void game_update() {
  int pass = ++s_passes;
  if (input_key_pressed(SDLK_ESCAPE)) {
    s_paused = !s_paused.load();  // the first Escape pauses, the second quits
    if (++s_escapes_seen == 2) engine_quit();
  }
  if (s_quit_after.load() && pass == s_quit_after.load()) engine_quit();
}
void game_exit() { s_exits++; }

class QuitRunTest : public EngineFixture {
 protected:
  void SetUp() override {
    XInitThreads();
    s_escapes_seen = s_passes = s_exits = 0;
    s_paused = false;
  }
  TempDir dir;
};

TEST_F(QuitRunTest, EngineQuitFromAnUpdateHandlerEndsTheRunInOrder) {
  s_quit_after = 5;
  mode_create_2d(nullptr, game_update, game_exit, nullptr);
  engine_run();
  std::vector<std::string> lines = split_lines(read_file("tmlog.txt"));
  EXPECT_EQ(g_error_count.load(), 0);
  EXPECT_EQ(s_exits.load(), 1);
  EXPECT_GE(s_passes.load(), 5);
  expect_balanced_end(lines);
  EXPECT_TRUE(BoxLog::taken().empty());
}

TEST_F(QuitRunTest, EscapeToPauseThenToQuitWithQuittingOff) {
  s_quit_after = 0;
  mode_create_2d(nullptr, game_update, game_exit, nullptr);
  engine_set_escape_quits(0);
  // The user, on a thread of their own: Escape, and Escape again once the game paused.
  std::atomic<bool> ended{false};
  std::thread user([&] {
    tmx::Driver x;
    if (!x.attach("Tessermoor Engine")) return;
    for (int wanted = 1; wanted <= 2 && !ended.load(); wanted++) {
      x.tap(XK_Escape);
      tmx::wait_for([&] { return s_escapes_seen.load() >= wanted || ended.load(); }, 20.0);
    }
  });
  engine_run();
  ended = true;
  user.join();
  EXPECT_EQ(s_escapes_seen.load(), 2) << "the first Escape must not have ended the run";
  EXPECT_EQ(g_error_count.load(), 0);
  EXPECT_EQ(s_exits.load(), 1);
  expect_balanced_end(split_lines(read_file("tmlog.txt")));
  // The next run starts from the default: Escape quits again.
  EXPECT_TRUE(engine_escape_quits());
}

// ---- The camera's zoom and turn ----

class CameraViewTest : public EngineFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_open("tmlog.txt"));
    tmimg::Stage::open();
    // A 16 x 16 image, and a 16 x 8 one to tell a quarter turn by its shape.
    tmimg::load_bytes("view.spk", tmimg::pack_header(2) +
                                      tmimg::pack_record("square", 1, 16, 16, [](uint32_t, uint32_t, uint32_t) {
                                        return tmimg::Rgba{255, 0, 0, 255};
                                      }) +
                                      tmimg::pack_record("bar", 1, 16, 8, [](uint32_t, uint32_t, uint32_t) {
                                        return tmimg::Rgba{0, 0, 255, 255};
                                      }));
    square = image_find("square");
    bar = image_find("bar");
    video_set_batching(GetParam());
  }
  void TearDown() override {
    video_set_batching(0);
    video_set_camera_zoom(1);
    video_set_camera_angle(0);
    video_set_camera(0, 0, 0);
    g_camera_snapshot = {};
    tmimg::delete_all();
    log_close();
  }
  // One frame's drawing under the camera, read back in window pixels.
  tmimg::Stage::Box draw(double x, double y, double zoom, double angle, void (*what)(int image, double x, double y),
                         int image) {
    video_set_camera(x, y, 0);
    video_set_camera_zoom(zoom);
    video_set_camera_angle(angle);
    g_camera_snapshot = video_get_camera();
    video_batch_latch();
    tmimg::Stage::begin();
    what(image, 0, 0);
    video_flush();
    stage.grab();
    return stage.lit();
  }
  tmimg::Stage stage;
  int square = 0, bar = 0;
};

// A world position (152, 112) puts a 16-unit image's centre on the stage's centre.
void world_image_at_centre(int image, double, double) {
  int w = image_width_of(image), h = image_height_of(image);
  image_draw_world(image, 160 - w / 2, 120 - h / 2);
}
// The same image 40 units right of the centre.
void world_image_right(int image, double, double) {
  int w = image_width_of(image), h = image_height_of(image);
  image_draw_world(image, 200 - w / 2, 120 - h / 2);
}
void screen_image(int image, double, double) { image_draw(image, 0, 0); }
void world_rect_right(int, double, double) { draw_rect_world(192, 116, 16, 8, 0, 0, 1, 1); }

using Box = std::array<int, 4>;
Box box_of(const tmimg::Stage::Box& b) { return {b.x0, b.y0, b.x1, b.y1}; }

TEST_P(CameraViewTest, ZoomTwoDrawsASixteenUnitSpriteSixtyFourPixelsWide) {
  EXPECT_EQ(box_of(draw(0, 0, 1, 0, world_image_at_centre, square)), (Box{304, 224, 335, 255})) << "zoom 1 is today's";
  EXPECT_EQ(box_of(draw(0, 0, 2, 0, world_image_at_centre, square)), (Box{288, 208, 351, 271}));
  EXPECT_EQ(box_of(draw(0, 0, 0.5, 0, world_image_at_centre, square)), (Box{312, 232, 327, 247}));
  // Off the centre, the distance from it is zoomed too: 40 units right become 80 (pixel 480).
  EXPECT_EQ(box_of(draw(0, 0, 2, 0, world_image_right, square)), (Box{448, 208, 511, 271}));
  // The camera's x and y still move the world: 10 units left of the centre at zoom 2.
  EXPECT_EQ(box_of(draw(10, 0, 2, 0, world_image_at_centre, square)), (Box{248, 208, 311, 271}));
}

int keep_action() { return 1; }
void entities(int, double, double) { entity_draw_all(); }

// Sprites follow the camera's zoom and turn as images in the world do.
TEST_P(CameraViewTest, SpritesAreZoomedAndTurnedWithTheWorld) {
  entity_init_table();
  entity_spawn(keep_action, 160, 120, 0, square);  // centred on the stage's centre
  entity_spawn(keep_action, 200, 120, 0, bar);     // 40 units right of it
  entity_update_all();
  entity_publish();
  EXPECT_EQ(box_of(draw(0, 0, 1, 0, entities, 0)), (Box{304, 224, 415, 255}));
  EXPECT_EQ(box_of(draw(0, 0, 2, 0, entities, 0)), (Box{288, 208, 511, 271}));
  // A quarter turn: the bar stands below the square, 8 units wide and 16 tall.
  EXPECT_EQ(box_of(draw(0, 0, 1, 90, entities, 0)), (Box{304, 224, 335, 335}));
  entity_clear_all();
  entity_free_table();
}

TEST_P(CameraViewTest, AQuarterTurnTurnsTheWorldClockwiseAboutTheCentre) {
  // 40 units right of the centre, turned a quarter clockwise, is 40 units below it; the
  // 16 x 8 bar stands 8 wide and 16 tall.
  EXPECT_EQ(box_of(draw(0, 0, 1, 90, world_image_right, bar)), (Box{312, 304, 327, 335}));
  EXPECT_EQ(box_of(draw(0, 0, 1, 90, world_rect_right, bar)), (Box{312, 304, 327, 335}));
  EXPECT_EQ(box_of(draw(0, 0, 1, -90, world_image_right, bar)), (Box{312, 144, 327, 175}));
  EXPECT_EQ(box_of(draw(0, 0, 2, 90, world_image_right, bar)), (Box{304, 368, 335, 431}));
}

TEST_P(CameraViewTest, ScreenDrawingStaysFixedUnderZoomAndTurn) {
  for (double angle : {0.0, 90.0, 33.0})
    for (double zoom : {1.0, 2.0, 0.25})
      EXPECT_EQ(box_of(draw(50, 70, zoom, angle, screen_image, square)), (Box{0, 0, 31, 31}))
          << "zoom " << zoom << ", turn " << angle;
}

// Laid-out text after drawing in the world: back on the screen, whatever the camera does.
void world_then_text(int image, double, double) {
  image_draw_world(image, -5000, -5000);  // off the stage: only the space changes
  text_print("HUD 123", 10, 20, nullptr);
}

TEST_P(CameraViewTest, TextPrintedAfterTheWorldStaysOnTheScreen) {
  Box plain = box_of(draw(0, 0, 1, 0, world_then_text, square));
  ASSERT_GE(plain[2], plain[0]) << "the text drew nothing";
  EXPECT_EQ(box_of(draw(30, 40, 2, 0, world_then_text, square)), plain);
  EXPECT_EQ(box_of(draw(30, 40, 0.5, 90, world_then_text, square)), plain);
}

class CameraSettings : public EngineFixture {};

TEST_F(CameraSettings, BadZoomsAndTurnsAreRefusedAndTheRestIsKept) {
  ASSERT_TRUE(log_open("tmlog.txt"));
  video_set_camera(3, 4, 5);
  video_set_camera_zoom(2.5);
  video_set_camera_angle(30);
  for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) video_set_camera_zoom(bad);
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) video_set_camera_angle(bad);
  video_set_camera(6, 7, 8);  // the position alone
  Camera c = video_get_camera();
  EXPECT_EQ(c.x, 6);
  EXPECT_EQ(c.y, 7);
  EXPECT_EQ(c.z, 8);
  EXPECT_EQ(c.zoom, 2.5);
  EXPECT_EQ(c.angle, 30);
  log_close();
  std::string log = read_file("tmlog.txt");
  EXPECT_NE(log.find("[VIDEO] Camera zoom refused: it must be a number above 0.\n"), std::string::npos);
  EXPECT_NE(log.find("[VIDEO] Camera turn refused: it must be a finite number of degrees.\n"), std::string::npos);
  video_quit();
  c = video_get_camera();
  EXPECT_EQ(c.zoom, 1) << "a run's end puts the zoom back";
  EXPECT_EQ(c.angle, 0);
}

// The part of the world a frame shows, for any camera a frame may hold (its copy is the
// game's to write): a box in order, within the double range, that holds the stage's centre.
TEST_F(CameraSettings, TheViewOfAnyCameraIsABoxInOrder) {
  const double nan = std::nan("");
  const struct {
    double zoom, angle;
  } cameras[] = {{1, 0}, {2, 45}, {9e-307, 0}, {5e-324, 30}, {1e308, 0}, {nan, 0}, {-3, 0}, {HUGE_VAL, 0},
                 {1, 1e308}, {1, -1e308}, {1, nan}, {1, HUGE_VAL}, {9e-307, 1e308}};
  for (const auto& c : cameras) {
    double box[4];
    video_view_box(Camera{0, 0, 0, c.zoom, c.angle}, box);
    SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << ", turn " << c.angle << ": " << box[0] << ", " << box[1]
                                      << " to " << box[2] << ", " << box[3]);
    for (double v : box) EXPECT_TRUE(std::isfinite(v));
    EXPECT_LE(box[0], STAGE_WIDTH / 2.0);
    EXPECT_GE(box[2], STAGE_WIDTH / 2.0);
    EXPECT_LE(box[1], STAGE_HEIGHT / 2.0);
    EXPECT_GE(box[3], STAGE_HEIGHT / 2.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Drawing, CameraViewTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Batched" : "OneByOne"; });

}  // namespace

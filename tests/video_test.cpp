// The window and the frame, on a real X display: the presented frame read from the X server,
// the state draw handlers find, the camera snapshot, the caption, and a start-up with
// no display at all.
#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/core.h"
#include "engine/draw/draw.h"
#include "engine/image/text.h"
#include "engine/video/video.h"
#include "testsuite/testsuite.h"
#include "tests/engine_seam.h"
#include "tests/support.h"
#include "tests/window_fixture.h"
#include "tests/x11_driver.h"

using namespace tmtest;

namespace {

using Rgb = std::array<int, 3>;
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};

// An untextured, opaque quad in 2D stage units.
void quad(float x0, float y0, float x1, float y1, Rgb c) {
  glDisable(GL_TEXTURE_2D);
  glColor4f(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
  glEnable(GL_TEXTURE_2D);
}

// The frame just presented, as the X server shows it in the window (0xRRGGBB, row by row):
// read through SDL's own connection, synced first, so the server has the swap.
std::vector<unsigned long> presented(int want_w = VIDEO_WIDTH, int want_h = VIDEO_HEIGHT) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) != 1) return {};
  info.info.x11.lock_func();
  XSync(info.info.x11.display, 0);
  int w = 0, h = 0;
  std::vector<unsigned long> px = tmx::window_pixels(info.info.x11.display, info.info.x11.window, &w, &h);
  info.info.x11.unlock_func();
  if (w != want_w || h != want_h) return {};
  return px;
}

// Pixel of the frame just presented.
Rgb shown(int x, int y) {
  std::vector<unsigned long> px = presented();
  if (px.empty()) return {-1, -1, -1};
  unsigned long p = px[size_t(y) * VIDEO_WIDTH + x];
  return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
}

// Colour channels of the frame just presented that are not 0; -1 when it could not be read.
long shown_lit_pixels() {
  std::vector<unsigned long> px = presented();
  if (px.empty()) return -1;
  long lit = 0;
  for (unsigned long p : px) lit += (((p >> 16) & 255) != 0) + (((p >> 8) & 255) != 0) + ((p & 255) != 0);
  return lit;
}

class VideoTest : public WindowTest {
 protected:
  void open_window() {
    video_init();
    ASSERT_TRUE(video_ready());
  }
};

void draw_white() { quad(0, 0, STAGE_WIDTH, STAGE_HEIGHT, kWhite); }

TEST_F(VideoTest, FrameWithNothingToDrawIsClearedBlack) {
  mode_create_2d(nullptr, nullptr, nullptr, draw_white);
  open_window();
  host_render_frame();
  ASSERT_EQ(shown(320, 240), kWhite) << "reading the presented frame back must work";
  mode_set_draw(0, nullptr);
  host_render_frame();
  EXPECT_EQ(shown_lit_pixels(), 0);
}

std::vector<int> s_order;
void draw_mode0() {
  s_order.push_back(0);
  quad(0, 0, STAGE_WIDTH, STAGE_HEIGHT, kWhite);
}
void draw_mode1() {
  s_order.push_back(1);
  quad(0, 0, 200, 240, kGreen);
}
void draw_mode2() {
  s_order.push_back(2);
  quad(0, 0, STAGE_WIDTH, STAGE_HEIGHT, kRed);
}
void draw_mode3() {
  s_order.push_back(3);
  quad(100, 0, 320, 100, kBlue);
}

TEST_F(VideoTest, CurrentModeDrawsFirstThenGlobalsInIndexOrder) {
  mode_create_2d(nullptr, nullptr, nullptr, draw_mode0);
  mode_create_2d(nullptr, nullptr, nullptr, draw_mode1);
  mode_create_2d(nullptr, nullptr, nullptr, draw_mode2);
  mode_create_2d(nullptr, nullptr, nullptr, draw_mode3);
  mode_make_global(3);
  mode_make_global(1);
  mode_set_current(2);
  open_window();
  s_order.clear();
  host_render_frame();
  EXPECT_EQ(s_order, (std::vector<int>{2, 1, 3}));
  // Points in 2D units, doubled into pixels.
  EXPECT_EQ(shown(2 * 250, 2 * 200), kRed);   // the current mode's alone
  EXPECT_EQ(shown(2 * 50, 2 * 50), kGreen);   // global 1 over the current mode
  EXPECT_EQ(shown(2 * 150, 2 * 50), kBlue);   // global 3 over global 1
  EXPECT_EQ(shown(2 * 250, 2 * 50), kBlue);   // global 3 over the current mode
}

struct UnitCase {
  int x, y;  // 2D unit whose 2x2 pixel block is checked
};
void PrintTo(const UnitCase& c, std::ostream* os) { *os << "(" << c.x << ", " << c.y << ")"; }

class StageMapping : public VideoTest, public ::testing::WithParamInterface<UnitCase> {};

UnitCase s_unit;
void draw_unit() { quad(s_unit.x, s_unit.y, s_unit.x + 1, s_unit.y + 1, kRed); }

TEST_P(StageMapping, OneUnitCoversTwoByTwoPixelsFromTheTopLeft) {
  s_unit = GetParam();
  mode_create_2d(nullptr, nullptr, nullptr, draw_unit);
  open_window();
  host_render_frame();
  int px = 2 * s_unit.x, py = 2 * s_unit.y;
  for (int dy = 0; dy < 2; dy++)
    for (int dx = 0; dx < 2; dx++) EXPECT_EQ(shown(px + dx, py + dy), kRed) << dx << "," << dy;
  // The neighbours just outside the block stay black.
  const int around[4][2] = {{px - 1, py}, {px + 2, py}, {px, py - 1}, {px, py + 2}};
  for (const auto& p : around) {
    if (p[0] < 0 || p[0] >= VIDEO_WIDTH || p[1] < 0 || p[1] >= VIDEO_HEIGHT) continue;
    EXPECT_EQ(shown(p[0], p[1]), kBlack) << p[0] << "," << p[1];
  }
}

INSTANTIATE_TEST_SUITE_P(Units, StageMapping,
                         ::testing::Values(UnitCase{0, 0}, UnitCase{319, 239}, UnitCase{319, 0},
                                           UnitCase{0, 239}, UnitCase{10, 20}, UnitCase{160, 120}),
                         [](const auto& info) {
                           return "At" + std::to_string(info.param.x) + "_" + std::to_string(info.param.y);
                         });

// What a draw handler finds on entry, as image and text drawing rely on it.
struct StageState {
  GLint viewport[4];
  GLdouble projection[16];
  GLdouble modelview[16];
  GLboolean depth, texture, blend;
  GLint blend_src, blend_dst;
  GLfloat env_mode;
};
StageState s_state;

void capture_state() {
  glGetIntegerv(GL_VIEWPORT, s_state.viewport);
  glGetDoublev(GL_PROJECTION_MATRIX, s_state.projection);
  glGetDoublev(GL_MODELVIEW_MATRIX, s_state.modelview);
  s_state.depth = glIsEnabled(GL_DEPTH_TEST);
  s_state.texture = glIsEnabled(GL_TEXTURE_2D);
  s_state.blend = glIsEnabled(GL_BLEND);
  glGetIntegerv(GL_BLEND_SRC, &s_state.blend_src);
  glGetIntegerv(GL_BLEND_DST, &s_state.blend_dst);
  glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &s_state.env_mode);
  // Leave a mess: the next frame must set its stages up again.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(50, 50, 0);
  glDisable(GL_BLEND);
}

TEST_F(VideoTest, DrawHandlersFindTheTwoDStageAndFramesEndReadyForTheNext) {
  mode_create_2d(nullptr, nullptr, nullptr, capture_state);
  open_window();
  for (int frame = 0; frame < 2; frame++) {
    s_state = {};
    host_render_frame();
    EXPECT_EQ(s_state.viewport[0], 0);
    EXPECT_EQ(s_state.viewport[1], 0);
    EXPECT_EQ(s_state.viewport[2], VIDEO_WIDTH);
    EXPECT_EQ(s_state.viewport[3], VIDEO_HEIGHT);
    // glOrtho(0, 320, 240, 0, -1, 1), column-major.
    const double ortho[16] = {2.0 / 320, 0, 0, 0, 0, -2.0 / 240, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    for (int i = 0; i < 16; i++) {
      EXPECT_NEAR(s_state.projection[i], ortho[i], 1e-9) << i;
      EXPECT_EQ(s_state.modelview[i], (i % 5 == 0) ? 1.0 : 0.0) << i;
    }
    EXPECT_FALSE(s_state.depth);
    EXPECT_TRUE(s_state.texture);
    EXPECT_TRUE(s_state.blend);
    EXPECT_EQ(s_state.blend_src, GL_SRC_ALPHA);
    EXPECT_EQ(s_state.blend_dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(s_state.env_mode, static_cast<GLfloat>(GL_REPLACE));
    // Between frames: blending and texturing off, depth test on.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  }
}

double s_seen[3];
void camera_draw() {
  s_seen[0] = g_camera_snapshot.x;
  s_seen[1] = g_camera_snapshot.y;
  s_seen[2] = g_camera_snapshot.z;
  // Moving the camera mid-frame leaves this frame's snapshot alone.
  Camera c = video_get_camera();
  video_set_camera(c.x + 100, c.y, c.z);
  EXPECT_EQ(g_camera_snapshot.x, s_seen[0]);
}

TEST_F(VideoTest, EachFrameDrawsForTheCameraAtItsStart) {
  mode_create_2d(nullptr, nullptr, nullptr, camera_draw);
  open_window();
  video_set_camera(5, -6, 7.5);
  host_render_frame();
  EXPECT_EQ(s_seen[0], 5);
  EXPECT_EQ(s_seen[1], -6);
  EXPECT_EQ(s_seen[2], 7.5);
  host_render_frame();
  EXPECT_EQ(s_seen[0], 105);
}

// The camera's earlier names, which games may still use, reach the same camera.
class VideoCamera : public EngineFixture {};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST_F(VideoCamera, TheEarlierNamesSetAndReadTheSameCamera) {
  Camera kept = video_get_camera();
  video_camera_set(1, -2, 3.5);
  Camera c = video_get_camera();
  EXPECT_EQ(c.x, 1);
  EXPECT_EQ(c.y, -2);
  EXPECT_EQ(c.z, 3.5);
  video_set_camera(-4, 5, 0.25);
  c = video_camera_get();
  EXPECT_EQ(c.x, -4);
  EXPECT_EQ(c.y, 5);
  EXPECT_EQ(c.z, 0.25);
  video_camera_zoom(2.5);
  EXPECT_EQ(video_get_camera().zoom, 2.5);
  video_camera_rotate(450);
  EXPECT_EQ(video_get_camera().angle, 90);  // kept within a turn, as video_set_camera_angle keeps it
  video_set_camera(kept.x, kept.y, kept.z);
  video_set_camera_zoom(kept.zoom);
  video_set_camera_angle(kept.angle);
}
#pragma GCC diagnostic pop

// A draw handler that draws nothing but asks for a new clear colour mid-frame.
void clear_to_blue_next() { video_set_clear_colour(0, 0, 1); }

TEST_F(VideoTest, FramesStartFromTheClearColourSetBeforeThem) {
  mode_create_2d(nullptr, nullptr, nullptr, nullptr);
  open_window();
  host_render_frame();
  EXPECT_EQ(shown_lit_pixels(), 0) << "black until set";
  video_set_clear_colour(0.2, 0.4, 0.6);
  host_render_frame();
  EXPECT_EQ(shown(0, 0), (Rgb{51, 102, 153}));
  EXPECT_EQ(shown(639, 479), (Rgb{51, 102, 153}));
  // Set from another thread: the next frame's clear takes it.
  std::thread other([] { video_set_clear_colour(1, 0, 0); });
  other.join();
  host_render_frame();
  EXPECT_EQ(shown(320, 240), kRed);
  // Set during a frame: that frame keeps its colour, the next one has the new one.
  mode_set_draw(0, clear_to_blue_next);
  host_render_frame();
  EXPECT_EQ(shown(320, 240), kRed);
  mode_set_draw(0, nullptr);
  host_render_frame();
  EXPECT_EQ(shown(320, 240), kBlue);
  video_set_clear_colour(0, 0, 0);
  host_render_frame();
  EXPECT_EQ(shown_lit_pixels(), 0);
}

struct CaptionCase {
  const char* set;       // g_caption
  const char* expected;  // the window's name
};
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.expected; }

class Caption : public VideoTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(Caption, WindowIsNamedAndSizedAndTheStartIsLogged) {
  g_caption = GetParam().set;
  open_window();
  tmx::Driver x;
  ASSERT_NE(x.attach(GetParam().expected), 0u) << "no window named " << GetParam().expected;
  int w = 0, h = 0;
  ASSERT_TRUE(x.window_size(&w, &h));
  EXPECT_EQ(w, VIDEO_WIDTH);
  EXPECT_EQ(h, VIDEO_HEIGHT);
  char* title = nullptr;
  char* icon = nullptr;
  SDL_WM_GetCaption(&title, &icon);
  ASSERT_NE(icon, nullptr);
  EXPECT_STREQ(icon, "tessermoor");
  EXPECT_EQ(SDL_GetVideoSurface()->flags & SDL_FULLSCREEN, 0u);
  log_lock();
  fflush(g_log);
  log_unlock();
  EXPECT_EQ(split_lines(read_file("tmlog.txt")), std::vector<std::string>{"[VIDEO] Video systems are go."});
  EXPECT_TRUE(BoxLog::taken().empty());
}

INSTANTIATE_TEST_SUITE_P(Captions, Caption,
                         ::testing::Values(CaptionCase{nullptr, "Tessermoor Engine"},
                                           CaptionCase{"Tessermoor Test Suite", "Tessermoor Test Suite"}),
                         [](const auto& info) { return info.param.set ? "Set" : "Default"; });

TEST_F(VideoTest, FullScreenSettingAsksForAFullScreenMode) {
  g_fullscreen = 1;
  open_window();
  EXPECT_NE(SDL_GetVideoSurface()->flags & SDL_FULLSCREEN, 0u);
  g_fullscreen = 0;
}

// Start-up where no display can be opened: SDL is pinned to X11, so it cannot fall back
// to an off-screen driver.
struct NoDisplayCase {
  const char* display;  // null: unset
};
void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << (c.display ? c.display : "unset"); }

class NoDisplay : public EngineFixture, public ::testing::WithParamInterface<NoDisplayCase> {
 protected:
  TempDir dir;
};

// A good run comes first, in the same process: the failed start after it must not find
// the window of the run before.
std::atomic<int> s_nodisplay_entered{0};
std::atomic<int> s_nodisplay_frames{0};
void nodisplay_draw() {
  if (++s_nodisplay_frames == 3) g_running = 0;
}

TEST_P(NoDisplay, EngineReportsAndShutsDownInOrder) {
  mode_reset();
  BoxLog::install();
  mode_create_2d(nullptr, nullptr, nullptr, nodisplay_draw);
  engine_run();
  ASSERT_EQ(s_nodisplay_frames.load(), 3) << "the good run before";
  // Runs alone (a process of its own), yet it puts the display back for whatever follows.
  const char* had = getenv("DISPLAY");
  std::string display = had ? had : "";
  struct Restore {
    std::string display;
    ~Restore() {
      setenv("DISPLAY", display.c_str(), 1);
      unsetenv("SDL_VIDEODRIVER");
    }
  } restore{display};
  if (GetParam().display) {
    setenv("DISPLAY", GetParam().display, 1);
  } else {
    unsetenv("DISPLAY");
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);
  s_nodisplay_frames = 0;
  mode_create_2d([] { s_nodisplay_entered++; }, nullptr, nullptr, nodisplay_draw);
  engine_run();
  EXPECT_FALSE(video_ready());
  EXPECT_EQ(s_nodisplay_entered.load(), 0) << "no loop may run without a window";
  EXPECT_EQ(s_nodisplay_frames.load(), 0) << "no frame may be drawn without a window";
  std::vector<std::string> lines = split_lines(read_file("tmlog.txt"));
  ASSERT_GE(lines.size(), 10u);
  // The start as far as the mode summary, then the failure where the window would be.
  std::vector<std::string> start = tmlog::run_start(1);
  start.resize(4);
  expect_lines_at(lines, 0, start);
  std::vector<std::string> boxes = BoxLog::taken();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0] == "Could not start SDL." || boxes[0] == "Could not set video mode.") << boxes[0];
  EXPECT_EQ(lines[4], "**ERROR** " + boxes[0]);
  // The input lines, then the end in order.
  expect_lines_at(lines, lines.size() - 4, tmlog::run_end());
  for (const std::string& l : lines) EXPECT_NE(l, "[VIDEO] Video systems are go.");
}

INSTANTIATE_TEST_SUITE_P(Displays, NoDisplay,
                         ::testing::Values(NoDisplayCase{nullptr}, NoDisplayCase{":65000"}),
                         [](const auto& info) { return info.param.display ? "Bogus" : "Unset"; });

// ---- The frame, call for call ----

// The frame's calls into OpenGL and SDL, recorded while `on`: this program defines the calls
// below, so the engine linked into it makes them here, and each passes on to the library's
// own. Names with their arguments, e.g. "glClear(16640)".
struct CallLog {
  bool on = false;
  std::vector<std::string> calls;
};
CallLog s_calls;

std::string call_text(const char* name, std::initializer_list<double> args) {
  std::string text = std::string(name) + "(";
  bool first = true;
  for (double a : args) {
    char number[32];
    snprintf(number, sizeof number, "%g", a);
    text += (first ? "" : ",") + std::string(number);
    first = false;
  }
  return text + ")";
}

void record(const char* name, std::initializer_list<double> args) {
  if (s_calls.on) s_calls.calls.push_back(call_text(name, args));
}

template <typename F>
F real(const char* name) {
  static_assert(sizeof(F) == sizeof(void*));
  void* f = dlsym(RTLD_NEXT, name);
  if (!f) abort();
  F typed;
  memcpy(&typed, &f, sizeof f);
  return typed;
}

// The seed's frame around draw handlers that draw nothing, on the default window: the
// colour and depth cleared, the 3D stage set up and flushed, blending and texturing off,
// the 2D stage; after the handlers a flush, the state between frames, the swap.
std::vector<std::string> stage_2d_calls() {
  return {call_text("glViewport", {0, 0, 640, 480}),
          call_text("glMatrixMode", {GL_PROJECTION}),
          call_text("glLoadIdentity", {}),
          call_text("glOrtho", {0, 320, 240, 0, -1, 1}),
          call_text("glMatrixMode", {GL_MODELVIEW}),
          call_text("glLoadIdentity", {}),
          call_text("glDisable", {GL_DEPTH_TEST}),
          call_text("glEnable", {GL_TEXTURE_2D}),
          call_text("glEnable", {GL_BLEND}),
          call_text("glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}),
          call_text("glTexEnvf", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE})};
}

std::vector<std::string> frame_3d_calls() {
  std::vector<std::string> c = {call_text("glClearColor", {0, 0, 0, 0}),
                                call_text("glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}),
                                call_text("glViewport", {0, 0, 640, 480}),
                                call_text("glMatrixMode", {GL_PROJECTION}),
                                call_text("glLoadIdentity", {}),
                                call_text("glFrustum", {-128, 128, -128, 128, 192, 2560}),
                                call_text("glMatrixMode", {GL_MODELVIEW}),
                                call_text("glEnable", {GL_TEXTURE_2D}),
                                call_text("glEnable", {GL_BLEND}),
                                call_text("glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}),
                                call_text("glTexEnvf", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE}),
                                call_text("glFlush", {}),
                                call_text("glDisable", {GL_BLEND}),
                                call_text("glDisable", {GL_TEXTURE_2D})};
  for (const std::string& call : stage_2d_calls()) c.push_back(call);
  for (const std::string& end : {call_text("glFlush", {}), call_text("glDisable", {GL_BLEND}),
                                 call_text("glDisable", {GL_TEXTURE_2D}), call_text("glEnable", {GL_DEPTH_TEST}),
                                 call_text("SDL_GL_SwapBuffers", {})})
    c.push_back(end);
  return c;
}

// The 2D frame: the colour cleared alone, the 2D stage, one flush, the swap.
std::vector<std::string> frame_2d_calls() {
  std::vector<std::string> c = {call_text("glClearColor", {0, 0, 0, 0}), call_text("glClear", {GL_COLOR_BUFFER_BIT})};
  for (const std::string& call : stage_2d_calls()) c.push_back(call);
  c.push_back(call_text("glFlush", {}));
  c.push_back(call_text("SDL_GL_SwapBuffers", {}));
  return c;
}

struct FrameCase {
  const char* name;
  int set;  // video_set_3d_stage's argument; -1: not called
  std::vector<std::string> (*calls)();
  bool depth;  // a depth buffer asked for and given
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class Frame : public VideoTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(Frame, MakesItsCallsAndAsksForADepthBufferOnlyWithTheThreeDStage) {
  if (GetParam().set >= 0) video_set_3d_stage(GetParam().set);
  mode_create_2d(nullptr, nullptr, nullptr, nullptr);
  open_window();
  int depth_size = -1;
  GLint depth_bits = -1;
  SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth_size);
  glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
  EXPECT_EQ(depth_size > 0, GetParam().depth) << depth_size;
  EXPECT_EQ(depth_bits > 0, GetParam().depth) << depth_bits;
  for (int frame = 0; frame < 2; frame++) {
    s_calls.calls.clear();
    s_calls.on = true;
    host_render_frame();
    s_calls.on = false;
    EXPECT_EQ(s_calls.calls, GetParam().calls()) << "frame " << frame;
  }
  EXPECT_EQ(shown_lit_pixels(), 0);
}

INSTANTIATE_TEST_SUITE_P(Frames, Frame,
                         ::testing::Values(FrameCase{"Seed", -1, frame_3d_calls, true},
                                           FrameCase{"ThreeD", 1, frame_3d_calls, true},
                                           FrameCase{"TwoD", 0, frame_2d_calls, false}),
                         [](const auto& info) { return info.param.name; });

// The choice is the run's: made once the window is open it is refused, and the run after
// starts from the 3D stage again.
TEST_F(VideoTest, TheThreeDStageIsChosenBeforeTheRunAndEachRunStartsWithIt) {
  video_set_3d_stage(0);
  mode_create_2d(nullptr, nullptr, nullptr, nullptr);
  open_window();
  video_set_3d_stage(1);
  s_calls.calls.clear();
  s_calls.on = true;
  host_render_frame();
  s_calls.on = false;
  EXPECT_EQ(s_calls.calls, frame_2d_calls());
  log_lock();
  fflush(g_log);
  log_unlock();
  EXPECT_EQ(split_lines(read_file("tmlog.txt")),
            (std::vector<std::string>{
                "[VIDEO] Video systems are go.",
                "[VIDEO] The 3D stage is chosen before engine_run: video_set_3d_stage(1) ignored."}));
  video_quit();
  SDL_Quit();
  open_window();
  s_calls.calls.clear();
  s_calls.on = true;
  host_render_frame();
  s_calls.on = false;
  EXPECT_EQ(s_calls.calls, frame_3d_calls());
}

// ---- The 2D frame draws what the 3D stage's frame draws ----

std::function<void()> s_scene;
void scene_draw() {
  if (s_scene) s_scene();
}

// A draw handler that leaves what it can in disorder: the next frame must set its stage up
// again, with or without the 3D stage before it.
void disorder() {
  quad(0, 0, 320, 240, kGreen);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(50, 50, 0);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// The test suite's image screen with its animation stopped where every effect shows.
void suite_screen() {
  g_spin_angle = 37;
  g_flash_alpha = 0.6;
  g_flip_scale = -0.5;
  g_frame_counter = 1;
  image_test_draw();
  overlay_draw();
}

// Shapes and text on the screen over shapes in a zoomed, turned world.
void shapes_screen() {
  draw_rect_world(40, 30, 60, 40, 1, 0.5, 0, 0.7);
  draw_rect_outline_world(120, 60, 50, 50, 0, 1, 1, 1);
  draw_rect(10, 200, 100, 20, 0.2, 0.4, 1, 0.5);
  text_draw("The same either way", 8, 8);
}

// Opaque shapes of one flat colour each, whose channels fall between two steps of 255.
void flat_screen() {
  draw_rect(0, 170, 320, 70, 0.25, 0.32, 0.2, 1);
  draw_circle(288, 28, 12, 0.95, 0.85, 0.6, 1);
  draw_rect_outline(20, 20, 100, 60, 0.8, 1, 0.8, 1);
}

// `steps`: how far a channel of a pixel may differ between the two frames. Mesa's software
// renderer fills an opaque flat-coloured shape by another path when the window has no
// depth buffer, which rounds a channel that falls between two steps down rather than to
// the nearest (0.25 gives 63, not 64): the same shapes one step darker in such a channel.
struct Screen {
  const char* name;
  void (*draw)();
  int steps;
};
constexpr Screen kScreens[] = {{"the test suite's image screen", suite_screen, 0},
                               {"shapes and text", shapes_screen, 0},
                               {"opaque flat shapes", flat_screen, 1}};

// Every screen per quad and batched, each after a frame left in disorder, as presented on
// a window of w x h (the stage letterboxed in the clear colour when it is not 640 x 480),
// with the 3D stage on or off for the run.
std::vector<std::vector<unsigned long>> frames_shown(int stage_3d, int w, int h) {
  std::vector<std::vector<unsigned long>> shown;
  mode_reset();
  mode_create_2d(nullptr, nullptr, nullptr, scene_draw);
  video_set_window_size(w, h);
  video_set_3d_stage(stage_3d);
  video_init();
  if (!video_ready()) return shown;
  video_set_clear_colour(0.2, 0.4, 0.6);
  for (int batching : {0, 1}) {
    image_quit();
    video_set_batching(batching);
    overlay_enter();
    image_test_enter();
    for (const Screen& screen : kScreens) {
      s_scene = disorder;
      host_render_frame();
      s_scene = [&screen] { screen.draw(); };
      // The camera's snapshot is taken as the frame begins: the world's zoom and turn
      // are set one frame ahead.
      video_set_camera_zoom(2);
      video_set_camera_angle(30);
      host_render_frame();
      video_set_camera_zoom(1);
      video_set_camera_angle(0);
      shown.push_back(presented(w, h));
    }
  }
  video_set_batching(0);
  s_scene = nullptr;
  image_quit();
  video_quit();
  SDL_Quit();
  return shown;
}

TEST_F(VideoTest, TheTwoDFrameShowsThePixelsOfTheThreeDStagesFrame) {
  ASSERT_EQ(mkdir("bin", 0755), 0);
  ASSERT_EQ(symlink(tmtest::source_path("/bin/test.spk").c_str(), "bin/test.spk"), 0);
  const int sizes[][2] = {{640, 480}, {700, 500}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
    std::vector<std::vector<unsigned long>> with_3d = frames_shown(1, size[0], size[1]);
    std::vector<std::vector<unsigned long>> without = frames_shown(0, size[0], size[1]);
    ASSERT_EQ(with_3d.size(), 2 * std::size(kScreens));
    ASSERT_EQ(without.size(), with_3d.size());
    for (size_t i = 0; i < with_3d.size(); i++) {
      const char* what = kScreens[i % std::size(kScreens)].name;
      SCOPED_TRACE(std::string(what) + (i < std::size(kScreens) ? ", per quad" : ", batched"));
      ASSERT_FALSE(with_3d[i].empty()) << "the presented frame could not be read";
      // The screen drew, and the frame left in disorder (all green) before it is gone.
      long background = 0, green = 0;
      for (unsigned long p : with_3d[i]) {
        background += p == 0x336699;
        green += p == 0x00ff00;
      }
      EXPECT_GT(background, 1000);
      EXPECT_LT(background, long(with_3d[i].size()) - 1000);
      EXPECT_LT(green, 100);
      long differing = 0;
      int steps = kScreens[i % std::size(kScreens)].steps;
      for (size_t p = 0; p < with_3d[i].size(); p++)
        for (int shift : {0, 8, 16}) {
          int a = int((with_3d[i][p] >> shift) & 255), b = int((without[i][p] >> shift) & 255);
          differing += std::abs(a - b) > steps;
        }
      EXPECT_EQ(differing, 0);
    }
  }
  EXPECT_TRUE(BoxLog::taken().empty());
}

// ---- sdl12-compat's own scaling ----

// sdl12-compat, scaling a program's OpenGL, draws it into a framebuffer object of its own and
// copies that to the window at every swap; the engine turns that off before SDL starts,
// unless the user's environment chose. sdl12-compat reads the setting as each window
// opens: each case sets the environment, and puts back what it found for the cases after.
struct ScalingCase {
  const char* name;
  const char* user;  // SDL12COMPAT_OPENGL_SCALING as the user set it; null: unset
  const char* after;
  bool copied;  // drawn into sdl12-compat's framebuffer and copied
};
void PrintTo(const ScalingCase& c, std::ostream* os) { *os << c.name; }

class CompatScaling : public VideoTest, public ::testing::WithParamInterface<ScalingCase> {
 protected:
  CompatScaling() {
    const char* found = getenv(kName);
    if (found) found_ = found;
    had_ = found != nullptr;
  }
  ~CompatScaling() override {
    if (had_)
      setenv(kName, found_.c_str(), 1);
    else
      unsetenv(kName);
  }
  static constexpr const char* kName = "SDL12COMPAT_OPENGL_SCALING";

 private:
  bool had_ = false;
  std::string found_;
};

constexpr GLenum kFramebufferBinding = 0x8CA6;  // GL_FRAMEBUFFER_BINDING

TEST_P(CompatScaling, IsOffUnlessTheUserChose) {
  if (GetParam().user)
    setenv("SDL12COMPAT_OPENGL_SCALING", GetParam().user, 1);
  else
    unsetenv("SDL12COMPAT_OPENGL_SCALING");
  mode_create_2d(nullptr, nullptr, nullptr, draw_white);
  open_window();
  const char* now = getenv("SDL12COMPAT_OPENGL_SCALING");
  ASSERT_NE(now, nullptr);
  EXPECT_STREQ(now, GetParam().after);
  GLint framebuffer = -1;
  glGetIntegerv(kFramebufferBinding, &framebuffer);
  EXPECT_EQ(framebuffer != 0, GetParam().copied) << framebuffer;
  host_render_frame();
  EXPECT_EQ(shown(320, 240), kWhite);
}

INSTANTIATE_TEST_SUITE_P(Environment, CompatScaling,
                         ::testing::Values(ScalingCase{"Unset", nullptr, "0", false},
                                           ScalingCase{"UserOn", "1", "1", true},
                                           ScalingCase{"UserOff", "0", "0", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

// The calls the frame tests record, passed on to the libraries' own.
extern "C" {
void glClear(GLbitfield mask) {
  record("glClear", {double(mask)});
  static auto next = real<void (*)(GLbitfield)>("glClear");
  next(mask);
}
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
  record("glClearColor", {r, g, b, a});
  static auto next = real<void (*)(GLclampf, GLclampf, GLclampf, GLclampf)>("glClearColor");
  next(r, g, b, a);
}
void glFlush() {
  record("glFlush", {});
  static auto next = real<void (*)()>("glFlush");
  next();
}
void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
  record("glViewport", {double(x), double(y), double(w), double(h)});
  static auto next = real<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
  next(x, y, w, h);
}
void glMatrixMode(GLenum mode) {
  record("glMatrixMode", {double(mode)});
  static auto next = real<void (*)(GLenum)>("glMatrixMode");
  next(mode);
}
void glLoadIdentity() {
  record("glLoadIdentity", {});
  static auto next = real<void (*)()>("glLoadIdentity");
  next();
}
void glFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  record("glFrustum", {l, r, b, t, n, f});
  static auto next = real<void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glFrustum");
  next(l, r, b, t, n, f);
}
void glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  record("glOrtho", {l, r, b, t, n, f});
  static auto next = real<void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glOrtho");
  next(l, r, b, t, n, f);
}
void glEnable(GLenum cap) {
  record("glEnable", {double(cap)});
  static auto next = real<void (*)(GLenum)>("glEnable");
  next(cap);
}
void glDisable(GLenum cap) {
  record("glDisable", {double(cap)});
  static auto next = real<void (*)(GLenum)>("glDisable");
  next(cap);
}
void glBlendFunc(GLenum s, GLenum d) {
  record("glBlendFunc", {double(s), double(d)});
  static auto next = real<void (*)(GLenum, GLenum)>("glBlendFunc");
  next(s, d);
}
void glTexEnvf(GLenum target, GLenum name, GLfloat value) {
  record("glTexEnvf", {double(target), double(name), value});
  static auto next = real<void (*)(GLenum, GLenum, GLfloat)>("glTexEnvf");
  next(target, name, value);
}
void SDL_GL_SwapBuffers() {
  record("SDL_GL_SwapBuffers", {});
  static auto next = real<void (*)()>("SDL_GL_SwapBuffers");
  next();
}
}

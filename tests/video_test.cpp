// The window and the frame, on a real X display: pixels read back with glReadPixels,
// the state draw handlers find, the camera snapshot, the caption, and a start-up with
// no display at all.
#include <SDL.h>
#include <SDL_opengl.h>

#include <array>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/core/core.h"
#include "engine/video/video.h"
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

// One window pixel, counted from the top-left corner; GL counts rows from the bottom.
Rgb pixel(int x, int y) {
  unsigned char p[3] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, VIDEO_HEIGHT - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2]};
}

// Pixel of the frame just presented.
Rgb shown(int x, int y) {
  glReadBuffer(GL_FRONT);
  Rgb c = pixel(x, y);
  glReadBuffer(GL_BACK);
  return c;
}

long shown_lit_pixels() {
  std::vector<unsigned char> buf(VIDEO_WIDTH * VIDEO_HEIGHT * 3);
  glReadBuffer(GL_FRONT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, VIDEO_WIDTH, VIDEO_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, buf.data());
  glReadBuffer(GL_BACK);
  long lit = 0;
  for (unsigned char b : buf) lit += b != 0;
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

}  // namespace

// The error box for real: a dialog titled "Error" on the X display, closed by a key.
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/platform/msgbox.h"
#include "tests/support.h"

namespace {

// The command's standard output comes back whole, trailing newline included. The exit status is
// dropped, so a command that fails silently and a pipe that can't be opened both give an empty
// string.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// Polls up to 200 times with 50 ms between tries, so a box has at least ten seconds to appear. The
// search prints one window id per line; the first is taken without its newline, ready to be put
// into another command. An empty string means no box appeared.
std::string find_box() {
  for (int i = 0; i < 200; i++) {
    std::string id = run("xdotool search --onlyvisible --name '^Error$' 2>/dev/null");
    if (!id.empty()) return id.substr(0, id.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

struct KeyCase {
  // A key name as xdotool spells it. It also becomes the test's name suffix, so it must hold only
  // characters GoogleTest accepts there.
  const char* key;
};

class MsgBoxKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MsgBoxKeys, AppearsTitledErrorAndAKeyClosesIt) {
  std::atomic<bool> closed{false};
  // The call blocks while the box is open, so it gets its own thread, and the flag turns true only
  // once the call has returned.
  std::thread box([&] {
    platform_error_box("Error", "Image does not exist.");
    closed = true;
  });
  std::string id = find_box();
  ASSERT_FALSE(id.empty()) << "no window titled Error";
  EXPECT_EQ(run("xdotool getwindowname " + id), "Error\n");
  // Still open before the key is sent: otherwise a box that closed by itself would pass.
  EXPECT_FALSE(closed.load());
  // A real key press to the focused box, as a user's: every box of the process takes it.
  run(std::string("xdotool windowfocus --sync ") + id + " key " + GetParam().key);
  for (int i = 0; i < 100 && !closed.load(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(closed.load());
  if (!closed.load()) box.detach(); else box.join();
}

INSTANTIATE_TEST_SUITE_P(Keys, MsgBoxKeys,
                         ::testing::Values(KeyCase{"Return"}, KeyCase{"Escape"}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.key); });

// A message far larger than the screen (a 12,000-character attribute value in a map's error,
// thousands of lines) is cut to the screen: a box wider than X's 16-bit sizes wrapped round
// and froze. The whole message is the log's business.
struct HugeCase {
  const char* name;
  std::string message;
};
// GoogleTest prints a failing parameter through this, giving the short name instead of thousands
// of characters of message.
void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.name; }

std::string lines_of(int n) {
  std::string text;
  for (int i = 0; i < n; i++) text += "line " + std::to_string(i) + "\n";
  return text;
}

class MsgBoxHuge : public ::testing::TestWithParam<HugeCase> {};

TEST_P(MsgBoxHuge, IsCutToTheScreenAndStillCloses) {
  std::atomic<bool> closed{false};
  std::string message = GetParam().message;
  std::thread box([&] {
    platform_error_box("Error", message.c_str());
    closed = true;
  });
  std::string id = find_box();
  ASSERT_FALSE(id.empty()) << "no window titled Error";
  int screen_w = 0, screen_h = 0, w = 0, h = 0;
  ASSERT_EQ(sscanf(run("xdotool getdisplaygeometry").c_str(), "%d %d", &screen_w, &screen_h), 2);
  std::string geometry = run("xdotool getwindowgeometry " + id);
  // The size is not at the start of the output, so the scan begins at its label.
  size_t at = geometry.find("Geometry: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  ASSERT_EQ(sscanf(geometry.c_str() + at, "Geometry: %dx%d", &w, &h), 2) << geometry;
  EXPECT_GT(w, 0);
  EXPECT_LE(w, screen_w) << geometry;
  EXPECT_GT(h, 0);
  EXPECT_LE(h, screen_h) << geometry;
  run("xdotool windowfocus --sync " + id + " key Return");
  for (int i = 0; i < 100 && !closed.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(closed.load());
  if (!closed.load()) box.detach(); else box.join();
}

INSTANTIATE_TEST_SUITE_P(Messages, MsgBoxHuge,
                         ::testing::Values(HugeCase{"OneLongLine", "Bad attribute: " + std::string(12000, 'W')},
                                           HugeCase{"ThousandsOfLines", lines_of(3000)},
                                           HugeCase{"BothWays", lines_of(200) + std::string(5000, 'm') + "\n" +
                                                                    lines_of(200)}),
                         [](const ::testing::TestParamInfo<HugeCase>& info) { return std::string(info.param.name); });

TEST(MsgBox, WithoutDisplayWritesToStandardError) {
  // Copied into a string because the setenv below may invalidate the pointer getenv returned.
  std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  setenv("DISPLAY", ":9999", 1);
  testing::internal::CaptureStderr();
  platform_error_box("Error", "Could not start SDL.");
  std::string err = testing::internal::GetCapturedStderr();
  setenv("DISPLAY", display.c_str(), 1);
  // The fallback's form is title, colon, space, message, newline.
  EXPECT_EQ(err, "Error: Could not start SDL.\n");
}

}  // namespace

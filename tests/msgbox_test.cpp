// The error box for real: a dialog titled "Error" on the X display, closed by a key.
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/platform/msgbox.h"
#include "tests/support.h"

namespace {

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

std::string find_box() {
  for (int i = 0; i < 200; i++) {
    std::string id = run("xdotool search --name '^Error$' 2>/dev/null");
    if (!id.empty()) return id.substr(0, id.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

struct KeyCase {
  const char* key;
};

class MsgBoxKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MsgBoxKeys, AppearsTitledErrorAndAKeyClosesIt) {
  std::atomic<bool> closed{false};
  std::thread box([&] {
    platform_error_box("Error", "Image does not exist.");
    closed = true;
  });
  std::string id = find_box();
  ASSERT_FALSE(id.empty()) << "no window titled Error";
  EXPECT_EQ(run("xdotool getwindowname " + id), "Error\n");
  EXPECT_FALSE(closed.load());
  run(std::string("xdotool key --window ") + id + " " + GetParam().key);
  for (int i = 0; i < 100 && !closed.load(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(closed.load());
  if (!closed.load()) box.detach(); else box.join();
}

INSTANTIATE_TEST_SUITE_P(Keys, MsgBoxKeys,
                         ::testing::Values(KeyCase{"Return"}, KeyCase{"Escape"}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.key); });

TEST(MsgBox, WithoutDisplayWritesToStandardError) {
  std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  setenv("DISPLAY", ":9999", 1);
  testing::internal::CaptureStderr();
  platform_error_box("Error", "Could not start SDL.");
  std::string err = testing::internal::GetCapturedStderr();
  setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(err, "Error: Could not start SDL.\n");
}

}  // namespace

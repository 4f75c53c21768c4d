// The spk pack tool, run as a program: the bytes `build` writes, the build-extract-build
// round trip, `list`, and the refusals of bad input.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support.h"
#include "tools/png_io.h"

using namespace tmtest;

namespace {

const std::string kSpk = TM_BINARY_DIR "/tools/spk";

struct ToolRun {
  int status;
  std::string output;  // stdout and stderr together
};

ToolRun spk(const std::string& args) {
  std::string command = kSpk + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ToolRun run{-1, ""};
  if (!pipe) return run;
  char buffer[512];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

std::string u32(uint32_t v) {
  return std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
}

// A w x h picture whose every byte differs from its neighbours, alpha included
// (clear pixels keep their colour through the trip).
std::vector<uint8_t> picture(int w, int h, int seed) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(seed * 31 + i * 7);
  for (size_t i = 3; i < px.size(); i += 16) px[i] = 0;
  return px;
}

std::string bytes_of(const std::vector<uint8_t>& px) { return std::string(px.begin(), px.end()); }

// Frame j of a strip of `frames` frames, as pack bytes.
std::string strip_frame(const std::vector<uint8_t>& strip, int w, int h, int frames, int j) {
  std::string out;
  for (int y = 0; y < h; y++)
    out.append(reinterpret_cast<const char*>(&strip[(size_t(y) * w * frames + size_t(j) * w) * 4]), size_t(w) * 4);
  return out;
}

class SpkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = picture(3, 2, 1);
    b = picture(3, 2, 2);
    strip = picture(12, 4, 3);
    ASSERT_TRUE(png_write_rgba("a.png", 3, 2, a.data()));
    ASSERT_TRUE(png_write_rgba("b.png", 3, 2, b.data()));
    ASSERT_TRUE(png_write_rgba("strip.png", 12, 4, strip.data()));
  }
  std::string expected_pack() {
    std::string out = "SPK2" + u32(3) + std::string("demo\0", 5);
    out += std::string("face\0", 5) + u32(2) + u32(3) + u32(2) + bytes_of(a) + bytes_of(b);
    out += std::string("walk\0", 5) + u32(3) + u32(4) + u32(4);
    for (int j = 0; j < 3; j++) out += strip_frame(strip, 4, 4, 3, j);
    out += std::string("a/b\0", 4) + u32(1) + u32(3) + u32(2) + bytes_of(a);
    return out;
  }
  TempDir dir;
  std::vector<uint8_t> a, b, strip;
};

TEST_F(SpkTest, BuildWritesThePackLayout) {
  ToolRun run = spk("build one.spk --name demo face=a.png,b.png walk=strip.png:3 a/b=a.png");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(read_file("one.spk"), expected_pack());
}

TEST_F(SpkTest, BuildExtractBuildGivesTheSameBytes) {
  ASSERT_EQ(spk("build one.spk --name demo face=a.png,b.png walk=strip.png:3 a/b=a.png").status, 0);
  ToolRun extract = spk("extract one.spk out");
  ASSERT_EQ(extract.status, 0) << extract.output;
  ToolRun rebuild = spk("build two.spk --manifest out/manifest.txt");
  ASSERT_EQ(rebuild.status, 0) << rebuild.output;
  EXPECT_EQ(read_file("two.spk"), read_file("one.spk"));
  // Each image comes out as one strip of its frames.
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  ASSERT_TRUE(png_read_rgba("out/walk.png", &w, &h, &px));
  EXPECT_EQ(w, 12);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(px, strip);
}

TEST_F(SpkTest, ManifestFilesAreRelativeToTheManifest) {
  ASSERT_EQ(system("mkdir -p art && cp a.png b.png strip.png art/"), 0);
  FILE* f = fopen("art/pack.txt", "w");
  ASSERT_NE(f, nullptr);
  fputs("# the demo pack\n\npack demo\nface = a.png, b.png\n  walk=strip.png:3\n# done\na/b=a.png\n", f);
  fclose(f);
  ToolRun run = spk("build from-manifest.spk --manifest art/pack.txt");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(read_file("from-manifest.spk"), expected_pack());
}

TEST_F(SpkTest, ListShowsImagesAndTotals) {
  ASSERT_EQ(spk("build one.spk --name demo face=a.png,b.png walk=strip.png:3").status, 0);
  ToolRun run = spk("list one.spk");
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<std::string> lines = split_lines(run.output);
  ASSERT_EQ(lines.size(), 4u) << run.output;
  EXPECT_EQ(lines[0], "pack \"demo\": 2 images");
  EXPECT_NE(lines[1].find("face"), std::string::npos);
  EXPECT_NE(lines[1].find("2 frames"), std::string::npos);
  EXPECT_NE(lines[1].find("3 x 2"), std::string::npos);
  EXPECT_NE(lines[2].find("walk"), std::string::npos);
  EXPECT_NE(lines[2].find("3 frames"), std::string::npos);
  EXPECT_NE(lines[2].find("4 x 4"), std::string::npos);
  EXPECT_EQ(lines[3], "total: 2 images, 5 frames, 240 bytes of pixels");
}

TEST_F(SpkTest, DamagedPacksAreReportedWithAFailingExit) {
  ASSERT_EQ(spk("build one.spk --name demo face=a.png,b.png walk=strip.png:3").status, 0);
  std::string whole = read_file("one.spk");
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"cut in the pixels", whole.substr(0, whole.size() - 1), "damaged pack"},
      {"cut in a name", whole.substr(0, 14), "damaged pack"},
      {"bad magic", "SPK3" + whole.substr(4), "not an image pack"},
      {"empty file", "", "not an image pack"},
  };
  for (const auto& c : cases) {
    FILE* f = fopen("bad.spk", "wb");
    fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    fclose(f);
    ToolRun list = spk("list bad.spk");
    EXPECT_NE(list.status, 0) << c.what;
    EXPECT_NE(list.output.find(c.message), std::string::npos) << c.what << ": " << list.output;
    EXPECT_NE(spk("extract bad.spk out").status, 0) << c.what;
  }
  EXPECT_NE(spk("list no-such.spk").status, 0);
}

TEST_F(SpkTest, BuildRefusesBadInput) {
  const struct {
    const char* what;
    std::string args;
  } cases[] = {
      {"frames of two sizes", "--name p x=a.png,strip.png"},
      {"strip that does not split", "--name p x=strip.png:5"},
      {"zero frames", "--name p x=strip.png:0"},
      {"name over 32 characters", "--name p " + std::string(33, 'n') + "=a.png"},
      {"pack name over 32 characters", "--name " + std::string(33, 'p') + " x=a.png"},
      {"missing file", "--name p x=nothing.png"},
      {"not a PNG", "--name p x=out.spk"},
      {"no name", "--name p a.png"},
      {"no mode", "x=a.png"},
  };
  FILE* f = fopen("out.spk", "w");
  fputs("not a picture", f);
  fclose(f);
  for (const auto& c : cases) {
    ToolRun run = spk("build made.spk " + c.args);
    EXPECT_NE(run.status, 0) << c.what;
    EXPECT_NE(run.output.find("spk: "), std::string::npos) << c.what << ": " << run.output;
    EXPECT_NE(access("made.spk", F_OK), 0) << c.what;
  }
  ToolRun exact = spk("build made.spk --name p " + std::string(32, 'n') + "=a.png");
  EXPECT_EQ(exact.status, 0) << exact.output;
}

}  // namespace

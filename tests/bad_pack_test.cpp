// Whole engine runs over broken and awkward packs: what the log says for each, and that
// every run still ends in order, with the memory line balanced.
#include <algorithm>

#include "engine/core/core.h"
#include "engine/host/host.h"
#include "tests/engine_seam.h"
#include "tests/image_support.h"

using namespace tmtest;
using namespace tmimg;

namespace {

int g_loads = 1;

void load_enter() {
  for (int i = 0; i < g_loads; i++) image_load_pack("bin/test.spk");
}
void stop_after_first_frame() { g_running = 0; }

// Runs the engine with one mode that loads bin/test.spk (g_loads times) on entry, and
// returns the log's lines.
std::vector<std::string> run_with_pack(const std::string& bytes, int loads = 1) {
  mode_reset();
  BoxLog::install();
  g_loads = loads;
  if (mkdir("bin", 0755) != 0 && errno != EEXIST) ADD_FAILURE() << "mkdir bin";
  write_file("bin/test.spk", bytes);
  mode_create_2d(load_enter, nullptr, nullptr, stop_after_first_frame);
  engine_run();
  return split_lines(read_file("tmlog.txt"));
}

long count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every run ends in order: the memory line balanced, no leak, the last line.
void expect_orderly_end(const std::vector<std::string>& lines) {
  ASSERT_GE(lines.size(), 3u);
  expect_balanced_end(lines);
  EXPECT_FALSE(contains(lines, "**ERROR** Memory leaks detected."));
  EXPECT_EQ(g_image_count.load(), 0);
  EXPECT_EQ(g_vram_bytes.load(), 0u);
}

const std::string kCorrupt = "**ERROR** Corrupted/Invalid .SPK was loaded.";

class BadPackTest : public EngineFixture {
 protected:
  TempDir dir;
};

// A pack of two 2x2 images, cut at every boundary between its fields, and inside the
// pixels: the images whose records are whole load, then the load stops with the error.
TEST_F(BadPackTest, TruncatedAtEveryFieldBoundary) {
  const std::string head = pack_header(2, "cut");
  const std::string first = pack_record("first", 1, 2, 2);
  const std::string second = pack_record("second", 1, 2, 2);
  const std::string whole = head + first + second;
  struct Cut {
    size_t at;
    int loaded;  // records whole before the cut
  };
  std::vector<Cut> cuts = {{0, 0}, {2, 0}, {4, 0}, {8, 0}, {8 + 2, 0}};
  for (size_t start : {head.size(), head.size() + first.size()}) {
    int before = start == head.size() ? 0 : 1;
    const size_t fields[] = {0, 3, 6, 10, 14, 18, 18 + 6};  // name, its NUL, F, W, H, pixels, mid-pixels
    for (size_t f : fields) cuts.push_back({start + f, before});
  }
  for (const Cut& cut : cuts) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut.at));
    std::vector<std::string> lines = run_with_pack(whole.substr(0, cut.at));
    EXPECT_TRUE(contains(lines, kCorrupt));
    EXPECT_EQ(count_prefix(lines, "\tImage ["), 2 * cut.loaded);  // loaded, then deleted
    EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Corrupted/Invalid .SPK was loaded."});
    expect_orderly_end(lines);
  }
}

struct Case {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;  // in this order, other lines may lie between
  std::vector<std::string> boxes;
};

TEST_F(BadPackTest, EachBrokenPackSaysWhatIsWrong) {
  std::string no_nul = pack_header(1) + "a name that runs to the end of the file";
  const Case cases[] = {
      {"bad magic", "SPK1" + u32(1) + name_field("x") + pack_record("img", 1, 2, 2), {kCorrupt}, {"Corrupted/Invalid .SPK was loaded."}},
      {"zero frames",
       pack_header(1) + pack_record("none", 0, 2, 2),
       {"**ERROR** Can't allocate memory of size zero.", "\tImage [none] loaded (2,2) - 0 frames.",
        "[IMAGE] Loaded 1 images from 'bin/test.spk' (1 total).", "\tImage [none] deleted."},
       {"Can't allocate memory of size zero."}},
      {"zero width",
       pack_header(1) + pack_record("flat", 2, 0, 2),
       {"**ERROR** Can't allocate memory of size zero.", "**ERROR** Can't allocate memory of size zero.",
        "\tImage [flat] loaded (0,2) - 2 frames.", "[IMAGE] Loaded 1 images from 'bin/test.spk' (1 total).",
        "\t0K total VRAM in use."},
       {"Can't allocate memory of size zero.\n\n1 more error is in the log."}},  // both logged, one box for the load
      {"sizes that overflow 32 bits",
       pack_header(1) + name_field("huge") + u32(1) + u32(65536) + u32(65536) + std::string(64, '\0'),
       {kCorrupt},
       {"Corrupted/Invalid .SPK was loaded."}},
      {"frames times size overflows 32 bits",
       pack_header(1) + name_field("many") + u32(0x40000001) + u32(2) + u32(2) + std::string(64, '\0'),
       {kCorrupt},
       {"Corrupted/Invalid .SPK was loaded."}},
      {"a name without its NUL", no_nul, {kCorrupt}, {"Corrupted/Invalid .SPK was loaded."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = run_with_pack(c.bytes);
    size_t at = 0;
    for (const std::string& want : c.lines) {
      auto it = std::find(lines.begin() + at, lines.end(), want);
      ASSERT_NE(it, lines.end()) << "missing or out of order: " << want;
      at = it - lines.begin() + 1;
    }
    EXPECT_EQ(BoxLog::taken(), c.boxes);
    expect_orderly_end(lines);
  }
}

TEST_F(BadPackTest, SixHundredImagesFillTheTableAndTheLoadEndsThere) {
  std::string bytes = pack_header(600);
  for (int i = 0; i < 600; i++) bytes += pack_record("img" + std::to_string(i), 1, 1, 1);
  std::vector<std::string> lines = run_with_pack(bytes);
  EXPECT_EQ(count_prefix(lines, "\tImage [img"), 512 * 2);  // loaded, then deleted at shutdown
  EXPECT_EQ(count_prefix(lines, "**ERROR** Out of image room."), 1);
  EXPECT_TRUE(contains(lines, "[IMAGE] Loaded 600 images from 'bin/test.spk' (512 total)."));
  EXPECT_TRUE(contains(lines, "\t2K total VRAM in use."));
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Out of image room."});
  expect_orderly_end(lines);
}

// Each frame outside an atlas is a texture of its own, and a driver spends kilobytes on a
// texture however small: the image table holds 65536 frames at most, all images together,
// so a pack of 2,000,000 frames of one pixel (8 MB) no longer takes gigabytes. A record that
// would take the table past it stops the load with the damaged pack's error; the images
// before it stay loaded.
TEST_F(BadPackTest, FramesPastWhatTheTableHoldsStopTheLoad) {
  const std::string past = "  bin/test.spk: its image \"many\" would take the image table past 65536 frames";
  const struct {
    const char* what;
    std::string bytes;
    int loaded;  // images that load
  } cases[] = {
      {"an image of 65537 frames", pack_header(1) + pack_record("many", 65537, 1, 1), 0},
      {"two of 40000 frames", pack_header(2) + pack_record("some", 40000, 1, 1) + pack_record("many", 40000, 1, 1), 1},
      {"2,000,000 frames of one pixel", pack_header(1) + pack_record("many", 2000000, 1, 1), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = run_with_pack(c.bytes);
    EXPECT_EQ(count_prefix(lines, "\tImage ["), 2 * c.loaded);  // loaded, then deleted
    EXPECT_TRUE(contains(lines, kCorrupt));
    EXPECT_TRUE(contains(lines, past));
    ASSERT_EQ(BoxLog::taken(), std::vector<std::string>{"Corrupted/Invalid .SPK was loaded."});
    expect_orderly_end(lines);
  }
  // 65536 in all load.
  std::vector<std::string> lines =
      run_with_pack(pack_header(2) + pack_record("some", 32768, 1, 1) + pack_record("more", 32768, 1, 1));
  EXPECT_TRUE(contains(lines, "[IMAGE] Loaded 2 images from 'bin/test.spk' (2 total)."));
  EXPECT_TRUE(BoxLog::taken().empty());
  expect_orderly_end(lines);
}

// Before engine_run there is no window and no GL context: a good pack is not "corrupted",
// the load is refused for what it is. The same pack loads once the engine runs.
TEST_F(BadPackTest, AGoodPackLoadedBeforeTheRunSaysThereIsNoWindowYet) {
  std::string bytes = pack_header(2) + pack_record("a", 1, 4, 4) + pack_record("b", 3, 4, 4);
  if (mkdir("bin", 0755) != 0 && errno != EEXIST) ADD_FAILURE() << "mkdir bin";
  write_file("bin/test.spk", bytes);
  BoxLog::install();
  testing::internal::CaptureStderr();  // the log is not open yet
  image_load_pack("bin/test.spk");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Attempt to load images before the window is open."});
  EXPECT_EQ(err, "**ERROR** Attempt to load images before the window is open.\n");
  EXPECT_EQ(g_image_count.load(), 0);
  std::vector<std::string> lines = run_with_pack(bytes);
  EXPECT_TRUE(contains(lines, "[IMAGE] Loaded 2 images from 'bin/test.spk' (2 total)."));
  EXPECT_TRUE(BoxLog::taken().empty());
  expect_orderly_end(lines);
}

TEST_F(BadPackTest, SamePackTwiceTakesNewSlots) {
  std::string bytes = pack_header(2) + pack_record("a", 1, 4, 4) + pack_record("b", 3, 4, 4);
  std::vector<std::string> lines = run_with_pack(bytes, 2);
  EXPECT_TRUE(contains(lines, "[IMAGE] Loaded 2 images from 'bin/test.spk' (2 total)."));
  EXPECT_TRUE(contains(lines, "[IMAGE] Loaded 2 images from 'bin/test.spk' (4 total)."));
  EXPECT_EQ(count_prefix(lines, "\tImage [a] deleted."), 2);
  EXPECT_EQ(count_prefix(lines, "**ERROR**"), 0);
  EXPECT_TRUE(BoxLog::taken().empty());
  expect_orderly_end(lines);
}

}  // namespace

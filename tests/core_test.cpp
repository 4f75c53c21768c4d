// The log, engine_error, the counted allocator and the time step.
#include <climits>
#include <cstring>
#include <limits>
#include <set>
#include <thread>

#include "engine/core/core.h"
#include "engine/core/core_internal.h"
#include "tests/support.h"

using namespace tmtest;

namespace {

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BoxLog::install();
    ASSERT_TRUE(log_open("tmlog.txt"));
  }
  std::string close_and_read() {
    log_close();
    return read_file("tmlog.txt");
  }
  TempDir dir;
};

TEST_F(CoreTest, ErrorWritesLineShowsBoxCountsAndStops) {
  g_running = 1;
  int before = g_error_count.load();
  engine_error("Image does not exist.");
  EXPECT_EQ(close_and_read(), "**ERROR** Image does not exist.\n");
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Image does not exist."});
  EXPECT_EQ(g_error_count.load(), before + 1);
  EXPECT_EQ(g_running.load(), 0);
}

TEST_F(CoreTest, MessageIsTextNotFormat) {
  engine_error("100%d %s %n done");
  EXPECT_EQ(close_and_read(), "**ERROR** 100%d %s %n done\n");
}

TEST_F(CoreTest, PiecesFormNumbersInSignedDecimalAndBoundFields) {
  const char field[4] = {'a', 'b', 'c', 'd'};  // fills its field: no terminator
  log_write("[MODE] ", 42, " ", -7, " ", 4294967295u, " [", LogField{field, 4}, "]\n");
  EXPECT_EQ(close_and_read(), "[MODE] 42 -7 -1 [abcd]\n");
}

TEST_F(CoreTest, AllocCountsZeroFillsAndFreeBalances) {
  int traffic = g_mem_traffic, live = g_mem_live, allocs = g_mem_allocs, frees = g_mem_frees;
  unsigned char* block = static_cast<unsigned char*>(mem_alloc(16));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 16; i++) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(g_mem_traffic, traffic + 16);
  EXPECT_EQ(g_mem_live, live + 1);
  EXPECT_EQ(g_mem_allocs, allocs + 1);
  mem_free(block);
  EXPECT_EQ(g_mem_live, live);
  EXPECT_EQ(g_mem_frees, frees + 1);
  mem_free(nullptr);
  EXPECT_EQ(g_mem_live, live);
  EXPECT_EQ(g_mem_frees, frees + 1);
  EXPECT_TRUE(BoxLog::taken().empty());
}

TEST_F(CoreTest, ZeroSizeIsReportedAndStillServed) {
  g_running = 1;
  int allocs = g_mem_allocs;
  void* block = mem_alloc(0);
  EXPECT_EQ(g_running.load(), 0);
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Can't allocate memory of size zero."});
  if (block) {
    EXPECT_EQ(g_mem_allocs, allocs + 1);
  }
  mem_free(block);
  EXPECT_EQ(close_and_read(), "**ERROR** Can't allocate memory of size zero.\n");
}

TEST_F(CoreTest, FailedAllocationChangesNoCounter) {
  int traffic = g_mem_traffic, live = g_mem_live, allocs = g_mem_allocs;
  // Larger than any address space can serve.
  void* block = mem_alloc(SIZE_MAX - 4096);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(g_mem_traffic, traffic);
  EXPECT_EQ(g_mem_live, live);
  EXPECT_EQ(g_mem_allocs, allocs);
}

TEST_F(CoreTest, TrafficWrapsLikeTwosComplement) {
  g_mem_traffic = INT_MAX - 3;
  void* block = mem_alloc(8);
  EXPECT_EQ(g_mem_traffic.load(), INT_MIN + 4);
  mem_free(block);
  mem_report();
  std::string log = close_and_read();
  EXPECT_NE(log.find(" frees (-2147483644 bytes traffic).\n"), std::string::npos) << log;
}

TEST_F(CoreTest, ReportWithoutLeakIsOneLine) {
  void* block = mem_alloc(32);
  mem_free(block);
  std::string expected = "[MEMORY] " + std::to_string(g_mem_allocs.load()) + " allocations and " +
                         std::to_string(g_mem_frees.load()) + " frees (" +
                         std::to_string(g_mem_traffic.load()) + " bytes traffic).\n";
  mem_report();
  EXPECT_EQ(close_and_read(), expected);
  EXPECT_TRUE(BoxLog::taken().empty());
}

TEST_F(CoreTest, LeakErrorFollowsTheMemoryLine) {
  void* kept = mem_alloc(24);
  mem_report();
  log_write("-- End of log --\n");
  std::vector<std::string> lines = split_lines(close_and_read());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("[MEMORY] ", 0), 0u);
  EXPECT_EQ(lines[1], "**ERROR** Memory leaks detected.");
  EXPECT_EQ(lines[2], "-- End of log --");
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Memory leaks detected."});
  mem_free(kept);
}

TEST_F(CoreTest, CountersAreExactUnderTwoThreads) {
  int traffic = g_mem_traffic, live = g_mem_live, allocs = g_mem_allocs, frees = g_mem_frees;
  constexpr int kRounds = 20000;
  auto churn = [] {
    for (int i = 0; i < kRounds; i++) mem_free(mem_alloc(8));
  };
  std::thread other(churn);
  churn();
  other.join();
  EXPECT_EQ(g_mem_traffic, traffic + 2 * kRounds * 8);
  EXPECT_EQ(g_mem_live, live);
  EXPECT_EQ(g_mem_allocs, allocs + 2 * kRounds);
  EXPECT_EQ(g_mem_frees, frees + 2 * kRounds);
}

TEST_F(CoreTest, LinesFromTwoThreadsNeverMix) {
  constexpr int kLines = 5000;
  std::thread other([] {
    for (int i = 0; i < kLines; i++) log_write("[MODE] ", "Changed to mode ", 1, "\n");
  });
  for (int i = 0; i < kLines; i++) log_write("\t", "Image ", "[", "face", "]", " deleted.\n");
  other.join();
  std::vector<std::string> lines = split_lines(close_and_read());
  ASSERT_EQ(lines.size(), 2u * kLines);
  std::set<std::string> kinds(lines.begin(), lines.end());
  EXPECT_EQ(kinds, (std::set<std::string>{"[MODE] Changed to mode 1", "\tImage [face] deleted."}));
}

TEST(LogTest, ErrorBeforeTheLogIsOpenGoesToStandardError) {
  TempDir dir;
  BoxLog::install();
  int before = g_error_count.load();
  testing::internal::CaptureStderr();
  engine_error("Maximum modes exceeded.");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "**ERROR** Maximum modes exceeded.\n");
  EXPECT_EQ(g_error_count.load(), before + 1);
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Maximum modes exceeded."});
}

TEST(LogTest, UncreatableLogSendsLinesToStandardError) {
  TempDir dir;
  EXPECT_FALSE(log_open("no-such-dir/tmlog.txt"));
  testing::internal::CaptureStderr();
  log_write("[VIDEO] Video systems are go.\n");
  log_close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[VIDEO] Video systems are go.\n");
}

struct StepCase {
  uint32_t start, end;
  double step;
};

TEST(TimeStepTest, ElapsedTicksOverSixtyTwoAndAHalf) {
  const StepCase cases[] = {
      {1000, 1000, 0.0},       // no tick passed
      {1000, 1062, 0.992},     // 62 ms
      {1000, 1125, 2.0},       // 125 ms
      {4294967294u, 1, 0.048}, // the counter wrapped: 3 ms
  };
  for (const StepCase& c : cases)
    EXPECT_DOUBLE_EQ(engine_time_step(c.start, c.end), c.step) << c.start << " -> " << c.end;
}

// The one conversion of doubles to integers: toward zero, NaN to 0, saturating at the
// type's range or at the bounds a caller names.
TEST(TruncTest, TowardZeroAndSaturates) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double in;
    int out;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {-0.5, 0},
      {kNaN, 0},
      {kInf, INT_MAX},
      {-kInf, INT_MIN},
      {1e10, INT_MAX},
      {-1e10, INT_MIN},
      {2147483647.5, INT_MAX},
      {-2147483648.0, INT_MIN},
      {-2147483648.9, INT_MIN},
      {2147483646.7, 2147483646},
  };
  for (const Case& c : cases) EXPECT_EQ(engine_trunc(c.in), c.out) << c.in;
  const int64_t far = 4'000'000'000'000'000'000;
  EXPECT_EQ(engine_trunc<int64_t>(1e300, -far, far), far);
  EXPECT_EQ(engine_trunc<int64_t>(-kInf, -far, far), -far);
  EXPECT_EQ(engine_trunc<int64_t>(kNaN, -far, far), 0);
  EXPECT_EQ(engine_trunc<int64_t>(-1e10 - 0.5), int64_t(-10000000000));
  EXPECT_EQ(engine_trunc<int64_t>(1e19), INT64_MAX);  // 2^63 and past: the top of the type
  EXPECT_EQ(engine_trunc<int64_t>(-1e19), INT64_MIN);
}

}  // namespace

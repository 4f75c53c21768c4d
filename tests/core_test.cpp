// The log, engine_error, the counted allocator and the time step.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>
#include <functional>
#include <set>
#include <thread>

#include "engine/core/core.h"
#include "tests/engine_seam.h"
#include "tests/support.h"

using namespace tmtest;

namespace {

// Polls `done` for up to ten seconds: a call that should return at once, checked without
// hanging the test when it does not.
bool returns_soon(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

class CoreTest : public EngineFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_open("tmlog.txt"));
  }
  std::string close_and_read() {
    log_close();
    return read_text("tmlog.txt");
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

TEST_F(CoreTest, AnErrorAboutAFileWritesItsLineThenWhatItIsAbout) {
  g_running = 1;
  int before = g_error_count.load();
  engine_error_about("Could not open image pack.", "bin/test.spk: No such file or directory");
  EXPECT_EQ(close_and_read(), "**ERROR** Could not open image pack.\n  bin/test.spk: No such file or directory\n");
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Could not open image pack."});
  EXPECT_EQ(g_error_count.load(), before + 1);
  EXPECT_EQ(g_running.load(), 0);
}

// The base path is the test program's own folder; a relative path missing from the working
// folder is looked for there, and only there.
TEST_F(CoreTest, RelativePathsAreLookedForInTheWorkingFolderThenBesideTheProgram) {
  std::string base = engine_base_path();
  EXPECT_EQ(base, tmtest::binary_path("/tests/"));
  std::string beside = base + "resolve-beside.txt";
  {
    FILE* f = fopen(beside.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    f = fopen("here.txt", "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  const struct {
    const char* asked;
    std::string found;
  } cases[] = {
      {"here.txt", "here.txt"},                    // in the working folder: as given
      {"resolve-beside.txt", beside},              // only beside the program
      {"nowhere.txt", "nowhere.txt"},              // neither: as given, to fail with its reason
      {"/etc/hostname-none", "/etc/hostname-none"},  // absolute: never moved
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(engine_resolve_path(c.asked), c.found) << c.asked;
  EXPECT_EQ(engine_resolve_path(nullptr), "");
  remove(beside.c_str());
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

// Held errors (a loop's pass) and grouped ones (one load) wait for one box, which says how
// many more the log has; every one is logged and counted.
struct HeldCase {
  const char* name;
  bool hold;    // inside a held pass
  int groups;   // nested groups around the errors
  int errors;
  const char* box;
};

TEST_F(CoreTest, ErrorsOfOnePassOrGroupShareOneBox) {
  const HeldCase cases[] = {
      {"one held", true, 0, 1, "E0"},
      {"two held", true, 0, 2, "E0\n\n1 more error is in the log."},
      {"fifty held", true, 0, 50, "E0\n\n49 more errors are in the log."},
      {"a group", false, 1, 3, "E0\n\n2 more errors are in the log."},
      {"nested groups", false, 2, 4, "E0\n\n3 more errors are in the log."},
      {"a group in a held pass", true, 1, 5, "E0\n\n4 more errors are in the log."},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    BoxLog::install();
    g_running = 1;
    int before = g_error_count.load();
    if (c.hold) engine_error_hold();
    for (int g = 0; g < c.groups; g++) engine_error_group_begin();
    for (int i = 0; i < c.errors; i++) engine_error(("E" + std::to_string(i)).c_str());
    EXPECT_TRUE(BoxLog::taken().empty()) << "a box before the pass or group ended";
    for (int g = 0; g < c.groups; g++) engine_error_group_end();
    if (c.hold) {
      EXPECT_TRUE(engine_error_held());
      engine_error_show_held();
    }
    EXPECT_FALSE(engine_error_held());
    EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{c.box});
    EXPECT_EQ(g_error_count.load(), before + c.errors);
    EXPECT_EQ(g_running.load(), 0);
  }
  std::vector<std::string> lines = split_lines(close_and_read());
  EXPECT_EQ(lines.size(), 1u + 2 + 50 + 3 + 4 + 5);
}

// The log on its own, before it is opened and when it cannot be written.
class LogTest : public EngineFixture {};

TEST_F(LogTest, ErrorBeforeTheLogIsOpenGoesToStandardError) {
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

TEST_F(LogTest, UncreatableLogSendsLinesToStandardError) {
  TempDir dir;
  EXPECT_FALSE(log_open("no-such-dir/tmlog.txt"));
  testing::internal::CaptureStderr();
  log_write("[VIDEO] Video systems are go.\n");
  log_close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[VIDEO] Video systems are go.\n");
}

// A path that is no plain file is refused at once: a FIFO would hold start-up until someone
// read it, with no window shown. Lines then go to standard error.
struct SpecialLog {
  const char* name;
  std::function<void()> make;  // makes tmlog.txt
};

TEST_F(LogTest, ALogThatIsNoPlainFileIsRefusedAtOnce) {
  int reader = -1;
  const SpecialLog cases[] = {
      {"a FIFO with no reader", [] { ASSERT_EQ(mkfifo("tmlog.txt", 0600), 0); }},
      {"a FIFO with a reader",
       [&reader] {
         ASSERT_EQ(mkfifo("tmlog.txt", 0600), 0);
         reader = open("tmlog.txt", O_RDONLY | O_NONBLOCK);
         ASSERT_GE(reader, 0);
       }},
      {"a folder", [] { ASSERT_EQ(mkdir("tmlog.txt", 0700), 0); }},
  };
  for (const SpecialLog& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make();
    std::atomic<int> opened{-1};
    std::thread opener([&opened] { opened = log_open("tmlog.txt") ? 1 : 0; });
    bool returned = returns_soon([&opened] { return opened >= 0; });
    if (!returned) {
      int unblock = open("tmlog.txt", O_RDONLY | O_NONBLOCK);  // gives the blocked open its reader
      opener.join();
      close(unblock);
    } else {
      opener.join();
    }
    EXPECT_TRUE(returned) << "log_open waited on the path";
    EXPECT_EQ(opened, 0);
    testing::internal::CaptureStderr();
    log_write("[VIDEO] Video systems are go.\n");
    log_close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[VIDEO] Video systems are go.\n");
    if (reader >= 0) close(reader);
    reader = -1;
  }
}

// A write the file refuses (a full disk, a file size limit) hands the log to standard
// error: the line it refused and every later one, "-- End of log --" last.
struct FullLog {
  const char* name;
  std::function<void()> fill;     // after the first lines: the file takes no more
  std::function<void()> restore;
};

TEST_F(LogTest, AFailedWriteSendsTheRestToStandardError) {
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct sigaction old_xfsz;
  const std::string first(400, 'a'), cut = "[MODE] Changed to mode 1", error = "**ERROR** Late error.";
  const FullLog cases[] = {
      {"a full device",
       [] {
         log_lock();
         fclose(g_log);
         g_log = fopen("/dev/full", "w");
         log_unlock();
       },
       [] {}},
      {"a file size limit in mid-line",
       [&] {
         struct sigaction ignore = {};
         ignore.sa_handler = SIG_IGN;
         sigaction(SIGXFSZ, &ignore, &old_xfsz);
         struct rlimit limit = old_limit;
         limit.rlim_cur = first.size() + 1 + 10;  // the first line and 10 bytes of the next
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       [&] {
         setrlimit(RLIMIT_FSIZE, &old_limit);
         sigaction(SIGXFSZ, &old_xfsz, nullptr);
       }},
  };
  for (const FullLog& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    BoxLog::install();
    ASSERT_TRUE(log_open("tmlog.txt"));
    log_write(first.c_str(), "\n");
    c.fill();
    testing::internal::CaptureStderr();
    log_write(cut.c_str(), "\n");
    engine_error("Late error.");
    log_write("-- End of log --\n");
    log_close();
    c.restore();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, cut + "\n" + error + "\n-- End of log --\n");
    std::string file = read_file("tmlog.txt");
    EXPECT_EQ(file.rfind(first + "\n", 0), 0u) << "the lines before are in the file";
    EXPECT_EQ(file.find(error), std::string::npos);
  }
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

// ---- Random numbers ----

// Outside a run, a thread that was told no role draws from the seed alone; the test puts
// the seed and the thread's state back as a run's end does.
class RandomTest : public EngineFixture {
 protected:
  template <typename Draw>
  static auto draws(uint64_t seed, Draw draw) {
    engine_set_seed(seed);
    std::vector<decltype(draw())> out;
    for (int i = 0; i < 2000; i++) out.push_back(draw());
    return out;
  }
};

TEST_F(RandomTest, RangesAndRealsStayInBoundsAndReachTheEnds) {
  struct Case {
    int lo, hi;
  } cases[] = {{0, 1}, {-3, 3}, {5, 5}, {7, 2}, {INT_MIN, INT_MAX}, {INT_MAX - 1, INT_MAX}, {INT_MIN, INT_MIN + 2}};
  for (const Case& c : cases) {
    std::vector<int> got = draws(9, [&] { return engine_random_range(c.lo, c.hi); });
    int hi = std::max(c.lo, c.hi);
    for (int v : got) ASSERT_TRUE(v >= c.lo && v <= hi) << c.lo << ".." << c.hi << ": " << v;
    if (int64_t(hi) - c.lo < 8) {  // small spans: every value comes up
      EXPECT_EQ(*std::min_element(got.begin(), got.end()), c.lo) << c.lo << ".." << c.hi;
      EXPECT_EQ(*std::max_element(got.begin(), got.end()), hi) << c.lo << ".." << c.hi;
    } else {  // the whole int range: both halves
      EXPECT_LT(*std::min_element(got.begin(), got.end()), c.lo / 2);
      EXPECT_GT(*std::max_element(got.begin(), got.end()), hi / 2);
    }
  }
  std::vector<double> reals = draws(9, [] { return engine_random_real(); });
  for (double r : reals) ASSERT_TRUE(r >= 0 && r < 1) << r;
  double mean = std::accumulate(reals.begin(), reals.end(), 0.0) / double(reals.size());
  EXPECT_NEAR(mean, 0.5, 0.05);
}

TEST_F(RandomTest, ASeedRepeatsItsNumbersAndEachThreadHasItsOwn) {
  auto numbers = [] { return engine_random(); };
  std::vector<uint32_t> first = draws(77, numbers);
  EXPECT_EQ(draws(77, numbers), first);
  EXPECT_NE(draws(78, numbers), first);
  // Another thread with the same role and seed: the same stream, from its own state.
  engine_set_seed(77);
  std::vector<uint32_t> mine(1000), theirs(1000);
  std::thread other([&] {
    for (uint32_t& v : theirs) v = engine_random();
  });
  for (uint32_t& v : mine) v = engine_random();
  other.join();
  EXPECT_EQ(mine, theirs);
  EXPECT_EQ(mine, std::vector<uint32_t>(first.begin(), first.begin() + 1000));
}

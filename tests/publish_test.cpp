// A state published for the draw handlers (engine_publish, engine_published): what may be
// published, checked at compile time; nothing before the first publication of a run; a
// state readable only once the pass that published it has ended; every copy whole, under
// two threads hammering the buffers and under the engine's own two loops, with the HUD
// state of a game (824 bytes) published every pass and read by 300 frames.
#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#include "engine/core/core.h"
#include "engine/host/host.h"
#include "tests/engine_seam.h"

using namespace tmtest;

namespace {

// ---- What may be published ----

template <class T>
concept CanPublish = requires(const T& state, T* out) {
  engine_publish(state);
  engine_published(out);
};

struct Small {
  int score;
};
struct Largest {
  unsigned char bytes[ENGINE_PUBLISH_MAX];
};
struct TooLarge {
  unsigned char bytes[ENGINE_PUBLISH_MAX + 1];
};
struct NotPlain {
  NotPlain(const NotPlain&) {}
  int value;
};
static_assert(CanPublish<Small>);
static_assert(CanPublish<Largest>);
static_assert(!CanPublish<TooLarge>, "a state over 4 KB is refused at compile time");
static_assert(!CanPublish<NotPlain>, "a state that is not copied byte for byte is refused at compile time");

// The HUD of a game: a pass number, then words that each say the same pass. A copy that
// mixed two publications would hold words of two passes.
struct Hud {
  uint64_t pass;
  uint64_t half;  // 1 in the publication a pass makes first and replaces before it ends
  uint64_t words[101];
};
static_assert(sizeof(Hud) == 824);

Hud hud_of(uint64_t pass, uint64_t half) {
  Hud h;
  h.pass = pass;
  h.half = half;
  for (size_t i = 0; i < std::size(h.words); i++) h.words[i] = pass * 1000003u + i;
  return h;
}

bool whole(const Hud& h) {
  for (size_t i = 0; i < std::size(h.words); i++)
    if (h.words[i] != h.pass * 1000003u + i) return false;
  return true;
}

// ---- The buffers alone, without a run: the calling thread holds the world ----

class Published : public EngineFixture {
 protected:
  void SetUp() override {
    g_error_count = 0;
    engine_publish_reset();
  }
  void TearDown() override { engine_publish_reset(); }
  TempDir dir;
};

TEST_F(Published, NothingBeforeTheFirstAndNothingBeforeItsPassEnds) {
  Small got{-1};
  EXPECT_FALSE(engine_published(&got));
  EXPECT_EQ(got.score, -1) << "left as it was";
  engine_publish(Small{7});
  EXPECT_FALSE(engine_published(&got)) << "readable only once the pass has ended";
  engine_publish_commit();
  ASSERT_TRUE(engine_published(&got));
  EXPECT_EQ(got.score, 7);
  // Two publications in one pass: the last is the pass's state. Read again, it stays.
  engine_publish(Small{8});
  engine_publish(Small{9});
  engine_publish_commit();
  for (int i = 0; i < 3; i++) {
    got.score = 0;
    ASSERT_TRUE(engine_published(&got));
    EXPECT_EQ(got.score, 9);
  }
  // A pass that publishes nothing leaves the last state readable.
  engine_publish_commit();
  EXPECT_TRUE(engine_published(&got));
  EXPECT_EQ(got.score, 9);
  EXPECT_TRUE(engine_published<Small>(nullptr)) << "null only asks";
  engine_publish_reset();
  EXPECT_FALSE(engine_published(&got));
  EXPECT_TRUE(BoxLog::taken().empty());
  EXPECT_EQ(g_error_count.load(), 0);
}

TEST_F(Published, AStateReadAsAnotherSizeIsReportedAndNotCopied) {
  engine_publish(Small{5});
  engine_publish_commit();
  Hud got = hud_of(1, 0);
  EXPECT_FALSE(engine_published(&got));
  EXPECT_EQ(got.pass, 1u);
  EXPECT_EQ(BoxLog::taken(),
            std::vector<std::string>{"engine_published asked for a state of another size than the one published."});
  engine_publish_bytes(&got, 0);
  engine_publish_bytes(&got, ENGINE_PUBLISH_MAX + 1);
  engine_publish_bytes(nullptr, 4);
  EXPECT_EQ(BoxLog::taken().size(), 4u);
  EXPECT_EQ(BoxLog::taken().back(), "engine_publish takes a state of 1 to 4096 bytes.");
  Small small{0};
  ASSERT_TRUE(engine_published(&small)) << "the refused publications replaced nothing";
  EXPECT_EQ(small.score, 5);
}

// One thread publishes and commits as fast as it can while another reads: every copy is
// one whole publication, and they come in order.
TEST_F(Published, EveryCopyIsWholeWhileBothSidesRunFlatOut) {
  constexpr uint64_t kPasses = 20000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (uint64_t pass = 1; pass <= kPasses; pass++) {
      engine_publish(hud_of(pass, 1));
      engine_publish(hud_of(pass, 0));
      engine_publish_commit();
    }
    done = true;
  });
  uint64_t reads = 0, torn = 0, halves = 0, backwards = 0, last = 0;
  auto read = [&] {
    Hud h;
    if (!engine_published(&h)) return;
    reads++;
    torn += !whole(h);
    halves += h.half != 0;
    backwards += h.pass < last;
    last = h.pass;
  };
  while (!done.load()) read();
  read();  // after the last commit
  writer.join();
  EXPECT_GT(reads, 0u);
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(halves, 0u);
  EXPECT_EQ(backwards, 0u);
  EXPECT_EQ(last, kPasses) << "the last publication is the one read at the end";
}

// ---- In a run: the logic loop publishes, draw handlers read ----

std::atomic<uint64_t> g_passes{0};
std::atomic<int> g_frames{0};
std::atomic<int> g_read{0}, g_torn{0}, g_halves{0}, g_backwards{0}, g_distinct{0};
std::atomic<int> g_before_first{-1};  // what the enter handler read: 1 when it found a state
uint64_t g_last_seen = 0;  // main thread

void hud_enter() {
  Hud h;
  g_before_first = engine_published(&h) ? 1 : 0;
}

void hud_update() {
  uint64_t pass = ++g_passes;
  engine_publish(hud_of(pass, 1));
  engine_publish(hud_of(pass, 0));
}

void hud_draw() {
  Hud h;
  g_frames++;
  if (!engine_published(&h)) return;
  if (!whole(h)) g_torn++;
  if (h.half) g_halves++;
  if (h.pass < g_last_seen) g_backwards++;
  if (h.pass != g_last_seen) g_distinct++;
  g_last_seen = h.pass;
  if (++g_read == 300) engine_quit();
}

class PublishedInARun : public EngineFixture {
 protected:
  void SetUp() override {
    mode_reset();
    BoxLog::install();
    g_passes = 0;
    g_frames = g_read = g_torn = g_halves = g_backwards = g_distinct = 0;
    g_before_first = -1;
    g_last_seen = 0;
  }
  TempDir dir;
};

TEST_F(PublishedInARun, AHudOf824BytesIsReadWholeByEveryFrame) {
  for (int run = 0; run < 2; run++) {
    SetUp();
    mode_create_2d(hud_enter, hud_update, nullptr, hud_draw);
    engine_run();
    EXPECT_EQ(g_before_first.load(), 0) << "run " << run << ": the enter handler found a state before the first";
    EXPECT_EQ(g_read.load(), 300) << "frames that found a state, of " << g_frames.load();
    EXPECT_GT(g_distinct.load(), 10) << "the frames saw the passes go on";
    EXPECT_EQ(g_torn.load(), 0);
    EXPECT_EQ(g_halves.load(), 0) << "a state read before its pass ended";
    EXPECT_EQ(g_backwards.load(), 0);
    EXPECT_TRUE(BoxLog::taken().empty());
  }
}

// A draw handler does not hold the world: its publication is refused, and the run ends.
void publish_from_draw() { engine_publish(Small{1}); }

TEST_F(PublishedInARun, APublicationFromADrawHandlerIsRefused) {
  mode_create_2d(nullptr, nullptr, nullptr, publish_from_draw);
  engine_run();
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"engine_publish from a thread that does not hold the world."});
}

// The logic thread may not read: the three buffers have one reader. The run ends.
std::atomic<int> g_read_off_main{-1};
void read_off_main_update() {
  Small s;
  g_read_off_main = engine_published(&s) ? 1 : 0;
}

TEST_F(PublishedInARun, AReadOffTheMainThreadIsRefused) {
  mode_create_2d(nullptr, read_off_main_update, nullptr, nullptr);
  engine_run();
  EXPECT_EQ(g_read_off_main.load(), 0);
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"engine_published from a thread other than the main thread."});
}

}  // namespace

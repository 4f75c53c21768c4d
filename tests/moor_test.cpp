// Moor, the showcase game, played end to end through the engine's test harness: the game's
// own modes in this process, a pass at a time, the input given to the passes that read it,
// so nothing waits on a clock. It clicks Start, walks into a gem, a marsh light and the
// cairn, loses its last lives to the bogles of level 2, types a name and quits with Escape;
// what the game does is read from the state it publishes for its HUD, the entities and the
// frame's pixels. The session is recorded, and the recording replayed without a window
// agrees with it pass for pass. With MOOR_SCREENSHOTS naming a folder the screenshots go
// there (the README's come from this test); otherwise to the test's own folder.
#include <cstdio>
#include <cstdlib>

#include "examples/moor/moor.h"
#include "engine/testing.h"
#include "tests/engine_seam.h"
#include "tools/png_io.h"

using namespace tmtest;

namespace {

const std::string kGameDir = tmtest::binary_path("/examples/moor/");
// What the game reads from its working folder, copied to the test's own.
const char* const kGameFiles[] = {"moor.spk", "level1.spk", "level2.spk", "level1.tmx", "level2.tmx",
                                  "gem.wav",  "hurt.wav",   "cairn.wav",  "music.ogg"};
// At 120 passes a second: a minute of play is the most any step of the game may take.
constexpr int kMinute = 120 * 60;

MoorHud hud() {
  MoorHud h = {};
  h.screen = -1;
  testing_published(&h);
  return h;
}

class MoorGame : public EngineFixture {
 protected:
  void SetUp() override {
    for (const char* file : kGameFiles) ASSERT_NO_FATAL_FAILURE(copy_file(kGameDir + file, file));
    const char* shots = getenv("MOOR_SCREENSHOTS");
    shots_ = shots && *shots ? shots : dir_.path();
  }

  void TearDown() override { testing_finish(); }

  // Runs passes until the published state satisfies `done`, a minute of play at most.
  template <class Done>
  bool until(Done done) {
    return testing_run_until([&] { return done(last_ = hud()); }, kMinute) == 1;
  }

  // Draws the frame and writes it to SHOTS/moor-NAME.png; returns the pixels that are not
  // the darkest of the palette, to tell a drawn screen from an empty one.
  long screenshot(const std::string& name) {
    int w = 0, h = 0;
    const uint8_t* rgba = testing_frame(&w, &h);
    if (!rgba) return -1;
    long lit = 0;
    for (long i = 0; i < long(w) * h; i++) lit += rgba[i * 4] + rgba[i * 4 + 1] + rgba[i * 4 + 2] > 120;
    std::string path = shots_ + "/moor-" + name + ".png";
    EXPECT_TRUE(png_write_rgba(path.c_str(), w, h, rgba)) << png_last_error();
    return lit;
  }

  TempDir dir_;
  std::string shots_;
  MoorHud last_ = {};
};

TEST_F(MoorGame, PlayedFromTitleToHighScoreAndReplayed) {
  TestingOptions options;
  options.record = "session.tmr";
  ASSERT_EQ(testing_start(moor_setup, &options), 0) << testing_errors();
  ASSERT_TRUE(until([](const MoorHud& h) { return h.screen == TITLE; })) << last_.screen;
  EXPECT_GT(screenshot("title"), 1000);

  // The title: a click on Start.
  EXPECT_EQ(testing_script("click 160 106"), 1);
  ASSERT_TRUE(until([](const MoorHud& h) { return h.screen == LEVEL1; })) << last_.screen;
  EXPECT_EQ(last_.level, 1);
  EXPECT_EQ(last_.score, 0);
  EXPECT_EQ(last_.lives, 3);

  // Level 1, walking right along the road: the gem, then the wisp that patrols it, then
  // the cairn at its far end. The hero is the lowest sprite, so the first entity drawn.
  testing_key(SDLK_RIGHT, 1);
  ASSERT_TRUE(until([](const MoorHud& h) { return h.score > 0; })) << last_.score;
  EXPECT_EQ(last_.score, 10);
  EXPECT_EQ(last_.lives, 3) << "hit before the gem";
  ASSERT_TRUE(until([](const MoorHud& h) { return h.lives < 3; })) << last_.lives;
  EXPECT_EQ(last_.lives, 2);
  EXPECT_EQ(last_.level, 1);
  screenshot("level1");
  ASSERT_TRUE(until([](const MoorHud& h) { return h.level == 2; })) << last_.level;
  testing_key(SDLK_RIGHT, 0);
  EXPECT_EQ(last_.score, 60) << "a gem and the cairn";
  EXPECT_EQ(last_.lives, 2);

  // Level 2: P pauses and P plays on; the pause box's white frame, at stage (100, 100),
  // shows in the frame while it lasts, and nothing moves.
  EXPECT_EQ(testing_script("press p"), 1);
  ASSERT_TRUE(until([](const MoorHud& h) { return h.paused == 1; }));
  screenshot("paused");
  EXPECT_EQ(testing_pixel(200, 200), 0xFFFFFF);
  Entity* things[32];
  int count = testing_entities(nullptr, things, 32);
  ASSERT_GT(count, 2);
  std::vector<double> where;
  for (int i = 0; i < std::min(count, 32); i++) where.push_back(things[i]->x + things[i]->y);
  EXPECT_EQ(testing_run(60), 60);
  ASSERT_EQ(testing_entities(nullptr, things, 32), count);
  for (int i = 0; i < std::min(count, 32); i++) EXPECT_EQ(things[i]->x + things[i]->y, where[i]) << "thing " << i;
  EXPECT_EQ(testing_script("press p"), 1);
  ASSERT_TRUE(until([](const MoorHud& h) { return h.paused == 0; }));
  EXPECT_GT(screenshot("level2"), 1000);
  EXPECT_NE(testing_pixel(200, 200), 0xFFFFFF);

  // Standing still, the hero is caught by a bogle twice: the game is over.
  ASSERT_TRUE(until([](const MoorHud& h) { return h.screen == OVER; })) << last_.lives;
  EXPECT_EQ(last_.lives, 0);
  EXPECT_EQ(last_.score, 60);

  // A name, typed a key at a time as a typist would; Return keeps it and goes back to the
  // title, whose table shows it.
  std::string typed;
  for (const char* key : {"a", "d", "a"}) {
    testing_type(key);
    typed += key;
    ASSERT_TRUE(until([&](const MoorHud& h) { return h.name == typed; })) << last_.name;
  }
  screenshot("over");
  EXPECT_EQ(testing_script("press Return"), 1);
  ASSERT_TRUE(until([](const MoorHud& h) { return h.screen == TITLE; }));
  EXPECT_EQ(read_text("moor-scores.txt"), "60 ada\n");
  screenshot("scores");
  // The title's heather, (0.25, 0.32, 0.2) of 255: 0x405233 to the nearest step. Mesa's
  // software renderer fills a flat opaque shape in a window without a depth buffer (the
  // game's 2D frame) a step lower where a channel falls between two steps: 0x3f5133.
  long heather = testing_pixel(20, 460);
  EXPECT_TRUE(heather == 0x405233 || heather == 0x3f5133) << std::hex << heather;

  // Escape ends the game in order.
  int passes = testing_passes();
  EXPECT_EQ(testing_script("press Escape; wait 10"), 1) << "the run ends in the pass that sees Escape";
  EXPECT_EQ(testing_finish(), 0) << testing_errors();
  std::vector<std::string> log = split_lines(read_file("tmlog.txt"));
  ASSERT_FALSE(log.empty());
  expect_balanced_end(log);
  for (const std::string& line : log) EXPECT_EQ(line.find("**ERROR**"), std::string::npos) << line;
  std::string recorded = "[REPLAY] Recorded " + std::to_string(passes + 1) + " passes to 'session.tmr' (";
  EXPECT_NE(read_file("tmlog.txt").find(recorded), std::string::npos) << recorded;

  // The session replayed without a window: every check of the world agrees.
  options = TestingOptions();
  options.window = 0;
  options.replay = "session.tmr";
  ASSERT_EQ(testing_start(moor_setup, &options), 0) << testing_errors();
  EXPECT_EQ(testing_run(passes + 100), passes + 1) << "the replay ends where the session did";
  EXPECT_EQ(testing_finish(), 0) << testing_errors();
  std::string replayed = read_file("tmlog.txt");
  EXPECT_NE(replayed.find("[REPLAY] The recording ends after pass " + std::to_string(passes + 1)), std::string::npos)
      << replayed;
  EXPECT_NE(replayed.find(" passes replayed: all "), std::string::npos) << replayed;
  EXPECT_EQ(replayed.find("[REPLAY] The world differs"), std::string::npos) << replayed;
}

// A short session rendered by tools/tm-replay-frames: a frame every tenth of a second of
// the recording, each the world as the pass at that moment left it, and a GIF of them. The
// folder's name holds a '%', which ffmpeg's pattern of frames must not read as its own.
TEST_F(MoorGame, ASessionRendersAsFramesAndAGif) {
  TestingOptions options;
  options.window = 0;
  options.record = "clip.tmr";
  ASSERT_EQ(testing_start(moor_setup, &options), 0) << testing_errors();
  EXPECT_EQ(testing_script("click 160 106"), 1);
  testing_key(SDLK_RIGHT, 1);
  // Pass 109 begins 108 steps of 1/120 s in: the tenth frame's moment, 0.9 s.
  EXPECT_EQ(testing_run(108), 108);
  int w = 0, h = 0;
  // A frame drawn first, as the tool's tenth frame has frames before it: Moor makes a 2D
  // game's frame, and Mesa's software renderer fills flat opaque shapes in a window without
  // a depth buffer by a faster path from a context's second frame on, a step lower where a
  // channel falls between two steps (its first frame rounds them to the nearest step).
  ASSERT_NE(testing_frame(&w, &h), nullptr);
  const uint8_t* seen = testing_frame(&w, &h);
  ASSERT_NE(seen, nullptr);
  std::vector<uint8_t> expected(seen, seen + size_t(w) * h * 4);
  EXPECT_EQ(testing_run(11), 11);
  EXPECT_EQ(testing_finish(), 0) << testing_errors();

  // The game's leaks are judged by its memory line: LeakSanitizer's scan at its exit would
  // trip over what Mesa's driver leaves once unloaded.
  std::string command = std::string("ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" ") +
                        tmtest::source_path("/tools/tm-replay-frames ") +
                        kGameDir + "moor clip.tmr frames-100% --fps 10 --gif clip.gif > tool.txt 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << read_file("tool.txt") << read_file("tmlog.txt");
  // The frames at 0, 0.1, ... 0.9 s: the last pass began at 119 / 120 s.
  EXPECT_NE(read_file("tool.txt").find("10 frames in frames-100%"), std::string::npos) << read_file("tool.txt");
  expect_balanced_end(split_lines(read_file("tmlog.txt")));
  int fw = 0, fh = 0;
  std::vector<uint8_t> frame;
  ASSERT_TRUE(png_read_rgba("frames-100%/frame-000010.png", &fw, &fh, &frame)) << png_last_error();
  ASSERT_EQ(fw, w);
  ASSERT_EQ(fh, h);
  EXPECT_TRUE(frame == expected) << "the tenth frame is the world after pass 109";
  EXPECT_EQ(read_file("clip.gif").substr(0, 6), "GIF89a");
}

}  // namespace

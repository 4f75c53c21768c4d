// The image table through real pack loads: slots, cursor, lookup, release, counters, the
// exact log lines, and what a broken or hostile pack may and may not do.
#include <climits>

#include "tests/engine_seam.h"
#include "tests/image_support.h"

using namespace tmtest;
using namespace tmimg;

namespace {

// Names are the prefix and a running index, so the last of 501 records with prefix "r" is "r500".
// The caller puts a header with the same count in front, or a different one to make a false claim.
std::string one_pixel_records(int count, const std::string& prefix) {
  std::string out;
  for (int i = 0; i < count; i++) out += pack_record(prefix + std::to_string(i), 1, 1, 1);
  return out;
}

// Each test starts with an empty table and the cursor at 0, which is why slot numbers can be
// written out as constants. TearDown then checks that whatever the test loaded, fully or in part,
// is given back.
class ImageTableTest : public EngineFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_open("tmlog.txt"));
    Stage::open();
    // Taken once the log and the window are open, so that their own allocations are not mistaken
    // for a leak; TearDown compares before it closes the log for the same reason.
    live_before = g_mem_live.load();
  }
  void TearDown() override {
    delete_all();
    EXPECT_EQ(g_image_count.load(), 0);
    EXPECT_EQ(g_vram_bytes.load(), 0u);
    EXPECT_EQ(g_mem_live.load(), live_before);
    log_close();
  }
  TempDir dir;
  int live_before = 0;
};

// The three records differ in frame count, size and name length, so a reader that loses its place
// in one record spoils the values of the next. The memory sum is 1024 + 24 + 20 = 1068 bytes,
// which the log gives as 1K.
TEST_F(ImageTableTest, LoadWritesSlotsCountersAndLogLines) {
  std::string long_name(40, 'n');
  load_bytes("a.spk", pack_header(3, "whatever the pack is called") + pack_record("walker", 3, 16, 16) +
                          pack_record(long_name, 1, 2, 3) + pack_record("", 2, 5, 1));
  EXPECT_TRUE(BoxLog::taken().empty());
  EXPECT_EQ(g_image_count.load(), 3);
  // One frame's bytes per image, whatever the frame count.
  EXPECT_EQ(g_vram_bytes.load(), 16u * 16 * 4 + 2 * 3 * 4 + 5 * 1 * 4);
  // The cursor is the slot where the next search starts, one past the last slot filled.
  EXPECT_EQ(g_image_cursor.load(), 3);
  EXPECT_EQ(std::string(g_image_path[0]), "a.spk");
  EXPECT_EQ(g_image_frames[0].load(), 3);
  // The 40-character name keeps 32, and the sizes after it still come from the right place.
  EXPECT_EQ(std::string(g_image_name[1], IMAGE_NAME_MAX), long_name.substr(0, 32));
  EXPECT_EQ(g_image_width[1].load(), 2);
  EXPECT_EQ(g_image_height[1].load(), 3);
  EXPECT_EQ(g_image_name[2][0], '\0');
  EXPECT_EQ(g_image_frames[2].load(), 2);
  // A query longer than 32 characters matches on its first 32.
  EXPECT_EQ(image_find((long_name + "tail").c_str()), 1);
  EXPECT_EQ(image_find(""), 2);
  expect_in_order(log_lines(), {
                                         "\tImage [walker] loaded (16,16) - 3 frames.",
                                         "\tImage [" + long_name.substr(0, 32) + "] loaded (2,3) - 1 frames.",
                                         "\tImage [] loaded (5,1) - 2 frames.",
                                         "[IMAGE] Loaded 3 images from 'a.spk' (3 total).",
                                         "\t1K total VRAM in use.",
                                     });
}

// Loading the same pack twice is allowed and makes duplicates: "twin" sits in slots 0 and 2,
// "other" in 1 and 3. Deleting slot 0 uncovers the second copy.
TEST_F(ImageTableTest, FindPicksTheLowestSlotAndMissesReportAnError) {
  std::string pack = pack_header(2) + pack_record("twin", 1, 1, 1) + pack_record("other", 1, 1, 1);
  load_bytes("a.spk", pack);
  load_bytes("a.spk", pack);
  EXPECT_EQ(image_find("twin"), 0);
  image_delete(0);
  EXPECT_EQ(image_find("twin"), 2);
  image_delete(2);
  EXPECT_TRUE(BoxLog::taken().empty());
  // A miss also returns 0, the same number as a hit in the first slot, so only the error tells the
  // two apart.
  EXPECT_EQ(image_find("twin"), 0);
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Image does not exist."});
  // The message's line as it always was, then the name the game asked for.
  std::vector<std::string> lines = log_lines();
  // Stops here if the log is too short, because the next check indexes two lines back from its
  // end.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "**ERROR** Image does not exist.");
  EXPECT_EQ(lines.back(), "  image \"twin\"");
}

// Slots 0 to 9 go to the first pack and 10 to "x0", so the 501 images fill 11 to 511 exactly. Then
// slots 0 to 2 are taken and 3 is the only free one. The total is 10 - 1 + 1 + 501 + 1 = 512.
TEST_F(ImageTableTest, CursorWrapsAndReusesReleasedSlotsOnlyAfterTheWrap) {
  load_bytes("ten.spk", pack_header(10) + one_pixel_records(10, "t"));
  image_delete(3);
  load_bytes("one.spk", pack_header(1) + one_pixel_records(1, "x"));
  EXPECT_EQ(image_find("x0"), 10);  // not the released slot 3
  load_bytes("rest.spk", pack_header(501) + one_pixel_records(501, "r"));
  EXPECT_EQ(image_find("r500"), 511);
  EXPECT_EQ(g_image_cursor.load(), 0);  // slot 511 taken: back to 0
  load_bytes("late.spk", pack_header(1) + one_pixel_records(1, "late"));
  EXPECT_EQ(image_find("late0"), 3);  // the search wrapped and found the hole
  EXPECT_EQ(g_image_cursor.load(), 4);
  EXPECT_EQ(g_image_count.load(), IMAGE_MAX);
  EXPECT_TRUE(BoxLog::taken().empty());
}

// Nothing more can be stored once the table is full: the load ends there with one error,
// whatever the pack claims, and its summary is still written.
TEST_F(ImageTableTest, FullTableEndsTheLoadWithOneErrorAndStillWritesTheSummary) {
  struct Case {
    const char* what;
    int filler;       // images loaded before
    uint32_t claimed;  // the pack's image count
    int records;      // records really in it
    int loaded;       // of them
  } cases[] = {
      {"the last two slots, then no room", 510, 5, 5, 2},
      {"a full table and four billion claimed", 512, UINT32_MAX, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case leaves the table full; without a fresh start the filler itself would run
    // out of room.
    delete_all();
    load_bytes("filler.spk", pack_header(uint32_t(c.filler)) + one_pixel_records(c.filler, "f"));
    BoxLog::install();
    // Reopening starts the log afresh, so the counts below see only the lines of the second load
    // and not those of the filler or of an earlier case.
    log_close();
    ASSERT_TRUE(log_open("tmlog.txt"));
    load_bytes("more.spk", pack_header(c.claimed) + one_pixel_records(c.records, "more"));
    EXPECT_EQ(g_image_count.load(), IMAGE_MAX);
    EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Out of image room."});
    std::vector<std::string> lines = log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "**ERROR** Out of image room."), 1);
    // rfind with position 0 tests for a prefix; the filler images are named "f..." and cannot
    // match.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("\tImage [more", 0) == 0; }),
              c.loaded);
    // The summary carries the count claimed in the header, seen as a signed int, and not the
    // number stored: 5 in the first case, -1 for UINT32_MAX. The total in brackets is the real
    // one.
    expect_in_order(lines, {"**ERROR** Out of image room.", "[IMAGE] Loaded " + std::to_string(int(c.claimed)) +
                                                                      " images from 'more.spk' (512 total)."});
  }
}

// Ownership goes by the path string given at load time. After the first pack is gone, only b0
// counts, with 16 * 16 * 4 = 1024 bytes or 1K, and it keeps slot 3: deleting never moves the
// images that stay.
TEST_F(ImageTableTest, DeletePackReleasesOnlyThatPathAndLogs) {
  load_bytes("a.spk", pack_header(3) + pack_record("a0", 2, 32, 32) + pack_record("a1", 1, 8, 8) +
                          pack_record("a2", 1, 4, 4));
  load_bytes("b.spk", pack_header(1) + pack_record("b0", 1, 16, 16));
  image_delete_pack("a.spk");
  EXPECT_EQ(g_image_count.load(), 1);
  EXPECT_EQ(g_vram_bytes.load(), 16u * 16 * 4);
  EXPECT_EQ(image_find("b0"), 3);
  image_delete_pack("./b.spk");  // the same file by another path is another pack
  // No match is not an error: the summary with 0 images is still logged, but the table is
  // unchanged.
  EXPECT_EQ(g_image_count.load(), 1);
  image_delete_pack("b.spk");
  EXPECT_EQ(g_image_count.load(), 0);
  EXPECT_EQ(g_vram_bytes.load(), 0u);
  image_delete(3);  // already free: no line
  EXPECT_TRUE(BoxLog::taken().empty());
  std::vector<std::string> lines = log_lines();
  expect_in_order(lines, {
                                   "\tImage [a0] deleted.",
                                   "\tImage [a1] deleted.",
                                   "\tImage [a2] deleted.",
                                   "[IMAGE] Deleted 3 images belonging to 'a.spk' (1 total).",
                                   "\t1K total VRAM in use.",
                                   "[IMAGE] Deleted 0 images belonging to './b.spk' (1 total).",
                                   "\t1K total VRAM in use.",
                                   "\tImage [b0] deleted.",
                                   "[IMAGE] Deleted 1 images belonging to 'b.spk' (0 total).",
                                   "\t0K total VRAM in use.",
                               });
  // The earlier image_delete(3) hit a slot already released by image_delete_pack; a second line
  // for b0 would mean it was released twice.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "\tImage [b0] deleted."), 1);
  // Loaded again, the pack takes new slots from the cursor on.
  load_bytes("a.spk", pack_header(1) + pack_record("a0", 1, 1, 1));
  // Slots 0 to 3 are all free by now, yet the cursor still stands at 4 after the four earlier
  // images.
  EXPECT_EQ(image_find("a0"), 4);
}

// The path is split by a directory because a single file name of 305 characters is longer than
// common file systems accept. The cut at 256 falls inside the file name, after 55 of its 100 p's.
TEST_F(ImageTableTest, LongPathsAreKeptAndMatchedOnTheirFirst256Characters) {
  std::string path = std::string(200, 'd') + "/" + std::string(100, 'p') + ".spk";
  ASSERT_EQ(system(("mkdir " + path.substr(0, 200)).c_str()), 0);
  load_bytes(path, pack_header(1) + pack_record("deep", 1, 1, 1));
  ASSERT_EQ(g_image_count.load(), 1);
  EXPECT_EQ(std::string(g_image_path[0], IMAGE_PATH_MAX), path.substr(0, 256));
  // The query is cut in the same way as the stored path, so two paths that differ only after
  // character 256 count as the same pack.
  image_delete_pack((path.substr(0, 256) + "anything after").c_str());
  EXPECT_EQ(g_image_count.load(), 0);
}

// ---- Packs that are broken or hostile ----

struct BadPack {
  const char* what;
  std::string bytes;       // empty: no file at all
  int loaded;              // images that stay in the table
  bool summary;            // the two summary lines are written
  // The full text of each message box, in order. One box can stand for several errors, as in the
  // zero width case, where two frames fail and the second is only counted.
  std::vector<std::string> boxes;
};

const std::string kCorrupt = "Corrupted/Invalid .SPK was loaded.";
const std::string kZero = "Can't allocate memory of size zero.";

// Most damaged packs put one whole record first, so loaded = 1 shows that images before the damage
// are kept. The summary is expected once magic and count could be read, even if the pack name is
// cut off. A size of zero is milder than corruption: the image keeps its slot and the load goes
// on.
std::vector<BadPack> bad_packs() {
  std::string good = pack_record("good", 2, 3, 3);
  // Its record is the name with its end byte, 5 bytes, then three 4-byte numbers for frames, width
  // and height, then the pixels. Cutting after 5 + 6 bytes therefore ends in the middle of the
  // width.
  std::string next = pack_record("next", 1, 4, 4);
  std::string two = pack_header(2) + good;
  // The overflow cases use products that wrap: 0x10000 * 0x100 * 0x100 is exactly 2^32, which is 0
  // in 32 bits and would pass as an empty image. With a width of 0 the pixel size is 0 for any
  // frame count, so the frame count needs a limit of its own.
  return {
      {"missing file", "", 0, false, {"Could not open image pack."}},
      {"bad magic", "SPK1" + u32(1) + "x" + std::string(1, '\0') + good, 0, false, {kCorrupt}},
      {"ends inside the magic", "SP", 0, false, {kCorrupt}},
      {"ends inside the count", "SPK2" + std::string("\1\0", 2), 0, false, {kCorrupt}},
      {"ends inside the pack name", "SPK2" + u32(1) + "name without its end", 0, true, {kCorrupt}},
      {"ends inside a name", two + "nex", 1, true, {kCorrupt}},
      {"ends inside the sizes", two + next.substr(0, 5 + 6), 1, true, {kCorrupt}},
      {"ends inside the pixels", two + next.substr(0, next.size() - 1), 1, true, {kCorrupt}},
      {"count beyond the records", pack_header(5) + good + next, 2, true, {kCorrupt}},
      {"sizes overflow 32 bits", two + name_field("big") + u32(0x10000) + u32(0x100) + u32(0x100), 1, true, {kCorrupt}},
      {"sizes overflow 64 bits", two + name_field("big") + u32(UINT32_MAX) + u32(UINT32_MAX) + u32(UINT32_MAX), 1,
       true, {kCorrupt}},
      {"frame count of an empty-framed image beyond the file", two + name_field("zero") + u32(1u << 29) + u32(0) + u32(1),
       1, true, {kCorrupt}},
      {"no frames", pack_header(2) + pack_record("none", 0, 4, 4) + next, 2, true, {kZero}},
      {"zero width", pack_header(1) + pack_record("flat", 2, 0, 4), 1, true,  // one box a load
       {kZero + "\n\n1 more error is in the log."}},
      {"zero height, then a good image", pack_header(2) + pack_record("flat", 1, 4, 0) + next, 2, true, {kZero}},
  };
}

TEST_F(ImageTableTest, BrokenPacksStopCleanly) {
  for (const BadPack& bad : bad_packs()) {
    SCOPED_TRACE(bad.what);
    BoxLog::install();
    log_close();
    ASSERT_TRUE(log_open("tmlog.txt"));
    std::string path = "bad.spk";
    // All cases share one file name, so the file of an earlier case has to go before a case that
    // wants no file.
    remove(path.c_str());
    if (!bad.bytes.empty()) write_file(path, bad.bytes);
    image_load_pack(path.c_str());
    EXPECT_EQ(g_image_count.load(), bad.loaded);
    EXPECT_EQ(BoxLog::taken(), bad.boxes);
    std::vector<std::string> lines = log_lines();
    bool summary = std::any_of(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("[IMAGE] Loaded ", 0) == 0; });
    EXPECT_EQ(summary, bad.summary);
    // Counts the flags themselves, independent of g_image_count, to find a slot that was claimed
    // for the damaged record and not given back.
    int used = 0;
    for (int i = 0; i < IMAGE_MAX; i++) used += g_image_used[i].load();
    EXPECT_EQ(used, bad.loaded);  // no half-filled slot
    // Has to come before the memory checks, as the images loaded ahead of the damage are still
    // held; it also gives the next case an empty table.
    delete_all();
    EXPECT_EQ(g_mem_live.load(), live_before);
    EXPECT_EQ(g_vram_bytes.load(), 0u);
  }
}

// The header claims 4 images and one is stored, so the line reads 4 loaded and 1 total. Its 2 * 2
// * 4 = 16 bytes come out as 0K.
TEST_F(ImageTableTest, SummaryAfterADamagedRecordCountsTheFileAndTheTable) {
  load_bytes("cut.spk", pack_header(4) + pack_record("one", 1, 2, 2) + "tw");
  expect_in_order(log_lines(), {"\tImage [one] loaded (2,2) - 1 frames.", "**ERROR** " + kCorrupt,
                                      "[IMAGE] Loaded 4 images from 'cut.spk' (1 total).", "\t0K total VRAM in use."});
}

TEST_F(ImageTableTest, ImagesWiderThanTheLargestTextureAreDamaged) {
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  ASSERT_GT(side, 0);
  // Width and height are each tried one past the limit, where only "small" stays; a side of
  // exactly the limit is accepted, giving 2.
  const struct {
    uint32_t w, h;
    int loaded;
  } cases[] = {{uint32_t(side) + 1, 1, 1}, {1, uint32_t(side) + 1, 1}, {uint32_t(side), 1, 2}};
  for (const auto& c : cases) {
    BoxLog::install();
    // No frames: the file need not hold the pixels for the size test to speak.
    load_bytes("wide.spk", pack_header(2) + pack_record("small", 1, 1, 1) + pack_record("wide", 0, c.w, c.h));
    EXPECT_EQ(g_image_count.load(), c.loaded) << c.w << "x" << c.h;
    delete_all();
  }
}

// On Linux, fopen for reading succeeds on a directory and only the reads fail, so an open handle
// does not prove there is a file. The expected message is the one for a missing pack, not the one
// for a damaged pack.
TEST_F(ImageTableTest, DirectoryIsNotAPack) {
  image_load_pack(".");
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Could not open image pack."});
  EXPECT_EQ(g_image_count.load(), 0);
}

TEST_F(ImageTableTest, StartUpFreesEverySlotAndSetsTheDrawDefaults) {
  load_bytes("a.spk", pack_header(1) + pack_record("a", 1, 1, 1));
  delete_all();
  // Only the flag is set, with no image behind it, so image_free_all_slots has nothing to release
  // and must simply clear it.
  g_image_used[7] = 1;  // as if left over
  // Every field gets a value other than its default, so a field left alone can be told from one
  // that was set.
  g_draw = DrawState{12, 3, 4, 5, 0.5, 0.5, 0.5, 0.2, 1};
  image_free_all_slots();
  image_draw_defaults();
  for (int i = 0; i < IMAGE_MAX; i++) EXPECT_EQ(g_image_used[i].load(), 0);
  EXPECT_EQ(g_draw.angle, 0);
  EXPECT_EQ(g_draw.scale_x, 1);
  EXPECT_EQ(g_draw.scale_y, 1);
  EXPECT_EQ(g_draw.frame, 0);
  EXPECT_EQ(g_draw.alpha, 1);
  // The colour filter and its mode are not start-up's business.
  EXPECT_EQ(g_draw.red, 0.5);
  EXPECT_EQ(g_draw.modulate, 1);
}

}  // namespace

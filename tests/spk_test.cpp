// The spk pack tool, run as a program: the bytes `build` writes, the build-extract-build
// round trip, `list`, the refusals of bad input with their messages and exit codes, the
// usage, and how the pack reaches the disk.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/pack_bytes.h"
#include "tests/support.h"
#include "tools/png_io.h"

using namespace tmtest;

namespace {

// The path goes unquoted into a shell command in spk(), so a space or a shell character in it
// would split it into several words.
const std::string kSpk = tmtest::binary_path("/tools/spk");

struct ToolRun {
  // The tool's exit code: 0, 1 or 2 in the tests below. It is -1 when the run could not be started
  // or the shell was ended by a signal.
  int status;
  // Built as `out` followed by `err`, so the order in which the tool really interleaved the two
  // streams is lost.
  std::string output;  // stdout and stderr together
  std::string out, err;
};

// Runs spk with `args` through the shell, after `shell` (limits, umask) when given.
ToolRun spk(const std::string& args, const std::string& shell = "") {
  // Starting at -1 means a run that never got going cannot match a check for exit code 0, 1 or 2.
  ToolRun run{-1, "", "", ""};
  // mkstemp overwrites the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char err_path[] = "/tmp/spk-stderr.XXXXXX";  // outside the working folder, which tests list
  int fd = mkstemp(err_path);
  if (fd < 0) return run;
  // Just the unique name is wanted here; the shell opens the file again through the redirection
  // below.
  close(fd);
  // The shell parses `args`, so a caller can quote inside it, as in --name '' for an empty value.
  // `shell` is glued on as it stands and needs its own ending: "umask 027; " runs a command first,
  // while "timeout 10 " becomes a prefix of the tool's own command.
  std::string command = shell + kSpk + " " + args + " 2>" + err_path;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe) {
    char buffer[512];
    // The pipe carries standard output alone. It is read to its end before pclose, because a tool
    // still writing could otherwise block on a full pipe or die when the reading end closes.
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
    int raw = pclose(pipe);
    // pclose returns a wait status, not an exit code, so the code has to be unpacked, and is
    // meaningful only after a normal exit.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  // pclose has waited for the command by now, so the error file is complete.
  run.err = read_file(err_path);
  unlink(err_path);
  run.output = run.out + run.err;
  return run;
}

using tmpack::u32;

// A w x h picture whose every byte differs from its neighbours, alpha included
// (clear pixels keep their colour through the trip).
std::vector<uint8_t> picture(int w, int h, int seed) {
  // Casting `w` first makes the whole product a size_t and not an int.
  std::vector<uint8_t> px(size_t(w) * h * 4);
  // Each byte is 7 more than the one before, modulo 256, and the seed moves the start: seed 1
  // gives 31, 38, 45 and so on. Pictures of different seeds therefore differ, and swapped frames
  // show up in a comparison.
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(seed * 31 + i * 7);
  // Sixteen bytes are four pixels, so pixels 0, 4, 8 and so on get alpha 0 while their colour
  // bytes stay as they were. In a 3 x 2 picture those are pixels 0 and 4.
  for (size_t i = 3; i < px.size(); i += 16) px[i] = 0;
  return px;
}

// Built from a range and not from a C string, since the pixels contain zero bytes.
std::string bytes_of(const std::vector<uint8_t>& px) { return std::string(px.begin(), px.end()); }

// Frame j of a strip of `frames` frames, as pack bytes.
std::string strip_frame(const std::vector<uint8_t>& strip, int w, int h, int frames, int j) {
  // A frame's rows are not contiguous in the strip, whose rows are w * frames pixels long, so they
  // are gathered one at a time. With w = 4, frames = 3 and j = 1, row 2 starts at pixel 2 * 12 + 4
  // = 28, which is byte 112.
  std::string out;
  for (int y = 0; y < h; y++)
    out.append(reinterpret_cast<const char*>(&strip[(size_t(y) * w * frames + size_t(j) * w) * 4]), size_t(w) * 4);
  return out;
}

// Fixture that gives each test three pictures, both as PNG files in the current folder and as
// pixels in memory to compare with. The names are relative, and some tests compare the folder's
// whole listing, so the folder must hold nothing else when a test starts. A picture added to SetUp
// has to be added to those expected listings too.
class SpkTest : public ::testing::Test {
 protected:
  // The two 3 x 2 pictures can be frames of one image; the 12 x 4 strip differs in size and cuts
  // into three 4 x 4 frames. A fatal failure here keeps the test body from running on missing
  // files.
  void SetUp() override {
    a = picture(3, 2, 1);
    b = picture(3, 2, 2);
    strip = picture(12, 4, 3);
    ASSERT_TRUE(png_write_rgba("a.png", 3, 2, a.data()));
    ASSERT_TRUE(png_write_rgba("b.png", 3, 2, b.data()));
    ASSERT_TRUE(png_write_rgba("strip.png", 12, 4, strip.data()));
  }
  // Spells out the pack by hand, without the tool: the magic, the image count, the pack's name
  // with its closing zero, then for each image its name, frame count, width, height and pixels. It
  // fits just the entries face=a.png,b.png walk=strip.png:3 a/b=a.png, in that order; a test that
  // compares with it must build those.
  std::string expected_pack() {
    // The explicit length 5 keeps the zero after "demo" in the string; without it the constructor
    // would stop before the zero and the terminator would be missing.
    std::string out = "SPK2" + u32(3) + std::string("demo\0", 5);
    out += std::string("face\0", 5) + u32(2) + u32(3) + u32(2) + bytes_of(a) + bytes_of(b);
    // Images stand in the order of the entries, not sorted: "a/b" comes last here although it
    // would sort first.
    out += std::string("walk\0", 5) + u32(3) + u32(4) + u32(4);
    for (int j = 0; j < 3; j++) out += strip_frame(strip, 4, 4, 3, j);
    out += std::string("a/b\0", 4) + u32(1) + u32(3) + u32(2) + bytes_of(a);
    return out;
  }
  TempDir dir;
  // The pixels as they were before encoding, so the checks do not depend on what was read back
  // from the PNG files.
  std::vector<uint8_t> a, b, strip;
};

// Covers three shapes of entry in one pack: a list of frame files, a strip with a frame count, and
// an image name with a slash in it.
TEST_F(SpkTest, BuildWritesThePackLayout) {
  ToolRun run = spk("build one.spk --name demo face=a.png,b.png walk=strip.png:3 a/b=a.png");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(read_file("one.spk"), expected_pack());
}

TEST_F(SpkTest, BuildExtractBuildGivesTheSameBytes) {
  ASSERT_EQ(spk("build one.spk --name demo face=a.png,b.png walk=strip.png:3 a/b=a.png").status, 0);
  // The test does not create `out`, so extract has to make the folder itself, and then fill it
  // with the pictures and a manifest that build can read.
  ToolRun extract = spk("extract one.spk out");
  ASSERT_EQ(extract.status, 0) << extract.output;
  ToolRun rebuild = spk("build two.spk --manifest out/manifest.txt");
  ASSERT_EQ(rebuild.status, 0) << rebuild.output;
  // Equal bytes need the names, image order, frame counts and pixels to survive, including the
  // colour under alpha 0, which a PNG step that premultiplies would destroy.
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
  // Mixes comments, blank lines, an indented entry and spaces around '=' and after a comma. The
  // pack must come out as if the same entries had been given on the command line, so this also
  // fixes that the order of lines is the order of images.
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
  // One heading, a line for each of the two images and the total make four lines. The image lines
  // are searched for their parts, so column widths may change, while the heading and the total
  // must match exactly.
  std::vector<std::string> lines = split_lines(run.output);
  ASSERT_EQ(lines.size(), 4u) << run.output;
  EXPECT_EQ(lines[0], "pack \"demo\": 2 images");
  EXPECT_NE(lines[1].find("face"), std::string::npos);
  EXPECT_NE(lines[1].find("2 frames"), std::string::npos);
  EXPECT_NE(lines[1].find("3 x 2"), std::string::npos);
  EXPECT_NE(lines[2].find("walk"), std::string::npos);
  EXPECT_NE(lines[2].find("3 frames"), std::string::npos);
  EXPECT_NE(lines[2].find("4 x 4"), std::string::npos);
  // face has 2 * 3 * 2 * 4 = 48 bytes and walk has 3 * 4 * 4 * 4 = 192, together 240.
  EXPECT_EQ(lines[3], "total: 2 images, 5 frames, 240 bytes of pixels");
}

TEST_F(SpkTest, DamagedPacksAreReportedWithAFailingExit) {
  ASSERT_EQ(spk("build one.spk --name demo face=a.png,b.png walk=strip.png:3").status, 0);
  std::string whole = read_file("one.spk");
  // Each case is derived from a valid pack by one change. The magic, the count and "demo" with its
  // zero take 4 + 4 + 5 = 13 bytes, so keeping 14 leaves just the "f" of "face". A wrong or absent
  // magic counts as not being a pack at all; damage after it gets the other message.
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
    // extract has to refuse the same bytes as list, not just the command whose message is checked.
    EXPECT_NE(spk("extract bad.spk out").status, 0) << c.what;
  }
  EXPECT_NE(spk("list no-such.spk").status, 0);
}

TEST_F(SpkTest, BuildRefusesBadInput) {
  // The cases mix refused input with a malformed command line ("no mode"), which have different
  // exit codes. The loop therefore asks for any non-zero code plus the "spk: " prefix; the exact
  // codes and texts are checked in RefusalsSayWhyAndExitOne and
  // UsageErrorsExitTwoWithTheUsageOnStandardError.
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
  // Text under a name that exists, so the "not a PNG" case fails on the content and not on a
  // missing file.
  FILE* f = fopen("out.spk", "w");
  fputs("not a picture", f);
  fclose(f);
  for (const auto& c : cases) {
    ToolRun run = spk("build made.spk " + c.args);
    EXPECT_NE(run.status, 0) << c.what;
    EXPECT_NE(run.output.find("spk: "), std::string::npos) << c.what << ": " << run.output;
    EXPECT_NE(access("made.spk", F_OK), 0) << c.what;
  }
  // Exactly 32 characters is the longest name accepted, against the 33 refused above. This runs
  // after the loop because it creates made.spk, which the loop requires to be absent.
  ToolRun exact = spk("build made.spk --name p " + std::string(32, 'n') + "=a.png");
  EXPECT_EQ(exact.status, 0) << exact.output;
}

// An ASSERT needs a function returning void, and it leaves just this function: a caller carries on
// after a failed open, with the failure recorded.
void write_text(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

// Gives the names in `dir` sorted, since readdir promises no order and the tests compare whole
// lists. Other names starting with a dot are kept, so a hidden temporary file left behind would be
// noticed. A folder that cannot be opened gives an empty list.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// A PNG whose header says width x height over the pixels of a 1 x 1 picture: it shows
// whether a refusal comes from the header alone, since the pixels cannot be decoded.
void write_header_only_png(const std::string& path, uint32_t width, uint32_t height) {
  uint8_t pixel[4] = {1, 2, 3, 4};
  ASSERT_TRUE(png_write_rgba(path.c_str(), 1, 1, pixel));
  std::string png = read_file(path);
  // Guards the fixed offsets used below: after the 8-byte signature and a 4-byte length, the chunk
  // type is at 12, width at 16, height at 20 and the checksum at 29.
  ASSERT_EQ(png.substr(12, 4), "IHDR");
  // PNG numbers are big-endian, the reverse of the pack's. 40000 is 0x9C40 and is written as 00 00
  // 9C 40.
  auto put_be = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) png[at + i] = char(v >> (24 - 8 * i));
  };
  put_be(16, width);
  put_be(20, height);
  // The checksum covers the type and the 13 header bytes, 17 in all, so it must be computed after
  // both sizes are in place. With a stale one a reader could reject the file for its checksum, and
  // the size check would never be reached.
  put_be(29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17)));
  write_text(path, png);
}

// The pictures and files the refusals need beside a.png, b.png and strip.png.
class SpkInputsTest : public SpkTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, because the shell line at the end copies and links its
    // pictures.
    SpkTest::SetUp();
    // One row serves both pictures: wide.png uses its 8193 pixels, one over the default limit, and
    // edge.png the first 8192, exactly at it.
    std::vector<uint8_t> row(size_t(8193) * 4, 200);
    ASSERT_TRUE(png_write_rgba("wide.png", 8193, 1, row.data()));
    ASSERT_TRUE(png_write_rgba("edge.png", 8192, 1, row.data()));
    write_header_only_png("huge.png", 40000, 40000);
    write_text("out.spk", "not a picture");
    // link.png and hard.png both lead to the file a.png, one by path and one by inode, so
    // comparing names would not reveal that writing to them overwrites an input.
    ASSERT_EQ(system("mkdir art && cp a.png b.png art/ && ln -s a.png link.png && ln a.png hard.png"), 0);
  }
  // Snapshot of the files a refused build might overwrite, keyed by path. Writing through link.png
  // or hard.png shows up here as a change to a.png.
  std::map<std::string, std::string> inputs() {
    std::map<std::string, std::string> files;
    for (const char* path : {"a.png", "b.png", "strip.png", "art/a.png", "art/pack.txt"})
      files[path] = read_file(path);
    return files;
  }
};

// Each refusal: exit 1, one line on standard error naming the fault, nothing on standard
// output, no pack written and no input touched.
TEST_F(SpkInputsTest, RefusalsSayWhyAndExitOne) {
  const char* const kGoodManifest = "pack p\n\nx=a.png\n";
  // Some cases rest on sums. Eight cuts of the 8192 x 1 picture into 1 x 1 tiles give 65536
  // frames, and a.png makes 65537. The huge picture cut in two is 2 * 20000 * 40000 * 4 =
  // 6400000000 bytes; its --max-side 40000 keeps the side limit from refusing it first. Side
  // limits apply to a frame, not the file: strip.png:12 has frames of 1 x 4 and is refused for its
  // height.
  const struct {
    const char* what;
    const char* manifest;  // written to art/pack.txt when given
    std::string args;
    // Searched for inside the error line, so a case may leave out the end of a long message.
    std::string message;
  } cases[] = {
      {"duplicate image name", nullptr, "build made.spk --name p face=a.png face=b.png",
       "image name \"face\" is used twice"},
      {"duplicate image name in a manifest", "pack p\nface=a.png\n\n# c\nface=b.png\n",
       "build made.spk --manifest art/pack.txt",
       "art/pack.txt:5: image name \"face\" is used twice (first on line 2)"},
      {"empty image name", nullptr, "build made.spk --name p =a.png", "entry \"=a.png\" has an empty image name"},
      {"blank image name in a manifest", "pack p\n  = a.png\n", "build made.spk --manifest art/pack.txt",
       "art/pack.txt:2: entry \"= a.png\" has an empty image name"},
      {"empty pack name", nullptr, "build made.spk --name '' x=a.png", "the pack's name is empty"},
      {"empty pack name in a manifest", "# demo\npack\nx=a.png\n", "build made.spk --manifest art/pack.txt",
       "art/pack.txt:2: the pack's name is empty"},
      {"output is an input spelled otherwise", nullptr, "build ./a.png --name p x=a.png",
       "the output ./a.png is the same file as the input a.png"},
      {"output is a symlink to an input", nullptr, "build link.png --name p x=a.png",
       "the output link.png is the same file as the input a.png"},
      {"output is a hard link of an input", nullptr, "build hard.png --name p x=a.png",
       "the output hard.png is the same file as the input a.png"},
      {"output is a later frame", nullptr, "build art/../b.png --name p x=a.png,b.png",
       "the output art/../b.png is the same file as the input b.png"},
      {"output is the manifest", kGoodManifest, "build ./art/pack.txt --manifest art/pack.txt",
       "the output ./art/pack.txt is the same file as the manifest art/pack.txt"},
      {"output is a manifest's input", kGoodManifest, "build art/a.png --manifest art/pack.txt",
       "art/pack.txt:3: the output art/a.png is the same file as the input art/a.png"},
      {"side over the default limit", nullptr, "build made.spk --name p wide=wide.png",
       "image \"wide\" in wide.png has frames of 8193 x 1 pixels, over the limit of 8192 a side; "
       "--max-side N raises it"},
      {"width over a stated limit", nullptr, "build made.spk --max-side 3 --name p walk=strip.png:3",
       "image \"walk\" in strip.png has frames of 4 x 4 pixels, over the limit of 3 a side"},
      {"height over a stated limit", nullptr, "build made.spk --name p thin=strip.png:12 --max-side=3",
       "image \"thin\" in strip.png has frames of 1 x 4 pixels, over the limit of 3 a side"},
      {"side over the limit in a manifest", "pack p\nwide=../wide.png\n", "build made.spk --manifest art/pack.txt",
       "art/pack.txt:2: image \"wide\" in art/../wide.png has frames of 8193 x 1 pixels"},
      {"pixels past 32 bits, known from the header", nullptr,
       "build made.spk --max-side 40000 --name p huge=huge.png:2",
       "image \"huge\" in huge.png is 2 frames of 20000 x 40000 pixels, 6400000000 bytes; "
       "a pack holds at most 4294967295 an image"},
      {"more frames than the engine holds", nullptr,
       "build made.spk --name p a=edge.png:1x1 b=edge.png:1x1 c=edge.png:1x1 d=edge.png:1x1 e=edge.png:1x1 "
       "f=edge.png:1x1 g=edge.png:1x1 h=edge.png:1x1 x=a.png",
       "the pack's images have 65537 frames in all; the engine holds 65536 at most, all images together"},
      {"missing frame", nullptr, "build made.spk --name p x=nothing.png",
       "cannot open nothing.png: No such file or directory"},
      {"missing frame in a manifest", "pack p\nx=a.png\nwalk=nothing.png:2\n", "build made.spk --manifest art/pack.txt",
       "art/pack.txt:3: cannot open art/nothing.png: No such file or directory"},
      {"folder as a frame", nullptr, "build made.spk --name p x=a.png,art", "cannot open art: Is a directory"},
      {"not a PNG", nullptr, "build made.spk --name p x=out.spk", "out.spk: Not a PNG file"},
      {"frames of two sizes", nullptr, "build made.spk --name p x=a.png,strip.png",
       "strip.png is 12 x 4 pixels, but the frames of image \"x\" are 3 x 2"},
      {"strip that does not split", nullptr, "build made.spk --name p x=strip.png:5",
       "strip.png: width 12 does not split into 5 equal frames"},
      {"missing manifest", nullptr, "build made.spk --manifest nothing.txt",
       "cannot open nothing.txt: No such file or directory"},
      {"folder as a manifest", nullptr, "build made.spk --manifest art", "cannot read art: Is a directory"},
      {"entry without '='", "pack p\nx=a.png\nbogus\n", "build made.spk --manifest art/pack.txt",
       "art/pack.txt:3: entry \"bogus\" needs NAME=FILE"},
      {"manifest without its pack line", "# art\nx=a.png\n", "build made.spk --manifest art/pack.txt",
       "art/pack.txt:2: the first line that is not blank or a comment must be \"pack PACKNAME\""},
      {"manifest of comments only", "# nothing\n", "build made.spk --manifest art/pack.txt",
       "art/pack.txt: no \"pack PACKNAME\" line"},
      {"missing pack", nullptr, "list nothing.spk", "cannot open nothing.spk: No such file or directory"},
      {"folder as a pack", nullptr, "extract art out", "cannot read art: Is a directory"},
  };
  for (const auto& c : cases) {
    // Written before the snapshot, so the manifest counts as an input that must stay unchanged. A
    // case without one leaves the previous case's file in place.
    if (c.manifest) write_text("art/pack.txt", c.manifest);
    std::map<std::string, std::string> before = inputs();
    ToolRun run = spk(c.args);
    EXPECT_EQ(run.status, 1) << c.what;
    // rfind with position 0 can match just at the start, so this means "begins with".
    EXPECT_EQ(run.err.rfind("spk: ", 0), 0u) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    EXPECT_EQ(split_lines(run.err).size(), 1u) << c.what << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_NE(access("made.spk", F_OK), 0) << c.what;
    // Compared inside EXPECT_TRUE, so a mismatch reports the case and does not print the contents
    // of the PNG files.
    EXPECT_TRUE(inputs() == before) << c.what << ": an input changed";
  }
}

TEST_F(SpkInputsTest, SidesUpToTheLimitAreAccepted) {
  // The accepting side of the limit: a side equal to it passes, whether the limit is the default
  // 8192 or stated. The cases also place --max-side before and after the entries and use both the
  // "--max-side 4" and "--max-side=4" spellings.
  const char* const cases[] = {
      "--name p edge=edge.png",
      "--max-side 8193 --name p wide=wide.png",
      "--name p walk=strip.png:3 --max-side 4",
      "--max-side 4 --name p thin=strip.png:12",
      "--max-side=4 --name=p walk=strip.png:3",
  };
  for (const char* args : cases) {
    ToolRun run = spk(std::string("build made.spk ") + args);
    EXPECT_EQ(run.status, 0) << args << ": " << run.err;
    // A successful build prints nothing on either stream.
    EXPECT_EQ(run.output, "") << args;
    EXPECT_EQ(access("made.spk", F_OK), 0) << args;
    // Removed so that the next round's check shows that its own run wrote the pack.
    remove("made.spk");
  }
}

// A command line that does not fit the usage: exit 2, what is wrong, then the usage, all on
// standard error.
TEST_F(SpkTest, UsageErrorsExitTwoWithTheUsageOnStandardError) {
  // The files m.txt, a.spk and b.spk are never created here, yet the expected complaint is about
  // the arguments, so the command line has to be judged before any file is opened.
  const struct {
    std::string args;
    std::string message;  // empty: the usage alone
  } cases[] = {
      {"", ""},
      {"frob", "spk: unknown command \"frob\""},
      {"build", "spk: build wants the output file first"},
      {"build --name p x=a.png", "spk: build wants the output file first"},
      {"build made.spk", "spk: build wants --name PACK or --manifest FILE"},
      {"build made.spk x=a.png", "spk: build wants --name PACK or --manifest FILE"},
      {"build made.spk --name p --manifest m.txt", "spk: build takes --name or --manifest, not both"},
      {"build made.spk --name p --name q", "spk: --name is given twice"},
      {"build made.spk --name p x=a.png --bogus", "spk: unknown option --bogus"},
      {"build made.spk --name p --bogus=3 x=a.png", "spk: unknown option --bogus"},
      {"build made.spk --name p x=a.png --max-side", "spk: --max-side wants a value after it"},
      {"build made.spk --max-side 0 --name p x=a.png", "spk: --max-side wants a whole number of pixels above 0, not \"0\""},
      {"build made.spk --max-side 1e3 --name p x=a.png",
       "spk: --max-side wants a whole number of pixels above 0, not \"1e3\""},
      {"build made.spk --manifest m.txt x=a.png", "spk: with --manifest the entries go in the manifest"},
      {"list", "spk: list takes one pack"},
      {"list a.spk b.spk", "spk: list takes one pack"},
      {"extract a.spk", "spk: extract takes a pack and a folder"},
  };
  for (const auto& c : cases) {
    ToolRun run = spk(c.args);
    // 2 marks a wrong command line and 1 an input or file that was refused, so a script can tell
    // them apart.
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    std::string usage = "usage: spk build OUT.spk";
    std::string first = c.message.empty() ? usage : c.message;
    EXPECT_EQ(run.err.rfind(first, 0), 0u) << c.args << ": " << run.err;
    // With a message, the usage must start on a new line after it, hence the "\n" in front; with
    // no message the usage is itself the start of the text.
    EXPECT_NE(run.err.find(c.message.empty() ? usage : "\n" + usage), std::string::npos) << c.args << ": " << run.err;
    EXPECT_NE(run.err.find("spk extract PACK DIR"), std::string::npos) << c.args << ": " << run.err;
    // Several of these lines contain a valid entry such as x=a.png, and still no pack may appear.
    EXPECT_NE(access("made.spk", F_OK), 0) << c.args;
  }
}

TEST_F(SpkTest, HelpGoesToStandardOutputAndExitsZero) {
  ToolRun help = spk("--help");
  ASSERT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* word : {"spk build OUT.spk", "spk list PACK", "spk extract PACK DIR", "--name PACK",
                           "--manifest FILE", "--max-side N", "default 8192", "-h, --help", "exit status"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  // A help flag wins wherever it stands, even at the end of a complete build command or where list
  // and extract lack their arguments. Each form must print the same text as --help.
  for (const char* args : {"-h", "build --help", "build made.spk --name p x=a.png -h", "list --help", "extract -h"}) {
    ToolRun run = spk(args);
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_EQ(run.out, help.out) << args;
    EXPECT_EQ(run.err, "") << args;
  }
  // One of the lines above was a buildable command plus -h; it must have printed the help and
  // built nothing.
  EXPECT_NE(access("made.spk", F_OK), 0);
}

// The pack is written beside its target and renamed over it: a write that fails keeps
// the old pack and leaves nothing else behind.
TEST_F(SpkTest, AFailedWriteKeepsTheOldPack) {
  // 64 * 64 * 4 = 16384 bytes of pixels, well past the limit set below in either block size. The
  // old pack is 54 bytes and fits under it.
  std::vector<uint8_t> big = picture(64, 64, 4);
  ASSERT_TRUE(png_write_rgba("big.png", 64, 64, big.data()));
  ASSERT_EQ(spk("build one.spk --name demo face=a.png").status, 0);
  std::string old = read_file("one.spk");
  // Taken after big.png and the old pack exist, so any difference later comes from the failed
  // build.
  std::vector<std::string> files = files_in(".");
  // Files past one block (512 or 1024 bytes) cannot be written; the signal is ignored so
  // the write fails instead of killing the tool.
  ToolRun run = spk("build one.spk --name demo face=big.png", "trap '' XFSZ; ulimit -f 1; ");
  EXPECT_EQ(run.status, 1);
  // The message names the target the user gave, not the temporary file that actually hit the
  // limit.
  EXPECT_EQ(run.err, "spk: cannot write one.spk: File too large\n");
  EXPECT_EQ(read_file("one.spk"), old);
  // An equal listing shows that the unfinished temporary file was removed.
  EXPECT_EQ(files_in("."), files);
}

TEST_F(SpkTest, ARebuildReplacesThePackLikeAnOpenWould) {
  ASSERT_EQ(spk("build one.spk --name demo face=a.png").status, 0);
  // 0604 is neither the 0644 of a usual umask nor the 0600 of a private temporary file, so finding
  // it afterwards means the old pack's mode was carried over to the new file.
  ASSERT_EQ(chmod("one.spk", 0604), 0);
  ASSERT_EQ(symlink("one.spk", "link.spk"), 0);
  // Built through the link: the rename has to hit the file it points to. Renaming over link.spk
  // itself would leave one.spk with its old contents.
  ToolRun run = spk("build link.spk --name demo face=a.png,b.png walk=strip.png:3 a/b=a.png");
  ASSERT_EQ(run.status, 0) << run.err;
  struct stat st;
  // lstat looks at the link itself, where stat would follow it to one.spk.
  ASSERT_EQ(lstat("link.spk", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(read_file("one.spk"), expected_pack());
  ASSERT_EQ(stat("one.spk", &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  // A new pack has the mode the umask gives, not a temporary file's private one.
  ASSERT_EQ(spk("build new.spk --name demo face=a.png", "umask 027; ").status, 0);
  ASSERT_EQ(stat("new.spk", &st), 0);
  // 0666 with the bits of umask 027 taken away is 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The exact listing also shows that neither build left a temporary file. It must be in sorted
  // order, uppercase or not, because files_in sorts by byte value.
  EXPECT_EQ(files_in("."), (std::vector<std::string>{"a.png", "b.png", "link.spk", "new.spk", "one.spk", "strip.png"}));
}

// extract reads the whole pack first, so a pack among the files it writes would be lost.
TEST_F(SpkTest, ExtractNeverWritesOverThePack) {
  // Extracting into "." writes a PNG named after the image, plus manifest.txt. In the first case
  // the picture would land on the pack; in the second the image is called x, so just the manifest
  // collides.
  const struct {
    const char* pack;
    const char* image;
    const char* message;
  } cases[] = {
      {"face.png", "face", "spk: the output ./face.png is the same file as the pack face.png\n"},
      {"manifest.txt", "x", "spk: the output ./manifest.txt is the same file as the pack manifest.txt\n"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(spk(std::string("build ") + c.pack + " --name p " + c.image + "=a.png").status, 0) << c.pack;
    std::string pack = read_file(c.pack);
    std::vector<std::string> files = files_in(".");
    ToolRun run = spk(std::string("extract ") + c.pack + " .");
    EXPECT_EQ(run.status, 1) << c.pack;
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(read_file(c.pack), pack);
    // The check has to come before the first write: in the manifest.txt case, x.png must not have
    // been written before the collision was found.
    EXPECT_EQ(files_in("."), files) << c.pack << ": something was written";
    remove(c.pack);
  }
}

}  // namespace

// ---- Grid cuts and Tiled maps ----

// The images of a pack, read by a reader of the test's own: name, frames, size, pixels.
struct PackedImage {
  std::string name;
  uint32_t frames, width, height;
  // The frames one after another, each row by row with 4 bytes a pixel, so frame n starts at n *
  // width * height * 4.
  std::string pixels;
};

// Reads a little-endian number: bytes 03 01 00 00 give 259. The step through uint8_t matters where
// char is signed, since a byte of 0x80 or more would otherwise extend its sign over the higher
// bits. The caller must have four bytes at `at`.
uint32_t get_u32(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
         uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// Walks a pack front to back with `at` as the position. It expects a complete pack: counts and
// sizes are used as the file gives them, so call it after a build that succeeded.
std::vector<PackedImage> read_pack(const std::string& path, std::string* pack_name) {
  std::string bytes = read_file(path);
  std::vector<PackedImage> images;
  // Eight bytes are the magic and the image count. With less, the result is empty and *pack_name
  // is left as it was.
  if (bytes.size() < 8) return images;
  uint32_t count = get_u32(bytes, 4);
  size_t at = 8;
  *pack_name = bytes.c_str() + at;
  // Names end in a zero, which the + 1 steps over: for "demo" the position goes from 8 to 13.
  at += pack_name->size() + 1;
  for (uint32_t i = 0; i < count; i++) {
    PackedImage image;
    image.name = bytes.c_str() + at;
    at += image.name.size() + 1;
    image.frames = get_u32(bytes, at), image.width = get_u32(bytes, at + 4), image.height = get_u32(bytes, at + 8);
    at += 12;
    // Starting with a size_t keeps the product from being cut to 32 bits.
    size_t size = size_t(image.frames) * image.width * image.height * 4;
    image.pixels = bytes.substr(at, size);
    at += size;
    images.push_back(image);
  }
  return images;
}

// Tile (x, y) of a sheet `w` pixels wide, tw x th, as pack bytes.
std::string tile_of(const std::vector<uint8_t>& sheet, int w, int x, int y, int tw, int th) {
  // x and y are the pixel position of the tile's top left corner, not tile numbers, so callers
  // multiply by the tile size themselves. In a sheet 6 wide, tile corner (2, 2), row 1 starts at
  // byte ((2 + 1) * 6 + 2) * 4 = 80.
  std::string out;
  for (int row = 0; row < th; row++)
    out.append(reinterpret_cast<const char*>(&sheet[(size_t(y + row) * w + size_t(x)) * 4]), size_t(tw) * 4);
  return out;
}

TEST_F(SpkTest, AGridCutTakesTilesRowByRow) {
  std::vector<uint8_t> sheet = picture(6, 4, 5);  // 3 x 2 tiles of 2 x 2
  ASSERT_TRUE(png_write_rgba("sheet.png", 6, 4, sheet.data()));
  ToolRun run = spk("build g.spk --name g tiles=sheet.png:2x2");
  ASSERT_EQ(run.status, 0) << run.output;
  std::string name;
  std::vector<PackedImage> images = read_pack("g.spk", &name);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].frames, 6u);
  EXPECT_EQ(images[0].width, 2u);
  EXPECT_EQ(images[0].height, 2u);
  // Row on the outside and column on the inside is the order under test: the second frame is the
  // tile to the right, not the one below.
  std::string want;
  for (int row = 0; row < 2; row++)
    for (int col = 0; col < 3; col++) want += tile_of(sheet, 6, col * 2, row * 2, 2, 2);
  EXPECT_EQ(images[0].pixels, want);
  // Tiles of another shape: 3 x 4 cuts the sheet in two, left to right.
  ASSERT_EQ(spk("build h.spk --name h tiles=sheet.png:3x4").status, 0);
  images = read_pack("h.spk", &name);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].pixels, tile_of(sheet, 6, 0, 0, 3, 4) + tile_of(sheet, 6, 3, 0, 3, 4));
  // 4 x 2 fails because 6 is not a multiple of 4. "0x2" and "2x" are read as tile sizes since they
  // contain an x, while "2y2" has none and is judged as a frame count, which gives it a different
  // message.
  const struct {
    const char* entry;
    const char* message;
  } refusals[] = {{"tiles=sheet.png:4x2", "sheet.png: 6 x 4 pixels do not split into tiles of 4 x 2"},
                  {"tiles=sheet.png:0x2", "a tile size after ':' is WxH, both above 0"},
                  {"tiles=sheet.png:2x", "a tile size after ':' is WxH, both above 0"},
                  {"tiles=sheet.png:2y2", "FRAMES after ':' must be a count above 0"}};
  for (const auto& c : refusals) {
    ToolRun refused = spk(std::string("build bad.spk --name b ") + c.entry);
    // A malformed entry counts as refused input with exit code 1, not as a usage error with 2.
    EXPECT_EQ(refused.status, 1) << c.entry;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << c.entry << ": " << refused.err;
    EXPECT_NE(access("bad.spk", F_OK), 0);
  }
}

// Every id's frame is its tile, cut from its tileset's sheet with margin and spacing:
// ids 1-8 from tiles.png, 9-12 from props.png (1-pixel margin, 2 between tiles).
TEST_F(SpkTest, ATiledMapsTilesetsBecomeOneImageNamedAfterTheMap) {
  const std::string maps = tmtest::source_path("/tests/maps/");
  // The map is copied under the name level.tmx, which is where the expected pack and image name
  // "level" comes from. Its tileset and sheets go beside it under their own names.
  ASSERT_EQ(system(("cp " + maps + "level-zstd.tmx level.tmx && cp " + maps + "props.tsx " + maps + "props.png " +
                    maps + "tiles.png .")
                       .c_str()),
            0);
  ToolRun run = spk("build level.spk --tmx level.tmx");
  ASSERT_EQ(run.status, 0) << run.output;
  std::string name;
  std::vector<PackedImage> images = read_pack("level.spk", &name);
  EXPECT_EQ(name, "level");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].name, "level");
  ASSERT_EQ(images[0].frames, 12u);
  ASSERT_EQ(images[0].width, 16u);
  ASSERT_EQ(images[0].height, 16u);
  int w = 0, h = 0, pw = 0, ph = 0;
  std::vector<uint8_t> tiles, props;
  ASSERT_TRUE(png_read_rgba("tiles.png", &w, &h, &tiles));
  ASSERT_TRUE(png_read_rgba("props.png", &pw, &ph, &props));
  for (int id = 1; id <= 12; id++) {
    // `local` is the tile's number inside its own tileset: id 9 is tile 0 of the second.
    int local = id <= 8 ? id - 1 : id - 9;
    // tiles.png has 4 tiles a row with no gaps, so id 6 (local 5) is at (16, 16). props.png has 2
    // a row, starting at 1 and stepping 16 + 2 = 18, so id 12 (local 3) is at (19, 19).
    std::string want = id <= 8 ? tile_of(tiles, w, local % 4 * 16, local / 4 * 16, 16, 16)
                               : tile_of(props, pw, 1 + local % 2 * 18, 1 + local / 2 * 18, 16, 16);
    // A frame is 16 * 16 * 4 = 1024 bytes. Ids start at 1 and frames at 0, hence id - 1.
    EXPECT_EQ(images[0].pixels.substr(size_t(id - 1) * 1024, 1024), want) << "id " << id;
  }
  // Named otherwise, with entries beside it.
  ToolRun named = spk("build more.spk --name world --tmx level.tmx face=a.png");
  ASSERT_EQ(named.status, 0) << named.output;
  images = read_pack("more.spk", &name);
  // --name changes the pack's name, while the image made from the map keeps the map's name.
  EXPECT_EQ(name, "world");
  ASSERT_EQ(images.size(), 2u);
  // Plain entries come before the map's image, although --tmx stands first on the command line.
  EXPECT_EQ(images[0].name, "face");
  EXPECT_EQ(images[1].name, "level");
}

// Maps spk cannot pack as the engine needs them: each refused with its reason, exit 1,
// no pack; special files at once.
TEST_F(SpkTest, MapsThatCannotBePackedAreRefused) {
  ASSERT_TRUE(png_write_rgba("sheet.png", 3, 2, a.data()));
  // Wraps a tileset in an otherwise valid map of one 16 x 16 cell that uses id 1, so that a
  // refusal is down to the tileset passed in.
  auto map = [](const std::string& tileset) {
    return "<map orientation=\"orthogonal\" width=\"1\" height=\"1\" tilewidth=\"16\" tileheight=\"16\">" + tileset +
           "<layer name=\"g\" width=\"1\" height=\"1\"><data encoding=\"csv\">1</data></layer></map>";
  };
  write_text("small.tmx", map("<tileset firstgid=\"1\" name=\"small\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"1\">"
                              "<image source=\"sheet.png\" width=\"8\" height=\"8\"/></tileset>"));
  write_text("pictures.tmx", map("<tileset firstgid=\"1\" name=\"pics\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"1\">"
                                 "<tile id=\"0\"><image source=\"a.png\" width=\"3\" height=\"2\"/></tile></tileset>"));
  // The map claims a 16 x 16 sheet but sheet.png is 3 x 2, so the fault shows just when the real
  // picture is compared with the tile's place.
  write_text("short.tmx", map("<tileset firstgid=\"1\" name=\"short\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"1\">"
                              "<image source=\"sheet.png\" width=\"16\" height=\"16\"/></tileset>"));
  write_text("broken.tmx", "<map orientation=\"orthogonal\"");
  // Opening a FIFO for reading normally waits for a writer, and there is none, so the tool has to
  // notice the file type without such a wait.
  ASSERT_EQ(mkfifo("fifo.tmx", 0600), 0);
  ASSERT_EQ(mkdir("folder.tmx", 0700), 0);
  const struct {
    const char* map;
    const char* message;
  } cases[] = {
      {"small.tmx", "spk: small.tmx: tileset \"small\" has tiles of 8 x 8 pixels, but the map's are 16 x 16"},
      {"pictures.tmx", "spk: pictures.tmx: tileset \"pics\" is a collection of images"},
      {"short.tmx", "spk: short.tmx: tileset \"short\": tile 0 lies outside sheet.png (3 x 2 pixels)"},
      {"broken.tmx", "spk: broken.tmx: malformed XML"},
      {"fifo.tmx", "spk: fifo.tmx: cannot read fifo.tmx: not a plain file"},
      {"folder.tmx", "spk: folder.tmx: cannot read folder.tmx: it is a folder"},
      {"none.tmx", "spk: none.tmx: cannot open none.tmx: No such file or directory"},
  };
  for (const auto& c : cases) {
    ToolRun run = spk(std::string("build out.spk --tmx ") + c.map);
    EXPECT_EQ(run.status, 1) << c.map;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.map << ": " << run.err;
    EXPECT_NE(access("out.spk", F_OK), 0) << c.map;
  }
  // The map's own files are inputs: the pack may not be written over them.
  ToolRun over = spk("build sheet.png --tmx short.tmx");
  // short.tmx would be refused for its tile as well; the message expected here is the one about
  // overwriting its sheet.
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(over.err.find("is the same file as the input sheet.png"), std::string::npos) << over.err;
}

// Special files in place of a picture, a manifest or a tileset's sheet are refused at
// once, as packs and maps are (a FIFO with no writer would hold the build for ever, a
// device never end): exit 1, one line naming the file. `timeout` ends what would hang.
TEST_F(SpkTest, SpecialFilesAsInputsAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo("fifo.png", 0600), 0);
  ASSERT_EQ(mkfifo("fifo.txt", 0600), 0);
  write_text("sheet.tmx",
             "<map orientation=\"orthogonal\" width=\"1\" height=\"1\" tilewidth=\"16\" tileheight=\"16\">"
             "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"1\">"
             "<image source=\"fifo.png\" width=\"16\" height=\"16\"/></tileset>"
             "<layer name=\"g\" width=\"1\" height=\"1\"><data encoding=\"csv\">1</data></layer></map>");
  const struct {
    const char* what;
    // The same FIFO is tried as a first frame, a later frame, a strip and a tileset's sheet, so
    // each way of naming a picture must have the check. /dev/zero opens at once but its data never
    // ends, a different way to hang.
    const char* args;
    const char* message;
  } cases[] = {
      {"a frame", "--name p x=fifo.png", "spk: cannot read fifo.png: not a plain file"},
      {"a later frame", "--name p x=a.png,fifo.png", "spk: cannot read fifo.png: not a plain file"},
      {"a strip", "--name p x=fifo.png:2", "spk: cannot read fifo.png: not a plain file"},
      {"a device as a frame", "--name p x=/dev/zero", "spk: cannot read /dev/zero: not a plain file"},
      {"a manifest", "--manifest fifo.txt", "spk: cannot read fifo.txt: not a plain file"},
      {"a tileset's sheet", "--tmx sheet.tmx", "spk: sheet.tmx: tileset \"t\": cannot read fifo.png: not a plain file"},
  };
  for (const auto& c : cases) {
    ToolRun run = spk(std::string("build out.spk ") + c.args, "timeout 10 ");
    // `timeout` exits with 124 when it has to stop the tool, so a hang fails this check and does
    // not stall the test run.
    EXPECT_EQ(run.status, 1) << c.what << " (124: it hung)";
    // The whole of standard error must match, so a second line or extra text fails too. For the
    // tileset's sheet the line also names the map and the tileset that led to the file.
    EXPECT_EQ(run.err, std::string(c.message) + "\n") << c.what;
    EXPECT_NE(access("out.spk", F_OK), 0) << c.what;
  }
}

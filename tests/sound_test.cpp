// Sound and music heard through SDL's disk audio driver (every sample the mixer writes lands in a
// file): an effect played by an update handler at its pitch, OGG music that plays and
// stops, pan and volume; the refusals of bad files, indexes and volumes; shutdown's
// release of every sound; and a machine with no audio device, where nothing fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <thread>

#include "engine/host/host.h"
#include "tests/engine_seam.h"
#include "tests/support.h"

using namespace tmtest;

namespace {

using Clock = std::chrono::steady_clock;

std::string sound_file(const char* name) { return std::string(tmtest::tm_source_dir) + "/tests/sounds/" + name; }


// ---- The written samples ----

// Signed 16-bit stereo, interleaved, as the mixer opens the device.
struct Output {
  std::vector<int16_t> channel[2];  // left, right
};

Output read_output(const std::string& path) {
  std::string bytes = read_file(path);
  Output out;
  size_t frames = bytes.size() / 4;
  for (int c = 0; c < 2; c++) out.channel[c].resize(frames);
  for (size_t i = 0; i < frames; i++)
    for (int c = 0; c < 2; c++) memcpy(&out.channel[c][i], bytes.data() + i * 4 + c * 2, 2);
  return out;
}

// The amplitude of one frequency over samples [from, from + count): Goertzel's filter.
double tone_amplitude(const std::vector<int16_t>& s, size_t from, size_t count, double freq, int rate) {
  double k = 2 * std::cos(2 * M_PI * freq / rate), s1 = 0, s2 = 0;
  for (size_t i = from; i < from + count && i < s.size(); i++) {
    double s0 = s[i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / double(count);
}

// Stretches of sound: samples louder than `floor`, with gaps under 20 ms joined.
struct Burst {
  size_t begin, end;
  int peak;
};

std::vector<Burst> bursts(const std::vector<int16_t>& s, int rate, int floor = 64) {
  std::vector<Burst> found;
  size_t gap = size_t(rate / 50);
  for (size_t i = 0; i < s.size(); i++) {
    int level = std::abs(int(s[i]));
    if (level <= floor) continue;
    if (found.empty() || i - found.back().end > gap) found.push_back({i, i, 0});
    found.back().end = i;
    found.back().peak = std::max(found.back().peak, level);
  }
  return found;
}

int peak(const std::vector<int16_t>& s) {
  int p = 0;
  for (int16_t v : s) p = std::max(p, std::abs(int(v)));
  return p;
}

// The tone stands out: at least ten times the amplitude at the other test pitches.
void expect_pitch(const std::vector<int16_t>& s, const Burst& b, double freq, int rate) {
  size_t count = 4096;
  ASSERT_GT(b.end - b.begin, count) << "the sound is too short to measure";
  size_t from = b.begin + (b.end - b.begin - count) / 2;
  double at = tone_amplitude(s, from, count, freq, rate);
  EXPECT_GT(at, 1000) << freq << " Hz";
  for (double other : {freq / 2, freq * 0.75, freq * 1.5, freq * 2})
    EXPECT_GT(at, 10 * tone_amplitude(s, from, count, other, rate)) << freq << " Hz against " << other;
}

// ---- The device ----

// The mixer opened on SDL's disk driver without the engine's loops, for the cases that
// need no handler; the samples are read once the device is closed.
class DiskSound : public EngineFixture {
 protected:
  void SetUp() override {
    g_error_count = 0;
    ASSERT_TRUE(log_open("tmlog.txt"));
    out_ = dir.path() + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out_.c_str(), 1);
    // What these cases hear is counted in samples written: the driver may write faster than
    // it would play (a buffer of 1024 samples every 4 ms instead of every 23).
    setenv("SDL_DISKAUDIODELAY", "4", 1);
    sound_open_device();
    ASSERT_TRUE(sound_on());
  }
  void TearDown() override {
    music_shutdown();
    sound_shutdown();
    unsetenv("SDL_DISKAUDIODELAY");
    log_close();
  }
  // Closes the device and reads what it wrote; the memory of every sound is back.
  Output finish() {
    music_shutdown();
    sound_shutdown();
    EXPECT_EQ(g_mem_live.load(), 0);
    return read_output(out_);
  }
  // Waits until the device has written `ms` more of output: under load the disk driver
  // falls behind the clock, so the output, not the clock, measures the time.
  void play_on_ms(int ms) {
    auto written = [&] {
      struct stat st;
      return stat(out_.c_str(), &st) == 0 ? long(st.st_size) : 0L;
    };
    long until = written() + long(ms) * 44100 / 1000 * 4;
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (written() < until && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(written(), until) << "the device stopped writing";
  }
  TempDir dir;
  std::string out_;
};

TEST_F(DiskSound, DeviceIsSixteenBitStereo) {
  SoundSpec spec = sound_spec();
  EXPECT_EQ(spec.rate, 44100);
  EXPECT_EQ(spec.channels, 2);
  EXPECT_EQ(spec.buffer, 1024);
}

TEST_F(DiskSound, MusicIsHeardAt880HzAndStopsWhenStopped) {
  music_play(sound_file("tone880.ogg").c_str(), -1);
  play_on_ms(600);
  music_stop();
  play_on_ms(400);
  Output out = finish();
  std::vector<Burst> heard = bursts(out.channel[0], 44100);
  ASSERT_EQ(heard.size(), 1u);
  expect_pitch(out.channel[0], heard[0], 880, 44100);
  expect_pitch(out.channel[1], heard[0], 880, 44100);
  double seconds = double(heard[0].end - heard[0].begin) / 44100;
  EXPECT_GT(seconds, 0.4);
  EXPECT_LT(seconds, 0.9) << "the music must stop when stopped, not at its end (2 s)";
  EXPECT_GT(double(out.channel[0].size() - heard[0].end) / 44100, 0.25) << "the device ran on, silent";
  EXPECT_TRUE(BoxLog::taken().empty());
}

// Paused, the music is silent and keeps its place: it plays on from there when resumed, so
// the 2 s track is heard in two parts that add up to it. Pausing and resuming without music,
// or twice over, does nothing.
TEST_F(DiskSound, PausedMusicIsSilentAndPlaysOnFromWhereItWas) {
  music_pause();
  music_resume();
  music_play(sound_file("tone880.ogg").c_str(), 0);
  play_on_ms(700);
  music_pause();
  music_pause();
  play_on_ms(800);
  music_resume();
  music_resume();
  play_on_ms(2500);
  Output out = finish();
  std::vector<Burst> heard = bursts(out.channel[0], 44100);
  ASSERT_EQ(heard.size(), 2u);
  double first = double(heard[0].end - heard[0].begin) / 44100;
  double gap = double(heard[1].begin - heard[0].end) / 44100;
  double second = double(heard[1].end - heard[1].begin) / 44100;
  EXPECT_GT(gap, 0.6) << "silent while paused";
  EXPECT_GT(first, 0.4);
  EXPECT_NEAR(first + second, 2.0, 0.1) << "resumed where it was, not from the start";
  expect_pitch(out.channel[0], heard[1], 880, 44100);
  EXPECT_TRUE(BoxLog::taken().empty());
}

// The 2 s tone, played once more for each loop: one burst as long as all the plays.
class MusicLoops : public DiskSound, public ::testing::WithParamInterface<int> {};

TEST_P(MusicLoops, PlayTheTrackOnceMoreForEach) {
  int loops = GetParam();
  music_play(sound_file("tone880.ogg").c_str(), loops);
  play_on_ms(2000 * (loops + 1) + 1000);
  Output out = finish();
  std::vector<Burst> heard = bursts(out.channel[0], 44100);
  ASSERT_EQ(heard.size(), 1u);
  double seconds = double(heard[0].end - heard[0].begin) / 44100;
  EXPECT_NEAR(seconds, 2.0 * (loops + 1), 0.1);
  EXPECT_GT(double(out.channel[0].size() - heard[0].end) / 44100, 0.5) << "then silence";
}

INSTANTIATE_TEST_SUITE_P(Counts, MusicLoops, ::testing::Values(0, 1, 2));

struct PanCase {
  const char* name;
  float pan;
  int loud, silent;  // channels
};

void PrintTo(const PanCase& c, std::ostream* os) { *os << c.name; }

class Pan : public DiskSound, public ::testing::WithParamInterface<PanCase> {};

TEST_P(Pan, PutsTheEffectInOneChannelOnly) {
  int beep = sound_load(sound_file("beep440.wav").c_str());
  ASSERT_GE(beep, 0);
  sound_play_ex(beep, 1, GetParam().pan);
  play_on_ms(500);
  Output out = finish();
  std::vector<Burst> heard = bursts(out.channel[GetParam().loud], 44100);
  ASSERT_EQ(heard.size(), 1u);
  expect_pitch(out.channel[GetParam().loud], heard[0], 440, 44100);
  EXPECT_NEAR(heard[0].peak, 16384, 300) << "full level on its side";
  EXPECT_EQ(peak(out.channel[GetParam().silent]), 0);
}

INSTANTIATE_TEST_SUITE_P(Sides, Pan,
                         ::testing::Values(PanCase{"Left", -1, 0, 1}, PanCase{"Right", 1, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two plays of the beep, 500 ms apart: the second's level against the first's.
struct LevelCase {
  const char* name;
  void (*second)(int beep);
  double ratio;
  const char* error;  // the one box expected, or null
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class Level : public DiskSound, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(Level, ScalesTheAmplitude) {
  int beep = sound_load(sound_file("beep440.wav").c_str());
  ASSERT_GE(beep, 0);
  sound_play_ex(beep, 0.5, 0);
  play_on_ms(500);
  GetParam().second(beep);
  play_on_ms(500);
  Output out = finish();
  for (int c = 0; c < 2; c++) {
    std::vector<Burst> heard = bursts(out.channel[c], 44100);
    EXPECT_NEAR(heard.at(0).peak, 8192, 300);
    if (GetParam().ratio == 0) {
      EXPECT_EQ(heard.size(), 1u) << "silence";
      continue;
    }
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NEAR(double(heard[1].peak) / heard[0].peak, GetParam().ratio, GetParam().ratio * 0.1) << c;
    expect_pitch(out.channel[c], heard[1], 440, 44100);
  }
  std::vector<std::string> want;
  if (GetParam().error) want.push_back(GetParam().error);
  EXPECT_EQ(BoxLog::taken(), want);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, Level,
    ::testing::Values(LevelCase{"FullVolumeDoubles", [](int b) { sound_play(b); }, 2.0, nullptr},
                      LevelCase{"HalfOfHalf", [](int b) { sound_play_ex(b, 0.5, 0); }, 1.0, nullptr},
                      LevelCase{"EffectsVolumeHalves",
                                [](int b) {
                                  sound_set_volume(0.5);
                                  sound_play_ex(b, 0.5, 0);
                                },
                                0.5, nullptr},
                      LevelCase{"QuarterHalves", [](int b) { sound_play_ex(b, 0.25, 0); }, 0.5, nullptr},
                      LevelCase{"AboveOneIsClampedToOne", [](int b) { sound_play_ex(b, 4, 0); }, 2.0,
                                "Sound volume outside 0 to 1: clamped."},
                      LevelCase{"BelowZeroIsClampedToSilence", [](int b) { sound_play_ex(b, -1, 0); }, 0.0,
                                "Sound volume outside 0 to 1: clamped."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Refusals ----

// The mixer on SDL's dummy driver: a device that discards what it is given.
class SoundErrors : public EngineFixture {
 protected:
  void SetUp() override {
    g_error_count = 0;
    ASSERT_TRUE(log_open("tmlog.txt"));
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sound_open_device();
    ASSERT_TRUE(sound_on());
  }
  void TearDown() override {
    music_shutdown();
    sound_shutdown();
    EXPECT_EQ(g_mem_live.load(), 0);
    log_close();
  }
  std::vector<std::string> log_lines() {
    log_lock();
    fflush(g_log);
    log_unlock();
    return split_lines(read_file("tmlog.txt"));
  }
  TempDir dir;
};

std::string beep_bytes() { return read_file(sound_file("beep440.wav")); }

void write_bytes(const char* path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }

// A canonical 44-byte header: RIFF, WAVE, a 16-byte format chunk, a data chunk.
std::string wav_header(uint16_t tag, uint16_t channels, uint32_t data_size, uint32_t rate = 22050,
                       uint16_t bits = 16) {
  uint16_t block = uint16_t(channels * ((bits + 7) / 8));
  return "RIFF" + le32(36 + data_size) + "WAVE" + "fmt " + le32(16) + le16(tag) + le16(channels) + le32(rate) +
         le32(rate * block) + le16(block) + le16(bits) + "data" + le32(data_size);
}

// A whole WAV of `data_size` bytes of data (each byte 0x80: silence in 8 bits, near it in more).
std::string wav_file(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t data_size) {
  return wav_header(tag, channels, data_size, rate, bits) + std::string(data_size, '\x80');
}

// ---- OGG files made from the test tone, its headers changed ----

// The checksum of an Ogg page: CRC-32 of polynomial 0x04C11DB7, unreflected, over the
// page with its checksum field zero. The decoder skips a page whose checksum is wrong.
uint32_t ogg_crc(const std::string& page) {
  uint32_t crc = 0;
  for (unsigned char c : page) {
    crc ^= uint32_t(c) << 24;
    for (int k = 0; k < 8; k++) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

struct OggPage {
  size_t at, size;
};

std::vector<OggPage> ogg_pages(const std::string& file) {
  std::vector<OggPage> pages;
  for (size_t at = 0; at + 27 <= file.size();) {
    size_t segments = uint8_t(file[at + 26]), size = 27 + segments;
    for (size_t i = 0; i < segments; i++) size += uint8_t(file[at + 27 + i]);
    pages.push_back({at, size});
    at += size;
  }
  return pages;
}

void ogg_seal(std::string* file, const OggPage& page) {
  file->replace(page.at + 22, 4, std::string(4, '\0'));
  file->replace(page.at + 22, 4, le32(ogg_crc(file->substr(page.at, page.size))));
}

// tone880.ogg (mono, 2 s at 44100 Hz) with the rate its Vorbis header states, and, when
// given, the granule position (the sample count) its last page states.
std::string tone_ogg(uint32_t rate, int64_t last_granule = -1) {
  std::string file = read_file(sound_file("tone880.ogg"));
  std::vector<OggPage> pages = ogg_pages(file);
  size_t header = pages[0].at + 27 + uint8_t(file[pages[0].at + 26]);  // the first packet
  EXPECT_EQ(file.substr(header, 7), "\x01vorbis");
  file.replace(header + 12, 4, le32(rate));
  ogg_seal(&file, pages[0]);
  if (last_granule >= 0) {
    file.replace(pages.back().at + 6, 8, le32(uint32_t(last_granule)) + le32(uint32_t(last_granule >> 32)));
    ogg_seal(&file, pages.back());
  }
  return file;
}

struct BadFile {
  const char* name;
  const char* path;
  void (*make)(const char* path);
  bool music;              // music_play instead of sound_load
  const char* reason;      // the message's end, after the path
  bool reason_is_prefix;   // the decoder's own words follow
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class BadFiles : public SoundErrors, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFiles, AreRefusedWithOneErrorNamingTheFileAndReason) {
  const BadFile& c = GetParam();
  c.make(c.path);
  if (c.music) {
    music_play(c.path, -1);
  } else {
    EXPECT_EQ(sound_load(c.path), -1);
  }
  std::string want = std::string("Could not ") + (c.music ? "play music" : "load sound") + " '" + c.path + "': " +
                     c.reason;
  std::vector<std::string> boxes = BoxLog::taken();
  ASSERT_EQ(boxes.size(), 1u);
  if (c.reason_is_prefix) {
    EXPECT_EQ(boxes[0].rfind(want, 0), 0u) << boxes[0];
    EXPECT_EQ(boxes[0].back(), '.');
  } else {
    EXPECT_EQ(boxes[0], want + ".");
  }
  std::vector<std::string> lines = log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "**ERROR** " + boxes[0]), lines.end());
  EXPECT_EQ(g_mem_live.load(), 0) << "nothing kept";
  // Nothing else changed: a good sound takes the first slot.
  EXPECT_EQ(sound_load(sound_file("beep440.wav").c_str()), 0);
  EXPECT_EQ(BoxLog::taken().size(), 1u);
}

void make_nothing(const char*) {}
void make_folder(const char* path) { ASSERT_EQ(mkdir(path, 0755), 0); }
void make_fifo(const char* path) { ASSERT_EQ(mkfifo(path, 0644), 0); }
void make_cut_data(const char* path) { write_bytes(path, beep_bytes().substr(0, 44 + 1000)); }
void make_cut_header(const char* path) { write_bytes(path, beep_bytes().substr(0, 40)); }
void make_no_format(const char* path) { write_bytes(path, wav_header(1, 1, 4).substr(0, 12) + "data" + std::string("\4\0\0\0\0\0\0\0", 8)); }
void make_no_channels(const char* path) { write_bytes(path, wav_header(1, 0, 4) + std::string(4, '\0')); }
void make_no_data(const char* path) { write_bytes(path, wav_header(1, 1, 0).substr(0, 36)); }
void make_odd_encoding(const char* path) { write_bytes(path, wav_header(0x1234, 1, 64) + std::string(64, 'x')); }
void make_bad_ogg(const char* path) {
  std::string page = std::string("OggS\0\2", 6) + std::string(20, '\0') + std::string(1, '\1') + std::string(1, '\x40');
  write_bytes(path, page + std::string(64, 'q'));
}
void make_ogg_old_version(const char* path) { write_bytes(path, std::string("OggS\1\2", 6) + std::string(40, '\0')); }
void make_text(const char* path) { write_bytes(path, "this is not a sound\n"); }
// Mono 8-bit at 100 Hz: converted to the device, each byte becomes 1764 bytes.
void make_wav_100hz(const char* path) { write_bytes(path, wav_file(1, 1, 100, 8, 1 << 20)); }
void make_wav_12_bits(const char* path) { write_bytes(path, wav_file(1, 1, 22050, 12, 3000)); }
void make_wav_24_bits(const char* path) { write_bytes(path, wav_file(1, 2, 48000, 24, 6000)); }
void make_wav_float(const char* path) { write_bytes(path, wav_file(3, 1, 44100, 32, 4000)); }
void make_wav_9_channels(const char* path) { write_bytes(path, wav_file(1, 9, 22050, 16, 18 * 100)); }
// 8000 Hz mono 16-bit, 1.5 MB: 16.5 MB once at 44100 Hz in stereo.
void make_wav_too_long(const char* path) { write_bytes(path, wav_file(1, 1, 8000, 16, 1536 << 10)); }
void make_ogg_1hz(const char* path) { write_bytes(path, tone_ogg(1)); }
void make_ogg_top_rate(const char* path) { write_bytes(path, tone_ogg(2147483647)); }
// Ten million samples by its last page: 20 MB decoded, 40 MB converted.
void make_ogg_too_long(const char* path) { write_bytes(path, tone_ogg(44100, 10000000)); }
// Ten tones chained, then one that says 2147483647 Hz, 74 KB in: past the opening.
void make_ogg_chained_top_rate(const char* path) {
  std::string tone = read_file(sound_file("tone880.ogg")), chain;
  for (int i = 0; i < 10; i++) chain += tone;
  write_bytes(path, chain + tone_ogg(2147483647));
}
void make_empty(const char* path) { write_bytes(path, ""); }

INSTANTIATE_TEST_SUITE_P(
    Files, BadFiles,
    ::testing::Values(
        BadFile{"Missing", "missing.wav", make_nothing, false, "No such file or directory", false},
        BadFile{"Folder", "folder.wav", make_folder, false, "not a regular file", false},
        BadFile{"Fifo", "pipe.wav", make_fifo, false, "not a regular file", false},
        BadFile{"DevZero", "/dev/zero", make_nothing, false, "not a regular file", false},
        BadFile{"TruncatedData", "cut.wav", make_cut_data, false, "truncated WAV data", false},
        BadFile{"CutInAChunkHeader", "cut-header.wav", make_cut_header, false, "truncated WAV file", false},
        BadFile{"DataBeforeFormat", "no-format.wav", make_no_format, false, "WAV without a usable format chunk", false},
        BadFile{"NoChannels", "mute.wav", make_no_channels, false, "WAV without a usable format chunk", false},
        BadFile{"NoDataChunk", "no-data.wav", make_no_data, false, "WAV without data", false},
        BadFile{"UnknownEncoding", "odd.wav", make_odd_encoding, false,
                "WAV of an encoding or sample size the decoder does not read", false},
        BadFile{"TwelveBitWav", "twelve.wav", make_wav_12_bits, false,
                "WAV of an encoding or sample size the decoder does not read", false},
        BadFile{"TwentyFourBitWav", "deep.wav", make_wav_24_bits, false,
                "WAV of an encoding or sample size the decoder does not read", false},
        BadFile{"FloatWav", "float.wav", make_wav_float, false,
                "WAV of an encoding or sample size the decoder does not read", false},
        BadFile{"NineChannelWav", "nine.wav", make_wav_9_channels, false, "channel count outside 1 to 8", false},
        BadFile{"WavAt100Hz", "slow.wav", make_wav_100hz, false, "sample rate outside 4000 to 192000 Hz", false},
        BadFile{"WavOver16MBConverted", "long.wav", make_wav_too_long, false,
                "its samples would take more than 16 MB", false},
        BadFile{"OggAt1Hz", "slow.ogg", make_ogg_1hz, false, "sample rate outside 4000 to 192000 Hz", false},
        BadFile{"OggOf10MillionSamples", "long.ogg", make_ogg_too_long, false,
                "its samples would take more than 16 MB", false},
        BadFile{"CorruptOgg", "bad.ogg", make_bad_ogg, false, "corrupt data (", true},
        BadFile{"OggOfAnotherVersion", "v1.ogg", make_ogg_old_version, false, "damaged OGG page header", false},
        BadFile{"Text", "notes.txt", make_text, false, "not a WAV or OGG file", false},
        BadFile{"Empty", "empty.wav", make_empty, false, "not a WAV or OGG file", false},
        BadFile{"MusicMissing", "missing.ogg", make_nothing, true, "No such file or directory", false},
        BadFile{"MusicFolder", "folder.ogg", make_folder, true, "not a regular file", false},
        BadFile{"MusicFifo", "pipe.ogg", make_fifo, true, "not a regular file", false},
        BadFile{"MusicTruncatedWav", "cut.wav", make_cut_data, true, "truncated WAV data", false},
        BadFile{"MusicCorruptOgg", "bad.ogg", make_bad_ogg, true, "corrupt data (", true},
        BadFile{"MusicWavAt100Hz", "slow.wav", make_wav_100hz, true, "sample rate outside 4000 to 192000 Hz", false},
        BadFile{"MusicOggAt2147483647Hz", "fast.ogg", make_ogg_top_rate, true, "sample rate outside 4000 to 192000 Hz",
                false},
        BadFile{"MusicChainedOggAt2147483647Hz", "chain.ogg", make_ogg_chained_top_rate, true,
                "sample rate outside 4000 to 192000 Hz", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Files at the edges of what the check lets through load and play without a report: the
// decoder and the converter take every one of them whole (the sanitizers watch).
struct GoodFile {
  const char* name;
  std::string (*make)();
  bool music;
};

void PrintTo(const GoodFile& c, std::ostream* os) { *os << c.name; }

class GoodFiles : public SoundErrors, public ::testing::WithParamInterface<GoodFile> {};

TEST_P(GoodFiles, LoadAndPlayWithoutAReport) {
  write_bytes("edge", GetParam().make());
  if (GetParam().music) {
    music_play("edge", 0);
  } else {
    int sound = sound_load("edge");
    EXPECT_EQ(sound, 0);
    sound_play(sound);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the mixer takes a few buffers of it
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Edges, GoodFiles,
    ::testing::Values(
        // In the device's own format no conversion runs, and nothing decodes to no buffer.
        GoodFile{"EmptyDataChunk", [] { return wav_file(1, 2, 44100, 16, 0); }, false},
        // 4000 Hz 8-bit mono: 380000 frames are 16.0 MB at 44100 Hz in stereo.
        GoodFile{"SlowestRateUpTo16MB", [] { return wav_file(1, 1, 4000, 8, 380000); }, false},
        GoodFile{"FastestRateEightChannels", [] { return wav_file(1, 8, 192000, 16, 8 << 20); }, false},
        GoodFile{"A16MBFile", [] { return wav_file(1, 2, 44100, 16, (16 << 20) - 44); }, false},
        GoodFile{"MuLaw", [] { return wav_file(7, 1, 4000, 8, 380000); }, false},
        GoodFile{"OggAtTheSlowestRate", [] { return tone_ogg(4000); }, false},
        GoodFile{"OggAtTheFastestRate", [] { return tone_ogg(192000); }, false},
        GoodFile{"MusicAtTheSlowestRate", [] { return tone_ogg(4000); }, true},
        GoodFile{"MusicAtTheFastestRate", [] { return tone_ogg(192000); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each bad call reports once and changes nothing: the loaded sound still plays unreported.
struct BadCall {
  const char* name;
  void (*call)(int beep);  // beep: a loaded sound; beep + 1 was loaded and deleted
  const char* error;
};

void PrintTo(const BadCall& c, std::ostream* os) { *os << c.name; }

class BadCalls : public SoundErrors, public ::testing::WithParamInterface<BadCall> {};

TEST_P(BadCalls, ReportOnce) {
  int beep = sound_load(sound_file("beep440.wav").c_str());
  int gone = sound_load(sound_file("beep440.wav").c_str());
  ASSERT_EQ(beep, 0);
  ASSERT_EQ(gone, 1);
  sound_delete(gone);
  GetParam().call(beep);
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{GetParam().error});
  sound_play(beep);
  EXPECT_EQ(BoxLog::taken().size(), 1u);
}

// The setters' earlier names, kept for games, under the names they point to.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void effects_volume_earlier_name(float volume) { sound_volume(volume); }
void music_volume_earlier_name(float volume) { music_volume(volume); }
#pragma GCC diagnostic pop

INSTANTIATE_TEST_SUITE_P(
    Calls, BadCalls,
    ::testing::Values(
        BadCall{"PlayNegative", [](int) { sound_play(-1); }, "Sound -1 is not a loaded sound."},
        BadCall{"PlayPastTheTable", [](int) { sound_play(SOUND_MAX); }, "Sound 256 is not a loaded sound."},
        BadCall{"PlayNeverLoaded", [](int) { sound_play(7); }, "Sound 7 is not a loaded sound."},
        BadCall{"PlayDeleted", [](int b) { sound_play_ex(b + 1, 1, 0); }, "Sound 1 is not a loaded sound."},
        BadCall{"DeleteDeleted", [](int b) { sound_delete(b + 1); }, "Sound 1 is not a loaded sound."},
        BadCall{"DeletePastTheTable", [](int) { sound_delete(1000); }, "Sound 1000 is not a loaded sound."},
        BadCall{"PanPastRight", [](int b) { sound_play_ex(b, 1, 1.5f); }, "Sound pan outside -1 to 1: clamped."},
        BadCall{"PanNaN", [](int b) { sound_play_ex(b, 1, NAN); }, "Sound pan outside -1 to 1: clamped."},
        BadCall{"VolumeNaN", [](int b) { sound_play_ex(b, NAN, 0); }, "Sound volume outside 0 to 1: clamped."},
        BadCall{"EffectsVolumeAboveOne", [](int) { sound_set_volume(1.01f); }, "Sound volume outside 0 to 1: clamped."},
        BadCall{"MusicVolumeBelowZero", [](int) { music_set_volume(-0.1f); }, "Music volume outside 0 to 1: clamped."},
        // The setters' earlier names do the same.
        BadCall{"EffectsVolumeEarlierName", [](int) { effects_volume_earlier_name(1.01f); },
                "Sound volume outside 0 to 1: clamped."},
        BadCall{"MusicVolumeEarlierName", [](int) { music_volume_earlier_name(-0.1f); },
                "Music volume outside 0 to 1: clamped."},
        BadCall{"NoPath", [](int) { EXPECT_EQ(sound_load(nullptr), -1); }, "Could not load sound: no path given."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundErrors, AFullTableIsReportedOnceAndKeepsNothing) {
  std::string beep = sound_file("beep440.wav");
  for (int i = 0; i < SOUND_MAX; i++) ASSERT_EQ(sound_load(beep.c_str()), i);
  int live = g_mem_live.load();
  EXPECT_EQ(sound_load(beep.c_str()), -1);
  EXPECT_EQ(BoxLog::taken(), std::vector<std::string>{"Out of sound room."});
  EXPECT_EQ(g_mem_live.load(), live);
  sound_delete(100);
  EXPECT_EQ(sound_load(beep.c_str()), 100) << "a freed slot is used again";
}

// ---- The engine's run ----

class EngineSound : public EngineFixture {
 protected:
  void SetUp() override {
    g_error_count = 0;
  }
  std::vector<std::string> run_and_read_log() {
    engine_run();
    return split_lines(read_file("tmlog.txt"));
  }
  static void expect_clean_end(const std::vector<std::string>& lines) {
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "-- End of log --");
    int allocs = -1, frees = -2;
    ASSERT_EQ(sscanf(lines[lines.size() - 2].c_str(), "[MEMORY] %d allocations and %d frees", &allocs, &frees), 2);
    EXPECT_EQ(allocs, frees);
    for (const std::string& l : lines) EXPECT_EQ(l.find("**ERROR**"), std::string::npos) << l;
    EXPECT_TRUE(BoxLog::taken().empty());
    EXPECT_EQ(g_error_count.load(), 0);
  }
  TempDir dir;
};

std::atomic<int> g_beep{-2};
std::atomic<int> g_played{0};
std::atomic<int> g_frames{0};
Clock::time_point g_entered;  // written by the enter handler; read by handlers that follow it
int g_run_ms = 700;

void beep_enter() {
  g_entered = Clock::now();
  g_beep = sound_load(sound_file("beep440.wav").c_str());
}
int since_entered_ms() {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_entered).count());
}
void beep_update() {
  if (since_entered_ms() >= 200 && g_played.exchange(1) == 0) sound_play(g_beep.load());
}
void end_after_run_ms() {
  g_frames++;
  if (since_entered_ms() >= g_run_ms) g_running = 0;
}

TEST_F(EngineSound, AnEffectPlayedByAnUpdateHandlerIsHeardAt440Hz) {
  std::string out = dir.path() + "/out.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  g_played = 0;
  g_run_ms = 700;
  mode_create_2d(beep_enter, beep_update, nullptr, end_after_run_ms);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_EQ(g_beep.load(), 0);
  EXPECT_EQ(g_played.load(), 1);
  Output heard = read_output(out);
  for (int c = 0; c < 2; c++) {
    std::vector<Burst> b = bursts(heard.channel[c], 44100);
    ASSERT_EQ(b.size(), 1u);
    expect_pitch(heard.channel[c], b[0], 440, 44100);
    EXPECT_NEAR(double(b[0].end - b[0].begin) / 44100, 0.25, 0.01);
  }
  auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  // The device opens at the first load, in the enter handler, not at start-up.
  ASSERT_LT(at("[SOUND] Sound systems are go."), long(lines.size()));
  EXPECT_LT(at("[INPUT] Systems are go"), at("[SOUND] Sound systems are go."));
  EXPECT_EQ(lines[at("[SOUND] Sound systems are go.") + 1], "\t44100 Hz, 2 channels, 1024-sample buffer.");
  EXPECT_EQ(at("[SOUND] Loaded '" + sound_file("beep440.wav") + "' as sound 0."),
            at("[SOUND] Sound systems are go.") + 2);
  EXPECT_LT(at("xxxxxxxxxx  Engine terminated.  xxxxxxxxxx"), at("[SOUND] Sound systems shut down."));
  EXPECT_EQ(at("[SOUND] Sound systems shut down.") + 1, at("[VIDEO] Video systems shut down."));
  expect_clean_end(lines);
}

std::atomic<int> g_exit_deleted{0};
void keeper_enter() {
  g_entered = Clock::now();
  std::string beep = sound_file("beep440.wav");
  for (int i = 0; i < 3; i++) sound_load(beep.c_str());
  music_play(sound_file("tone880.ogg").c_str(), -1);
  sound_play(0);
  sound_play(1);
}
void keeper_exit() {
  // Exit handlers run before the mixer closes: releasing a sound here is fine.
  sound_delete(2);
  g_exit_deleted = 1;
}

TEST_F(EngineSound, ShutdownStopsTheMusicAndReleasesEverySoundAfterTheExitHandlers) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  g_run_ms = 300;
  mode_create_2d(keeper_enter, nullptr, nullptr, end_after_run_ms);
  mode_create_2d(nullptr, nullptr, keeper_exit, nullptr);
  mode_make_global(1);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_EQ(g_exit_deleted.load(), 1);
  EXPECT_FALSE(sound_on());
  expect_clean_end(lines);  // the sounds' blocks came back: each was released
  auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  EXPECT_LT(at("[SOUND] Sound systems shut down."), at("[VIDEO] Video systems shut down."));
}

// No audio device: one line, every call does nothing, the run ends cleanly.
std::atomic<int> g_silent_load{-2};
void silent_enter() {
  g_entered = Clock::now();
  g_silent_load = sound_load(sound_file("beep440.wav").c_str());
  sound_load("missing.wav");
  music_play(sound_file("tone880.ogg").c_str(), 0);
  music_play("missing.ogg", 0);
  sound_play(0);
  sound_play_ex(300, 9, -9);
  sound_set_volume(5);
  music_set_volume(-5);
  music_pause();
}
void silent_update() {
  sound_play(3);
  sound_delete(3);
  sound_stop_all();
  music_resume();
  music_stop();
}

TEST_F(EngineSound, WithoutADeviceSoundIsOffAndNothingFails) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  g_run_ms = 300;
  mode_create_2d(silent_enter, silent_update, nullptr, end_after_run_ms);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_EQ(g_silent_load.load(), -1);
  auto off = std::find(lines.begin(), lines.end(), "[SOUND] No audio device: sound is off.");
  ASSERT_NE(off, lines.end());
  EXPECT_EQ(*(off - 1), "[INPUT] Systems are go");
  ASSERT_NE(off + 1, lines.end());
  EXPECT_EQ((off + 1)->rfind("\t", 0), 0u);
  EXPECT_GT((off + 1)->size(), 1u) << "SDL's reason";
  int sound_lines = 0;
  for (const std::string& l : lines) sound_lines += l.rfind("[SOUND]", 0) == 0;
  EXPECT_EQ(sound_lines, 1);
  expect_clean_end(lines);
}

// Both threads at once: the logic thread loads, plays and deletes while the main thread
// plays a kept sound and turns the volumes; nothing is reported and nothing is lost.
std::atomic<int> g_cycles{0};
void busy_enter() {
  g_entered = Clock::now();
  g_beep = sound_load(sound_file("beep440.wav").c_str());
  music_play(sound_file("tone880.ogg").c_str(), -1);
}
void busy_update() {
  if (g_cycles.load() >= 300) return;
  int s = sound_load(sound_file("beep440.wav").c_str());
  sound_play_ex(s, 0.5f, (g_cycles % 3) - 1.0f);
  if (g_cycles % 4 == 0) sound_stop_all();
  sound_delete(s);
  g_cycles++;
}
void busy_draw() {
  sound_play(g_beep.load());
  sound_set_volume((g_frames % 2) ? 1.0f : 0.25f);
  music_set_volume((g_frames % 3) / 2.0f);
  if (++g_frames >= 30 && g_cycles.load() >= 300) g_running = 0;
  if (since_entered_ms() > 20000) g_running = 0;  // a stall: the counts below tell
}

TEST_F(EngineSound, BothThreadsPlayLoadAndDeleteAtOnce) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  mode_create_2d(busy_enter, busy_update, nullptr, busy_draw);
  std::vector<std::string> lines = run_and_read_log();
  EXPECT_EQ(g_cycles.load(), 300);
  EXPECT_GE(g_frames.load(), 30);
  expect_clean_end(lines);
}

}  // namespace

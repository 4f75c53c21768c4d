// libFuzzer target: the sound file check on any bytes, on the whole file (an effect, its
// sizes bounded; music) and on its opening only (music), and the check of a stretch past
// a streamed file's opening, each from a heap block of exactly the bytes it may read. A
// pass has no reason and a failure has one; a WAV that passes whole has its data chunk
// within the file; what passes as an effect passes as music.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/sound/sound_check.h"

namespace {

void fuzz_check(bool ok) {
  if (!ok) abort();
}

// The device the engine opens: 44100 Hz, two channels of 16 bits.
constexpr SoundTarget kEffect = {44100, 2, 2, true}, kMusic = {44100, 2, 2, false};

SoundCheck check_copy(const uint8_t* data, size_t have, uint64_t total, const SoundTarget& target) {
  uint8_t* copy = static_cast<uint8_t*>(malloc(have ? have : 1));
  if (have) memcpy(copy, data, have);
  SoundCheck result = sound_check(copy, have, total, target);
  free(copy);
  bool pass = result == SOUND_CHECK_WAV || result == SOUND_CHECK_OGG;
  fuzz_check(pass == (sound_check_reason(result) == nullptr));
  return result;
}

uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The first "data" chunk on the chunk chain fits the file.
bool data_fits(const uint8_t* data, size_t size) {
  uint64_t pos = 12;
  while (pos + 8 <= size) {
    uint32_t length = u32(data + pos + 4);
    if (memcmp(data + pos, "data", 4) == 0) return length <= size - (pos + 8);
    pos += 8 + uint64_t(length) + (length & 1);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SoundCheck whole = check_copy(data, size, size, kEffect);
  if (whole == SOUND_CHECK_WAV) fuzz_check(data_fits(data, size));
  // What an effect passes, music passes: its bounds are the effect's without the sizes.
  SoundCheck music = check_copy(data, size, size, kMusic);
  if (whole == SOUND_CHECK_WAV || whole == SOUND_CHECK_OGG) fuzz_check(music == whole);
  check_copy(data, size / 2, size, kMusic);
  check_copy(data, size, uint64_t(size) + 4096, kMusic);  // a file that grew past what was read
  // A stretch of a streamed file past its opening, read from a block of its own size.
  uint8_t* stretch = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (size) memcpy(stretch, data, size);
  SoundCheck rest = sound_check_ogg_stretch(stretch, size);
  free(stretch);
  fuzz_check(rest == SOUND_CHECK_OGG || sound_check_reason(rest) != nullptr);
  return 0;
}

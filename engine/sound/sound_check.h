// The check a sound file's bytes pass before they reach the decoder: a RIFF/WAVE file
// whose chunks fit the file, with its format before its data and all of its data present,
// or an OGG stream opening with a page header. No SDL: the fuzzer runs it alone.
#pragma once
#include <cstddef>
#include <cstdint>

enum SoundCheck {
  SOUND_CHECK_WAV,
  SOUND_CHECK_OGG,
  SOUND_CHECK_UNKNOWN,     // neither a RIFF/WAVE nor an OGG file
  SOUND_CHECK_BAD_WAV,     // a chunk header cut short or a chunk past the file's end
  SOUND_CHECK_BAD_FORMAT,  // no usable format chunk before the data
  SOUND_CHECK_NO_DATA,     // no data chunk within the bytes given
  SOUND_CHECK_CUT_DATA,    // a data chunk longer than the bytes left in the file
  SOUND_CHECK_BAD_OGG,     // "OggS" with a page header cut short or of an unknown version
};

// bytes: the first `have` bytes of a file of `total` bytes (have <= total; all of it for
// an effect, the opening of a streamed music file). Reads nothing past bytes + have.
SoundCheck sound_check(const uint8_t* bytes, size_t have, uint64_t total);

// The reason a check failed, for an error line ("truncated WAV data"); null for a pass.
const char* sound_check_reason(SoundCheck result);

// The check a sound file's bytes pass before they reach the decoder: a RIFF/WAVE file
// whose chunks fit the file, with its format before its data and all of its data present,
// or an OGG stream opening with a page header; and what decoding will make of it bounded:
// the sample rate, the channels, the encoding and sample size, and for an effect, decoded
// whole into memory, the size of its samples before and after the conversion to the
// device's format. No SDL: the fuzzer runs it alone.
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
  SOUND_CHECK_BAD_RATE,    // a sample rate outside SOUND_RATE_MIN .. SOUND_RATE_MAX
  SOUND_CHECK_BAD_CHANNELS,  // a channel count outside 1 .. SOUND_CHANNELS_MAX
  SOUND_CHECK_BAD_SAMPLES,   // a WAV encoding or sample size the decoder does not read
  SOUND_CHECK_TOO_LONG,      // an effect whose samples would pass SOUND_EFFECT_MAX_BYTES
};

// The rates the converter is asked to bridge: far slower rates multiply the samples by
// the ratio (1 Hz to 44100 Hz makes 44100 of each), far faster ones overflow its sizes.
constexpr uint32_t SOUND_RATE_MIN = 4000;
constexpr uint32_t SOUND_RATE_MAX = 192000;
constexpr uint32_t SOUND_CHANNELS_MAX = 8;  // 7.1, the most the converter takes
// An effect's file, and its samples decoded and converted to the device's format, each
// at most this many bytes.
constexpr uint64_t SOUND_EFFECT_MAX_BYTES = 16u << 20;

// What the samples become: the device's format, and whether the file is an effect,
// decoded whole at once (its sizes bounded), or music, streamed a buffer at a time.
struct SoundTarget {
  uint32_t rate;          // the device's samples a second
  uint32_t channels;      // the device's channels
  uint32_t sample_bytes;  // bytes of one channel's sample on the device (2: 16-bit)
  bool effect;
};

// bytes: the first `have` bytes of a file of `total` bytes (have <= total; all of it for
// an effect, the opening of a streamed music file). Reads nothing past bytes + have.
SoundCheck sound_check(const uint8_t* bytes, size_t have, uint64_t total, const SoundTarget& target);

// A streamed OGG file past its opening: chained streams may start anywhere, each with a
// rate and channels of its own. `bytes` is a stretch of the file that starts no later than
// SOUND_OGG_OVERLAP bytes before the end of the stretch checked before it; every stream
// header that begins in it and fits it is checked. SOUND_CHECK_OGG when all pass.
constexpr size_t SOUND_OGG_OVERLAP = 27 + 255 + 30;  // a page header, its segments, a Vorbis header
SoundCheck sound_check_ogg_stretch(const uint8_t* bytes, size_t have);

// The reason a check failed, for an error line ("truncated WAV data"); null for a pass.
const char* sound_check_reason(SoundCheck result);

#include "engine/sound/sound_check.h"

#include <cstring>

static uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A format chunk the decoder can start from: channels, a rate and a block size.
static bool wav_format_usable(const uint8_t* body, uint32_t size) {
  if (size < 16) return false;
  return read_u16(body + 2) != 0 && read_u32(body + 4) != 0 && read_u16(body + 12) != 0;
}

// Walks the chunks after "RIFF....WAVE". Sizes are counted in 64 bits: a size near 4 GB
// must not wrap the position back into the file.
static SoundCheck wav_walk(const uint8_t* bytes, size_t have, uint64_t total) {
  uint64_t pos = 12;
  bool format = false;
  for (;;) {
    if (pos == total) return format ? SOUND_CHECK_NO_DATA : SOUND_CHECK_BAD_FORMAT;
    if (pos + 8 > total) return SOUND_CHECK_BAD_WAV;
    // A music file is checked from its opening only: past it, what was seen decides.
    if (pos + 8 > have) return format ? SOUND_CHECK_WAV : SOUND_CHECK_BAD_FORMAT;
    const uint8_t* chunk = bytes + pos;
    uint32_t size = read_u32(chunk + 4);
    uint64_t body = pos + 8;
    if (memcmp(chunk, "data", 4) == 0) {
      if (!format) return SOUND_CHECK_BAD_FORMAT;
      return size > total - body ? SOUND_CHECK_CUT_DATA : SOUND_CHECK_WAV;
    }
    if (size > total - body) return SOUND_CHECK_BAD_WAV;
    if (memcmp(chunk, "fmt ", 4) == 0) {
      if (body + size <= have && !wav_format_usable(bytes + body, size)) return SOUND_CHECK_BAD_FORMAT;
      format = true;
    }
    // Chunks are padded to even sizes; a last pad byte a writer left out is forgiven.
    pos = body + size + (size & 1);
    if (pos > total) pos = total;
  }
}

// An OGG stream opens with a page header: "OggS", version 0, the first page's flag, and
// its segment table within the bytes.
static SoundCheck ogg_page(const uint8_t* bytes, size_t have) {
  if (have < 27 || bytes[4] != 0 || (bytes[5] & ~7) != 0 || !(bytes[5] & 2)) return SOUND_CHECK_BAD_OGG;
  if (27 + size_t(bytes[26]) > have) return SOUND_CHECK_BAD_OGG;
  return SOUND_CHECK_OGG;
}

SoundCheck sound_check(const uint8_t* bytes, size_t have, uint64_t total) {
  if (have > total) have = size_t(total);
  if (have >= 4 && memcmp(bytes, "OggS", 4) == 0) return ogg_page(bytes, have);
  if (have >= 4 && memcmp(bytes, "RIFF", 4) == 0) {
    if (have < 12) return SOUND_CHECK_BAD_WAV;
    if (memcmp(bytes + 8, "WAVE", 4) != 0) return SOUND_CHECK_UNKNOWN;
    return wav_walk(bytes, have, total);
  }
  return SOUND_CHECK_UNKNOWN;
}

const char* sound_check_reason(SoundCheck result) {
  switch (result) {
    case SOUND_CHECK_WAV:
    case SOUND_CHECK_OGG: return nullptr;
    case SOUND_CHECK_UNKNOWN: return "not a WAV or OGG file";
    case SOUND_CHECK_BAD_WAV: return "truncated WAV file";
    case SOUND_CHECK_BAD_FORMAT: return "WAV without a usable format chunk";
    case SOUND_CHECK_NO_DATA: return "WAV without data";
    case SOUND_CHECK_CUT_DATA: return "truncated WAV data";
    case SOUND_CHECK_BAD_OGG: return "damaged OGG page header";
  }
  return "unknown check result";
}

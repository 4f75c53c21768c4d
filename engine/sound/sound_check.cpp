#include "engine/sound/sound_check.h"

#include <algorithm>
#include <cstring>
#include <string_view>

static uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

static uint64_t read_u64(const uint8_t* p) { return uint64_t(read_u32(p)) | uint64_t(read_u32(p + 4)) << 32; }

// Channels and a rate the converter can take; SOUND_CHECK_WAV when they pass.
static SoundCheck sound_bound_layout(uint32_t channels, uint32_t rate) {
  if (channels < 1 || channels > SOUND_CHANNELS_MAX) return SOUND_CHECK_BAD_CHANNELS;
  if (rate < SOUND_RATE_MIN || rate > SOUND_RATE_MAX) return SOUND_CHECK_BAD_RATE;
  return SOUND_CHECK_WAV;
}

// An effect of `frames` frames of `channels` channels at `rate`, decoded to `decoded`
// bytes: both that and its samples converted to the device's format must fit the limit.
static bool sound_fits(uint64_t frames, uint64_t decoded, uint32_t rate, const SoundTarget& target) {
  if (frames > SOUND_EFFECT_MAX_BYTES || decoded > SOUND_EFFECT_MAX_BYTES) return false;
  // frames < 2^25 and a device rate < 2^32: the product fits 64 bits.
  uint64_t converted = (frames * target.rate + rate - 1) / rate;
  return converted * target.channels * target.sample_bytes <= SOUND_EFFECT_MAX_BYTES;
}

// ---- WAV ----

// The format chunk's fields, the encoding of WAVE_FORMAT_EXTENSIBLE read from its GUID.
struct WavFormat {
  uint32_t tag, channels, rate, block, bits;
};

enum : uint32_t { WAV_PCM = 1, WAV_MS_ADPCM = 2, WAV_ALAW = 6, WAV_MULAW = 7, WAV_IMA_ADPCM = 0x11 };

// A format chunk the decoder can start from (channels, a rate, a block size), of an
// encoding and sample size it reads (SDL 1.2's formats: 8 or 16-bit PCM; A-law and mu-law,
// MS and IMA ADPCM, decoded to 16 bits), within the converter's channels and rates.
static SoundCheck wav_format(const uint8_t* body, uint32_t size, WavFormat* f) {
  if (size < 16) return SOUND_CHECK_BAD_FORMAT;
  *f = {read_u16(body), read_u16(body + 2), read_u32(body + 4), read_u16(body + 12), read_u16(body + 14)};
  if (!f->channels || !f->rate || !f->block) return SOUND_CHECK_BAD_FORMAT;
  if (f->tag == 0xFFFE) f->tag = size >= 40 ? read_u16(body + 24) : 0;
  SoundCheck layout = sound_bound_layout(f->channels, f->rate);
  if (layout != SOUND_CHECK_WAV) return layout;
  bool known = f->tag == WAV_PCM                                   ? f->bits == 8 || f->bits == 16
               : f->tag == WAV_ALAW || f->tag == WAV_MULAW         ? f->bits == 8
               : f->tag == WAV_MS_ADPCM || f->tag == WAV_IMA_ADPCM ? f->bits == 4
                                                                   : false;
  return known ? SOUND_CHECK_WAV : SOUND_CHECK_BAD_SAMPLES;
}

// What `length` bytes of data decode to, at most: frames, and bytes (A-law, mu-law and
// ADPCM come out in 16 bits).
static bool wav_effect_fits(const WavFormat& f, uint64_t length, const SoundTarget& target) {
  uint64_t frames, sample_bytes = 2;
  if (f.tag == WAV_PCM) {
    frames = length / (f.channels * (f.bits / 8));
    sample_bytes = f.bits / 8;
  } else if (f.tag == WAV_ALAW || f.tag == WAV_MULAW) {
    frames = length / f.channels;
  } else {
    // ADPCM: two samples a byte, and a block's header holds at most as many as its bytes.
    frames = (length + f.block) * 2 / f.channels;
  }
  return sound_fits(frames, frames * f.channels * sample_bytes, f.rate, target);
}

// Walks the chunks after "RIFF....WAVE". Sizes are counted in 64 bits: a size near 4 GB
// must not wrap the position back into the file. The first format chunk is the one the
// decoder reads; any other must pass too.
static SoundCheck wav_walk(const uint8_t* bytes, size_t have, uint64_t total, const SoundTarget& target) {
  uint64_t pos = 12;
  bool format = false;
  WavFormat first{};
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
      if (size > total - body) return SOUND_CHECK_CUT_DATA;
      if (target.effect && !wav_effect_fits(first, size, target)) return SOUND_CHECK_TOO_LONG;
      return SOUND_CHECK_WAV;
    }
    if (size > total - body) return SOUND_CHECK_BAD_WAV;
    if (memcmp(chunk, "fmt ", 4) == 0) {
      // The fields read must lie in the bytes given (a music file's opening).
      if (body + std::min<uint32_t>(size, 40) > have) return SOUND_CHECK_BAD_FORMAT;
      WavFormat f{};
      SoundCheck result = wav_format(bytes + body, size, &f);
      if (result != SOUND_CHECK_WAV) return result;
      if (!format) first = f;
      format = true;
    }
    // Chunks are padded to even sizes; a last pad byte a writer left out is forgiven.
    pos = body + size + (size & 1);
    if (pos > total) pos = total;
  }
}

// ---- OGG ----

// The page header at `p`, `left` bytes before the end of the bytes given: its segment
// table within them, its body's length in *body.
static bool ogg_page_at(const uint8_t* p, size_t left, size_t* body) {
  if (left < 27 || memcmp(p, "OggS", 4) != 0 || p[4] != 0) return false;
  size_t segments = p[26];
  if (27 + segments > left) return false;
  *body = 0;
  for (size_t i = 0; i < segments; i++) *body += p[27 + i];
  return true;
}

// A Vorbis identification header opening the page at `p` (the first packet of a stream's
// first page, whole on that page): its channels and rate bounded. SOUND_CHECK_OGG for a
// page that opens no Vorbis stream, or one that passes.
static SoundCheck ogg_vorbis_header(const uint8_t* p, size_t left, uint32_t* channels, uint32_t* rate) {
  size_t segments = p[26], packet = 0, i = 0;
  if (!(p[5] & 2)) return SOUND_CHECK_OGG;
  while (i < segments && p[27 + i] == 255) packet += p[27 + i++];
  if (i == segments) return SOUND_CHECK_OGG;  // the packet goes on past the page: not a header
  packet += p[27 + i];
  const uint8_t* header = p + 27 + segments;
  if (packet < 30 || 27 + segments + 30 > left || memcmp(header, "\x01vorbis", 7) != 0) return SOUND_CHECK_OGG;
  *channels = header[11];
  *rate = read_u32(header + 12);
  SoundCheck layout = sound_bound_layout(*channels, *rate);
  return layout == SOUND_CHECK_WAV ? SOUND_CHECK_OGG : layout;
}

// The first page header from `p` on, before `end`: every "OggS" that opens one counts,
// nested ones too, since the decoder seeks into the file and takes the first page it
// finds there. Null when there is none.
static const uint8_t* ogg_next_page(const uint8_t* p, const uint8_t* end, size_t* body) {
  for (; end - p >= 4; p++) {
    size_t at = std::string_view(reinterpret_cast<const char*>(p), size_t(end - p)).find("OggS");
    if (at == std::string_view::npos) return nullptr;
    p += at;
    if (ogg_page_at(p, size_t(end - p), body)) return p;
  }
  return nullptr;
}

SoundCheck sound_check_ogg_stretch(const uint8_t* bytes, size_t have) {
  const uint8_t* end = bytes + have;
  uint32_t channels = 0, rate = 0;
  size_t body = 0;
  for (const uint8_t* p = bytes; (p = ogg_next_page(p, end, &body)); p++) {
    SoundCheck result = ogg_vorbis_header(p, size_t(end - p), &channels, &rate);
    if (result != SOUND_CHECK_OGG) return result;
  }
  return SOUND_CHECK_OGG;
}

// An OGG stream opens with a page header: "OggS", version 0, the first page's flag, and
// its segment table within the bytes. Every Vorbis stream header in the bytes is bounded.
// An effect's samples are bounded by the granule positions, which is what the decoder
// sizes its buffer by: each stream's length is a granule position of one of its pages,
// so the largest granule between one stream's first page and the next's, summed over
// the streams, bounds them all.
static SoundCheck ogg_check(const uint8_t* bytes, size_t have, const SoundTarget& target) {
  if (have < 27 || bytes[4] != 0 || (bytes[5] & ~7) != 0 || !(bytes[5] & 2)) return SOUND_CHECK_BAD_OGG;
  if (27 + size_t(bytes[26]) > have) return SOUND_CHECK_BAD_OGG;
  uint32_t most_channels = 0, least_rate = SOUND_RATE_MAX;
  uint64_t frames = 0, stream = 0;  // the granule sum so far, and the current stream's largest
  size_t body = 0;
  for (const uint8_t* p = bytes; (p = ogg_next_page(p, bytes + have, &body)); p++) {
    size_t left = size_t(bytes + have - p);
    uint32_t channels = 0, rate = 0;
    SoundCheck result = ogg_vorbis_header(p, left, &channels, &rate);
    if (result != SOUND_CHECK_OGG) return result;
    if (channels) most_channels = std::max(most_channels, channels), least_rate = std::min(least_rate, rate);
    if (p[5] & 2) {
      frames += std::min(stream, UINT64_MAX - frames);
      stream = 0;
    }
    // A granule position of -1 (no packet ends here) or below counts as none.
    uint64_t granule = read_u64(p + 6);
    if (27 + p[26] + body <= left && granule < (uint64_t(1) << 63)) stream = std::max(stream, granule);
  }
  frames += std::min(stream, UINT64_MAX - frames);
  // No Vorbis stream: the decoder refuses the file and decodes nothing.
  if (!target.effect || !most_channels) return SOUND_CHECK_OGG;
  if (frames > SOUND_EFFECT_MAX_BYTES) return SOUND_CHECK_TOO_LONG;  // before the products below
  return sound_fits(frames, frames * most_channels * 2, least_rate, target) ? SOUND_CHECK_OGG : SOUND_CHECK_TOO_LONG;
}

SoundCheck sound_check(const uint8_t* bytes, size_t have, uint64_t total, const SoundTarget& target) {
  if (have > total) have = size_t(total);
  if (have >= 4 && memcmp(bytes, "OggS", 4) == 0) return ogg_check(bytes, have, target);
  if (have >= 4 && memcmp(bytes, "RIFF", 4) == 0) {
    if (have < 12) return SOUND_CHECK_BAD_WAV;
    if (memcmp(bytes + 8, "WAVE", 4) != 0) return SOUND_CHECK_UNKNOWN;
    return wav_walk(bytes, have, total, target);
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
    case SOUND_CHECK_BAD_RATE: return "sample rate outside 4000 to 192000 Hz";
    case SOUND_CHECK_BAD_CHANNELS: return "channel count outside 1 to 8";
    case SOUND_CHECK_BAD_SAMPLES: return "WAV of an encoding or sample size the decoder does not read";
    case SOUND_CHECK_TOO_LONG: return "its samples would take more than 16 MB";
  }
  return "unknown check result";
}

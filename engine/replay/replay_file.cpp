#include "engine/replay/replay_file.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "engine/platform/file.h"

// ---- The layout ----
//
// Header, 44 bytes little-endian: "TMRC", version, seed (8), logic rate, window w and h,
// stage w and h, input words, then the CRC-32 of the 40 bytes before it.
// Chunk: its length (1 .. REPLAY_CHUNK_MAX), the CRC-32 of its bytes, then the bytes: the
// next piece of one raw deflate stream, ending at a flush point, so each chunk decodes to
// whole records.
// Records: one byte, then what it says.
//   0x10 | bits  a pass: 0x01 its step in milliseconds follows (varint); 0x02 its input
//                follows (the count of changed words, each as the gap from the last one
//                changed and the xor with its old value, then the text's length and bytes);
//                0x04 a check follows (4 bytes)
//   0x20 n       n plain passes: no step stored, no input changed, no check
//   0x30, 0x31   the entry step, the leave step
//   0x40 r n     the end: how the run ended (one byte) and how many passes it made

namespace {

constexpr char kMagic[4] = {'T', 'M', 'R', 'C'};
constexpr size_t kHeaderBytes = 44;
constexpr uint8_t OP_PASS = 0x10, PASS_TICKS = 0x01, PASS_INPUT = 0x02, PASS_CHECK = 0x04;
constexpr uint8_t OP_RUN = 0x20, OP_ENTRY = 0x30, OP_LEAVE = 0x31, OP_END = 0x40;
constexpr size_t kFlushBytes = 64 * 1024;  // pending records past this go out at once

void put_u32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(uint8_t(v >> (8 * i)));
}

void put_u64(std::vector<uint8_t>* out, uint64_t v) {
  for (int i = 0; i < 8; i++) out->push_back(uint8_t(v >> (8 * i)));
}

void put_varint(std::vector<uint8_t>* out, uint64_t v) {
  while (v >= 0x80) {
    out->push_back(uint8_t(v | 0x80));
    v >>= 7;
  }
  out->push_back(uint8_t(v));
}

uint32_t get_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t get_u64(const uint8_t* p) { return uint64_t(get_u32(p)) | uint64_t(get_u32(p + 4)) << 32; }

uint32_t crc(const uint8_t* p, size_t n) { return uint32_t(crc32(0L, p, uInt(n))); }

z_stream* zs(const ReplayWriter* w) { return static_cast<z_stream*>(w->zstream); }

// A cursor over the decoded stream that never reads past its end.
struct Cursor {
  const uint8_t* p;
  size_t size, at;
  bool byte(uint8_t* v) {
    if (at >= size) return false;
    *v = p[at++];
    return true;
  }
  bool varint(uint64_t* v) {
    *v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      uint8_t b;
      if (!byte(&b)) return false;
      *v |= uint64_t(b & 0x7F) << shift;
      if (!(b & 0x80)) return shift < 63 || b <= 1;
    }
    return false;
  }
  bool varint32(uint32_t* v) {
    uint64_t wide;
    if (!varint(&wide) || wide > UINT32_MAX) return false;
    *v = uint32_t(wide);
    return true;
  }
  bool u32(uint32_t* v) {
    if (size - at < 4) return false;
    *v = get_u32(p + at);
    at += 4;
    return true;
  }
};

// What one record holds beyond ReplayRecord: a pass's input changes are applied to
// `words` and its text put in `text` as it is read.
struct Decoded {
  ReplayRecord record;
  uint64_t run = 0;  // a run of plain passes: how many
  bool input = false;
};

// A pass's input: the changes are applied to `words` and the text put in `text`, when
// given (a peek reads past them alone). Every index is checked against `count`.
bool decode_input(Cursor* c, uint32_t count, uint32_t* words, std::string* text) {
  uint32_t changed, index = 0;
  if (!c->varint32(&changed) || changed > count) return false;
  for (uint32_t i = 0; i < changed; i++) {
    uint32_t gap, bits;
    if (!c->varint32(&gap) || !c->varint32(&bits)) return false;
    uint64_t at = uint64_t(index) + gap + (i > 0 ? 1 : 0);
    if (at >= count) return false;
    index = uint32_t(at);
    if (words) words[index] ^= bits;
  }
  uint32_t bytes;
  if (!c->varint32(&bytes) || bytes > REPLAY_TEXT_MAX || c->size - c->at < bytes) return false;
  if (text) text->assign(reinterpret_cast<const char*>(c->p + c->at), bytes);
  c->at += bytes;
  return true;
}

bool decode(Cursor* c, uint32_t count, uint32_t* words, std::string* text, Decoded* d) {
  uint8_t op;
  if (!c->byte(&op)) return false;
  d->record = ReplayRecord();
  d->run = 0;
  d->input = false;
  if ((op & 0xF8) == OP_PASS) {
    d->record.kind = REPLAY_PASS;
    if ((op & PASS_TICKS) && !c->varint32(&d->record.ticks)) return false;
    if (text) text->clear();
    if (op & PASS_INPUT) {
      if (!decode_input(c, count, words, text)) return false;
      d->input = true;
    }
    if (op & PASS_CHECK) {
      if (!c->u32(&d->record.check)) return false;
      d->record.has_check = true;
    }
    return true;
  }
  switch (op) {
    case OP_RUN:
      d->record.kind = REPLAY_PASS;
      return c->varint(&d->run) && d->run > 0;
    case OP_ENTRY:
      d->record.kind = REPLAY_ENTRY;
      return true;
    case OP_LEAVE:
      d->record.kind = REPLAY_LEAVE;
      return true;
    case OP_END: {
      uint8_t reason;
      if (!c->byte(&reason) || reason > REPLAY_END_SIGNAL || !c->varint(&d->record.end_passes)) return false;
      d->record.kind = REPLAY_END;
      d->record.end_reason = reason;
      return true;
    }
    default:
      return false;
  }
}

// ---- Writing ----

void write_run(ReplayWriter* w) {
  if (w->plain_run == 0) return;
  w->pending.push_back(OP_RUN);
  put_varint(&w->pending, w->plain_run);
  w->plain_run = 0;
}

bool write_raw(ReplayWriter* w, const uint8_t* bytes, size_t n) {
  if (w->failed) return false;
  if (n > 0 && fwrite(bytes, 1, n, w->file) != n) {
    w->failed = true;
    w->error = "could not write to the file";
    return false;
  }
  w->bytes += n;
  return true;
}

// Compresses the pending records with `flush` (Z_SYNC_FLUSH, or Z_FINISH at the end) and
// writes what came out as chunks.
bool write_chunks(ReplayWriter* w, int flush) {
  z_stream* z = zs(w);
  if (w->failed || !z) return false;
  std::vector<uint8_t> out(deflateBound(z, uLong(w->pending.size())) + 64);
  z->next_in = w->pending.data();
  z->avail_in = uInt(w->pending.size());
  int status;
  do {
    z->next_out = out.data();
    z->avail_out = uInt(std::min<size_t>(out.size(), REPLAY_CHUNK_MAX));
    status = deflate(z, flush);
    if (status == Z_STREAM_ERROR) {
      w->failed = true;
      w->error = "could not compress the records";
      return false;
    }
    size_t made = size_t(z->next_out - out.data());
    if (made > 0) {
      std::vector<uint8_t> head;
      put_u32(&head, uint32_t(made));
      put_u32(&head, crc(out.data(), made));
      if (!write_raw(w, head.data(), head.size()) || !write_raw(w, out.data(), made)) return false;
    }
  } while (z->avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  w->pending.clear();
  if (fflush(w->file) != 0) {
    w->failed = true;
    w->error = "could not write to the file";
  }
  return !w->failed;
}

}  // namespace

bool replay_write_open(ReplayWriter* w, const char* path, const ReplayHeader& header) {
  int why = 0;
  w->file = platform_create_binary(path, &why);
  if (!w->file) {
    w->error = std::string(path ? path : "(null)") + ": " + platform_open_reason(why);
    return false;
  }
  std::vector<uint8_t> head(kMagic, kMagic + 4);
  put_u32(&head, REPLAY_VERSION);
  put_u64(&head, header.seed);
  for (int32_t v : {header.logic_rate, header.window_w, header.window_h, header.stage_w, header.stage_h})
    put_u32(&head, uint32_t(v));
  put_u32(&head, header.words);
  put_u32(&head, crc(head.data(), head.size()));
  auto* z = new z_stream();
  if (deflateInit2(z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    delete z;
    fclose(w->file);
    w->file = nullptr;
    w->error = "could not start compressing";
    return false;
  }
  w->zstream = z;
  w->words.assign(header.words, 0);
  if (!write_raw(w, head.data(), head.size()) || fflush(w->file) != 0) {
    w->error = std::string(path) + ": could not write to the file";
    replay_write_abandon(w);
    return false;
  }
  return true;
}

void replay_write_pass(ReplayWriter* w, uint32_t ticks, const uint32_t* words, bool words_changed,
                       const char* text, uint32_t text_bytes, bool has_check, uint32_t check) {
  if (w->failed) return;
  // Which words changed since the last pass written: their gaps and xors.
  uint32_t changed = 0;
  std::vector<uint8_t> input;
  if (words_changed || text_bytes > 0) {
    std::vector<uint8_t> pairs;
    uint32_t last = 0;
    for (uint32_t i = 0; i < w->words.size(); i++) {
      if (words[i] == w->words[i]) continue;
      put_varint(&pairs, i - last - (changed > 0 ? 1 : 0));
      put_varint(&pairs, words[i] ^ w->words[i]);
      w->words[i] = words[i];
      last = i;
      changed++;
    }
    text_bytes = std::min(text_bytes, REPLAY_TEXT_MAX);
    if (changed > 0 || text_bytes > 0) {
      put_varint(&input, changed);
      input.insert(input.end(), pairs.begin(), pairs.end());
      put_varint(&input, text_bytes);
      input.insert(input.end(), text, text + text_bytes);
    }
  }
  if (ticks == 0 && input.empty() && !has_check) {
    w->plain_run++;
    return;
  }
  write_run(w);
  uint8_t op = OP_PASS | (ticks ? PASS_TICKS : 0) | (input.empty() ? 0 : PASS_INPUT) | (has_check ? PASS_CHECK : 0);
  w->pending.push_back(op);
  if (ticks) put_varint(&w->pending, ticks);
  w->pending.insert(w->pending.end(), input.begin(), input.end());
  if (has_check) put_u32(&w->pending, check);
  if (w->pending.size() >= kFlushBytes) replay_write_flush(w);
}

void replay_write_step(ReplayWriter* w, ReplayKind kind) {
  if (w->failed) return;
  write_run(w);
  w->pending.push_back(kind == REPLAY_ENTRY ? OP_ENTRY : OP_LEAVE);
}

bool replay_write_flush(ReplayWriter* w) {
  if (w->failed || !w->file) return false;
  write_run(w);
  if (w->pending.empty()) return true;
  return write_chunks(w, Z_SYNC_FLUSH);
}

bool replay_write_close(ReplayWriter* w, int end_reason, uint64_t passes) {
  if (!w->file) return false;
  if (!w->failed) {
    write_run(w);
    w->pending.push_back(OP_END);
    w->pending.push_back(uint8_t(end_reason));
    put_varint(&w->pending, passes);
    write_chunks(w, Z_FINISH);
  }
  bool ok = !w->failed;
  if (fclose(w->file) != 0 && ok) {
    w->error = "could not write to the file";
    ok = false;
  }
  w->file = nullptr;
  replay_write_abandon(w);
  return ok;
}

void replay_write_abandon(ReplayWriter* w) {
  if (w->file) fclose(w->file);
  w->file = nullptr;
  if (z_stream* z = zs(w)) {
    deflateEnd(z);
    delete z;
  }
  w->zstream = nullptr;
  w->pending.clear();
}

// ---- Reading ----

namespace {

bool read_header(const uint8_t* bytes, size_t size, ReplayHeader* h, std::string* error) {
  if (size < 4 || memcmp(bytes, kMagic, 4) != 0) {
    *error = "not a recording";
    return false;
  }
  if (size < kHeaderBytes) {
    *error = "the file ends inside its header";
    return false;
  }
  if (crc(bytes, kHeaderBytes - 4) != get_u32(bytes + kHeaderBytes - 4)) {
    *error = "its header is damaged";
    return false;
  }
  uint32_t version = get_u32(bytes + 4);
  if (version != REPLAY_VERSION) {
    *error = "a recording of version " + std::to_string(version) + ", which this engine does not read";
    return false;
  }
  h->seed = get_u64(bytes + 8);
  int32_t* fields[] = {&h->logic_rate, &h->window_w, &h->window_h, &h->stage_w, &h->stage_h};
  for (int i = 0; i < 5; i++) *fields[i] = int32_t(get_u32(bytes + 16 + 4 * i));
  h->words = get_u32(bytes + 36);
  if (h->logic_rate < 0 || h->words == 0 || h->words > REPLAY_WORDS_MAX) {
    *error = "its header is damaged";
    return false;
  }
  return true;
}

// Inflates the chunks into the stream; a last chunk cut short is left out, with a note.
bool read_chunks(ReplayReader* r, const uint8_t* bytes, size_t size, std::string* error) {
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) {
    *error = "could not start decompressing";
    return false;
  }
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
  size_t at = kHeaderBytes;
  bool finished = false;
  std::vector<uint8_t> out(64 * 1024);
  while (at < size && !finished) {
    if (size - at < 8) {
      r->note = "its last chunk is cut short";
      break;
    }
    uint32_t n = get_u32(bytes + at), sum = get_u32(bytes + at + 4);
    if (n == 0 || n > REPLAY_CHUNK_MAX) {
      *error = "damaged at byte " + std::to_string(at);
      return false;
    }
    if (size - at - 8 < n) {
      r->note = "its last chunk is cut short";
      break;
    }
    const uint8_t* chunk = bytes + at + 8;
    if (crc(chunk, n) != sum) {
      *error = "damaged at byte " + std::to_string(at);
      return false;
    }
    z.next_in = const_cast<uint8_t*>(chunk);
    z.avail_in = n;
    while (z.avail_in > 0 && !finished) {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      int status = inflate(&z, Z_SYNC_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        *error = "damaged at byte " + std::to_string(at);
        return false;
      }
      size_t made = out.size() - z.avail_out;
      if (r->stream.size() + made > REPLAY_STREAM_MAX) {
        *error = "larger than a recording may be";
        return false;
      }
      r->stream.insert(r->stream.end(), out.data(), out.data() + made);
      finished = status == Z_STREAM_END;
      if (status == Z_BUF_ERROR && made == 0) break;
    }
    at += 8 + size_t(n);
  }
  if (finished && at < size) {
    *error = "damaged: bytes follow the end of its records";
    return false;
  }
  return true;
}

// Walks every record once: each must decode, the end must come last, and the switches must
// be a run's: a mode is entered before the first pass, and one left is entered next (or the
// run ends there), as the engine makes its steps; a replay would wait for good for an entry
// the stream never gives. A stream without its end (a run cut short) is kept up to its last
// whole record.
bool check_records(ReplayReader* r, std::string* error) {
  Cursor c{r->stream.data(), r->stream.size(), 0};
  Decoded d;
  ReplayKind last = REPLAY_LEAVE;  // before the first record, as after a leave: an entry is due
  while (c.at < c.size) {
    size_t start = c.at;
    if (!decode(&c, r->header.words, nullptr, nullptr, &d)) {
      *error = "damaged: record " + std::to_string(start) + " of its stream cannot be read";
      return false;
    }
    if (last == REPLAY_LEAVE && d.record.kind != REPLAY_ENTRY && d.record.kind != REPLAY_END) {
      *error = "damaged: record " + std::to_string(start) + " of its stream is no entry into a mode, where one is due";
      return false;
    }
    last = d.record.kind;
    if (d.record.kind == REPLAY_PASS) {
      r->passes += d.run ? d.run : 1;
      r->checks += d.record.has_check ? 1 : 0;
    }
    if (d.record.kind == REPLAY_END) {
      if (c.at != c.size) {
        *error = "damaged: records follow its end";
        return false;
      }
      r->ended = true;
    }
  }
  if (!r->ended && r->note.empty()) r->note = "it stops without the end of its run";
  return true;
}

}  // namespace

bool replay_read(ReplayReader* r, const uint8_t* bytes, size_t size, std::string* error) {
  *r = ReplayReader();
  if (!read_header(bytes, size, &r->header, error) || !read_chunks(r, bytes, size, error) ||
      !check_records(r, error)) {
    *r = ReplayReader();
    return false;
  }
  r->words.assign(r->header.words, 0);
  return true;
}

bool replay_read_file(ReplayReader* r, const char* path, std::string* error) {
  uint64_t size = 0;
  int why = 0;
  FILE* file = platform_open_plain(path, &size, &why);
  std::string name = path ? path : "(null)";
  if (!file) {
    *error = name + ": " + platform_open_reason(why);
    return false;
  }
  std::vector<uint8_t> bytes;
  bool read = size <= REPLAY_STREAM_MAX;
  if (read) {
    bytes.resize(size_t(size));
    read = fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  fclose(file);
  if (!read) {
    *error = name + (size > REPLAY_STREAM_MAX ? ": larger than a recording may be" : ": could not be read");
    return false;
  }
  if (!replay_read(r, bytes.data(), bytes.size(), error)) {
    *error = name + ": " + *error;
    return false;
  }
  return true;
}

ReplayRecord replay_peek(const ReplayReader& r) {
  ReplayRecord plain;
  plain.kind = REPLAY_PASS;
  if (r.plain_left > 0) return plain;
  Cursor c{r.stream.data(), r.stream.size(), r.at};
  Decoded d;
  if (c.at >= c.size || !decode(&c, r.header.words, nullptr, nullptr, &d)) return ReplayRecord();
  return d.run > 0 ? plain : d.record;
}

ReplayRecord replay_next(ReplayReader* r) {
  r->words_changed = false;
  r->text.clear();
  if (r->plain_left > 0) {
    r->plain_left--;
    ReplayRecord plain;
    plain.kind = REPLAY_PASS;
    return plain;
  }
  Cursor c{r->stream.data(), r->stream.size(), r->at};
  Decoded d;
  if (c.at >= c.size || !decode(&c, r->header.words, r->words.data(), &r->text, &d)) return ReplayRecord();
  r->at = c.at;
  r->words_changed = d.input;
  if (d.run > 0) {
    r->plain_left = d.run - 1;
    d.record = ReplayRecord();
    d.record.kind = REPLAY_PASS;
  }
  return d.record;
}

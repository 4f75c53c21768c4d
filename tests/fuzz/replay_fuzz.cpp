// libFuzzer target: the recording reader on any bytes as the file. The checks: a file read
// whole is read to its end record by record, exactly as many passes and checks as the
// reader counted, every pass's text within its bound and its words as many as the header
// says; a file refused says why and holds nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/replay/replay_file.h"

namespace {

void fuzz_check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReplayReader r;
  std::string error;
  if (!replay_read(&r, data, size, &error)) {
    fuzz_check(!error.empty());
    fuzz_check(r.stream.empty() && r.passes == 0);
    return 0;
  }
  fuzz_check(r.header.words > 0 && r.header.words <= REPLAY_WORDS_MAX);
  fuzz_check(r.ended || !r.note.empty());
  uint64_t passes = 0, checks = 0;
  bool ended = false;
  for (;;) {
    ReplayRecord peeked = replay_peek(r);
    ReplayRecord record = replay_next(&r);
    fuzz_check(peeked.kind == record.kind);
    if (record.kind == REPLAY_EOF) break;
    fuzz_check(!ended);  // nothing after the end
    fuzz_check(r.words.size() == r.header.words);
    fuzz_check(r.text.size() <= REPLAY_TEXT_MAX);
    if (record.kind == REPLAY_PASS) {
      passes++;
      checks += record.has_check;
    }
    ended = record.kind == REPLAY_END;
  }
  fuzz_check(passes == r.passes && checks == r.checks && ended == r.ended);
  return 0;
}

// The recording file: a header, then chunks of one deflate stream, each with its length and
// CRC, flushed as the run goes so a run cut short keeps every chunk written before. The
// stream is a list of records: a logic pass (its time step when the rate is free, the
// input words that changed and the text typed, a check of the world), a run of plain
// passes, a mode switch's entry or leave step between two passes, and the end.
//
// Plain code with no engine state: the engine's recorder and player, the fuzz target and
// the tools use it alike. The reader trusts nothing in the file: every count and index is
// bounded before use, and a file that is not a whole recording is told apart from a
// recording whose tail was cut off (a crash), which still replays as far as it goes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint32_t REPLAY_VERSION = 1;
// Limits a reader holds a file to: a chunk, the decoded stream, the input words and the
// text one pass may carry.
constexpr uint32_t REPLAY_CHUNK_MAX = 1u << 20;
constexpr size_t REPLAY_STREAM_MAX = size_t{1} << 28;
constexpr uint32_t REPLAY_WORDS_MAX = 1u << 16;
constexpr uint32_t REPLAY_TEXT_MAX = 4096;

// What a run was, written once at its start.
struct ReplayHeader {
  uint64_t seed = 0;
  int32_t logic_rate = 0;  // passes a second; 0: free-running, every step stored
  int32_t window_w = 0, window_h = 0;
  int32_t stage_w = 0, stage_h = 0;
  uint32_t words = 0;  // input words a pass carries: a recording of another layout is refused
};

// How a run ended, as the end record keeps it.
constexpr int REPLAY_END_QUIT = 0;    // Escape, the window closed, engine_quit
constexpr int REPLAY_END_ERROR = 1;   // an error was reported
constexpr int REPLAY_END_SIGNAL = 2;  // SIGTERM or SIGINT

// One record of the stream, as the reader hands it out.
enum ReplayKind { REPLAY_PASS, REPLAY_ENTRY, REPLAY_LEAVE, REPLAY_END, REPLAY_EOF };
struct ReplayRecord {
  ReplayKind kind = REPLAY_EOF;
  uint32_t ticks = 0;      // pass: milliseconds since the previous pass began (free rate)
  bool has_check = false;  // pass: a check of the world follows it
  uint32_t check = 0;
  int end_reason = 0;      // end
  uint64_t end_passes = 0; // end: how many passes the run made
};

// ---- Writing ----

// The records of a run, built in memory and written in chunks. Not thread-safe: the engine
// calls it from the world's holder only.
struct ReplayWriter {
  FILE* file = nullptr;
  void* zstream = nullptr;       // z_stream, kept opaque to the header's users
  std::vector<uint8_t> pending;  // records not yet compressed
  std::vector<uint32_t> words;   // the input words of the last pass written
  uint64_t plain_run = 0;        // plain passes not yet written as a run
  uint64_t bytes = 0;            // bytes written to the file so far
  bool failed = false;           // a write failed: nothing more is written
  std::string error;
};

// Creates the file and writes the header; false with `error` set when it cannot.
bool replay_write_open(ReplayWriter* w, const char* path, const ReplayHeader& header);
// One pass: its step in milliseconds (free rate; 0 otherwise), the words it read, the text
// typed since the last pass, and a check when `has_check`.
void replay_write_pass(ReplayWriter* w, uint32_t ticks, const uint32_t* words, bool words_changed,
                       const char* text, uint32_t text_bytes, bool has_check, uint32_t check);
void replay_write_step(ReplayWriter* w, ReplayKind kind);  // REPLAY_ENTRY or REPLAY_LEAVE
// Compresses what is pending into one chunk and writes it through to the system.
bool replay_write_flush(ReplayWriter* w);
// The end record, the last chunk, the file closed. False when anything failed on the way.
bool replay_write_close(ReplayWriter* w, int end_reason, uint64_t passes);
// Closes the file without an end (a writer given up).
void replay_write_abandon(ReplayWriter* w);

// ---- Reading ----

// A whole recording, read and decoded, every record checked once; then read in order.
struct ReplayReader {
  ReplayHeader header;
  std::vector<uint8_t> stream;  // the decoded records
  size_t at = 0;                // the next record
  uint64_t passes = 0;          // passes the stream holds
  uint64_t checks = 0;          // checks among them
  bool ended = false;           // the stream closes with its end record
  std::string note;             // what a recording without its end lost ("the last chunk is cut short")
  // The reader's copy of what the next pass reads.
  std::vector<uint32_t> words;
  std::string text;   // the text typed since the previous pass
  uint64_t plain_left = 0;  // passes left of a run of plain ones
  bool words_changed = false;
};

// Reads `bytes` as a recording. False with `error` saying what is wrong ("not a recording",
// "damaged at byte 812") for a file that is none; a recording cut short is read as far as
// its whole chunks go, with `note` saying so and `ended` false.
bool replay_read(ReplayReader* r, const uint8_t* bytes, size_t size, std::string* error);
// The same from a file: its errors name the file.
bool replay_read_file(ReplayReader* r, const char* path, std::string* error);
// The next record without taking it.
ReplayRecord replay_peek(const ReplayReader& r);
// Takes the next record; for a pass, `words`, `text` and `words_changed` are then its own.
ReplayRecord replay_next(ReplayReader* r);

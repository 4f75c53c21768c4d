// Image pack reader: walks an .spk file ("SPK2", image count, pack name, image records)
// within a known byte budget and hands each record and frame to a sink. No OpenGL here,
// so the engine's loader, the pack tool and the fuzz target share one reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int PACK_NAME_MAX = 32;                // stored characters of a name field
constexpr uint32_t PACK_MAGIC = 0x324B5053u;     // "SPK2" read as one little-endian word
// Frames the engine's image table holds at once, all images together: outside an atlas each
// is a texture of its own, and a driver spends kilobytes on a texture however small.
constexpr uint32_t PACK_FRAMES_MAX = 65536;

enum PackStatus {
  PACK_OK,
  PACK_BAD_HEADER,  // wrong magic, or the file ends before the image count
  PACK_DAMAGED,     // a record (or the pack name) the file cannot back; see pack_read_record
  PACK_STOPPED,     // the sink refused to go on, or had no room for the next record
};

// An open pack and the bytes left in it. Reads never go past `left`, whatever the file says.
struct PackStream {
  FILE* file;
  uint64_t size;  // the whole file
  uint64_t left;
};

struct PackHeader {
  uint32_t count;
  char name[PACK_NAME_MAX];  // not terminated when 32 characters long
};

struct PackImage {
  char name[PACK_NAME_MAX];  // not terminated when 32 characters long
  uint32_t frames, width, height;
};

// Receives what the reader finds. Every callback may be null (then: go on).
struct PackSink {
  void* user;
  uint32_t max_side;                 // widest/tallest frame accepted; 0 = no limit
  void* (*alloc)(size_t size);       // one frame's buffer, zero-filled; null: calloc
  void (*release)(void* block);      // null: free
  bool (*room)(void* user);          // before a record; false stops the parse
  bool (*begin)(void* user, const PackImage* image);  // header checked; false stops
  bool (*frame)(void* user, const PackImage* image, uint32_t index, const uint8_t* pixels);
  void (*end)(void* user, const PackImage* image, bool complete);  // after begin, always
};

void pack_stream_init(PackStream* stream, FILE* file, uint64_t size);
bool pack_read_u32(PackStream* stream, uint32_t* value);
bool pack_read_bytes(PackStream* stream, void* buffer, size_t count);

// One name field into a 32-byte field (zero-filled first); extra characters up to the NUL
// are read and dropped. False when the file ends before the NUL.
bool pack_read_name(PackStream* stream, char field[PACK_NAME_MAX]);

PackStatus pack_read_header(PackStream* stream, PackHeader* header);

// Bytes of one frame, or false when the image breaks a limit: F x W x H x 4 or F x 4 past
// 32 bits, W or H above max_side (when nonzero), pixels past the end of the stream, or a
// texture-name array (F x 4 bytes) larger than the whole file: frames of zero pixels cost
// no bytes, so without that bound a tiny file could ask for billions of them.
bool pack_image_fits(const PackStream* stream, const PackImage* image, uint32_t max_side,
                     size_t* frame_bytes);

// One record: name, sizes, checks, then each frame through the sink, one buffer at a time.
// Nothing reaches the sink for a record found damaged before its pixels.
PackStatus pack_read_record(PackStream* stream, const PackSink* sink);

// The header and every record, asking sink->room before each: the one reader of the
// engine's loader, the pack tool and the fuzz target. PACK_BAD_HEADER leaves the header
// unread; any other status comes with the header filled in.
PackStatus pack_parse(PackStream* stream, const PackSink* sink, PackHeader* header);

/*
 * Walks a pack from its header through its records, handing each frame to the caller's sink one
 * buffer at a time. Control runs from pack_parse to pack_read_record to read_frames, and every
 * read ends in pack_read_bytes, which charges it to the stream's byte budget. The stream must
 * first be set up by pack_stream_init, and records can only be read in file order. The first
 * status other than PACK_OK ends the walk.
 */
#include "engine/image/pack.h"

#include <cstdlib>
#include <cstring>

void pack_stream_init(PackStream* stream, FILE* file, uint64_t size) {
  stream->file = file;
  stream->size = size;
  stream->left = size;
}

bool pack_read_bytes(PackStream* stream, void* buffer, size_t count) {
  // Refusing before the read leaves the file position and the budget untouched, and keeps the
  // subtraction below from wrapping.
  if (count > stream->left) return false;
  if (count == 0) return true;
  size_t got = fread(buffer, 1, count, stream->file);
  stream->left -= got;
  // A short read (the file shrank, or is not a plain file) counts as the end.
  if (got != count) stream->left = 0;
  return got == count;
}

bool pack_read_u32(PackStream* stream, uint32_t* value) {
  // Built byte by byte, so the host's byte order does not matter: 2C 01 00 00 gives 300. On
  // failure *value keeps what it held.
  uint8_t b[4];
  if (!pack_read_bytes(stream, b, 4)) return false;
  *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

bool pack_read_name(PackStream* stream, char field[PACK_NAME_MAX]) {
  memset(field, 0, PACK_NAME_MAX);
  int stored = 0;
  for (;;) {
    char c;
    if (!pack_read_bytes(stream, &c, 1)) return false;
    if (c == '\0') return true;
    if (stored < PACK_NAME_MAX) field[stored++] = c;
  }
}

PackStatus pack_read_header(PackStream* stream, PackHeader* header) {
  uint32_t magic = 0;
  memset(header, 0, sizeof *header);
  if (!pack_read_u32(stream, &magic) || magic != PACK_MAGIC) return PACK_BAD_HEADER;
  if (!pack_read_u32(stream, &header->count)) return PACK_BAD_HEADER;
  if (!pack_read_name(stream, header->name)) return PACK_DAMAGED;
  return PACK_OK;
}

bool pack_image_fits(const PackStream* stream, const PackImage* image, uint32_t max_side,
                     size_t* frame_bytes) {
  uint32_t frame, all, names;
  // Each product is checked on its own because a wrapped one could look small: 32768 x 32768
  // passes here as 2^30, but times 4 it reaches 2^32 and is refused.
  if (__builtin_mul_overflow(image->width, image->height, &frame)) return false;
  if (__builtin_mul_overflow(frame, 4u, &frame)) return false;
  if (__builtin_mul_overflow(frame, image->frames, &all)) return false;
  if (__builtin_mul_overflow(image->frames, 4u, &names)) return false;
  if (max_side && (image->width > max_side || image->height > max_side)) return false;
  if (all > stream->left || names > stream->size) return false;
  *frame_bytes = frame;
  return true;
}

static void* sink_alloc(const PackSink* sink, size_t size) {
  // One byte is asked for when the size is 0, since calloc may return null for an empty block and
  // that would look like a failure.
  return sink->alloc ? sink->alloc(size) : calloc(1, size ? size : 1);
}

static void sink_release(const PackSink* sink, void* block) {
  if (sink->release)
    sink->release(block);
  else
    free(block);
}

// The frames of an image whose header passed the checks; false with the status that stops.
static bool read_frames(PackStream* stream, const PackSink* sink, const PackImage* image,
                        size_t bytes, PackStatus* status) {
  // A null buffer is an error only when bytes are needed; a sink's own alloc may return null for
  // an empty frame, and its release then receives that null.
  for (uint32_t j = 0; j < image->frames; j++) {
    uint8_t* pixels = static_cast<uint8_t*>(sink_alloc(sink, bytes));
    if (!pixels && bytes) {
      *status = PACK_STOPPED;
      return false;
    }
    if (!pack_read_bytes(stream, pixels, bytes)) {
      sink_release(sink, pixels);
      *status = PACK_DAMAGED;
      return false;
    }
    bool go_on = !sink->frame || sink->frame(sink->user, image, j, pixels);
    // Released whether or not the sink goes on, so a sink that wants the pixels later must copy
    // them during the callback.
    sink_release(sink, pixels);
    if (!go_on) {
      *status = PACK_STOPPED;
      return false;
    }
  }
  return true;
}

PackStatus pack_read_record(PackStream* stream, const PackSink* sink) {
  PackImage image;
  size_t bytes = 0;
  if (!pack_read_name(stream, image.name)) return PACK_DAMAGED;
  if (!pack_read_u32(stream, &image.frames) || !pack_read_u32(stream, &image.width) ||
      !pack_read_u32(stream, &image.height))
    return PACK_DAMAGED;
  if (!pack_image_fits(stream, &image, sink->max_side, &bytes)) return PACK_DAMAGED;
  // When begin refuses, end is not called; once it accepts, end runs even after a failed frame,
  // with complete false, so the sink can undo its work.
  if (sink->begin && !sink->begin(sink->user, &image)) return PACK_STOPPED;
  PackStatus status = PACK_OK;
  bool complete = read_frames(stream, sink, &image, bytes, &status);
  if (sink->end) sink->end(sink->user, &image, complete);
  return status;
}

PackStatus pack_parse(PackStream* stream, const PackSink* sink, PackHeader* header) {
  PackStatus status = pack_read_header(stream, header);
  // The count needs no limit of its own: a record takes at least 13 bytes (a NUL and three words),
  // so an inflated count runs out of budget and ends as PACK_DAMAGED.
  for (uint32_t i = 0; status == PACK_OK && i < header->count; i++)
    status = sink->room && !sink->room(sink->user) ? PACK_STOPPED : pack_read_record(stream, sink);
  return status;
}

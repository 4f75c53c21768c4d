// The state a game publishes for its draw handlers: three buffers that change hands through
// one atomic index, so neither side ever waits. The world's holder writes the back buffer;
// when it lets the world go (the host commits), the back buffer and the middle one trade
// places, and the middle is marked fresh. The main thread, reading, trades its front buffer
// for a fresh middle one and copies from its front buffer, which nobody else touches. Each
// copy is thus of one whole publication, the last one committed when the read began.
#include <cstring>

#include "engine/core/core_internal.h"

namespace {

constexpr unsigned kFresh = 4;  // in the middle index: committed since the reader last took it
constexpr unsigned kIndex = 3;

struct PublishSlot {
  uint32_t size;  // 0: nothing published into it yet
  unsigned char bytes[ENGINE_PUBLISH_MAX];
};

struct StateBuffers {
  PublishSlot slots[3];
  unsigned back;                // the world holder's, handed over with the world
  bool written;                 // the back buffer holds a publication not yet committed
  std::atomic<unsigned> middle;  // a slot's index, and kFresh
  unsigned front;               // the main thread's
  unsigned last;                // the world holder's: the slot committed last (kNone before)
};

constexpr unsigned kNone = 3;
StateBuffers s_state_published = {{}, 0, false, {1}, 2, kNone};

}  // namespace

void engine_publish_reset() {
  for (PublishSlot& slot : s_state_published.slots) slot.size = 0;
  s_state_published.back = 0;
  s_state_published.written = false;
  s_state_published.middle.store(1);
  s_state_published.front = 2;
  s_state_published.last = kNone;
}

void engine_publish_bytes(const void* state, size_t size) {
  if (!engine_world_held()) {
    engine_error("engine_publish from a thread that does not hold the world.");
    return;
  }
  if (!state || size == 0 || size > ENGINE_PUBLISH_MAX) {
    engine_error("engine_publish takes a state of 1 to 4096 bytes.");
    return;
  }
  PublishSlot& slot = s_state_published.slots[s_state_published.back];
  memcpy(slot.bytes, state, size);
  slot.size = static_cast<uint32_t>(size);
  s_state_published.written = true;
}

void engine_publish_commit() {
  if (!s_state_published.written) return;
  s_state_published.written = false;
  s_state_published.last = s_state_published.back;
  s_state_published.back = s_state_published.middle.exchange(s_state_published.back | kFresh, std::memory_order_acq_rel) & kIndex;
}

// Only the back slot is ever written, and the slot committed last is never the back one:
// the holder reads it while the main thread may be copying from it.
const void* engine_publish_latest(size_t* size) {
  const StateBuffers& b = s_state_published;
  const PublishSlot* slot = b.written ? &b.slots[b.back] : b.last != kNone ? &b.slots[b.last] : nullptr;
  if (!slot || slot->size == 0) return nullptr;
  *size = slot->size;
  return slot->bytes;
}

bool engine_published_bytes(void* out, size_t size) {
  if (!engine_on_main_thread()) {
    engine_error("engine_published from a thread other than the main thread.");
    return false;
  }
  if (s_state_published.middle.load(std::memory_order_acquire) & kFresh)
    s_state_published.front = s_state_published.middle.exchange(s_state_published.front, std::memory_order_acq_rel) & kIndex;
  const PublishSlot& slot = s_state_published.slots[s_state_published.front];
  if (slot.size == 0) return false;
  if (!out) return true;
  if (slot.size != size) {
    engine_error("engine_published asked for a state of another size than the one published.");
    return false;
  }
  memcpy(out, slot.bytes, size);
  return true;
}

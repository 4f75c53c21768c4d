// Random numbers: xoshiro256** with one state per thread, so neither thread waits for the
// other's numbers. Each thread's state comes from the run's seed and the thread's role,
// so a run with a seed set gives each thread the same numbers again.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "engine/core/core.h"
#include "engine/core/core_internal.h"

namespace {

// What every thread derives its state from. A new seed (engine_set_seed, a run's start)
// bumps the epoch, and each thread takes a state afresh at its next number. It lasts for
// the process: the epoch only ever grows (a thread compares its own with it), and a run's
// end sets the seed back to unchosen.
struct RandomState {
  std::atomic<uint64_t> seed{0};
  std::atomic<bool> seed_set{false};  // the game chose the seed of the next run
  std::atomic<uint64_t> epoch{1};
};
RandomState s_random;

struct State {
  uint64_t s[4];
  uint64_t epoch = 0;  // 0: never seeded
  int role = ENGINE_ROLE_OTHER;
};
thread_local State t_state;

uint64_t splitmix(uint64_t* x) {
  uint64_t z = (*x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

void seed_state(State* t) {
  // The role picks a stream of its own: splitmix of distinct starts gives unrelated states.
  uint64_t x = s_random.seed.load() ^ (uint64_t(t->role) * 0xD1B54A32D192ED03ull);
  for (uint64_t& word : t->s) word = splitmix(&x);
  t->epoch = s_random.epoch.load();
}

uint64_t next() {
  State& t = t_state;
  if (t.epoch != s_random.epoch.load()) seed_state(&t);
  uint64_t* s = t.s;
  uint64_t result = rotl(s[1] * 5, 7) * 9;
  uint64_t shifted = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= shifted;
  s[3] = rotl(s[3], 45);
  return result;
}

}  // namespace

void engine_set_seed(uint64_t seed) {
  s_random.seed.store(seed);
  s_random.seed_set.store(true);
  s_random.epoch.fetch_add(1);
}

uint32_t engine_random() { return uint32_t(next() >> 32); }

double engine_random_real() { return double(next() >> 11) * 0x1.0p-53; }

int engine_random_range(int lo, int hi) {
  if (hi <= lo) return lo;
  // The span of [lo, hi] fits 32 bits; the widening multiply maps 32 random bits onto it
  // with at most a 2^-32 bias toward some values, none that a game can see.
  uint64_t span = uint64_t(int64_t(hi) - int64_t(lo)) + 1;
  return int(int64_t(lo) + int64_t((uint64_t(engine_random()) * span) >> 32));
}

void engine_random_run_start() {
  if (!s_random.seed_set.load()) {
    // No seed chosen: every run its own numbers.
    uint64_t x = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    s_random.seed.store(splitmix(&x));
  }
  s_random.epoch.fetch_add(1);
}

void engine_random_role(int role) {
  t_state.role = role;
  t_state.epoch = 0;
}

uint64_t engine_random_seed() { return s_random.seed.load(); }

void engine_random_restart(uint64_t salt) {
  State& t = t_state;
  seed_state(&t);
  // A distinct start for each salt, from the state the seed and the role gave.
  uint64_t x = t.s[0] ^ (salt * 0x9E3779B97F4A7C15ull);
  for (uint64_t& word : t.s) word = splitmix(&x);
}

void engine_random_run_end() {
  s_random.seed_set.store(false);
  s_random.seed.store(0);
  s_random.epoch.fetch_add(1);
  t_state.role = ENGINE_ROLE_OTHER;
}

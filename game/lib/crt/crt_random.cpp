// The run-time's random generator: seed = seed * 1103515245 + 12345 (mod 2^32), answer bits
// 16..30. Every guest thread has a seed of its own, starting at 1; the seeds are kept here,
// keyed by the thread's number (unique for the process's life), since the guest keeps them in
// no memory of its own that our code shares.
#include "game/lib/crt/crt_text.h"

#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr int kSeedCapacity = 2 * kGuestThreadSlots;

struct CrtSeed {
  int32_t thread;  // guest thread number; 0 when no scheduler thread runs (tests, start-up)
  uint32_t seed;
  bool used;
};

CrtSeed g_seeds[kSeedCapacity] = {};

int32_t crt_thread_key() {
  GuestThread* t = guest_current_thread();
  return t ? guest_thread_number(t) : 0;
}

// The calling thread's seed record. When the table is full the record of the oldest thread
// (lowest number, long ended since at most kGuestThreadSlots threads live) is taken over.
CrtSeed& crt_seed_of_current() {
  int32_t key = crt_thread_key();
  CrtSeed* free_slot = nullptr;
  CrtSeed* oldest = &g_seeds[0];
  for (CrtSeed& s : g_seeds) {
    if (s.used && s.thread == key) return s;
    if (!s.used && !free_slot) free_slot = &s;
    if (s.used && s.thread < oldest->thread) oldest = &s;
  }
  CrtSeed& s = free_slot ? *free_slot : *oldest;
  s = {key, 1, true};
  return s;
}

}  // namespace

uint32_t crt_rand_next() {
  CrtSeed& s = crt_seed_of_current();
  s.seed = s.seed * 1103515245u + 12345u;
  return (s.seed >> 16) & 0x7FFFu;
}

void crt_srand_set(uint32_t seed) { crt_seed_of_current().seed = seed; }

void crt_random_reset() {
  for (CrtSeed& s : g_seeds) s = {};
}

void rt_rand(GuestCpuState& c) {
  c.eax = crt_rand_next();
  ret(c);
}

void rt_srand(GuestCpuState& c) {
  crt_srand_set(c.eax);
  ret(c);
}

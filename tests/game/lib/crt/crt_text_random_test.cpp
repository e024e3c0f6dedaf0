/*
 * Tests the random generator, the time routine and the heap calls. Draws are compared with the
 * same recurrence worked out in 64 bits, both on the fixture's own state and on two guest threads
 * that take turns. The time tests swap in a fixed source, which the fixture removes again, and the
 * heap test looks at addresses, reuse and refused sizes.
 */
#include <ctime>
#include <vector>

#include "tests/game/lib/crt/crt_text_fixture.h"

namespace {

using CrtRandom = CrtTextTest;
constexpr uint32_t kWorker = 0x4A1000;

// The generator computed independently: 64-bit arithmetic reduced to 32 bits.
std::vector<uint32_t> expected_draws(uint64_t seed, int n) {
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) {
    seed = (seed * 1103515245ull + 12345ull) % 4294967296ull;
    // From seed 1 the new state is 1103515245 + 12345 = 1103527590. Divided by 65536 that gives
    // 16838, the first draw.
    out.push_back(static_cast<uint32_t>(seed / 65536ull) % 32768u);
  }
  return out;
}

// Takes the state of the calling thread, so the draws come from that thread's own sequence.
std::vector<uint32_t> draws(GuestCpuState& c, int n) {
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) {
    call(c, kRtRand, 0x401000);
    out.push_back(c.eax);
  }
  return out;
}

void seed_with(GuestCpuState& c, uint32_t seed) {
  c.eax = seed;
  call(c, kRtSrand, 0x401000);
}

TEST_F(CrtRandom, StartsAtSeedOneAndFollowsTheFormula) {
  std::vector<uint32_t> got;
  // The value in eax means nothing to rand and must not affect the draw.
  for (int i = 0; i < 50; ++i) got.push_back(call_regs(kRtRand, 0x77));
  EXPECT_EQ(got, expected_draws(1, 50));
  EXPECT_EQ(got[0], 16838u);
}

TEST_F(CrtRandom, SrandRestartsTheSequence) {
  for (uint32_t seed : {0u, 1u, 2u, 12345u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xDEADBEEFu}) {
    SCOPED_TRACE(seed);
    call_regs(kRtSrand, seed);
    std::vector<uint32_t> got;
    for (int i = 0; i < 20; ++i) got.push_back(call_regs(kRtRand, 0));
    EXPECT_EQ(got, expected_draws(seed, 20));
  }
}

TEST_F(CrtRandom, EveryGuestThreadHasItsOwnSeed) {
  std::vector<uint32_t> worker_draws;
  fake_routine(kWorker).body = [&](GuestCpuState& c) {
    std::vector<uint32_t> first = draws(c, 3);  // a new thread starts at seed 1
    EXPECT_EQ(first, expected_draws(1, 3));
    seed_with(c, 99);
    // The worker seeds before it yields, so a shared seed would disturb the four draws that the
    // first thread makes next.
    guest_yield_now();  // the first thread draws in between
    worker_draws = draws(c, 5);
  };
  std::vector<uint32_t> main_draws;
  run_guest([&](GuestCpuState& c) {
    seed_with(c, 7);
    std::vector<uint32_t> before = draws(c, 2);
    guest_thread_create(kWorker, 0, nullptr, false, false);
    // The two yields hand over in a fixed order: the worker draws and seeds, this thread draws
    // four, then the worker draws its last five.
    guest_yield_now();  // the worker draws 3 and seeds 99
    std::vector<uint32_t> after = draws(c, 4);
    guest_yield_now();  // the worker finishes
    main_draws = before;
    main_draws.insert(main_draws.end(), after.begin(), after.end());
  });
  // Two draws before the switch and four after it must form one unbroken run from seed 7.
  EXPECT_EQ(main_draws, expected_draws(7, 6));
  EXPECT_EQ(worker_draws, expected_draws(99, 5));
}

int64_t fixed_time() { return 834451200; }          // 1996-06-11
int64_t time_after_2106() { return 0x1234567890LL; }  // beyond 32 bits

TEST_F(CrtRandom, TimeAnswersTheSourceAndStoresIt) {
  crt_time_set_source(fixed_time);
  // Address 0 asks for the time without storing it.
  EXPECT_EQ(call_regs(kRtTime, 0), 834451200u);
  guest_w32(0x600000, 0);
  EXPECT_EQ(call_regs(kRtTime, 0x600000), 834451200u);
  EXPECT_EQ(guest_r32(0x600000), 834451200u);
  crt_time_set_source(time_after_2106);
  EXPECT_EQ(call_regs(kRtTime, 0x600000), 0x34567890u);  // the low 32 bits
  EXPECT_EQ(guest_r32(0x600000), 0x34567890u);
  guest_w32(kGuestMemorySize - 4, 1);
  EXPECT_EQ(call_regs(kRtTime, kGuestMemorySize - 2), 0x34567890u);  // no store across the end
  EXPECT_EQ(guest_r32(kGuestMemorySize - 4), 1u);
}

TEST_F(CrtRandom, TimeDefaultsToTheWallClockEvenUnderTheDrivenClock) {
  int64_t before = static_cast<int64_t>(std::time(nullptr));
  // The guest answer is 32 bits wide, so the host readings on either side are cut to 32 bits
  // before they are compared.
  int64_t got = call_regs(kRtTime, 0);
  int64_t after = static_cast<int64_t>(std::time(nullptr));
  EXPECT_GE(got, static_cast<int64_t>(static_cast<uint32_t>(before)));
  EXPECT_LE(got, static_cast<int64_t>(static_cast<uint32_t>(after)));
}

TEST_F(CrtRandom, HeapAllocatesFromTheGuestHeapAndReleases) {
  uint32_t a = crt_malloc(100);
  // A request for no bytes still has to give a non-zero address distinct from the other block.
  uint32_t b = crt_malloc(0);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_GE(a, kGuestHeapStart);
  EXPECT_LT(a + 100, kGuestHeapEnd);
  EXPECT_TRUE(b >= a + 100 || b + 1 <= a);  // no overlap
  std::memset(guest_ptr(a), 0x11, 100);
  crt_free(a);
  uint32_t c = crt_malloc(64);
  EXPECT_EQ(c, a);  // the released block is handed out again
  crt_free(0);
  // So close to 2^32 that adding 16 in 32 bits wraps to 0; the request must fail and not turn into
  // a tiny block.
  EXPECT_EQ(crt_malloc(0xFFFFFFF0u), 0u);
  // The whole span of the heap cannot be free while b and c are still allocated.
  EXPECT_EQ(crt_malloc(kGuestHeapEnd - kGuestHeapStart), 0u);
}

}  // namespace

// The platform layer, tested through its interface in both builds. Faults are provoked in gtest
// death-test children; the child's crash callback checks what the handler reported and says so
// on standard error, since the parent cannot know the child's addresses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/crash.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/window.h"

#if defined(_WIN32)
#include <windows.h>
#else
extern "C" char __executable_start;  // first byte of the program's image (GNU linkers)
extern "C" char _end;                // one past its last byte
#endif

namespace {

constexpr size_t kCommitBytes = size_t{256} << 20;
constexpr size_t kReserveBytes = (size_t{1} << 32) + 0x10000;

// ---- the program's own image, as seen by this test ----

uintptr_t image_start() {
#if defined(_WIN32)
  return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
#else
  return reinterpret_cast<uintptr_t>(&__executable_start);
#endif
}

uint64_t image_size() {
#if defined(_WIN32)
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image_start());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image_start() + static_cast<uintptr_t>(dos->e_lfanew));
  return nt->OptionalHeader.SizeOfImage;
#else
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&_end) - image_start());
#endif
}

// ---- the address-space layout, read back from the system ----

// Empty when [base, base+commit) is readable and writable and [base+commit, base+reserve) is
// reserved and inaccessible; otherwise what is wrong.
std::string reservation_layout_problem(const uint8_t* base, size_t commit, size_t reserve) {
  std::ostringstream problem;
#if defined(_WIN32)
  MEMORY_BASIC_INFORMATION front{};
  MEMORY_BASIC_INFORMATION rest{};
  if (VirtualQuery(base, &front, sizeof front) == 0 || VirtualQuery(base + commit, &rest, sizeof rest) == 0) {
    return "VirtualQuery failed";
  }
  if (front.State != MEM_COMMIT || front.Protect != PAGE_READWRITE || front.RegionSize != commit) {
    problem << "front: state " << front.State << " protect " << front.Protect << " size " << front.RegionSize;
  }
  if (rest.State != MEM_RESERVE || rest.AllocationBase != front.AllocationBase || rest.RegionSize != reserve - commit) {
    problem << " rest: state " << rest.State << " size " << rest.RegionSize;
  }
#else
  const auto b = reinterpret_cast<uintptr_t>(base);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  bool front_ok = false;
  bool rest_ok = false;
  while (std::getline(maps, line)) {
    uintptr_t start = 0;
    uintptr_t end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) != 3) continue;
    if (start <= b && b < end) front_ok = std::strcmp(perms, "rw-p") == 0 && end == b + commit;
    if (start <= b + commit && b + commit < end) rest_ok = std::strcmp(perms, "---p") == 0 && end >= b + reserve;
  }
  if (!front_ok) problem << "front is not a read/write mapping of exactly the committed size;";
  if (!rest_ok) problem << " rest is not an inaccessible mapping up to the end of the reservation";
#endif
  return problem.str();
}

// ---- what a death-test child expects its crash handler to report ----

struct ExpectedCrash {
  uint32_t code;
  uintptr_t access;        // 0: not checked
  uintptr_t code_start;    // the faulting instruction lies in [code_start, code_start + code_bytes)
  uintptr_t code_bytes;    // 0: anywhere in the program's image
};
ExpectedCrash g_expected{};

constexpr int kCrashExitCode = 23;

// Prints "crash code=<hex> offset=inside|outside access=match|differs" (with the raw values for
// the parent's failure message) and ends the process with kCrashExitCode.
void crash_report_and_exit(const CrashInfo& info) {
  bool inside = false;
  if (g_expected.code_bytes != 0) {
    const uint64_t lo = g_expected.code_start - image_start();
    inside = info.module_offset >= lo && info.module_offset < lo + g_expected.code_bytes;
  } else {
    inside = info.module_offset < image_size();
  }
  const bool access_ok = g_expected.access == 0 || info.access == g_expected.access;
  std::fprintf(stderr, "crash code=%08" PRIx32 " offset=%s access=%s\n", info.code, inside ? "inside" : "outside",
               access_ok ? "match" : "differs");
  std::fprintf(stderr, "raw offset=%" PRIx64 " access=%" PRIxPTR " wanted access=%" PRIxPTR "\n", info.module_offset,
               info.access, g_expected.access);
  platform_process_exit(kCrashExitCode);
}

void crash_callback_that_returns(const CrashInfo&) {}

// The faulting accesses. Kept out of line so that the instruction that faults lies in a known
// function, which is never more than a few hundred bytes long, even instrumented.
constexpr uintptr_t kProbeBytes = 512;

[[gnu::noinline, gnu::noclone]] uint8_t probe_read(const uint8_t* p) { return *static_cast<const volatile uint8_t*>(p); }

[[gnu::noinline, gnu::noclone]] void probe_write(uint8_t* p) { *static_cast<volatile uint8_t*>(p) = 0x5A; }

[[gnu::noinline, gnu::noclone]] uint64_t probe_read64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);  // the caller prints the value, so the load stays
  return v;
}

// Starts from a known state in a death-test child: handler installed, expectation recorded.
void arm_crash_handler(const ExpectedCrash& expected) {
  g_expected = expected;
  platform_crash_install(crash_report_and_exit);
}

constexpr uint32_t kAccessViolation = 0xC0000005u;
const char* const kReportedAsExpected = "crash code=c0000005 offset=inside access=match";

// ---- memory ----

class PlatformMemory : public ::testing::Test {
 protected:
  // One reservation for the whole suite: the layer has no release call, and 4 GiB of address
  // space per test is wasteful even when it costs no memory.
  static void SetUpTestSuite() { s_base = platform_memory_reserve(kReserveBytes, kCommitBytes); }
  void SetUp() override { ASSERT_NE(s_base, nullptr) << "the host refused the reservation"; }
  static uint8_t* s_base;
};
uint8_t* PlatformMemory::s_base = nullptr;

// Offsets that matter: the first byte, page and 64 KiB boundaries, the middle, the last bytes.
constexpr size_t kWriteOffsets[] = {0, 1, 4095, 4096, 0xFFFF, 0x10000, kCommitBytes / 2 + 3, kCommitBytes - 8,
                                    kCommitBytes - 1};

TEST_F(PlatformMemory, LayoutIsCommittedFrontOverReservedRest) {
  EXPECT_EQ(reservation_layout_problem(s_base, kCommitBytes, kReserveBytes), "");
}

TEST_F(PlatformMemory, FrontStartsZeroAndHoldsWhatIsWritten) {
  for (size_t off = 0; off < kCommitBytes; off += 0x10000) {
    ASSERT_EQ(s_base[off], 0) << "offset " << off;
  }
  for (size_t off : kWriteOffsets) s_base[off] = static_cast<uint8_t>(off * 7 + 1);
  for (size_t off : kWriteOffsets) EXPECT_EQ(s_base[off], static_cast<uint8_t>(off * 7 + 1)) << "offset " << off;
  // An 8-byte word ending at the last committed byte.
  const uint64_t word = 0x0102030405060708ull;
  std::memcpy(s_base + kCommitBytes - 8, &word, 8);
  uint64_t back = 0;
  std::memcpy(&back, s_base + kCommitBytes - 8, 8);
  EXPECT_EQ(back, word);
}

TEST_F(PlatformMemory, ZeroClearsEveryWrittenPageAndLeavesItUsable) {
  for (size_t off : kWriteOffsets) s_base[off] = 0xA5;
  std::memset(s_base + 0x200000, 0xFF, 0x30000);  // a run across several pages
  platform_memory_zero(s_base, kCommitBytes);
  for (size_t off : kWriteOffsets) EXPECT_EQ(s_base[off], 0) << "offset " << off;
  for (size_t off = 0x200000; off < 0x230000; ++off) {
    ASSERT_EQ(s_base[off], 0) << "offset " << off;
  }
  EXPECT_EQ(reservation_layout_problem(s_base, kCommitBytes, kReserveBytes), "");
  s_base[kCommitBytes - 1] = 0x11;
  EXPECT_EQ(s_base[kCommitBytes - 1], 0x11);
  platform_memory_zero(s_base, kCommitBytes);
  EXPECT_EQ(s_base[kCommitBytes - 1], 0);
}

TEST_F(PlatformMemory, ReservationsDoNotOverlap) {
  uint8_t* other = platform_memory_reserve(size_t{1} << 20, size_t{64} << 10);
  ASSERT_NE(other, nullptr);
  const bool disjoint = other + (size_t{1} << 20) <= s_base || s_base + kReserveBytes <= other;
  EXPECT_TRUE(disjoint);
  // Earlier tests may have left anything in the front: compare with what it held.
  const uint8_t before = s_base[0];
  other[0] = static_cast<uint8_t>(before + 1);
  EXPECT_EQ(s_base[0], before);
}

// Accesses beyond the committed front, each of which must fault at exactly that address.
struct FaultCase {
  const char* name;
  size_t offset;
  enum Kind { kRead, kWrite, kRead64 } kind;
};
const FaultCase kFaultCases[] = {
    {"read just past the front", kCommitBytes, FaultCase::kRead},
    {"write just past the front", kCommitBytes, FaultCase::kWrite},
    {"write one page further", kCommitBytes + 4096, FaultCase::kWrite},
    {"8-byte read at the last guest address", 0xFFFFFFFFu, FaultCase::kRead64},
    {"read in the guard", kReserveBytes - 1, FaultCase::kRead},
};

using PlatformMemoryDeathTest = PlatformMemory;

TEST_F(PlatformMemoryDeathTest, AccessBeyondTheFrontFaultsAtThatAddress) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.name);
    uint8_t* p = s_base + c.offset;
    const uintptr_t fn = c.kind == FaultCase::kRead    ? reinterpret_cast<uintptr_t>(&probe_read)
                         : c.kind == FaultCase::kWrite ? reinterpret_cast<uintptr_t>(&probe_write)
                                                       : reinterpret_cast<uintptr_t>(&probe_read64);
    EXPECT_EXIT(
        {
          arm_crash_handler({kAccessViolation, reinterpret_cast<uintptr_t>(p), fn, kProbeBytes});
          if (c.kind == FaultCase::kRead) std::printf("%u\n", probe_read(p));
          if (c.kind == FaultCase::kWrite) probe_write(p);
          if (c.kind == FaultCase::kRead64) std::printf("%llu\n", static_cast<unsigned long long>(probe_read64(p)));
          std::fprintf(stderr, "no fault\n");
          std::exit(0);
        },
        ::testing::ExitedWithCode(kCrashExitCode), kReportedAsExpected);
  }
}

// ---- crash handler ----

TEST(PlatformCrashDeathTest, LowAddressAccessIsReportedWithItsAddress) {
  auto* p = reinterpret_cast<uint8_t*>(uintptr_t{0x40});
  EXPECT_EXIT(
      {
        arm_crash_handler({kAccessViolation, 0x40, reinterpret_cast<uintptr_t>(&probe_write), kProbeBytes});
        probe_write(p);
        std::exit(0);
      },
      ::testing::ExitedWithCode(kCrashExitCode), kReportedAsExpected);
}

TEST(PlatformCrashDeathTest, CallbackThatReturnsStillEndsTheProcess) {
  EXPECT_EXIT(
      {
        platform_crash_install(crash_callback_that_returns);
        probe_write(reinterpret_cast<uint8_t*>(uintptr_t{0x40}));
        std::exit(0);
      },
      ::testing::ExitedWithCode(4), "");
}

std::atomic<bool> g_stop_recursing{false};

// Recurses until the stack runs out; the frame is kept small and real.
[[gnu::noinline]] uint32_t recurse_forever(uint32_t depth) {
  volatile uint8_t frame[256];
  frame[depth % 256] = static_cast<uint8_t>(depth);
  if (g_stop_recursing.load(std::memory_order_relaxed)) return frame[0];
  return recurse_forever(depth + 1) + frame[(depth + 1) % 256];
}

void overflow_body(void*) { std::printf("%u\n", recurse_forever(0)); }

#if defined(_WIN32)
bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#endif

TEST(PlatformCrashDeathTest, StackOverflowOnAHostThreadIsReported) {
#if defined(_WIN32)
  // Wine 8 needs more stack to deliver the exception than the stack guarantee leaves it, and ends
  // the thread silently instead; Windows itself honours SetThreadStackGuarantee.
  if (running_under_wine()) GTEST_SKIP() << "Wine cannot deliver a stack overflow to the handler";
  const char* expected = "crash code=c00000fd offset=inside access=match";
  constexpr uint32_t code = 0xC00000FDu;
#else
  // The POSIX backend sees a stack overflow as the fault on the guard page.
  const char* expected = "crash code=c0000005 offset=inside access=match";
  constexpr uint32_t code = kAccessViolation;
#endif
  EXPECT_EXIT(
      {
        arm_crash_handler({code, 0, 0, 0});
        PlatformThread* t = platform_thread_start(256 * 1024, overflow_body, nullptr);
        if (!t) std::fprintf(stderr, "no thread\n");
        platform_thread_join(t);
        std::exit(0);
      },
      ::testing::ExitedWithCode(kCrashExitCode), expected);
}

// ---- process exit ----

std::string g_exit_file;

struct WritesOnDestruction {
  ~WritesOnDestruction() {
    if (FILE* f = std::fopen(g_exit_file.c_str(), "ab")) {
      std::fputs(" destructor", f);
      std::fclose(f);
    }
  }
};

void append_from_atexit() {
  if (FILE* f = std::fopen(g_exit_file.c_str(), "ab")) {
    std::fputs(" atexit", f);
    std::fclose(f);
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PlatformProcessDeathTest, ExitFlushesStreamsAndSkipsExitHandlers) {
  // In the working directory (the build tree under ctest), which a re-executed child shares.
  g_exit_file = "platform_exit_test.txt";
  std::remove(g_exit_file.c_str());
  EXPECT_EXIT(
      {
        static WritesOnDestruction on_destruction;
        (void)on_destruction;
        std::atexit(append_from_atexit);
        FILE* f = std::fopen(g_exit_file.c_str(), "wb");
        if (!f) std::abort();
        std::setvbuf(f, nullptr, _IOFBF, 4096);
        std::fputs("buffered", f);  // still in the stream's buffer when the process ends
        platform_process_exit(42);
      },
      ::testing::ExitedWithCode(42), "");
  EXPECT_EQ(read_file(g_exit_file), "buffered");
  std::remove(g_exit_file.c_str());
}

// ---- threads ----

struct StackUse {
  std::atomic<bool> done{false};
  bool on_main = true;
  uint32_t checksum = 0;
};

// Touches `Bytes` of stack from the top down, page by page, as the stack grows.
template <size_t Bytes>
[[gnu::noinline]] uint32_t use_stack() {
  volatile uint8_t block[Bytes];
  for (size_t i = Bytes; i >= 4096; i -= 4096) block[i - 1] = static_cast<uint8_t>(i >> 12);
  block[0] = 1;
  uint32_t sum = 0;
  for (size_t i = Bytes; i >= 4096; i -= 4096) sum += block[i - 1];
  return sum + block[0];
}

template <size_t Bytes>
uint32_t expected_stack_sum() {
  uint32_t sum = 0;
  for (size_t i = Bytes; i >= 4096; i -= 4096) sum += static_cast<uint8_t>(i >> 12);
  return sum + 1;
}

template <size_t Bytes>
void stack_body(void* arg) {
  auto* use = static_cast<StackUse*>(arg);
  platform_sleep_ms(20);  // join must wait for this
  use->on_main = platform_thread_is_main();
  use->checksum = use_stack<Bytes>();
  use->done.store(true);
}

TEST(PlatformThread, OneMegabyteStackThreadRunsAndJoins) {
  platform_thread_mark_main();
  EXPECT_TRUE(platform_thread_is_main());
  StackUse use;
  constexpr size_t kUse = 768 * 1024;
  PlatformThread* t = platform_thread_start(1 << 20, stack_body<kUse>, &use);
  ASSERT_NE(t, nullptr);
  platform_thread_join(t);
  EXPECT_TRUE(use.done.load());
  EXPECT_FALSE(use.on_main);
  EXPECT_EQ(use.checksum, expected_stack_sum<kUse>());
  EXPECT_TRUE(platform_thread_is_main());
}

// More stack than either system gives a thread by default (8 MiB, 2 MiB): the size is applied.
TEST(PlatformThread, LargeStackIsReallyThatLarge) {
  StackUse use;
  constexpr size_t kUse = 12u << 20;
  PlatformThread* t = platform_thread_start(16u << 20, stack_body<kUse>, &use);
  ASSERT_NE(t, nullptr);
  platform_thread_join(t);
  EXPECT_TRUE(use.done.load());
  EXPECT_EQ(use.checksum, expected_stack_sum<kUse>());
}

struct Rendezvous {
  static constexpr int kThreads = 4;
  std::atomic<int> arrived{0};
  std::atomic<int> met{0};
};

void rendezvous_body(void* arg) {
  auto* r = static_cast<Rendezvous*>(arg);
  r->arrived.fetch_add(1);
  // Every thread waits for all the others: they only meet if they run at the same time.
  for (int i = 0; i < 10000 && r->arrived.load() < Rendezvous::kThreads; ++i) platform_sleep_ms(1);
  if (r->arrived.load() == Rendezvous::kThreads) r->met.fetch_add(1);
}

TEST(PlatformThread, ThreadsRunConcurrently) {
  Rendezvous r;
  PlatformThread* threads[Rendezvous::kThreads] = {};
  for (auto& t : threads) {
    t = platform_thread_start(1 << 20, rendezvous_body, &r);
    ASSERT_NE(t, nullptr);
  }
  for (auto* t : threads) platform_thread_join(t);
  EXPECT_EQ(r.met.load(), Rendezvous::kThreads);
}

// ---- clock and sleep ----

TEST(PlatformClock, CounterNeverRunsBackwards) {
  uint64_t previous = platform_counter_now();
  for (int i = 0; i < 200000; ++i) {
    const uint64_t now = platform_counter_now();
    ASSERT_GE(now, previous) << "after " << i << " reads";
    previous = now;
  }
}

TEST(PlatformClock, FrequencyMatchesTheStandardSteadyClock) {
  using std::chrono::steady_clock;
  const uint64_t frequency = platform_counter_frequency();
  ASSERT_GE(frequency, 1000u);
  EXPECT_EQ(platform_counter_frequency(), frequency);
  // Each counter reading is bracketed by two readings of the oracle.
  const auto a0 = steady_clock::now();
  const uint64_t c0 = platform_counter_now();
  const auto b0 = steady_clock::now();
  platform_sleep_ms(200);
  const auto a1 = steady_clock::now();
  const uint64_t c1 = platform_counter_now();
  const auto b1 = steady_clock::now();
  const double counted = static_cast<double>(c1 - c0) / static_cast<double>(frequency);
  const double shortest = std::chrono::duration<double>(a1 - b0).count();
  const double longest = std::chrono::duration<double>(b1 - a0).count();
  const double tick = 1.0 / static_cast<double>(frequency);
  EXPECT_GE(counted, shortest * 0.995 - tick) << "counter runs slow";
  EXPECT_LE(counted, longest * 1.005 + tick) << "counter runs fast";
}

const unsigned kSleepCases[] = {1, 15, 40};

TEST(PlatformSleep, SleepsAtLeastAboutTheAskedTime) {
  const double frequency = static_cast<double>(platform_counter_frequency());
  for (unsigned ms : kSleepCases) {
    const uint64_t start = platform_counter_now();
    platform_sleep_ms(ms);
    const double slept_ms = static_cast<double>(platform_counter_now() - start) * 1000.0 / frequency;
    // The system timer may end a sleep up to a tick early; an order of magnitude off is a unit
    // mistake, not scheduling noise.
    EXPECT_GE(slept_ms, ms - 1.0) << ms << " ms";
    EXPECT_LT(slept_ms, ms * 10.0 + 1000.0) << ms << " ms";
  }
}

}  // namespace

// Rectangles from kvrpv.ini may reach past the 32-bit range; the check sums in 64 bits.
TEST(PlatformMonitor, RectanglesReachingPastTheIntegerRangeAreChecked) {
  PlatformRect area = platform_work_area();
  EXPECT_TRUE(platform_rect_on_monitor({area.x + 100, area.y + 100, INT32_MAX, INT32_MAX}));
  EXPECT_FALSE(platform_rect_on_monitor({INT32_MAX - 10, INT32_MAX - 10, INT32_MAX, INT32_MAX}));
  EXPECT_FALSE(platform_rect_on_monitor({INT32_MIN, INT32_MIN, 10, 10}));
}

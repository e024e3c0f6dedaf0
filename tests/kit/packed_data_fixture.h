#pragma once
// Shared fixture for the packed-data tests: the component's routines at their addresses, a fake
// fatal-error routine, the run handler table as the game image holds it, and helpers that place
// packed bytes, fence the destination and read back what was written.
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "game/lib/file/file_unpack.h"
#include "game/lib/file/file_unpack_neighbours.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/data/packed_data.h"
#include "tests/kit/guest_test.h"

class UnpackTest : public GuestTest {
 protected:
  static constexpr uint32_t kPacked = 0x02000000;  // where packed buffers go
  static constexpr uint32_t kOut = 0x06000000;     // destination
  static constexpr uint32_t kFence = 4096;         // checked bytes on both sides of the output
  static constexpr uint8_t kFenceByte = 0xA5;

  FakeRoutine* diag = nullptr;

  void SetUp() override {
    GuestTest::SetUp();
    install_routines(file_unpack_routines, file_unpack_routine_count);
    set_run_table({kUnpackKindJLiteralRun, kUnpackKindJNewFill, kUnpackKindJRepeatedFill, kUnpackKindJNibbleRun});
    diag = &contract_fake(kDiagFatalContract, [](GuestCpuState&) { throw FatalStop{"diag_fatal"}; });
  }

  static void set_run_table(std::initializer_list<uint32_t> handlers) {
    uint32_t i = 0;
    for (uint32_t h : handlers) guest_w32(kUnpackKindJHandlers + 4 * i++, h);
  }

  static void put(uint32_t at, const Bytes& bytes) {
    if (!bytes.empty()) guest_write(at, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  static Bytes get(uint32_t at, uint32_t n) {
    Bytes b(n);
    if (n != 0) guest_read(at, b.data(), n);
    return b;
  }

  // Fills the output and the fences around it with the fence byte.
  static void fence(uint32_t out, uint32_t size) {
    const Bytes f(size + 2 * kFence, kFenceByte);
    put(out - kFence, f);
  }
  // True when nothing was written before `out` or from `out + size` on.
  static bool fences_intact(uint32_t out, uint32_t size) {
    const Bytes want(kFence, kFenceByte);
    return get(out - kFence, kFence) == want && get(out + size, kFence) == want;
  }

  // Calls a routine with stack arguments, checking the kept registers and the stack.
  uint32_t call_kept(uint32_t address, std::initializer_list<uint32_t> args) {
    cpu.ebx = 0x0B0B0B0B;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB0B0B0B0;
    const uint32_t esp = cpu.esp;
    const uint32_t eax = call_routine(address, args);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0x0B0B0B0Bu);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u);
    EXPECT_EQ(cpu.ebp, 0xB0B0B0B0u);
    return eax;
  }

  // Places `packed` at kPacked, decodes it through the dispatcher into a fenced kOut and returns
  // eax; `size` is the output the fences are set around.
  uint32_t unpack_fenced(const Bytes& packed, uint32_t size, uint32_t routine = kUnpackDataFatal) {
    put(kPacked, packed);
    fence(kOut, size);
    if (routine == kUnpackBackref || routine == kUnpackHuffman) return call_kept(routine, {kPacked, kOut, 1});
    return call_kept(routine, {kPacked, kOut});
  }
};

// The unpacked size a header of kind 0x1x or 0x3x gives.
inline uint32_t unpack_read_size(const Bytes& p) {
  const size_t at = (p[0] & 1) != 0 ? 5 : 2;
  return (static_cast<uint32_t>(p[at]) << 16) | (static_cast<uint32_t>(p[at + 1]) << 8) | p[at + 2];
}

// Inputs of the kinds packed data holds, for round trips.
struct NamedInput {
  std::string name;
  Bytes bytes;
};

inline std::vector<NamedInput> sample_inputs(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<NamedInput> v;
  v.push_back({"empty", {}});
  v.push_back({"one byte", {static_cast<uint8_t>(rng())}});
  v.push_back({"two bytes", {0x00, 0xFF}});
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  v.push_back({"all values", all});
  Bytes all_twice = all;
  all_twice.insert(all_twice.end(), all.rbegin(), all.rend());
  v.push_back({"all values up and down", all_twice});
  v.push_back({"one long run", Bytes(5000, static_cast<uint8_t>(rng()))});
  v.push_back({"zeros", Bytes(777, 0)});
  Bytes runs;
  while (runs.size() < 6000) runs.insert(runs.end(), 1 + rng() % 200, static_cast<uint8_t>(rng() % 5));
  v.push_back({"runs", runs});
  Bytes random(3000 + rng() % 3000);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  v.push_back({"random", random});
  Bytes repeats;
  Bytes unit(1 + rng() % 40);
  for (auto& b : unit) b = static_cast<uint8_t>(rng());
  while (repeats.size() < 8000) {
    repeats.insert(repeats.end(), unit.begin(), unit.end());
    if (rng() % 5 == 0) repeats.push_back(static_cast<uint8_t>(rng()));
  }
  v.push_back({"repeats", repeats});
  const char* words[] = {"track ", "car ", "lap ", "the ", "speed ", "\r\n", "engine ", "0123 "};
  Bytes text;
  while (text.size() < 10000) {
    const char* w = words[rng() % 8];
    text.insert(text.end(), w, w + std::char_traits<char>::length(w));
  }
  v.push_back({"text", text});
  Bytes picture;  // rows with small changes, the high nibble mostly shared
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 96; ++x) picture.push_back(static_cast<uint8_t>((y / 8) * 16 + ((x + y + rng() % 3) & 15)));
  }
  v.push_back({"picture", picture});
  Bytes skewed;  // a few common values and a long tail of rare ones
  for (int i = 0; i < 20000; ++i) {
    const uint32_t r = rng() % 1000;
    skewed.push_back(static_cast<uint8_t>(r < 600 ? 7 : (r < 900 ? 200 + r % 3 : r % 256)));
  }
  v.push_back({"skewed", skewed});
  return v;
}

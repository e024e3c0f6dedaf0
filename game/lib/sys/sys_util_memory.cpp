// Checked copies and fills, byte-order stores and guarded blocks.
#include <algorithm>
#include <cstring>

#include "game/lib/sys/sys_util.h"
#include "game/lib/sys/sys_util_neighbours.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kWordsPerRound = 16;  // the word loops are unrolled this far

// A negative count ends in diag_fatal; should that return, nothing is touched.
bool count_is_negative(GuestCpuState& c, int32_t count, uint32_t self, uint32_t message) {
  if (count >= 0) return false;
  call_args(c, kDiagFatal, self, {message, static_cast<uint32_t>(count)});
  return true;
}

void move_checked(GuestCpuState& c, uint32_t self, uint32_t message, bool align_source) {
  KeepRegisters keep(c);
  const uint32_t source = arg<0>(c);
  const uint32_t dest = arg<1>(c);
  const int32_t count = arg<2, int32_t>(c);
  if (!count_is_negative(c, count, self, message)) {
    const uint32_t n = static_cast<uint32_t>(count);
    const bool forward = source >= dest || uint64_t{dest} >= uint64_t{source} + n;
    if (n > 3 && forward) {
      c.eax = source;
      c.edx = dest;
      c.ebx = n;
      c.ecx = (0u - (align_source ? source : dest)) & 3u;
      call(c, kMemMoveCore, self);
    } else if (dest > source) {
      for (uint32_t i = n; i-- > 0;) {
        guest_w8(dest + i, guest_r8(source + i));
        guest_loop_tick();
      }
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        guest_w8(dest + i, guest_r8(source + i));
        guest_loop_tick();
      }
    }
  }
  ret(c);
}

void fill_checked(GuestCpuState& c, uint32_t self, uint32_t message, uint32_t value) {
  KeepRegisters keep(c);
  const uint32_t dest = arg<0>(c);
  const int32_t count = arg<1, int32_t>(c);
  if (!count_is_negative(c, count, self, message)) {
    const uint32_t n = static_cast<uint32_t>(count);
    const uint8_t byte = static_cast<uint8_t>(value);
    if (n <= 3) {
      for (uint32_t i = 0; i < n; ++i) guest_w8(dest + i, byte);
    } else {
      c.eax = dest;
      c.edx = byte * 0x01010101u;
      c.ebx = n;
      c.ecx = (0u - dest) & 3u;
      call(c, kMemSetCore, self);
    }
  }
  ret(c);
}

// Runs `words` word steps front to back in rounds of kWordsPerRound, the first round taking the
// remainder; one back-edge per further round.
template <typename Step>
void word_rounds(uint32_t words, Step step) {
  uint32_t in_round = words % kWordsPerRound == 0 ? kWordsPerRound : words % kWordsPerRound;
  while (words > 0) {
    for (uint32_t k = 0; k < in_round; ++k) step();
    words -= in_round;
    in_round = kWordsPerRound;
    if (words > 0) guest_loop_tick();
  }
}

// The core copies bytes, words, bytes front to back. Where the destination does not lie inside
// the source after its start (and neither block wraps past 4 GiB), that gives exactly the bytes of
// a host move.
bool front_to_back_is_a_move(uint32_t source, uint32_t dest, uint32_t count) {
  constexpr uint64_t kSpan = uint64_t{1} << 32;
  if (uint64_t{source} + count > kSpan || uint64_t{dest} + count > kSpan) return false;
  return dest <= source || uint64_t{dest} >= uint64_t{source} + count;
}

// The core's copy as host moves of whole rounds, charging the time slice as word_rounds does: the
// rounds that leave the budget at 0 or more are moved together; the back-edge that may yield is
// taken before the round it precedes, as in the word loop.
void move_in_rounds(uint32_t source, uint32_t dest, uint32_t count, uint32_t first) {
  uint8_t* d = guest_ptr(dest);
  const uint8_t* s = guest_ptr(source);
  const uint32_t words = (count - first) >> 2;
  const uint32_t round0 = words % kWordsPerRound == 0 ? std::min(words, kWordsPerRound) : words % kWordsPerRound;
  uint32_t rounds = (words - round0) / kWordsPerRound;
  uint32_t done = first + 4 * round0;
  std::memmove(d, s, done);
  constexpr uint32_t kRoundBytes = 4 * kWordsPerRound;
  while (rounds > 0) {
    const uint32_t safe = guest_slice_budget > 0 ? std::min(rounds, static_cast<uint32_t>(guest_slice_budget)) : 0;
    if (safe > 0) {
      guest_slice_budget -= static_cast<int32_t>(safe);
      std::memmove(d + done, s + done, size_t{kRoundBytes} * safe);
      done += kRoundBytes * safe;
      rounds -= safe;
    }
    if (rounds > 0) {
      guest_loop_tick();
      std::memmove(d + done, s + done, kRoundBytes);
      done += kRoundBytes;
      --rounds;
    }
  }
  std::memmove(d + done, s + done, count - done);
}

bool same_four_bytes(uint32_t a, uint32_t b) { return guest_r32(a) == guest_r32(b); }
}  // namespace

void mem_move(GuestCpuState& c) { move_checked(c, kMemMove, kMemMoveNegativeMessage, false); }

void mem_move_src_aligned(GuestCpuState& c) {
  move_checked(c, kMemMoveSrcAligned, kMemMoveSrcAlignedNegativeMessage, true);
}

void mem_move_core(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t source = c.eax;
  uint32_t dest = c.edx;
  const uint32_t count = c.ebx;
  const uint32_t first = std::min(c.ecx, count);
  if (front_to_back_is_a_move(source, dest, count)) {
    move_in_rounds(source, dest, count, first);
    ret(c);
    return;
  }
  for (uint32_t i = 0; i < first; ++i) guest_w8(dest++, guest_r8(source++));
  const uint32_t rest = count - first;
  word_rounds(rest >> 2, [&] {
    guest_w32(dest, guest_r32(source));
    source += 4;
    dest += 4;
  });
  for (uint32_t i = 0; i < (rest & 3u); ++i) guest_w8(dest++, guest_r8(source++));
  ret(c);
}

void mem_set(GuestCpuState& c) { fill_checked(c, kMemSet, kMemSetNegativeMessage, arg<2>(c)); }

void mem_clear(GuestCpuState& c) { fill_checked(c, kMemClear, kMemClearNegativeMessage, 0); }

void mem_set_core(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t dest = c.eax;
  const uint32_t pattern = c.edx;
  const uint8_t byte = static_cast<uint8_t>(pattern);
  const uint32_t count = c.ebx;
  const uint32_t first = std::min(c.ecx, count);
  for (uint32_t i = 0; i < first; ++i) guest_w8(dest++, byte);
  const uint32_t rest = count - first;
  word_rounds(rest >> 2, [&] {
    guest_w32(dest, pattern);
    dest += 4;
  });
  for (uint32_t i = 0; i < (rest & 3u); ++i) guest_w8(dest++, byte);
  ret(c);
}

void mem_put_be(GuestCpuState& c) {
  const uint32_t address = arg<0>(c);
  uint32_t value = arg<1>(c);
  const int32_t n = arg<2, int32_t>(c);
  for (uint32_t i = n > 0 ? static_cast<uint32_t>(n) : 0; i-- > 0;) {
    guest_w8(address + i, static_cast<uint8_t>(value));
    value >>= 8;
    guest_loop_tick();
  }
  ret(c);
}

void mem_put_le(GuestCpuState& c) {
  const uint32_t address = arg<0>(c);
  uint32_t value = arg<1>(c);
  const int32_t n = arg<2, int32_t>(c);
  for (int32_t i = 0; i < n; ++i) {
    guest_w8(address + static_cast<uint32_t>(i), static_cast<uint8_t>(value));
    value >>= 8;
    guest_loop_tick();
  }
  ret(c);
}

void mem_alloc_checked(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t size = static_cast<int32_t>(c.eax);
  if (size <= 0) {
    call_args(c, kDiagFatal, kMemAllocChecked, {kMemCheckedSizeMessage, static_cast<uint32_t>(size)});
    ret_eax(c, 0);
    return;
  }
  const uint32_t n = static_cast<uint32_t>(size);
  const uint32_t block = call_args(c, kMemAlloc, kMemAllocChecked, {kMemCheckedName, n + kMemCheckedOverhead, 0});
  if (block == 0) {
    call_args(c, kDiagFatal, kMemAllocChecked, {kMemCheckedNoMemoryMessage});
    ret_eax(c, 0);
    return;
  }
  call_args(c, kMemMove, kMemAllocChecked, {kMemCheckedFrontGuard, block, 4});
  guest_w32(block + 4, n);
  call_args(c, kMemMove, kMemAllocChecked, {kMemCheckedBackGuard, block + 8 + n, 4});
  ret_eax(c, block + 8);
}

void mem_free_checked(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t data = c.eax;
  // A data address whose header or back guard would lie outside guest memory (0, for one) is
  // taken as a damaged block instead of being read.
  const bool header_in_memory = data >= 8 && data <= kGuestMemorySize;
  bool freed_before = false;
  if (header_in_memory) {
    const uint32_t size = guest_r32(data - 4);
    const bool intact = same_four_bytes(data - 8, kMemCheckedFrontGuard) && size >= 1 &&
                        size <= kMemCheckedSizeLimit && uint64_t{data} + size + 4 <= kGuestMemorySize &&
                        same_four_bytes(data + size, kMemCheckedBackGuard);
    if (intact) {
      call_args(c, kMemMove, kMemFreeChecked, {kMemCheckedFreedMark, data - 8, 4});
      call_args(c, kMemFree, kMemFreeChecked, {data - 8});
      ret(c);
      return;
    }
    freed_before = same_four_bytes(data - 8, kMemCheckedFreedMark);
  }
  call_args(c, kDiagFatal, kMemFreeChecked,
            {freed_before ? kMemCheckedFreedTwiceMessage : kMemCheckedDamagedMessage});
  ret(c);
}

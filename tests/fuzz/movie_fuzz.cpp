// libFuzzer target for the movie decoder: the input is a run of movie chunks (each an 8-byte head
// and its contents; a head's length past the input is cut to it, and the chunk's length word is
// what the block really holds, as the streaming reader delivers it). Each chunk becomes a key or
// a delta frame by its id (any other id by its first byte's low bit) and is decoded in a fresh
// fenced block, with the decoder's blocks fenced too. A write outside those blocks, a fatal stop,
// or a decoded frame whose image does not match the decoder's picture size is a finding; a
// refused chunk is an accepted ending.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/lib/file/file_unpack.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_util.h"
#include "game/sound/movie/snd_movie.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kChunk = 0x02000000;
constexpr uint32_t kHeap = 0x03000000;
constexpr uint32_t kHeapEnd = 0x0C000000;
constexpr uint32_t kFence = 32;
constexpr uint8_t kGuard = 0xE7;

struct Stop {};
struct OutOfHeap {};  // the stand-in heap never reuses a block: a long run of size changes ends the input
struct Block {
  uint32_t at, size;
};
std::vector<Block> blocks;
uint32_t heap_top = kHeap;
uint32_t chunk_size = 0;

void fatal_routine(GuestCpuState&) { throw Stop{}; }
void fatal_hook(const char*) { throw Stop{}; }
void alloc(GuestCpuState& c) {
  const uint32_t size = arg<1>(c);
  if (uint64_t{heap_top} + size + 2 * kFence > kHeapEnd) throw OutOfHeap{};
  const uint32_t at = heap_top + kFence;
  // Only the fences are written: a block's own bytes keep what the last run left there.
  std::memset(guest_ptr(heap_top), kGuard, kFence);
  std::memset(guest_ptr(at + size), kGuard, kFence);
  heap_top = (at + size + kFence + 15) & ~15u;
  blocks.push_back({at, size});
  ret_eax(c, at);
}
void free_block(GuestCpuState& c) { ret(c); }
void format_code(GuestCpuState& c) { ret_eax(c, arg<0>(c) == 8 ? 0x7B : 0); }

void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(snd_movie_routines, snd_movie_routine_count);
  install_routines(file_unpack_routines, file_unpack_routine_count);
  install_routines(sys_util_routines, sys_util_routine_count);
  dispatch_table_set(kDiagFatal, fatal_routine);
  dispatch_table_set(kMemAlloc, alloc);
  dispatch_table_set(kMemFree, free_block);
  dispatch_table_set(kGfxFormatForBits, format_code);
  const uint32_t handlers[] = {kUnpackKindJLiteralRun, kUnpackKindJNewFill, kUnpackKindJRepeatedFill,
                               kUnpackKindJNibbleRun};
  for (uint32_t i = 0; i < 4; ++i) guest_w32(kUnpackKindJHandlers + 4 * i, handlers[i]);
  host_fatal_set_hook(fatal_hook);
  made = true;
}

void check_fences() {
  for (const Block& b : blocks) {
    for (uint32_t i = 1; i <= kFence; ++i) {
      if (guest_r8(b.at - i) != kGuard || guest_r8(b.at + b.size + i - 1) != kGuard) std::abort();
    }
  }
  for (uint32_t i = 1; i <= kFence; ++i) {
    if (guest_r8(kChunk - i) != kGuard || guest_r8(kChunk + chunk_size + i - 1) != kGuard) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size < 8 || size > (1u << 20)) return 0;
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  guest_slice_budget = 0x7FFFFFFF;
  blocks.clear();
  heap_top = kHeap;
  try {
    const uint32_t decoder = call_args(c, kTgvOpen, 0x401000, {});
    size_t at = 0;
    while (at + 8 <= size) {
      uint32_t length;
      std::memcpy(&length, data + at + 4, 4);
      if (length < 8 || length > size - at) length = static_cast<uint32_t>(size - at);
      chunk_size = length;
      std::memset(guest_ptr(kChunk - kFence), kGuard, length + 2 * kFence);
      guest_write(kChunk, data + at, length);
      guest_w32(kChunk + 4, length);
      const uint32_t id = guest_r32(kChunk);
      if (id != kTgvKeyId && id != kTgvDeltaId && id != kTgvKeyIdReversed && id != kTgvDeltaIdReversed) {
        guest_w32(kChunk, (data[at] & 1) ? kTgvDeltaId : kTgvKeyId);
      }
      const uint32_t image = call_args(c, kTgvDecodeFrame, 0x401000, {decoder, kChunk});
      check_fences();
      if (image != 0) {
        if (image != guest_r32(decoder + kTgvFrameA)) std::abort();
        if (guest_r16(image + 4) != guest_r32(decoder + kTgvWidth) || guest_r16(image + 6) != guest_r32(decoder + kTgvHeight)) {
          std::abort();
        }
      }
      at += length;
    }
    call_args(c, kTgvClose, 0x401000, {decoder});
  } catch (const Stop&) {
    std::abort();  // the decoder never stops the game on a movie chunk
  } catch (const OutOfHeap&) {
    return 0;
  }
  return 0;
}

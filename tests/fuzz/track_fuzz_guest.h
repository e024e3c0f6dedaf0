#pragma once
// Guest set-up shared by the track module's fuzz targets: guest memory, the module's routines, a
// register record on the first thread's stack, fatal stops thrown as an accepted ending, and an
// allocator that fences every block so that a write outside one is seen.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/scene/scene_neighbours.h"
#include "game/scene/scene_track.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace track_fuzz {

struct Stop {};

constexpr uint32_t kArena = 0x06000000;
constexpr uint32_t kFence = 4096;
constexpr uint8_t kFenceByte = 0xA5;

struct Block {
  uint32_t address, size;
};
inline std::vector<Block> g_blocks;
inline uint32_t g_next = kArena;

inline void fatal_hook(const char*) { throw Stop{}; }

// Blocks with a fence before and after each.
inline uint32_t fenced_alloc(uint32_t size) {
  if (size > (64u << 20)) throw Stop{};  // the memory manager would stop the game
  std::memset(guest_ptr(g_next), kFenceByte, kFence);
  const uint32_t block = g_next + kFence;
  std::memset(guest_ptr(block + size), kFenceByte, kFence);
  g_blocks.push_back({block, size});
  g_next = (block + size + kFence + 15) & ~15u;
  return block;
}
inline void mem_alloc_fake(GuestCpuState& c) {
  c.eax = fenced_alloc(arg<1>(c));
  ret(c);
}
inline void ret_only(GuestCpuState& c) { ret(c); }
inline void never(GuestCpuState&) { std::abort(); }  // a routine the module must not reach

inline void check_fences() {
  for (const Block& b : g_blocks) {
    for (uint32_t i = 0; i < kFence; ++i) {
      if (guest_r8(b.address - kFence + i) != kFenceByte || guest_r8(b.address + b.size + i) != kFenceByte) std::abort();
    }
  }
}

inline void setup_once() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(scene_track_routines, scene_track_routine_count);
  dispatch_table_set(kMemAlloc, mem_alloc_fake);
  dispatch_table_set(kMemFree, ret_only);
  dispatch_table_set(kKeyWaitChar, never);
  host_fatal_set_hook(fatal_hook);
  made = true;
}

inline void reset(GuestCpuState& c) {
  for (const Block& b : g_blocks) std::memset(guest_ptr(b.address - kFence), 0, b.size + 2 * kFence);
  g_blocks.clear();
  g_next = kArena;
  c = GuestCpuState{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  guest_slice_budget = 0x7FFFFFFF;
}

}  // namespace track_fuzz

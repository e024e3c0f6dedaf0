// libFuzzer target for the car specification text reader: the input is the text of the file,
// read through the game's reader with the text value readers and the memory manager standing in
// (they walk the input's value lines as the game's readers do). A refused file (a logged stop) is
// an accepted ending; a write outside the 1912-byte block, or a reader that does not return, is a
// finding.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "game/car/car_neighbours.h"
#include "game/car/car_spec.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"
#include "tests/kit/data/car_spec_text.h"

namespace {

constexpr uint32_t kName = 0x02000000;
constexpr uint32_t kBlock = 0x03000000;
constexpr uint32_t kFence = 4096;
constexpr uint8_t kFenceByte = 0xA5;

struct Stop {};
std::unique_ptr<TextValueLines> g_lines;

void open_file(GuestCpuState& c) {
  c.eax = 1;
  ret(c);
}
void close_file(GuestCpuState& c) { ret(c); }
int32_t next_value(bool fixed) {
  std::string line;
  if (!g_lines->next(line)) return 0;
  return fixed ? TextValueLines::fixed_of(line) : TextValueLines::int_of(line);
}
void read_fixed(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(next_value(true));
  ret(c);
}
void read_int(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(next_value(false));
  ret(c);
}
void alloc_block(GuestCpuState& c) {
  c.eax = kBlock;
  ret(c);
}
void fatal_hook(const char*) { throw Stop{}; }

void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(car_routines, car_routine_count);
  install_routines(flow_fixed_routines, flow_fixed_routine_count);
  dispatch_table_set(kCfgOpenDataFile, open_file);
  dispatch_table_set(kCfgCloseDataFile, close_file);
  dispatch_table_set(kCfgReadFixed, read_fixed);
  dispatch_table_set(kCfgReadInt, read_int);
  dispatch_table_set(kMemAlloc, alloc_block);
  const char name[] = "fuzz.txt";
  guest_write(kName, name, sizeof name);
  host_fatal_set_hook(fatal_hook);
  made = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size > (1u << 16)) return 0;
  g_lines = std::make_unique<TextValueLines>(std::string(reinterpret_cast<const char*>(data), size));
  std::string fence(kCarSpecBytes + 2 * kFence, static_cast<char>(kFenceByte));
  guest_write(kBlock - kFence, fence.data(), static_cast<uint32_t>(fence.size()));
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  try {
    guest_slice_budget = 0x7FFFFFFF;
    c.eax = kName;
    call(c, kCarReadSpecText, 0x401000);
  } catch (const Stop&) {
  }
  for (uint32_t i = 0; i < kFence; ++i) {
    if (guest_r8(kBlock - kFence + i) != kFenceByte || guest_r8(kBlock + kCarSpecBytes + i) != kFenceByte) std::abort();
  }
  return 0;
}

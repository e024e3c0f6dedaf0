// The folder table: read from the paths file when there is one, else built from the game's own
// folder formats (or, when the game says so, the program ends).
#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kPathsSelf = kCfgLoadPaths;

struct EntryFormat {
  uint32_t entry;
  uint32_t format;
};
// Built-in entries in the order they are formatted.
const EntryFormat kFixedFormats[] = {
    {0, 0x4AEC68}, {1, 0x4AEC7C},  {8, 0x4AEC90},  {6, 0x4AECA4},  {7, 0x4AECB4},  {4, 0x4AECC4},
    {3, 0x4AECD4}, {15, 0x4AECE8}, {9, 0x4AECFC},  {13, 0x4AED0C}, {14, 0x4AED20}, {17, 0x4AECFC},
};
struct LanguageFormat {
  uint32_t entry;
  uint32_t second, first;  // language flag non-zero, zero
};
const LanguageFormat kLanguageFormats[] = {
    {2, 0x4AED34, 0x4AEDA0},  {5, 0x4AED48, 0x4AEDB4},  {18, 0x4AED58, 0x4AEDC4},
    {12, 0x4AED68, 0x4AEDD4}, {10, 0x4AED7C, 0x4AEDE4}, {16, 0x4AED90, 0x4AEDF8},
};
constexpr uint32_t kLastEntry = 11;
constexpr uint32_t kLastFormat = 0x4AEE08;

// Copies what the file holds (at most the table), empties the entries a short file lacks and
// ends every entry within its slot.
void take_file(uint32_t block, uint32_t size) {
  const uint32_t n = size < kPathTableBytes ? size : kPathTableBytes;
  for (uint32_t i = 0; i < n; ++i) guest_w8(kPathTable + i, guest_r8(block + i));
  for (uint32_t i = n; i < kPathTableBytes; ++i) guest_w8(kPathTable + i, 0);
  if (n < kPathTableBytes) host_log("paths: paths.dat holds %u bytes of %u: the entries after it are empty", n, kPathTableBytes);
  for (uint32_t k = 0; k < kPathEntries; ++k) guest_w8(path_entry(k) + kPathEntryBytes - 1, 0);
}
}  // namespace

void cfg_load_paths(GuestCpuState& c) {
  KeepRegisters keep(c);
  GuestFrame frame(c, kCfgNameBufferBytes + 12);
  const uint32_t name = frame.at(0);
  const uint32_t handle = frame.at(kCfgNameBufferBytes), offset = handle + 4, size = handle + 8;
  call_args(c, kRtSprintf, kPathsSelf, {name, kPathsFileNameFormat});
  guest_w32(handle, 0);
  guest_w32(size, 0);
  call_args(c, kFileTryOpen, kPathsSelf, {name, handle, offset, size});
  const uint32_t h = guest_r32(handle);
  if (h != 0) {
    const uint32_t bytes = guest_r32(size);
    const uint32_t block = call_args(c, kMemAlloc, kPathsSelf, {kPathsBlockName, bytes, 0});
    const uint32_t got = call_args(c, kFileRead, kPathsSelf, {h, block, bytes});
    call_args(c, kFileClose, kPathsSelf, {h});
    take_file(block, got < bytes ? got : bytes);
    call_args(c, kMemFree, kPathsSelf, {block});
    ret(c);
    return;
  }
  if (guest_r16(kPathsNoDefaults) != 0) {
    c.eax = 0;
    call(c, guest_r32(kFlowExitRoutineWord), kPathsSelf);
    ret(c);
    return;
  }
  for (const EntryFormat& e : kFixedFormats) call_args(c, kRtSprintf, kPathsSelf, {path_entry(e.entry), e.format});
  const bool second = guest_rs16(kLanguageFlag) != 0;
  for (const LanguageFormat& e : kLanguageFormats)
    call_args(c, kRtSprintf, kPathsSelf, {path_entry(e.entry), second ? e.second : e.first});
  call_args(c, kRtSprintf, kPathsSelf, {path_entry(kLastEntry), kLastFormat});
  ret(c);
}

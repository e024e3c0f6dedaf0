#include "game/lib/sys/sys_start.h"

#include <algorithm>

#include "game/lib/crt/crt_io.h"
#include "game/lib/sys/sys_start_neighbours.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kFovHorizontal = 30;  // degrees
constexpr uint32_t kFovVertical = 20;
constexpr uint32_t kMemoryReportLines = 7;  // the record's fields after its length
constexpr uint32_t kBoxOk = 1;
constexpr uint32_t kBoxCancel = 2;
constexpr uint32_t kFlagsId = 0x200000;  // the flag that only a processor with CPUID can change

// Calls the import in `slot`; the API removes its own arguments.
uint32_t api_call(GuestCpuState& c, uint32_t slot, uint32_t return_address,
                  std::initializer_list<uint32_t> args) {
  return call_stdcall(c, guest_r32(slot), return_address, args);
}
}  // namespace

void sys_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (guest_r32(kMemArenaBase) == 0) call_args(c, kSysMemInitAuto, kSysInit, {kSysInitRecords});
  if (guest_r32(kDispModeWord) == 0) {
    call_args(c, kDispSetMode, kSysInit,
              {guest_r32(kSysScreenWidth), guest_r32(kSysScreenHeight), guest_r32(kSysScreenBits)});
  }
  call(c, kThreadModuleInit, kSysInit);
  call(c, kTextStateReset, kSysInit);
  call_args(c, kPalSetEntries, kSysInit, {0, kPaletteEntries, kSysDefaultPalette});
  call_args(c, kFontSet, kSysInit, {kSysDefaultFont});
  // The colours are converted only now, against the palette just set.
  const uint32_t foreground = call_args(c, kGfxRgbToPixel, kSysInit, {kWhite});
  const uint32_t background = call_args(c, kGfxRgbToPixel, kSysInit, {kBlack});
  call_args(c, kFontSetColours, kSysInit, {foreground, background});
  if (guest_r32(kSysMouseReady) == 0) call(c, kMouseInit, kSysInit);
  call_args(c, kTickStart, kSysInit, {guest_r32(kTickRate)});
  call(c, kKeyNumLockOff, kSysInit);
  call(c, kKeyRawModeOn, kSysInit);
  call_args(c, kTextHookStub, kSysInit, {kSysReturnZero});
  call_args(c, kKeySetCharSource, kSysInit, {kSysKeyCharReader});
  call(c, kDevHotkeysInit, kSysInit);
  call(c, kBlockTrailerInstall, kSysInit);
  // The screen size is read again: a failed mode switch clears it.
  call_args(c, kFxProjSetFov, kSysInit,
            {kFovHorizontal, kFovVertical, guest_r32(kSysScreenWidth), guest_r32(kSysScreenHeight)});
  call_args(c, kFxProjSetOrigin, kSysInit, {0, 0});
  call(c, kFxProjBuildTable, kSysInit);
  ret(c);
}

void sys_mem_init_auto(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t records = arg<0>(c);
  call(c, kSysUsablePhysicalMemory, kSysMemInitAuto);
  const uint32_t usable = c.eax;
  call(c, kSysMemoryReport, kSysMemInitAuto);
  const uint32_t available = c.eax;
  const uint32_t budget = std::min({usable, available, kSysMemBudgetCap});
  c.eax = call_args(c, kMemInit, kSysMemInitAuto, {records, budget, 0, 0, 0});
  ret(c);
}

void sys_mem_init_sized(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kMemInit, kSysMemInitSized, {arg<0>(c), arg<1>(c), 0, arg<2>(c), 0});
  ret(c);
}

void sys_mem_init_reserve(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kMemInit, kSysMemInitReserve, {arg<0>(c), 0, arg<1>(c), 0, arg<2>(c)});
  ret(c);
}

void sys_memory_report(GuestCpuState& c) {
  KeepRegisters keep(c);
  GuestFrame frame(c, kSysMemoryStatusBytes);
  const uint32_t status = frame.at(0);
  guest_w32(status, kSysMemoryStatusBytes);
  api_call(c, kStartSlotGlobalMemoryStatus, kSysMemoryReport, {status});
  if (guest_r32(kSysMemoryReportOn) != 0) {
    for (uint32_t i = 0; i < kMemoryReportLines; ++i) {
      call_args(c, kDiagTextPrintf, kSysMemoryReport,
                {kSysMemoryReportFormats + kSysMemoryReportFormatStride * i, guest_r32(status + 4 + 4 * i)});
    }
  }
  c.eax = guest_r32(status + kSysMemoryStatusAvailPageFile);
  ret(c);
}

void sys_usable_physical_memory(GuestCpuState& c) {
  KeepRegisters keep(c);
  GuestFrame frame(c, kSysMemoryStatusBytes);
  const uint32_t status = frame.at(0);
  guest_w32(status, kSysMemoryStatusBytes);
  api_call(c, kStartSlotGlobalMemoryStatus, kSysUsablePhysicalMemory, {status});
  c.eax = guest_r32(status + kSysMemoryStatusTotalPhysical) - kSysReservedPhysical;
  ret(c);
}

void sys_available_memory(GuestCpuState& c) {
  KeepRegisters keep(c);
  GuestFrame frame(c, kSysMemoryStatusBytes);
  const uint32_t status = frame.at(0);  // the length word is left as it is: the call fills it
  api_call(c, kStartSlotGlobalMemoryStatus, kSysAvailableMemory, {status});
  c.eax = guest_r32(status + kSysMemoryStatusAvailPageFile);
  ret(c);
}

void sys_warn_low_memory(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t text = c.eax;
  const uint32_t owner = api_call(c, kStartSlotOwnerWindow, kSysWarnLowMemory, {});
  for (;;) {
    const uint32_t answer = api_call(c, kStartSlotMessageBoxA, kSysWarnLowMemory,
                                     {owner, text, kSysLowMemoryCaption, kSysLowMemoryBoxType});
    if (answer == kBoxOk || answer == kBoxCancel) break;
    guest_loop_tick();
  }
  ret(c);
}

void sys_detect_cpu(GuestCpuState& c) {
  KeepRegisters keep(c);
  guest_w32(kSysCpuProbeA, 1);
  guest_w32(kSysCpuProbeB, 1);
  // The game's processor test goes on with a read of the machine status word, which has no
  // native form here. The test is not carried: its answer is the one cpu_detect finds on this
  // system, no processor identified, and no further word is written. The settings defaults that
  // call this read no answer, so a first run (no settings file) goes on from here.
  c.eax = 0;
  ret(c);
}

void cpu_detect(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t first = guest_flags_image(c);
  guest_flags_restore(c, first | kFlagsId);
  const uint32_t read_back = guest_flags_image(c);
  if (read_back == first) {
    c.eax = 0;
    ret(c);
    return;
  }
  c.eax = 1;
  guest_cpuid(c);
  const uint32_t family = c.eax >> 8 & 0xFu;
  guest_w32(kSysCpuMmx, c.edx >> 23 & 1u);
  if (family > 4) {
    guest_w32(kSysCpuFamily5, 1);
    if (family != 5) guest_w32(kSysCpuFamilyAbove5, 1);
  }
  c.eax = family;
  ret(c);
}

void sys_random(GuestCpuState& c) {
  uint32_t w[kSysRandomWords];
  for (uint32_t i = 0; i < kSysRandomWords; ++i) w[i] = guest_r32(kSysRandomState + 4 * i);
  // Each word from W4 up gains the word just updated below it, with the carry of that addition.
  uint32_t carry = 0;
  for (uint32_t i = kSysRandomWords - 1; i-- > 0;) {
    const uint64_t sum = uint64_t{w[i]} + w[i + 1] + carry;
    w[i] = static_cast<uint32_t>(sum);
    carry = static_cast<uint32_t>(sum >> 32);
  }
  // Then the whole 192-bit number is raised by one.
  for (uint32_t i = kSysRandomWords; i-- > 0;) {
    if (++w[i] != 0) break;
  }
  for (uint32_t i = 0; i < kSysRandomWords; ++i) guest_w32(kSysRandomState + 4 * i, w[i]);
  c.eax = w[0];
  ret(c);
}

void sys_seed_random(GuestCpuState& c) {
  static constexpr uint32_t kOffsets[kSysRandomWords] = {0xF22D0E56, 0x883126E9, 0xC624DD2F,
                                                         0x0702C49C, 0x9E353F7D, 0x6FDF3B64};
  const uint32_t seed = arg<0>(c);
  for (uint32_t i = 0; i < kSysRandomWords; ++i) guest_w32(kSysRandomState + 4 * i, seed + kOffsets[i]);
  c.eax = seed + kOffsets[kSysRandomWords - 1];
  ret(c);
}

void sys_exit(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = 0;
  call(c, kRtExit, kSysExit);
  ret(c);
}

void sys_on_exit(GuestCpuState& c) {
  KeepRegisters keep(c);
  // The run-time's list registration has no entry of its own in the game: it is reached here.
  c.eax = arg<0>(c);
  push(c, kSysOnExit);
  rt_atexit(c);
  ret(c);
}

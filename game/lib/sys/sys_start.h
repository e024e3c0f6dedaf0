#pragma once
// The game library's start-up: sys_init, the memory queries and the memory manager start
// wrappers, the low-memory warning, processor detection, the six-word random generator and the
// exit routines.
//
// All take their arguments on the guest stack (removed by the caller) unless a register is named,
// answer in eax and keep ebx, esi, edi and ebp.
#include <cstdint>

#include "game/lib/sys/sys_diag.h"  // the MessageBoxA import slot
#include "host/runtime/cpu_state.h"

constexpr uint32_t kSysInit = 0x48946C;                  // no arguments
constexpr uint32_t kSysMemInitAuto = 0x4893D8;           // (records): eax = mem_init's result
constexpr uint32_t kSysMemInitSized = 0x489418;          // (records, budget, third)
constexpr uint32_t kSysMemInitReserve = 0x489438;        // (records, reserve, third)
constexpr uint32_t kSysMemoryReport = 0x4891D0;          // eax = available page file
constexpr uint32_t kSysUsablePhysicalMemory = 0x489284;  // eax = total physical - 2 MB
constexpr uint32_t kSysAvailableMemory = 0x471ED0;       // eax = available page file
constexpr uint32_t kSysWarnLowMemory = 0x471EEC;         // eax = text
constexpr uint32_t kSysDetectCpu = 0x4881E0;             // eax = processor family found, 0 = none
constexpr uint32_t kCpuDetect = 0x48822A;                // eax = processor family, or 0
constexpr uint32_t kSysRandom = 0x487C2C;                // eax = next random word
constexpr uint32_t kSysSeedRandom = 0x487C92;            // (seed): eax = the new W5
constexpr uint32_t kSysExit = 0x487B70;                  // does not return
constexpr uint32_t kSysOnExit = 0x487B78;                // (routine): eax = 0, or -1 when full

// Words of the start-up (game data).
constexpr uint32_t kSysMouseReady = 0x4C610C;  // 0: sys_init sets up the mouse
constexpr uint32_t kSysScreenWidth = 0x4C6128;
constexpr uint32_t kSysScreenHeight = 0x4C612C;
constexpr uint32_t kSysScreenBits = 0x4C6130;
constexpr uint32_t kSysDefaultPalette = 0x4F44C4;   // 256 red, green, blue triplets
constexpr uint32_t kSysDefaultFont = 0x4C6FAC;      // font resource
constexpr uint32_t kSysKeyCharReader = 0x49B38B;    // routine handed to key_set_char_source
constexpr uint32_t kSysMemoryReportOn = 0x4C7868;   // non-zero: sys_memory_report prints
constexpr uint32_t kSysMemoryReportFormats = 0x4B43BC;  // seven formats, 20 bytes apart
constexpr uint32_t kSysMemoryReportFormatStride = 20;
constexpr uint32_t kSysLowMemoryCaption = 0x4B1F20;

// Processor detection words.
constexpr uint32_t kSysCpuProbeA = 0x4C614C;  // both set to 1 on entry of sys_detect_cpu
constexpr uint32_t kSysCpuProbeB = 0x4C6150;
constexpr uint32_t kSysCpuFamily5 = 0x4C6158;      // 1: family 5 or above
constexpr uint32_t kSysCpuFamilyAbove5 = 0x4C615C;  // 1: family above 5
constexpr uint32_t kSysCpuMmx = 0x4C6164;           // feature bit 23

// Random generator state: W0 (most significant) .. W5, six dwords.
constexpr uint32_t kSysRandomState = 0x4C6F90;
constexpr uint32_t kSysRandomWords = 6;

// Import slots.
constexpr uint32_t kStartSlotGlobalMemoryStatus = 0x53135C;
constexpr uint32_t kStartSlotOwnerWindow = 0x5311B8;  // the owner window for the warning box
constexpr uint32_t kStartSlotMessageBoxA = kDiagSlotMessageBoxA;

// The memory status record GlobalMemoryStatus fills: eight dwords.
constexpr uint32_t kSysMemoryStatusBytes = 32;
constexpr uint32_t kSysMemoryStatusTotalPhysical = 8;   // byte offsets
constexpr uint32_t kSysMemoryStatusAvailPageFile = 20;

constexpr uint32_t kSysInitRecords = 200;            // block records of the memory start
constexpr uint32_t kSysMemBudgetCap = 0x1000000;     // 16 MB
constexpr uint32_t kSysReservedPhysical = 0x200000;  // kept back from the physical memory
constexpr uint32_t kSysLowMemoryBoxType = 0x30;      // OK button, warning icon

void sys_init(GuestCpuState& c);
void sys_mem_init_auto(GuestCpuState& c);
void sys_mem_init_sized(GuestCpuState& c);
void sys_mem_init_reserve(GuestCpuState& c);
void sys_memory_report(GuestCpuState& c);
void sys_usable_physical_memory(GuestCpuState& c);
void sys_available_memory(GuestCpuState& c);
void sys_warn_low_memory(GuestCpuState& c);
void sys_detect_cpu(GuestCpuState& c);
void cpu_detect(GuestCpuState& c);
void sys_random(GuestCpuState& c);
void sys_seed_random(GuestCpuState& c);
void sys_exit(GuestCpuState& c);
void sys_on_exit(GuestCpuState& c);

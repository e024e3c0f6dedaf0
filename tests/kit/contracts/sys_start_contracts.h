#pragma once
// Contracts of the start-up library's routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// sys_random: no arguments; steps the 192-bit generator state and answers its top word in eax;
// every other register kept. sys_random_state_next writes a state whose next answer is `word`
// (the top word `word`, the lower ones 0), for a test that scripts the draws.
extern const RoutineContract kSysRandomContract;
void sys_random_answer(GuestCpuState& c);
void sys_random_state_next(uint32_t word);

// sys_detect_cpu: no arguments; sets the two processor detection words to 1 and answers eax = 0
// (no processor identified, as on every host); ebx, esi, edi and ebp kept.
extern const RoutineContract kSysDetectCpuContract;
void sys_detect_cpu_answer(GuestCpuState& c);

// The memory queries, no arguments, ebx, esi, edi and ebp kept: sys_available_memory answers in
// eax the page file space the system's memory status gives; sys_usable_physical_memory answers the
// physical memory less the 2 MB kept back. The answers take the system's figure.
extern const RoutineContract kSysAvailableMemoryContract;
extern const RoutineContract kSysUsablePhysicalMemoryContract;
void sys_available_memory_answer(GuestCpuState& c, uint32_t page_file_bytes);
void sys_usable_physical_memory_answer(GuestCpuState& c, uint32_t physical_bytes);

// sys_warn_low_memory (eax = text): shows the text in a message box owned by the game's window
// until the player answers OK or Cancel; ebx, esi, edi and ebp kept, nothing answered.
extern const RoutineContract kSysWarnLowMemoryContract;

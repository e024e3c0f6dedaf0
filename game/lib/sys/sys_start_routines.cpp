/*
 * Binds the guest addresses of the start-up component to the native functions that carry them out,
 * each with its name as text.
 */
#include "game/lib/sys/sys_start.h"
#include "host/runtime/routine_table.h"

// A const object at namespace scope has internal linkage in C++, so extern is what lets other
// sources link to the table.
extern const RoutineRow sys_start_routines[] = {
    {kSysInit, sys_init, "sys_init"},
    {kSysMemInitAuto, sys_mem_init_auto, "sys_mem_init_auto"},
    {kSysMemInitSized, sys_mem_init_sized, "sys_mem_init_sized"},
    {kSysMemInitReserve, sys_mem_init_reserve, "sys_mem_init_reserve"},
    {kSysMemoryReport, sys_memory_report, "sys_memory_report"},
    {kSysUsablePhysicalMemory, sys_usable_physical_memory, "sys_usable_physical_memory"},
    {kSysAvailableMemory, sys_available_memory, "sys_available_memory"},
    {kSysWarnLowMemory, sys_warn_low_memory, "sys_warn_low_memory"},
    {kSysDetectCpu, sys_detect_cpu, "sys_detect_cpu"},
    {kCpuDetect, cpu_detect, "cpu_detect"},
    {kSysRandom, sys_random, "sys_random"},
    {kSysSeedRandom, sys_seed_random, "sys_seed_random"},
    {kSysExit, sys_exit, "sys_exit"},
    {kSysOnExit, sys_on_exit, "sys_on_exit"},
};
extern const size_t sys_start_routine_count = sizeof sys_start_routines / sizeof sys_start_routines[0];

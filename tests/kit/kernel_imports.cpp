/*
 * Pairs the import slots with KERNEL32 call names and fills each slot with the address of a new
 * stub for the emulated call. Guest memory and the stub table must be set up first, as
 * GuestTest::SetUp does.
 */
#include "tests/kit/kernel_imports.h"

#include <gtest/gtest.h>

#include "game/lib/sys/sys_thread.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/win32/api_binding.h"
#include "host/win32/exports.h"

const KitKernelImport kKitKernelImports[] = {
    {kImportSlotCloseHandle, "CloseHandle"},
    {kImportSlotCreateEventA, "CreateEventA"},
    {kImportSlotCreateMutexA, "CreateMutexA"},
    {kImportSlotCreateThread, "CreateThread"},
    {kImportSlotDuplicateHandle, "DuplicateHandle"},
    {kImportSlotGetCurrentProcess, "GetCurrentProcess"},
    {kImportSlotGetCurrentThreadId, "GetCurrentThreadId"},
    {kImportSlotGetCurrentThread, "GetCurrentThread"},
    {kImportSlotGetLastError, "GetLastError"},
    {kImportSlotGetThreadPriority, "GetThreadPriority"},
    {kImportSlotGetTickCount, "GetTickCount"},
    {kImportSlotReleaseMutex, "ReleaseMutex"},
    {kImportSlotResumeThread, "ResumeThread"},
    {kImportSlotSetEvent, "SetEvent"},
    {kImportSlotSetThreadPriority, "SetThreadPriority"},
    {kImportSlotSleepEx, "SleepEx"},
    {kImportSlotTerminateThread, "TerminateThread"},
    {kImportSlotWaitForMultipleObjectsEx, "WaitForMultipleObjectsEx"},
};
// Other files see the array without its size, so the count is worked out here, where the
// initialiser is visible: 18 entries.
const uint32_t kKitKernelImportCount = sizeof kKitKernelImports / sizeof kKitKernelImports[0];

void kit_bind_kernel_imports() {
  for (uint32_t i = 0; i < kKitKernelImportCount; ++i) {
    const KitKernelImport& r = kKitKernelImports[i];
    const EmuExport* row = emu_api_lookup("KERNEL32.dll", r.name);
    // The assertion returns from this function, so a missing call also leaves the slots after it
    // unbound.
    ASSERT_NE(row, nullptr) << r.name;
    // Writes the slot only; unlike import_slot_bind, it does not record the slot under the call's
    // name.
    guest_w32(r.slot, guest_stub_create(row->name, row->arg_count, row->function));
  }
}

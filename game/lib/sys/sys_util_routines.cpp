/*
 * Pairs guest entry addresses of the utility component with the host functions that stand behind
 * them and a name string, as one constant table with its row count.
 */
#include "game/lib/sys/sys_util.h"
#include "host/runtime/routine_table.h"

// A const object has internal linkage in C++ by default; extern makes the table visible to other
// units.
extern const RoutineRow sys_util_routines[] = {
    {kMemMove, mem_move, "mem_move"},
    {kMemMoveSrcAligned, mem_move_src_aligned, "mem_move_src_aligned"},
    {kMemMoveCore, mem_move_core, "mem_move_core"},
    {kMemSet, mem_set, "mem_set"},
    {kMemClear, mem_clear, "mem_clear"},
    {kMemSetCore, mem_set_core, "mem_set_core"},
    {kMemPutBe, mem_put_be, "mem_put_be"},
    {kMemPutLe, mem_put_le, "mem_put_le"},
    {kMemAllocChecked, mem_alloc_checked, "mem_alloc_checked"},
    {kMemFreeChecked, mem_free_checked, "mem_free_checked"},
    {kSysListRemove, sys_list_remove, "sys_list_remove"},
    {kCrc16, crc16, "crc16"},
    {kSysFormatGuid, sys_format_guid, "sys_format_guid"},
    {kSysReturnArg, sys_return_arg, "sys_return_arg"},
    {kSysEmptyStub1, sys_empty_stub1, "sys_empty_stub1"},
    {kSysEmptyStub2, sys_empty_stub2, "sys_empty_stub2"},
    {kSysCompareU16, sys_compare_u16, "sys_compare_u16"},
};
// Derived from the array, so a row added above is counted too.
extern const size_t sys_util_routine_count = sizeof sys_util_routines / sizeof sys_util_routines[0];

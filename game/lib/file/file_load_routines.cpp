/*
 * Ties the guest entry addresses of the whole-file loaders and the two drive speed routines to the
 * host functions that carry them out, each with its name as text. The rows hold no logic of their
 * own; an address constant and its function must stay paired.
 */
#include "game/lib/file/file_load.h"
#include "game/lib/file/file_probe.h"
#include "host/runtime/routine_table.h"

// The extern is needed because a const object at namespace scope is otherwise private to its
// source file in C++.
extern const RoutineRow file_load_routines[] = {
    {kFileLoad, file_load, "file_load"},
    {kFileTryLoad, file_try_load, "file_try_load"},
    {kFileLoadEx, file_load_ex, "file_load_ex"},
    {kFileLoadHandle, file_load_handle, "file_load_handle"},
    {kFileTryLoadHandle, file_try_load_handle, "file_try_load_handle"},
    {kFileLoadHandleEx, file_load_handle_ex, "file_load_handle_ex"},
    {kStreamProbeDriveSpeed, stream_probe_drive_speed, "stream_probe_drive_speed"},
    {kStreamSetDefaultSpeed, stream_set_default_speed, "stream_set_default_speed"},
    {kFileTryLoadPacked, file_try_load_packed, "file_try_load_packed"},
    {kFileLoadPackedEx, file_load_packed_ex, "file_load_packed_ex"},
    {kFileLoadPackedHandle, file_load_packed_handle, "file_load_packed_handle"},
    {kFileTryLoadPackedHandle, file_try_load_packed_handle, "file_try_load_packed_handle"},
    {kFileLoadPackedHandleEx, file_load_packed_handle_ex, "file_load_packed_handle_ex"},
    {kFileLoadInto, file_load_into, "file_load_into"},
    {kFileLoadIntoFatal, file_load_into_fatal, "file_load_into_fatal"},
    {kFileTryLoadInto, file_try_load_into, "file_try_load_into"},
};
// Worked out from the array, so it follows when rows are added.
extern const size_t file_load_routine_count = sizeof file_load_routines / sizeof file_load_routines[0];

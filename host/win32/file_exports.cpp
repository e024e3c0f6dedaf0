/*
 * Ties the import names of the file family to their functions; each count must equal the argument
 * words the guest pushes, as the callee removes them, and the null row ends the search.
 */
#include "host/win32/exports.h"
#include "host/win32/file_calls.h"

const EmuExport emu_file_exports[] = {
    {"CreateFileA", 7, CreateFileA},
    {"ReadFile", 5, ReadFile},
    {"WriteFile", 5, WriteFile},
    {"SetFilePointer", 4, SetFilePointer},
    {"GetFileSize", 2, GetFileSize},
    {"DeleteFileA", 1, DeleteFileA},
    {"GetFileAttributesA", 1, GetFileAttributesA},
    {"FindFirstFileA", 2, FindFirstFileA},
    {"FindNextFileA", 2, FindNextFileA},
    {"FindClose", 1, FindClose},
    {"GetCurrentDirectoryA", 2, GetCurrentDirectoryA},
    {"SetCurrentDirectoryA", 1, SetCurrentDirectoryA},
    {"GetDiskFreeSpaceA", 5, GetDiskFreeSpaceA},
    {"GetDriveTypeA", 1, GetDriveTypeA},
    {nullptr, 0, nullptr},
};

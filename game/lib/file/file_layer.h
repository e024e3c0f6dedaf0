#pragma once
// The game library's file layer: a table of open files over the Windows file calls, small integer
// handles into it, piecewise reads and writes, whole-file saving, an existence test, the current
// directory and a directory search.
//
// Every routine takes its arguments on the guest stack (caller removes them), answers in eax and
// keeps ebx, esi, edi and ebp. A file handle is the ones' complement of its table index; 0 is no
// file. Windows is reached only through the game's import slots.
#include <cstdint>

#include "game/lib/sys/sys_diag.h"    // the WriteFile import slot
#include "game/lib/sys/sys_thread.h"  // the CloseHandle and GetLastError import slots
#include "host/runtime/cpu_state.h"

// Entry addresses.
constexpr uint32_t kFileInitTable = 0x488854;       // entry count (0 = 64)
constexpr uint32_t kFileCloseAll = 0x4888D4;        // none
constexpr uint32_t kFileDriveRoot = 0x488770;       // name, 4-byte output; eax = drive index (0 = A)
constexpr uint32_t kFileGetCurrentDir = 0x488814;   // buffer (>= 511 bytes); eax = length
constexpr uint32_t kFileSetCurrentDir = 0x4887EC;   // directory; eax non-zero
constexpr uint32_t kFileOsOpen = 0x48894C;          // name, mode, unit request, handle address
constexpr uint32_t kFileOsRead = 0x488CCC;          // handle, buffer, count; eax = bytes, 0 on failure
constexpr uint32_t kFileOsWrite = 0x488DD8;         // handle, buffer, count; eax = bytes, 0 on failure
constexpr uint32_t kFileOsSeek = 0x488EE4;          // handle, position; eax = 1 or 0
constexpr uint32_t kFileOsTell = 0x488F64;          // handle; eax = position, 0 on failure
constexpr uint32_t kFileOsSize = 0x488BE4;          // handle, mode*, unit*, size*, free* (each may be 0)
constexpr uint32_t kFileOsClose = 0x488FB0;         // handle; eax = 1 closed, 0 not open
constexpr uint32_t kFileOpen = 0x488404;            // name, handle*, offset*, size*; fatal when missing
constexpr uint32_t kFileTryOpen = 0x488428;         // as file_open, not fatal
constexpr uint32_t kFileCreate = 0x48844C;          // name, handle*, offset*, size*; eax = 1 or 0
constexpr uint32_t kFileRead = 0x4884D8;            // handle, buffer, count
constexpr uint32_t kFileWrite = 0x4884F4;           // handle, buffer, count
constexpr uint32_t kFileClose = 0x4884C8;           // handle
constexpr uint32_t kFileSeek = 0x488510;            // handle, position; eax = new position or 0
constexpr uint32_t kFileExists = 0x4886E0;          // name; eax = 1 or 0
constexpr uint32_t kFileSave = 0x4885B4;            // name, data, count
constexpr uint32_t kFileSaveDataEx = 0x4885E8;      // name, data, count, fatal
constexpr uint32_t kFileSaveHandle = 0x488620;      // name, block record
constexpr uint32_t kFileTrySaveHandle = 0x488638;   // name, block record
constexpr uint32_t kFileSaveEx = 0x488650;          // name, block record, fatal
constexpr uint32_t kFileFindFirst = 0x489084;       // pattern; eax = found name or 0
constexpr uint32_t kFileFindNext = 0x489020;        // none; eax = found name or 0

// Globals of the layer.
constexpr uint32_t kFileMutex = 0x4C7854;        // file mutex handle; 0 until first set-up
constexpr uint32_t kFileTableCount = 0x4C7858;   // entries of the open-file table
constexpr uint32_t kFileTable = 0x4C785C;        // guest address of the table; 0 = none
constexpr uint32_t kFileSearchHandle = 0x4C7860;  // running directory search; -1 = none
constexpr uint32_t kFileFindData = 0x52ECA0;      // WIN32_FIND_DATAA filled by the search
constexpr uint32_t kFileFindDataBytes = 320;
constexpr uint32_t kFileFoundName = 0x52ECCC;     // cFileName inside the find data
constexpr uint32_t kFileRootTemplate = 0x4B4350;  // 4-byte root text; the drive index is added to byte 0

// FileEntry: 16 bytes per open file.
constexpr uint32_t kFileEntryBytes = 16;
constexpr uint32_t kFileEntryOsHandle = 0x0;  // -1 free, 0 reserved by an open in progress
constexpr uint32_t kFileEntryMode = 0x4;
constexpr uint32_t kFileEntryDrive = 0x8;
constexpr uint32_t kFileEntryUnit = 0xC;      // 0 = none (16 KB pieces)
constexpr uint32_t kFileEntryFree = 0xFFFFFFFFu;
constexpr uint32_t kFileEntryReserved = 0;
constexpr int32_t kFileTableDefaultCount = 64;
constexpr uint32_t kFilePieceBytes = 0x4000;  // pieces of files without an I/O unit
constexpr uint32_t kFileSectorCap = 2048;     // larger or unknown sectors count as this, buffered

// Mode bits of file_os_open.
constexpr uint32_t kFileModeRead = 0x001;
constexpr uint32_t kFileModeWrite = 0x002;
constexpr uint32_t kFileModeShareRead = 0x004;
constexpr uint32_t kFileModeShareWrite = 0x008;
constexpr uint32_t kFileModeCreate = 0x010;
constexpr uint32_t kFileModeTruncate = 0x020;
constexpr uint32_t kFileModeBuffered = 0x100;
constexpr uint32_t kFileModeSequential = 0x200;
constexpr uint32_t kFileModePublicOpen = 0x305;  // read, share reading, buffered, sequential
constexpr uint32_t kFileModeCreateFile = 0x332;  // write, create always, buffered, sequential
constexpr uint32_t kFileModeRawOpen = 0x201;     // read, unbuffered, sequential

// Messages (game data).
constexpr uint32_t kFileMsgSeekFailed = 0x4B423C;    // %: the error word
constexpr uint32_t kFileMsgSaveFailed = 0x4B4264;    // %: the name
constexpr uint32_t kFileMsgNoDrive = 0x4B4290;       // %: the directory text
constexpr uint32_t kFileMsgSetDirFailed = 0x4B42D0;  // %: the directory
constexpr uint32_t kFileMsgBadDirLength = 0x4B42F0;  // %: the length
constexpr uint32_t kFileMsgNoFreeEntry = 0x4B432C;
constexpr uint32_t kFileMsgReadPending = 0x4B4354;   // debug text screen
constexpr uint32_t kFileMsgWritePending = 0x4B4388;  // debug text screen

// Import slots of the Windows calls the layer makes.
constexpr uint32_t kSlotCloseHandle = kImportSlotCloseHandle;
constexpr uint32_t kSlotCreateFileA = 0x5312E8;
constexpr uint32_t kSlotFindClose = 0x531308;
constexpr uint32_t kSlotFindFirstFileA = 0x53130C;
constexpr uint32_t kSlotFindNextFileA = 0x531310;
constexpr uint32_t kSlotGetCurrentDirectoryA = 0x53131C;
constexpr uint32_t kSlotGetDiskFreeSpaceA = 0x53132C;
constexpr uint32_t kSlotGetFileAttributesA = 0x531334;
constexpr uint32_t kSlotGetFileSize = 0x531338;
constexpr uint32_t kSlotGetLastError = kImportSlotGetLastError;
constexpr uint32_t kSlotReadFile = 0x53136C;
constexpr uint32_t kSlotSetCurrentDirectoryA = 0x531380;
constexpr uint32_t kSlotSetFilePointer = 0x531388;
constexpr uint32_t kSlotWriteFile = kDiagSlotWriteFile;

// Block record fields the save routines use (the memory manager's 40-byte record).
constexpr uint32_t kFileBlockRecordBytes = 40;
constexpr uint32_t kFileBlockRecordData = 0;
constexpr uint32_t kFileBlockRecordSize = 20;
constexpr uint32_t kFileBlockRecordFlags = 24;

void file_init_table(GuestCpuState& c);
void file_close_all(GuestCpuState& c);
void file_drive_root(GuestCpuState& c);
void file_get_current_dir(GuestCpuState& c);
void file_set_current_dir(GuestCpuState& c);
void file_os_open(GuestCpuState& c);
void file_os_read(GuestCpuState& c);
void file_os_write(GuestCpuState& c);
void file_os_seek(GuestCpuState& c);
void file_os_tell(GuestCpuState& c);
void file_os_size(GuestCpuState& c);
void file_os_close(GuestCpuState& c);
void file_open(GuestCpuState& c);
void file_try_open(GuestCpuState& c);
void file_create(GuestCpuState& c);
void file_read(GuestCpuState& c);
void file_write(GuestCpuState& c);
void file_close(GuestCpuState& c);
void file_seek(GuestCpuState& c);
void file_exists(GuestCpuState& c);
void file_save(GuestCpuState& c);
void file_save_data_ex(GuestCpuState& c);
void file_save_handle(GuestCpuState& c);
void file_try_save_handle(GuestCpuState& c);
void file_save_ex(GuestCpuState& c);
void file_find_first(GuestCpuState& c);
void file_find_next(GuestCpuState& c);

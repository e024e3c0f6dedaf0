#include "tests/kit/contracts/crt_io_contracts.h"

#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/shell/guest_wiring.h"
#include "host/win32/file_system.h"
#include "host/win32/handles.h"
#include "host/win32/process_calls.h"
#include "tests/kit/temp_tree.h"

#include <filesystem>
#include <system_error>

void rt_sprintf_answer(GuestCpuState& c) {
  const uint32_t buffer = arg<0>(c);
  if (buffer == 0) {
    c.eax = 0;
    return;
  }
  CrtFormatSink sink;
  sink.guest_dest = buffer;
  crt_format(sink, arg<1>(c), c.esp + 12);
  const uint32_t end = buffer + sink.length;
  if (end >= buffer && end < kGuestMemorySize) guest_w8(end, 0);
  c.eax = sink.length;
}

void rt_getcwd_answer(GuestCpuState& c, const std::string& folder) {
  const uint32_t buffer = c.eax, size = c.edx;
  c.eax = 0;
  if (buffer == 0 || folder.size() >= size) return;
  guest_write(buffer, folder.c_str(), static_cast<uint32_t>(folder.size() + 1));
  c.eax = buffer;
}

void rt_dos_getdiskfree_answer(GuestCpuState& c, uint16_t total, uint16_t free, uint16_t sectors, uint16_t bytes) {
  guest_w16(c.edx + 0, total);
  guest_w16(c.edx + 2, free);
  guest_w16(c.edx + 4, sectors);
  guest_w16(c.edx + 6, bytes);
  c.eax = 0;
}

void rt_dos_getdiskfree_failed_answer(GuestCpuState& c) { c.eax = 15; }

constexpr uint32_t kStreamRecordBytes = 16;

void rt_fopen_answer(GuestCpuState& c, bool opened) {
  c.eax = 0;
  if (!opened) return;
  const uint32_t record = guest_heap_alloc(kStreamRecordBytes + kRtStreamBufferBytes);
  for (uint32_t i = 0; i < kStreamRecordBytes; i += 4) guest_w32(record + i, 0);
  c.eax = record;
}

void rt_fclose_answer(GuestCpuState& c, bool was_open) {
  if (was_open) guest_heap_free(c.eax);
  c.eax = was_open ? 0 : 0xFFFFFFFFu;
}

void rt_fread_answer(GuestCpuState& c, uint32_t bytes) { c.eax = c.edx != 0 && c.ebx != 0 ? bytes / c.edx : 0; }
void rt_fwrite_answer(GuestCpuState& c, uint32_t bytes) { c.eax = c.edx != 0 && c.ebx != 0 ? bytes / c.edx : 0; }

void rt_remove_answer(GuestCpuState& c, bool removed) { c.eax = removed ? 0 : 0xFFFFFFFFu; }

namespace {

constexpr uint32_t kIoCtBuffer = 0x2440000;
constexpr uint32_t kIoCtFormat = 0x2440100;
constexpr uint32_t kIoCtText = 0x2440200;

// The buffer (dirty), the format and up to two values on the stack.
void sprintf_case(GuestCpuState& c, uint32_t buffer, const char* format, uint32_t a, uint32_t b) {
  for (uint32_t i = 0; i < 32; i += 4) guest_w32(kIoCtBuffer + i, 0xCDCDCDCDu);
  guest_string_write(kIoCtFormat, format);
  guest_string_write(kIoCtText, "tr02");
  push(c, b);
  push(c, a);
  push(c, kIoCtFormat);
  push(c, buffer);
}
#define IO_CT_TEXT_WORDS {{kIoCtBuffer}, {kIoCtBuffer + 4}, {kIoCtBuffer + 8}, {kIoCtBuffer + 12}, {kIoCtBuffer + 16}}

const ContractCase kSprintfCases[] = {
    {"a name and a number", [](GuestCpuState& c) { sprintf_case(c, kIoCtBuffer, "%s_%d.vis", kIoCtText, 0xFFFFFFF9u); },
     rt_sprintf_answer, IO_CT_TEXT_WORDS},
    {"widths, zeros and a character", [](GuestCpuState& c) { sprintf_case(c, kIoCtBuffer, "T%c_%03d|%4x", 'B', 7); },
     rt_sprintf_answer, IO_CT_TEXT_WORDS},
    {"a plain text", [](GuestCpuState& c) { sprintf_case(c, kIoCtBuffer, "%%done", 0, 0); }, rt_sprintf_answer,
     IO_CT_TEXT_WORDS},
    {"buffer 0: nothing written", [](GuestCpuState& c) { sprintf_case(c, 0, "%s", kIoCtText, 0); }, rt_sprintf_answer,
     IO_CT_TEXT_WORDS},
};

// The file system as the program starts it (no folder entered): the current folder is "C:\KVR".
void getcwd_case(GuestCpuState& c, uint32_t size) {
  emu_fs_reset();
  for (uint32_t i = 0; i < 16; i += 4) guest_w32(kIoCtBuffer + i, 0xCDCDCDCDu);
  c.eax = kIoCtBuffer;
  c.edx = size;
}
#define IO_CT_CWD_WORDS {{kIoCtBuffer}, {kIoCtBuffer + 4}, {kIoCtBuffer + 8}}

const ContractCase kGetcwdCases[] = {
    {"the folder fits", [](GuestCpuState& c) { getcwd_case(c, 260); },
     [](GuestCpuState& c) { rt_getcwd_answer(c, "C:\\KVR"); }, IO_CT_CWD_WORDS},
    {"the folder and its NUL just fit", [](GuestCpuState& c) { getcwd_case(c, 7); },
     [](GuestCpuState& c) { rt_getcwd_answer(c, "C:\\KVR"); }, IO_CT_CWD_WORDS},
    {"no room for the NUL: 0, nothing written", [](GuestCpuState& c) { getcwd_case(c, 6); },
     [](GuestCpuState& c) { rt_getcwd_answer(c, "C:\\KVR"); }, IO_CT_CWD_WORDS},
};

void diskfree_case(GuestCpuState& c, uint32_t drive) {
  emu_fs_reset();
  for (uint32_t i = 0; i < 8; i += 4) guest_w32(kIoCtBuffer + i, 0xCDCDCDCDu);
  c.eax = drive;
  c.edx = kIoCtBuffer;
}
#define IO_CT_DISK_WORDS {{kIoCtBuffer, 2}, {kIoCtBuffer + 2, 2}, {kIoCtBuffer + 4, 2}, {kIoCtBuffer + 6, 2}}

const ContractCase kDiskfreeCases[] = {
    {"drive C:", [](GuestCpuState& c) { diskfree_case(c, 3); },
     [](GuestCpuState& c) { rt_dos_getdiskfree_answer(c, static_cast<uint16_t>(120000), 60000, 8, 512); },
     IO_CT_DISK_WORDS},
    {"drive 0: the current folder's", [](GuestCpuState& c) { diskfree_case(c, 0); },
     [](GuestCpuState& c) { rt_dos_getdiskfree_answer(c, static_cast<uint16_t>(120000), 60000, 8, 512); },
     IO_CT_DISK_WORDS},
    {"drive 27: no such drive, nothing written", [](GuestCpuState& c) { diskfree_case(c, 27); },
     rt_dos_getdiskfree_failed_answer, IO_CT_DISK_WORDS},
};

// A drive of the cases' own: a temporary tree with a game and a user folder, the run-time's
// streams closed, the game folder holding "rec.rpl" of ten bytes and the user folder
// "old.rpl".
TempTree& stream_ct_tree() {
  static TempTree tree("crt-contracts");
  return tree;
}
constexpr uint32_t kIoCtName = 0x2440300;
constexpr uint32_t kIoCtMode = 0x2440380;
const char kIoCtBytes[] = "0123456789";
void stream_ct_drive(GuestCpuState& c) {
  // The streams an earlier case left open are closed (their records belonged to an earlier guest
  // memory, which the heap ignores), then forgotten.
  crt_stream_close_all(c);
  crt_io_reset();
  emu_handles_reset();
  emu_fs_reset();
  host_file_hooks_install();
  TempTree& tree = stream_ct_tree();
  tree.write("game/rec.rpl", kIoCtBytes);
  tree.write("user/old.rpl", kIoCtBytes);
  std::error_code ec;
  std::filesystem::remove(tree.root() / "user" / "rec.rpl", ec);
  std::filesystem::remove(tree.root() / "game" / "new.rpl", ec);
  std::filesystem::remove(tree.root() / "user" / "new.rpl", ec);
  emu_fs_set_game_folder(tree.text("game").c_str());
  emu_fs_set_user_folder(tree.text("user").c_str());
}
void fopen_case(GuestCpuState& c, const char* name, const char* mode) {
  stream_ct_drive(c);
  guest_string_write(kIoCtName, name);
  guest_string_write(kIoCtMode, mode);
  c.eax = kIoCtName;
  c.edx = kIoCtMode;
}
const ContractCase kFopenCases[] = {
    {"a file read", [](GuestCpuState& c) { fopen_case(c, "rec.rpl", "rb"); },
     [](GuestCpuState& c) { rt_fopen_answer(c, true); }, {}},
    {"a new file written", [](GuestCpuState& c) { fopen_case(c, "new.rpl", "wb"); },
     [](GuestCpuState& c) { rt_fopen_answer(c, true); }, {}},
    {"a missing file read: 0", [](GuestCpuState& c) { fopen_case(c, "none.rpl", "rb"); },
     [](GuestCpuState& c) { rt_fopen_answer(c, false); }, {}},
    {"a mode of none of r, w, a: 0", [](GuestCpuState& c) { fopen_case(c, "rec.rpl", "xb"); },
     [](GuestCpuState& c) { rt_fopen_answer(c, false); }, {}},
};

// A stream of `name` opened in `mode` by the run-time's own open, in ecx (0 for none).
uint32_t stream_ct_open(GuestCpuState& c, const char* name, const char* mode) {
  fopen_case(c, name, mode);
  dispatch_table_set(kRtFopen, rt_fopen);
  call(c, kRtFopen, kKitEntryAddress);
  return c.eax;
}
constexpr uint32_t kIoCtRead = 0x2440400;
void fread_case(GuestCpuState& c, bool open, uint32_t size, uint32_t count) {
  const uint32_t stream = open ? stream_ct_open(c, "rec.rpl", "rb") : 0;
  for (uint32_t i = 0; i < 16; i += 4) guest_w32(kIoCtRead + i, 0xCDCDCDCDu);
  c.eax = kIoCtRead;
  c.edx = size;
  c.ebx = count;
  c.ecx = stream;
}
// The file's bytes copied as the test's own file would give them.
void fread_ct_answer(GuestCpuState& c) {
  const uint32_t want = c.edx * c.ebx, have = sizeof kIoCtBytes - 1;
  const uint32_t n = c.ecx == 0 ? 0 : want < have ? want : have;
  guest_write(c.eax, kIoCtBytes, n);
  rt_fread_answer(c, n);
}
#define IO_CT_READ_WORDS {{kIoCtRead}, {kIoCtRead + 4}, {kIoCtRead + 8}, {kIoCtRead + 12}}
const ContractCase kFreadCases[] = {
    {"two whole elements of four", [](GuestCpuState& c) { fread_case(c, true, 4, 2); }, fread_ct_answer,
     IO_CT_READ_WORDS},
    {"three asked, the file ends in the third", [](GuestCpuState& c) { fread_case(c, true, 4, 3); }, fread_ct_answer,
     IO_CT_READ_WORDS},
    {"no stream: 0", [](GuestCpuState& c) { fread_case(c, false, 4, 2); }, fread_ct_answer, IO_CT_READ_WORDS},
};

void fwrite_case(GuestCpuState& c, const char* mode, uint32_t size, uint32_t count) {
  const uint32_t stream = mode != nullptr ? stream_ct_open(c, "new.rpl", mode) : 0;
  guest_string_write(kIoCtRead, "abcdefghijkl");
  c.eax = kIoCtRead;
  c.edx = size;
  c.ebx = count;
  c.ecx = stream;
}
const ContractCase kFwriteCases[] = {
    {"three elements of four", [](GuestCpuState& c) { fwrite_case(c, "wb", 4, 3); },
     [](GuestCpuState& c) { rt_fwrite_answer(c, 12); }, {}},
    {"a stream open for reading only: 0", [](GuestCpuState& c) { fwrite_case(c, "rb", 4, 3); },
     [](GuestCpuState& c) { rt_fwrite_answer(c, 0); }, {}},
    {"no stream: 0", [](GuestCpuState& c) { fwrite_case(c, nullptr, 4, 3); },
     [](GuestCpuState& c) { rt_fwrite_answer(c, 0); }, {}},
};

const ContractCase kFcloseCases[] = {
    {"an open stream", [](GuestCpuState& c) { c.eax = stream_ct_open(c, "rec.rpl", "rb"); },
     [](GuestCpuState& c) { rt_fclose_answer(c, true); }, {}},
    {"no open stream: -1",
     [](GuestCpuState& c) {
       stream_ct_drive(c);
       c.eax = 0x2440500;
     },
     [](GuestCpuState& c) { rt_fclose_answer(c, false); }, {}},
};

const ContractCase kIoRemoveCases[] = {
    {"a file of the user folder removed", [](GuestCpuState& c) { fopen_case(c, "old.rpl", ""); },
     [](GuestCpuState& c) { rt_remove_answer(c, true); }, {}},
    {"a missing file: -1", [](GuestCpuState& c) { fopen_case(c, "none.rpl", ""); },
     [](GuestCpuState& c) { rt_remove_answer(c, false); }, {}},
};

// No exit routine registered, the status in eax.
void exit_case(GuestCpuState& c, uint32_t status) {
  crt_stream_close_all(c);
  crt_io_reset();
  emu_process_reset();
  c.eax = status;
}
const ContractCase kExitCases[] = {
    {"status 2", [](GuestCpuState& c) { exit_case(c, 2); }, nullptr, {}},
    {"status 0", [](GuestCpuState& c) { exit_case(c, 0); }, nullptr, {}},
};

#define IO_CT(name) name, sizeof name / sizeof name[0]

}  // namespace

const RoutineContract kRtSprintfContract = {kRtSprintf, "rt_sprintf", kCtAllButEax, kCtEax, 0, IO_CT(kSprintfCases)};
const RoutineContract kRtGetcwdContract = {kRtGetcwd, "rt_getcwd", kCtAllButEax, kCtEax, 0, IO_CT(kGetcwdCases)};
const RoutineContract kRtDosGetdiskfreeContract = {kRtDosGetdiskfree, "rt_dos_getdiskfree", kCtAllButEax, kCtEax, 0,
                                                   IO_CT(kDiskfreeCases)};
const RoutineContract kRtFopenContract = {kRtFopen, "rt_fopen", kCtAllButEax, kCtEax, 0, IO_CT(kFopenCases)};
const RoutineContract kRtFcloseContract = {kRtFclose, "rt_fclose", kCtAllButEax, kCtEax, 0, IO_CT(kFcloseCases)};
const RoutineContract kRtFreadContract = {kRtFread, "rt_fread", kCtAllButEax, kCtEax, 0, IO_CT(kFreadCases)};
const RoutineContract kRtFwriteContract = {kRtFwrite, "rt_fwrite", kCtAllButEax, kCtEax, 0, IO_CT(kFwriteCases)};
const RoutineContract kRtRemoveContract = {kRtRemove, "rt_remove", kCtAllButEax, kCtEax, 0, IO_CT(kIoRemoveCases)};
const RoutineContract kRtExitContract = {kRtExit, "rt_exit", 0, 0, 0, IO_CT(kExitCases), true};

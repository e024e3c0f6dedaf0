#include "tests/kit/contracts/crt_io_contracts.h"

#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/win32/file_system.h"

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

#define IO_CT(name) name, sizeof name / sizeof name[0]

}  // namespace

const RoutineContract kRtSprintfContract = {kRtSprintf, "rt_sprintf", kCtAllButEax, kCtEax, 0, IO_CT(kSprintfCases)};
const RoutineContract kRtGetcwdContract = {kRtGetcwd, "rt_getcwd", kCtAllButEax, kCtEax, 0, IO_CT(kGetcwdCases)};
const RoutineContract kRtDosGetdiskfreeContract = {kRtDosGetdiskfree, "rt_dos_getdiskfree", kCtAllButEax, kCtEax, 0,
                                                   IO_CT(kDiskfreeCases)};

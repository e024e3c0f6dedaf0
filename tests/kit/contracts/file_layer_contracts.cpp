#include "tests/kit/contracts/file_layer_contracts.h"

#include "game/lib/file/file_archive.h"
#include "game/lib/file/file_layer.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void file_open_loose_answer(GuestCpuState& c, uint32_t handle, uint32_t size) {
  guest_w32(arg<1>(c), handle);
  if (arg<2>(c) != 0) guest_w32(arg<2>(c), 0);
  if (arg<3>(c) != 0) guest_w32(arg<3>(c), size);
  c.eax = 1;
}
void file_try_open_missing_answer(GuestCpuState& c) {
  guest_w32(arg<1>(c), 0);
  if (arg<2>(c) != 0) guest_w32(arg<2>(c), 0);
  if (arg<3>(c) != 0) guest_w32(arg<3>(c), 0);
  c.eax = 0;
}
void file_read_answer(GuestCpuState& c, uint32_t moved) { c.eax = moved == arg<2>(c) ? moved : 0; }
void file_close_answer(GuestCpuState& c, bool was_open) { c.eax = was_open ? 1 : 0; }
void file_seek_answer(GuestCpuState& c, uint32_t position) { c.eax = position; }

namespace {

constexpr uint32_t kFlyCtName = 0x2450000;
constexpr uint32_t kFlyCtHandle = 0x2450100;  // the handle word
constexpr uint32_t kFlyCtOffset = 0x2450104;
constexpr uint32_t kFlyCtSize = 0x2450108;
constexpr uint32_t kFlyCtBuffer = 0x2451000;
constexpr uint32_t kFlyCtOsHandle = 7;
constexpr uint32_t kFlyCtBytes = 1234;

// The name and the three result words on the stack (dirty first); the operating-system layer
// below opens the file as handle 7 of 1234 bytes, or finds no such file (outside any archive).
void fly_ct_open(GuestCpuState& c, bool found, bool with_offset, bool with_size) {
  guest_string_write(kFlyCtName, "data/track.trk");
  for (const uint32_t w : {kFlyCtHandle, kFlyCtOffset, kFlyCtSize}) guest_w32(w, 0xCDCDCDCDu);
  fake_routine(kFileOsOpen).body = [found](GuestCpuState& k) {
    guest_w32(arg<3>(k), found ? kFlyCtOsHandle : 0);
    k.eax = found ? 1 : 0;
  };
  fake_routine(kFileOsSize).body = [](GuestCpuState& k) {
    if (arg<3>(k) != 0) guest_w32(arg<3>(k), kFlyCtBytes);
    k.eax = 1;
  };
  push(c, with_size ? kFlyCtSize : 0);
  push(c, with_offset ? kFlyCtOffset : 0);
  push(c, kFlyCtHandle);
  push(c, kFlyCtName);
}
#define FLY_CT_OPEN_WORDS {{kFlyCtHandle}, {kFlyCtOffset}, {kFlyCtSize}}

const ContractCase kFileOpenCases[] = {
    {"a loose file opened with its offset and size",
     [](GuestCpuState& c) { fly_ct_open(c, true, true, true); },
     [](GuestCpuState& c) { file_open_loose_answer(c, kFlyCtOsHandle, kFlyCtBytes); }, FLY_CT_OPEN_WORDS},
    {"a loose file opened, no offset or size asked",
     [](GuestCpuState& c) { fly_ct_open(c, true, false, false); },
     [](GuestCpuState& c) { file_open_loose_answer(c, kFlyCtOsHandle, kFlyCtBytes); }, FLY_CT_OPEN_WORDS},
};
const ContractCase kFileTryOpenCases[] = {
    {"a loose file opened with its offset and size",
     [](GuestCpuState& c) { fly_ct_open(c, true, true, true); },
     [](GuestCpuState& c) { file_open_loose_answer(c, kFlyCtOsHandle, kFlyCtBytes); }, FLY_CT_OPEN_WORDS},
    {"a missing file: handle 0, answer 0",
     [](GuestCpuState& c) { fly_ct_open(c, false, true, true); }, file_try_open_missing_answer, FLY_CT_OPEN_WORDS},
};

// The handle, buffer and count on the stack; the layer below moves `moved` bytes of 64 asked,
// answering the count only for a whole read.
void fly_ct_read(GuestCpuState& c, uint32_t moved) {
  fake_routine(kFileOsRead).eax = moved == 64 ? 64 : 0;
  push(c, 64);
  push(c, kFlyCtBuffer);
  push(c, kFlyCtOsHandle);
}
const ContractCase kFileReadCases[] = {
    {"the whole count read", [](GuestCpuState& c) { fly_ct_read(c, 64); },
     [](GuestCpuState& c) { file_read_answer(c, 64); }, {}},
    {"a file shorter than the count: 0", [](GuestCpuState& c) { fly_ct_read(c, 10); },
     [](GuestCpuState& c) { file_read_answer(c, 10); }, {}},
};

void fly_ct_close(GuestCpuState& c, uint32_t handle, bool open) {
  fake_routine(kFileOsClose).eax = open ? 1 : 0;
  push(c, handle);
}
const ContractCase kFileCloseCases[] = {
    {"an open handle", [](GuestCpuState& c) { fly_ct_close(c, kFlyCtOsHandle, true); },
     [](GuestCpuState& c) { file_close_answer(c, true); }, {}},
    {"handle 0", [](GuestCpuState& c) { fly_ct_close(c, 0, false); },
     [](GuestCpuState& c) { file_close_answer(c, false); }, {}},
};

const ContractCase kFileSeekCases[] = {
    {"a move to 300",
     [](GuestCpuState& c) {
       fake_routine(kFileOsSeek).eax = 1;
       fake_routine(kFileOsTell).eax = 300;
       push(c, 300);
       push(c, kFlyCtOsHandle);
     },
     [](GuestCpuState& c) { file_seek_answer(c, 300); }, {}},
};

#define FLY_CT(name) name, sizeof name / sizeof name[0]

}  // namespace

const RoutineContract kFileOpenContract = {kFileOpen, "file_open", kCtCalleeSaved, kCtEax, 0, FLY_CT(kFileOpenCases)};
const RoutineContract kFileTryOpenContract = {kFileTryOpen, "file_try_open", kCtCalleeSaved, kCtEax, 0,
                                              FLY_CT(kFileTryOpenCases)};
const RoutineContract kFileReadContract = {kFileRead, "file_read", kCtCalleeSaved, kCtEax, 0, FLY_CT(kFileReadCases)};
const RoutineContract kFileCloseContract = {kFileClose, "file_close", kCtCalleeSaved, kCtEax, 0, FLY_CT(kFileCloseCases)};
const RoutineContract kFileSeekContract = {kFileSeek, "file_seek", kCtCalleeSaved, kCtEax, 0, FLY_CT(kFileSeekCases)};

/*
 * Models what the file layer's open, read, close, seek and save routines leave behind, both plain
 * and in whole units. The answer functions write a routine's result words and eax straight into
 * the guest state, reading the pointers and counts from the stack, so the arguments must still be
 * in place when they run. Each case pairs a set-up, which fakes the operating-system layer or
 * saver below and pushes the arguments, with the answer expected from it. The contracts then tie
 * each routine to its table of cases. All set-ups share one range of fixed guest addresses.
 */
#include "tests/kit/contracts/file_layer_contracts.h"

#include "game/lib/file/file_archive.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/file/file_raw.h"
#include "game/lib/sys/sys_diag.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

// The handle address is written without a check and so must be valid, while the offset and size
// addresses may be 0. The offset is 0 because a loose file begins at its own first byte.
void file_open_loose_answer(GuestCpuState& c, uint32_t handle, uint32_t size) {
  guest_w32(arg<1>(c), handle);
  if (arg<2>(c) != 0) guest_w32(arg<2>(c), 0);
  if (arg<3>(c) != 0) guest_w32(arg<3>(c), size);
  c.eax = 1;
}
// Clears every word the caller asked for, not just the handle, so no earlier offset or size
// survives a failed open.
void file_try_open_missing_answer(GuestCpuState& c) {
  guest_w32(arg<1>(c), 0);
  if (arg<2>(c) != 0) guest_w32(arg<2>(c), 0);
  if (arg<3>(c) != 0) guest_w32(arg<3>(c), 0);
  c.eax = 0;
}
// All or nothing: with a count of 64, moved = 64 answers 64 but moved = 10 answers 0. A count of 0
// answers 0 either way.
void file_read_answer(GuestCpuState& c, uint32_t moved) { c.eax = moved == arg<2>(c) ? moved : 0; }
void file_close_answer(GuestCpuState& c, bool was_open) { c.eax = was_open ? 1 : 0; }
void file_seek_answer(GuestCpuState& c, uint32_t position) { c.eax = position; }

namespace {

// The name, the result words and the buffer sit apart from one another, so writing the name does
// not run into the words. The raw and save cases use later addresses.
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
  // The fill differs from every expected value, 0 included, so a word that was written can be told
  // from one left alone.
  for (const uint32_t w : {kFlyCtHandle, kFlyCtOffset, kFlyCtSize}) guest_w32(w, 0xCDCDCDCDu);
  fake_routine(kFileOsOpen).body = [found](GuestCpuState& k) {
    guest_w32(arg<3>(k), found ? kFlyCtOsHandle : 0);
    k.eax = found ? 1 : 0;
  };
  fake_routine(kFileOsSize).body = [](GuestCpuState& k) {
    // The size address is the fourth argument and may be 0, so it is tested before the write.
    if (arg<3>(k) != 0) guest_w32(arg<3>(k), kFlyCtBytes);
    k.eax = 1;
  };
  // Pushed last argument first, which leaves the name as arg<0> and the handle address as arg<1>,
  // the order the answers read. A 0 stands for a result that is not asked for.
  push(c, with_size ? kFlyCtSize : 0);
  push(c, with_offset ? kFlyCtOffset : 0);
  push(c, kFlyCtHandle);
  push(c, kFlyCtName);
}
// All three words are listed even for the case that passes 0 for offset and size; there the answer
// leaves 0xCDCDCDCD in both.
#define FLY_CT_OPEN_WORDS {{kFlyCtHandle}, {kFlyCtOffset}, {kFlyCtSize}}

// There is no missing-file case here; that outcome is described only for file_try_open, which
// shares this set-up.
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
  // The fake applies the same whole-or-nothing rule as file_read_answer, so 10 of 64 bytes gives 0
  // on both sides. The 64 must match the count pushed below.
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

// Also used by the raw close cases further down, since both closes take a single handle and rest
// on the same lower routine.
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
       // The move and the position come from two separate fakes. Their answers differ, 1 and 300,
       // so the move's own success value cannot pass for the position.
       fake_routine(kFileOsSeek).eax = 1;
       fake_routine(kFileOsTell).eax = 300;
       push(c, 300);
       push(c, kFlyCtOsHandle);
     },
     [](GuestCpuState& c) { file_seek_answer(c, 300); }, {}},
};

// Expands to two initialisers, the table and its number of cases. It needs a real array: given a
// pointer, the sizeof division would yield a wrong count.
#define FLY_CT(name) name, sizeof name / sizeof name[0]

}  // namespace

// A const at namespace scope is normally local to its file. The extern declarations in the
// included header are what let other files link to these contracts.
const RoutineContract kFileOpenContract = {kFileOpen, "file_open", kCtCalleeSaved, kCtEax, 0, FLY_CT(kFileOpenCases)};
const RoutineContract kFileTryOpenContract = {kFileTryOpen, "file_try_open", kCtCalleeSaved, kCtEax, 0,
                                              FLY_CT(kFileTryOpenCases)};
const RoutineContract kFileReadContract = {kFileRead, "file_read", kCtCalleeSaved, kCtEax, 0, FLY_CT(kFileReadCases)};
const RoutineContract kFileCloseContract = {kFileClose, "file_close", kCtCalleeSaved, kCtEax, 0, FLY_CT(kFileCloseCases)};
const RoutineContract kFileSeekContract = {kFileSeek, "file_seek", kCtCalleeSaved, kCtEax, 0, FLY_CT(kFileSeekCases)};

void file_save_answer(GuestCpuState& c, bool saved) { c.eax = saved ? 1 : 0; }
// Only the offset is optional here. Unlike file_open_loose_answer, this writes size and unit
// unchecked, so both addresses must be valid.
void file_raw_open_answer(GuestCpuState& c, uint32_t handle, uint32_t size, uint32_t unit) {
  guest_w32(arg<1>(c), handle);
  if (arg<2>(c) != 0) guest_w32(arg<2>(c), 0);
  guest_w32(arg<3>(c), size);
  guest_w32(arg<4>(c), unit);
  c.eax = 1;
}
// Touches only the handle; offset, size and unit keep what they held, unlike the missing-file
// answer of file_try_open, which clears them.
void file_raw_open_failed_answer(GuestCpuState& c) {
  guest_w32(arg<1>(c), 0);
  c.eax = 0;
}
void file_raw_read_answer(GuestCpuState& c, uint32_t unit, uint32_t moved) {
  // The count is in units but the answer is in bytes: 3 units of 512 make 1536. Twenty units want
  // 10240, so 10000 moved bytes answer 0.
  const uint32_t want = arg<2>(c) * unit;
  c.eax = moved == want ? want : 0;
}
void file_raw_seek_answer(GuestCpuState& c, uint32_t position) { c.eax = position; }
void file_raw_close_answer(GuestCpuState& c, bool was_open) { c.eax = was_open ? 1 : 0; }

namespace {

constexpr uint32_t kFlyCtSaveName = 0x2452000;
constexpr uint32_t kFlyCtSaveData = 0x2452100;

// The name, data and count on the stack; the layer's saver of block records writes the file or
// cannot create it.
void fly_ct_save(GuestCpuState& c, bool created) {
  // Nothing is stored at the data address, because the result hangs only on what the faked saver
  // answers.
  guest_string_write(kFlyCtSaveName, "gamedata/config/config.dat");
  fake_routine(kFileSaveEx).eax = created ? 1 : 0;
  push(c, 48);
  push(c, kFlyCtSaveData);
  push(c, kFlyCtSaveName);
}
const ContractCase kFileSaveCases[] = {
    {"the file written", [](GuestCpuState& c) { fly_ct_save(c, true); },
     [](GuestCpuState& c) { file_save_answer(c, true); }, {}},
    {"the file cannot be created: 0", [](GuestCpuState& c) { fly_ct_save(c, false); },
     [](GuestCpuState& c) { file_save_answer(c, false); }, {}},
};

constexpr uint32_t kFlyCtRawName = 0x2453000;
constexpr uint32_t kFlyCtRawHandle = 0x2453100;
constexpr uint32_t kFlyCtRawOffset = 0x2453104;
constexpr uint32_t kFlyCtRawSize = 0x2453108;
constexpr uint32_t kFlyCtRawUnit = 0x245310C;
constexpr uint32_t kFlyCtRawBuffer = 0x2454000;
// The value is the bitwise complement of 2, and differs from the 0 that marks a failed open.
constexpr uint32_t kFlyCtRawOsHandle = 0xFFFFFFFDu;  // entry 2 of the open-file table
// Not a multiple of the sector: 19 sectors cover 9728 bytes and 272 remain, which is why a read of
// twenty units comes up short.
constexpr uint32_t kFlyCtRawBytes = 10000;
constexpr uint32_t kFlyCtRawSector = 512;

// The five arguments on the stack (the result words dirty first); the layer below opens the file
// as entry 2 of 10000 bytes on a drive of 512-byte sectors, or cannot open it (and the fatal
// report comes back).
void fly_ct_raw_open(GuestCpuState& c, bool found, bool with_offset) {
  guest_string_write(kFlyCtRawName, "frontend/movie/intro.tgv");
  // In the failing case just the handle is overwritten, so the other three words must still hold
  // this fill afterwards.
  for (const uint32_t w : {kFlyCtRawHandle, kFlyCtRawOffset, kFlyCtRawSize, kFlyCtRawUnit}) guest_w32(w, 0xCDCDCDCDu);
  fake_routine(kFileOsOpen).body = [found](GuestCpuState& k) {
    guest_w32(arg<3>(k), found ? kFlyCtRawOsHandle : 0);
    k.eax = found ? 1 : 0;
  };
  fake_routine(kFileOsSize).body = [](GuestCpuState& k) {
    if (arg<2>(k) != 0) guest_w32(arg<2>(k), kFlyCtRawSector);
    if (arg<3>(k) != 0) guest_w32(arg<3>(k), kFlyCtRawBytes);
    k.eax = 1;
  };
  // Needed by the failing case, which has to get past the fatal report to reach handle 0 and
  // answer 0.
  fake_routine(kDiagFatal);  // a stop already under way: the report comes back
  push(c, kFlyCtRawUnit);
  push(c, kFlyCtRawSize);
  push(c, with_offset ? kFlyCtRawOffset : 0);
  push(c, kFlyCtRawHandle);
  push(c, kFlyCtRawName);
}
#define FLY_CT_RAW_OPEN_WORDS {{kFlyCtRawHandle}, {kFlyCtRawOffset}, {kFlyCtRawSize}, {kFlyCtRawUnit}}

const ContractCase kFileRawOpenCases[] = {
    {"a file opened with its offset, size and unit",
     [](GuestCpuState& c) { fly_ct_raw_open(c, true, true); },
     [](GuestCpuState& c) { file_raw_open_answer(c, kFlyCtRawOsHandle, kFlyCtRawBytes, kFlyCtRawSector); },
     FLY_CT_RAW_OPEN_WORDS},
    {"a file opened, no offset asked", [](GuestCpuState& c) { fly_ct_raw_open(c, true, false); },
     [](GuestCpuState& c) { file_raw_open_answer(c, kFlyCtRawOsHandle, kFlyCtRawBytes, kFlyCtRawSector); },
     FLY_CT_RAW_OPEN_WORDS},
    {"a file that cannot be opened, the report come back: handle 0, answer 0",
     [](GuestCpuState& c) { fly_ct_raw_open(c, false, true); }, file_raw_open_failed_answer, FLY_CT_RAW_OPEN_WORDS},
};

// The handle, buffer and unit count on the stack; the file's unit is 512 and the layer below
// moves `moved` bytes of those asked, answering the count only for a whole read.
void fly_ct_raw_read(GuestCpuState& c, uint32_t units, uint32_t moved) {
  // Supplies the unit for turning units into bytes. Only the sector word is written; the file's
  // size is not offered here, unlike in the open set-up.
  fake_routine(kFileOsSize).body = [](GuestCpuState& k) {
    if (arg<2>(k) != 0) guest_w32(arg<2>(k), kFlyCtRawSector);
    k.eax = 1;
  };
  // The lower layer counts in bytes, so the request must already be multiplied out: 3 units match
  // moved = 1536 only when 1536 is asked for.
  fake_routine(kFileOsRead).body = [moved](GuestCpuState& k) { k.eax = moved == arg<2>(k) ? moved : 0; };
  push(c, units);
  push(c, kFlyCtRawBuffer);
  push(c, kFlyCtRawOsHandle);
}
const ContractCase kFileRawReadCases[] = {
    {"three whole units", [](GuestCpuState& c) { fly_ct_raw_read(c, 3, 1536); },
     [](GuestCpuState& c) { file_raw_read_answer(c, kFlyCtRawSector, 1536); }, {}},
    {"twenty units of a shorter file: 0", [](GuestCpuState& c) { fly_ct_raw_read(c, 20, 10000); },
     [](GuestCpuState& c) { file_raw_read_answer(c, kFlyCtRawSector, 10000); }, {}},
};

// The handle and position on the stack; the layer below moves the file to `at` (the position cut
// down to whole units) and tells it.
void fly_ct_raw_seek(GuestCpuState& c, uint32_t position, uint32_t at) {
  // The landing position is given by the case, not worked out here. A new case must round down
  // itself: 1000 holds one whole unit of 512, so `at` is 512.
  fake_routine(kFileOsSeek).eax = 1;
  fake_routine(kFileOsTell).eax = at;
  push(c, position);
  push(c, kFlyCtRawOsHandle);
}
const ContractCase kFileRawSeekCases[] = {
    {"a move to 1000 lands at 512", [](GuestCpuState& c) { fly_ct_raw_seek(c, 1000, 512); },
     [](GuestCpuState& c) { file_raw_seek_answer(c, 512); }, {}},
    {"a move to the start", [](GuestCpuState& c) { fly_ct_raw_seek(c, 0, 0); },
     [](GuestCpuState& c) { file_raw_seek_answer(c, 0); }, {}},
};

// Both cases pass the same handle value; only the lower layer's answer separates open from not
// open.
const ContractCase kFileRawCloseCases[] = {
    {"an open handle", [](GuestCpuState& c) { fly_ct_close(c, kFlyCtRawOsHandle, true); },
     [](GuestCpuState& c) { file_raw_close_answer(c, true); }, {}},
    {"a handle not open", [](GuestCpuState& c) { fly_ct_close(c, kFlyCtRawOsHandle, false); },
     [](GuestCpuState& c) { file_raw_close_answer(c, false); }, {}},
};

}  // namespace

const RoutineContract kFileSaveContract = {kFileSave, "file_save", kCtCalleeSaved, kCtEax, 0, FLY_CT(kFileSaveCases)};
const RoutineContract kFileRawOpenContract = {kFileRawOpen, "file_raw_open", kCtCalleeSaved, kCtEax, 0,
                                              FLY_CT(kFileRawOpenCases)};
const RoutineContract kFileRawReadContract = {kFileRawRead, "file_raw_read", kCtCalleeSaved, kCtEax, 0,
                                              FLY_CT(kFileRawReadCases)};
const RoutineContract kFileRawSeekContract = {kFileRawSeek, "file_raw_seek", kCtCalleeSaved, kCtEax, 0,
                                              FLY_CT(kFileRawSeekCases)};
const RoutineContract kFileRawCloseContract = {kFileRawClose, "file_raw_close", kCtCalleeSaved, kCtEax, 0,
                                               FLY_CT(kFileRawCloseCases)};

#include "tests/kit/contracts/file_load_contracts.h"

#include <gtest/gtest.h>

#include "game/lib/file/file_layer.h"
#include "game/lib/file/file_load.h"
#include "host/runtime/guest_memory.h"

namespace {
constexpr uint32_t kFlCtName = 0x2430000;
constexpr uint32_t kFlCtRecord = 0x2431000;  // the block record the loader answers
constexpr uint32_t kFlCtData = 0x2432000;

// The name and flags on the stack; the loader by record answers `record` (0: the file is missing).
void file_try_load_case(GuestCpuState& c, uint32_t record) {
  guest_string_write(kFlCtName, "speech/clip.wav");
  guest_w32(kFlCtRecord + kFileBlockRecordData, kFlCtData);
  fake_routine(kFileLoadHandleEx).eax = record;
  push(c, 0);
  push(c, kFlCtName);
}
const ContractCase kFileTryLoadCases[] = {
    {"a file read: its data answered", [](GuestCpuState& c) { file_try_load_case(c, kFlCtRecord); },
     [](GuestCpuState& c) { file_try_load_answer(c, kFlCtData); },
     {}},
    {"a missing file: 0", [](GuestCpuState& c) { file_try_load_case(c, 0); },
     [](GuestCpuState& c) { file_try_load_answer(c, 0); }, {}},
};

// The name and flags on the stack; the loader by record, asked to stop on a missing file, answers
// `record` (0: a file of no bytes).
void file_load_handle_case(GuestCpuState& c, uint32_t record) {
  guest_string_write(kFlCtName, "simdata/soundbnk/front.bnk");
  fake_routine(kFileLoadHandleEx).eax = record;
  push(c, 0);
  push(c, kFlCtName);
}
const ContractCase kFileLoadHandleCases[] = {
    {"a file read: its block record answered", [](GuestCpuState& c) { file_load_handle_case(c, kFlCtRecord); },
     [](GuestCpuState& c) { file_load_handle_answer(c, kFlCtRecord); }, {}},
    {"a file of no bytes: 0", [](GuestCpuState& c) { file_load_handle_case(c, 0); },
     [](GuestCpuState& c) { file_load_handle_answer(c, 0); }, {}},
};
// The name and flags on the stack; the loader by record, asked to stop on a missing file, answers
// the block of the file.
void file_load_case(GuestCpuState& c) {
  guest_string_write(kFlCtName, "frontend/art/mouse.fsh");
  guest_w32(kFlCtRecord + kFileBlockRecordData, kFlCtData);
  fake_routine(kFileLoadHandleEx).eax = kFlCtRecord;
  push(c, 0);
  push(c, kFlCtName);
}
const ContractCase kFileLoadCases[] = {
    {"a file read: its data answered", file_load_case, [](GuestCpuState& c) { file_load_answer(c, kFlCtData); }, {}},
};
}  // namespace

void file_load_answer(GuestCpuState& c, uint32_t data) { c.eax = data; }

const RoutineContract kFileLoadContract = {kFileLoad, "file_load", kCtCalleeSaved, kCtEax, 0, kFileLoadCases,
                                           sizeof kFileLoadCases / sizeof kFileLoadCases[0]};

void file_load_handle_answer(GuestCpuState& c, uint32_t record) { c.eax = record; }

const RoutineContract kFileLoadHandleContract = {kFileLoadHandle, "file_load_handle", kCtCalleeSaved, kCtEax, 0,
                                                 kFileLoadHandleCases,
                                                 sizeof kFileLoadHandleCases / sizeof kFileLoadHandleCases[0]};

void file_try_load_answer(GuestCpuState& c, uint32_t data) { c.eax = data; }

const RoutineContract kFileTryLoadContract = {kFileTryLoad, "file_try_load", kCtCalleeSaved, kCtEax, 0,
                                              kFileTryLoadCases,
                                              sizeof kFileTryLoadCases / sizeof kFileTryLoadCases[0]};

void file_try_load_into_answer(GuestCpuState& c, bool read) { c.eax = read ? arg<1>(c) : 0; }

namespace {
constexpr uint32_t kFlCtBuffer = 0x2433000;
// The name and buffer on the stack; the loader with the stop cleared reads the file or finds none.
void file_try_load_into_case(GuestCpuState& c, bool found) {
  guest_string_write(kFlCtName, "gamedata/tr01.art");
  FakeRoutine& into = fake_routine(kFileLoadInto);
  into.body = [found](GuestCpuState& k) {
    EXPECT_EQ(arg<2>(k), 0u) << "no stop on a missing file";
    k.eax = found ? arg<1>(k) : 0;
  };
  push(c, kFlCtBuffer);
  push(c, kFlCtName);
}
const ContractCase kFileTryLoadIntoCases[] = {
    {"a file read into the buffer", [](GuestCpuState& c) { file_try_load_into_case(c, true); },
     [](GuestCpuState& c) { file_try_load_into_answer(c, true); }, {}},
    {"a missing file: 0", [](GuestCpuState& c) { file_try_load_into_case(c, false); },
     [](GuestCpuState& c) { file_try_load_into_answer(c, false); }, {}},
};
}  // namespace

const RoutineContract kFileTryLoadIntoContract = {kFileTryLoadInto, "file_try_load_into", kCtCalleeSaved, kCtEax, 0,
                                                  kFileTryLoadIntoCases,
                                                  sizeof kFileTryLoadIntoCases / sizeof kFileTryLoadIntoCases[0]};

void file_load_packed_handle_ex_answer(GuestCpuState& c, uint32_t record) { c.eax = record; }

namespace {
constexpr uint32_t kFlCtPackedRecord = 0x2434000;
constexpr uint32_t kFlCtPackedData = 0x2435000;
// The name, flags and fatal flag on the stack; the loader by record reads a file whose data are
// not packed (the real unpack_size reads its header) or finds none.
void file_load_packed_case(GuestCpuState& c, bool found) {
  guest_string_write(kFlCtName, "frontend/art/title.fsh");
  guest_string_write(kFlCtPackedData, "SHPI plain shapes");
  guest_w32(kFlCtPackedRecord + kFileBlockRecordData, kFlCtPackedData);
  guest_w32(kFlCtPackedRecord + kFileBlockRecordSize, 18);
  fake_routine(kFileLoadHandleEx).eax = found ? kFlCtPackedRecord : 0;
  push(c, 0);
  push(c, 0);
  push(c, kFlCtName);
}
const ContractCase kFileLoadPackedHandleExCases[] = {
    {"a file that is not packed: its block record", [](GuestCpuState& c) { file_load_packed_case(c, true); },
     [](GuestCpuState& c) { file_load_packed_handle_ex_answer(c, kFlCtPackedRecord); }, {}},
    {"a missing file, fatal clear: 0", [](GuestCpuState& c) { file_load_packed_case(c, false); },
     [](GuestCpuState& c) { file_load_packed_handle_ex_answer(c, 0); }, {}},
};
}  // namespace

const RoutineContract kFileLoadPackedHandleExContract = {
    kFileLoadPackedHandleEx, "file_load_packed_handle_ex", kCtCalleeSaved, kCtEax, 0, kFileLoadPackedHandleExCases,
    sizeof kFileLoadPackedHandleExCases / sizeof kFileLoadPackedHandleExCases[0]};

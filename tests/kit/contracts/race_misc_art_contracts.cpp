/*
 * Models loading a container file and reading one of its slots. In the test's container a tag is
 * at +0, the number of slots at +4 and the slot words from +8; a slot holds an offset in the file
 * and an address once relocated. The load cases fake both the file read and the relocation, while
 * the slot cases start from addresses already in place.
 */
#include "tests/kit/contracts/race_misc_art_contracts.h"

#include "game/race/race_misc_art.h"
#include "game/scene/scene_race.h"
#include "host/runtime/guest_memory.h"
#include "tests/kit/contracts/file_load_contracts.h"

// Touches no guest memory, so the caller must have the container relocated beforehand.
void container_load_file_answer(GuestCpuState& c, uint32_t container) { c.eax = container; }

// The slot is read before edx moves, since edx is still the index: index 3 reads the dword at +20
// and leaves edx = 5.
void container_slot_answer(GuestCpuState& c) {
  c.eax = guest_r32(c.eax + 8 + 4 * c.edx);
  c.edx += 2;
}

namespace {

constexpr uint32_t kMaCtName = 0x2470000;
constexpr uint32_t kMaCtContainer = 0x2471000;

// The name in eax; file_try_load finds the file (a container at kMaCtContainer) or not, and the
// relocation turns its slot offsets into addresses.
void ma_ct_load(GuestCpuState& c, bool present) {
  guest_string_write(kMaCtName, "dash.dat");
  guest_w32(kMaCtContainer, 0x77777777);
  guest_w32(kMaCtContainer + 4, 2);
  guest_w32(kMaCtContainer + 8, 0x20);
  guest_w32(kMaCtContainer + 12, 0x40);
  contract_fake(kFileTryLoadContract, [present](GuestCpuState& k) {
    EXPECT_EQ(arg<1>(k), 0u);
    file_try_load_answer(k, present ? kMaCtContainer : 0);
  });
  // Adds the container's address to each offset, so 0x20 becomes 0x2471020. The junk left in edx
  // makes a load that fails to preserve edx across this call show up.
  fake_routine(kTrackRelocateContainer).body = [](GuestCpuState& k) {
    for (uint32_t s = 0; s < 2; ++s) guest_w32(k.eax + 8 + 4 * s, k.eax + guest_r32(k.eax + 8 + 4 * s));
    k.edx = 0x1BADu;
  };
  c.eax = kMaCtName;
}
// The first answer writes the relocated slots itself, as container_load_file_answer sets only eax.
// In the missing-file case slot 0 keeps its raw offset, 0x20.
const ContractCase kLoadCases[] = {
    {"a container file loaded and relocated", [](GuestCpuState& c) { ma_ct_load(c, true); },
     [](GuestCpuState& c) {
       // The test's container is relocated as the loader leaves it.
       for (uint32_t s = 0; s < 2; ++s) guest_w32(kMaCtContainer + 8 + 4 * s, kMaCtContainer + 0x20 * (s + 1));
       container_load_file_answer(c, kMaCtContainer);
     },
     {{kMaCtContainer + 8}, {kMaCtContainer + 12}}},
    {"a missing file: 0", [](GuestCpuState& c) { ma_ct_load(c, false); },
     [](GuestCpuState& c) { container_load_file_answer(c, 0); }, {{kMaCtContainer + 8}}},
};

void ma_ct_slot(GuestCpuState& c, uint32_t slot) {
  guest_w32(kMaCtContainer, 0x77777777);
  guest_w32(kMaCtContainer + 4, 4);
  for (uint32_t s = 0; s < 4; ++s) guest_w32(kMaCtContainer + 8 + 4 * s, 0x2480000 + 0x100 * s);
  c.eax = kMaCtContainer;
  c.edx = slot;
}
const ContractCase kSlotCases[] = {
    {"slot 0: the dword 8 bytes after the tag", [](GuestCpuState& c) { ma_ct_slot(c, 0); }, container_slot_answer, {}},
    {"slot 3", [](GuestCpuState& c) { ma_ct_slot(c, 3); }, container_slot_answer, {}},
};

#define MA_CT(name) name, sizeof name / sizeof name[0]

}  // namespace

const RoutineContract kContainerLoadFileContract = {kContainerLoadFile, "container_load_file",
                                                    kCtEbx | kCtEcx | kCtEdx, kCtEax, 0, MA_CT(kLoadCases)};
// edx is listed with the results and not with the kept registers, because the routine advances it.
const RoutineContract kContainerSlotContract = {kContainerSlot, "container_slot", kCtCalleeSaved | kCtEcx,
                                                kCtEax | kCtEdx, 0, MA_CT(kSlotCases)};

#include "tests/kit/contracts/scene_launch_contracts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "enhance/extra_track/extra_track_hooks.h"
#include "enhance/extra_track/extra_track_state.h"
#include "game/lib/sys/sys_mem.h"
#include "game/race/race_main.h"
#include "game/screens/control/control_words.h"
#include "host/config/host_switches.h"
#include "game/scene/scene_race.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_view.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/sys_contracts.h"

void track_set_name_answer(GuestCpuState& c) {
  const uint32_t name = c.eax;
  char start[4] = {};
  for (uint32_t i = 0; i < 3 && (i == 0 || start[i - 1] != 0); ++i) start[i] = static_cast<char>(guest_r8(name + i));
  const bool tr5 = std::strcmp(start, "tr5") == 0 && guest_r8(name + 3) == 0;
  EXPECT_FALSE(extra_track_selected() && guest_r32(kRallyFlag) != 0 && tr5) << "the extra track's race start";
  EXPECT_FALSE(host_options().arcade_mode && guest_r32(kRaceSpeedLevel) == 1) << "Arcade Mode's speed level";
  guest_write(kSpecialRuleTrackName, "tr6", 4);
  for (uint32_t i = 0; i < kTrackNameBytes; ++i) {
    const uint8_t ch = i + 1 < kTrackNameBytes ? guest_r8(name + i) : 0;
    guest_w8(kTrackName + i, ch);
    if (ch == 0) break;
  }
}

void track_alloc_art_buffer_answer(GuestCpuState& c) {
  const uint32_t buffer =
      call_args(c, kMemAlloc, kTrackAllocArtBuffer, {kTrackArtBlockName, kTrackArtBufferBytes, 0});
  guest_w32(kArtContainers, buffer);
  c.eax = buffer;
}

void track_free_art_buffer_answer(GuestCpuState& c) {
  const uint32_t buffer = guest_r32(kArtContainers);
  if (buffer == 0) return;
  call_args(c, kMemFree, kTrackFreeArtBuffer, {buffer});
  guest_w32(kArtContainers, 0);
}

void view_get_state_answer(GuestCpuState& c) {
  const uint32_t d = kViewDescriptorScreen;
  guest_w32(c.edx, guest_r32(kViewSet));
  const uint32_t offset = guest_r32(d + kVdLayout) - guest_r32(d + kVdDefaultLayout);
  guest_w32(c.eax, offset);
  c.eax = offset;
}

void view_state_set(uint32_t default_layout, uint32_t layout, uint32_t view_set) {
  guest_w32(kViewDescriptorScreen + kVdDefaultLayout, default_layout);
  guest_w32(kViewDescriptorScreen + kVdLayout, layout);
  guest_w32(kViewSet, view_set);
}

namespace {
constexpr uint32_t kSlCtName = 0x2A50000;
constexpr uint32_t kSlCtBuffer = 0x3100000;
constexpr uint32_t kSlCtLayoutOut = 0x2A50200, kSlCtSetOut = 0x2A50204;

void sl_ct_name(GuestCpuState& c, uint32_t length) {
  guest_write(kSpecialRuleTrackName, "xyz", 4);
  for (uint32_t i = 0; i < kTrackNameBytes; ++i) guest_w8(kTrackName + i, 0xEE);
  for (uint32_t i = 0; i < length; ++i) guest_w8(kSlCtName + i, static_cast<uint8_t>('a' + i % 26));
  guest_w8(kSlCtName + length, 0);
  c.eax = kSlCtName;
}
#define SL_CT_NAME_WORDS                                                                                  \
  {                                                                                                       \
    {kTrackName}, {kTrackName + 4}, {kTrackName + 8}, {kTrackName + 12}, {kTrackName + 84}, {kTrackName + 88}, \
        {kSpecialRuleTrackName}                                                                              \
  }
const ContractCase kSetNameCases[] = {
    {"a short name", [](GuestCpuState& c) { sl_ct_name(c, 5); }, track_set_name_answer, SL_CT_NAME_WORDS},
    {"a name that fills the buffer", [](GuestCpuState& c) { sl_ct_name(c, kTrackNameBytes - 1); },
     track_set_name_answer, SL_CT_NAME_WORDS},
    {"a name cut at the buffer's end", [](GuestCpuState& c) { sl_ct_name(c, kTrackNameBytes + 20); },
     track_set_name_answer, SL_CT_NAME_WORDS},
};
#undef SL_CT_NAME_WORDS

// The memory manager's allocation and release stand in through their contracts: the art buffer
// comes at kSlCtBuffer, and the release notes the block it was given at kSlCtBuffer.
void sl_ct_memory(uint32_t in_slot) {
  contract_fake(kMemAllocContract, [](GuestCpuState& c) {
    EXPECT_EQ(arg<1>(c), kTrackArtBufferBytes);
    c.eax = kSlCtBuffer;
  });
  contract_fake(kMemFreeContract, [](GuestCpuState& c) { guest_w32(kSlCtBuffer, arg<0>(c)); });
  guest_w32(kSlCtBuffer, 0);
  guest_w32(kArtContainers, in_slot);
}
const ContractCase kAllocCases[] = {
    {"the buffer handed out", [](GuestCpuState&) { sl_ct_memory(0); }, track_alloc_art_buffer_answer,
     {{kArtContainers}}},
};
const ContractCase kFreeCases[] = {
    {"a buffer in the slot", [](GuestCpuState&) { sl_ct_memory(0x3200000); }, track_free_art_buffer_answer,
     {{kArtContainers}, {kSlCtBuffer}}},
    {"no buffer", [](GuestCpuState&) { sl_ct_memory(0); }, track_free_art_buffer_answer,
     {{kArtContainers}, {kSlCtBuffer}}},
};

void sl_ct_view(GuestCpuState& c, uint32_t default_layout, uint32_t layout, uint32_t view_set) {
  view_state_set(default_layout, layout, view_set);
  guest_w32(kSlCtLayoutOut, 0x99);
  guest_w32(kSlCtSetOut, 0x99);
  c.eax = kSlCtLayoutOut;
  c.edx = kSlCtSetOut;
}
const ContractCase kViewCases[] = {
    {"the default layout", [](GuestCpuState& c) { sl_ct_view(c, 4, 4, 1); }, view_get_state_answer,
     {{kSlCtLayoutOut}, {kSlCtSetOut}}},
    {"two layouts past the default", [](GuestCpuState& c) { sl_ct_view(c, 1, 3, 2); }, view_get_state_answer,
     {{kSlCtLayoutOut}, {kSlCtSetOut}}},
};
}  // namespace

#define SL_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kTrackSetNameContract = {kTrackSetName, "extra_track_race_start", kCtAll, 0, 0,
                                               SL_CT_CASES(kSetNameCases)};
const RoutineContract kTrackAllocArtBufferContract = {kTrackAllocArtBuffer, "track_alloc_art_buffer", kCtCalleeSaved,
                                                      kCtEax, 0, SL_CT_CASES(kAllocCases)};
const RoutineContract kTrackFreeArtBufferContract = {kTrackFreeArtBuffer, "track_free_art_buffer", kCtCalleeSaved, 0,
                                                     0, SL_CT_CASES(kFreeCases)};
const RoutineContract kViewGetStateContract = {kViewGetState, "view_get_state", kCtAllButEax, kCtEax, 0,
                                               SL_CT_CASES(kViewCases)};
#undef SL_CT_CASES

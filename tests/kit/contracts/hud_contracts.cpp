#include "tests/kit/contracts/hud_contracts.h"

#include "game/race/hud/hud_frame.h"
#include "game/race/hud/hud_readouts.h"
#include "game/race/hud/hud_state.h"
#include "game/race/race_state.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
void notice_case(GuestCpuState& c, uint32_t a, uint32_t b) {
  guest_w32(kHudStopNoticeA, a);
  guest_w32(kHudStopNoticeB, b);
  c.eax = 0x55;
  c.edx = 0x66;
}
const ContractCase kNoticePendingCases[] = {
    {"none", [](GuestCpuState& c) { notice_case(c, 0, 0); }, [](GuestCpuState& r) { r.eax = 0; }, {}},
    {"the first", [](GuestCpuState& c) { notice_case(c, 1, 0); }, [](GuestCpuState& r) { r.eax = 1; }, {}},
    {"the second", [](GuestCpuState& c) { notice_case(c, 0, 1); }, [](GuestCpuState& r) { r.eax = 1; }, {}},
};
}  // namespace

const RoutineContract kHudStopNoticePendingContract = {kHudStopNoticePending, "hud_stop_notice_pending", kCtAllButEax,
                                                       kCtEax, 0, kNoticePendingCases,
                                                       sizeof kNoticePendingCases / sizeof kNoticePendingCases[0]};

namespace {
void time_case(GuestCpuState& c, uint32_t clock) {
  fake_routine(kHudDrawNumber);
  for (uint32_t w : {kHudSplitMinutes, kHudSplitSeconds, kHudSplitTenths}) guest_w32(w, 0xEEEE);
  push(c, 7);  // the gap
  c.eax = clock;
  c.edx = 100;
  c.ebx = 20;
  c.ecx = 16;
}
#define HUD_CT_TIME(name, clock) \
  {name, [](GuestCpuState& c) { time_case(c, clock); }, hud_draw_time_answer, \
   {{kHudSplitMinutes, 4}, {kHudSplitSeconds, 4}, {kHudSplitTenths, 4}}}
const ContractCase kDrawTimeCases[] = {
    HUD_CT_TIME("during the countdown", 120), HUD_CT_TIME("the start", 300),
    HUD_CT_TIME("1:02.5 after the start", 300 + 3600 + 120 + 30), HUD_CT_TIME("past an hour", 300 + 61 * 3600 + 59),
};
#undef HUD_CT_TIME
}  // namespace

void hud_draw_time_answer(GuestCpuState& c) {
  const int32_t t = static_cast<int32_t>(c.eax);
  const int32_t after = (t > 300 ? t : 300) - 300;
  const int32_t minutes = after / 3600, rest = after % 3600;
  guest_w32(kHudSplitMinutes, static_cast<uint32_t>(minutes));
  guest_w32(kHudSplitSeconds, static_cast<uint32_t>(rest / 60));
  guest_w32(kHudSplitTenths, static_cast<uint32_t>(rest % 60 / 6));
}

const RoutineContract kHudDrawTimeContract = {kHudDrawTime, "hud_draw_time", kCtAllButEax, 0, 0, kDrawTimeCases,
                                              sizeof kDrawTimeCases / sizeof kDrawTimeCases[0]};

void hud_get_mirror_rect_answer(GuestCpuState& c) {
  guest_w32(c.eax, guest_r32(kHudDashPoints));
  guest_w32(c.edx, guest_r32(kHudDashPoints + 4));
  guest_w32(c.ebx, guest_r32(kHudDashPoints + 8));
  guest_w32(c.ecx, guest_r32(kHudDashPoints + 12));
  c.eax = guest_r32(kHudDashPoints + 12);
}

namespace {
constexpr uint32_t kHudCtOut = 0x24A0000;  // x0, y0, x1 and y1, 16 bytes apart
const ContractCase kMirrorRectCases[] = {
    {"the rectangle of points 0 and 1",
     [](GuestCpuState& c) {
       const uint32_t points[4] = {200, 10, 439, 69};
       for (uint32_t i = 0; i < 4; ++i) guest_w32(kHudDashPoints + 4 * i, points[i]);
       guest_w32(kHudDashPoints + 16, 777);  // point 2 is not taken
       c.eax = kHudCtOut;
       c.edx = kHudCtOut + 16;
       c.ebx = kHudCtOut + 32;
       c.ecx = kHudCtOut + 48;
     },
     hud_get_mirror_rect_answer,
     {{kHudCtOut}, {kHudCtOut + 16}, {kHudCtOut + 32}, {kHudCtOut + 48}}},
};
}  // namespace

const RoutineContract kHudGetMirrorRectContract = {kHudGetMirrorRect, "hud_get_mirror_rect", kCtAllButEax, kCtEax, 0,
                                                   kMirrorRectCases, sizeof kMirrorRectCases / sizeof kMirrorRectCases[0]};

void hud_request_stop_notice_a_answer(GuestCpuState&) {
  guest_w32(kHudStopNoticeA, 1);
  guest_w32(kHudStopNoticeTime, static_cast<uint32_t>(kHudNoticeWaiting));
}

void hud_request_stop_notice_b_answer(GuestCpuState&) {
  guest_w32(kHudStopNoticeB, 1);
  guest_w32(kHudStopNoticeTime, static_cast<uint32_t>(kHudNoticeWaiting));
}

void hud_ack_stop_notice_answer(GuestCpuState& c) {
  if (guest_r32(kHudStopNoticeA) != 0 || guest_r32(kHudStopNoticeB) != 0) {
    c.eax = guest_r32(kRaceClock);
    guest_w32(kHudStopNoticeTime, c.eax);
  }
  guest_w32(kHudStopNoticeA, 0);
  guest_w32(kHudStopNoticeB, 0);
}

void hud_show_extra_time_answer(GuestCpuState&) { guest_w32(kHudExtraTimeShown, 1); }

void hud_hold_time_readout_answer(GuestCpuState& c) {
  guest_w32(kHudTimeReadoutHeld, 1);
  c.eax = guest_r32(kRaceClock) + 120;
  guest_w32(kHudStripHoldUntil, c.eax);
}

void hud_hide_extra_time_answer(GuestCpuState& c) {
  guest_w32(kHudExtraTimeShown, 0);
  c.eax = guest_r32(kRaceClock);
  guest_w32(kHudStripHoldUntil, c.eax);
}

namespace {
// The notices and the readouts in a race 1000 sixtieths in, the notice time from an earlier stop.
void notice_state(GuestCpuState& c, uint32_t a, uint32_t b) {
  guest_w32(kRaceClock, 1000);
  guest_w32(kHudStopNoticeA, a);
  guest_w32(kHudStopNoticeB, b);
  guest_w32(kHudStopNoticeTime, 400);
  guest_w32(kHudExtraTimeShown, 0);
  guest_w32(kHudTimeReadoutHeld, 0);
  guest_w32(kHudStripHoldUntil, 77);
  c.eax = 0x2000000;  // a car
}
#define HUD_CT_NOTICE_WORDS {{kHudStopNoticeA}, {kHudStopNoticeB}, {kHudStopNoticeTime}}
const ContractCase kRequestNoticeACases[] = {
    {"none pending", [](GuestCpuState& c) { notice_state(c, 0, 0); }, hud_request_stop_notice_a_answer,
     HUD_CT_NOTICE_WORDS},
    {"the other pending", [](GuestCpuState& c) { notice_state(c, 0, 1); }, hud_request_stop_notice_a_answer,
     HUD_CT_NOTICE_WORDS},
};
const ContractCase kRequestNoticeBCases[] = {
    {"none pending", [](GuestCpuState& c) { notice_state(c, 0, 0); }, hud_request_stop_notice_b_answer,
     HUD_CT_NOTICE_WORDS},
    {"the other pending", [](GuestCpuState& c) { notice_state(c, 1, 0); }, hud_request_stop_notice_b_answer,
     HUD_CT_NOTICE_WORDS},
};
const ContractCase kAckNoticeCases[] = {
    {"none pending", [](GuestCpuState& c) { notice_state(c, 0, 0); }, hud_ack_stop_notice_answer, HUD_CT_NOTICE_WORDS},
    {"the long one pending", [](GuestCpuState& c) { notice_state(c, 1, 0); }, hud_ack_stop_notice_answer,
     HUD_CT_NOTICE_WORDS},
    {"both pending", [](GuestCpuState& c) { notice_state(c, 1, 1); }, hud_ack_stop_notice_answer, HUD_CT_NOTICE_WORDS},
};
#undef HUD_CT_NOTICE_WORDS
#define HUD_CT_READOUT_WORDS {{kHudExtraTimeShown}, {kHudTimeReadoutHeld}, {kHudStripHoldUntil}}
const ContractCase kShowExtraTimeCases[] = {
    {"in a race", [](GuestCpuState& c) { notice_state(c, 0, 0); }, hud_show_extra_time_answer, HUD_CT_READOUT_WORDS},
};
const ContractCase kHoldTimeReadoutCases[] = {
    {"in a race", [](GuestCpuState& c) { notice_state(c, 0, 0); }, hud_hold_time_readout_answer, HUD_CT_READOUT_WORDS},
};
const ContractCase kHideExtraTimeCases[] = {
    {"shown in a race",
     [](GuestCpuState& c) {
       notice_state(c, 0, 0);
       guest_w32(kHudExtraTimeShown, 1);
     },
     hud_hide_extra_time_answer, HUD_CT_READOUT_WORDS},
};
#undef HUD_CT_READOUT_WORDS
}  // namespace

#define HUD_CT(name, address, routine, keeps, answers, cases) \
  const RoutineContract name = {address, routine, keeps, answers, 0, cases, sizeof cases / sizeof cases[0]}
HUD_CT(kHudRequestStopNoticeAContract, kHudRequestStopNoticeA, "hud_request_stop_notice_a", kCtAll, 0,
       kRequestNoticeACases);
HUD_CT(kHudRequestStopNoticeBContract, kHudRequestStopNoticeB, "hud_request_stop_notice_b", kCtAll, 0,
       kRequestNoticeBCases);
HUD_CT(kHudAckStopNoticeContract, kHudAckStopNotice, "hud_ack_stop_notice", kCtAllButEax, kCtEax, kAckNoticeCases);
HUD_CT(kHudShowExtraTimeContract, kHudShowExtraTime, "hud_show_extra_time", kCtAll, 0, kShowExtraTimeCases);
HUD_CT(kHudHoldTimeReadoutContract, kHudHoldTimeReadout, "hud_hold_time_readout", kCtAllButEax, kCtEax,
       kHoldTimeReadoutCases);
HUD_CT(kHudHideExtraTimeContract, kHudHideExtraTime, "hud_hide_extra_time", kCtAllButEax, kCtEax,
       kHideExtraTimeCases);
#undef HUD_CT

#include "tests/kit/contracts/hud_contracts.h"

#include "game/race/hud/hud_frame.h"
#include "game/race/hud/hud_readouts.h"
#include "game/race/hud/hud_state.h"
#include "game/race/race_state.h"
#include "game/flow/flow_session.h"
#include "game/race/hud/hud_setup.h"
#include "game/race/race_misc_art.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_palette.h"
#include "game/race/hud/hud_release.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/sys/sys_mem.h"
#include "game/scene/scene_race_neighbours.h"
#include "tests/kit/contracts/callee_note.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// The two flags are the only input the answer depends on. eax and edx start at values other than 0
// and 1, so an eax left untouched cannot pass for an answer and a changed edx shows.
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

// eax carries the answer, so it is left out of the keep mask and stands alone in the answer mask.
const RoutineContract kHudStopNoticePendingContract = {kHudStopNoticePending, "hud_stop_notice_pending", kCtAllButEax,
                                                       kCtEax, 0, kNoticePendingCases,
                                                       sizeof kNoticePendingCases / sizeof kNoticePendingCases[0]};

namespace {
// Faking hud_draw_number leaves the digits out of the case, so what remains to compare is the
// split words.
void time_case(GuestCpuState& c, uint32_t clock) {
  fake_routine(kHudDrawNumber);
  // Prefilled because a clock of 300 or less splits into three zeros, which could not be told from
  // words nobody wrote if they started at 0.
  for (uint32_t w : {kHudSplitMinutes, kHudSplitSeconds, kHudSplitTenths}) guest_w32(w, 0xEEEE);
  push(c, 7);  // the gap
  c.eax = clock;
  c.edx = 100;
  c.ebx = 20;
  c.ecx = 16;
}
// The lambda captures nothing, so the clock has to be pasted into its body as a constant.
#define HUD_CT_TIME(name, clock) \
  {name, [](GuestCpuState& c) { time_case(c, clock); }, hud_draw_time_answer, \
   {{kHudSplitMinutes, 4}, {kHudSplitSeconds, 4}, {kHudSplitTenths, 4}}}
// Clocks 120 and 300 both give 0 minutes, 0 seconds, 0 tenths. 4050 leaves 3750 after the
// countdown: 1 minute, 2 seconds, 5 tenths. The last leaves 219659: 61 minutes, 0 seconds, 9
// tenths, since minutes do not wrap at 60.
const ContractCase kDrawTimeCases[] = {
    HUD_CT_TIME("during the countdown", 120), HUD_CT_TIME("the start", 300),
    HUD_CT_TIME("1:02.5 after the start", 300 + 3600 + 120 + 30), HUD_CT_TIME("past an hour", 300 + 61 * 3600 + 59),
};
#undef HUD_CT_TIME
}  // namespace

void hud_draw_time_answer(GuestCpuState& c) {
  const int32_t t = static_cast<int32_t>(c.eax);
  // The clock is raised to 300 before the subtraction, so neither the quotient nor the remainder
  // below can be negative.
  const int32_t after = (t > 300 ? t : 300) - 300;
  const int32_t minutes = after / 3600, rest = after % 3600;
  guest_w32(kHudSplitMinutes, static_cast<uint32_t>(minutes));
  guest_w32(kHudSplitSeconds, static_cast<uint32_t>(rest / 60));
  // Works left to right: the sixtieths left over in the second, 0 to 59, become 0 to 9 tenths,
  // rounded down.
  guest_w32(kHudSplitTenths, static_cast<uint32_t>(rest % 60 / 6));
}

// eax is in neither mask, so a caller can count neither on its old value nor on an answer in it.
const RoutineContract kHudDrawTimeContract = {kHudDrawTime, "hud_draw_time", kCtAllButEax, 0, 0, kDrawTimeCases,
                                              sizeof kDrawTimeCases / sizeof kDrawTimeCases[0]};

// The four registers hold addresses on entry, so eax may take y1 only after x0 has been stored
// through it.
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
       // Four different values, so that a swapped corner or axis shows; eax must end as 69.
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

// The other flag is left as it is, so both notices can be pending at once. The time goes back to
// waiting even if it held an earlier stop's clock, and hud_ack_stop_notice_answer later replaces
// it with the race clock.
void hud_request_stop_notice_a_answer(GuestCpuState&) {
  guest_w32(kHudStopNoticeA, 1);
  guest_w32(kHudStopNoticeTime, static_cast<uint32_t>(kHudNoticeWaiting));
}

void hud_request_stop_notice_b_answer(GuestCpuState&) {
  guest_w32(kHudStopNoticeB, 1);
  guest_w32(kHudStopNoticeTime, static_cast<uint32_t>(kHudNoticeWaiting));
}

void hud_ack_stop_notice_answer(GuestCpuState& c) {
  // The flags must be tested before they are cleared below. With neither set, eax and the notice
  // time stay as they came, 400 for the time in these cases; with either set, both become the
  // clock, 1000.
  if (guest_r32(kHudStopNoticeA) != 0 || guest_r32(kHudStopNoticeB) != 0) {
    c.eax = guest_r32(kRaceClock);
    guest_w32(kHudStopNoticeTime, c.eax);
  }
  guest_w32(kHudStopNoticeA, 0);
  guest_w32(kHudStopNoticeB, 0);
}

void hud_show_extra_time_answer(GuestCpuState&) { guest_w32(kHudExtraTimeShown, 1); }

// A clock of 1000 gives a hold until 1120, two seconds of sixtieths later.
void hud_hold_time_readout_answer(GuestCpuState& c) {
  guest_w32(kHudTimeReadoutHeld, 1);
  c.eax = guest_r32(kRaceClock) + 120;
  guest_w32(kHudStripHoldUntil, c.eax);
}

// The hold is set to end at the present clock, so none of it remains. The held flag,
// kHudTimeReadoutHeld, is not touched.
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
  // This 400 and the 77 below differ from the clock's 1000 and from 1120, so a word that was kept
  // can be told from one newly written.
  guest_w32(kHudStopNoticeTime, 400);
  guest_w32(kHudExtraTimeShown, 0);
  guest_w32(kHudTimeReadoutHeld, 0);
  guest_w32(kHudStripHoldUntil, 77);
  c.eax = 0x2000000;  // a car
}
// Both flags are listed in each case, so a request also has to show that it left the other
// notice's flag alone.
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
// All three words are listed for each routine, including the ones it must leave: showing writes
// the first, holding the last two, hiding the first and the last.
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
       // Must follow notice_state, which clears this word; hiding a readout already at 0 would
       // prove nothing.
       guest_w32(kHudExtraTimeShown, 1);
     },
     hud_hide_extra_time_answer, HUD_CT_READOUT_WORDS},
};
#undef HUD_CT_READOUT_WORDS
}  // namespace

// The cases argument has to be the array itself, since its length is taken with sizeof.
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

void hud_set_accel_readout_answer(GuestCpuState& c) {
  // The comparison is signed: 1200 passes and 1201 becomes 0. A negative time passes here too, but
  // the test for above 0 keeps it from being stored.
  auto counted = [](uint32_t v) { return static_cast<int32_t>(v) >= 1201 ? 0 : static_cast<int32_t>(v); };
  const int32_t times[3] = {counted(c.eax), counted(c.edx), counted(c.ebx)};
  const uint32_t fields[3] = {kHudTestTime60, kHudTestTime100, kHudTestTimeDistance};
  for (uint32_t k = 0; k < 3; ++k)
    if (times[k] > 0) guest_w32(fields[k], static_cast<uint32_t>(times[k]));
  const int32_t speed = static_cast<int32_t>(c.ecx);
  if (speed > 0) {
    // The speed is 16.16 and 6553600 is 65536 × 100, so this is metres a second times 2.24, cut to
    // whole mph. 2926182 × 224 = 655464768 gives 100 with a remainder of 104768. The product is
    // formed unsigned because signed overflow is undefined in C++; it fits a positive int32 up to
    // a speed of 9586980.
    const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(speed) * 224u);
    guest_w32(kHudTestEndSpeed, static_cast<uint32_t>(product / 6553600));
    c.eax = static_cast<uint32_t>(product / 6553600);
    c.edx = static_cast<uint32_t>(product % 6553600);
    c.ebx = 6553600;
  }
}

void hud_set_braking_readouts_answer(GuestCpuState& c) {
  // Both times are copied first because feet overwrites eax and edx. The comparison is unsigned,
  // so a negative time counts as too long and is dropped; 500 is the longest one kept.
  const uint32_t from_60 = c.eax >= 501 ? 0 : c.eax, from_80 = c.edx >= 501 ? 0 : c.edx;
  auto feet = [&c](uint32_t time, uint32_t factor, uint32_t field) {
    // Metres are cut to a whole number before they become feet, so the divisions cannot be merged
    // without changing results. 180 from 60 mph gives 482040 / 12000 = 40 metres, then 132 feet
    // and 0 tenths; 260 from 80 mph gives 77 metres, then 254 feet and 1 tenth.
    const uint32_t metres = time * factor / 12000;
    guest_w32(field, metres * 33 / 10);
    c.edx = metres * 33 % 10;
    c.eax = metres * 33 / 10;
  };
  // The order decides the registers: with both times given, the feet and tenths from 80 mph are
  // left in eax and edx. With neither, both registers stay as they came.
  if (from_60 > 0) feet(from_60, 2678, kHudTestBrake60);
  if (from_80 > 0) feet(from_80, 3571, kHudTestBrake80);
}

namespace {
void test_readout_case(GuestCpuState& c, uint32_t eax, uint32_t edx, uint32_t ebx, uint32_t ecx) {
  // The filler marks the words a case must leave alone. Both routines' cases list all six, so a
  // write to the other routine's fields shows as well.
  for (uint32_t w : {kHudTestTime60, kHudTestTime100, kHudTestTimeDistance, kHudTestEndSpeed, kHudTestBrake60, kHudTestBrake80})
    guest_w32(w, 0x99);
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  c.ecx = ecx;
}
#define HUD_CT_TEST_WORDS                                                                                        \
  {{kHudTestTime60}, {kHudTestTime100}, {kHudTestTimeDistance}, {kHudTestEndSpeed}, {kHudTestBrake60}, {kHudTestBrake80}}
#define HUD_CT_ACCEL(what, eax, edx, ebx, ecx) \
  {what, [](GuestCpuState& c) { test_readout_case(c, eax, edx, ebx, ecx); }, hud_set_accel_readout_answer, HUD_CT_TEST_WORDS}
// 1200 and 1201 stand on either side of the limit. 0xFFFF0000 is -65536 when signed, so the end
// speed keeps its filler while the 950 beside it is still stored.
const ContractCase kAccelReadoutCases[] = {
    HUD_CT_ACCEL("the time to 60 mph", 412, 0, 0, 0),
    HUD_CT_ACCEL("the time to 100 mph", 0, 1200, 0, 0),
    HUD_CT_ACCEL("a time of 1201 or more", 1201, 0, 0, 0),
    HUD_CT_ACCEL("the distance with its end speed", 0, 0, 950, 2926182),
    HUD_CT_ACCEL("a negative speed", 0, 0, 950, 0xFFFF0000),
};
#undef HUD_CT_ACCEL
// ebx and ecx are no input here; 0x33 and 0x44 are values that have to come back unchanged.
#define HUD_CT_BRAKE(what, eax, edx) \
  {what, [](GuestCpuState& c) { test_readout_case(c, eax, edx, 0x33, 0x44); }, hud_set_braking_readouts_answer, HUD_CT_TEST_WORDS}
const ContractCase kBrakingReadoutsCases[] = {
    HUD_CT_BRAKE("from 60 mph", 180, 0),
    HUD_CT_BRAKE("from 80 mph", 0, 260),
    HUD_CT_BRAKE("a time of 501 or more", 501, 0),
    HUD_CT_BRAKE("none", 0, 0),
};
#undef HUD_CT_BRAKE
#undef HUD_CT_TEST_WORDS
}  // namespace

// ecx brings the speed in and is still kept. The other three argument registers are given up,
// because a speed above 0 puts the quotient, remainder and divisor in them.
const RoutineContract kHudSetAccelReadoutContract = {
    kHudSetAccelReadout, "hud_set_accel_readout", kCtEcx | kCtEsi | kCtEdi | kCtEbp, kCtEax | kCtEdx | kCtEbx, 0,
    kAccelReadoutCases, sizeof kAccelReadoutCases / sizeof kAccelReadoutCases[0]};
const RoutineContract kHudSetBrakingReadoutsContract = {
    kHudSetBrakingReadouts, "hud_set_braking_readouts", kCtEbx | kCtEcx | kCtEsi | kCtEdi | kCtEbp, kCtEax | kCtEdx, 0,
    kBrakingReadoutsCases, sizeof kBrakingReadoutsCases / sizeof kBrakingReadoutsCases[0]};

void hud_request_full_redraw_answer(GuestCpuState&) { guest_w32(kHudFullRedrawRequest, 1); }

namespace {
const ContractCase kRequestFullRedrawCases[] = {
    {"no redraw asked yet",
     [](GuestCpuState& c) {
       // Starts at 0 so that the 1 has to come from the routine.
       guest_w32(kHudFullRedrawRequest, 0);
       c.eax = 0x61;
       c.ecx = 0x62;
     },
     hud_request_full_redraw_answer, {{kHudFullRedrawRequest}}},
};
}  // namespace

const RoutineContract kHudRequestFullRedrawContract = {
    kHudRequestFullRedraw, "hud_request_full_redraw", kCtAll, 0, 0, kRequestFullRedrawCases,
    sizeof kRequestFullRedrawCases / sizeof kRequestFullRedrawCases[0]};

namespace {
// The pause and wait pictures' drawing calls stood in for, at the race's low or high resolution.
void hud_ct_picture(GuestCpuState& c, uint32_t low_resolution) {
  for (uint32_t a : {kGfxBegin, kGfxBeginScreen, kGfxRgbToPixel, kRasterFillClipRect, kShapeDrawPlaced, kGfxBeginBack,
                     kGfxPresent, kGfxEnd})
    fake_routine(a);
  guest_w32(kRaceLowResolution, low_resolution);
  // Nothing is set up at these three addresses; they are only values for the faked calls to
  // receive.
  guest_w32(kRaceOverlayBitmap, 0x2130000);
  guest_w32(kMiscPausePicture, 0x2131000);
  guest_w32(kMiscWaitPicture, 0x2132000);
  c.ecx = 0xB1;
  c.edx = 0xB2;
}
// With no answer function and no listed words, these cases rest on the registers: all but eax must
// come back at either resolution. The pause and the wait contracts share the table.
const ContractCase kDrawStartPictureCases[] = {
    {"on the screen", [](GuestCpuState& c) { hud_ct_picture(c, 0); }, nullptr, {}},
    {"through the overlay at the low resolution", [](GuestCpuState& c) { hud_ct_picture(c, 1); }, nullptr, {}},
};
}  // namespace

const RoutineContract kHudDrawPausePictureContract = {
    kHudDrawPausePicture, "hud_draw_pause_picture", kCtAllButEax, 0, 0, kDrawStartPictureCases,
    sizeof kDrawStartPictureCases / sizeof kDrawStartPictureCases[0]};
const RoutineContract kHudDrawWaitPictureContract = {
    kHudDrawWaitPicture, "hud_draw_wait_picture", kCtAllButEax, 0, 0, kDrawStartPictureCases,
    sizeof kDrawStartPictureCases / sizeof kDrawStartPictureCases[0]};

void hud_add_palette_piece_answer(GuestCpuState& c) {
  c.eax = 0;
  c.edx = 48;
  c.ebx = guest_r32(kHudPaletteSource);
  call(c, kFePaletteListAdd, kHudAddPalettePiece);
}

namespace {
constexpr uint32_t kHudCtPieceCall = 0x2133000;  // fe_palette_list_add's registers
const ContractCase kAddPalettePieceCases[] = {
    {"the HUD's 48 entries from 0",
     [](GuestCpuState& c) {
       // Copies the registers of the call into guest memory, where they can be compared
       // afterwards: 0, 48 and 0x2134000.
       fake_routine(kFePaletteListAdd).body = [](GuestCpuState& g) {
         guest_w32(kHudCtPieceCall, g.eax);
         guest_w32(kHudCtPieceCall + 4, g.edx);
         guest_w32(kHudCtPieceCall + 8, g.ebx);
       };
       guest_w32(kHudPaletteSource, 0x2134000);
       c.eax = 0xC1;
       c.ecx = 0xC2;
     },
     hud_add_palette_piece_answer, {{kHudCtPieceCall}, {kHudCtPieceCall + 4}, {kHudCtPieceCall + 8}}},
};
}  // namespace

const RoutineContract kHudAddPalettePieceContract = {
    kHudAddPalettePiece, "hud_add_palette_piece", kCtAllButEax, 0, 0, kAddPalettePieceCases,
    sizeof kAddPalettePieceCases / sizeof kAddPalettePieceCases[0]};

namespace {
// A word of 0 means the block was never made, so no call is made for it. Clearing the word after
// the free keeps a second release from freeing the same block again.
void hud_ct_release(GuestCpuState& c, uint32_t word) {
  const uint32_t block = guest_r32(word);
  if (block == 0) return;
  call_args(c, kMemFree, kHudFreeRaceBlocks, {block});
  guest_w32(word, 0);
}
}  // namespace

// The order of the calls is part of the answer, since the cases log them by position: shape bank,
// notice file, shade table, inverse cube, and the dashboard's run lists last.
void hud_free_race_blocks_answer(GuestCpuState& c) {
  hud_ct_release(c, kHudShapeBank);
  hud_ct_release(c, kHudStopNoticeFile);
  hud_ct_release(c, kHudShadeTable);
  call(c, kPalFreeInverseCube, kHudFreeRaceBlocks);
  for (uint32_t e : kHudFreedEntries) guest_w8(kUsableEntries + e, 1);
  guest_w32(kHudStopNoticeA, 0);
  guest_w32(kHudStopNoticeB, 0);
  // Only a hold of exactly 1 is lifted; the second case's 2 has to survive.
  if (guest_r32(kWorldUpdateHold) == 1) guest_w32(kWorldUpdateHold, 0);
  guest_w32(kHudMirrorAllowed, 0);
  hud_ct_release(c, kHudDashRunlistBlock);
}

namespace {
constexpr uint32_t kHudCtFreed = 0x2137000;  // the calls made: a count, then four words a call
// The HUD's blocks made or not, the world held by the notice (1) or otherwise, the usable entries
// cleared and the notices pending.
void hud_ct_free(GuestCpuState& c, bool blocks, uint32_t hold) {
  callee_note(kHudCtFreed, kMemFree, 1);
  callee_note(kHudCtFreed, kPalFreeInverseCube, 0);
  const uint32_t words[] = {kHudShapeBank, kHudStopNoticeFile, kHudShadeTable, kHudDashRunlistBlock};
  // The blocks lie 0x100 apart, from 0x2138000 to 0x2138300, so a logged address tells which one
  // was freed.
  for (uint32_t i = 0; i < 4; ++i) guest_w32(words[i], blocks ? 0x2138000 + 0x100 * i : 0);
  for (uint32_t e = 0; e < 256; ++e) guest_w8(kUsableEntries + e, 0);
  guest_w32(kHudStopNoticeA, 1);
  guest_w32(kHudStopNoticeB, 1);
  guest_w32(kWorldUpdateHold, hold);
  guest_w32(kHudMirrorAllowed, 1);
  c.eax = 0xC5;
  c.ecx = 0xC6;
}
// After a one-word count, call n (from 0) starts at 4 + 16n. So 52 and 68 are the starts of the
// fourth and fifth calls, the inverse cube and the run lists when every block was made.
#define HUD_CT_FREE_WORDS                                                                                \
  {{kHudCtFreed}, {kHudCtFreed + 8}, {kHudCtFreed + 52}, {kHudCtFreed + 68}, {kUsableEntries + 94, 2},      \
   {kUsableEntries + 250}, {kWorldUpdateHold}, {kHudMirrorAllowed}}
// The first case logs five calls. The second logs one, the inverse cube, which is freed whether or
// not there are blocks.
const ContractCase kFreeRaceBlocksCases[] = {
    {"every block made, the world held", [](GuestCpuState& c) { hud_ct_free(c, true, 1); }, hud_free_race_blocks_answer,
     HUD_CT_FREE_WORDS},
    {"no block made, another hold kept", [](GuestCpuState& c) { hud_ct_free(c, false, 2); },
     hud_free_race_blocks_answer, HUD_CT_FREE_WORDS},
};
#undef HUD_CT_FREE_WORDS
}  // namespace

const RoutineContract kHudFreeRaceBlocksContract = {
    kHudFreeRaceBlocks, "hud_free_race_blocks", kCtAllButEax, 0, 0, kFreeRaceBlocksCases,
    sizeof kFreeRaceBlocksCases / sizeof kFreeRaceBlocksCases[0]};

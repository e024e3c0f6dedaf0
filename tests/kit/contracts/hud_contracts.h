#pragma once
// Contracts of the race dashboard's routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// hud_stop_notice_pending: eax = 1 while either stop notice is requested, else 0; every other
// register kept.
extern const RoutineContract kHudStopNoticePendingContract;

// hud_draw_time (eax a race clock in sixtieths, edx x, ebx y, ecx the digit step; stack: the gap,
// which the caller removes): the time after the five-second countdown split into minutes, seconds
// and tenths, kept in the split words and drawn as 2 + 2 + 1 digits. Every register but eax kept.
// The answer writes the split words; the digits are hud_draw_number's, which a stand-in does not
// call.
extern const RoutineContract kHudDrawTimeContract;
void hud_draw_time_answer(GuestCpuState& c);

// hud_get_mirror_rect: eax, edx, ebx and ecx the addresses of x0, y0, x1 and y1; writes the
// dashboard's points 0 and 1 there and answers y1 in eax; every other register kept. The answer
// reads the points as the routine does.
extern const RoutineContract kHudGetMirrorRectContract;
void hud_get_mirror_rect_answer(GuestCpuState& c);

// hud_request_stop_notice_a / _b: no arguments; the long (a) or short (b) police stop notice
// requested (its flag 1) and the notice time set to "waiting"; every register kept.
extern const RoutineContract kHudRequestStopNoticeAContract;
extern const RoutineContract kHudRequestStopNoticeBContract;
void hud_request_stop_notice_a_answer(GuestCpuState& c);
void hud_request_stop_notice_b_answer(GuestCpuState& c);

// hud_ack_stop_notice: eax = the car (not read); when a notice is pending, eax = the race clock and
// the notice time = the race clock; then both notice flags 0. Every other register kept.
extern const RoutineContract kHudAckStopNoticeContract;
void hud_ack_stop_notice_answer(GuestCpuState& c);

// hud_show_extra_time: the extra-time readout shown; every register kept.
// hud_hold_time_readout: the time readout held, its hold until the race clock + 120, and eax =
// that value. hud_hide_extra_time: the extra-time readout hidden, the hold until the race clock,
// and eax = the race clock. Every other register kept.
extern const RoutineContract kHudShowExtraTimeContract;
extern const RoutineContract kHudHoldTimeReadoutContract;
extern const RoutineContract kHudHideExtraTimeContract;
void hud_show_extra_time_answer(GuestCpuState& c);
void hud_hold_time_readout_answer(GuestCpuState& c);
void hud_hide_extra_time_answer(GuestCpuState& c);

// hud_set_accel_readout: eax, edx, ebx = the car test's times to 60 mph, to 100 mph and over the
// measured distance, ecx = the speed at its end (16.16 metres a second). Each time below 1201 and
// above 0 is stored; a speed above 0 stores the end speed in whole mph (ecx × 224 / 6553600) and
// answers eax = that quotient, edx = the remainder, ebx = 6553600. ecx, esi, edi and ebp kept.
// hud_set_braking_readouts: eax, edx = the braking times from 60 and 80 mph; each below 501 and
// above 0 is stored as the stopping distance in whole feet, with eax = the last feet value and edx
// = its tenths. ebx, ecx, esi, edi and ebp kept.
extern const RoutineContract kHudSetAccelReadoutContract;
extern const RoutineContract kHudSetBrakingReadoutsContract;
void hud_set_accel_readout_answer(GuestCpuState& c);
void hud_set_braking_readouts_answer(GuestCpuState& c);

// hud_request_full_redraw: no arguments; the full redraw request word 1; every register kept.
extern const RoutineContract kHudRequestFullRedrawContract;
void hud_request_full_redraw_answer(GuestCpuState& c);

// hud_draw_pause_picture and hud_draw_wait_picture: no arguments; the pause or the wait picture
// drawn on the screen (at the low resolution through the overlay bitmap, then presented), the wait
// picture on a page cleared to black first. Every register but eax kept, nothing answered. A
// stand-in draws nothing (its callers read no pixel).
extern const RoutineContract kHudDrawPausePictureContract;
extern const RoutineContract kHudDrawWaitPictureContract;

// hud_add_palette_piece: no arguments; fe_palette_list_add (eax 0, edx 48, ebx the HUD's palette
// source); every register but eax kept, nothing answered. The answer makes the same call.
extern const RoutineContract kHudAddPalettePieceContract;
void hud_add_palette_piece_answer(GuestCpuState& c);

// hud_free_race_blocks: no arguments; mem_free of the HUD's shape bank, stop notice file and shade
// table where made (each word then 0), pal_free_inverse_cube, the entries 94, 95 and 250..253
// usable again, both stop notices off, a world hold of 1 (the notice's) released, the mirror not
// allowed, and the dashboard's run lists freed where made (their word 0). Every register but eax
// kept. The answer makes the same calls and writes.
extern const RoutineContract kHudFreeRaceBlocksContract;
void hud_free_race_blocks_answer(GuestCpuState& c);

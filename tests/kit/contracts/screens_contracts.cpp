/*
 * Checks the menu screens by letting each one run a short visit against faked callees, and
 * supplies the answers that can stand in for them. A case fakes what the screen calls, then sets
 * the answers that matter, the guest words and the argument registers. The visit ends on a passed
 * deadline, a scripted key, or a state that lets the screen leave at once. The result is what the
 * listed words hold, and eax where the contract names it. The scripted keys and read counters are
 * shared file-level state, so the set-up helpers start them afresh.
 */
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/screens_contracts.h"

#include <initializer_list>

#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_format.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/session/link_session.h"
#include "game/link/serial/serial_line.h"
#include "game/pending/link_screens.h"
#include "game/race/race_main.h"
#include "game/screens/car_showcase/car_showcase.h"
#include "game/screens/options/options.h"
#include "game/screens/options/options_screens_called.h"
#include "game/screens/results/results_entries.h"
#include "game/screens/results/results_pages_data.h"
#include "game/screens/results/results_pages_entries.h"
#include "game/screens/results/results_pages_neighbours.h"
#include "game/screens/options/options_neighbours.h"
#include "game/screens/track_select/track_select.h"
#include "game/sound/music/snd_music_choice.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/screens/control/load_save.h"
#include "game/screens/control/saves_files.h"
#include "tests/kit/guest_test.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

// Expands to two initialisers, the array and its element count, which fill the last two fields of
// a contract. It needs a real array: on a pointer the sizeof division would give a wrong count.
#define SCREENS_CT_CASES(name) name, sizeof name / sizeof name[0]

constexpr uint32_t kScreensCtSlot = 0x401240;  // the case's routine in the MouseRoutines slots
constexpr uint32_t kScreensCtCube = 0x2010000;  // the colour cube a loader hands out (no block)

// For callees whose answer does not matter to the case. Where an address is listed here and also
// needs an answer of its own, that answer is set afterwards.
void screens_ct_fakes(std::initializer_list<uint32_t> addresses) {
  for (uint32_t a : addresses) fake_routine(a);
}

// What every screen's case needs besides its callees: the MouseRoutines slots hold a routine of
// the case, the palette loader removes its argument, and the idle deadline has passed already, so
// the screen shows its first frame and leaves.
void screens_ct_first_frame_only() {
  for (uint32_t slot : {kMouseSlotHide2, kMouseSlotShow, kMouseSlotPoll}) guest_w32(slot, kScreensCtSlot);
  fake_routine(kScreensCtSlot);
  // One 32-bit argument: the loader has to take these 4 bytes off the stack itself, or the
  // screen's stack would be a word out after the call.
  fake_routine(kFePaletteLoad).pop_bytes = 4;
  fake_routine(kTickDeadlinePassed).eax = 1;
}

// ---- the track selection screen ----
const ContractCase kScrTrackSelectCases[] = {
    {"the idle deadline already passed: one frame, then out",
     [](GuestCpuState&) {
       // The palette loader and the deadline check are left out of this list because
       // screens_ct_first_frame_only gives them their answers.
       screens_ct_fakes({kFeMouseSetPosition, kShapeLoad, kFeLoadFile, kShapeFind, kFeClearScreens, kPalSetEntries,
                         kPalBuildInverseCube, kTextInitColours, kFeMouseNotePosition, kFeMouseInRect, kGfxBegin,
                         kShapeDrawPlaced, kShapeDrawKeyedPlaced, kTextSelectColour, kTextDrawShadowed, kRtSprintf,
                         kFePaletteClear, kGfxBeginBack, kGfxVblankSync, kSysPrePresentNop, kGfxPresent,
                         kFeCursorDraw, kFeSpeechPlay, kFeFadeIn, kFeSpeechStart, kTickSetDeadline, kTickLap,
                         kFePointerPoll, kFePointerWake, kMenuReadKey, kFeMusicPump, kFePlaySound, kFeSpeechStop,
                         kFeSpeechFree, kFeMusicFadeOut, kFeFadeOut, kFeMusicClose, kPalFreeInverseCube, kMemFree});
       screens_ct_first_frame_only();
       // Listed below as a word too: a visit without input has to leave track 3 chosen.
       guest_w16(rs(kRsTrack), 3);
     },
     scr_track_select_answer,
     {{rs(kRsTrack), 2}}},
};

// ---- the car showcase and its information pages ----
constexpr uint32_t kScreensCtPageName = 0x2100000;

// Shared by the showcase and both information pages. Only the music and fade callees are faked,
// since with this car choice the visit ends before a page is drawn.
void screens_ct_no_car_pictures(GuestCpuState& c) {
  screens_ct_fakes({kFeMusicFadeOut, kFeFadeOut, kFeMusicClose});
  guest_w16(rs(kRsCarChoice), 9);
  // The length 3 takes in the terminating zero; eax then carries the name's guest address as the
  // argument.
  guest_write(kScreensCtPageName, "P1", 3);
  c.eax = kScreensCtPageName;
}

const ContractCase kScrCarShowcaseCases[] = {
    {"a car choice without pictures: the music down and 1 at once", screens_ct_no_car_pictures,
     car_screen_visit_answer, {{rs(kRsCarChoice), 2}}},
};
const ContractCase kScrCarInfoCases[] = {
    {"a car choice without pictures: 1 at once", screens_ct_no_car_pictures, car_screen_visit_answer,
     {{rs(kRsCarChoice), 2}}},
};

// ---- the race results page, in review, every callee stood in for, Esc read at once ----
const ContractCase kScrRaceResultsCases[] = {
    {"a review left with Esc",
     [](GuestCpuState& c) {
       // The palette loader and the key reader are missing here because they are set up on their
       // own below, one with an argument to remove and the other with an answer.
       screens_ct_fakes({kFeClearScreens, kFePaletteClear, kFeMouseSetPosition, kFeLoadShapeFile, kFeLoadFile,
                         kFeMusicPrebuffer, kShapeFind, kFeFadeIn, kTextInitColours, kFeMouseInRect, kGfxBegin,
                         kShapeDrawPlaced, kTextSelectColour, kTextDrawShadowed, kTextDrawFitted, kRtSprintf,
                         kFeFormatTime, kFeFormatAverageSpeed, kFeFormatSpeed, kPalSetEntries6bit, kGfxBeginBack,
                         kGfxVblankSync, kSysPrePresentNop, kGfxPresent, kFeCursorDraw, kFeMouseNotePosition,
                         kFePointerPoll, kFeSpeechPlay, kFeSpeechStart, kTickSetDeadline, kTickLap, kFePointerWake,
                         kFePlaySound, kFeMusicPump, kTickDeadlinePassed, kFeFadeOut, kMemFree, kPalFreeInverseCube,
                         kFeClickFeedback, kFePointerHide});
       for (uint32_t slot : {kMouseSlotHide2, kMouseSlotShow, kMouseSlotPoll}) guest_w32(slot, kScreensCtSlot);
       fake_routine(kScreensCtSlot);
       fake_routine(kFePaletteLoad).pop_bytes = 4;
       fake_routine(kMenuReadKey).eax = kMenuKeyEsc;
       // Set to 1 so that the clearing to 0, which is the answer's one effect, can be seen.
       guest_w16(kResultsSpeechFlag, 1);
       guest_w16(rs(kRsRaceType), 0);
       c.eax = 0;
     },
     scr_race_results_review_answer,
     {{kResultsSpeechFlag, 2}}},
};

// ---- the settings screens: each shows its first frame and leaves on the passed idle deadline ----
// The words a visit that changes nothing leaves as they came.
constexpr ContractWord kScreensCtSettingsWords[] = {{rs(kRsResolution), 2}, {rs(kRsLayout), 2}, {rs(kRsViewSet), 2},
                                                    {rs(kRsVolume108), 2}, {rs(kRsVolume112), 2}};

// Seeds the five settings words with non-zero values, so a setting that was reset shows, and the
// unequal volumes 90 and 60 would show a swap. The case's list of fakes has to come before this
// call, because the file loader in that list is given its cube here.
void screens_ct_settings(GuestCpuState& c, uint32_t mode) {
  guest_w16(rs(kRsResolution), 1);
  guest_w16(rs(kRsLayout), 2);
  guest_w16(rs(kRsViewSet), 1);
  guest_w16(rs(kRsVolume108), 90);
  guest_w16(rs(kRsVolume112), 60);
  screens_ct_first_frame_only();
  fake_routine(kFeLoadFile).eax = kScreensCtCube;
  c.eax = mode;
}

// The answer writes only eax. The settings words are listed although it does not touch them: they
// have to come back as 1, 2 and 1.
const ContractCase kScrRaceOptionsCases[] = {
    {"from the menus, the idle deadline already passed: one frame, then 1",
     [](GuestCpuState& c) {
       screens_ct_fakes({kFeMouseSetPosition, kFeLoadShapeFile, kFeLoadFile, kFeMusicPrebuffer, kShapeFind,
                         kFeMouseNotePosition, kFeMouseInRect, kGfxBegin, kShapeDrawPlaced, kGfxBeginBack,
                         kSysPrePresentNop, kGfxPresent, kFeCursorDraw, kTextInitColours, kFeFadeIn, kTickSetDeadline,
                         kTickLap, kFePointerWake, kMenuReadKey, kFeMusicPump, kLinkSyncRaceSettings, kFePlaySound,
                         kFeFadeOut, kPalFreeInverseCube, kMemFree});
       screens_ct_settings(c, 0);
     },
     [](GuestCpuState& c) { c.eax = 1; },
     {kScreensCtSettingsWords[0], kScreensCtSettingsWords[1], kScreensCtSettingsWords[2],
      {kFunctionKeyFlag, 2}}},
};
// No answer function is given; the words listed are the resolution and the layout, seeded with 1
// and 2.
const ContractCase kScrKeyAssignmentCases[] = {
    {"from the options hub, the idle deadline already passed: one frame, then 1",
     [](GuestCpuState& c) {
       screens_ct_fakes({kFeMouseSetPosition, kFeLoadShapeFile, kFeLoadFile, kFeMusicPrebuffer, kShapeFind,
                         kFeMouseNotePosition, kFeMouseInRect, kGfxBegin, kShapeDrawPlaced, kGfxBeginBack,
                         kGfxPresent, kFeCursorDraw, kTextInitColours, kFeFadeIn, kTickSetDeadline, kTickLap,
                         kFePointerWake, kMenuReadKey, kFeMusicPump, kLinkSyncRaceSettings, kFePlaySound, kFeFadeOut,
                         kPalFreeInverseCube, kMemFree, kBmpCreate, kBmpDestroy, kFeClearScreens, kFePaletteClear,
                         kTextSelectColour, kTextDrawShadowed, kShapeDraw, kShapeDrawAndPlace, kRtSprintf,
                         kPalSetEntries6bit, kKeyName});
       screens_ct_settings(c, 0);
     },
     nullptr,
     {kScreensCtSettingsWords[0], kScreensCtSettingsWords[1]}},
};
// Indexes 3 and 4 of the shared words are the two volumes, seeded with 90 and 60.
const ContractCase kScrAudioSettingsCases[] = {
    {"from the options hub, the idle deadline already passed: one frame, then 0",
     [](GuestCpuState& c) {
       // Beyond the usual drawing and pointer calls, this list takes in the sound loading and menu
       // music routines and a second key reader, kMenuReadKeyAudio.
       screens_ct_fakes({kFeMouseSetPosition, kFeLoadShapeFile, kFeLoadFile, kFeMusicPrebuffer, kShapeFind,
                         kFeMouseNotePosition, kFeMouseInRect, kGfxBegin, kShapeDrawPlaced, kGfxBeginBack,
                         kGfxPresent, kFeCursorDraw, kTextInitColours, kFeFadeIn, kTickSetDeadline, kTickLap,
                         kFePointerWake, kMenuReadKey, kFeMusicPump, kLinkSyncRaceSettings, kFePlaySound, kFeFadeOut,
                         kPalFreeInverseCube, kMemFree, kBmpCreate, kBmpDestroy, kShapeDraw, kShapeDrawKeyedPlaced,
                         kGfxSetClip, kSysPrePresentNop, kMenuReadKeyAudio, kFeMusicPumpRace, kFeMusicFadeOut,
                         kFeMusicClose, kFeMusicFadeTo, kFeSoundOpen, kFeSoundsLoad, kFeSoundsFree, kSndPlayMenuMusic});
       screens_ct_settings(c, 0);
     },
     nullptr,
     {kScreensCtSettingsWords[3], kScreensCtSettingsWords[4]}},
};
const ContractCase kScrSessionOptionsCases[] = {
    {"from the checkpoint menu, the idle deadline already passed: one frame, then out",
     [](GuestCpuState& c) {
       // kCfgSaveConfig is faked with the rest, so a visit that reaches it saves no configuration.
       screens_ct_fakes({kFeMouseSetPosition, kFeLoadShapeFile, kFeLoadFile, kFeMusicPrebuffer, kShapeFind,
                         kFeMouseNotePosition, kFeMouseInRect, kGfxBegin, kShapeDrawPlaced, kGfxBeginBack,
                         kGfxPresent, kFeCursorDraw, kTextInitColours, kFeFadeIn, kTickSetDeadline, kTickLap,
                         kFePointerWake, kMenuReadKey, kFeMusicPump, kFePlaySound, kFeFadeOut, kPalFreeInverseCube,
                         kMemFree, kTickService, kCfgSaveConfig});
       screens_ct_settings(c, 0);
     },
     nullptr,
     {kScreensCtSettingsWords[0], kScreensCtSettingsWords[3]}},
};

}  // namespace

// Stands for a visit that leaves the track choice alone: 1 in eax and no word written.
void scr_track_select_answer(GuestCpuState& c) { c.eax = 1; }

// Used by three contracts, the showcase and the two information pages.
void car_screen_visit_answer(GuestCpuState& c) { c.eax = 1; }

void scr_race_results_review_answer(GuestCpuState&) { guest_w16(kResultsSpeechFlag, 0); }

// The common end of a sub-screen: fade out, then free the inverse cube. Arguments travel in
// registers, so eax and edx are loaded before the first call, and eax afterwards is whatever the
// callees left. Both calls are made in the name of kScrAudioSettings, also when another screen's
// answer comes through here.
void sub_screen_leave_answer(GuestCpuState& c) {
  c.eax = 0;
  c.edx = kFePaletteEntries;
  call(c, kFeFadeOut, kScrAudioSettings);
  call(c, kPalFreeInverseCube, kScrAudioSettings);
}

// The volumes are stored before the leave, so a fake of the fade-out already sees the new ones.
// Effects go to kRsVolume112 and music to kRsVolume108. The cast keeps the bits: -1 is stored as
// 0xFFFF.
void audio_settings_answer(GuestCpuState& c, int16_t effects_volume, int16_t music_volume) {
  guest_w16(rs(kRsVolume112), static_cast<uint16_t>(effects_volume));
  guest_w16(rs(kRsVolume108), static_cast<uint16_t>(music_volume));
  sub_screen_leave_answer(c);
}

void race_options_answer(GuestCpuState& c, uint16_t layout, uint16_t view_set) {
  guest_w16(rs(kRsLayout), layout);
  guest_w16(rs(kRsViewSet), view_set);
  sub_screen_leave_answer(c);
  // Set last, because the calls made on leaving may change eax.
  c.eax = 1;
}

// The first mask names the registers kept, the second those whose value is an answer. eax is in
// the second here, so the 1 from scr_track_select_answer is part of the contract.
const RoutineContract kScrTrackSelectContract = {kScrTrackSelect, "scr_track_select", kCtAllButEax, kCtEax, 0,
                                                 SCREENS_CT_CASES(kScrTrackSelectCases)};
const RoutineContract kScrCarShowcaseContract = {kScrCarShowcase, "scr_car_showcase", kCtAllButEax, kCtEax, 0,
                                                 SCREENS_CT_CASES(kScrCarShowcaseCases)};
const RoutineContract kScrCarInfo1Contract = {kScrCarInfo1, "scr_car_info_1", kCtAllButEax, kCtEax, 0,
                                              SCREENS_CT_CASES(kScrCarInfoCases)};
const RoutineContract kScrCarInfo2Contract = {kScrCarInfo2, "scr_car_info_2", kCtAllButEax, kCtEax, 0,
                                              SCREENS_CT_CASES(kScrCarInfoCases)};
// No register is named as an answer: the cleared speech flag is the result.
const RoutineContract kScrRaceResultsContract = {kScrRaceResults, "scr_race_results", kCtAllButEax, 0, 0,
                                                 SCREENS_CT_CASES(kScrRaceResultsCases)};
const RoutineContract kScrRaceOptionsContract = {kScrRaceOptions, "scr_race_options", kCtAllButEax, kCtEax, 0,
                                                 SCREENS_CT_CASES(kScrRaceOptionsCases)};
// eax is neither kept nor an answer here, so the return value stays outside the contract.
const RoutineContract kScrKeyAssignmentContract = {kScrKeyAssignment, "scr_key_assignment", kCtAllButEax, 0, 0,
                                                   SCREENS_CT_CASES(kScrKeyAssignmentCases)};
const RoutineContract kScrAudioSettingsContract = {kScrAudioSettings, "scr_audio_settings", kCtAllButEax, 0, 0,
                                                   SCREENS_CT_CASES(kScrAudioSettingsCases)};
const RoutineContract kScrSessionOptionsContract = {kScrSessionOptions, "scr_session_options", kCtAllButEax, 0, 0,
                                                    SCREENS_CT_CASES(kScrSessionOptionsCases)};

// ---- the results pages the race-break menus and the results page open ----
namespace {

// Keys the page's menu key reader gives, one per read (0 after the last).
const uint32_t* screens_ct_keys = nullptr;
// The script and its read position live at file level because the lambda that uses them captures
// nothing.
size_t screens_ct_key_count = 0, screens_ct_key_read = 0;

// Only the pointer is stored, so the key array has to outlive the visit, as the arrays at
// namespace scope do. With a script of one Esc, read 0 gives kMenuKeyEsc and read 1 onward gives
// 0.
void screens_ct_key_script(const uint32_t* keys, size_t count) {
  screens_ct_keys = keys;
  screens_ct_key_count = count;
  screens_ct_key_read = 0;
  listed_fake(kMenuReadKey, [](GuestCpuState& d) {
    d.eax = screens_ct_key_read < screens_ct_key_count ? screens_ct_keys[screens_ct_key_read] : 0;
    ++screens_ct_key_read;
  });
}

// Every callee of a results page stood in for, the sound and the announcements off, the pointer
// hidden; the viewed racer in slot 1 on lap track 5; the results speech flag set.
void screens_ct_page(GuestCpuState& c, uint32_t eax, uint32_t edx, const uint32_t* keys, size_t key_count) {
  // kMenuReadKey is not in this list: the key script installs it below. A case that needs another
  // answer from a listed callee replaces its fake after this call.
  screens_ct_fakes({kFeClearScreens, kFePaletteClear, kFeMouseSetPosition, kFeLoadShapeFile, kFeLoadFile,
                    kFeMusicPrebuffer, kShapeFind, kFeFadeIn, kTextInitColours, kFeMouseInRect, kGfxBegin,
                    kShapeDrawPlaced, kShapeDrawKeyedPlaced, kTextSelectColour, kTextDrawShadowed, kTextDrawFitted,
                    kTextDrawDirect, kRtSprintf, kFeFormatTime, kFeFormatAverageSpeed, kFeFormatSpeed,
                    kFeFormatSpeedTenths, kFeFormatScaled3000, kFeFormatScaled3857, kPalSetEntries6bit,
                    kPalSetEntries, kPalBuildInverseCube, kGfxBeginBack, kGfxVblankSync, kSysPrePresentNop,
                    kGfxPresent, kFeCursorDraw, kFeMouseNotePosition, kFePointerPoll, kFeSpeechPlay, kFeSpeechStart,
                    kFeSpeechStop, kFeSpeechFree, kTickSetDeadline, kTickLap, kFePointerWake, kFePlaySound,
                    kFeMusicPump, kTickDeadlinePassed, kFeFadeOut, kMemFree, kPalFreeInverseCube, kFeClickFeedback,
                    kFePointerHide, kSortRaceResults, kRaceViewedIsSeriesLeader, kRaceRecordSegmentBests,
                    kRaceRecordTopTen, kRaceRecordTopSpeed, kScrTrackRecords});
  for (uint32_t slot : {kMouseSlotHide2, kMouseSlotShow, kMouseSlotPoll}) guest_w32(slot, kScreensCtSlot);
  fake_routine(kScreensCtSlot);
  fake_routine(kFePaletteLoad).pop_bytes = 4;
  screens_ct_key_script(keys, key_count);
  guest_w16(kSoundOn, 0);
  guest_w16(rs(kRsSpeechSetting), 0);
  guest_w16(kMenuPointerVisible, 0);
  guest_w16(kMenuMouseButtons, 0);
  guest_w32(kLocalPlayerIndex, 1);
  // A default for the pages; a case that needs another track writes it after this call, as the
  // summary and the outcome do with track 1.
  guest_w16(rs(kRsTrack), 5);
  guest_w16(rs(kRsLaps), 3);
  guest_w16(kResultsSpeechFlag, 1);
  c.eax = eax;
  c.edx = edx;
}

const uint32_t kScreensCtEsc[] = {kMenuKeyEsc};
const uint32_t kScreensCtEnter[] = {kMenuKeyEnter};

// Enters with kRecordTopTenNone in eax and 0 in edx, the title's no new row and no new speed. The
// listed word is the speech flag, which screens_ct_page set to 1.
const ContractCase kScrTrackRecordsCases[] = {
    {"no new row, no new speed, left with Esc",
     [](GuestCpuState& c) { screens_ct_page(c, kRecordTopTenNone, 0, kScreensCtEsc, 1); }, nullptr,
     {{kResultsSpeechFlag, 2}}},
};
// The two cases end with 0 and 1 in eax, so lap_times_answer takes the result as a parameter.
const ContractCase kScrLapTimesCases[] = {
    {"left with Esc: 0", [](GuestCpuState& c) { screens_ct_page(c, 0, 1, kScreensCtEsc, 1); },
     [](GuestCpuState& c) { lap_times_answer(c, 0); }, {{kResultsSpeechFlag, 2}}},
    {"Enter with the pointer on the left button: 1",
     [](GuestCpuState& c) {
       screens_ct_page(c, 0, 1, kScreensCtEnter, 1);
       // eax comes in as the rectangle asked about and goes out as the answer: 1 for the left
       // button alone, 0 for others. This has to follow screens_ct_page, which fakes the same
       // routine without an answer.
       listed_fake(kFeMouseInRect, [](GuestCpuState& d) { d.eax = d.eax == kPagesButtonLeft ? 1 : 0; });
     },
     [](GuestCpuState& c) { lap_times_answer(c, 1); }, {{kResultsSpeechFlag, 2}}},
};
const ContractCase kScrRaceSummaryCases[] = {
    {"a review left with Esc: the results speech flag cleared",
     [](GuestCpuState& c) {
       screens_ct_page(c, 0, 0, kScreensCtEsc, 1);
       guest_w16(rs(kRsTrack), 1);
       guest_w16(rs(kRsSegment), 2);
     },
     race_summary_answer, {{kResultsSpeechFlag, 2}}},
};
const ContractCase kScrRaceOutcomeCases[] = {
    {"a review left with Esc",
     [](GuestCpuState& c) {
       screens_ct_page(c, 0, 0, kScreensCtEsc, 1);
       guest_w16(rs(kRsTrack), 1);
     },
     nullptr, {{kResultsSpeechFlag, 2}}},
};
const ContractCase kScrSeriesStandingsCases[] = {
    {"points mode left with Esc", [](GuestCpuState& c) { screens_ct_page(c, 0, 0, kScreensCtEsc, 1); }, nullptr,
     {{kResultsSpeechFlag, 2}, {kRaceResultOrder}}},
};

// ---- the chat screen, the link lost before its first pass ----
const ContractCase kScrLinkChatCases[] = {
    {"the link aborted: set up, then out at once",
     [](GuestCpuState&) {
       screens_ct_fakes({kFeLoadShapeFile, kShapeFind, kGfxBegin, kShapeDrawPlaced, kShapeDrawKeyedPlaced,
                         kGfxBeginBack, kGfxPresent, kFeFadeIn, kPalBuildInverseCube, kTextInitColours, kBmpCreate,
                         kShapeDrawAndPlace, kKeyFlush, kMenuReadKey, kFeMusicPump, kFePointerPoll,
                         kKeyRawModeOff, kKeyRawModeOn, kFeMouseSetPosition, kFeMouseNotePosition, kFePlaySound,
                         kBmpDestroy, kFeFadeOut, kPalFreeInverseCube, kMemFree, kGfxVblankSync, kFeCursorDraw});
       for (uint32_t slot : {kMouseSlotHide2, kMouseSlotShow, kMouseSlotPoll}) guest_w32(slot, kScreensCtSlot);
       fake_routine(kScreensCtSlot);
       fake_routine(kFePaletteLoad).pop_bytes = 4;
       guest_w16(kMenuPointerVisible, 0);
       guest_w16(kMenuMouseButtons, 0);
       // The abort is already up on entry; this, not a deadline or a key, is what ends the visit.
       guest_w16(kLinkAbort, 1);
       guest_w16(kLinkLocalInChat, 0);
       // Starts at 0 so the 1 written on leaving shows; kLinkLocalInChat starts and ends at 0.
       guest_w16(kLinkSettingsRefresh, 0);
     },
     link_chat_answer,
     {{kLinkLocalInChat, 2}, {kLinkSettingsRefresh, 2}}},
};

// ---- the options hub, left with Esc on its first pass ----
const ContractCase kScrOptionsCases[] = {
    {"left with Esc: the settings as they were, 0",
     [](GuestCpuState& c) {
       // The sub-screens are faked as well, from kScrRaceOptions to kScrCredits, so none of them
       // would really run if the hub opened it.
       screens_ct_fakes({kFeMouseSetPosition, kFeLoadShapeFile, kFeLoadFile, kFeMusicPrebuffer, kShapeFind,
                         kTextInitColours, kFeMouseNotePosition, kFeMouseInRect, kGfxBegin, kShapeDrawPlaced,
                         kGfxBeginBack, kGfxVblankSync, kSysPrePresentNop, kGfxPresent, kFeCursorDraw, kFePointerPoll,
                         kFeFadeIn, kFeFadeOut, kTickSetDeadline, kTickLap, kFePointerWake, kFePointerHide,
                         kFeClickFeedback, kFeMusicPump, kFePlaySound, kPalFreeInverseCube, kMemFree,
                         kLinkSyncRaceSettings, kFeMusicFadeOut, kFeMusicFadeTo, kFeMusicClose, kFeMusicStart,
                         kSndPlayMenuMusic, kFeApplyCarOptions, kScrRaceOptions, kScrAudioSettings,
                         kScrKeyAssignment, kScrLoadSave, kScrCredits});
       screens_ct_first_frame_only();
       fake_routine(kFeLoadFile).eax = kScreensCtCube;
       screens_ct_key_script(kScreensCtEsc, 1);
       // Undoes the passed deadline that screens_ct_first_frame_only has just set, so that Esc and
       // not the idle time ends the visit. Moved above that call it would have no effect.
       fake_routine(kTickDeadlinePassed).eax = 0;
       guest_w16(kMenuPointerVisible, 0);
       guest_w16(kMenuMouseButtons, 0);
       guest_w16(rs(kRsTrack), 4);
       guest_w16(rs(kRsRaceType), 1);
       guest_w16(kLinkSettingsRefresh, 0);
       c.eax = 0;
     },
     options_hub_answer,
     {{rs(kRsTrack), 2}, {rs(kRsRaceType), 2}, {kLinkSettingsRefresh, 2}}},
};

}  // namespace

// The in-chat flag is up while the leave calls run and down before the return, so a callee sees 1
// and the caller finds 0. eax is left as the callees had it, and the contract names no answer
// register.
void link_chat_answer(GuestCpuState& c) {
  guest_w16(kLinkLocalInChat, 1);
  sub_screen_leave_answer(c);
  guest_w16(kLinkLocalInChat, 0);
  guest_w16(kLinkSettingsRefresh, 1);
}

void lap_times_answer(GuestCpuState& c, uint32_t result) { c.eax = result; }

void race_summary_answer(GuestCpuState&) { guest_w16(kResultsSpeechFlag, 0); }

// The refresh word is raised even though no setting changed during the visit.
void options_hub_answer(GuestCpuState& c) {
  guest_w16(kLinkSettingsRefresh, 1);
  c.eax = 0;
}

const RoutineContract kScrLinkChatContract = {kScrLinkChat, "scr_link_chat", kCtAllButEax, 0, 0,
                                              SCREENS_CT_CASES(kScrLinkChatCases)};
const RoutineContract kScrRaceSummaryContract = {kScrRaceSummary, "scr_race_summary", kCtAllButEax, 0, 0,
                                                 SCREENS_CT_CASES(kScrRaceSummaryCases)};
const RoutineContract kScrRaceOutcomeContract = {kScrRaceOutcome, "scr_race_outcome", kCtAllButEax, 0, 0,
                                                 SCREENS_CT_CASES(kScrRaceOutcomeCases)};
const RoutineContract kScrSeriesStandingsContract = {kScrSeriesStandings, "scr_series_standings", kCtAllButEax, 0, 0,
                                                     SCREENS_CT_CASES(kScrSeriesStandingsCases)};
// The track records and lap times pages keep ebx, ecx, esi, edi and ebp; edx, their second
// argument, is not promised back.
const RoutineContract kScrTrackRecordsContract = {kScrTrackRecords, "scr_track_records", kCtCalleeSaved | kCtEcx, 0,
                                                  0, SCREENS_CT_CASES(kScrTrackRecordsCases)};
// Unlike the track records page, this one has eax as an answer, telling Esc (0) from the left
// button (1).
const RoutineContract kScrLapTimesContract = {kScrLapTimes, "scr_lap_times", kCtCalleeSaved | kCtEcx, kCtEax, 0,
                                              SCREENS_CT_CASES(kScrLapTimesCases)};
const RoutineContract kScrOptionsContract = {kScrOptions, "scr_options", kCtAllButEax, kCtEax, 0,
                                             SCREENS_CT_CASES(kScrOptionsCases)};

// ---- the load and save screens and the saved-files list ----
namespace {
// A slot routine apart from kScreensCtSlot; only kMouseSlotHide2 is given it, and this set-up does
// not write the two other mouse slots.
constexpr uint32_t kSavesCtHide = 0x4771E0;
uint32_t saves_ct_reads = 0;

// The screens' callees stood in for: drawing, pointer, music and files answer nothing, the menu
// key reader answers nothing and then Esc, the deadline has always passed, the current folder is "C:\KVR", the
// directory search finds nothing, the colour table is a whole cube.
void saves_ct_callees(GuestCpuState& c) {
  for (uint32_t a : {kTextInitColours, kBmpCreate, kBmpDestroy, kGfxBegin, kGfxBeginBack, kGfxVblankSync, kGfxPresent,
                     kShapeDrawAndPlace, kShapeDraw, kShapeDrawPlaced, kShapeDrawKeyedAt, kShapeDrawKeyedPlaced,
                     kShapeFind, kFeLoadShapeFile, kFeLoadFile, kFeMusicPrebuffer, kFeMusicPump, kFePlaySound,
                     kFeMouseInRect, kFeMouseSetPosition, kFeMouseNotePosition, kFePointerPoll, kFePointerWake,
                     kFePointerHide, kFeCursorDraw, kFeCursorErase, kFeClickFeedback, kFePaletteClear, kFeFadeIn,
                     kFeFadeOut, kTextSelectColour, kTextDrawFitted, kMouseSetArea, kSysPrePresentNop, kTickLap,
                     kTickSetDeadline, kTickService, kMemFree, kPalFreeInverseCube, kRtChdir, kRtSprintf,
                     kFileFindFirst, kSavesCtHide})
    fake_routine(a);
  fake_routine(kFePaletteLoad).pop_bytes = 4;
  // No key on the first read (which arms the keys), then Esc.
  saves_ct_reads = 0;
  // The count is tested before it goes up: read 0 gives no key, and read 1 and later ones give Esc
  // each time, unlike the key script, which falls back to 0.
  listed_fake(kMenuReadKey, [](GuestCpuState& d) { d.eax = saves_ct_reads++ == 0 ? 0 : kMenuKeyEsc; });
  fake_routine(kTickDeadlinePassed).eax = 1;
  fake_routine(kMemBlockSize).eax = kLoadSaveCubeBytes;
  // Answers through memory and eax together: the path goes to the buffer in argument 0, and 6 is
  // its length without the terminating zero.
  fake_routine(kFileGetCurrentDir).body = [](GuestCpuState& d) {
    guest_string_write(arg<0>(d), "C:\\KVR");
    d.eax = 6;
  };
  guest_w32(kMouseSlotHide2, kSavesCtHide);
  guest_w16(kMenuPointerVisible, 0);
  guest_w16(kMenuMouseButtons, 0);
  // Patterns that are easy to recognise, for contracts that keep every register but eax. eax
  // itself is left for the case to set as the argument.
  c.ebx = 0xB0B0B0B0;
  c.ecx = 0xC0C0C0C0;
  c.edx = 0xD0D0D0D0;
}

// The empty word list leaves eax as the one value the answer settles.
const ContractCase kScrSavedFilesCases[] = {
    {"an empty folder, Esc: the list is left with 0",
     [](GuestCpuState& c) {
       saves_ct_callees(c);
       c.eax = kSavedFilesLoadEvent;
     },
     [](GuestCpuState& c) { saved_files_answer(c, 0); },
     {}},
};
const ContractCase kScrLoadSaveCases[] = {
    {"from the options hub, Esc: left with 0",
     [](GuestCpuState& c) {
       saves_ct_callees(c);
       c.eax = 0;
     },
     load_save_answer,
     {}},
};
const ContractCase kScrLoadSaveSeriesCases[] = {
    {"from the race session, Esc: left with 0",
     [](GuestCpuState& c) {
       saves_ct_callees(c);
       // This 1 is the only difference in set-up from the case before, where 0 stands for entry
       // from the options hub. The routine run is another one, kScrLoadSaveSeries, with its own
       // contract.
       c.eax = 1;
     },
     load_save_answer,
     {}},
};
}  // namespace

void saved_files_answer(GuestCpuState& c, uint32_t result) { c.eax = result; }
// Serves both load and save contracts, whose Esc visits end the same way.
void load_save_answer(GuestCpuState& c) { c.eax = 0; }

const RoutineContract kScrSavedFilesContract = {kScrSavedFiles, "scr_saved_files", kCtAllButEax, kCtEax, 0,
                                                kScrSavedFilesCases,
                                                sizeof kScrSavedFilesCases / sizeof kScrSavedFilesCases[0]};
const RoutineContract kScrLoadSaveContract = {kScrLoadSave, "scr_load_save", kCtAllButEax, kCtEax, 0,
                                              kScrLoadSaveCases, sizeof kScrLoadSaveCases / sizeof kScrLoadSaveCases[0]};
const RoutineContract kScrLoadSaveSeriesContract = {
    kScrLoadSaveSeries, "scr_load_save_series", kCtAllButEax, kCtEax, 0, kScrLoadSaveSeriesCases,
    sizeof kScrLoadSaveSeriesCases / sizeof kScrLoadSaveSeriesCases[0]};

// ---- the link screens, left with Esc on their first pass ----
namespace {
constexpr uint32_t kLinkCtScreen = 0x2110000;  // the menu screen bitmap of the case
constexpr uint32_t kLinkCtShape = 0x2111000;   // the record every shape look-up answers

// Used by the modem, network and credits cases. Plain fakes come first, then those that are given
// an answer or an argument to remove.
void link_ct_screen_callees() {
  screens_ct_fakes({kFeMouseInRect, kFePlaySound, kGfxBegin, kTextSelectColour, kShapeDrawPlaced, kTextDrawFitted,
                    kShapeDraw, kGfxBeginBack, kGfxVblankSync, kSysPrePresentNop, kGfxPresent, kFeCursorDraw,
                    kFeFadeIn, kPalBuildInverseCube, kPalSetEntries, kPalSetEntries6bit, kTextInitColours,
                    kTickSetDeadline, kShapeDrawAndPlace, kFePointerPoll, kFePointerWake, kFePointerHide, kTickLap,
                    kFeMusicPump, kTickDeadlinePassed, kFeFadeOut, kFeMusicPrebuffer, kBmpDestroy, kMemFree,
                    kPalFreeInverseCube, kFeMouseSetPosition, kFeMouseNotePosition, kFeLoadShapeFile, kFeLoadFile,
                    kFePaletteClear, kFeClearScreens, kFeClickFeedback});
  for (uint32_t slot : {kMouseSlotHide2, kMouseSlotShow, kMouseSlotPoll}) guest_w32(slot, kScreensCtSlot);
  fake_routine(kScreensCtSlot);
  fake_routine(kFePaletteLoad).pop_bytes = 4;
  fake_routine(kShapeFind).eax = kLinkCtShape;
  // An address 0x100 past the menu screen bitmap, so the two stay distinct: 0x2110100 against
  // 0x2110000.
  fake_routine(kBmpCreate).eax = kLinkCtScreen + 0x100;
  fake_routine(kLinkResetConnections).eax = 0;
  // A single Esc ends the visit on the first pass; the deadline check above is a plain fake.
  screens_ct_key_script(kScreensCtEsc, 1);
  guest_w32(kMenuScreenBitmap, kLinkCtScreen);
  guest_w16(kMenuPointerVisible, 0);
  guest_w16(kMenuMouseButtons, 0);
}

const ContractCase kScrLinkModemCases[] = {
    {"left with Esc: 1, the settings as they were",
     [](GuestCpuState&) {
       link_ct_screen_callees();
       guest_w16(kLinkModeWord, 0);
       // A one-byte field; of the number below, only the first 4 bytes, "5551", are in the listed
       // words.
       guest_w8(kLinkSettings + kLsConnectionType, 1);
       guest_string_write(kLinkSettings + kLsNumber, "5551234");
     },
     link_modem_answer,
     {{kLinkModeWord, 2}, {kLinkSettings + kLsConnectionType, 1}, {kLinkSettings + kLsNumber, 4}}},
};
const ContractCase kScrLinkNetworkCases[] = {
    {"left with Esc: 1 (back), the watcher switch cleared",
     [](GuestCpuState&) {
       link_ct_screen_callees();
       // Set beforehand, so that the clearing shows.
       guest_w16(kLinkWatchOnly, 1);
     },
     [](GuestCpuState& c) { link_network_answer(c, kLinkNetworkBack, false); },
     {{kLinkWatchOnly, 2}}},
};
}  // namespace

// Takes no result parameter: a test chooses the outcome through the link mode word, 0 giving 1 and
// any other value giving 0.
void link_modem_answer(GuestCpuState& c) { c.eax = guest_r16(kLinkModeWord) == 0 ? 1 : 0; }

void link_network_answer(GuestCpuState& c, uint32_t result, bool watching) {
  // The switch is rewritten at each leave. It comes on only for result 0 with `watching` true;
  // going back with kLinkNetworkBack clears it whatever `watching` says.
  guest_w16(kLinkWatchOnly, result == 0 && watching ? 1 : 0);
  c.eax = result;
}

const RoutineContract kScrLinkModemContract = {kScrLinkModem, "scr_link_modem", kCtAllButEax, kCtEax, 0,
                                               SCREENS_CT_CASES(kScrLinkModemCases)};
const RoutineContract kScrLinkNetworkContract = {kScrLinkNetwork, "scr_link_network", kCtAllButEax, kCtEax, 0,
                                                 SCREENS_CT_CASES(kScrLinkNetworkCases)};

// ---- the credits, left with Esc on the first page ----
namespace {
const ContractCase kScrCreditsCases[] = {
    {"Esc on the first page",
     [](GuestCpuState&) {
       link_ct_screen_callees();
       // Three callees that the link screens' list lacks and the credits need faked.
       screens_ct_fakes({kRtSprintf, kFeMusicFadeOut, kFeMusicClose});
       // Any non-zero number would do, since the answer brings it to 0.
       guest_w32(kMusicNumberCounter, 77);
       guest_w16(kLinkHostBarrier, 0);
     },
     credits_answer,
     {{kMusicNumberCounter, 4}}},
};
}  // namespace

// The counter's return to 0 is the result of the visit; the contract names no register as an
// answer.
void credits_answer(GuestCpuState&) { guest_w32(kMusicNumberCounter, 0); }

const RoutineContract kScrCreditsContract = {kScrCredits, "scr_credits", kCtAllButEax, 0, 0,
                                             SCREENS_CT_CASES(kScrCreditsCases)};

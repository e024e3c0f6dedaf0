/*
 * Describes the front end's routines (sound, fades, cursor, loaders, music, text entry, popups) as
 * contracts for tests that stand in for them. Each case sets registers and guest memory, puts
 * fakes under the routine for drawing, files, ticks or keys, and states the expected answer and
 * the words to compare. Answer functions defined outside the anonymous namespaces are shared by
 * the cases and other tests. The popup and text entry cases also share scripted key readers, whose
 * position lives in file-level variables and is reset by each setup before the routine runs.
 */
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"

#include <initializer_list>

#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_entry.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_keys_neighbours.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_queries.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/file/file_load.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/frontend/fe_entry.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

constexpr uint32_t kFeCtText = 0x2000200;     // a text or file name
constexpr uint32_t kFeCtPalette = 0x2000400;  // 768 bytes
constexpr uint32_t kFeCtData = 0x2002000;     // a block a loader answers
// A code address, not data: a fake has to be set on it before anything calls through the slot.
constexpr uint32_t kFeCtPoll = 0x401230;      // a poll routine in the MouseRoutines slot

// For callees whose result does not matter to the case. One that must answer a value or change
// memory gets its own fake_routine call with eax or a body.
void fe_ct_fakes(std::initializer_list<uint32_t> addresses) {
  for (uint32_t a : addresses) fake_routine(a);
}

// No file or sound routine is stood in for, so a case using this setup depends on the routine
// stopping at the cleared flag.
void fe_ct_sound_off(GuestCpuState& c) {
  guest_w16(kSoundOn, 0);
  c.eax = kFeCtText;
  guest_string_write(kFeCtText, "clip");
}

// Sets the one flag that makes the music routines return early; as above, nothing beneath them is
// stood in for.
void fe_ct_music_held_off(GuestCpuState&) { guest_w16(kRemoteFlag, 1); }

// A loader's case: the name in eax, the art folder's path entry and the path format written or
// left empty, the file routine answering the block.
void fe_ct_loader(GuestCpuState& c, uint32_t loader, const char* name, bool art_folder) {
  // The file routine's fake answers a fixed block, so a loader passes only if it hands that same
  // address back in eax.
  fake_routine(loader).eax = kFeCtData;
  if (art_folder) {
    guest_string_write(path_entry(5), "frontend/art/");
    guest_string_write(kFePathFormat, "%s%s");
  }
  guest_string_write(kFeCtText, name);
  c.eax = kFeCtText;
}
void fe_ct_loaded(GuestCpuState& c) { c.eax = kFeCtData; }

#define FE_CT_CASES(name) name, sizeof name / sizeof name[0]

// The sound number 72 carries no weight here, as the cleared flag is what the case is about.
const ContractCase kFePlaySoundCases[] = {
    {"the sound is off: nothing is played",
     [](GuestCpuState& c) {
       guest_w16(kSoundOn, 0);
       c.eax = 72;
     },
     nullptr,
     {}},
};

// The result in eax follows the cube builder's: its plain fake goes with the expected 0, and the
// fake answering 1 with the expected 1. The shared answer function gives only 1, so the first case
// writes its own 0. The 256 entries of three bytes fill the 768 bytes of kFeCtPalette.
const ContractCase kFeFadeInCases[] = {
    {"no entries, the cube not built: 0",
     [](GuestCpuState& c) {
       fe_ct_fakes({kPalScaleEntries, kGfxVblankWait, kPalSetEntries, kPalBuildInverseCube});
       c.eax = 0;
       c.edx = 0;
       c.ebx = kFeCtPalette;
     },
     [](GuestCpuState& c) { c.eax = 0; },
     {}},
    {"all 256 entries faded in, the cube built: 1",
     [](GuestCpuState& c) {
       fe_ct_fakes({kPalScaleEntries, kGfxVblankWait, kPalSetEntries});
       fake_routine(kPalBuildInverseCube).eax = 1;
       c.eax = 0;
       c.edx = 256;
       c.ebx = kFeCtPalette;
     },
     fe_fade_in_answer,
     {}},
};
// Unlike the fade in, no palette is passed in ebx; the routine that reads the current entries is
// stood in for instead.
const ContractCase kFeFadeOutCases[] = {
    {"the whole palette faded",
     [](GuestCpuState& c) {
       fe_ct_fakes({kPalGetEntries, kPalScaleEntries, kGfxVblankWait, kPalSetEntries});
       c.eax = 0;
       c.edx = kFePaletteEntries;
     },
     nullptr,
     {}},
};
// The two cases differ only in the pre-present step, once faked and once real, so the contract
// holds with either.
const ContractCase kFeClearScreensCases[] = {
    {"both pages cleared",
     [](GuestCpuState&) { fe_ct_fakes({kGfxBeginBack, kRasterFillClipRect, kSysPrePresentNop, kGfxPresent}); },
     nullptr,
     {}},
    {"both pages cleared, the real pre-present step",
     [](GuestCpuState&) { fe_ct_fakes({kGfxBeginBack, kRasterFillClipRect, kGfxPresent}); }, nullptr, {}},
};

// The flag starts at 0 so that the 1 written by the answer is a change that can be seen.
const ContractCase kFeCursorDrawCases[] = {
    {"drawn at the mouse",
     [](GuestCpuState&) {
       guest_w16(kMenuPointerVisible, 0);
       fe_ct_fakes({kGfxBeginScreen, kGfxEnd, kShapeDrawAndPlace, kShapeDrawKeyedCentred});
     },
     fe_cursor_draw_answer,
     {{kMenuPointerVisible, 2}}},
};
// Erasing puts pixels back but is not expected to touch the visible flag, hence a listed word
// without an answer function.
const ContractCase kFeCursorEraseCases[] = {
    {"the saved pixels put back at the mouse",
     [](GuestCpuState&) { fe_ct_fakes({kGfxBeginScreen, kGfxEnd, kShapeDraw}); },
     nullptr,
     {{kMenuPointerVisible, 2}}},
};
// In the first case the wait ends at once, because the deadline test answers 1, and the counter
// stays at 500, so the deadline is 500 + kFeIdleTicks. In the second the tick routines are real
// and the music pump moves the counter, so the deadline becomes 520 + kFeIdleTicks.
const ContractCase kFeClickFeedbackCases[] = {
    {"the flash, then the idle deadline",
     [](GuestCpuState&) {
       guest_w32(kTickCounter, 500);
       fake_routine(kFeCursorUpdate);
       fake_routine(kTickDeadlinePassed).eax = 1;
       fake_routine(kFeMusicPump);
       // Does the work of the real routine, counter plus argument, because the case compares the
       // deadline word and eax afterwards.
       fake_routine(kTickSetDeadline).body = [](GuestCpuState& k) {
         guest_w32(kTickDeadline, guest_r32(kTickCounter) + arg<0>(k));
         k.eax = guest_r32(kTickDeadline);
       };
     },
     fe_click_feedback_answer,
     {{kTickDeadline, 4}}},
    {"the 20-tick wait (the pump's ticks), then the idle deadline",
     [](GuestCpuState&) {
       guest_w32(kTickCounter, 500);
       fake_routine(kFeCursorUpdate);
       // Without this the counter would stand still and the wait for 20 ticks would not end. The
       // answer adds 20 just once, so the pump has to run exactly once during the wait.
       listed_fake(kFeMusicPump, [](GuestCpuState&) { guest_w32(kTickCounter, guest_r32(kTickCounter) + 20); });
     },
     [](GuestCpuState& c) {
       // Must come before the shared answer, which works out the deadline from the counter as it
       // finds it.
       guest_w32(kTickCounter, guest_r32(kTickCounter) + 20);  // the tick thread meanwhile
       fe_click_feedback_answer(c);
     },
     {{kTickCounter, 4}, {kTickDeadline, 4}}},
};
// The first case takes its answer by calling through the slot, the second states the 2 outright.
// There the cursor and the remembered mouse position are both 100, 50, so the remembered words
// must not change, and eax is cleared first so that the 2 can only come from the poll routine.
const ContractCase kFePointerPollCases[] = {
    {"the right button down",
     [](GuestCpuState&) {
       guest_w32(kMouseSlotPoll, kFeCtPoll);
       fake_routine(kFeCtPoll).eax = 2;
       fake_routine(kFeCursorUpdate);
     },
     fe_pointer_poll_answer,
     {}},
    {"the mouse where the cursor was drawn: the buttons answered",
     [](GuestCpuState& c) {
       guest_w32(kMouseSlotPoll, kFeCtPoll);
       fake_routine(kFeCtPoll).body = [](GuestCpuState& p) { p.eax = 2; };
       fake_routine(kFeCursorUpdate);
       guest_w32(kCursorX, 100);
       guest_w32(kCursorY, 50);
       guest_w16(kMenuMouseX, 100);
       guest_w16(kMenuMouseY, 50);
       c.eax = 0;
     },
     [](GuestCpuState& c) { c.eax = 2; },
     {{kMenuMouseX, 2}, {kMenuMouseY, 2}}},
};
// 0xFFFD is -3 in 16 bits, with the upper half of eax left 0, so the case fails if the routine
// does not extend the sign.
const ContractCase kFeMouseSetPositionCases[] = {
    {"to (-3, 470)",
     [](GuestCpuState& c) {
       fake_routine(kMouseMoveCursor);
       c.eax = 0xFFFD;
       c.edx = 470;
     },
     fe_mouse_set_position_answer,
     {{kCursorX, 4}, {kCursorY, 4}, {kMenuMouseX, 2}, {kMenuMouseY, 2}}},
};

const ContractCase kFeLoadFileCases[] = {
    {"loaded from the art folder", [](GuestCpuState& c) { fe_ct_loader(c, kFileLoad, "cube.dat", true); },
     fe_ct_loaded, {}},
    {"a file loaded without a folder", [](GuestCpuState& c) { fe_ct_loader(c, kFileLoad, "KEYS.CUB", false); },
     fe_ct_loaded, {}},
};
const ContractCase kFeLoadShapeFileCases[] = {
    {"loaded from the art folder", [](GuestCpuState& c) { fe_ct_loader(c, kShapeLoad, "pic.fsh", true); },
     fe_ct_loaded, {}},
    {"a shape file loaded without a folder",
     [](GuestCpuState& c) { fe_ct_loader(c, kShapeLoad, "KEYS.FSH", false); }, fe_ct_loaded, {}},
};
// A non-zero result from the disk query means failure and counts as no room. In the second case 10
// * 8 * 512 gives 40960 free bytes.
const ContractCase kFeDiskHasSpaceCases[] = {
    {"the drive cannot be asked: no room",
     [](GuestCpuState& c) {
       fake_routine(kRtGetcwd);
       fake_routine(kRtDosGetdiskfree).eax = 1;
       c.eax = 92;
     },
     [](GuestCpuState& c) { c.eax = 0; },
     {}},
    {"room for the file on the drive",
     [](GuestCpuState& c) {
       fake_routine(kRtGetcwd);
       // The counts: 10 free clusters of 8 sectors of 512 bytes.
       fake_routine(kRtDosGetdiskfree).body = [](GuestCpuState& s) {
         // Fills the fields at +2, +4 and +6 of the block in edx: free clusters, sectors per
         // cluster and bytes per sector. The total at +0 is left alone.
         guest_w16(s.edx + 2, 10);
         guest_w16(s.edx + 4, 8);
         guest_w16(s.edx + 6, 512);
         s.eax = 0;
       };
       c.eax = 92;
     },
     [](GuestCpuState& c) { c.eax = 1; },
     {}},
};

// The pump and prebuffer cases also compare the flag, which the routines may read but must not
// clear; the fade out and close cases check registers only.
const ContractCase kFeMusicPumpCases[] = {{"the music held off", fe_ct_music_held_off, nullptr, {{kRemoteFlag, 2}}}};
const ContractCase kFeMusicPrebufferCases[] = {
    {"the music held off", fe_ct_music_held_off, nullptr, {{kRemoteFlag, 2}}}};
const ContractCase kFeMusicFadeOutCases[] = {{"the music held off", fe_ct_music_held_off, nullptr, {}}};
const ContractCase kFeMusicCloseCases[] = {{"the music held off", fe_ct_music_held_off, nullptr, {}}};
// The path format is needed even with the sound off, since the path is built before the flag stops
// the rest. The clip word must keep its value.
const ContractCase kFeSpeechPlayCases[] = {
    {"the sound off: the path built, nothing queued",
     [](GuestCpuState& c) {
       guest_string_write(kFePathFormat, "%s%s");
       fe_ct_sound_off(c);
     },
     nullptr,
     {{kMenuSpeechClip, 4}}},
};
const ContractCase kFeSpeechStartCases[] = {{"the sound off", fe_ct_sound_off, nullptr, {}}};
const ContractCase kFeSpeechStopCases[] = {{"the sound off", fe_ct_sound_off, nullptr, {}}};
const ContractCase kFeSpeechFreeCases[] = {{"the sound off", fe_ct_sound_off, nullptr, {{kMenuSpeechClip, 4}}}};

// The fades keep ecx besides the usual four registers, but not edx, so a caller has to load its
// entry count again after a fade.
constexpr uint32_t kFeCtFadeKeeps = kCtCalleeSaved | kCtEcx;

}  // namespace

void fe_fade_in_answer(GuestCpuState& c) { c.eax = 1; }

void fe_cursor_draw_answer(GuestCpuState&) { guest_w16(kMenuPointerVisible, 1); }

// Reads the counter at the moment of the call, so a test that moves the ticks must do so first.
// The deadline goes both to memory and to eax.
void fe_click_feedback_answer(GuestCpuState& c) {
  guest_w32(kTickDeadline, guest_r32(kTickCounter) + kFeIdleTicks);
  c.eax = guest_r32(kTickDeadline);
}

// Runs whatever routine the slot holds on the caller's own registers, so that routine's eax
// becomes the answer. A test has to fill the slot before using this.
void fe_pointer_poll_answer(GuestCpuState& c) { call(c, guest_r32(kMouseSlotPoll), kFePointerPoll); }

void fe_mouse_set_position_answer(GuestCpuState& c) {
  // Only the low 16 bits count, taken as signed: 0xFFFD becomes 0xFFFFFFFD in the 32-bit cursor
  // word and 0xFFFD again in the 16-bit mouse word.
  const uint32_t x = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(c.eax)));
  const uint32_t y = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(c.edx)));
  guest_w32(kCursorX, x);
  guest_w32(kCursorY, y);
  guest_w16(kMenuMouseX, static_cast<uint16_t>(x));
  guest_w16(kMenuMouseY, static_cast<uint16_t>(y));
}

// The fields run: address, name, registers kept, registers answered, argument bytes removed by the
// routine, cases. Where eax is neither kept nor answered, as here, a caller must not rely on its
// value.
const RoutineContract kFePlaySoundContract = {kFePlaySound, "fe_play_sound", kCtAllButEax, 0, 0,
                                              FE_CT_CASES(kFePlaySoundCases)};
const RoutineContract kFeFadeInContract = {kFeFadeIn, "fe_fade_in", kFeCtFadeKeeps, kCtEax, 0,
                                           FE_CT_CASES(kFeFadeInCases)};
const RoutineContract kFeFadeOutContract = {kFeFadeOut, "fe_fade_out", kFeCtFadeKeeps, 0, 0,
                                            FE_CT_CASES(kFeFadeOutCases)};
const RoutineContract kFeClearScreensContract = {kFeClearScreens, "fe_clear_screens", kCtAllButEax, 0, 0,
                                                 FE_CT_CASES(kFeClearScreensCases)};
const RoutineContract kFeCursorDrawContract = {kFeCursorDraw, "fe_cursor_draw", kCtAllButEax, 0, 0,
                                               FE_CT_CASES(kFeCursorDrawCases)};
const RoutineContract kFeCursorEraseContract = {kFeCursorErase, "fe_cursor_erase", kCtAllButEax, 0, 0,
                                                FE_CT_CASES(kFeCursorEraseCases)};
const RoutineContract kFeClickFeedbackContract = {kFeClickFeedback, "fe_click_feedback", kCtAllButEax, kCtEax, 0,
                                                  FE_CT_CASES(kFeClickFeedbackCases)};
const RoutineContract kFePointerPollContract = {kFePointerPoll, "fe_pointer_poll", kCtAllButEax, kCtEax, 0,
                                                FE_CT_CASES(kFePointerPollCases)};
const RoutineContract kFeMouseSetPositionContract = {kFeMouseSetPosition, "fe_mouse_set_position", kCtAllButEax, 0,
                                                     0, FE_CT_CASES(kFeMouseSetPositionCases)};
const RoutineContract kFeLoadFileContract = {kFeLoadFile, "fe_load_file", kCtAllButEax, kCtEax, 0,
                                             FE_CT_CASES(kFeLoadFileCases)};
const RoutineContract kFeLoadShapeFileContract = {kFeLoadShapeFile, "fe_load_shape_file", kCtAllButEax, kCtEax, 0,
                                                  FE_CT_CASES(kFeLoadShapeFileCases)};
const RoutineContract kFeDiskHasSpaceContract = {kFeDiskHasSpace, "fe_disk_has_space", kCtAllButEax, kCtEax, 0,
                                                 FE_CT_CASES(kFeDiskHasSpaceCases)};
const RoutineContract kFeMusicPumpContract = {kFeMusicPump, "fe_music_pump", kCtAllButEax, 0, 0,
                                              FE_CT_CASES(kFeMusicPumpCases)};
const RoutineContract kFeMusicPrebufferContract = {kFeMusicPrebuffer, "fe_music_prebuffer", kCtAllButEax, 0, 0,
                                                   FE_CT_CASES(kFeMusicPrebufferCases)};
const RoutineContract kFeMusicFadeOutContract = {kFeMusicFadeOut, "fe_music_fade_out", kCtAllButEax, 0, 0,
                                                 FE_CT_CASES(kFeMusicFadeOutCases)};
const RoutineContract kFeMusicCloseContract = {kFeMusicClose, "fe_music_close", kCtAllButEax, 0, 0,
                                               FE_CT_CASES(kFeMusicCloseCases)};
const RoutineContract kFeSpeechPlayContract = {kFeSpeechPlay, "fe_speech_play", kCtAllButEax, 0, 0,
                                               FE_CT_CASES(kFeSpeechPlayCases)};
const RoutineContract kFeSpeechStartContract = {kFeSpeechStart, "fe_speech_start", kCtAllButEax, 0, 0,
                                                FE_CT_CASES(kFeSpeechStartCases)};
const RoutineContract kFeSpeechStopContract = {kFeSpeechStop, "fe_speech_stop", kCtAllButEax, 0, 0,
                                               FE_CT_CASES(kFeSpeechStopCases)};
const RoutineContract kFeSpeechFreeContract = {kFeSpeechFree, "fe_speech_free", kCtAllButEax, 0, 0,
                                               FE_CT_CASES(kFeSpeechFreeCases)};

namespace {
// Nothing is set up, so the real reader sees the key state as it stands and the case holds only
// while that state has no key down.
const ContractCase kMenuReadKeyCases[] = {
    {"no key held", [](GuestCpuState&) {}, [](GuestCpuState& c) { c.eax = 0; }, {}},
};
}  // namespace
const RoutineContract kMenuReadKeyContract = {kMenuReadKey, "fix_menu_read_key", kCtAllButEax, kCtEax, 0,
                                              FE_CT_CASES(kMenuReadKeyCases)};

namespace {
constexpr uint32_t kFeCtBitmap = 0x2003000;    // a Bitmap of the entry and popup cases (+44: its image)
constexpr uint32_t kFeCtImage = 0x2003100;
constexpr uint32_t kFeCtHide = 0x401240;       // a hide routine in the MouseRoutines slot
constexpr uint32_t kFeCtBuffer = 0x2004000;    // the edited text

// The callees of an entry or a popup stood in for: drawing, the pointer, the keys (the menu key
// reader answers the script's keys, the key reader Esc), the music.
uint32_t fe_ct_key_step = 0;
// Only the pointer is stored and it is read later, when the routine asks for a key, so a script
// has to outlive the setup; the arrays below have static storage.
const uint32_t* fe_ct_key_script = nullptr;
size_t fe_ct_key_count = 0;
// The menu keys in turn, the last one repeated.
template <size_t N>
void fe_ct_screen_callees(const uint32_t (&keys)[N]) {
  // The count comes from the array's type, so it cannot disagree with the script. An array has at
  // least one element, which the repeated last key depends on.
  fe_ct_key_count = N;
  // Both the menu screen's bitmap and the one the create routine answers are this block, so its
  // image pointer has to be valid before the routine reads it.
  guest_w32(kFeCtBitmap + 44, kFeCtImage);
  guest_w32(kMenuScreenBitmap, kFeCtBitmap);
  guest_w32(kMouseSlotPoll, kFeCtPoll);
  guest_w32(kMouseSlotHide2, kFeCtHide);
  guest_w16(kMenuPointerVisible, 0);
  guest_w16(kMenuMouseButtons, 0);
  fake_routine(kBmpCreate).eax = kFeCtBitmap;
  fe_ct_fakes({kFeCtPoll, kFeCtHide, kBmpDestroy, kGfxBegin, kGfxBeginBack, kGfxPresent, kShapeDraw,
               kShapeDrawCentred, kShapeDrawPlaced, kShapeDrawAndPlace, kTextDrawShadowed, kTextDrawDirect,
               kTextDrawCentred, kTextSelectColour, kTextInitColours, kFeMusicPump, kKeyFlush, kKeyRawModeOn,
               kKeyRawModeOff, kSysPrePresentNop, kJoyReadMenuKeys, kTickLap, kPalBuildTintRemap, kPalSetRemap,
               kRasterShadePolygonArgs, kGfxRgbToPixel, kRasterDrawRectOutline, kFeCursorDraw, kFePlaySound,
               kFeClickFeedback, kMouseMoveCursor, kFePointerPoll, kMenuPopupDraw, kTickSetDeadline});
  fake_routine(kFontTextWidth).eax = 10;
  // The text entry takes its keys from this routine, not from the menu key reader, so Esc here
  // ends an entry at its first key.
  fake_routine(kKeyGet).eax = kMenuKeyEsc;
  // Every wait on a deadline finds it already passed, so no case depends on ticks going by.
  fake_routine(kTickDeadlinePassed).eax = 1;
  // The target is a stack argument, the first one above the return address at esp, and it receives
  // an empty string.
  fake_routine(kRtSprintf).body = [](GuestCpuState& s) { guest_w8(guest_r32(s.esp + 4), 0); };
  // Takes its arguments in registers, eax the target and ebx the count. It writes only zeros, so a
  // text copied through it comes out empty.
  fake_routine(kRtStrncpy).body = [](GuestCpuState& s) {
    for (uint32_t i = 0; i < s.ebx; ++i) guest_w8(s.eax + i, 0);
  };
  // The step is left over from the preceding case, so it has to go back to 0 for the script to
  // start at its first key.
  fe_ct_key_step = 0;
  fe_ct_key_script = keys;
  listed_fake(kMenuReadKey, [](GuestCpuState& s) {
    const uint32_t k = fe_ct_key_script[fe_ct_key_step];
    // Stops on the last key instead of running past the end: {0, Esc} is read as 0, Esc, Esc and
    // so on, however often the routine asks.
    if (fe_ct_key_step + 1 < fe_ct_key_count) ++fe_ct_key_step;
    s.eax = k;
  });
}
// The leading 0 stands for no key held, so that a loop waiting for an earlier key's release can
// finish before Esc arrives.
constexpr uint32_t kFeCtEscAtOnce[] = {0, kMenuKeyEsc};
constexpr uint32_t kFeCtNoMenuKey[] = {0};
constexpr uint32_t kFeCtEscAfterARelease[] = {0, 0, kMenuKeyEsc};

// The flag is pushed only for the entries whose contract removes 4 argument bytes. Pushing it for
// the phone number entry, which removes none, would leave esp 4 bytes off.
void fe_ct_entry(GuestCpuState& c, bool flag) {
  fe_ct_screen_callees(kFeCtNoMenuKey);
  guest_string_write(kFeCtBuffer, "AT");
  c.eax = kFeCtBuffer;
  c.edx = 20;
  c.ebx = 320;
  c.ecx = 250;
  if (flag) push(c, 1);
}

// The accepting case changes two fakes after fe_ct_entry, which would otherwise install its own
// over them. Key 13 is Enter, and the copy must really copy, because the usual fake would leave
// the entry with an empty text instead of "AT".
const ContractCase kTextEntryRunCases[] = {
    {"left with Esc", [](GuestCpuState& c) { fe_ct_entry(c, true); }, [](GuestCpuState& c) { c.eax = 0; }, {}},
    {"accepted with Enter on a text with a letter",
     [](GuestCpuState& c) {
       fe_ct_entry(c, true);
       fake_routine(kKeyGet).eax = 13;
       // The copies of the text made as the library's strncpy does (eax the target, edx the
       // source, ebx the count), so that the entry holds "AT".
       fake_routine(kRtStrncpy).body = [](GuestCpuState& s) {
         // Once the NUL is met the source is no longer read and the rest is filled with zeros, so
         // a count of 5 on "AT" writes A, T, 0, 0, 0.
         bool end = false;
         for (uint32_t i = 0; i < s.ebx; ++i) {
           const uint8_t b = end ? 0 : guest_r8(s.edx + i);
           end = end || b == 0;
           guest_w8(s.eax + i, b);
         }
       };
     },
     [](GuestCpuState& c) { c.eax = 1; }, {}},
};
// This entry takes the stack flag as kTextEntryRun does; the phone number cases below pass false.
const ContractCase kTextEntryModemFieldCases[] = {
    {"left with Esc", [](GuestCpuState& c) { fe_ct_entry(c, true); }, [](GuestCpuState& c) { c.eax = 0; }, {}},
};
const ContractCase kTextEntryPhoneNumberCases[] = {
    {"left with Esc", [](GuestCpuState& c) { fe_ct_entry(c, false); }, [](GuestCpuState& c) { c.eax = 0; }, {}},
};
constexpr uint32_t kFeCtPopupBitmap = 0x2003000;  // the bitmap the popup's screen copy is made in

// The popup's drawing stood in for: the copy of the screen it makes and puts back, the text's
// drawing, the music pump, the show and the pointer.
void fe_ct_popup_drawing(GuestCpuState& c, uint32_t timeout) {
  fe_ct_fakes({kFeMusicPump, kGfxBegin, kShapeDrawAndPlace, kMenuPopupDraw, kShapeDraw, kBmpDestroy, kGfxBeginBack,
               kShapeDrawPlaced, kGfxPresent, kFeCursorDraw, kTickSetDeadline, kMenuReadKey, kFePointerPoll});
  // The copy of the screen is made in a fixed block, whose image pointer is filled in below so
  // that the popup can draw from it.
  fake_routine(kBmpCreate).eax = kFeCtPopupBitmap;
  fake_routine(kTickDeadlinePassed).eax = 1;
  guest_w32(kFeCtPopupBitmap + kFeBitmapImage, kFeCtData);
  // Starts with both button bits set, so the cases can tell whether the popup cleared the word or
  // left it.
  guest_w16(kMenuMouseButtons, 3);
  guest_string_write(kFeCtText, "Linked");
  c.eax = kFeCtText;
  c.edx = timeout;
}
// A time-out of 0xFFFFFFFF returns with the popup still showing: the buttons stay 3 and edx keeps
// its value. With 200 the popup waits, then both the buttons and edx come out 0. The last two
// cases list no words, so only their registers are compared.
const ContractCase kMenuPopupMessageCases[] = {
    {"left on the screen at once", [](GuestCpuState& c) { fe_ct_popup_drawing(c, 0xFFFFFFFFu); },
     menu_popup_message_answer, {{kMenuMouseButtons, 2}}},
    {"shown until its time-out", [](GuestCpuState& c) { fe_ct_popup_drawing(c, 200); }, menu_popup_message_answer,
     {{kMenuMouseButtons, 2}}},
    {"left on the screen",
     [](GuestCpuState& c) {
       fe_ct_screen_callees(kFeCtEscAtOnce);
       guest_string_write(kFeCtText, "No number");
       c.eax = kFeCtText;
       c.edx = 0xFFFFFFFFu;
     },
     menu_popup_message_answer,
     {}},
    {"a time-out of 100 ticks already passed",
     [](GuestCpuState& c) {
       fe_ct_screen_callees(kFeCtEscAtOnce);
       guest_string_write(kFeCtText, "No number");
       c.eax = kFeCtText;
       c.edx = 100;
     },
     menu_popup_message_answer,
     {}},
};
}  // namespace

void menu_popup_message_answer(GuestCpuState& c) {
  // Must be tested before edx is overwritten, as the time-out arrives in the same register the
  // answer uses.
  if (c.edx == 0xFFFFFFFFu) return;  // left on the screen at once
  guest_w16(kMenuMouseButtons, 0);
  c.edx = 0;
}

// The 4 is the flag argument, which the routine removes itself. A fake for it has to do the same,
// or its caller's stack goes wrong.
const RoutineContract kTextEntryRunContract = {kTextEntryRun, "fix_text_entry_edit", kCtCalleeSaved, kCtEax, 4,
                                               FE_CT_CASES(kTextEntryRunCases)};
const RoutineContract kTextEntryModemFieldContract = {kTextEntryModemField, "text_entry_modem_field", kCtCalleeSaved,
                                                      kCtEax, 4, FE_CT_CASES(kTextEntryModemFieldCases)};
const RoutineContract kTextEntryPhoneNumberContract = {kTextEntryPhoneNumber, "text_entry_phone_number",
                                                       kCtCalleeSaved, kCtEax, 0,
                                                       FE_CT_CASES(kTextEntryPhoneNumberCases)};
// Here edx is the answered register, and eax is neither kept nor answered.
const RoutineContract kMenuPopupMessageContract = {kMenuPopupMessage, "menu_popup_message",
                                                   kCtCalleeSaved | kCtEcx, kCtEdx, 0,
                                                   FE_CT_CASES(kMenuPopupMessageCases)};
// ---- the screen helpers ----
namespace {
// The filler is not 0, so a byte the routine misses stays visible.
void fe_ct_palette_clear(GuestCpuState& c) {
  for (uint32_t i = 0; i < 768; ++i) guest_w8(kFeCtPalette + i, 0x55);
  c.eax = kFeCtPalette;
}
// The compared words are samples at the start, near the middle and at 764, the last four of the
// 768 bytes; a clear that ends early is caught by the last one.
const ContractCase kFePaletteClearCases[] = {
    {"a palette cleared", fe_ct_palette_clear,
     [](GuestCpuState&) {
       for (uint32_t i = 0; i < 768; ++i) guest_w8(kFeCtPalette + i, 0);
     },
     {{kFeCtPalette}, {kFeCtPalette + 380}, {kFeCtPalette + 764}}},
};
// Entry 1 starts at byte 3, so two entries cover bytes 3 to 8 of the palette. The kind goes on the
// stack because the four registers are taken. No words are listed, so the loaded colours
// themselves are not compared.
const ContractCase kFePaletteLoadCases[] = {
    {"two 8-bit entries from entry 1",
     [](GuestCpuState& c) {
       const uint8_t source[6] = {10, 20, 30, 40, 50, 60};
       guest_write(kFeCtData, source, sizeof source);
       c.eax = kFeCtPalette;
       c.edx = 1;
       c.ebx = 2;
       c.ecx = kFeCtData;
       push(c, kFePaletteKind8bit);
     },
     nullptr, {}},
};
// One fake serves as both the poll and the hide routine, since neither case needs to tell them
// apart.
void fe_ct_pointer(GuestCpuState&, uint16_t visible) {
  guest_w16(kMenuPointerVisible, visible);
  guest_w16(kMenuMouseButtons, 0);
  guest_w32(kMouseSlotPoll, kFeCtPoll);
  guest_w32(kMouseSlotHide2, kFeCtPoll);
  fake_routine(kFeCtPoll);
}
// Hiding with the flag at 0, like waking with it at 1 below, asks for the state already in force,
// so the word must not change.
const ContractCase kFePointerHideCases[] = {
    {"a hidden pointer stays hidden", [](GuestCpuState& c) { fe_ct_pointer(c, 0); }, nullptr,
     {{kMenuPointerVisible, 2}}},
};
const ContractCase kFePointerWakeCases[] = {
    {"a visible pointer stays visible", [](GuestCpuState& c) { fe_ct_pointer(c, 1); }, nullptr,
     {{kMenuPointerVisible, 2}}},
};
const ContractCase kFeMouseNotePositionCases[] = {
    {"the position remembered", [](GuestCpuState&) {}, nullptr, {}},
};
void fe_ct_cursor(GuestCpuState& c, int32_t x, int32_t y) {
  guest_w32(kCursorX, static_cast<uint32_t>(x));
  guest_w32(kCursorY, static_cast<uint32_t>(y));
  c.eax = 100;
  c.edx = 200;
  c.ebx = 50;
  c.ecx = 60;
}
// The rectangle runs from 100 to 200 across and 50 to 60 down, with its edges included: x = 200 is
// still inside, y = 61 is already outside.
const ContractCase kFeMouseInRectCases[] = {
    {"on the right edge: inside", [](GuestCpuState& c) { fe_ct_cursor(c, 200, 55); }, fe_mouse_in_rect_answer, {}},
    {"below the bottom: outside", [](GuestCpuState& c) { fe_ct_cursor(c, 150, 61); }, fe_mouse_in_rect_answer, {}},
};
}  // namespace

void fe_mouse_in_rect_answer(GuestCpuState& c) {
  const int32_t x = guest_rs32(kCursorX), y = guest_rs32(kCursorY);
  // The edges come as 16-bit signed values, so whatever is in a register's upper half is ignored
  // and 0xFFFD means -3, while the cursor is read as a full 32-bit signed number.
  const auto s16 = [](uint32_t v) { return static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFF)); };
  // All four comparisons are made before eax is written, which matters because eax also brings in
  // the left edge.
  c.eax = s16(c.eax) <= x && x <= s16(c.edx) && s16(c.ebx) <= y && y <= s16(c.ecx) ? 1 : 0;
}

const RoutineContract kFePaletteClearContract = {kFePaletteClear, "fe_palette_clear", kCtAllButEax, 0, 0,
                                                 FE_CT_CASES(kFePaletteClearCases)};
// Only esi, edi and ebp are kept: the four registers that bring in arguments may all be changed,
// and the stack argument is removed by the routine.
const RoutineContract kFePaletteLoadContract = {kFePaletteLoad, "fe_palette_load", kCtEsi | kCtEdi | kCtEbp, 0, 4,
                                                FE_CT_CASES(kFePaletteLoadCases)};
const RoutineContract kFePointerHideContract = {kFePointerHide, "fe_pointer_hide", kCtAllButEax, 0, 0,
                                                FE_CT_CASES(kFePointerHideCases)};
const RoutineContract kFePointerWakeContract = {kFePointerWake, "fe_pointer_wake", kCtAllButEax, 0, 0,
                                                FE_CT_CASES(kFePointerWakeCases)};
const RoutineContract kFeMouseNotePositionContract = {kFeMouseNotePosition, "fe_mouse_note_position", kCtAllButEax,
                                                      0, 0, FE_CT_CASES(kFeMouseNotePositionCases)};
// Of the rectangle's registers only ecx survives, so a caller testing several rectangles has to
// load the others again.
const RoutineContract kFeMouseInRectContract = {kFeMouseInRect, "fe_mouse_in_rect", kCtEcx | kCtEsi | kCtEdi | kCtEbp,
                                                kCtEax, 0, FE_CT_CASES(kFeMouseInRectCases)};

// ---- more of the toolkit ----
namespace {
// Keys the menu key reader gives in a case, one per read (0 after the last).
const uint32_t* fe_ct_choose_keys = nullptr;
size_t fe_ct_choose_key_count = 0, fe_ct_choose_key_read = 0;
// Differs from fe_ct_screen_callees once the script is used up: further reads give 0 and do not
// repeat the last key. The keys must outlive the setup here too.
void fe_ct_choose_script(const uint32_t* keys, size_t count) {
  fe_ct_choose_keys = keys;
  fe_ct_choose_key_count = count;
  fe_ct_choose_key_read = 0;
  listed_fake(kMenuReadKey, [](GuestCpuState& d) {
    // The count is checked before the pointer is used, so a null script with count 0 is valid and
    // means that no key is ever pressed.
    d.eax = fe_ct_choose_key_read < fe_ct_choose_key_count ? fe_ct_choose_keys[fe_ct_choose_key_read] : 0;
    ++fe_ct_choose_key_read;
  });
}
void fe_ct_slots() {
  for (uint32_t slot : {kMouseSlotHide2, kMouseSlotShow, kMouseSlotPoll}) guest_w32(slot, kFeCtPoll);
  fake_routine(kFeCtPoll);
}

// The path is formatted even with the sound off, so sprintf is stood in for.
const ContractCase kFeSoundsLoadCases[] = {
    {"the sound off: the path only", [](GuestCpuState&) {
       guest_w16(kSoundOn, 0);
       fe_ct_fakes({kRtSprintf});
     },
     nullptr, {}},
};
const ContractCase kFeSoundsFreeCases[] = {
    {"the sound off: nothing", [](GuestCpuState&) { guest_w16(kSoundOn, 0); }, nullptr, {}},
};
// Unlike the fe_clear_screens cases, kGfxBeginBack stays real here, and the mouse slots are filled
// first.
const ContractCase kFeBlankScreenCases[] = {
    {"cleared and presented", [](GuestCpuState&) {
       fe_ct_slots();
       fe_ct_fakes({kRasterFillClipRect, kSysPrePresentNop, kGfxPresent});
     },
     nullptr, {}},
};
// The bitmap answered lies 0x100 bytes into the file's block, so the two addresses differ and
// mixing them up would not go unnoticed by address.
const ContractCase kFeCursorLoadCases[] = {
    {"the menu cursors", [](GuestCpuState& c) {
       fe_ct_fakes({kRtSprintf, kShapeFindList, kBmpDestroy, kGfxBegin, kShapeDrawCentredCopy, kGfxEnd, kMemFree});
       fake_routine(kFileLoad).eax = kFeCtData;
       fake_routine(kBmpCreate).eax = kFeCtData + 0x100;
       c.eax = 0;
     },
     nullptr, {}},
};
// The popups: every drawing routine stood in for, the pointer hidden, the language flag clear.
void fe_ct_popup(GuestCpuState& c, const uint32_t* keys, size_t count) {
  // kMenuPopupDraw is not in this list, so the popup's real drawing code runs and only what it
  // calls is faked. That lets this setup serve the popup drawing's own case as well.
  fe_ct_slots();
  fe_ct_fakes({kBmpDestroy, kFeClickFeedback, kFeCursorDraw, kFeMouseNotePosition, kFeMusicPump, kFePlaySound,
               kFePointerPoll, kFontTextWidth, kGfxBegin, kGfxBeginBack, kGfxPresent, kGfxRgbToPixel, kKeyFlush,
               kMouseMoveCursor, kPalBuildTintRemap, kPalSetRemap, kRasterDrawRectOutline, kRasterShadePolygonArgs,
               kShapeDraw, kShapeDrawAndPlace, kShapeDrawPlaced, kTextDrawCentred, kTextDrawDirect,
               kTextDrawShadowed, kTextEntryRun, kTextInitColours, kTextSelectColour, kTickDeadlinePassed,
               kTickSetDeadline});
  fake_routine(kBmpCreate).eax = kFeCtData;
  fe_ct_choose_script(keys, count);
  guest_w16(kMenuPointerVisible, 0);
  guest_w16(kMenuMouseButtons, 0);
  guest_w16(kLanguageFlag, 0);
  guest_string_write(kFeCtText, "Sure?");
  c.eax = kFeCtText;
}
// Two reads without a key come first, then the deciding key. The length 3 is passed by hand in the
// cases, so it has to change along with these arrays.
const uint32_t kFeCtYes[] = {0, 0, kMenuScanY};
const uint32_t kFeCtEsc[] = {0, 0, kMenuKeyEsc};
const ContractCase kMenuPopupDrawCases[] = {
    {"a message box", [](GuestCpuState& c) { fe_ct_popup(c, nullptr, 0); }, nullptr, {}},
};
// The first two cases run the popup's real drawing over fakes. The third also fakes kMenuPopupDraw
// and repeats Esc for as long as it is asked, so the answer is checked with either arrangement.
const ContractCase kMenuPopupChooseCases[] = {
    {"the left answer's letter: 1", [](GuestCpuState& c) { fe_ct_popup(c, kFeCtYes, 3); },
     [](GuestCpuState& c) { menu_popup_choose_answer(c, 1); }, {}},
    {"Esc: 0", [](GuestCpuState& c) { fe_ct_popup(c, kFeCtEsc, 3); },
     [](GuestCpuState& c) { menu_popup_choose_answer(c, 0); }, {}},
    {"answered no with Esc",
     [](GuestCpuState& c) {
       fe_ct_screen_callees(kFeCtEscAfterARelease);
       guest_string_write(kFeCtText, "Delete?");
       c.eax = kFeCtText;
     },
     [](GuestCpuState& c) { c.eax = 0; },
     {}},
};
}  // namespace

// Any non-zero choice becomes exactly 1, so a test may pass a flag of its own.
void menu_popup_choose_answer(GuestCpuState& c, uint32_t left) { c.eax = left != 0 ? 1 : 0; }

const RoutineContract kFeSoundsLoadContract = {kFeSoundsLoad, "fe_sounds_load", kCtAllButEax, 0, 0,
                                               FE_CT_CASES(kFeSoundsLoadCases)};
const RoutineContract kFeSoundsFreeContract = {kFeSoundsFree, "fe_sounds_free", kCtAllButEax, 0, 0,
                                               FE_CT_CASES(kFeSoundsFreeCases)};
const RoutineContract kFeBlankScreenContract = {kFeBlankScreen, "fe_blank_screen", kCtAllButEax, 0, 0,
                                                FE_CT_CASES(kFeBlankScreenCases)};
const RoutineContract kFeCursorLoadContract = {kFeCursorLoad, "fe_cursor_load", kCtAllButEax, 0, 0,
                                               FE_CT_CASES(kFeCursorLoadCases)};
const RoutineContract kMenuPopupDrawContract = {kMenuPopupDraw, "menu_popup_draw", kCtAllButEax, 0, 0,
                                                FE_CT_CASES(kMenuPopupDrawCases)};
const RoutineContract kMenuPopupChooseContract = {kMenuPopupChoose, "menu_popup_choose", kCtAllButEax, kCtEax, 0,
                                                  FE_CT_CASES(kMenuPopupChooseCases)};

namespace {
// The name popup over the popups' stand-ins; the text entry answers `accepted`; code flags set.
void fe_ct_popup_text(GuestCpuState& c, uint32_t accepted) {
  fe_ct_popup(c, nullptr, 0);
  FakeRoutine& entry = fake_routine(kTextEntryRun);
  entry.eax = accepted;
  // Taken from the entry's own contract, 4 bytes, so the fake and the contract cannot drift apart.
  entry.pop_bytes = kTextEntryRunContract.pop_bytes;  // the entry removes its flag argument
  // Gives the bytes different non-zero values, 0x11, 0x22, 0x33 and so on, so a byte wrongly
  // cleared, kept or moved shows in the compared words.
  for (uint32_t i = 0; i < kCodeFlagBytes; ++i) guest_w8(kCodeFlagWords + i, static_cast<uint8_t>(0x11 * (i + 1)));
  guest_string_write(kFeCtText, "Driver");
  c.eax = kFeCtText;
}
// Both cases compare the same 8 bytes: all 0 after an accepted text, and still 0x11, 0x22 and
// onwards after Esc.
const ContractCase kMenuPopupTextCases[] = {
    {"accepted: 1, the code flags cleared", [](GuestCpuState& c) { fe_ct_popup_text(c, 1); },
     [](GuestCpuState& c) { menu_popup_text_answer(c, 1); }, {{kCodeFlagWords, 4}, {kCodeFlagWords + 4, 4}}},
    {"left with Esc: 0, the code flags kept", [](GuestCpuState& c) { fe_ct_popup_text(c, 0); },
     [](GuestCpuState& c) { menu_popup_text_answer(c, 0); }, {{kCodeFlagWords, 4}, {kCodeFlagWords + 4, 4}}},
};
}  // namespace

void menu_popup_text_answer(GuestCpuState& c, uint32_t accepted) {
  c.eax = accepted != 0 ? 1 : 0;
  // A refused text leaves the flags alone; only acceptance clears them, byte by byte.
  if (accepted != 0)
    for (uint32_t i = 0; i < kCodeFlagBytes; ++i) guest_w8(kCodeFlagWords + i, 0);
}

const RoutineContract kMenuPopupTextContract = {kMenuPopupText, "menu_popup_text", kCtAllButEax, kCtEax, 0,
                                                FE_CT_CASES(kMenuPopupTextCases)};

namespace {
// The open flag is written as 0 first so that the compared word has a known value; it must still
// be 0 when the music is held off, whatever name eax points to.
const ContractCase kFeMusicStartCases[] = {
    {"the music held off: nothing opened",
     [](GuestCpuState& c) {
       fe_ct_music_held_off(c);
       guest_w16(kFeMusicOpen, 0);
       guest_string_write(kFeCtText, "credits");
       c.eax = kFeCtText;
     },
     nullptr,
     {{kFeMusicOpen, 2}}},
};
}  // namespace

const RoutineContract kFeMusicStartContract = {kFeMusicStart, "fix_music_start", kCtAllButEax, 0, 0,
                                               FE_CT_CASES(kFeMusicStartCases)};

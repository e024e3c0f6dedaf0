#include "tests/kit/contracts/fe_sound_contracts.h"

#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_sound_neighbours.h"
#include "game/sound/movie/snd_movie.h"
#include "game/controls/controls_keys.h"
#include "game/lib/crt/crt_io.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_screen.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/race/replay/replay.h"
#include "host/runtime/guest_memory.h"

namespace {

#define FES_CT_CASES(name) name, sizeof name / sizeof name[0]

void fes_ct_fakes(std::initializer_list<uint32_t> addresses) {
  for (uint32_t a : addresses) fake_routine(a);
}

// The front end's voices: the last effect, the held effect and the music stream.
void fes_ct_voices() {
  guest_w32(kMenuLastSoundId, 0x21);
  guest_w32(kMenuHeldSoundId, 0x22);
  guest_w32(kMusicVoiceId, 0x23);
}
// The flag word is 1 even with the sound off, so a case that expects it cleared starts from a
// value that has to change.
void fes_ct_sound(bool on) {
  guest_w16(kSoundOn, on ? 1 : 0);
  guest_w16(kSoundFlagWord, 1);
  fes_ct_voices();
}
// The sound stays on in both forms, so the music setting alone decides the outcome. A case that
// wants the music held off sets kRemoteFlag after this call, which clears it.
void fes_ct_music(bool on) {
  fes_ct_sound(true);
  guest_w16(kRemoteFlag, 0);
  guest_w16(rs(kRsMusicOn), on ? 1 : 0);
  guest_w16(kFeMusicOpen, 1);
  fes_ct_fakes({kSndStop, kSndFadeVolume});
}

// A device opening: the device answers `first`, then `second`; the kind chosen in the settings.
void fes_ct_open(uint32_t first, uint32_t second, int16_t kind) {
  // The capability 7, the word 0x55555555 and the 9 at kRsSound116 are values the answer does not
  // write, so a word it leaves alone can be told from one it sets.
  fes_ct_sound(true);
  guest_w16(kSoundCapability, 7);
  guest_w32(kFeCapNoStereo, 0x55555555);
  guest_w16(rs(kRsSoundDevice), static_cast<uint16_t>(kind));
  guest_w16(rs(kRsSound116), 9);
  for (uint32_t i = 0; i < 3; ++i) guest_w16(kFeDeviceModes + 2 * i, static_cast<uint16_t>(0x10 + i));
  fake_routine(kSoundShutdown);
  // Static because the body below captures nothing. They outlast a case, so the replies and the
  // count are set afresh each time: the first opening gets `first`, later ones `second`.
  static uint32_t answers[2];
  static size_t calls;
  answers[0] = first;
  answers[1] = second;
  calls = 0;
  fake_routine(kSoundInit).body = [](GuestCpuState& s) { s.eax = answers[calls++ == 0 ? 0 : 1]; };
}

const ContractCase kFeSoundOpenCases[] = {
    {"the sound off: nothing opened",
     [](GuestCpuState&) {
       fes_ct_open(3, 3, 0);
       // Must follow fes_ct_open, which switches the sound on.
       guest_w16(kSoundOn, 0);
     },
     nullptr,
     {{kSoundOn, 2}, {kFeCapNoStereo, 4}, {kSoundCapability, 2}}},
    {"the device refused: the sound switched off", [](GuestCpuState&) { fes_ct_open(0x8000, 0, 1); },
     [](GuestCpuState& c) { fe_sound_open_answer(c, 0x8000, 0); },
     {{kSoundOn, 2}, {kSoundFlagWord, 2}, {kFeCapNoStereo, 4}, {kSoundCapability, 2}, {rs(kRsSoundDevice), 2}}},
    {"a device of neither format: the kind 2, no +116", [](GuestCpuState&) { fes_ct_open(0, 0, 1); },
     [](GuestCpuState& c) { fe_sound_open_answer(c, 0, 0); },
     {{kSoundOn, 2}, {kFeCapNoStereo, 4}, {kSoundCapability, 2}, {rs(kRsSoundDevice), 2}, {rs(kRsSound116), 2}}},
    {"a mono device with the kind 0: the kind 1", [](GuestCpuState&) { fes_ct_open(2, 0, 0); },
     [](GuestCpuState& c) { fe_sound_open_answer(c, 2, 0); },
     {{kSoundOn, 2}, {kFeCapNoStereo, 4}, {kSoundCapability, 2}, {rs(kRsSoundDevice), 2}, {rs(kRsSound116), 2}}},
    {"a mono device with the kind 2, opened again and refused", [](GuestCpuState&) { fes_ct_open(2, 0x8001, 2); },
     [](GuestCpuState& c) { fe_sound_open_answer(c, 2, 0x8001); },
     {{kSoundOn, 2}, {kSoundFlagWord, 2}, {kFeCapNoStereo, 4}, {rs(kRsSound116), 2}}},
    {"a device of both formats, opened again in the kind's mode", [](GuestCpuState&) { fes_ct_open(3, 3, 1); },
     [](GuestCpuState& c) { fe_sound_open_answer(c, 3, 3); },
     {{kSoundOn, 2}, {kFeCapNoStereo, 4}, {kSoundCapability, 2}, {rs(kRsSoundDevice), 2}, {rs(kRsSound116), 2}}},
};

const ContractCase kFeSoundSetVolumeCases[] = {
    {"the sound off",
     [](GuestCpuState& c) {
       fes_ct_sound(false);
       c.eax = 40;
     },
     nullptr,
     {}},
    {"both effects set",
     [](GuestCpuState& c) {
       fes_ct_sound(true);
       fake_routine(kSndSetVolume).eax = 0;
       c.eax = 40;
     },
     nullptr,
     {}},
};
const ContractCase kFeSoundStopHeldCases[] = {
    {"the sound off", [](GuestCpuState&) { fes_ct_sound(false); }, nullptr, {}},
    {"the held effect stopped",
     [](GuestCpuState&) {
       fes_ct_sound(true);
       fake_routine(kSndStop);
     },
     nullptr,
     {}},
};
const ContractCase kFeMusicStopNowCases[] = {
    {"the music switched off", [](GuestCpuState&) { fes_ct_music(false); }, nullptr, {}},
    {"the stream stopped", [](GuestCpuState&) { fes_ct_music(true); }, nullptr, {}},
};
const ContractCase kFeMusicFadeToCases[] = {
    {"the music switched off",
     [](GuestCpuState& c) {
       fes_ct_music(false);
       c.eax = 30;
     },
     nullptr,
     {}},
    {"the stream faded",
     [](GuestCpuState& c) {
       fes_ct_music(true);
       c.eax = 30;
     },
     nullptr,
     {}},
};
// The first case has the music setting on and is stopped by kRemoteFlag alone, which shows that
// the flag is a condition of its own.
const ContractCase kFeMusicSetVolumeCases[] = {
    {"the music held off",
     [](GuestCpuState& c) {
       fes_ct_music(true);
       guest_w16(kRemoteFlag, 1);
       c.eax = 90;
     },
     nullptr,
     {}},
    {"the stream's volume set",
     [](GuestCpuState& c) {
       fes_ct_music(true);
       c.eax = 90;
     },
     nullptr,
     {}},
};

void fes_ct_held(bool on, uint32_t id, uint32_t check) {
  fes_ct_sound(on);
  guest_w32(kMenuHeldSoundId, id);
  fake_routine(kSndCheckPlaying).eax = check;
}
// In the first two cases the check's reply is the opposite of the expected result, so they fail if
// the check is asked before the sound switch or the held id decides.
const ContractCase kFeSoundHeldPlayingCases[] = {
    {"the sound off: 0", [](GuestCpuState&) { fes_ct_held(false, 5, 1); },
     [](GuestCpuState& c) { fe_sound_held_playing_answer(c, 1); }, {}},
    {"no held effect started: 1", [](GuestCpuState&) { fes_ct_held(true, 0, 0); },
     [](GuestCpuState& c) { fe_sound_held_playing_answer(c, 0); }, {}},
    {"the check answers 1: 1", [](GuestCpuState&) { fes_ct_held(true, 5, 1); },
     [](GuestCpuState& c) { fe_sound_held_playing_answer(c, 1); }, {}},
    {"the check answers 0: 0", [](GuestCpuState&) { fes_ct_held(true, 5, 0); },
     [](GuestCpuState& c) { fe_sound_held_playing_answer(c, 0); }, {}},
};

// Both settings get the same value, so one setup serves the effects and the movie tables. The cast
// keeps the bits of a negative value, which a signed read restores.
template <int16_t V>
void fes_ct_volumes(GuestCpuState&) {
  guest_w16(rs(kRsVolume112), static_cast<uint16_t>(V));
  guest_w16(rs(kRsMusicVolume), static_cast<uint16_t>(V));
}
// 85 * 3 = 255 halves to 127 by truncation, and 127 would give 190 and is capped. -3 gives -9 / 2
// = -4, where rounding down would give -5.
const ContractCase kFeEffectsVolumeCases[] = {
    {"40: 60", fes_ct_volumes<40>, fe_effects_volume_answer, {}},
    {"85: 127", fes_ct_volumes<85>, fe_effects_volume_answer, {}},
    {"127: 127", fes_ct_volumes<127>, fe_effects_volume_answer, {}},
    {"-3: -4", fes_ct_volumes<-3>, fe_effects_volume_answer, {}},
};
// 106 is the last value scaled (1272 / 10 = 127), and 107 the first to take the fixed 127.
const ContractCase kFeMovieVolumeCases[] = {
    {"50: 60", fes_ct_volumes<50>, fe_movie_volume_answer, {}},
    {"106: 127", fes_ct_volumes<106>, fe_movie_volume_answer, {}},
    {"107: 127", fes_ct_volumes<107>, fe_movie_volume_answer, {}},
    {"-5: -6", fes_ct_volumes<-5>, fe_movie_volume_answer, {}},
};

// The saved words start with values unlike the live settings, so it shows which way the copy went.
// The tick counter of 100 makes the expected deadline 12100.
void fes_ct_mute(bool on, bool muted) {
  fes_ct_sound(on);
  guest_w16(kMuteFlag, muted ? 1 : 0);
  guest_w32(rs(kRsMusicVolume), 0x00340050);
  guest_w32(rs(kRsVolume108), 0x00450060);
  guest_w16(rs(kRsVolume112), 70);
  guest_w32(kMutedMusicVolume, 0x00120011);
  guest_w16(kMutedVolume, 0x33);
  guest_w16(kMenuPointerVisible, 0);
  guest_w32(kTickCounter, 100);
  fes_ct_fakes({kSndSetVolume, kFeMusicPump});
  fake_routine(kTickDeadlinePassed).eax = 1;
}
#define FES_CT_MUTE_WORDS                                                                                   \
  {                                                                                                          \
    {kMuteFlag, 2}, {rs(kRsMusicVolume), 4}, {rs(kRsVolume108), 4}, {rs(kRsVolume112), 2},                \
        {kMutedMusicVolume, 4}, {kMutedVolume, 2}, {kTickDeadline, 4}                                        \
  }
const ContractCase kFeSoundMuteToggleCases[] = {
    {"the sound off: nothing", [](GuestCpuState&) { fes_ct_mute(false, false); }, nullptr, FES_CT_MUTE_WORDS},
    {"muted", [](GuestCpuState&) { fes_ct_mute(true, false); }, fe_sound_mute_toggle_answer, FES_CT_MUTE_WORDS},
    {"unmuted", [](GuestCpuState&) { fes_ct_mute(true, true); }, fe_sound_mute_toggle_answer, FES_CT_MUTE_WORDS},
};

int32_t fes_ct_setting(uint32_t offset) { return guest_rs16(rs(offset)); }

}  // namespace

// Takes the device's replies to the first and second opening. Bit 15 means refused, and the low
// two bits choose what becomes of the settings. `second` matters only where the device is opened
// again.
void fe_sound_open_answer(GuestCpuState&, uint32_t first, uint32_t second) {
  if (guest_rs16(kSoundOn) == 0) return;
  // Sets the whole 32-bit word, and the 16-bit write further down replaces its low half only. So
  // `first` = 2 leaves 0x10000 and `first` = 0 leaves 0x10001.
  guest_w32(kFeCapNoStereo, 0x10000);
  auto off = [] {
    guest_w16(kSoundOn, 0);
    guest_w16(kSoundFlagWord, 0);
  };
  // A refusal ends here, before the capability and the settings are touched, so they keep what
  // they held.
  if ((first & 0x8000) != 0) {
    off();
    return;
  }
  guest_w16(kFeCapNoStereo, (first & 2) == 0 ? 1 : 0);
  guest_w16(kSoundCapability, static_cast<uint16_t>(first & 1));
  const int32_t kind = fes_ct_setting(kRsSoundDevice);
  bool again = false;
  // Neither low bit: the kind is forced to 2 whatever was chosen, and there is no second opening.
  if ((first & 3) == 0) {
    guest_w16(rs(kRsSoundDevice), 2);
    guest_w16(rs(kRsSound116), 0);
  } else if ((first & 3) == 2) {
    // With 2 in the low bits the chosen kind decides: 2 opens again, 0 becomes 1, and another kind
    // stays as it is.
    if (kind == 2) {
      guest_w16(rs(kRsSound116), 0);
      again = true;
    } else if (kind == 0) {
      guest_w16(rs(kRsSoundDevice), 1);
    }
  } else if ((first & 3) == 3) {
    // Both bits set: the settings stay as chosen and the device is opened again.
    again = true;
  }
  // A refused second opening clears the two sound words only; the capability and settings written
  // after the first one remain. With replies 2 and 0x8001 and the kind 2, kRsSound116 is still 0
  // afterwards.
  if (again && (second & 0x8000) != 0) off();
}

void fe_sound_held_playing_answer(GuestCpuState& c, uint32_t check_answer) {
  if (guest_rs16(kSoundOn) == 0) {
    c.eax = 0;
    return;
  }
  // No held effect counts as playing, so an id of 0 gives 1 even when the check says 0. With the
  // sound off the result was already 0.
  c.eax = guest_r32(kMenuHeldSoundId) == 0 || check_answer != 0 ? 1 : 0;
}

// Multiplies before dividing, so an odd setting loses only the final half. There is a cap at 127
// but no lower limit, so negative settings give negative results.
void fe_effects_volume_answer(GuestCpuState& c) {
  const int32_t v = fes_ct_setting(kRsVolume112) * 3 / 2;  // C++ division truncates as the game's
  c.eax = static_cast<uint32_t>(v > 127 ? 127 : v);
}

void fe_movie_volume_answer(GuestCpuState& c) {
  const int32_t music = fes_ct_setting(kRsMusicVolume);
  // 107 is where the scaled value would first pass 127 (1284 / 10 = 128), so the test on the
  // setting does the work of a cap on the result.
  c.eax = music < 107 ? static_cast<uint32_t>(music * 12 / 10) : 127u;
}

// kMuteFlag picks the direction: 0 saves and silences, anything else restores. With the sound off
// neither the flag nor the deadline changes.
void fe_sound_mute_toggle_answer(GuestCpuState&) {
  if (guest_rs16(kSoundOn) == 0) return;
  if (guest_rs16(kMuteFlag) == 0) {
    guest_w32(kMutedMusicVolume, guest_r32(rs(kRsMusicVolume)));
    guest_w16(rs(kRsVolume112), 0);
    // Saved before the next line zeroes it; the other order would save 0. The save takes 16 bits
    // while the clear covers 32, so 0x00450060 is kept as 0x60.
    guest_w16(kMutedVolume, guest_r16(rs(kRsVolume108)));
    guest_w32(rs(kRsVolume108), 0);
    guest_w16(kMuteFlag, 1);
  } else {
    // Restores at the widths used for saving, 32 bits for the music and 16 for kRsVolume108. The
    // saved copies are left in place, and the flag decides whether they count.
    guest_w32(rs(kRsMusicVolume), guest_r32(kMutedMusicVolume));
    guest_w16(rs(kRsVolume108), guest_r16(kMutedVolume));
    guest_w16(kMuteFlag, 0);
  }
  // Both directions set a new deadline of 12000 ticks from now.
  guest_w32(kTickDeadline, guest_r32(kTickCounter) + 12000);
}

const RoutineContract kFeSoundOpenContract = {kFeSoundOpen, "fe_sound_open", kCtAllButEax, 0, 0,
                                              FES_CT_CASES(kFeSoundOpenCases)};
const RoutineContract kFeSoundSetVolumeContract = {kFeSoundSetVolume, "fe_sound_set_volume", kCtAllButEax, 0, 0,
                                                   FES_CT_CASES(kFeSoundSetVolumeCases)};
const RoutineContract kFeSoundStopHeldContract = {kFeSoundStopHeld, "fe_sound_stop_held", kCtAllButEax, 0, 0,
                                                  FES_CT_CASES(kFeSoundStopHeldCases)};
const RoutineContract kFeMusicStopNowContract = {kFeMusicStopNow, "fe_music_stop_now", kCtAllButEax, 0, 0,
                                                 FES_CT_CASES(kFeMusicStopNowCases)};
const RoutineContract kFeMusicFadeToContract = {kFeMusicFadeTo, "fe_music_fade_to", kCtAllButEax, 0, 0,
                                                FES_CT_CASES(kFeMusicFadeToCases)};
const RoutineContract kFeMusicSetVolumeContract = {kFeMusicSetVolume, "fe_music_set_volume", kCtAllButEax, 0, 0,
                                                   FES_CT_CASES(kFeMusicSetVolumeCases)};
// Unlike the contracts above, this one and the two volume contracts name eax as a result, so their
// answers must set it on every path.
const RoutineContract kFeSoundHeldPlayingContract = {kFeSoundHeldPlaying, "fe_sound_held_playing", kCtAllButEax,
                                                     kCtEax, 0, FES_CT_CASES(kFeSoundHeldPlayingCases)};
const RoutineContract kFeEffectsVolumeContract = {kFeEffectsVolume, "fe_effects_volume", kCtAllButEax, kCtEax, 0,
                                                  FES_CT_CASES(kFeEffectsVolumeCases)};
const RoutineContract kFeMovieVolumeContract = {kFeMovieVolume, "fe_movie_volume", kCtAllButEax, kCtEax, 0,
                                                FES_CT_CASES(kFeMovieVolumeCases)};
const RoutineContract kFeSoundMuteToggleContract = {kFeSoundMuteToggle, "fe_sound_mute_toggle", kCtAllButEax, 0, 0,
                                                    FES_CT_CASES(kFeSoundMuteToggleCases)};

namespace {
// The mouse at (x, y), the remembered position elsewhere, the race at `phase` with the stamp
// `stamp`; the drawing routines stood in for.
void fes_ct_cursor(GuestCpuState& c, bool low, uint32_t phase, uint32_t stamp) {
  // The live position 211, 97 differs from the remembered 5, 6, so a copy between them can be
  // seen.
  guest_w32(kCursorX, 211);
  guest_w32(kCursorY, 97);
  guest_w16(kMenuMouseX, 5);
  guest_w16(kMenuMouseY, 6);
  guest_w32(kRaceLowResolution, low ? 1 : 0);
  guest_w32(kRaceOverlayBitmap, 0x2104000);
  guest_w32(kRacePhase, phase);
  guest_w32(kRaceCursorStamp, stamp);
  for (uint32_t a : {kGfxBegin, kGfxBeginScreen, kShapeDraw, kShapeDrawAndPlace, kShapeDrawKeyedCentred, kMouseMoveCursor}) {
    listed_fake(a);
  }
  c.eax = kCursorImageNormal;
  c.edx = 0x55;
  c.ebx = 0x66;
  c.ecx = 0x77;
}
#define FES_CT_CURSOR_WORDS {{kMenuMouseX, 2}, {kMenuMouseY, 2}, {kRaceCursorStamp, 4}, {kCursorX, 4}, {kCursorY, 4}}
// The first case moves the stamp from 0 to phase 1. In the second the stamp already equals phase
// 2, so only the remembered position changes.
const ContractCase kCursorDrawRaceCases[] = {
    {"on the screen", [](GuestCpuState& c) { fes_ct_cursor(c, false, 1, 0); }, fe_cursor_draw_race_answer,
     FES_CT_CURSOR_WORDS},
    {"on the overlay bitmap, the pressed image",
     [](GuestCpuState& c) {
       fes_ct_cursor(c, true, 2, 2);
       c.eax = kCursorImagePressed;
     },
     fe_cursor_draw_race_answer, FES_CT_CURSOR_WORDS},
};
// Neither case gives an answer that writes. The stamp equals the phase in the first and differs in
// the second, which covers both sides of that comparison.
const ContractCase kCursorEraseRaceCases[] = {
    {"stamped this phase", [](GuestCpuState& c) { fes_ct_cursor(c, false, 1, 1); }, nullptr, FES_CT_CURSOR_WORDS},
    {"stamped another phase, low resolution", [](GuestCpuState& c) { fes_ct_cursor(c, true, 2, 1); }, nullptr,
     FES_CT_CURSOR_WORDS},
};
const ContractCase kMouseMoveCases[] = {
    {"a move", [](GuestCpuState& c) {
       fes_ct_cursor(c, false, 1, 1);
       c.eax = 300;
       c.edx = 180;
     },
     fe_mouse_move_answer, FES_CT_CURSOR_WORDS},
};
#undef FES_CT_CURSOR_WORDS
}  // namespace

// Remembers the low 16 bits of the live position and stamps the phase, which leaves the state that
// the erase cases start from with equal stamp and phase. The image in eax has no effect on these
// words.
void fe_cursor_draw_race_answer(GuestCpuState&) {
  guest_w16(kMenuMouseX, static_cast<uint16_t>(guest_r32(kCursorX)));
  guest_w16(kMenuMouseY, static_cast<uint16_t>(guest_r32(kCursorY)));
  guest_w32(kRaceCursorStamp, guest_r32(kRacePhase));
}
// Takes x in eax and y in edx. Only the live position changes, so after a move to 300, 180 the
// remembered one still reads 5, 6.
void fe_mouse_move_answer(GuestCpuState& c) {
  guest_w32(kCursorX, c.eax);
  guest_w32(kCursorY, c.edx);
}

const RoutineContract kFeCursorDrawRaceContract = {kFeCursorDrawRace, "fe_cursor_draw_race", kCtAllButEax, 0, 0,
                                                   FES_CT_CASES(kCursorDrawRaceCases)};
const RoutineContract kFeCursorEraseRaceContract = {kFeCursorEraseRace, "fe_cursor_erase_race", kCtAllButEax, 0, 0,
                                                    FES_CT_CASES(kCursorEraseRaceCases)};
const RoutineContract kFeMouseMoveContract = {kFeMouseMove, "fe_mouse_move", kCtAllButEax, 0, 0,
                                              FES_CT_CASES(kMouseMoveCases)};

namespace {
constexpr uint32_t kFesCtClipName = 0x2104800;
// The name is copied with its closing zero, as sizeof counts five bytes for "lap2". The address
// goes in eax; edx and ebx hold marks that must survive the call.
void fes_ct_speech(GuestCpuState& c, bool sound, bool speech) {
  guest_w16(kSoundOn, sound ? 1 : 0);
  guest_w16(rs(114), speech ? 1 : 0);
  const char name[] = "lap2";
  for (uint32_t i = 0; i < sizeof name; ++i) guest_w8(kFesCtClipName + i, static_cast<uint8_t>(name[i]));
  fake_routine(kRtSprintf);
  c.eax = kFesCtClipName;
  c.edx = 0x31;
  c.ebx = 0x32;
}
// Each case turns off one of the two switches and leaves the other on, so either must be enough to
// keep the speech silent.
const ContractCase kSpeechPlayPathCases[] = {
    {"the sound off", [](GuestCpuState& c) { fes_ct_speech(c, false, true); }, fe_speech_play_path_silent_answer, {}},
    {"the speech setting off", [](GuestCpuState& c) { fes_ct_speech(c, true, false); },
     fe_speech_play_path_silent_answer, {}},
};
}  // namespace

// Writes nothing and only checks its own precondition. If the sound and the speech setting are
// both on, the expectation fails the test, because this answer does not cover a clip that would
// play.
void fe_speech_play_path_silent_answer(GuestCpuState&) {
  EXPECT_FALSE(guest_r16(kSoundOn) != 0 && guest_r16(rs(114)) != 0)
      << "fe_speech_play_path's stand-in answers with the speech off";
}

const RoutineContract kFeSpeechPlayPathContract = {kFeSpeechPlayPath, "fe_speech_play_path", kCtAllButEax, 0, 0,
                                                   FES_CT_CASES(kSpeechPlayPathCases)};

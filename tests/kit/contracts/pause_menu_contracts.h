#pragma once
// Contracts of the screens the in-race menu opens, for the tests that stand in for them. None of
// the three is built yet, so none has a case and none is in the kit's list: each gets its cases
// and its line in contract_list.cpp when its screen lands.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// scr_audio_settings: ax = where it is opened from (2: the in-race menu). Runs the audio settings
// screen and returns after fading the whole palette to black and freeing the inverse colour cube;
// no result; every register but eax kept.
extern const RoutineContract kScrAudioSettingsContract;
// scr_race_options: ax = where it is opened from (1: the in-race menu). Edits the settings block
// and returns after the same fade and cube release; no result; every register but eax kept.
extern const RoutineContract kScrRaceOptionsContract;
// scr_link_chat: no argument. The local in-chat word is 1 while it runs and 0 when it returns,
// after the same fade and cube release; no result; every register but eax kept.
extern const RoutineContract kScrLinkChatContract;

// The way every one of them leaves: the palette faded to black (fe_fade_out, entries 0..255) and
// the inverse colour cube freed (pal_free_inverse_cube), through the routines at their addresses.
void sub_screen_leave_answer(GuestCpuState& c);
// scr_audio_settings' answer when the player sets the effects and race music volumes and leaves.
void audio_settings_answer(GuestCpuState& c, int16_t effects_volume, int16_t music_volume);
// scr_race_options' answer when the player picks a layout and view set and leaves.
void race_options_answer(GuestCpuState& c, uint16_t layout, uint16_t view_set);
// scr_link_chat's answer: in chat while it runs, out again on the way back.
void link_chat_answer(GuestCpuState& c);

#include "tests/kit/contracts/pause_menu_contracts.h"

#include "game/flow/flow_config.h"
#include "game/frontend/fe_screen.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/link/session/link_session.h"
#include "game/screens/pause_menu/pause_menu_subscreens.h"
#include "host/runtime/routine.h"

const RoutineContract kScrAudioSettingsContract = {kScrAudioSettings, "scr_audio_settings", kCtAllButEax, 0, 0,
                                                   nullptr, 0};
const RoutineContract kScrRaceOptionsContract = {kScrRaceOptions, "scr_race_options", kCtAllButEax, 0, 0, nullptr,
                                                 0};
const RoutineContract kScrLinkChatContract = {kScrLinkChat, "scr_link_chat", kCtAllButEax, 0, 0, nullptr, 0};

void sub_screen_leave_answer(GuestCpuState& c) {
  // The fade takes its first entry in eax and kFePaletteEntries in edx, so both are set right
  // before the call.
  c.eax = 0;
  c.edx = kFePaletteEntries;
  call(c, kFeFadeOut, kScrAudioSettings);
  call(c, kPalFreeInverseCube, kScrAudioSettings);
}

void audio_settings_answer(GuestCpuState& c, int16_t effects_volume, int16_t music_volume) {
  // The settings are stored before leaving, so the routines called on the way out already see the
  // new values.
  guest_w16(rs(kRsVolume112), static_cast<uint16_t>(effects_volume));
  guest_w16(rs(kRsVolume108), static_cast<uint16_t>(music_volume));
  sub_screen_leave_answer(c);
}

void race_options_answer(GuestCpuState& c, uint16_t layout, uint16_t view_set) {
  guest_w16(rs(kRsLayout), layout);
  guest_w16(rs(kRsViewSet), view_set);
  sub_screen_leave_answer(c);
}

void link_chat_answer(GuestCpuState& c) {
  guest_w16(kLinkLocalInChat, 1);
  sub_screen_leave_answer(c);
  // Cleared only after the shared exit, so the fade and the cube release still run with the
  // in-chat word at 1.
  guest_w16(kLinkLocalInChat, 0);
}

// Opening a two-player link over the modem or the direct serial cable: the line channel's record,
// the opening, the name exchange (the name message, kind 9) and the host's player list, with the
// outcome shown in front-end popups.
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_sound.h"
#include "game/lib/crt/crt_io.h"
#include "game/link/serial/serial_line.h"
#include "game/link/session/link_session.h"
#include "game/race/race_main.h"
#include "game/race/replay/vcr.h"
#include "game/sound/music/snd_music_choice.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {
constexpr uint32_t kNetworkGameFlag = kRaceSettings + kRsNetworkGame;  // i16
// Eight characters and the closing zero.
constexpr uint32_t kLineNameBytes = 9;
// Two 16-bit words (kind and host flag) followed by the nine-byte name.
constexpr uint32_t kNameMessageBytes = 13;

// Copies at most eight characters and then writes the zero, so a longer or unterminated source is
// cut short instead of running into the next name.
void line_copy_name(uint32_t to, uint32_t from) {
  uint32_t i = 0;
  for (; i + 1 < kLineNameBytes; ++i) {
    const uint8_t ch = guest_r8(from + i);
    if (ch == 0) break;
    guest_w8(to + i, ch);
  }
  guest_w8(to + i, 0);
}

void line_popup(GuestCpuState& c, uint32_t text, uint32_t ticks, uint32_t self) {
  c.eax = text;
  c.edx = ticks;
  call(c, kMenuPopupMessage, self);
}

// Picks between two language versions of a text: the first while the language flag is non-zero.
uint32_t line_text(uint32_t first, uint32_t second) { return guest_r16(kLanguageFlag) != 0 ? first : second; }

// Builds the name message {9, host flag, own name} at `message` and sends it to channel 0.
void line_send_name(GuestCpuState& c, uint32_t message, uint32_t self) {
  guest_w16(message, kKindNames);
  // Sent as 16 bits; link_on_name_message compares it with its own flag cut to the same width.
  guest_w16(message + 2, static_cast<uint16_t>(guest_r32(kRaceHosting)));
  line_copy_name(message + 4, kPlayerName);
  c.eax = kLinkLineChannel;
  c.edx = message;
  c.ebx = kNameMessageBytes;
  call(c, kLinkSend, self);
}

// Waits until the 16-bit flag is set or the link wait is over; leaves the game when it is over.
void line_wait_for(GuestCpuState& c, uint32_t flag, uint32_t self) {
  c.eax = kLinkLineWaitTicks;
  call(c, kLinkStartWait, self);
  while (guest_r16(flag) == 0) {
    call(c, kLinkWaitExpired, self);
    if (c.eax == 1) {
      call(c, kLinkLeaveGame, self);
      return;
    }
    guest_loop_tick();
  }
}
}  // namespace

void link_setup_line_channel(GuestCpuState& c) {
  constexpr uint32_t self = kLinkSetupLineChannel;
  KeepAllButEax keep(c);
  call(c, kLinkResetMessages, self);
  const uint32_t ch = kLinkLineChannel;
  // The settings are signed 16-bit values and the channel record holds dwords, so each is
  // sign-extended.
  const auto s16 = [](uint32_t offset) { return static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kLinkSettings + offset))); };
  guest_w32(ch + 4, 1);
  guest_w32(ch + 8, 25);
  guest_w32(ch + 12, 5);
  guest_w32(ch + 16, 10);
  guest_w32(ch + 20, kLinkLineEscCheck);
  guest_w32(ch + 24, kLinkChannelLost);
  guest_w32(ch + 28, kLinkReceive);
  guest_w32(ch + 40, s16(kLsPort));
  // Stored as a bit mask, not a number: interrupt 4 becomes 0x10. The & 31 keeps the shift defined
  // for any setting.
  guest_w32(ch + 44, 1u << (s16(kLsInterrupt) & 31));
  guest_w32(ch + 48, s16(kLsRate));
  guest_w32(ch + 52, 0);
  guest_w32(ch + 56, 0);
  guest_w32(ch + 60, 3);
  guest_w32(ch + 64, 1);
  guest_w32(ch + 68, s16(kLsTone));
  // These are addresses inside the settings, not copies, so the texts must stay in place while the
  // channel uses them.
  guest_w32(ch + 72, kLinkSettings + kLsInit);
  guest_w32(ch + 76, kLinkSettings + kLsPrefix);
  // The host gets zero in place of a number; modem_connect answers instead of dialling when an
  // endpoint has no number.
  guest_w32(ch + 80, guest_r32(kRaceHosting) != 0 ? 0 : kLinkSettings + kLsNumber);
  ret(c);
}

void link_open_line(GuestCpuState& c) {
  constexpr uint32_t self = kLinkOpenLine;
  KeepAllButEax keep(c);
  const int32_t hosting = guest_rs16(kNetworkGameFlag);
  guest_w32(kRaceHosting, static_cast<uint32_t>(hosting));
  // The host is player 0 and the guest player 1, so the two machines never claim the same slot
  // while their roles differ.
  const uint32_t local = static_cast<uint32_t>(1 - hosting);
  guest_w16(kLinkLocalPlayer, static_cast<uint16_t>(local));
  guest_w32(kLocalPlayerIndex, local);
  guest_w32(kLinkEscAbort, 0);
  guest_w32(kLinkPlayerCount, 2);  // a dword: also clears the watcher count
  guest_w16(kLinkAbort, 0);
  line_copy_name(kLinkPlayerList + kPlRacerNames + kLineNameBytes * (local & 0xFFFF), kPlayerName);
  // Must follow the setting of the host flag, which decides whether the record gets a number to
  // dial.
  call(c, kLinkSetupLineChannel, self);
  guest_w32(kMusicNumberCounter, 0);
  uint32_t channel = 0;
  const int16_t type = guest_rs16(kLinkSettings + kLsConnectionType);
  // Type 1 is the cable (mode 2) and type 0 the modem (mode 3). Any other type leaves the channel
  // at 0 and so ends as a failed opening.
  if (type == 1 || type == 0) {
    guest_w16(kLinkModeWord, type == 1 ? 2 : 3);
    channel = call_args(c, type == 1 ? kSerOpenSession : kModemOpenSession, self, {kLinkLineChannel, 32, 0, 250, 6});
  }
  // The role and player number set above are undone, leaving this machine as host and player 0
  // with no link mode. This follows the leave call, which still sees the values of the attempt.
  if (channel == 0) {
    call(c, kLinkLeaveGame, self);
    guest_w32(kLocalPlayerIndex, 0);
    guest_w16(kLinkModeWord, 0);
    guest_w16(kNetworkGameFlag, 1);
    guest_w32(kRaceHosting, 1);
  }
  c.eax = channel;
  ret(c);
}

void link_line_esc_check(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t answer = 0;
  if (guest_r8(kVcrEscScan) != 0) {
    guest_w32(kLinkEscAbort, 1);
    // Waits for the key to be released, so that one press does not also act on whatever comes
    // next. The yield lets the other guest threads run meanwhile, among them the one that records
    // key releases.
    while (guest_r8(kVcrEscScan) != 0) {
      guest_yield_now();
      guest_loop_tick();
    }
    answer = 1;
  }
  c.eax = answer;
  ret(c);
}

void link_on_name_message(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t message = c.edx;
  const uint32_t hosting = guest_r32(kRaceHosting);
  // Equal flags mean two hosts or two guests. The link is aborted and the clash is noted for
  // link_line_connect to explain; the name is not stored.
  if (guest_r16(message + 2) == static_cast<uint16_t>(hosting)) {
    guest_w16(kLinkAbort, 1);
    guest_w32(kLinkRoleClash, 1);
  } else {
    guest_w16(kLinkNameReceived, 1);
    // The other machine's player number is this one's host flag (0 or 1).
    line_copy_name(kLinkPlayerList + kPlRacerNames + kLineNameBytes * (hosting != 0 ? 1 : 0), message + 4);
    // The host also keeps the guest's name in the channel's own name field.
    if (hosting != 0) line_copy_name(kLinkLineChannelName, message + 4);
  }
  ret(c);
}

void link_send_own_name(GuestCpuState& c) {
  KeepAllButEax keep(c);
  GuestFrame frame(c, 16);
  line_send_name(c, frame.at(0), kLinkSendOwnName);
  ret(c);
}

void link_line_connect(GuestCpuState& c) {
  constexpr uint32_t self = kLinkLineConnect;
  KeepAllButEax keep(c);
  // The first 16 bytes hold the name message, the other 96 the formatted clash text.
  GuestFrame frame(c, 112);
  const uint32_t message = frame.at(0), text = frame.at(16);
  guest_w32(kLinkRoleClash, 0);
  // A name heard in an earlier opening says nothing of this one's other machine: this opening
  // waits for the name again (a name that comes while the line opens still ends the wait).
  guest_w16(kLinkNameReceived, 0);
  line_popup(c, line_text(kLineTextStart, kLineTextStartSecond), 0xFFFFFFFFu, self);
  // Sound is switched off while the line opens, and the saved setting is put back near the end on
  // success and failure alike.
  const uint16_t sound = guest_r16(kSoundOn);
  call(c, kFeMusicFadeOut, self);
  call(c, kFeMusicClose, self);
  guest_w16(kSoundOn, 0);
  guest_w32(kLinkConnectionCount, 0);
  call(c, kLinkOpenLine, self);
  if (c.eax != 0) {
    // Both sides send first and then wait, so neither depends on the other to begin.
    line_send_name(c, message, self);
    line_wait_for(c, kLinkNameReceived, self);
    // The host sends the player list and sets the pending flag itself; the guest waits until that
    // flag is set on its side.
    if (guest_r32(kRaceHosting) != 0) {
      c.edx = 1;
      call(c, kLinkSendPlayerList, self);
      guest_w16(kLinkSettingsPending, 1);
    } else {
      line_wait_for(c, kLinkSettingsPending, self);
    }
  }
  uint32_t shown = 0;
  if (guest_r16(kLinkAbort) != 0) {
    guest_w16(kLinkModeWord, 0);
  } else if (guest_r16(kLinkModeWord) != 0) {
    call(c, kLinkSyncRaceSettings, self);
    // Tested again because the settings exchange can itself end the link; only a mode that
    // survives it counts as a connection.
    if (guest_r16(kLinkModeWord) != 0) {
      guest_w32(kLinkConnectionCount, guest_r32(kLinkConnectionCount) + 1);
      shown = line_text(kLineTextSuccess, kLineTextSuccessSecond);
    }
  }
  // A cancelled opening gets its own message and, having set the text, skips the clash and failure
  // messages below.
  if (shown == 0 && guest_r32(kLinkEscAbort) != 0) shown = line_text(kLineTextEsc, kLineTextEscSecond);
  if (shown == 0) {
    if (guest_r32(kLinkRoleClash) != 0) {
      const bool host = guest_r32(kRaceHosting) != 0;
      uint32_t clash = host ? kLineTextTwoHostsSecond : kLineTextTwoGuestsSecond;
      // With the flag set the text is a format that takes character values, so it is built in the
      // frame first; the other language's text is shown as it stands.
      if (guest_r16(kLanguageFlag) != 0) {
        if (host) {
          call_args(c, kRtSprintf, self, {text, kLineTextTwoHosts, 225, 132});
        } else {
          call_args(c, kRtSprintf, self, {text, kLineTextTwoGuests, 225});
        }
        clash = text;
      }
      line_popup(c, clash, 400, self);
    }
    shown = line_text(kLineTextFailed, kLineTextFailedSecond);
  }
  line_popup(c, shown, 200, self);
  guest_w16(kSoundOn, sound);
  call(c, kSndPlayMenuMusic, self);
  // An abort from this attempt has done its work once the mode is zero, and must not outlast it.
  if (guest_r16(kLinkModeWord) == 0) guest_w16(kLinkAbort, 0);
  c.eax = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kLinkModeWord)));
  ret(c);
}

// The outer loop: title and attract sequence, title picture, play mode screen and Control Central
// in normal mode; the name prompt and the network link screen in remote mode; and the title
// picture with its time-out.
#include "game/call_sites.h"
#include "game/flow/flow_calls.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"

namespace {
// Drives the session between start-up and exit, with kRemoteFlag choosing one of two loops. In
// normal mode the play mode screen's answer is carried into the next pass and decides whether the
// title sequence and picture come again or the loop ends. In remote mode a name must be accepted
// before the network screen is reached. Both share control_central_visit and game_title_picture.
constexpr uint32_t kOuterLoopSelf = kOuterLoop;
constexpr uint32_t kPlayControlCentral = 0, kPlayQuit = 1, kPlayTitle = 2;

bool outer_loop_second_language() { return guest_rs16(kLanguageFlag) != 0; }

// The series is reset before the screen opens and the configuration saved after it closes, so
// changes made during the visit are kept.
void control_central_visit(GuestCpuState& c) {
  call_regs(c, kRaceResetSeries, kOuterLoopSelf, 0, 0);
  call(c, kScrControlCentral, kOuterLoopSelf);
  call(c, kCfgSaveConfig, kOuterLoopSelf);
}

void normal_mode(GuestCpuState& c) {
  bool title_pending = true, config_pending = true;
  // 2 and 3 show the title picture and other values skip it. The first pass starts at 2 and moves
  // to 3 when the configuration loads.
  uint32_t picture = 2;
  for (;;) {
    if (title_pending) {
      call(c, kFeMusicFadeOut, kOuterLoopSelf);
      call(c, kFeMusicClose, kOuterLoopSelf);
      call(c, kFeTitleSequence, kOuterLoopSelf);
      // The configuration is loaded once, on the first pass; a later return to the title must not
      // reload it over the session's settings.
      if (config_pending) {
        call(c, kCfgLoadConfig, kOuterLoopSelf);
        if (c.eax == 1) picture = 3;
      }
      config_pending = false;
      title_pending = false;
      call(c, kSndPlayMusicNumber, kOuterLoopSelf);
      call(c, kFeMusicPrebuffer, kOuterLoopSelf);
    }
    if (picture == 2 || picture == 3) call_eax(c, kGameTitlePicture, kOuterLoopSelf, picture);
    const uint32_t r = call_eax(c, kScrPlayMode, kOuterLoopSelf, 0);
    // Answer 2 repeats both the title sequence and the picture, since it also lands in `picture`.
    // After Control Central `picture` is 0, so the play mode screen comes straight back.
    if (r == kPlayTitle) title_pending = true;
    if (r == kPlayControlCentral) {
      control_central_visit(c);
      picture = 0;
    } else {
      picture = r;
    }
    // Stands before the quit test, so quitting also leaves a game that is still linked.
    if (guest_r16(kLinkModeWord) != 0) call(c, kLinkLeaveGame, kOuterLoopSelf);
    if (picture == kPlayQuit) return;
    guest_loop_tick();
  }
}

void remote_mode(GuestCpuState& c) {
  const uint32_t loaded = call_eax(c, kCfgLoadConfig, kOuterLoopSelf, 0);
  call_eax(c, kGameTitlePicture, kOuterLoopSelf, loaded == 1 ? 3 : 2);
  if (call_eax(c, kLinkResetConnections, kOuterLoopSelf, 0) == 0)
    call_args(c, kDiagFatal, kOuterLoopSelf, {outer_loop_second_language() ? kMsgNoLinkSecond : kMsgNoLinkFirst});
  GuestFrame frame(c, 256);
  for (;;) {
    call_regs(c, kMenuPopupText, kOuterLoopSelf, kPlayerName, 0, kMsgNamePrompt, kPlayerName);
    // The low 16 bits carry the answer. Zero leads to the quit question, where a non-zero answer
    // ends remote mode and zero asks for the name again.
    if ((c.eax & 0xFFFF) != 0) break;
    uint32_t question = kMsgNamePrompt;
    if (outer_loop_second_language()) {
      call_args(c, kRtSprintf, kOuterLoopSelf, {frame.at(0), kMsgQuitSecond, kSecondLanguageMark});
      question = frame.at(0);
    }
    if ((call_eax(c, kMenuPopupChoose, kOuterLoopSelf, question) & 0xFFFF) != 0) return;
    guest_loop_tick();
  }
  for (;;) {
    call_regs(c, kScrLinkNetwork, kOuterLoopSelf, 0, 0, 0, 1);
    const uint32_t r = c.eax;
    if (r == 1) return;
    if (r == 0) {
      // Marks the race as linked before Control Central opens, because the launcher reads this
      // word to start the link handshake.
      guest_w32(rc(kRcLinked), 1);
      control_central_visit(c);
      if (guest_r16(kLinkModeWord) != 0) call(c, kLinkLeaveGame, kOuterLoopSelf);
    }
    guest_loop_tick();
  }
}
}  // namespace

void outer_loop(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (guest_r16(kRemoteFlag) != 0)
    remote_mode(c);
  else
    normal_mode(c);
  ret(c);
}

// Returns 1 on time-out, the key's code on a key press, or 0 on a mouse button. The tests run in
// that order on each pass, so the time-out wins when several hold at once.
void game_title_picture(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kGameTitlePicture;
  const uint32_t mode = c.eax;
  // The deadline is set before the picture is shown, so the time spent showing it counts towards
  // kTitleTimeout.
  call_args(c, kTickSetDeadline, self, {kTitleTimeout});
  call_regs(c, kFeShowPicture, self, kTitlePictureName, mode == 3 ? 3 : 1, 1);
  const bool remote = guest_r16(kRemoteFlag) != 0;
  // In remote mode, an aborted link whose mode word is still set is cleared here and reported once
  // over the picture.
  if (remote && guest_r16(kLinkModeWord) != 0 && guest_r16(kLinkAbort) != 0) {
    guest_w32(kLinkModeWord, 0);
    call_regs(c, kMenuPopupMessage, self, outer_loop_second_language() ? kMsgLinkEndedSecond : kMsgLinkEndedFirst,
              0xFFFFFFFFu);
  }
  uint32_t result;
  for (;;) {
    if (guest_r16(kMenuPointerVisible) != 0) {
      // The poll routine's address is read from a guest word on each pass, so a change of driver
      // takes effect at once.
      call(c, guest_r32(kMouseSlotPoll), self);
      guest_w16(kMenuMouseButtons, c.eax);
    }
    call(c, kFeMusicPump, self);
    if (call_args(c, kTickDeadlinePassed, self, {}) != 0) {
      result = 1;
      break;
    }
    const uint32_t key = call_eax(c, kMenuReadKey, kSiteTitlePictureKey, 0);
    if (key != 0) {
      result = key;
      break;
    }
    if (guest_r16(kMenuMouseButtons) != 0) {
      result = 0;
      break;
    }
    guest_loop_tick();
  }
  if (!remote) call_regs(c, kFeFadeOut, self, 0, 256);
  c.eax = result;
  ret(c);
}

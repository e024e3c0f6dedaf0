// The race session launcher: builds the race's configuration, seeds the random generators, sets up
// controls, mouse area and pacing, synchronises linked machines, chooses recording or playback,
// runs the race and writes its options and results back.
#include <array>
#include <cstring>

#include "game/flow/flow_calls.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_session.h"
#include "game/lib/crt/crt_format.h"
#include "game/race/replay/replay.h"
#include "host/runtime/log.h"

namespace {
// Runs one race from menu settings to written-back results, with arguments and results passed in
// the guest registers and shared state kept in guest memory words. game_run_race builds the
// configuration, passes it through the link exchange or a replay file, and only then derives the
// sound, track and random words from it, so that order must stay. A refused replay leaves early
// through refuse_replay, which gives back the art buffer and pacing already started.
// game_exchange_player_setups is a guest routine of its own, called from the launcher for live
// races; the two share kRaceLinkLost.
constexpr uint32_t kLauncherSelf = kGameRunRace;
constexpr uint32_t kLocalBytes = 2 * 80 + 8;  // two PlayerSetup blocks (75 bytes, padded), two results

int32_t launcher_setting(uint32_t offset) { return guest_rs16(rs(offset)); }
void launcher_copy_bytes(uint32_t to, uint32_t from, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) guest_w8(to + i, guest_r8(from + i));
}
// An index at or past kMaxPlayers, which includes a negative value read as unsigned, becomes
// player 0, so addresses computed from it stay inside the player tables.
uint32_t local_player() {
  const uint32_t p = guest_r32(kLocalPlayerIndex);
  return p < kMaxPlayers ? p : 0;
}

// A replay that cannot be played: the configuration is as it was before the replay was opened,
// the track art buffer that only the race would free is given back, the pacing stops and the
// launcher returns. `why` null: the refusal was logged where it was made.
void refuse_replay(GuestCpuState& c, const std::array<uint8_t, kRaceConfigBytes>* saved, uint32_t what,
                   const char* why) {
  if (why) host_log("replay: \"%s\" is not played: %s", crt_guest_text(what, 260).c_str(), why);
  // `saved` is null when the refusal comes before the snapshot was taken; the configuration is
  // untouched then and needs no restoring.
  if (saved)
    for (uint32_t i = 0; i < kRaceConfigBytes; ++i) guest_w8(kRaceConfig + i, (*saved)[i]);
  call(c, kReplayClearLoadedFlag, kLauncherSelf);
  call(c, kTrackFreeArtBuffer, kLauncherSelf);
  call(c, kRaceStopPacing, kLauncherSelf);
  // The normal end of game_run_race makes this call too; the early return never gets there.
  call(c, kKeyNumLockOff, kLauncherSelf);
}

// Recording, or playback of the replay named in the settings. False when the replay is refused.
bool choose_replay(GuestCpuState& c, int32_t replay_mode) {
  call(c, kReplayClearLoadedFlag, kLauncherSelf);
  if (replay_mode == 0) {
    call_eax(c, kReplaySetCommand, kLauncherSelf, 0);
    return true;
  }
  const uint32_t name = rs(kRsReplayName);
  // The name is checked before it is joined to the folder from path entry 8. The limit leaves one
  // byte of the settings field for the terminator.
  if (!flow_save_name_ok(name, kRsNameBytes - 1)) {
    refuse_replay(c, nullptr, name, "the replay name is not a file name in the replay folder");
    return false;
  }
  call_args(c, kRtSprintf, kLauncherSelf, {kReplayPlaybackPath, kReplayPathPattern, path_entry(8), name});
  // Mode 1 gives command 4, mode 2 gives 5, and the remaining non-zero modes, 3 among them, give
  // 8.
  call_eax(c, kReplaySetCommand, kLauncherSelf, replay_mode == 1 ? 4 : replay_mode == 2 ? 5 : 8);
  // The snapshot has to precede the read, which writes over the configuration in place; both
  // refusals below restore from it.
  std::array<uint8_t, kRaceConfigBytes> saved{};
  for (uint32_t i = 0; i < kRaceConfigBytes; ++i) saved[i] = guest_r8(kRaceConfig + i);
  call(c, kReplayReadRaceConfig, kLauncherSelf);
  // The read refuses a file it cannot open or whose configuration is damaged, says why, and
  // leaves the configuration before it in place, which need not be a race's (at the program's
  // first race it is none): no race is set up from it.
  if (guest_r32(kReplayPendingCommand) == kReplayCommandMissing) {
    refuse_replay(c, &saved, kReplayPlaybackPath, nullptr);
    return false;
  }
  // An empty string means the configuration is accepted. By now the replay's values have replaced
  // the old ones, so a fault must hand over the snapshot.
  const char* fault = replay_config_fault();
  if (*fault) {
    refuse_replay(c, &saved, kReplayPlaybackPath, fault);
    return false;
  }
  return true;
}

// When the wait returns 0 the link counts as lost and kRaceHandshake is not written. The launcher
// still goes on: the setup exchange sees kRaceLinkLost and copies only the local setup.
void link_start(GuestCpuState& c) {
  call(c, kLinkClearTimedEvents, kLauncherSelf);
  call_eax(c, kLinkStartWait, kLauncherSelf, 0xFFFFFFFFu);
  if (call_eax(c, kLinkWaitAllPlayers, kLauncherSelf, 2) == 0) {
    guest_w32(kRaceLinkLost, 1);
    return;
  }
  guest_w32(kRaceHandshake, call_eax(c, kLinkSyncRaceStart, kLauncherSelf, 0));
}

void write_back_options(GuestCpuState& c, uint32_t results) {
  // In low resolution a view set above 1 is lowered to 1 before the copies, so a value of 3
  // reaches both the event copy and the settings as 1.
  if (guest_r32(kRaceLowResolution) != 0 && guest_r8(kRaceViewSetByte) > 1) guest_w8(kRaceViewSetByte, 1);
  call_regs(c, kViewGetState, kLauncherSelf, results, results + 4);
  const uint32_t layout = guest_r32(results);
  guest_w16(kEventDisplayCopy + 0, layout);
  guest_w16(rs(kRsLayout), layout);
  // The order of this array is the order of the 16-bit words it fills: entry 2 goes to
  // kEventDisplayCopy + 6 and to kRsViewSet + 4. Reordering it would swap options.
  const uint32_t bytes[4] = {kRaceViewSetByte, kRaceDetailByte, kRaceOptionByte787, kRacePlainSkyByte};
  for (uint32_t i = 0; i < 4; ++i) {
    guest_w16(kEventDisplayCopy + 2 + 2 * i, guest_r8(bytes[i]));
    guest_w16(rs(kRsViewSet + 2 * i), guest_r8(bytes[i]));
  }
}
}  // namespace

void game_run_race(GuestCpuState& c) {
  KeepRegisters keep(c);
  // Both arguments are taken before the first guest call, because the calls reuse these registers
  // for their own arguments and results.
  const uint32_t argc = c.eax, argv = c.edx;
  GuestFrame frame(c, kLocalBytes);
  const uint32_t p = frame.at(0), q = frame.at(80), results = frame.at(160);
  call_regs(c, kGameConfigureRace, kLauncherSelf, p, q);

  guest_w32(kOnRoadSurface, 0);
  // The clear comes first, since kRaceHighResolution is the first of the four words and is set
  // again just below.
  for (uint32_t i = 0; i < 16; i += 4) guest_w32(kRaceHighResolution + i, 0);
  const bool high = launcher_setting(kRsResolution) == 0;
  guest_w32(kRaceHighResolution, high ? 1 : 0);
  guest_w32(kRaceLowResolution, high ? 0 : 1);
  // The race works on one-byte copies of these 16-bit settings; write_back_options widens them
  // back after the race, the layout excepted, which it takes from the view state.
  guest_w8(kRaceLayoutByte, guest_r8(rs(kRsLayout)));
  guest_w8(kRaceDetailByte, guest_r8(rs(kRsDetail)));
  guest_w8(kRacePlainSkyByte, guest_r8(rs(kRsPlainSky)));
  guest_w8(kRaceOptionByte787, guest_r8(rs(kRsOption126)));
  guest_w8(kRaceViewSetByte, guest_r8(rs(kRsViewSet)));

  call_eax(c, kRtSrand, kLauncherSelf, call_eax(c, kRtTime, kLauncherSelf, 0));
  for (uint32_t i = 0; i < kSysRandomWords; ++i) {
    const uint32_t a = call_eax(c, kRtRand, kLauncherSelf, 0);
    const uint32_t b = call_eax(c, kRtRand, kLauncherSelf, 0);
    // Each word is the product of two draws, wrapped to 32 bits, so the table uses up 2 *
    // kSysRandomWords values of the sequence seeded above.
    guest_w32(kSysRandomState + 4 * i, a * b);
  }
  call(c, kCtlResetAllInputRings, kLauncherSelf);
  // Both areas cover the bottom 20 lines and leave a tenth of the width free at each side: 64 of
  // 640 and 460 to 480, or 32 of 320 and 180 to 200.
  if (high)
    call_args(c, kMouseSetArea, kLauncherSelf, {64, 460, 576, 480});
  else
    call_args(c, kMouseSetArea, kLauncherSelf, {32, 180, 288, 200});
  call(c, kGameSetKeyBindings, kLauncherSelf);
  // The devices must be in `p` before the exchange hands it on; the loop after kRaceChooseCars
  // copies each player's devices back out of the configuration.
  launcher_copy_bytes(p + kPsDevices, kPlayerDevices + kPlayerDevicesBytes * local_player(), kPlayerDevicesBytes);

  const int32_t replay_mode = launcher_setting(kRsReplayMode);
  if (argc >= 2 && replay_mode == 0) {
    // The field holds 10 bytes: a longer name is cut there.
    const uint32_t name = guest_r32(argv + 4);
    // With 10 bytes, indices 0 to 8 take characters and index 9 is forced to zero. A shorter name
    // stops at its own zero and leaves the rest of the field as it was.
    for (uint32_t i = 0; i < kRcTrackNameBytes; ++i) {
      const uint8_t ch = i + 1 < kRcTrackNameBytes ? guest_r8(name + i) : 0;
      guest_w8(rc(kRcTrackName) + i, ch);
      if (ch == 0) break;
    }
  }
  call(c, kTrackAllocArtBuffer, kLauncherSelf);
  call(c, kRaceStartPacing, kLauncherSelf);

  // Cleared before link_start, which may set it, so a loss in an earlier race does not carry over.
  guest_w32(kRaceLinkLost, 0);
  // Read before the exchange or a replay can rewrite the configuration; the check after the race
  // relies on this earlier value.
  const bool linked = guest_r32(rc(kRcLinked)) == 1;
  if (linked && replay_mode == 0) link_start(c);
  if (launcher_setting(kRsSegment) == 0) call_regs(c, kMemFillWords, kLauncherSelf, rc(kRcProfiles), 99, 0, 9);
  call(c, kGameSetOpponentRanks, kLauncherSelf);
  // The stamp is written before the exchange and the replay read, because the random generator is
  // seeded from whatever stamp the configuration holds after them. A playback thus uses the
  // replay's stamp.
  call_eax(c, kRtTime, kLauncherSelf, rc(kRcTimeStamp));
  if (replay_mode == 0) call_eax(c, kGameExchangePlayerSetups, kLauncherSelf, p);
  if (!choose_replay(c, replay_mode)) {
    c.eax = 0;
    ret(c);
    return;
  }

  const uint32_t local = player_setup(local_player());
  const int32_t sound_flag = guest_rs16(kSoundFlagWord);
  guest_w32(local + kPsVolume31, static_cast<uint32_t>(sound_flag != 0 ? launcher_setting(kRsVolume112) : 0));
  guest_w32(local + kPsVolume35, static_cast<uint32_t>(sound_flag != 0 ? launcher_setting(kRsVolume108) : 0));
  guest_w32(local + kPsSoundFlag, static_cast<uint32_t>(sound_flag));
  const auto track = static_cast<int32_t>(guest_r32(rc(kRcTrack)));
  // Either word being non-zero forces the track word to 1, whatever the table holds. Otherwise
  // track 3 reads the word at kRcTrackWords + 12, and a number out of range also gives 1.
  const bool variant = guest_r32(rc(kRcWord796)) != 0 || guest_r32(rc(kRcWord800)) != 0;
  // The track number indexes nine words; a live race's comes from the checked settings.
  const uint32_t track_word = track >= 0 && track < static_cast<int32_t>(kTrackCount)
                                  ? guest_r32(rc(kRcTrackWords) + 4 * static_cast<uint32_t>(track))
                                  : 1;
  guest_w32(kRaceTrackWord, variant ? 1 : track_word);
  guest_w32(local + kPsSoundDevice, static_cast<uint32_t>(launcher_setting(kRsSoundDevice)));

  const uint32_t t = guest_r32(rc(kRcTimeStamp));
  // Setting the low bit keeps both values odd and so never zero, even when 3 * t wraps. A stamp of
  // 1000 gives multiplier 1001 and state 3001.
  guest_w32(kRandomMultiplier, t | 1u);
  guest_w32(kRandomState, (3u * t) | 1u);
  call(c, kRaceChooseCars, kLauncherSelf);
  const auto players = static_cast<int32_t>(guest_r32(rc(kRcPlayers)));
  // The count comes from the configuration, so it is capped at kMaxPlayers; zero or a negative
  // count copies nothing.
  for (int32_t i = 0; i < players && i < static_cast<int32_t>(kMaxPlayers); ++i) {
    const auto pl = static_cast<uint32_t>(i);
    launcher_copy_bytes(kPlayerDevices + kPlayerDevicesBytes * pl, player_setup(pl) + kPsDevices, kPlayerDevicesBytes);
  }
  // Overwrites only the first four bytes of the name, and must do so before kTrackSetName reads
  // it.
  if (guest_r32(rc(kRcWord800)) != 0 && launcher_setting(kRsTrack) == 3 && track == 3)
    launcher_copy_bytes(rc(kRcTrackName), kTrackNamePrefix, 4);
  call_eax(c, kTrackSetName, kLauncherSelf, rc(kRcTrackName));
  if ((guest_r32(rc(kRcFlags)) & 8) != 0) {
    guest_w32(rc(kRcSpeedLevel), 3);
    call(c, kRaceSetStepPacing, kLauncherSelf);
  }
  call(c, kLinkMarkAbsentPlayers, kLauncherSelf);

  call_args(c, kTickService, kLauncherSelf, {0});
  call(c, kRaceMain, kLauncherSelf);
  call_args(c, kTickService, kLauncherSelf, {0});
  call(c, kRaceStopPacing, kLauncherSelf);

  write_back_options(c, results);
  // A live race that began linked but finds the link mode word at 0 ends with code 2. This is set
  // before the end word is copied and the results are finalised from it.
  if (guest_r16(kLinkModeWord) == 0 && linked && replay_mode == 0) guest_w16(kRaceEndWord, 2);
  guest_w16(kRaceEndCopy, guest_r16(kRaceEndWord));
  call_eax(c, kRaceFinaliseResults, kLauncherSelf, static_cast<uint32_t>(guest_rs16(kRaceEndWord)));
  if (launcher_setting(kRsMusicOn) != 0) {
    call(c, kFeMusicFadeOut, kLauncherSelf);
    call(c, kFeMusicClose, kLauncherSelf);
  }
  call(c, kKeyNumLockOff, kLauncherSelf);
  // The caller gets 1 only for replay mode 3 that reached kReplayStateEnd; other races and refused
  // replays give 0.
  c.eax = replay_mode == 3 && guest_r32(kRaceStateWord) == kReplayStateEnd ? 1 : 0;
  ret(c);
}

void game_exchange_player_setups(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kGameExchangePlayerSetups;
  const uint32_t p = c.eax;
  // The configuration still says linked while the mode word has gone to 0. In an unlinked race
  // this is false, so the steps below are not cut short.
  auto link_dropped = [] { return guest_r16(kLinkModeWord) == 0 && guest_r32(rc(kRcLinked)) == 1; };
  if (guest_r32(kRaceLinkLost) != 0) {
    call_regs(c, kLinkCopyPlayerSetup, self, kRaceConfig, p);
    ret(c);
    return;
  }
  // The two sides work in opposite order: this one sends its setup and then receives the race's,
  // while the host collects setups and then sends. A drop after the first step skips the second,
  // which would have no partner.
  if (guest_r32(kRaceHosting) == 0) {
    call(c, kFeMusicPump, self);
    call_eax(c, kLinkSendPlayerSetup, self, p);
    if (!link_dropped()) call_eax(c, kLinkReceiveRaceSetup, self, kRaceConfig);
  } else {
    call_regs(c, kLinkCollectPlayerSetups, self, kRaceConfig, p);
    if (!link_dropped()) call_eax(c, kLinkSendRaceSetup, self, kRaceConfig);
  }
  if (link_dropped()) guest_w32(kRaceLinkLost, 1);
  ret(c);
}

// Building the race configuration from the settings: race-wide fields, the link-dependent values,
// the memory-driven settings, the local player's set-up and its opponent copy; the opponent ranks
// and the car-choice tables.
#include "game/flow/flow_race_config.h"

#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "host/runtime/routine.h"

namespace {
// The bounds for memory_settings. Values equal to a bound differ by test: 358400 and 4700000 count
// as not below, while 4930191 and 5989435 still belong to the range they close.
constexpr int32_t kFirstFigureLimit = 358400;
constexpr int32_t kLowFigure = 4700000;
constexpr int32_t kMiddleFigure = 4930191;
constexpr int32_t kHighFigure = 5989435;
constexpr uint32_t kFlagBit2 = 4;

// Settings are signed 16-bit words widened to 32 bits, so a stored 0xFFFF reaches the
// configuration as -1.
int32_t race_config_setting(uint32_t offset) { return guest_rs16(rs(offset)); }
void put(uint32_t address, int32_t v) { guest_w32(address, static_cast<uint32_t>(v)); }

// The table routine replaces only the low half of eax, so the answer is cut to 16 bits and
// sign-extended. The call overwrites c.eax, so callers must have saved what they need from it.
int32_t map_choice(GuestCpuState& c, int32_t index) {
  c.eax = static_cast<uint32_t>(index);
  call(c, kGameMapCarChoice, kGameConfigureRace);
  return static_cast<int16_t>(c.eax & 0xFFFF);
}

// Lowers the settings themselves, not the race copy. The second figure changes something only
// while the resolution setting is 0: 4800000 sets resolution 1 and clears the view set, but leaves
// the sound device alone.
void memory_settings() {
  if (static_cast<int32_t>(guest_r32(kMemFigureFirst)) < kFirstFigureLimit) guest_w16(rs(kRsSound116), 0);
  const auto f = static_cast<int32_t>(guest_r32(kMemFigureSecond));
  if (f < kLowFigure) {
    if (race_config_setting(kRsResolution) == 0) {
      guest_w16(rs(kRsViewSet), 0);
      guest_w16(rs(kRsSound116), 0);
      guest_w16(rs(kRsResolution), 1);
      guest_w16(rs(kRsSoundDevice), 1);
      guest_w16(rs(kRsOption126), 1);
      guest_w32(kLowMemoryWord, 1);
      return;
    }
  } else if (f <= kMiddleFigure) {
    if (race_config_setting(kRsResolution) == 0) {
      guest_w16(rs(kRsResolution), 1);
      guest_w16(rs(kRsViewSet), 0);
      return;
    }
  }
  // Takes effect only for figures 4930192 to 5989435: lower ones have either returned above or
  // have a non-zero resolution.
  if (f <= kHighFigure && race_config_setting(kRsSoundDevice) == 0 && race_config_setting(kRsResolution) == 0) guest_w16(rs(kRsSoundDevice), 1);
}
}  // namespace

// Fills the block at eax from the settings, then derives the one at edx from it. Both addresses
// are taken first because map_choice reuses eax.
void game_configure_race(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t p = c.eax, q = c.edx;
  put(rc(kRcSegment), race_config_setting(kRsSegment));
  put(rc(kRcTrack), race_config_setting(kRsTrack));
  put(rc(kRcRaceType), race_config_setting(kRsRaceType));
  put(rc(kRcSetting52), race_config_setting(kRsSetting142));
  put(rc(kRcLaps), race_config_setting(kRsLaps));
  put(rc(kRcSpeedLevel), 1);
  put(rc(kRcSegmentChoice), race_config_setting(kRsSegmentChoice));
  const uint32_t flags = guest_r32(kRaceFlagsWord);
  guest_w32(rc(kRcFlags), flags);

  const bool linked = guest_r16(kLinkModeWord) != 0;
  if (linked) {
    put(kRaceHosting, race_config_setting(kRsNetworkGame));
    put(rc(kRcLinked), 1);
    put(rc(kRcPlayers), guest_rs16(kLinkPlayerCount));
    put(kLocalPlayerIndex, guest_rs16(kLinkLocalPlayer));
    put(kWatchedCarIndex, guest_rs16(kLinkLocalPlayer));
  } else {
    put(kRaceHosting, 1);
    put(rc(kRcLinked), 0);
    put(rc(kRcPlayers), 1);
    put(kLocalPlayerIndex, 0);
    put(kWatchedCarIndex, 0);
  }

  const auto type = static_cast<int32_t>(guest_r32(rc(kRcRaceType)));
  const auto track = static_cast<int32_t>(guest_r32(rc(kRcTrack)));
  // Types 2 and 3 race eight cars, type 0 one, the others two. For example, type 1 on track 1 with
  // flag bit 2 clear gives cars 2, six 6 and solo 1, or solo 0 when linked; on track 3 both extras
  // stay 0.
  int32_t cars = 2, solo = 0, six = 0;
  if (type == 2 || type == 3) {
    cars = 8;
  } else if (type == 0) {
    cars = 1;
  } else if ((flags & kFlagBit2) == 0 && track <= 2) {
    six = 6;
    solo = linked ? 0 : 1;
  }
  put(rc(kRcRacingCars), cars);
  put(rc(kRcOpenRoadSolo), solo);
  put(rc(kRcOpenRoadSix), six);

  // Must run before the sound settings are read below, or the player's block would get the values
  // from before the reduction.
  memory_settings();

  const int32_t sound_flag = guest_rs16(kSoundFlagWord);
  if (sound_flag != 0) {
    put(p + kPsSound47, race_config_setting(kRsSound116));
    put(p + kPsVolume31, race_config_setting(kRsVolume112));
    put(p + kPsVolume35, race_config_setting(kRsVolume108));
    put(p + kPsSoundFlag, sound_flag);
  } else {
    for (uint32_t f : {kPsSound47, kPsVolume31, kPsVolume35, kPsSoundFlag}) put(p + f, 0);
  }
  guest_w32(p + kPsWord27, guest_r32(kPlayerWord30a));
  put(p + kPsSoundDevice, race_config_setting(kRsSoundDevice));
  // The name field holds 9 bytes: the copy stops there and is always ended.
  for (uint32_t i = 0; i < kPlayerNameBytes; ++i) {
    const uint8_t ch = i + 1 < kPlayerNameBytes ? guest_r8(kPlayerName + i) : 0;
    guest_w8(p + kPsName + i, ch);
    // A short name leaves the rest of the field as it was, and the block copy below carries those
    // bytes along.
    if (ch == 0) break;
  }
  put(p + kPsCar, map_choice(c, race_config_setting(kRsCarChoice)));
  put(p + kPsSetting132, race_config_setting(kRsSetting132));
  // Stored inverted: a setting of 0 gives 1, any other value gives 0.
  const int32_t zero134 = race_config_setting(kRsSetting134) == 0 ? 1 : 0;
  const int32_t zero144 = race_config_setting(kRsSetting144) == 0 ? 1 : 0;
  put(p + kPsSetting134Zero, zero134);
  put(kPsCopy134, zero134);
  put(p + kPsSetting144Zero, zero144);
  put(kPsCopy144, zero144);

  // The copy comes after the player's fields are complete and before the opponent's own values,
  // which it would otherwise overwrite. Bytes not set here, such as the devices, pass on as the
  // caller left them.
  for (uint32_t i = 0; i < kPlayerSetupBytes; ++i) guest_w8(q + i, guest_r8(p + i));
  put(q + kPsWord63, 0);
  put(q + kPsWord67, 0);
  put(q + kPsCar, map_choice(c, race_config_setting(kRsOpponentCar)));

  guest_w8(kConfigByteTarget, guest_r8(kConfigByteSource));
  put(rc(kRcFlagsClear4), (flags & kFlagBit2) == 0 ? 1 : 0);
  put(rc(kRcSetting164), race_config_setting(kRsSetting164));
  ret(c);
}

// Ranks are indexed by slot and hold a position from 0. Race types other than 2 and 3 write only
// slots 0 and 1.
void game_set_opponent_ranks(GuestCpuState& c) {
  const uint32_t ranks = rc(kRcRanks);
  const int32_t type = race_config_setting(kRsRaceType);
  if (type == 2 || type == 3) {
    bool series = false;
    for (uint32_t t = 0; t < kTrackCount; ++t) series = series || guest_r16(kTracksCompleted + 2 * t) != 0;
    if (race_config_setting(kRsSegment) != 0) {
      for (uint32_t k = 0; k < kMaxPlayers; ++k) {
        // The table lists slots by position: if entry 0 holds 3, slot 3 gets rank 0. A slot that
        // is not listed keeps its old rank, and one listed twice keeps the later position.
        const uint32_t slot = guest_r16(kResultOrder + 2 * k);
        if (slot < kMaxPlayers) guest_w32(ranks + 4 * slot, k);  // a slot number outside 0..7 is not a slot
      }
    } else if (type == 3 && series) {
      uint32_t order[kMaxPlayers];
      for (uint32_t k = 0; k < kMaxPlayers; ++k) order[k] = k;
      bool swapped = true;
      while (swapped) {
        swapped = false;
        for (uint32_t k = 0; k + 1 < kMaxPlayers; ++k) {
          // Sorts slots by falling points. The strict comparison keeps ties in slot order and lets
          // the loop end, since equal neighbours would otherwise swap forever. Points 10, 30, 20
          // and then zeros give order 1, 2, 0, so slot 0 gets rank 2.
          if (guest_rs16(kSeriesPoints + 2 * order[k]) < guest_rs16(kSeriesPoints + 2 * order[k + 1])) {
            const uint32_t t = order[k];
            order[k] = order[k + 1];
            order[k + 1] = t;
            swapped = true;
          }
        }
        guest_loop_tick();
      }
      for (uint32_t k = 0; k < kMaxPlayers; ++k) guest_w32(ranks + 4 * order[k], k);
    } else {
      const uint32_t fixed[kMaxPlayers] = {7, 6, 2, 3, 4, 5, 1, 0};
      for (uint32_t k = 0; k < kMaxPlayers; ++k) guest_w32(ranks + 4 * k, fixed[k]);
    }
  } else {
    guest_w32(ranks + 0, 7);
    guest_w32(ranks + 4, 6);
  }
  ret(c);
}

// The whole of eax is the index and must be 0 to 15, the extent of the table; its upper half
// remains in the result.
void game_map_car_choice(GuestCpuState& c) {
  guest_set_low16(c.eax, guest_r16(kCarChoiceTable + 2 * c.eax));
  ret(c);
}

void game_map_car_entry(GuestCpuState& c) {
  guest_set_low16(c.eax, guest_r16(kCarEntryTable + 2 * c.eax));
  ret(c);
}

#pragma once
// A short lockstep race for the linked-play tests: every player's keys follow a fixed script of
// its own, the controls' own reading turns them into control words, the link code's tick and step
// move them through the input rings. What a step took (every player's word and both-flags) is
// recorded and hashed, so two programs of one race can be compared with each other and with the
// same race run in one program without a link (the reference).
#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/link/session/link_calls.h"
#include "game/link/session/link_session.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/scheduler.h"

namespace lockstep_race {

constexpr uint32_t kRaceWords = 40;     // control ticks of the race (fewer than the ring's 64 slots)
constexpr uint32_t kRacePrimed = 2;     // slots the race's preparation primes at delay 0
constexpr uint32_t kRaceSteps = kRaceWords + kRacePrimed;
constexpr uint32_t kRaceKeyScan = 0x40;  // the scripted keys' scan codes: 0x40 + control slot
constexpr uint32_t kRaceKeySlots = 8;    // left, right, accelerate, brake, up, down, handbrake, horn
// The three keys held together that give a car with a manual gearbox both gear flags at once.
constexpr uint32_t kRaceBothGearsScans[3] = {0x30, 0x13, 0x11};
constexpr uint32_t kRaceMostPlayers = 8;

// The keys each player holds at control tick k: a fixed pattern of its own per player.
inline uint32_t race_keys(uint32_t player, uint32_t k) {
  uint32_t x = (k + 1) * 2654435761u ^ (player + 1) * 40503u;
  x ^= x >> 13;
  uint32_t keys = x & 0xFF;
  if ((k + player) % 7 == 0) keys |= 0x100;  // the both-gears keys now and then: the step's both-flags path
  return keys;
}

// One step as a program took it: every player's word and both-flags.
struct StepRecord {
  uint32_t word[kRaceMostPlayers];
  uint32_t both[kRaceMostPlayers];
  bool operator==(const StepRecord& o) const {
    for (uint32_t p = 0; p < kRaceMostPlayers; ++p) {
      if (word[p] != o.word[p] || both[p] != o.both[p]) return false;
    }
    return true;
  }
};
using RaceLog = std::array<StepRecord, kRaceSteps>;

inline std::string race_text(const StepRecord& s) {
  char t[96];
  std::snprintf(t, sizeof t, "%08X %08X %08X / %u %u %u", s.word[0], s.word[1], s.word[2], s.both[0], s.both[1],
                s.both[2]);
  return t;
}
inline uint64_t race_hash(const StepRecord& s, uint64_t h) {
  for (uint32_t p = 0; p < kRaceMostPlayers; ++p) {
    for (uint32_t v : {s.word[p], s.both[p]}) {
      h ^= v;
      h *= 0x100000001B3ull;
    }
  }
  return h;
}
constexpr uint64_t kRaceHashStart = 0xCBF29CE484222325ull;
inline uint64_t race_log_hash(const RaceLog& log) {
  uint64_t h = kRaceHashStart;
  for (const StepRecord& s : log) h = race_hash(s, h);
  return h;
}

// The race's guest side, for a fixture that calls routines as the game does.
class LockstepRacer {
 public:
  virtual ~LockstepRacer() = default;
  // Calls the routine at `address` with stack arguments (registers as set on the running thread);
  // answers eax.
  virtual uint32_t race_call(uint32_t address, std::initializer_list<uint32_t> args = {}) = 0;

  // The race's words the race's preparation sets for `players` racers: this machine's role and
  // number, the rings reset, primed and in use, the players' devices and gearboxes, the key
  // bindings. The link mode and the connections are the caller's.
  void race_prepare(uint32_t players, bool host, uint32_t local) {
    guest_w16(rs(130), host ? 1 : 0);
    guest_w32(kRaceHosting, host ? 1 : 0);
    guest_w16(kLinkAbort, 0);
    guest_w16(kLinkWatchOnly, 0);
    guest_w16(rs(kRsRaceType), 1);
    guest_w16(kLinkPlayerList + kPlRacers, static_cast<uint16_t>(players));
    guest_w16(kLinkPlayerList + kPlWatchers, 0);
    guest_w16(kLinkPlayerList + kPlReceiver, static_cast<uint16_t>(local));
    guest_w32(kLocalPlayerIndex, local);
    guest_w32(rc(kRcPlayers), players);
    guest_w32(rc(kRcRacingCars), players);
    guest_w32(kLinkDelaySetting, 0);
    for (uint32_t a : {kRaceTimerTick, kTimerHold, kPacingStop}) guest_w32(a, 0);
    for (uint32_t p = 0; p < kLinkMaxRacers; ++p) guest_w16(kLinkOutFlags + 2 * p, 0);
    GuestCpuState& c = *guest_running;
    for (uint32_t p = 0; p < kLinkMaxRacers; ++p) {
      c.eax = link_ring(p);
      race_call(kCtlResetInputRing);
      c.eax = link_ring(p);
      race_call(kCtlPrimeInputRing);
      guest_w32(link_race_time(p), 0);
    }
    for (uint32_t p = 0; p < players; ++p) guest_w32(link_ring(p) + kRingInUse, 1);
    for (uint32_t p = 0; p < players; ++p) {
      for (uint32_t d = 0; d < 3; ++d) guest_w32(kPlayerDevices + kPlayerDevicesBytes * p + 4 * d, 0);
      guest_w8(kPlayerTransmission + kPlayerSetupBytes * p, 1);
    }
    for (uint32_t s = 0; s < kRaceKeySlots; ++s) guest_w32(kKeyBindings + 4 * s, kRaceKeyScan + s);
  }
  static void race_hold_keys(uint32_t keys) {
    for (uint32_t s = 0; s < kRaceKeySlots; ++s) guest_w8(kKeyStateTable + kRaceKeyScan + s, (keys >> s) & 1);
    for (uint32_t scan : kRaceBothGearsScans) guest_w8(kKeyStateTable + scan, (keys >> kRaceKeySlots) & 1);
  }
  // The controls' reading of `player`'s word at tick k.
  uint32_t race_read_word(uint32_t player, uint32_t k) {
    race_hold_keys(race_keys(player, k));
    return race_call(kCtlReadDrivingControls) & 0xFFFF;
  }
  // Step s as the race takes it (waits in the link code until every player's word is in).
  StepRecord race_take_step(uint32_t s, uint32_t players) {
    GuestCpuState& c = *guest_running;
    c.eax = 2 * s;
    race_call(kLinkWaitTickControls);
    StepRecord r{};
    for (uint32_t p = 0; p < players; ++p) {
      r.word[p] = guest_r32(kStepControlWords + 4 * p);
      r.both[p] = guest_r32(kLinkBothFlags + 4 * p);
    }
    return r;
  }
  void race_tick_controls(uint32_t player, uint32_t k) {
    race_hold_keys(race_keys(player, k));
    race_call(kLinkTickControls);
  }

  // The same race in one program without a link: every script's words straight into the rings,
  // taken by the same step (the first kRaceWords steps of the log).
  RaceLog race_reference(uint32_t players) {
    RaceLog log{};
    GuestCpuState& c = *guest_running;
    guest_w16(kLinkModeWord, 0);
    guest_w32(rc(kRcLinked), 0);
    guest_w32(kLinkedPlay, 0);
    race_prepare(players, true, 0);
    for (uint32_t k = 0; k < kRaceWords; ++k) {
      for (uint32_t p = 0; p < players; ++p) {
        guest_w32(kLocalPlayerIndex, p);
        const uint32_t w = race_read_word(p, k);
        c.eax = link_ring(p);
        c.edx = w;
        race_call(kLinkRingPut);
      }
      guest_w32(kLocalPlayerIndex, 0);
      log[k] = race_take_step(k, players);
    }
    return log;  // unprimed without a link: word k is step k's, and the steps end with the words
  }
};

// The reference's steps as a linked program takes them: shifted by the primed slots, neutral
// words first.
inline RaceLog race_shifted(const RaceLog& ref, uint32_t players) {
  RaceLog out{};
  for (uint32_t s = 0; s < kRaceSteps; ++s) {
    for (uint32_t p = 0; p < players; ++p) {
      if (s < kRacePrimed) {
        out[s].word[p] = kControlNeutral;
      } else {
        out[s].word[p] = ref[s - kRacePrimed].word[p];
        out[s].both[p] = ref[s - kRacePrimed].both[p];
      }
    }
  }
  return out;
}

// The script is not flat: the words change from tick to tick, the players differ and the
// both-flags come now and then.
inline bool race_lively(const RaceLog& ref, uint32_t players) {
  uint32_t changes = 0, boths = 0;
  for (uint32_t s = 1; s < kRaceWords; ++s) changes += ref[s].word[0] != ref[s - 1].word[0] ? 1 : 0;
  for (uint32_t s = 0; s < kRaceWords; ++s) {
    for (uint32_t p = 0; p < players; ++p) boths += ref[s].both[p];
  }
  bool differ = true;
  for (uint32_t p = 1; p < players; ++p) differ = differ && ref[0].word[0] != ref[0].word[p];
  return changes > kRaceWords / 2 && boths > 0 && differ;
}

}  // namespace lockstep_race

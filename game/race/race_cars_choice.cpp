// The choice of a race's cars: one model value per car slot for the players, the opponents, the
// police car of a pursuit race and the traffic.
#include "game/race/race_cars_internal.h"
#include "host/runtime/arith.h"
#include "host/runtime/log.h"

namespace {

constexpr uint32_t kChoiceSelf = kRaceChooseCars;
constexpr uint32_t kChoiceTakenWords = 30;
// Every state of the race generator has come round after this many draws: a traffic model not
// drawn by then is never drawn.
constexpr uint32_t kChoiceDrawLimit = 0x10000;

// Reads the chosen model from the setup block of player p, not from the car record, so it works
// before any car has been built.
uint32_t choice_player_car(uint32_t p) { return guest_r32(player_setup(p) + kPsCar); }

// Every choice in this file is stored through here, so a slot of nine or more stops the race
// instead of writing past the table. The value carries more than a model: car_load_model decodes
// its hundreds.
void choice_set(uint32_t slot, int32_t value) {
  if (slot >= kCarTableEntries) host_fatal("race: car choice for slot %u, past the race's nine car slots", slot);
  guest_w32(kRaceCarModels + 4 * slot, x86_u32(value));
}

// One step of the race generator; answers a traffic model 0..11.
uint32_t choice_draw() {
  // The middle 16 bits of the product serve as a fraction of 65536, scaled to the model count.
  // With 12 models, 0x8000 gives 6 and 0xFFFF gives 786420 >> 16 = 11, so the result never reaches
  // the count.
  const uint32_t product = game_random_step();
  return (((product >> 8) & 0xFFFF) * kTrafficModels) >> 16;
}

// The routine takes and answers in eax. Only the low 16 bits are the answer, sign-extended, so a
// negative choice stays negative.
int32_t choice_map(GuestCpuState& c, int32_t choice) {
  c.eax = x86_u32(choice);
  call(c, kGameMapCarChoice, kChoiceSelf);
  return static_cast<int16_t>(c.eax & 0xFFFF);
}

// Gives the slots from `first` on a different traffic model each. A zeroed table on the guest
// stack marks the models already taken, and a draw that hits a marked one is repeated. The table
// lasts for one call only, and a count of 0 or less draws nothing.
void choice_traffic(GuestCpuState& c, int32_t first, int32_t count) {
  GuestFrame taken(c, 4 * kChoiceTakenWords);
  c.eax = taken.at(0);
  c.ecx = kChoiceTakenWords;
  c.edx = 0;
  call(c, kMemFillWords, kChoiceSelf);
  for (int32_t slot = first; slot < first + count; ++slot) {
    if (slot < 0 || slot >= static_cast<int32_t>(kCarTableEntries))
      host_fatal("race: traffic car for slot %d, past the race's nine car slots", slot);
    uint32_t r = 0;
    uint32_t draws = 0;
    for (;;) {
      r = choice_draw();
      if (guest_r32(taken.at(4 * r)) == 0) break;
      if (++draws == kChoiceDrawLimit)
        host_fatal("race: no traffic model left for slot %d after %u draws of the race's generator", slot,
                   kChoiceDrawLimit);
      guest_loop_tick();
    }
    guest_w32(taken.at(4 * r), 1);
    choice_set(static_cast<uint32_t>(slot), static_cast<int32_t>(r));
  }
}

// The three models that race type 3 cycles through for the local player's model 0..7.
bool choice_group(uint32_t model, int32_t group[3]) {
  // Being unsigned, the test also turns away a negative model before it can index the table.
  if (model > 7) return false;
  // The group is picked by the address held in the guest's table; one that matches none of the
  // three groups answers false, leaving `group` untouched.
  const uint32_t target = guest_r32(kCarGroupJumpTable + 4 * model);
  const int32_t a[3] = {5, 3, 2}, b[3] = {0, 7, 6}, g[3] = {4, 1, 4};
  const int32_t* chosen = target == kCarGroupA ? a : target == kCarGroupB ? b : target == kCarGroupC ? g : nullptr;
  if (chosen == nullptr) return false;
  for (int k = 0; k < 3; ++k) group[k] = chosen[k];
  return true;
}

}  // namespace

void race_choose_cars(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t saved_eax = c.eax;
  // The base picks the name range in car_load_model: model 3 becomes 203 or 103, the latter
  // loading a file with a prefixed name.
  const int32_t base = guest_r8(kRaceOptionByte787) == 0 ? 200 : 100;
  // Cleared first, so that a switch left on by an earlier race cannot shift the traffic slots
  // below.
  guest_w32(kPursuitSwitch, 0);
  const auto players = x86_i32(guest_r32(kPlayerCount));
  const auto type = x86_i32(guest_r32(kRaceType));
  const uint32_t local = guest_r32(kLocalPlayerIndex);
  const uint32_t other = local == 0 ? 1 : 0;
  for (int32_t p = 0; p < players; ++p) {
    const auto model = x86_i32(choice_player_car(static_cast<uint32_t>(p)));
    // In types 2 and up the other players' cars get 2 * base - 200 added: 200 stays 200, but 100
    // becomes 0, which car_load_model reads as the names from index 16 on.
    const bool remote = type >= 2 && static_cast<uint32_t>(p) != local;
    choice_set(static_cast<uint32_t>(p), remote ? model + 2 * base - 200 : model + base);
  }
  const auto racing = x86_i32(guest_r32(kRacingCars));
  switch (type) {
    case 0:
    case 1: {
      if (players == 1) {
        // The police car takes slot 2 with the value 400, which car_load_model turns into name 12.
        if (type == 1 && guest_r32(rc(kRcOpenRoadSolo)) != 0) {
          guest_w32(kPursuitSwitch, 1);
          choice_set(2, 400);
        }
        choice_set(other, 200 + x86_i32(choice_player_car(other)));
      }
      const auto pursuit = x86_i32(guest_r32(kPursuitSwitch));
      // Traffic starts behind the racing cars and the police car: two racing cars and the switch
      // at 1 make slot 3 the first.
      choice_traffic(c, racing + pursuit, x86_i32(guest_r32(rc(kRcOpenRoadSix))));
      break;
    }
    case 2: {
      const int32_t choice = players == 1 ? x86_i32(choice_player_car(other))
                                          : choice_map(c, guest_rs16(rc(kRcSetting164)));
      // Choice 8 gives each opponent slot its own model from the table; a model up to 7 is given
      // to all of them alike.
      if (choice == 8) {
        for (int32_t i = players; i < racing; ++i)
          choice_set(static_cast<uint32_t>(i), guest_r8(kOpponentModels + static_cast<uint32_t>(i)) + base);
      } else if (x86_i32(choice_player_car(other)) <= 7) {
        const int32_t model = players == 1 ? x86_i32(choice_player_car(other)) : choice;
        for (int32_t i = players; i < racing; ++i) choice_set(static_cast<uint32_t>(i), model + base);
      }
      break;
    }
    case 3: {
      int32_t group[3];
      const uint32_t model = choice_player_car(local);
      if (!choice_group(model, group)) {
        // No group for this model: the opponents' slots keep what they held.
        host_log("race: no opponent group for the local player's car model %d", x86_i32(model));
        break;
      }
      // The slots run to 7 whatever the racing car count is. With one player and the group 5, 3,
      // 2, slots 1, 2 and 3 get 3, 2 and 5, each plus the base.
      if (players <= 7)
        for (int32_t i = players; i <= 7; ++i) choice_set(static_cast<uint32_t>(i), group[i % 3] + base);
      break;
    }
    default:
      break;
  }
  // eax is put back by hand, since the mapping and traffic calls above overwrite it.
  c.eax = saved_eax;
  ret(c);
}

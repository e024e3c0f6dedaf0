// The race rules: RaceState set-up, lap counting with its announcements, a car's stage, the
// finish check, the node offset, the race order and the distance tests.
#include "game/race/race_main_neighbours.h"
#include "game/race/race_state.h"
#include "host/runtime/arith.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "game/race/race_cars.h"

namespace race_rules_detail {
using namespace race_nb;

// The read is signed, so a lap of 0 or a track position behind the line compares as smaller
// instead of wrapping to a huge number.
int32_t rules_field(uint32_t car, uint32_t offset) { return guest_rs32(car + offset); }
bool rules_circuit() { return guest_r32(kTsCircuit) != 0; }
int32_t rules_lap_total() { return guest_rs32(rstate(kRsLapTotal)); }
int32_t rules_lap_nodes() { return guest_rs32(rstate(kRsLapNodes)); }

// The car whose laps and finish are spoken.
uint32_t rules_announced_index() {
  return guest_r16(kLinkWatchOnly) != 0 ? guest_r32(kWatchedCarIndex) : guest_r32(kLocalPlayerIndex);
}

// Lap mark `mark` of timing record `record`: marks outside the record's seventeen are neither
// written nor read (a read gives 0), and so are records past the ninth.
bool rules_mark_in_record(uint32_t record, int32_t mark) {
  return record < kRaceOrderSlots && mark >= 0 && mark < static_cast<int32_t>(kCtLapMarkCount);
}
void rules_write_mark(uint32_t record, int32_t mark, int32_t value) {
  if (!rules_mark_in_record(record, mark)) {
    host_log("race: lap mark %d of car %u is outside its timing record; not stored", mark, record);
    return;
  }
  guest_w32(car_timing(record) + kCtLapMarks + 4 * static_cast<uint32_t>(mark), x86_u32(value));
}
// A mark outside the record reads as 0, so the mark before mark 0 acts as a base of zero when a
// lap time is worked out.
int32_t rules_read_mark(uint32_t record, int32_t mark) {
  if (!rules_mark_in_record(record, mark)) return 0;
  return guest_rs32(car_timing(record) + kCtLapMarks + 4 * static_cast<uint32_t>(mark));
}

void rules_speak(GuestCpuState& c, uint32_t clip, uint32_t from) {
  c.eax = clip;
  call(c, kFeSpeechPlayPath, from);
  call(c, kFeSpeechStart, from);
}

// Goes through the guest routine race_get_car_stage, which can also retire the local player or
// move the car. Use rules_simple_stage where only the answer is wanted.
uint32_t rules_stage_of(GuestCpuState& c, uint32_t car, uint32_t from) {
  c.eax = car;
  call(c, kRaceGetCarStage, from);
  return c.eax;
}

// Stage of a car without the link call and the hold behind the start.
uint32_t rules_simple_stage(uint32_t car) {
  // On a circuit the lap alone decides. With 3 laps, lap 0 is stage 1 (behind the start), laps 1
  // to 3 are stage 0 (racing) and lap 4 is stage 2 (finished).
  if (rules_circuit()) {
    int32_t lap = rules_field(car, car::kLap);
    if (lap <= 0) return 1;
    return lap > rules_lap_total() ? 2 : 0;
  }
  // On an open road the node decides: below 12 is behind the start, and the car has finished only
  // once it is beyond the last lap node, not on it.
  int32_t node = rules_field(car, car::kNode);
  if (node < 12) return 1;
  return node > rules_lap_nodes() ? 2 : 0;
}

// One bubble sort of an order table by a key field, ties broken by the node offset.
void rules_sort_table(uint32_t table, uint32_t count, uint32_t key) {
  if (count < 2) return;
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (uint32_t k = 0; k + 1 < count; ++k) {
      uint32_t a = guest_r32(table + 4 * k), b = guest_r32(table + 4 * (k + 1));
      uint32_t car_a = race_car_at(a), car_b = race_car_at(b);
      int32_t ka = rules_field(car_a, key), kb = rules_field(car_b, key);
      // The order is ascending, so the car furthest back comes first. Both comparisons are strict:
      // cars equal in key and offset stay as they are, otherwise they would swap for ever and the
      // loop would not end.
      bool swap = ka > kb || (ka == kb && rules_field(car_a, car::kWithinNode) > rules_field(car_b, car::kWithinNode));
      if (swap) {
        guest_w32(table + 4 * k, b);
        guest_w32(table + 4 * (k + 1), a);
        swapped = true;
      }
      guest_loop_tick();
    }
    guest_loop_tick();
  }
}

}  // namespace race_rules_detail

void race_reset_state(GuestCpuState& c) {
  using namespace race_rules_detail;
  KeepAllRegisters keep(c);
  guest_w32(rstate(kRsLapNodes), 1000);
  guest_w32(rstate(kRsRaceTypeWord), 0);
  guest_w32(rstate(kRsWord12), 0);
  // The upper bound takes in the dword at kRsWord40 itself.
  for (uint32_t o = kRsOutcome; o < kRsWord40 + 4; o += 4) guest_w32(rstate(o), 0);
  const uint32_t inputs[3] = {0, kCarInputStep, kAiInputNone};
  for (uint32_t k = 0; k < 3; ++k) guest_w32(rstate(kRsInputRoutines) + 4 * k, inputs[k]);
  const uint32_t motions[7] = {0,           kAiMotionHold,  kCarStepTrackModel, kAiMotionDrive,
                               kCarWorldContact, kAiMotionRecover, kAiMotionReserve};
  for (uint32_t k = 0; k < 7; ++k) guest_w32(rstate(kRsMotionRoutines) + 4 * k, motions[k]);
  ret(c);
}

void race_init_state(GuestCpuState& c) {
  using namespace race_rules_detail;
  KeepAllRegisters keep(c);
  // The lap's node count arrives in eax and the number of laps in edx; both are stored before the
  // calls below can change the registers.
  guest_w32(rstate(kRsLapNodes), c.eax);
  guest_w32(rstate(kRsLapTotal), c.edx);
  for (uint32_t o = kRsWord12; o <= kRsMode; o += 4) guest_w32(rstate(o), 0);
  guest_w32(rstate(kRsRaceTypeWord), 1);
  guest_w32(rstate(kRsWord40), 0);
  // The race type sets how many timing records are reset and how many players can be ruled out at
  // the start. A type above 3 writes neither word here.
  uint32_t type = guest_r32(kRaceType);
  uint32_t players = guest_r32(kPlayerCount);
  if (type == 0) {
    guest_w32(rstate(kRsTimingRecords), 1);
    guest_w32(rstate(kRsTimedPlayers), 1);
  } else if (type == 1) {
    guest_w32(rstate(kRsTimingRecords), 2);
    guest_w32(rstate(kRsTimedPlayers), players);
  } else if (type <= 3) {
    guest_w32(rstate(kRsTimingRecords), guest_r32(rc(kRcRacingCars)));
    guest_w32(rstate(kRsTimedPlayers), players);
  }
  for (uint32_t k = 0; k < kRaceOrderSlots; ++k) guest_w32(rstate(kRsResultOrder) + 4 * k, k);
  // This call has to follow the writes above: race_init_timing reads the record count and the
  // lap's node count from the race state.
  call(c, kRaceInitTiming, kRaceInitState);
  guest_w32(kViewSwitched, 0);
  ret(c);
}

// Answers eax = 1 when the nearest node differs from the one the car had, 0 otherwise: the car
// routines re-place a car on the road only when it entered a new node.
void race_update_lap_progress(GuestCpuState& c) {
  using namespace race_rules_detail;
  KeepAllRegisters keep(c, false);
  const uint32_t car = c.eax;
  const int32_t old_node = rules_field(car, car::kNode);
  int32_t new_node;
  {
    // The node search takes the address of a word in edx. The word holds the old node on entry and
    // the found node on return, so it needs a place in guest memory.
    GuestFrame frame(c, 4);
    guest_w32(frame.at(0), x86_u32(old_node));
    c.eax = car;
    c.edx = frame.at(0);
    call(c, kTrackFindNode, kRaceUpdateLapProgress);
    new_node = guest_rs32(frame.at(0));
  }
  guest_w32(car + car::kNode, x86_u32(new_node));
  const uint32_t entered_new_node = new_node != old_node ? 1 : 0;
  if (!rules_circuit()) {
    // Without laps the node number already measures progress, so it serves as the track position
    // and the lap code below is skipped.
    guest_w32(car + car::kTrackPosition, x86_u32(new_node));
    ret_eax(c, entered_new_node);
    return;
  }
  // The line counts as crossed only when the car steps from the last nodes to node 0 or 1, or
  // back. With 400 lap nodes m is 398, so 399 to 0 is a forward crossing and 200 to 1 is not.
  const int32_t m = rules_lap_nodes() - 2;
  if (old_node > m && new_node <= 1) {
    const int32_t lap = rules_field(car, car::kLap);
    const uint32_t record = guest_r32(car + car::kCarIndex);
    const int32_t clock = guest_rs32(kRaceClock) - static_cast<int32_t>(kRaceTimeOffset);
    // The mark is stored under the lap just ended, before the lap number goes up. A car crossing
    // on lap 0 therefore writes mark 0, the base from which lap 1 is timed.
    rules_write_mark(record, lap, clock);
    guest_w32(car + car::kLap, x86_u32(lap + 1));
    if (record == rules_announced_index()) {
      // The lap time is the gap between two marks: with mark 1 at 5000 and mark 2 at 9800, lap 2
      // took 4800.
      const int32_t t = rules_read_mark(record, lap) - rules_read_mark(record, lap - 1);
      const int32_t total = rules_lap_total();
      if (t < guest_rs32(rstate(kRsBestLap))) {
        guest_w32(rstate(kRsBestLap), x86_u32(t));
        guest_w32(rstate(kRsNewBestLap), 1);
        // Here lap + 1 is the lap now starting. In a 3-lap race, ending lap 1 can give the plain
        // best-lap clip and ending lap 2 the last-lap one. Ending lap 3 speaks nothing here;
        // race_check_car_finish announces the position.
        if (lap + 1 < total) {
          rules_speak(c, kClipBestLap, kRaceUpdateLapProgress);
        } else if (lap + 1 == total) {
          rules_speak(c, kClipBestLapLast, kRaceUpdateLapProgress);
        }
      } else if (lap + 1 == total) {
        rules_speak(c, kClipLastLap, kRaceUpdateLapProgress);
      }
    }
  } else if (old_node <= 1 && new_node > m) {
    // Reversing over the line takes the lap back, so going to and fro across it gains nothing. The
    // old mark stays until the next forward crossing overwrites it.
    guest_w32(car + car::kLap, x86_u32(rules_field(car, car::kLap) - 1));
  }
  // A chunk has four nodes. With 100 chunks, lap 3 at node 25 gives 2 * 400 + 25 = 825. On lap 0
  // at node 390 the sum wraps to -10, which the signed reads in the sort place behind every car on
  // lap 1.
  const uint32_t lap_nodes = 4 * guest_r32(kTsChunkCount);
  guest_w32(car + car::kTrackPosition,
            (guest_r32(car + car::kLap) - 1) * lap_nodes + x86_u32(new_node));
  ret_eax(c, entered_new_node);
}

void race_get_car_stage(GuestCpuState& c) {
  using namespace race_rules_detail;
  KeepAllRegisters keep(c, false);
  const uint32_t car = c.eax;
  const uint32_t local = guest_r32(kLocalPlayerIndex);
  // In linked play a machine retires only its own player, and only when that car is on lap 1, at
  // node 13 or lower and at or below the z limit. This happens before the stage is worked out.
  if (guest_r16(kLinkModeWord) != 0 && guest_r16(kLinkWatchOnly) == 0 && rules_field(car, car::kNode) <= 13 &&
      rules_field(car, car::kLap) == 1 && rules_field(car, car::kPositionZ) <= 0x50FFFF && guest_r32(car + car::kCarIndex) == local) {
    c.eax = local;
    call(c, kLinkRetirePlayer, kRaceGetCarStage);
  }
  uint32_t stage;
  if (rules_circuit()) {
    stage = rules_simple_stage(car);
  } else {
    const int32_t node = rules_field(car, car::kNode);
    if (node >= 12) {
      stage = node > rules_lap_nodes() ? 2 : 0;
    } else {
      // Asking for the stage can move the car: on an open road, one behind the start is held at z
      // 0x120000 or more. race_car_stage_simple gives the same stages without this.
      if (rules_field(car, car::kPositionZ) <= 0x11FFFF) guest_w32(car + car::kPositionZ, 0x120000);
      stage = 1;
    }
  }
  c.eax = stage;
  ret(c);
}

void race_car_stage_simple(GuestCpuState& c) {
  using namespace race_rules_detail;
  KeepAllRegisters keep(c, false);
  c.eax = rules_simple_stage(c.eax);
  ret(c);
}

void race_distance_past_finish(GuestCpuState& c) {
  using namespace race_rules_detail;
  KeepAllRegisters keep(c, false);
  const uint32_t car = c.eax;
  const int32_t node = rules_field(car, car::kNode);
  // Stays 0 until the car has finished. On a circuit the node reached on the extra lap is the
  // distance; on an open road with 600 lap nodes, node 615 gives 15.
  int32_t past = 0;
  if (rules_circuit()) {
    if (rules_field(car, car::kLap) > rules_lap_total()) past = node;
  } else if (node > rules_lap_nodes()) {
    past = node - rules_lap_nodes();
  }
  c.eax = x86_u32(past);
  ret(c);
}

void race_check_car_finish(GuestCpuState& c) {
  using namespace race_rules_detail;
  KeepAllRegisters keep(c);
  const uint32_t car = c.eax;
  const uint32_t i = guest_r32(car + car::kCarIndex);
  const int32_t t = guest_rs32(kRaceClock) - static_cast<int32_t>(kRaceTimeOffset);
  if (i >= kRaceOrderSlots) {
    host_log("race: car index %u has no timing record; its finish is not checked", i);
    ret(c);
    return;
  }
  const uint32_t timing = car_timing(i);
  // Any time other than 0, including -999, means the car's result is settled. This keeps later
  // calls from overwriting the time or speaking the position again.
  if (guest_r32(timing + kCtRaceTime) != 0) {
    ret(c);
    return;
  }
  const uint32_t stage = rules_stage_of(c, car, kRaceCheckCarFinish);
  const int32_t lap = rules_field(car, car::kLap);
  if (stage == 2) {
    // On a circuit the lap number has already moved past the final lap, so after 3 laps it is 4
    // and the time goes to mark 3.
    rules_write_mark(i, lap - 1, t);
    guest_w32(timing + kCtRaceTime, x86_u32(t));
    if (guest_r32(kRaceType) != 0) {
      int32_t p = 0;
      if (guest_r16(kLinkWatchOnly) != 0) {
        // A watching machine takes the position already in the record; it does not work one out.
        if (i == guest_r32(kWatchedCarIndex)) p = guest_rs32(timing + kCtPosition);
      } else if (i == guest_r32(kLocalPlayerIndex)) {
        // Starts at first place and adds one for each car with a smaller time. For 9000 against
        // 8500, 9400 and an undecided 0 the result is 2. The car's own time is already stored but
        // is not smaller than itself, so it adds nothing.
        p = 1;
        uint32_t racing = guest_r32(rc(kRcRacingCars));
        if (racing > kRaceOrderSlots) racing = kRaceOrderSlots;
        for (uint32_t j = 0; j < racing; ++j) {
          int32_t other = guest_rs32(car_timing(j) + kCtRaceTime);
          if (other != 0 && other < t) ++p;
          guest_loop_tick();
        }
        guest_w32(timing + kCtPosition, x86_u32(p));
      }
      // Position 0 means there is nothing to announce, and the upper limit keeps the index inside
      // the clip table.
      if (p >= 1 && p <= static_cast<int32_t>(kClipPositionCount)) {
        rules_speak(c, guest_r32(kClipPositions + 4 * static_cast<uint32_t>(p - 1)), kRaceCheckCarFinish);
      }
    }
  } else if (stage == 1 && i < guest_r32(rstate(kRsTimedPlayers))) {
    rules_write_mark(i, lap + 1, -999);
    guest_w32(timing + kCtRaceTime, x86_u32(-999));
  }
  ret(c);
}

void race_car_node_offset(GuestCpuState& c) {
  using namespace race_rules_detail;
  KeepAllRegisters keep(c);
  const uint32_t car = c.eax;
  // The mask brings the node number into the table's range before it is used as an index.
  const uint32_t n = guest_r32(car + car::kNode) & guest_r32(kTsNodeMask);
  const uint32_t node = guest_r32(kTrackNodeTable) + 36 * n;
  // The 32-bit read at 22 has the 16-bit word at 24 as its upper half. Shifting by 14 and clearing
  // two bits leaves that word times four: 0x0100 becomes 0x400.
  const uint32_t angle = x86_u32(guest_rs32(node + 22) >> 14) & ~3u;
  const int32_t s = x86_i32(call_args(c, kFxSin, kRaceCarNodeOffset, {angle}));
  const int32_t co = x86_i32(call_args(c, kFxCos, kRaceCarNodeOffset, {angle}));
  const int32_t dx = x86_i32(guest_r32(node + 8) - guest_r32(car + car::kPosition));
  const int32_t dz = x86_i32(guest_r32(node + 16) - guest_r32(car + car::kPositionZ));
  // Projects the gap from car to node onto the node's direction. The sign is then turned, so a car
  // beyond the node gets a positive offset: with sine 0 and cosine 1, node z 100 and car z 130
  // store 30.
  const uint32_t sum = x86_u32(x86_fxmul_round(s, dx)) + x86_u32(x86_fxmul_round(co, dz));
  guest_w32(car + car::kWithinNode, 0u - sum);
  ret(c);
}

void race_sort_car_order(GuestCpuState& c) {
  using namespace race_rules_detail;
  KeepAllRegisters keep(c);
  uint32_t count = guest_r32(rc(kRcCarCount));
  if (count > kRaceOrderSlots) {
    host_log("race: %u cars in the race; the order tables hold %u", count, kRaceOrderSlots);
    count = kRaceOrderSlots;
  }
  // The first table ignores laps, the second counts them through the track position. Both are
  // sorted in place from their last order, and ties depend on the offsets race_car_node_offset
  // stored.
  rules_sort_table(rstate(kRsNodeOrder), count, car::kNode);
  rules_sort_table(rstate(kRsPositionOrder), count, car::kTrackPosition);
  ret(c);
}

void race_pursuer_in_range(GuestCpuState& c) {
  using namespace race_rules_detail;
  KeepAllRegisters keep(c, false);
  // The lower limit is excluded and the upper included, so neighbouring ranges do not overlap. For
  // limits 0 and 20, a gap of 20 nodes answers 1, while 0 and 21 answer 0.
  const int32_t lo = x86_i32(c.eax), hi = x86_i32(c.edx);
  uint32_t result = 0;
  const uint32_t police = race_car_at(2);
  // Any one of the three bits in 0x424 is enough.
  if (guest_r32(kPursuitSwitch) != 0 && (guest_r16(police + car::kFlags373) & 0x424) != 0) {
    const uint32_t own = race_car_at(guest_r32(kLocalPlayerIndex));
    // Positive when the local player is ahead. Laps are not taken into account.
    const int32_t d = x86_i32(guest_r32(own + car::kNode) - guest_r32(police + car::kNode));
    result = (lo < d && d <= hi) ? 1 : 0;
  }
  c.eax = result;
  ret(c);
}

void race_rival_in_range(GuestCpuState& c) {
  using namespace race_rules_detail;
  KeepAllRegisters keep(c, false);
  const int32_t lo = x86_i32(c.eax), hi = x86_i32(c.edx);
  uint32_t result = 0;
  if (guest_r32(kSecondPlayerModel) != 9) {
    const uint32_t v = guest_r32(kLocalPlayerIndex);
    // The other car is found as 1 - v, which requires the local player's index to be 0 or 1.
    const uint32_t own = race_car_at(v), other = race_car_at(1 - v);
    const int32_t d = x86_i32(guest_r32(own + car::kNode) - guest_r32(other + car::kNode));
    result = (lo < d && d <= hi) ? 1 : 0;
  }
  c.eax = result;
  ret(c);
}

void race_check_start_area(GuestCpuState& c) {
  using namespace race_rules_detail;
  KeepAllRegisters keep(c);
  const uint32_t state = guest_r32(kRacePhase);
  const uint32_t players = guest_r32(kPlayerCount);
  for (uint32_t i = 0; i < players && i < kRaceOrderSlots; ++i) {
    const uint32_t car = race_car_at(i);
    const int32_t node = rules_field(car, car::kNode);
    if (node <= 11) {
      guest_w32(car + car::kRearLock, 1);
      guest_w32(car + car::kSteering, 0x1E0000);
      guest_w32(car + car::kThrottle, 0);
      // Below node 7 the race ends at any speed; from 7 to 11 only once the shown speed is 0x7FFF
      // or less. The outcome is set only in a live race, while the controls above are overridden
      // in every state.
      if ((node < 7 || rules_field(car, car::kSpeedShown) <= 0x7FFF) && state == 1) {
        guest_w32(rstate(kRsOutcome), kRaceOverUntimed);
        guest_w32(rstate(kRsMode), kRaceOverUntimed);
      }
    }
    guest_loop_tick();
  }
  ret(c);
}

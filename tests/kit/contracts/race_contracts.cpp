#include "tests/kit/contracts/race_contracts.h"

#include "game/flow/flow_race_config.h"
#include "game/race/race_main_neighbours.h"
#include "game/race/race_state.h"
#include "game/scene/scene_track.h"
#include "host/runtime/arith.h"

namespace {

constexpr uint32_t kLapCar = 0x2000000;               // the car record of the cases
constexpr uint32_t kLapNearest = 0x2100000;           // the node the cases' track search finds
constexpr uint32_t kLapCarNode = kLapCar + car::kNode;
constexpr uint32_t kLapCarPosition = kLapCar + car::kTrackPosition;
constexpr uint32_t kLapCarLap = kLapCar + car::kLap;
constexpr uint32_t kLapCarRecord = kLapCar + car::kCarIndex;

void lap_case(GuestCpuState& c, uint32_t circuit, int32_t node, int32_t lap, int32_t nearest) {
  guest_w32(kTsCircuit, circuit);
  guest_w32(kTsChunkCount, 10);                        // 40 nodes a lap
  guest_w32(rstate(kRsLapNodes), circuit != 0 ? 40 : 300);
  guest_w32(rstate(kRsLapTotal), 3);
  guest_w32(rstate(kRsBestLap), 99999);
  guest_w32(kLocalPlayerIndex, 5);                     // another car is announced: nothing spoken
  guest_w32(kRaceClock, 1400);
  guest_w32(kLapCarNode, x86_u32(node));
  guest_w32(kLapCarLap, x86_u32(lap));
  guest_w32(kLapCarPosition, 0xDEADBEEF);
  guest_w32(kLapCarRecord, 0);
  guest_w32(kLapNearest, x86_u32(nearest));
  FakeRoutine& find = fake_routine(kTrackFindNode);   // moves the node word at edx to the nearest
  find.body = [](GuestCpuState& r) {
    const uint32_t eax = r.eax;
    guest_w32(r.edx, guest_r32(kLapNearest));
    r.eax = eax;
  };
  c.eax = kLapCar;
  c.edx = 1;  // as the track-relative step passes it
}

void lap_answer_case(GuestCpuState& c) { lap_progress_answer(c, guest_rs32(kLapNearest)); }

const ContractCase kLapCases[] = {
    {"open road, the car stays on its node", [](GuestCpuState& c) { lap_case(c, 0, 50, 1, 50); }, lap_progress_stays,
     {{kLapCarNode, 4}, {kLapCarLap, 4}}},
    {"open road, the car enters the next node", [](GuestCpuState& c) { lap_case(c, 0, 50, 1, 51); }, lap_answer_case,
     {{kLapCarNode, 4}, {kLapCarPosition, 4}, {kLapCarLap, 4}}},
    {"open road, the car falls back a node", [](GuestCpuState& c) { lap_case(c, 0, 7, 1, 6); }, lap_answer_case,
     {{kLapCarNode, 4}, {kLapCarPosition, 4}, {kLapCarLap, 4}}},
    {"circuit, the car stays on its node", [](GuestCpuState& c) { lap_case(c, 1, 12, 2, 12); }, lap_answer_case,
     {{kLapCarNode, 4}, {kLapCarPosition, 4}, {kLapCarLap, 4}}},
    {"circuit, the car enters a new node mid-lap", [](GuestCpuState& c) { lap_case(c, 1, 12, 2, 14); }, lap_answer_case,
     {{kLapCarNode, 4}, {kLapCarPosition, 4}, {kLapCarLap, 4}}},
    {"circuit, forward over the line", [](GuestCpuState& c) { lap_case(c, 1, 39, 1, 0); }, lap_answer_case,
     {{kLapCarNode, 4}, {kLapCarPosition, 4}, {kLapCarLap, 4}}},
    {"circuit, back over the line", [](GuestCpuState& c) { lap_case(c, 1, 1, 2, 39); }, lap_answer_case,
     {{kLapCarNode, 4}, {kLapCarPosition, 4}, {kLapCarLap, 4}}},
};

// A car on a circuit of three laps, or on an open road with the finish at node 300; no link.
void stage_case(GuestCpuState& c, uint32_t circuit, int32_t node, int32_t lap) {
  guest_w32(kTsCircuit, circuit);
  guest_w32(rstate(kRsLapNodes), circuit != 0 ? 40 : 300);
  guest_w32(rstate(kRsLapTotal), 3);
  guest_w32(kLapCarNode, x86_u32(node));
  guest_w32(kLapCarLap, x86_u32(lap));
  guest_w32(kLapCar + car::kPositionZ, 0x600000);  // past the hold behind the start
  guest_w32(kLapCarRecord, 0);
  c.eax = kLapCar;
}

const ContractCase kStageCases[] = {
    {"circuit, lap 0: before the start", [](GuestCpuState& c) { stage_case(c, 1, 38, 0); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageBeforeStart); }, {}},
    {"circuit, lap 2 of 3: racing", [](GuestCpuState& c) { stage_case(c, 1, 20, 2); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); }, {}},
    {"circuit, the last lap: racing", [](GuestCpuState& c) { stage_case(c, 1, 20, 3); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); }, {}},
    {"circuit, past the last lap: finished", [](GuestCpuState& c) { stage_case(c, 1, 2, 4); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageFinished); }, {}},
    {"open road, before the finish: racing", [](GuestCpuState& c) { stage_case(c, 0, 150, 1); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); }, {}},
    {"open road, past the finish: finished", [](GuestCpuState& c) { stage_case(c, 0, 301, 1); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageFinished); }, {}},
};

}  // namespace

void car_stage_answer(GuestCpuState& c, uint32_t stage) { c.eax = stage; }

const RoutineContract kCarStageContract = {
    kRaceGetCarStage, "race_get_car_stage", kCtAllButEax, kCtEax, 0, kStageCases,
    sizeof kStageCases / sizeof kStageCases[0]};

void lap_progress_answer(GuestCpuState& c, int32_t nearest) {
  const uint32_t car = c.eax;
  const int32_t old = guest_rs32(car + car::kNode);
  guest_w32(car + car::kNode, x86_u32(nearest));
  c.eax = nearest != old ? 1 : 0;
  if (guest_r32(kTsCircuit) == 0) {
    guest_w32(car + car::kTrackPosition, x86_u32(nearest));
    return;
  }
  // Over the line forward (from the last two nodes to the first two) or back.
  const int32_t m = guest_rs32(rstate(kRsLapNodes)) - 2;
  int32_t lap = guest_rs32(car + car::kLap);
  if (old > m && nearest <= 1) lap += 1;
  if (old <= 1 && nearest > m) lap -= 1;
  guest_w32(car + car::kLap, x86_u32(lap));
  guest_w32(car + car::kTrackPosition, x86_u32((lap - 1) * 4 * guest_rs32(kTsChunkCount) + nearest));
}

void lap_progress_stays(GuestCpuState& c) { c.eax = 0; }

const RoutineContract kLapProgressContract = {
    kRaceUpdateLapProgress, "race_update_lap_progress", kCtAllButEax, kCtEax, 0, kLapCases,
    sizeof kLapCases / sizeof kLapCases[0]};

// The computer drivers' set-up at race start: profiles, lane widths, globals, parameters and the
// human players' grid places; and the parameter text file reader.
#include <algorithm>

#include "game/car/car_calls.h"
#include "game/car/car_driver.h"
#include "game/car/car_driver_neighbours.h"
#include "game/car/car_keep.h"
#include "game/car/car_record.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/arith.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "game/race/race_cars.h"

namespace {


// km/h to m/s: the rounded 16.16 product with 18204 (about 1 / 3.6).
int32_t setup_kmh_to_ms(int32_t v) { return fx_round_mul(v, 18204); }

// The defaults of the four catch-up ladders, in hundredths.
constexpr int kSetupLadderA[21] = {200, 200, 200, 200, 180, 180, 160, 140, 120, 110, 100,
                                   97,  92,  90,  85,  80,  75,  70,  65,  65,  60};
// Goes with ladder D: ai_set_default_params stores A and C as the head-to-head speed and factor,
// and B and D as the pair for other races, so entry k of both describes the same step.
constexpr int kSetupLadderB[21] = {200, 200, 200, 200, 180, 140, 130, 120, 110, 100, 100,
                                   100, 95,  90,  85,  80,  75,  75,  70,  70,  60};
constexpr int kSetupLadderC[21] = {900, 300, 200, 200, 150, 150, 150, 150, 120, 100, 100,
                                   80,  80,  100, 200, 600, 900, 900, 900, 900, 900};
constexpr int kSetupLadderD[21] = {900, 300, 200, 200, 100, 100, 100, 100, 100, 100, 100,
                                   100, 500, 900, 900, 900, 900, 900, 900, 900, 900};
// 0x10000 x the figure, truncated.
int32_t setup_hundredths(int h) { return static_cast<int32_t>((int64_t{h} * 0x10000) / 100); }

// The bounds of the race configuration's counts where they index the car table (nine cars),
// the profile pointers (nine) and the grid slots (eight).
int32_t setup_bounded(int32_t v, int32_t limit) { return std::clamp(v, 0, limit); }

}  // namespace

// Stores the table address that ai_profile_record adds its offset to, so it has to run before any
// record is looked up.
void ai_select_profile_table(GuestCpuState& c) {
  guest_w32(kAiCurrentProfileTable, kAiProfileTable);
  ret(c);
}

// Takes the column in eax and the row in edx and returns the letter's distance from 'A': 'C' is 67
// and gives 2. A byte below 'A' wraps to a huge value, which ai_setup_cars reads as negative and
// replaces with profile 0.
void ai_profile_letter(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t at = kAiProfileLetters + kAiProfileLetterColumns * c.edx + c.eax;
  c.eax = static_cast<uint32_t>(guest_r8(at)) - 65u;
  ret(c);
}

// Turns a profile index in eax into a record address without checking it; ai_setup_cars limits the
// index before calling.
void ai_profile_record(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  c.eax = guest_r32(kAiCurrentProfileTable) + kAiProfileBytes * c.eax;
  ret(c);
}

// Returns in eax the row of profile letters to use, with the low byte of the incoming eax as
// fallback. It reads models through the car table, so the cars must be in place before the call.
void ai_choose_profile_row(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t fallback = c.eax & 0xFFu;
  const uint32_t type = guest_r32(kRaceType);
  uint32_t row = fallback;
  // The compare is unsigned, so a negative race type also keeps the fallback row.
  if (type < 4) {
    const uint32_t rule = guest_r32(kAiRowRulesByRaceType + 4 * type);
    switch (rule) {
      case kAiRowRuleTimeTrial:
        row = 7;
        break;
      case kAiRowRuleFlags:
        row = (guest_r8(kRaceFlags) & 0x04u) != 0 ? 6 : 5;
        break;
      case kAiRowRuleSameModel:
        // Offsets 8 and 12 are entries 2 and 3 of the car table, so this rule needs both of them
        // filled.
        row = guest_r32(guest_r32(kCarTable + 8) + car::kCarModel) == guest_r32(guest_r32(kCarTable + 12) + car::kCarModel) ? 4 : 3;
        break;
      case kAiRowRuleByModel: {
        const uint32_t model = guest_r32(guest_r32(kCarTable) + car::kCarModel);
        // This break leaves the switch with the fallback row still set, and keeps the eight-entry
        // model table from being read past its end.
        if (model > 7) break;
        const uint32_t by_model = guest_r32(kAiRowRulesByModel + 4 * model);
        if (by_model == kAiRowRuleModelA) {
          row = 2;
        } else if (by_model == kAiRowRuleModelB) {
          row = 0;
        } else if (by_model == kAiRowRuleModelC) {
          row = 1;
        } else {
          guest_dispatch(c, by_model);  // a rule the game image holds that is not one of these
          return;
        }
        break;
      }
      default:
        // The routine at the stored address takes over and sets the result, so the row and the
        // return below are skipped.
        guest_dispatch(c, rule);
        return;
    }
  }
  c.eax = row;
  ret(c);
}

// Takes the car in eax and sets its node, x, z and offset within the node from its grid slot. The
// height is not written here, and the heading only for tracks above 2.
void ai_place_car_on_grid(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const uint32_t index = std::min<uint32_t>(guest_r32(carp + car::kCarIndex), kRaceGridSlotCount - 1);
  // Eight grid slots: a slot outside them (a damaged race configuration) is taken as the nearest.
  const int32_t g = setup_bounded(guest_rs32(rc(kRcRanks) + 4 * index), kRaceGridSlotCount - 1);
  const uint32_t mask = guest_r32(kTsNodeMask);
  const int32_t w = ai_lane_width(ai_node_address(10));
  // With more than two racing cars each slot has its own node, 32 for slot 0 down to 18 for slot
  // 7. Otherwise slots share a node in pairs: 0 and 1 stand at 32, 2 and 3 at 28.
  const int32_t node = guest_rs32(kRacingCars) > 2 ? 32 - 2 * g : 32 - 4 * (g / 2);
  guest_w32(carp + car::kNode, x86_u32(node));
  // Even slots stand half a lane on the negative side, odd slots half a lane on the positive side:
  // w = 0x40000 gives -0x20000 and 0x20000.
  int32_t x = car_wrap_add(car_wrap_neg(w) >> 1, car_wrap_mul(g % 2, w));
  if (guest_rs32(kRaceTrack) > 2) {
    const uint32_t n = ai_node_address(x86_u32(node));
    // On these tracks the offset is taken from the node's own x instead of from zero.
    x = car_wrap_add(x, guest_rs32(n + 8));
    guest_w32(carp + car::kAngles + 4, static_cast<uint32_t>(guest_rs16(n + 24)) << 10);
  }
  // Moves the even slots one more lane out, from -w/2 to -3w/2; the odd slots stay.
  if (guest_r8(ai_node_address(20) + 4) == 0x21 && g % 2 == 0) x = car_wrap_sub(x, w);
  guest_w32(carp + car::kPosition, x86_u32(x));
  guest_w32(carp + car::kWithinNode, 0);
  // Reads back the node written above, so that store has to come first.
  const uint32_t z = guest_r32(ai_node_address(guest_r32(carp + car::kNode) & mask) + 16);
  guest_w32(carp + car::kPosition + 8, z);
  c.eax = z;
  ret(c);
}

// Fills the parameter table at eax. Hold times and traffic speed are first written in their source
// units and converted in place at the end, so the whole routine can be run again without
// converting twice.
void ai_set_default_params(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t t = c.eax;
  auto put = [t](uint32_t offset, int32_t v) { guest_w32(t + offset, x86_u32(v)); };
  put(0, 20);
  put(4, 0x48000);
  put(8, 12);
  put(12, 0);
  put(16, 20);
  put(20, 0x2B0000);
  put(ai_params::kSpeedMargin, 0x140000);
  put(ai_params::kPursuitThreshold, 400);
  put(32, 2);
  put(ai_params::kHoldStepsA, 1);
  put(ai_params::kHoldStepsB, 1);
  put(44, 4);
  put(ai_params::kReserveWait, 500);
  put(ai_params::kTrafficOnRoad, 4);
  put(ai_params::kGripFactors + 0, 0x10000);
  put(ai_params::kGripFactors + 4, 0xE666);
  put(ai_params::kGripFactors + 8, 0xB333);
  put(ai_params::kGripFactors + 12, 0xCCCC);
  put(ai_params::kTrafficSpeed, 150 << 16);
  for (uint32_t k = 0; k < 4; ++k) put(ai_params::kLateralBiases + 4 * k, 0);
  for (uint32_t k = 0; k < ai_params::kLadderSteps; ++k) {
    // The ladders are kept in hundredths and stored in 16.16, cut off and not rounded: 97 gives
    // 63569, and 200 gives 0x20000.
    put(ai_params::kLadderSpeedHeadToHead + 4 * k, setup_hundredths(kSetupLadderA[k]));
    put(ai_params::kLadderSpeedOther + 4 * k, setup_hundredths(kSetupLadderB[k]));
    put(ai_params::kLadderFactorHeadToHead + 4 * k, setup_hundredths(kSetupLadderC[k]));
    put(ai_params::kLadderFactorOther + 4 * k, setup_hundredths(kSetupLadderD[k]));
  }
  // The stored 1 becomes 60, the same scaling that load_ai_parameters gives these values.
  put(ai_params::kHoldStepsA, car_wrap_mul(guest_rs32(t + ai_params::kHoldStepsA), 60));
  put(ai_params::kHoldStepsB, car_wrap_mul(guest_rs32(t + ai_params::kHoldStepsB), 60));
  // 150 km/h becomes 2730600, about 41.67 m/s in 16.16.
  const int32_t speed = setup_kmh_to_ms(guest_rs32(t + ai_params::kTrafficSpeed));
  put(ai_params::kTrafficSpeed, speed);
  c.eax = x86_u32(speed);
  ret(c);
}

// Takes the fallback profile row in eax. Profiles are settled first, then the lane width table,
// the globals, the default parameters and the grid. The lane widths precede the grid because
// ai_place_car_on_grid asks for a lane width.
void ai_setup_cars(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t entry = kAiSetupCars;
  const uint32_t fallback = c.eax;
  call(c, kAiSelectProfileTable, entry);
  const uint32_t row = static_cast<uint32_t>(car_call_eax(c, kAiChooseProfileRow, fallback, entry));

  const int32_t cars = setup_bounded(guest_rs32(kCarsInRace), kAiCarProfileSlots);
  // Clears every slot in use, so that human cars and cars beyond the racing ones hold 0 and not a
  // pointer from an earlier race.
  for (int32_t i = 0; i < cars; ++i) guest_w32(kAiCarProfiles + 4 * static_cast<uint32_t>(i), 0);

  const int32_t humans = setup_bounded(guest_rs32(kPlayerCount), kRaceGridSlotCount);
  const int32_t racing = setup_bounded(guest_rs32(kRacingCars), kRaceGridSlotCount);
  // Letters are looked up only for segment 0. Later segments reuse the indices kept in the race
  // configuration, so an opponent keeps its profile.
  if (guest_r32(kRaceSegment) == 0) {
    for (int32_t i = humans; i < racing; ++i) {
      // The car's grid rank is the column of the letter table. Both registers are loaded again in
      // each pass because the result comes back in eax.
      c.eax = guest_r32(rc(kRcRanks) + 4 * static_cast<uint32_t>(i));
      c.edx = row;
      call(c, kAiProfileLetter, entry);
      guest_w32(rc(kRcProfiles) + 4 * static_cast<uint32_t>(i), c.eax);
    }
  }
  for (int32_t i = humans; i < racing; ++i) {
    int32_t profile = guest_rs32(rc(kRcProfiles) + 4 * static_cast<uint32_t>(i));
    // An index out of range falls back to profile 0 for the record only; the word in the race
    // configuration is left as it was.
    if (profile < 0 || profile >= kAiProfileIndexLimit) profile = 0;
    const uint32_t record = static_cast<uint32_t>(car_call_eax(c, kAiProfileRecord, x86_u32(profile), entry));
    guest_w32(kAiCarProfiles + 4 * static_cast<uint32_t>(i), record);
  }

  // Lane widths: row 0 zero, then floor(256 j / r) by the 16.16 quotient and remainder.
  c.eax = kLaneWidthTable;
  // One row of 16-bit entries is cleared here, because the loop below divides by r and has to
  // start at 1.
  c.ecx = 2 * kLaneWidthColumns;
  c.edx = 0;
  call(c, kMemFill, entry);
  for (uint32_t r = 1; r < kLaneWidthRows; ++r) {
    for (uint32_t j = 0; j < kLaneWidthColumns; ++j) {
      const uint32_t num = j << 16, den = r << 16;
      const uint32_t q = num / den;
      // The remainder supplies the fraction bits. For j = 3 and r = 2, q is 1 and f is 0x8000, so
      // the stored value is 0x18000 >> 8 = 384, which is 256 * 3 / 2.
      const uint32_t f = static_cast<uint32_t>((uint64_t{num % den} << 16) / den);
      guest_w16(kLaneWidthTable + 2 * (kLaneWidthColumns * r + j), static_cast<uint16_t>(((q << 16) + f) >> 8));
    }
  }

  const uint32_t car0 = guest_r32(kCarTable);
  guest_w32(kAiLeadingHumanCar, car0);
  guest_w32(kAiLeadingHumanIndex, 0);
  car_call_eax(c, kAiInitTrafficZones, car0, entry);

  guest_w32(kAiTrafficAgainst, 0);
  guest_w32(kAiTrafficWith, guest_r32(rc(kRcOpenRoadSix)));
  guest_w32(kAiPursuitsReached, 0);
  guest_w32(kAiOpponentSlowdown, 0x5999);
  guest_w32(kAiLeadingHumanIndex, 0);
  guest_w32(kAiReserveCount, 0);
  guest_w32(kAiLaneChangeCap, 1);
  guest_w32(kAiLeadingHumanCar, car0);
  guest_w32(kAiPursuitEngaged, 0);
  guest_w32(kAiPlanningSuspended, 0);
  guest_w32(kAiLastPoliceScanNode, 0);

  car_call_eax(c, kAiSetDefaultParams, kAiParams, entry);
  const int32_t type = guest_rs32(kRaceType);
  // Has to follow the defaults, which would otherwise put the traffic figure back to 4.
  if (type == 0 || (type == 1 && guest_r32(kTsCircuit) != 0)) guest_w32(kAiParams + ai_params::kTrafficOnRoad, 0);

  // Only human cars are placed here. The order sort comes after this loop, when their nodes and
  // positions are set.
  for (int32_t i = 0; i < humans; ++i) car_call_eax(c, kAiPlaceCarOnGrid, race_car_at(i), entry);
  call(c, kRaceSortCarOrder, entry);
  ret(c);
}

// ---------------------------------------------------------------------------------------------
// The parameter text file.

namespace {

constexpr uint32_t kSetupParamsLineBytes = 128;
// One less than the buffer, which leaves a byte for the closing zero.
constexpr uint32_t kSetupParamsLineLimit = 127;

// Tells how the text of a line becomes the stored word: a plain integer, seconds times 60, a count
// limited by the traffic cars, a 16.16 value, or km/h turned into m/s.
enum class SetupParamsKind { kInt, kIntSeconds, kIntTraffic, kFix, kFixKmh };

// Holds guest addresses, not host pointers. Line and token are separate buffers in the frame of
// load_ai_parameters, so the reader must not outlive that call.
struct SetupParamsReader {
  GuestCpuState& c;
  uint32_t file, line, token;
  uint32_t from = kLoadAiParameters;

  // The next data line, or false at the end of the file (the values not read stay as they are).
  bool next() {
    c.eax = line;
    c.edx = kSetupParamsLineLimit;
    c.ebx = file;
    call(c, kCfgReadDataLine, from);
    return c.eax != 0;
  }
  int32_t parse_int(uint32_t text) { return car_call_eax(c, kRtAtoi, text, from); }
  int32_t parse_fix(uint32_t text) { return car_call_eax(c, kCfgParseFixed, text, from); }
  // The token at `at` copied into the token buffer and parsed as 16.16.
  int32_t token_value(uint32_t at) {
    // The copy isolates one token, so the parser does not see the second value on a ladder line.
    c.eax = token;
    c.edx = at;
    call(c, kCfgCopyToken, from);
    return parse_fix(token);
  }
};

}  // namespace

// The incoming eax goes on to the open routine as it came; only edx is set here. Values overwrite
// the table one by one, so a file that ends early leaves the remaining entries at what they held
// before.
void load_ai_parameters(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  GuestFrame frame(c, 2 * kSetupParamsLineBytes);
  SetupParamsReader r{c, 0, frame.at(0), frame.at(kSetupParamsLineBytes)};
  c.edx = kAiParamsOpenMode;
  call(c, kCfgOpenDataFile, kLoadAiParameters);
  r.file = c.eax;
  // A file that cannot be opened leaves the table as it is.
  if (r.file == 0) {
    ret(c);
    return;
  }
  struct Scalar {
    uint32_t offset;
    SetupParamsKind kind;
  };
  // The entries stand in the order of the lines in the file, and each offset is a byte place in
  // the parameter table. Moving an entry changes which line feeds which parameter.
  static constexpr Scalar kScalars[] = {
      {0, SetupParamsKind::kInt},           {4, SetupParamsKind::kFix},          {8, SetupParamsKind::kInt},
      {12, SetupParamsKind::kInt},          {16, SetupParamsKind::kInt},         {20, SetupParamsKind::kFix},
      {24, SetupParamsKind::kFix},          {28, SetupParamsKind::kInt},         {32, SetupParamsKind::kInt},
      {36, SetupParamsKind::kIntSeconds},   {40, SetupParamsKind::kIntSeconds},  {44, SetupParamsKind::kInt},
      {48, SetupParamsKind::kInt},          {52, SetupParamsKind::kIntTraffic},  {56, SetupParamsKind::kFix},
      {60, SetupParamsKind::kFix},          {64, SetupParamsKind::kFix},         {68, SetupParamsKind::kFix},
      {72, SetupParamsKind::kFixKmh},       {76, SetupParamsKind::kFix},         {80, SetupParamsKind::kFix},
      {84, SetupParamsKind::kFix},          {88, SetupParamsKind::kFix},
  };
  bool more = r.next();
  if (more) r.parse_int(r.line);  // the first value line is read and not kept
  for (const Scalar& s : kScalars) {
    // At the end of the file this clears more, which also skips the ladder loops below.
    if (!more || !(more = r.next())) break;
    int32_t v = 0;
    switch (s.kind) {
      case SetupParamsKind::kInt:
        v = r.parse_int(r.line);
        break;
      case SetupParamsKind::kIntSeconds:
        v = car_wrap_mul(r.parse_int(r.line), 60);
        break;
      case SetupParamsKind::kIntTraffic:
        // The inner maximum keeps the upper bound from falling below the lower one, which
        // std::clamp requires. With three traffic cars configured, a 4 in the file is stored as 3.
        v = std::clamp(r.parse_int(r.line), 0, std::max(guest_rs32(rc(kRcOpenRoadSix)), 0));
        break;
      case SetupParamsKind::kFix:
        v = r.parse_fix(r.line);
        break;
      case SetupParamsKind::kFixKmh:
        v = setup_kmh_to_ms(r.parse_fix(r.line));
        break;
    }
    guest_w32(kAiParams + s.offset, x86_u32(v));
    guest_loop_tick();
  }
  // The first pass fills the head-to-head pair of ladders and the second the other pair. Each line
  // gives one step, the speed first and then the factor.
  for (uint32_t part = 0; part < 2 && more; ++part) {
    const uint32_t first = part == 0 ? ai_params::kLadderSpeedHeadToHead : ai_params::kLadderSpeedOther;
    const uint32_t second = part == 0 ? ai_params::kLadderFactorHeadToHead : ai_params::kLadderFactorOther;
    for (uint32_t k = 0; k < ai_params::kLadderSteps; ++k) {
      if (!(more = r.next())) break;
      uint32_t at = r.line;
      // Finds the first token, since copying and skipping both start from this address. A zero
      // byte also ends the scan, so an empty line does not run past the buffer.
      for (;;) {
        const uint8_t ch = guest_r8(at);
        if (ch != ' ' && ch != '\t' && ch != '\n') break;
        ++at;
        guest_loop_tick();
      }
      guest_w32(kAiParams + first + 4 * k, x86_u32(r.token_value(at)));
      const uint32_t next = static_cast<uint32_t>(car_call_eax(c, kCfgSkipToken, at, kLoadAiParameters));
      guest_w32(kAiParams + second + 4 * k, x86_u32(r.token_value(next)));
      guest_loop_tick();
    }
  }
  // Reached after a short file as well, so each file that was opened is closed.
  car_call_eax(c, kCfgCloseDataFile, r.file, kLoadAiParameters);
  ret(c);
}

// Takes the text address in eax and changes the text in place, so it must be writable and hold a
// zero or one of the end characters.
void ai_lowercase_word(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  // The word ends at a space, TAB, LF or a lower-case 'r' as it stood before the change (an
  // upper-case 'R' is lowered and kept); a CR is an ordinary character.
  for (uint32_t at = c.eax;; ++at) {
    const uint8_t ch = guest_r8(at);
    if (ch == 0) break;
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == 'r') {
      guest_w8(at, 0);
      break;
    }
    if (ch >= 'A' && ch <= 'Z') guest_w8(at, static_cast<uint8_t>(ch + 32));
    guest_loop_tick();
  }
  ret(c);
}

/*
 * Stands in for the routine that copies computer drivers' names into the racers' result records,
 * and for one that does nothing. The answer works on guest memory and takes its start racer from
 * eax. Each case first lays out the name table and dirties the records through a shared setup,
 * then lists the words to compare. The two contracts at the end tie routine, answer and cases
 * together.
 */
#include "tests/kit/contracts/race_results_contracts.h"

#include "game/race/race_results.h"
#include "game/race/race_timing.h"
#include "host/runtime/guest_memory.h"

#include <cstring>

void race_fill_racer_names_answer(GuestCpuState& c) {
  const uint32_t n = c.eax;
  // The unsigned test also stops n + 1 from wrapping: 0xFFFFFFFF would otherwise start the loop at
  // racer 0.
  if (n >= kRacerCount - 1) return;
  for (uint32_t k = n + 1; k < kRacerCount; ++k) {
    // The table starts with racer 1's name, so racer 4 reads from byte 24.
    const uint32_t from = kDriverNames + 8 * (k - 1), to = race_result(k) + kRrName;
    for (uint32_t i = 0; i < kRrNameBytes; ++i) {
      // The ninth byte is forced to NUL, or "Dorothea" would take the first letter of "Ed".
      const uint8_t ch = i == kRrNameBytes - 1 ? 0 : guest_r8(from + i);
      guest_w8(to + i, ch);
      if (ch == 0) break;
    }
  }
}

namespace {

const ContractCase kNoopCases[] = {{"nothing but the return", [](GuestCpuState&) {}, nullptr, {}}};

// Driver names of every length up to 8 characters (an eight-letter name runs into the next), the
// result records' names dirty, eax = n.
void rn_case(GuestCpuState& c, uint32_t n) {
  const char* names[7] = {"Ann", "Bertrand", "Cy", "Dorothea", "Ed", "Fionnula", "Gus"};
  for (uint32_t k = 0; k < 7; ++k) {
    // Eight bytes a name: an eight-letter one has no NUL of its own.
    const size_t length = std::strlen(names[k]);
    for (uint32_t i = 0; i < 8; ++i)
      guest_w8(kDriverNames + 8 * k + i, i < length ? static_cast<uint8_t>(names[k][i]) : 0);
  }
  // 0xEE shows up both a name left unwritten and bytes written past a short name's NUL.
  for (uint32_t k = 0; k < kRacerCount; ++k)
    for (uint32_t i = 0; i < kRrNameBytes; ++i) guest_w8(race_result(k) + i, 0xEE);
  c.eax = n;
}
#define RN_WORDS(a, b)                                                                                           \
  {{race_result(a)}, {race_result(a) + 4}, {race_result(a) + 5}, {race_result(b)}, {race_result(b) + 4},         \
   {race_result(b) + 5}, {race_result(1)}, {race_result(0)}}

const ContractCase kFillNamesCases[] = {
    {"after the first racer: racers 1 to 7", [](GuestCpuState& c) { rn_case(c, 0); }, race_fill_racer_names_answer,
     RN_WORDS(2, 7)},
    {"after racer 3: an eight-letter name held to its bytes", [](GuestCpuState& c) { rn_case(c, 3); },
     race_fill_racer_names_answer, RN_WORDS(4, 6)},
    {"n = 7 fills nothing", [](GuestCpuState& c) { rn_case(c, 7); }, race_fill_racer_names_answer, RN_WORDS(7, 6)},
    {"n above 7 (unsigned) fills nothing", [](GuestCpuState& c) { rn_case(c, 0xFFFFFFFFu); },
     race_fill_racer_names_answer, RN_WORDS(7, 2)},
};

#define RN_CT(name) name, sizeof name / sizeof name[0]

}  // namespace

const RoutineContract kRaceNoopStubContract = {kRaceNoopStub, "race_noop_stub", kCtAll | kCtFlags, 0, 0,
                                               RN_CT(kNoopCases)};
const RoutineContract kRaceFillRacerNamesContract = {kRaceFillRacerNames, "race_fill_racer_names", kCtAllButEax, 0,
                                                     0, RN_CT(kFillNamesCases)};

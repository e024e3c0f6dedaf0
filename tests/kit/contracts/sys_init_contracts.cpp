#include "tests/kit/contracts/sys_init_contracts.h"

#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/font_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

// Both colours must be converted before they are set, because font_set_colours takes pixel values,
// not the 0xFFFFFFFF and 0xFF000000 given here. Separate statements also fix the order, foreground
// first.
void font_init_answer(GuestCpuState& c) {
  call_args(c, kMemClear, kFontInit, {kTextState, kTextStateBytes});
  call_args(c, kFontSet, kFontInit, {kSysDefaultFont});
  const uint32_t foreground = call_args(c, kGfxRgbToPixel, kFontInit, {0xFFFFFFFFu});
  const uint32_t background = call_args(c, kGfxRgbToPixel, kFontInit, {0xFF000000u});
  call_args(c, kFontSetColours, kFontInit, {foreground, background});
}

void font_register_routine_answer(GuestCpuState& c) { c.eax = 0; }

void block_trailer_install_answer(GuestCpuState&) { guest_w32(kBlockReloadHookSlot, kBlockTrailerHook); }

// Only checks and writes nothing, since a later call of the real routine does nothing either.
void thread_module_init_answer(GuestCpuState&) {
  EXPECT_NE(guest_r32(kThreadModuleReady), 0u) << "thread_module_init's stand-in covers a module started already";
}

// The rate is read as signed, so a negative one fails the range check instead of passing as a
// large number. The other checks rule out the paths that would start the service, arm a timer or
// make the mutex, none of which is imitated here.
void tick_start_answer(GuestCpuState& c) {
  const int32_t rate = arg<0, int32_t>(c);
  EXPECT_TRUE(rate >= 1 && rate <= 10000) << "tick_start's stand-in covers a good rate";
  EXPECT_NE(guest_r32(kTickRunning), 0u) << "tick_start's stand-in covers a service already running";
  EXPECT_NE(guest_r32(kTickPendingTimer), 0u) << "tick_start's stand-in covers a timer already pending";
  EXPECT_NE(guest_r32(kTickMutex), 0u) << "tick_start's stand-in covers a clock mutex made already";
  // Read once, so that the lock and the unlock are given the same handle; the clock words are
  // written only between the two.
  const uint32_t mutex = guest_r32(kTickMutex);
  call_args(c, kThreadLockMutex, kTickStart, {mutex});
  guest_w32(kTickFraction, 0);
  guest_w32(kTickClearedWord, 0);
  guest_w32(kTickPcTimerCount, 0);
  guest_w32(kTickCounter, 0);
  guest_w32(kTickRate, static_cast<uint32_t>(rate));
  // Integer division drops the fraction: a rate of 100 gives 655360, and a rate of 60 gives
  // 1092266.
  guest_w32(kTickPeriod, static_cast<uint32_t>(65536000 / rate));
  call_args(c, kThreadUnlockMutex, kTickStart, {mutex});
}

namespace {
constexpr uint32_t kSiCtSeen = 0x2470000;  // what the stand-ins of the callees were given, in call order

// Each stand-in of a callee appends its first stack words (and eax) to the seen list.
void si_ct_note(uint32_t v) {
  const uint32_t n = guest_r32(kSiCtSeen);
  guest_w32(kSiCtSeen + 4 + 4 * n, v);
  guest_w32(kSiCtSeen, n + 1);
}
#define SI_CT_SEEN_WORDS \
  {{kSiCtSeen}, {kSiCtSeen + 4}, {kSiCtSeen + 8}, {kSiCtSeen + 12}, {kSiCtSeen + 16}, {kSiCtSeen + 20}, {kSiCtSeen + 24}, {kSiCtSeen + 28}}

// Six notes are expected: the cleared size, the default font, the two raw colours, then the two
// converted ones. The listed words hold the count and seven values, so an extra call would show.
const ContractCase kFontInitCases[] = {
    {"the default font set in white on black",
     [](GuestCpuState&) {
       contract_fake(kMemClearContract, [](GuestCpuState& f) { si_ct_note(arg<1>(f)); });
       listed_fake(kFontSet, [](GuestCpuState& f) { si_ct_note(arg<0>(f)); });
       contract_fake(kGfxRgbToPixelContract, [](GuestCpuState& f) {
         si_ct_note(arg<0>(f));
         // Dropping the top byte makes the result differ from the input: 0xFFFFFFFF becomes
         // 0x00FFFFFF and 0xFF000000 becomes 0. The log thus shows that the converted colours were
         // passed on.
         f.eax = arg<0>(f) & 0x00FFFFFFu;
       });
       contract_fake(kFontSetColoursContract, [](GuestCpuState& f) {
         si_ct_note(arg<0>(f));
         si_ct_note(arg<1>(f));
       });
     },
     font_init_answer, SI_CT_SEEN_WORDS},
};
#undef SI_CT_SEEN_WORDS
const ContractCase kFontRegisterRoutineCases[] = {
    {"any routine: 0", [](GuestCpuState& c) { push(c, 0x401234); }, font_register_routine_answer, {}},
};
// The slot starts at 0x55, so the hook's address can only be there if it was written.
const ContractCase kBlockTrailerInstallCases[] = {
    {"the hook in its slot", [](GuestCpuState&) { guest_w32(kBlockReloadHookSlot, 0x55); }, block_trailer_install_answer,
     {{kBlockReloadHookSlot}}},
};
const ContractCase kThreadModuleInitCases[] = {
    {"started already",
     [](GuestCpuState&) {
       guest_w32(kThreadModuleReady, 1);
       guest_w32(kThreadMainId, 0x77);
     },
     thread_module_init_answer, {{kThreadModuleReady}, {kThreadMainId}}},
};
constexpr uint32_t kSiCtMutex = 0x2470400;
#define SI_CT_TICK_WORDS \
  {{kTickFraction}, {kTickClearedWord}, {kTickPcTimerCount}, {kTickCounter}, {kTickRate}, {kTickPeriod}, {kTickRunning}, {kTickPendingTimer}}
// The words to be cleared start non-zero, so a missed clear is visible. The mutex, running and
// pending words are non-zero because tick_start_answer demands it, and the last two are listed to
// show that they stay as they were.
void si_ct_tick(GuestCpuState& c, uint32_t rate) {
  guest_w32(kTickMutex, kSiCtMutex);
  guest_w32(kTickRunning, 1);
  guest_w32(kTickPendingTimer, 9);
  guest_w32(kTickFraction, 0x1234);
  guest_w32(kTickClearedWord, 5);
  guest_w32(kTickPcTimerCount, 6);
  guest_w32(kTickCounter, 700);
  guest_w32(kTickRate, 60);
  contract_fake(kThreadLockMutexContract);
  contract_fake(kThreadUnlockMutexContract);
  push(c, rate);
}
// The old rate is 60, so the first case shows the rate changing to 100, while the second sets the
// same rate again and still has to write the period.
const ContractCase kTickStartCases[] = {
    {"a running service at 100 a second", [](GuestCpuState& c) { si_ct_tick(c, 100); }, tick_start_answer,
     SI_CT_TICK_WORDS},
    {"a running service at 60 a second", [](GuestCpuState& c) { si_ct_tick(c, 60); }, tick_start_answer,
     SI_CT_TICK_WORDS},
};
#undef SI_CT_TICK_WORDS
// Expands to two initialisers, the table and its length, and so needs the array itself, not a
// pointer to it.
#define SI_CT(name) name, sizeof name / sizeof name[0]
}  // namespace

const RoutineContract kFontInitContract = {kFontInit, "font_init", kCtCalleeSaved, 0, 0, SI_CT(kFontInitCases)};
const RoutineContract kFontRegisterRoutineContract = {kFontRegisterRoutine, "font_register_routine", kCtAllButEax, kCtEax,
                                                      0, SI_CT(kFontRegisterRoutineCases)};
const RoutineContract kBlockTrailerInstallContract = {kBlockTrailerInstall, "block_trailer_install", kCtAll, 0, 0,
                                                      SI_CT(kBlockTrailerInstallCases)};
const RoutineContract kThreadModuleInitContract = {kThreadModuleInit, "thread_module_init", kCtCalleeSaved, 0, 0,
                                                   SI_CT(kThreadModuleInitCases)};
const RoutineContract kTickStartContract = {kTickStart, "tick_start", kCtCalleeSaved, 0, 0, SI_CT(kTickStartCases)};
#undef SI_CT

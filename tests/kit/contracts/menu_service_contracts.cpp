/*
 * Builds test contracts for seven routines that the menu screens call. A case's first function
 * lays guest memory and registers and puts fakes at the addresses the routine calls; its second
 * writes the expected end state; the list after it names the guest words that matter. The two
 * functions work on the same guest memory and registers, so the answer computes its result from
 * what the set-up left there. Set-ups favour starting values that differ from the expected ones,
 * so that a missing write shows. The contracts at the end tie each routine's address to the
 * registers it keeps and answers and to its table of cases.
 */
#include "tests/kit/contracts/menu_service_contracts.h"

#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_keys_neighbours.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_title.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/race/race_results.h"
#include "game/race/race_results_neighbours.h"
#include "game/sound/movie/snd_movie.h"
#include "host/runtime/guest_memory.h"

namespace {

// Expands to two initialisers, the table and its element count, for the last two fields of a
// RoutineContract. The argument must be the array itself: with a pointer, sizeof would give a
// wrong count.
#define MS_CT_CASES(name) name, sizeof name / sizeof name[0]

// Puts a plain fake at each address and drops the reference fake_routine returns. Where a callee's
// answer matters, the set-ups call fake_routine themselves and set eax on the result.
void ms_ct_fakes(std::initializer_list<uint32_t> addresses) {
  for (uint32_t a : addresses) fake_routine(a);
}

// A key ring of eight slots holding `n` keys from slot 3 on.
void ms_ct_ring(uint32_t n) {
  // Eight slots keep the wrap within reach. With n = 6 the keys fill slots 3 to 7 and then 0, and
  // the write index becomes (3 + 6) % 8 = 1. Keep n at 7 or below: 8 would bring the write index
  // back to 3, which reads as an empty ring.
  guest_w32(kKeyRingCapacity, 8);
  for (uint32_t i = 0; i < 8; ++i) guest_w32(kKeyRingEntries + 4 * i, 0);
  // The key code sits in the upper half of the four-byte entry, at offset 2, the same place where
  // wnd_put_key_answer stores it.
  for (uint32_t i = 0; i < n; ++i) guest_w16(kKeyRingEntries + 4 * ((3 + i) % 8) + 2, static_cast<uint16_t>(0x41 + i));
  guest_w32(kKeyRingRead, 3);
  guest_w32(kKeyRingWrite, (3 + n) % 8);
  ms_ct_fakes({kThreadLockMutex, kThreadUnlockMutex});
}
// Only the read index is watched in memory. For the empty ring it must stay at 3, where the write
// index already is; for the filled one it must follow the write index round the ring's end.
const ContractCase kKeyFlushCases[] = {
    {"an empty ring", [](GuestCpuState&) { ms_ct_ring(0); }, key_flush_answer, {{kKeyRingRead, 4}}},
    {"three keys read away, past the ring's end", [](GuestCpuState&) { ms_ct_ring(6); }, key_flush_answer,
     {{kKeyRingRead, 4}}},
};

// A key put into a ring of eight slots with its write index at `write` and read index at `read`.
template <uint32_t Write, uint32_t Read>
void ms_ct_put(GuestCpuState& c) {
  // The two indices are template parameters, so ms_ct_put<7, 3> names a ready set-up function and
  // the case table needs no lambda around it.
  guest_w32(kKeyRingCapacity, 8);
  guest_w32(kKeyRingWrite, Write);
  guest_w32(kKeyRingRead, Read);
  ms_ct_fakes({kThreadLockMutex, kThreadUnlockMutex});
  // Arguments are pushed last first, so the code, pushed last, is arg<0>, the scan arg<1> and the
  // extended flag arg<2>, as wnd_put_key_answer reads them.
  push(c, 1);     // extended
  push(c, 0x1C);  // scan
  push(c, 13);    // code
}
// Watches both indices and slots 2 and 7, the two slots the cases write to. A key stored in the
// wrong one of the two therefore shows in either.
#define MS_CT_PUT_WORDS                                                                                  \
  {                                                                                                       \
    {kKeyRingWrite, 4}, {kKeyRingRead, 4}, {kKeyRingEntries + 4 * 2, 4}, {kKeyRingEntries + 4 * 7, 4}   \
  }
// Traced through the answer: (2, 2) moves the write index to 3 and leaves the read index at 2; (7,
// 3) wraps the write index to 0; (2, 3) moves the write index to 3, where it meets the read index,
// which is then pushed on to 4.
const ContractCase kWndPutKeyCases[] = {
    {"into an empty ring", ms_ct_put<2, 2>, wnd_put_key_answer, MS_CT_PUT_WORDS},
    {"into the last slot: the write index wraps", ms_ct_put<7, 3>, wnd_put_key_answer, MS_CT_PUT_WORDS},
    {"into a full ring: the oldest key given up", ms_ct_put<2, 3>, wnd_put_key_answer, MS_CT_PUT_WORDS},
};

// `read` is what the faked kJoyRead answers, with 0 for a failed read. Buttons and stick position
// are left to the cases that need them.
void ms_ct_joystick(bool in_use, uint32_t read) {
  guest_w32(kJoyInUse, in_use ? 1 : 0);
  // The menu words start non-zero so that the cases expecting zeros can tell a cleared word from
  // one never written.
  guest_w32(kJoyMenuDirection, 0x4800);
  guest_w32(kJoyMenuButton, 13);
  fake_routine(kJoyRead).eax = read;
}
// The shared answer covers only the outcome without a joystick, so the two cases with a good read
// write their expected words in place.
const ContractCase kJoyReadMenuKeysCases[] = {
    {"no joystick in use", [](GuestCpuState&) { ms_ct_joystick(false, 1); }, joy_read_menu_keys_none_answer,
     {{kJoyMenuDirection, 4}, {kJoyMenuButton, 4}}},
    {"the joystick's read failed", [](GuestCpuState&) { ms_ct_joystick(true, 0); }, joy_read_menu_keys_none_answer,
     {{kJoyMenuDirection, 4}, {kJoyMenuButton, 4}}},
    {"the second button held, the stick between its limits",
     [](GuestCpuState&) {
       ms_ct_joystick(true, 1);
       // Bit 1 is the second button; the expected menu button word for it is 13, with a direction
       // of 0.
       guest_w32(kJoyButtons, 2);
     },
     [](GuestCpuState& c) {
       guest_w32(kJoyMenuButton, 13);
       guest_w32(kJoyMenuDirection, 0);
       c.eax = 1;
     },
     {{kJoyMenuDirection, 4}, {kJoyMenuButton, 4}}},
    {"the stick pushed forward past its low limit, no button",
     [](GuestCpuState&) {
       ms_ct_joystick(true, 1);
       guest_w32(kJoyButtons, 0);
       guest_w32(kJoyY, static_cast<uint32_t>(-100));
     },
     [](GuestCpuState& c) {
       guest_w32(kJoyMenuButton, 0);
       guest_w32(kJoyMenuDirection, 0x4800);
       c.eax = 1;
     },
     {{kJoyMenuDirection, 4}, {kJoyMenuButton, 4}}},
};

// The held-key table with `code` held (0: none) and no joystick.
void ms_ct_held(uint32_t code) {
  // With the joystick reader answering 0, a key can come only from the keyboard tables laid below.
  fake_routine(kJoyReadMenuKeys).eax = 0;
  // For 0 neither table is written, so no key is marked as held.
  if (code == 0) return;
  constexpr uint32_t scan = 0x1C;
  // A code below 256 is stored as it is. A larger one is stored as its high byte with the top bit
  // set: 0x4800 would become 0x48 | 0x80 = 0xC8. The same scan index must be used in both tables,
  // since one gives the key's code and the other its held state.
  guest_w8(kKeyTables + scan, static_cast<uint8_t>(code < 256 ? code : ((code >> 8) | 0x80)));
  guest_w8(kKeyStateTable + scan, 1);
}
const ContractCase kMenuReadKeyAudioCases[] = {
    {"no key held", [](GuestCpuState&) { ms_ct_held(0); },
     [](GuestCpuState& c) { menu_read_key_audio_answer(c, 0); }, {}},
    {"Enter held", [](GuestCpuState&) { ms_ct_held(kMenuKeyEnter); },
     [](GuestCpuState& c) { menu_read_key_audio_answer(c, kMenuKeyEnter); }, {}},
    {"Up held", [](GuestCpuState&) { ms_ct_held(kMenuKeyUp); },
     [](GuestCpuState& c) { menu_read_key_audio_answer(c, kMenuKeyUp); }, {}},
};

// Car 0 finds 0 in both tables, so the answer sets both settings to 2. Cars 1, 7 and 11 find 1 and
// 5, which give 0 for kRsSetting144 and 1 for kRsSetting134.
template <int16_t Car>
void ms_ct_car(GuestCpuState&) {
  for (uint32_t i = 0; i < kCarOptionCount; ++i) {
    guest_w16(kCarOptionTable144 + 2 * i, static_cast<uint16_t>(i % 3 == 0 ? 0 : 1));
    guest_w16(kCarOptionTable134 + 2 * i, static_cast<uint16_t>(i % 2 == 0 ? 0 : 5));
  }
  guest_w16(rs(kRsCarChoice), static_cast<uint16_t>(Car));
  // 7 is not among the values the answer can write (0, 1 or 2), so a setting left untouched shows.
  guest_w16(rs(kRsSetting144), 7);
  guest_w16(rs(kRsSetting134), 7);
}
const ContractCase kFeApplyCarOptionsCases[] = {
    {"car 0", ms_ct_car<0>, fe_apply_car_options_answer, {{rs(kRsSetting144), 2}, {rs(kRsSetting134), 2}}},
    {"car 1", ms_ct_car<1>, fe_apply_car_options_answer, {{rs(kRsSetting144), 2}, {rs(kRsSetting134), 2}}},
    {"car 7", ms_ct_car<7>, fe_apply_car_options_answer, {{rs(kRsSetting144), 2}, {rs(kRsSetting134), 2}}},
    {"car 11", ms_ct_car<11>, fe_apply_car_options_answer, {{rs(kRsSetting144), 2}, {rs(kRsSetting134), 2}}},
};

constexpr uint32_t kMsCtName = 0x2000200;
constexpr uint32_t kMsCtHide = 0x401250;  // a hide routine in the MouseRoutines slot
// Fakes the display, palette, mouse and player calls, so no real movie file or screen is needed.
// The format and folder laid here join with the name into movies/car3.tgv.
void ms_ct_movie(bool on) {
  guest_w16(kMovieSetting, on ? 1 : 0);
  guest_string_write(kMsCtName, "car3.tgv");
  guest_string_write(kFeFormatMoviePath, "%s%s");
  guest_string_write(kFeMovieFolder, "movies/");
  // The slot holds the address of a routine to call, so that address needs a fake of its own,
  // which the next line puts there.
  guest_w32(kMouseSlotHide2, kMsCtHide);
  ms_ct_fakes({kMsCtHide, kFePaletteClear, kKeyFlush, kGfxVblankWait, kPalSetEntries6bit, kFeClearScreens});
  fake_routine(kDispSetMode).eax = 1;
  fake_routine(kTgvPlayMovie).eax = 0;
}
const ContractCase kFePlayMovieCases[] = {
    {"the movies off: 1 at once",
     [](GuestCpuState& c) {
       ms_ct_movie(false);
       c.eax = kMsCtName;
     },
     fe_play_movie_answer,
     {}},
    {"played: 1",
     [](GuestCpuState& c) {
       ms_ct_movie(true);
       c.eax = kMsCtName;
     },
     fe_play_movie_answer,
     {}},
};

// Results and settings with values a reset must overwrite.
void ms_ct_series(GuestCpuState& c) {
  // Each control byte gets a value from its offset, so a copy that is shifted or cut short shows
  // up.
  for (uint32_t i = 0; i < kControlSettingsBytes; ++i) guest_w8(kControlSettings + i, static_cast<uint8_t>(0x60 + i));
  for (uint32_t k = 0; k < kRacerCount; ++k) {
    // The whole record is filled, including bytes the reset leaves alone, so clearing too much can
    // be seen as well as clearing too little.
    for (uint32_t o = 0; o < kRaceResultBytes; ++o) guest_w8(race_result(k) + o, 0x5A);
    guest_w16(kEventSave + kEsSeriesPoints + 2 * k, static_cast<uint16_t>(10 + k));
    guest_w16(kEventSave + kEsExclusions + 2 * k, 1);
  }
  for (uint32_t k = 0; k < kEsEventTableEntries; ++k) {
    guest_w16(kEventSave + kEsEventTableA + 2 * k, 3);
    guest_w16(kEventSave + kEsEventTableB + 2 * k, 4);
  }
  guest_string_write(kPlayerName, "Kestrel");
  for (uint32_t k = 1; k < kRacerCount; ++k) {
    // Gives names such as Driver1x: eight characters that fill the eight-byte step with no zero
    // between neighbours, so a copy cannot count on finding a terminator there. The single digit
    // holds only while k is below 10.
    const char name[9] = {'D', 'r', 'i', 'v', 'e', 'r', static_cast<char>('0' + k), 'x', 0};
    for (uint32_t i = 0; i < 8; ++i) guest_w8(kDriverNames + 8 * (k - 1) + i, static_cast<uint8_t>(name[i]));
  }
  guest_w16(rs(kRsSegment), 3);
  guest_w16(kEventWord, 2);
  // A non-zero eax makes the routine's answer of 0 visible.
  c.eax = 0x1234;
}
// Both cases share set-up and answer and differ only in the words they watch. Kestrel ends with
// its zero at byte 7, so the copy does not reach byte 8 of record 0.
const ContractCase kRaceResetSeriesCases[] = {
    {"a series under way reset", ms_ct_series, race_reset_series_answer,
     {{kEventWord, 2},
      {rs(kRsSegment), 2},
      {kEventSave + kEsControlSettingsCopy + 22, 4},
      {kEventSave + kEsSeriesPoints + 2 * 7, 2},
      {kEventSave + kEsEventTableB + 2 * 8, 2},
      {race_result(0) + kRrName + 4, 4},
      {race_result(7) + kRrName + 4, 4},
      {race_result(3) + kRrRaceTime, 4}}},
    {"the names and the cleared records",
     ms_ct_series,
     race_reset_series_answer,
     {{race_result(0) + kRrName + 8, 1},
      {race_result(1) + kRrName, 4},
      {race_result(1) + kRrName + 8, 1},
      {race_result(5) + kRrLapTimes + 4 * 19, 4},
      {race_result(5) + kRrStats + 20, 4},
      {race_result(2) + kRrPoliceStops, 4},
      {kEventSave + kEsExclusions + 2 * 4, 2},
      {kEventSave + kEsEventTableA, 2}}},
};

// Copies up to and including the terminator, then stops, so bytes after a short name keep their
// old content. The last byte of the field is forced to 0 without reading the source, which cuts a
// long name and keeps the result terminated.
void ms_ct_copy_name(uint32_t to, uint32_t from) {
  for (uint32_t i = 0; i < kRrNameBytes; ++i) {
    const uint8_t ch = i + 1 == kRrNameBytes ? 0 : guest_r8(from + i);
    guest_w8(to + i, ch);
    if (ch == 0) break;
  }
}

}  // namespace

// Reaches the end state in one step instead of reading key by key. The entries themselves stay in
// the ring; only the indices decide what counts as unread.
void key_flush_answer(GuestCpuState& c) {
  guest_w32(kKeyRingRead, guest_r32(kKeyRingWrite));
  c.eax = 0;
}

void wnd_put_key_answer(GuestCpuState& c) {
  uint32_t capacity = guest_r32(kKeyRingCapacity);
  // The stored capacity is brought into 1 to kKeyRingSlots, so neither a zero nor an oversized
  // value can lead to an entry outside the ring.
  if (capacity == 0) capacity = 1;
  if (capacity > kKeyRingSlots) capacity = kKeyRingSlots;
  auto index = [capacity](uint32_t word) {
    const uint32_t i = guest_r32(word);
    // An index at or past the capacity counts as 0, for reading and writing alike.
    return i < capacity ? i : 0;
  };
  auto next_of = [capacity](uint32_t i) { return i + 1 < capacity ? i + 1 : 0; };
  const uint32_t w = index(kKeyRingWrite);
  const uint32_t next = next_of(w);
  guest_w32(kKeyRingWrite, next);
  // Equal indices mean an empty ring, so when the write index catches the read index, the read
  // index must move on by one. That gives up the oldest key and means a ring of eight slots holds
  // at most seven.
  if (index(kKeyRingRead) == next) guest_w32(kKeyRingRead, next_of(next));
  // Uses the write index from before the advance; the new key goes into the slot that was free,
  // not the one after it.
  const uint32_t entry = kKeyRingEntries + w * kKeyRingEntryBytes;
  guest_w8(entry, static_cast<uint8_t>(arg<2>(c)));
  guest_w8(entry + 1, static_cast<uint8_t>(arg<1>(c)));
  guest_w16(entry + 2, static_cast<uint16_t>(arg<0>(c)));
}

// Serves both the case with no joystick in use and the one where the read failed, since the end
// state is the same.
void joy_read_menu_keys_none_answer(GuestCpuState& c) {
  guest_w32(kJoyMenuDirection, 0);
  guest_w32(kJoyMenuButton, 0);
  c.eax = 0;
}

void menu_read_key_audio_answer(GuestCpuState& c, uint32_t key) { c.eax = key; }

void fe_apply_car_options_answer(GuestCpuState& c) {
  // The car choice is read as signed and doubled because the table entries are 16 bits wide. A
  // negative choice would index before the tables, so it must be 0 or more.
  const uint32_t at = static_cast<uint32_t>(guest_rs16(rs(kRsCarChoice))) * 2;
  guest_w16(rs(kRsSetting144), guest_r16(kCarOptionTable144 + at) == 0 ? 2 : 0);
  const uint32_t value134 = guest_r16(kCarOptionTable134 + at) == 0 ? 2 : 1;
  guest_w16(rs(kRsSetting134), static_cast<uint16_t>(value134));
  // Only ax is replaced; a caller that looks at the whole of eax still finds its old upper half.
  guest_set_low16(c.eax, value134);
}

void fe_play_movie_answer(GuestCpuState& c) { c.eax = 1; }

void race_reset_series_answer(GuestCpuState& c) {
  for (uint32_t i = 0; i < kControlSettingsBytes; ++i)
    guest_w8(kEventSave + kEsControlSettingsCopy + i, guest_r8(kControlSettings + i));
  for (uint32_t k = 0; k < kRacerCount; ++k) {
    const uint32_t r = race_result(k);
    // The bound is inclusive: the word at kRrDriverBest is cleared too. The next loop likewise
    // ends with the sixth word of kRrStats, at offset 20.
    for (uint32_t o = kRrRaceTime; o <= kRrDriverBest; o += 4) guest_w32(r + o, 0);
    for (uint32_t o = kRrPoliceStops; o <= kRrStats + 20; o += 4) guest_w32(r + o, 0);
    for (uint32_t b = 0; b < kRrLapTimeCount; ++b) guest_w32(r + kRrLapTimes + 4 * b, 0);
    guest_w16(kEventSave + kEsExclusions + 2 * k, 0);
    guest_w16(kEventSave + kEsSeriesPoints + 2 * k, 0);
  }
  guest_w16(rs(kRsSegment), 0);
  for (uint32_t k = 0; k < kEsEventTableEntries; ++k) {
    guest_w16(kEventSave + kEsEventTableA + 2 * k, 0);
    guest_w16(kEventSave + kEsEventTableB + 2 * k, 0);
  }
  // Name slot k - 1 belongs to racer k, because racer 0 is the player, whose name is held apart
  // and copied on the next line.
  for (uint32_t k = 1; k < kRacerCount; ++k) ms_ct_copy_name(race_result(k) + kRrName, kDriverNames + 8 * (k - 1));
  ms_ct_copy_name(race_result(0) + kRrName, kPlayerName);
  guest_w16(kEventWord, 0);
  c.eax = 0;
}

// The fields are the routine's address, its name, the registers it must keep and the registers
// that carry its answer; the case table and its count come last.
const RoutineContract kKeyFlushContract = {kKeyFlush, "key_flush", kCtCalleeSaved, kCtEax, 0,
                                           MS_CT_CASES(kKeyFlushCases)};
// No answer register is named, in step with wnd_put_key_answer, which leaves eax alone.
const RoutineContract kWndPutKeyContract = {kWndPutKey, "wnd_put_key", kCtCalleeSaved, 0, 0,
                                            MS_CT_CASES(kWndPutKeyCases)};
const RoutineContract kJoyReadMenuKeysContract = {kJoyReadMenuKeys, "joy_read_menu_keys", kCtAllButEax, kCtEax, 0,
                                                  MS_CT_CASES(kJoyReadMenuKeysCases)};
const RoutineContract kMenuReadKeyAudioContract = {kMenuReadKeyAudio, "menu_read_key_audio", kCtAllButEax, kCtEax, 0,
                                                   MS_CT_CASES(kMenuReadKeyAudioCases)};
const RoutineContract kFeApplyCarOptionsContract = {kFeApplyCarOptions, "fe_apply_car_options", kCtAllButEax, kCtEax,
                                                    0, MS_CT_CASES(kFeApplyCarOptionsCases)};
const RoutineContract kFePlayMovieContract = {kFePlayMovie, "fe_play_movie", kCtAllButEax, kCtEax, 0,
                                              MS_CT_CASES(kFePlayMovieCases)};
const RoutineContract kRaceResetSeriesContract = {kRaceResetSeries, "race_reset_series", kCtAllButEax, kCtEax, 0,
                                                  MS_CT_CASES(kRaceResetSeriesCases)};

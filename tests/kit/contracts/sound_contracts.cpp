#include "tests/kit/contracts/sound_contracts.h"

#include "game/lib/sys/sys_start.h"
#include "game/race/replay/replay.h"
#include "game/sound/effects/sfx_channels.h"
#include "game/sound/effects/sfx_pos.h"
#include "game/flow/flow_config.h"
#include "game/sound/music/snd_music_choice.h"

namespace {

constexpr uint32_t kSoundRandomWord = 0x2100010;  // the word the cases' system random answers

void sound_random_case(GuestCpuState& c, uint32_t n, uint32_t word) {
  guest_w32(kSoundRandomWord, word);
  FakeRoutine& random = fake_routine(kSysRandom);
  random.body = [](GuestCpuState& r) { r.eax = guest_r32(kSoundRandomWord); };
  c.eax = n;
}
void sound_random_answer(GuestCpuState& c) { rand_below_answer(c, guest_r32(kSoundRandomWord)); }

const ContractCase kRandBelowCases[] = {
    {"a random word of 0 answers 0", [](GuestCpuState& c) { sound_random_case(c, 9, 0); }, sound_random_answer, {}},
    {"the low half's top bit", [](GuestCpuState& c) { sound_random_case(c, 8, 0x8000); }, sound_random_answer, {}},
    {"the largest low half, high half ignored", [](GuestCpuState& c) { sound_random_case(c, 100, 0x1234FFFF); },
     sound_random_answer, {}},
    {"a product past 31 bits", [](GuestCpuState& c) { sound_random_case(c, 0x9000, 0xF000); }, sound_random_answer, {}},
};

// The race is over: the effect is not played. Distance and angle on the stack.
void sound_silent_case(GuestCpuState& c) {
  guest_w32(kRacePhase, 3);
  push(c, 0x40);     // angle
  push(c, 0x30000);  // distance
  c.eax = 2;         // channel
  c.ecx = 40;        // strength
  c.edx = 1;
  c.ebx = 3;
}

const ContractCase kSilentCases[] = {
    {"the race is over: nothing is played", sound_silent_case, nullptr, {}},
};

}  // namespace

void rand_below_answer(GuestCpuState& c, uint32_t random_word) {
  const int32_t product = static_cast<int32_t>((random_word & 0xFFFFu) * c.eax);
  c.eax = static_cast<uint32_t>(product >> 16);
}

FakeRoutine& rand_below_draw_fake(uint32_t draw) {
  FakeRoutine& f = contract_fake(kRandBelowContract);
  f.eax = draw;
  FakeRoutine* fake = &f;
  contract_answer(f, kRandBelowContract, [fake](GuestCpuState& c) { rand_below_draw_answer(c, fake->eax); });
  return f;
}

void rand_below_draw_answer(GuestCpuState& c, uint32_t draw) {
  const uint32_t count = c.eax;
  const uint64_t word = count == 0 ? 0 : (uint64_t{draw} * 65536 + count - 1) / count;
  rand_below_answer(c, static_cast<uint32_t>(word));
  EXPECT_TRUE(word <= 0xFFFF && c.eax == draw) << "rand_below never draws " << draw << " below " << count;
}

const RoutineContract kRandBelowContract = {kRandBelow, "rand_below", kCtAllButEax, kCtEax, 0, kRandBelowCases,
                                            sizeof kRandBelowCases / sizeof kRandBelowCases[0]};
const RoutineContract kSfxPlayPositionedContract = {kSfxPlayPositioned, "sfx_play_positioned", kCtAllButEax, 0, 8,
                                                    kSilentCases, 1};
const RoutineContract kSfxPlayContactContract = {kSfxPlayContact, "sfx_play_contact", kCtAllButEax, 0, 8, kSilentCases,
                                                 1};
const RoutineContract kSfxPlayCarEffectContract = {kSfxPlayCarEffect, "sfx_play_car_effect", kCtAllButEax, 0, 8,
                                                   kSilentCases, 1};

namespace {
// The music setting at `setting` with the small-buffer flag raised: the routine clears the flag
// and, for a setting of no music or one outside 1..15, starts nothing.
void sound_menu_music_case(uint32_t setting) {
  guest_w16(kMusicSmallBuffers, 1);
  guest_w16(rs(kRsMusicOn), static_cast<uint16_t>(setting));
}
const ContractCase kSndPlayMenuMusicCases[] = {
    {"no music: nothing", [](GuestCpuState&) { sound_menu_music_case(0); }, snd_play_menu_music_silent_answer,
     {{kMusicSmallBuffers, 2}}},
    {"a setting past 15: nothing", [](GuestCpuState&) { sound_menu_music_case(16); },
     snd_play_menu_music_silent_answer, {{kMusicSmallBuffers, 2}}},
};
}  // namespace
void snd_play_menu_music_silent_answer(GuestCpuState&) { guest_w16(kMusicSmallBuffers, 0); }
const RoutineContract kSndPlayMenuMusicContract = {kSndPlayMenuMusic, "snd_play_menu_music", kCtAll, 0, 0,
                                                   kSndPlayMenuMusicCases, 2};

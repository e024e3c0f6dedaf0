/*
 * Holds the contracts of the random draw, the positioned effects, the menu music and the effect
 * channels: cases that lay out guest memory, and answers that write the state a call must leave.
 * Most channel cases start from one helper that fills the channel table, turns force feedback off
 * and fakes the audio library so that every start fails with -1. The answers therefore record an
 * effect number beside a sound id of -1. Answers read their inputs back from guest registers and
 * memory, so a case's setup has to run before its answer.
 */
#include "tests/kit/contracts/sound_contracts.h"

#include "game/lib/sys/sys_start.h"
#include "game/race/replay/replay.h"
#include "game/sound/effects/sfx_channels.h"
#include "game/sound/effects/sfx_pos.h"
#include "game/flow/flow_config.h"
#include "game/sound/music/snd_music_choice.h"
#include "game/sound/effects/sfx_neighbours.h"
#include "game/flow/flow_race_config.h"
#include "game/scene/scene_camera.h"
#include "game/scene/scene_track.h"
#include "game/sound/effects/sfx_cars.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "game/sound/banks/snd_bank.h"
#include "tests/kit/contracts/flow_fixed_contracts.h"
#include "tests/kit/contracts/mem_handle_contracts.h"

namespace {

constexpr uint32_t kSoundRandomWord = 0x2100010;  // the word the cases' system random answers

// The word goes through guest memory because neither the fake's body nor the answer captures
// anything; both read it back from the same place, so they can't disagree.
void sound_random_case(GuestCpuState& c, uint32_t n, uint32_t word) {
  guest_w32(kSoundRandomWord, word);
  FakeRoutine& random = fake_routine(kSysRandom);
  random.body = [](GuestCpuState& r) { r.eax = guest_r32(kSoundRandomWord); };
  c.eax = n;
}
void sound_random_answer(GuestCpuState& c) { rand_below_answer(c, guest_r32(kSoundRandomWord)); }

// With n = 8 and 0x8000 the product is 0x40000, so the answer is 4; with n = 100 and a low half of
// 0xFFFF it is 99. The last case gives 0x87000000, which is negative as a signed number and
// answers 0xFFFF8700.
const ContractCase kRandBelowCases[] = {
    {"a random word of 0 answers 0", [](GuestCpuState& c) { sound_random_case(c, 9, 0); }, sound_random_answer, {}},
    {"the low half's top bit", [](GuestCpuState& c) { sound_random_case(c, 8, 0x8000); }, sound_random_answer, {}},
    {"the largest low half, high half ignored", [](GuestCpuState& c) { sound_random_case(c, 100, 0x1234FFFF); },
     sound_random_answer, {}},
    {"a product past 31 bits", [](GuestCpuState& c) { sound_random_case(c, 0x9000, 0xF000); }, sound_random_answer, {}},
};

// The race is over: the effect is not played. Distance and angle on the stack.
void sound_silent_case(GuestCpuState& c) {
  // The phase alone silences the call; the channel, strength and distance are ordinary values, so
  // they are not what stops it.
  guest_w32(kRacePhase, 3);
  // The angle is pushed first, which leaves the distance on top of the stack.
  push(c, 0x40);     // angle
  push(c, 0x30000);  // distance
  c.eax = 2;         // channel
  c.ecx = 40;        // strength
  c.edx = 1;
  c.ebx = 3;
}

// Shared by the three positioned-effect contracts below. The null answer means that the call
// changes nothing the contract looks at.
const ContractCase kSilentCases[] = {
    {"the race is over: nothing is played", sound_silent_case, nullptr, {}},
};

}  // namespace

// Scales the low 16 bits of the word to 0..n-1 by taking the top half of the product. That range
// holds for n up to 0x8000; past it the product can reach bit 31, and the signed shift then
// carries the sign into the answer.
void rand_below_answer(GuestCpuState& c, uint32_t random_word) {
  const int32_t product = static_cast<int32_t>((random_word & 0xFFFFu) * c.eax);
  c.eax = static_cast<uint32_t>(product >> 16);
}

// The answer reads the fake's eax at call time instead of copying the draw, so a test can change
// eax on the returned fake and get another draw from the next call.
FakeRoutine& rand_below_draw_fake(uint32_t draw) {
  FakeRoutine& f = contract_fake(kRandBelowContract);
  f.eax = draw;
  FakeRoutine* fake = &f;
  contract_answer(f, kRandBelowContract, [fake](GuestCpuState& c) { rand_below_draw_answer(c, fake->eax); });
  return f;
}

// Runs rand_below backwards: it finds the smallest random word that yields the draw, then puts it
// through the forward answer. For draw 17 below 40 the word is 27853, and 27853 * 40 = 1114120,
// whose top half is 17 again.
void rand_below_draw_answer(GuestCpuState& c, uint32_t draw) {
  const uint32_t count = c.eax;
  // Rounding up matters: rounding down would give 27852 for the same draw and land on 16. The
  // 64-bit product keeps a large draw from wrapping, and a count of 0 takes word 0 to avoid the
  // division.
  const uint64_t word = count == 0 ? 0 : (uint64_t{draw} * 65536 + count - 1) / count;
  rand_below_answer(c, static_cast<uint32_t>(word));
  // A draw equal to the count needs word 65536, which 16 bits can't hold, so the test fails. With
  // a count of 0 only draw 0 passes.
  EXPECT_TRUE(word <= 0xFFFF && c.eax == draw) << "rand_below never draws " << draw << " below " << count;
}

const RoutineContract kRandBelowContract = {kRandBelow, "rand_below", kCtAllButEax, kCtEax, 0, kRandBelowCases,
                                            sizeof kRandBelowCases / sizeof kRandBelowCases[0]};
// The 8 matches the two four-byte stack words that the shared case pushes. The case count is a
// literal here, so it must follow the array if cases are added.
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
  // Raised beforehand so that the routine's clearing of it can be seen.
  guest_w16(kMusicSmallBuffers, 1);
  guest_w16(rs(kRsMusicOn), static_cast<uint16_t>(setting));
}
// 0 and 16 sit just outside the two ends of the range 1..15 that starts a piece.
const ContractCase kSndPlayMenuMusicCases[] = {
    {"no music: nothing", [](GuestCpuState&) { sound_menu_music_case(0); }, snd_play_menu_music_silent_answer,
     {{kMusicSmallBuffers, 2}}},
    {"a setting past 15: nothing", [](GuestCpuState&) { sound_menu_music_case(16); },
     snd_play_menu_music_silent_answer, {{kMusicSmallBuffers, 2}}},
};
}  // namespace
// Fits only a setting that starts no music. The setting itself is not looked at, so a test using
// this answer must keep it at 0 or outside 1..15.
void snd_play_menu_music_silent_answer(GuestCpuState&) { guest_w16(kMusicSmallBuffers, 0); }
const RoutineContract kSndPlayMenuMusicContract = {kSndPlayMenuMusic, "snd_play_menu_music", kCtAll, 0, 0,
                                                   kSndPlayMenuMusicCases, 2};

namespace {
// The channel table with every channel free but `taken` (sound id 7, effect `effect`), the loop
// channel word at `loop`.
void sound_channels_case(int32_t loop, int32_t taken, int32_t effect) {
  for (uint32_t n = 0; n < kSfxChannelCount; ++n) {
    // Compared as signed numbers, so a `taken` of -1 matches no channel and leaves the whole table
    // free.
    const bool held = static_cast<int32_t>(n) == taken;
    guest_w32(sfx_channel_at(n) + kSfxChannelSound, held ? 7u : 0xFFFFFFFFu);
    guest_w32(sfx_channel_at(n) + kSfxChannelEffect, held ? static_cast<uint32_t>(effect) : 0xFFFFFFFFu);
  }
  // Stored as 16 bits: -1 becomes 0xFFFF, and sound_loop_channel turns it back into -1 by sign
  // extension.
  guest_w16(kSfxLoopChannelWord, static_cast<uint16_t>(loop));
  // Force feedback off is a precondition of sfx_resume_loops_answer, which checks this word.
  guest_w16(kFfSwitch, 0);
  // The audio library with the sound off: every start answers -1, the voice calls do nothing.
  fake_routine(kSndPlayEffect).body = [](GuestCpuState& r) { r.eax = 0xFFFFFFFFu; };
  for (uint32_t voice : {kSndStop, kSndSetVolume}) fake_routine(voice);
  // The music volume calls are faked as well, so muting, silencing and restoring reach no real
  // music code.
  contract_fake(kFeMusicSetVolumeContract);
  contract_fake(kFeMusicFadeToContract);
}
// Four different values, so a register that is changed or swapped with another shows up in the
// contracts that keep all of them.
void sound_keep_registers(GuestCpuState& c) {
  c.eax = 0x11;
  c.ecx = 0x22;
  c.edx = 0x33;
  c.ebx = 0x44;
}

// Gives two ranges with a bare comma between them, the entry's first word and its effect word, so
// several uses can be strung together in one list.
#define SOUND_CHANNEL_WORDS(n) {sfx_channel_at(n), 4}, {sfx_channel_at(n) + kSfxChannelEffect, 4}

const ContractCase kSfxEmptyCases[] = {
    {"every kind returns at once", [](GuestCpuState& c) { c.eax = 2; }, nullptr, {}},
};

// Channel 3 is watched although the answer leaves it alone: muting must keep its sound id 7 and
// effect 9 in the table.
const ContractCase kSfxMuteAllCases[] = {
    {"unmuted, a channel sounding",
     [](GuestCpuState& c) {
       sound_channels_case(0, 3, 9);
       guest_w32(kSfxMuted, 0);
       sound_keep_registers(c);
     },
     sfx_mute_all_answer, {{kSfxMuted, 4}, SOUND_CHANNEL_WORDS(3)}},
};

const ContractCase kSfxUnmuteAllCases[] = {
    {"muted",
     [](GuestCpuState& c) {
       sound_channels_case(0, -1, 0);
       guest_w32(kSfxMuted, 1);
       sound_keep_registers(c);
     },
     sfx_unmute_all_answer, {{kSfxMuted, 4}}},
};

// The running word starts at 5, a value no answer writes, so the three outcomes stay apart:
// starting leaves 5, stopping gives 0 and resuming gives 1.
void sound_loops_case(GuestCpuState& c, int32_t loop, int32_t taken, int32_t effect, bool remote, bool sound) {
  sound_channels_case(loop, taken, effect);
  guest_w16(kRemoteFlag, remote ? 1 : 0);
  guest_w16(kSoundFlagWord, sound ? 1 : 0);
  guest_w32(kSfxLoopsRunning, 5);
  sound_keep_registers(c);
}

// The second case puts the loop channel at 2, which shows that the first start follows the guest
// word and not a fixed channel. The last three cases must leave the whole table as it was,
// including the two channels that don't depend on that word.
const ContractCase kSfxStartLoopsCases[] = {
    {"the loop channel free: three starts recorded",
     [](GuestCpuState& c) { sound_loops_case(c, 0, -1, 0, false, false); }, sfx_start_loops_answer,
     {SOUND_CHANNEL_WORDS(0), SOUND_CHANNEL_WORDS(1), SOUND_CHANNEL_WORDS(5), {kSfxLoopsRunning, 4}}},
    {"a remote machine with its sound flag: started",
     [](GuestCpuState& c) { sound_loops_case(c, 2, -1, 0, true, true); }, sfx_start_loops_answer,
     {SOUND_CHANNEL_WORDS(2), SOUND_CHANNEL_WORDS(1), SOUND_CHANNEL_WORDS(5)}},
    {"a remote machine without its sound flag: nothing",
     [](GuestCpuState& c) { sound_loops_case(c, 0, -1, 0, true, false); }, sfx_start_loops_answer,
     {SOUND_CHANNEL_WORDS(0), SOUND_CHANNEL_WORDS(1), SOUND_CHANNEL_WORDS(5)}},
    {"the loop channel held: nothing", [](GuestCpuState& c) { sound_loops_case(c, 0, 0, 1, false, false); },
     sfx_start_loops_answer, {SOUND_CHANNEL_WORDS(0), SOUND_CHANNEL_WORDS(1), SOUND_CHANNEL_WORDS(5)}},
    {"no loop channel: nothing", [](GuestCpuState& c) { sound_loops_case(c, -1, -1, 0, false, false); },
     sfx_start_loops_answer, {SOUND_CHANNEL_WORDS(0), SOUND_CHANNEL_WORDS(1), SOUND_CHANNEL_WORDS(5)}},
};

// In the second case the sounding channel 4 is not the loop channel, yet it must be freed too.
const ContractCase kSfxStopLoopsCases[] = {
    {"the loop channel sounding", [](GuestCpuState& c) { sound_loops_case(c, 0, 0, 1, false, false); },
     sfx_stop_loops_answer,
     {SOUND_CHANNEL_WORDS(0), {sfx_channel_at(3), 4}, {sfx_channel_at(4), 4}, SOUND_CHANNEL_WORDS(5),
      {kSfxLoopsRunning, 4}}},
    {"channel 4 sounding, the loop channel 2", [](GuestCpuState& c) { sound_loops_case(c, 2, 4, 12, false, false); },
     sfx_stop_loops_answer,
     {SOUND_CHANNEL_WORDS(2), SOUND_CHANNEL_WORDS(4), SOUND_CHANNEL_WORDS(1), {kSfxLoopsRunning, 4}}},
};

// A loop word of 16 is one past the table: the loop channel is skipped, but the surface effect is
// still recorded and the running word still becomes 1.
const ContractCase kSfxResumeLoopsCases[] = {
    {"the loop channel free", [](GuestCpuState& c) { sound_loops_case(c, 0, -1, 0, false, false); },
     sfx_resume_loops_answer, {SOUND_CHANNEL_WORDS(0), SOUND_CHANNEL_WORDS(5), {kSfxLoopsRunning, 4}}},
    {"the loop channel holding effect 1", [](GuestCpuState& c) { sound_loops_case(c, 0, 0, 1, false, false); },
     sfx_resume_loops_answer, {SOUND_CHANNEL_WORDS(0), SOUND_CHANNEL_WORDS(5), {kSfxLoopsRunning, 4}}},
    {"no loop channel", [](GuestCpuState& c) { sound_loops_case(c, 16, -1, 0, false, false); },
     sfx_resume_loops_answer, {SOUND_CHANNEL_WORDS(0), SOUND_CHANNEL_WORDS(5), {kSfxLoopsRunning, 4}}},
};
#undef SOUND_CHANNEL_WORDS

// The contracts' view of the channel table (a channel outside 0..15 has no entry).
bool sound_channel_valid(int32_t n) { return n >= 0 && n < static_cast<int32_t>(kSfxChannelCount); }
// A number outside the table is ignored, so callers can pass the loop word unchecked. Without the
// guard, -1 would become a huge index and the write would land outside the table.
void sound_channel_record(int32_t n, uint32_t sound, int32_t effect) {
  if (!sound_channel_valid(n)) return;
  guest_w32(sfx_channel_at(static_cast<uint32_t>(n)) + kSfxChannelSound, sound);
  guest_w32(sfx_channel_at(static_cast<uint32_t>(n)) + kSfxChannelEffect, static_cast<uint32_t>(effect));
}
// The sign extension is what makes 0xFFFF read as -1, no channel, instead of 65535.
int32_t sound_loop_channel() { return static_cast<int16_t>(guest_r16(kSfxLoopChannelWord)); }
}  // namespace

void sfx_mute_all_answer(GuestCpuState&) { guest_w32(kSfxMuted, 1); }
void sfx_unmute_all_answer(GuestCpuState&) { guest_w32(kSfxMuted, 0); }

// Every refusal returns before the first write, so either all three starts are recorded or none
// is. The running word is left alone in both cases.
void sfx_start_loops_answer(GuestCpuState&) {
  // The sound flag counts only on a remote machine; a local one starts the loops even with the
  // flag at 0.
  const bool allowed = guest_r16(kRemoteFlag) == 0 || guest_r16(kSoundFlagWord) != 0;
  const int32_t loop = sound_loop_channel();
  if (!allowed || !sound_channel_valid(loop)) return;
  // A sound id of 0 or more, read as signed, means that the channel is held; -1 means free.
  if (static_cast<int32_t>(guest_r32(sfx_channel_at(static_cast<uint32_t>(loop)) + kSfxChannelSound)) >= 0) return;
  // The effect number is recorded although the start failed, so after this call the channel still
  // counts as free by its sound id.
  sound_channel_record(loop, 0xFFFFFFFFu, kSfxEffectEngineLow);
  sound_channel_record(static_cast<int32_t>(kSfxEngineHighChannel), 0xFFFFFFFFu, kSfxEffectEngineHigh);
  sound_channel_record(static_cast<int32_t>(kSfxSurfaceChannel), 0xFFFFFFFFu, kSfxEffectSurface);
}

// The loop word may name one of 3, 4 or 5, in which case that channel is simply freed twice, or no
// channel at all, which the record helper skips. The running word is cleared either way.
void sfx_stop_loops_answer(GuestCpuState&) {
  for (int32_t n : {sound_loop_channel(), 5, 4, 3}) sound_channel_record(n, 0xFFFFFFFFu, -1);
  guest_w32(kSfxLoopsRunning, 0);
}

void sfx_resume_loops_answer(GuestCpuState&) {
  // The failure doesn't stop the function; the table is still written as if force feedback were
  // off.
  EXPECT_EQ(guest_r16(kFfSwitch), 0) << "sfx_resume_loops' stand-in answers with the force feedback off";
  const int32_t loop = sound_loop_channel();
  // Goes by the effect number, where sfx_start_loops_answer goes by the sound id. A channel that
  // already records the low engine effect keeps its entry, sound id included; any other entry is
  // replaced, even one that is sounding.
  if (sound_channel_valid(loop) &&
      static_cast<int32_t>(guest_r32(sfx_channel_at(static_cast<uint32_t>(loop)) + kSfxChannelEffect)) !=
          kSfxEffectEngineLow) {
    sound_channel_record(loop, 0xFFFFFFFFu, kSfxEffectEngineLow);
  }
  // Recorded whatever the loop channel holds, and without asking the remote or sound flag.
  sound_channel_record(static_cast<int32_t>(kSfxSurfaceChannel), 0xFFFFFFFFu, kSfxEffectSurface);
  guest_w32(kSfxLoopsRunning, 1);
}

// These routines take no arguments in registers and must keep every one, so their answers work on
// guest memory alone.
const RoutineContract kSfxEmptyContract = {kSfxEmpty, "sfx_empty", kCtAll, 0, 0, kSfxEmptyCases, 1};
const RoutineContract kSfxMuteAllContract = {kSfxMuteAll, "sfx_mute_all", kCtAll, 0, 0, kSfxMuteAllCases, 1};
const RoutineContract kSfxUnmuteAllContract = {kSfxUnmuteAll, "sfx_unmute_all", kCtAll, 0, 0, kSfxUnmuteAllCases, 1};
const RoutineContract kSfxStartLoopsContract = {kSfxStartLoops, "sfx_start_loops", kCtAll, 0, 0, kSfxStartLoopsCases,
                                                sizeof kSfxStartLoopsCases / sizeof kSfxStartLoopsCases[0]};
const RoutineContract kSfxStopLoopsContract = {kSfxStopLoops, "sfx_stop_loops", kCtAll, 0, 0, kSfxStopLoopsCases,
                                               sizeof kSfxStopLoopsCases / sizeof kSfxStopLoopsCases[0]};
const RoutineContract kSfxResumeLoopsContract = {kSfxResumeLoops, "sfx_resume_loops", kCtAll, 0, 0,
                                                 kSfxResumeLoopsCases,
                                                 sizeof kSfxResumeLoopsCases / sizeof kSfxResumeLoopsCases[0]};

namespace {
constexpr uint32_t kSoundPoint = 0x2100100;        // the cases' point (x, y, z)
constexpr uint32_t kSoundAngleOut = 0x2100200;     // the angle result
constexpr uint32_t kSoundDistanceOut = 0x2100204;  // the distance result
constexpr uint32_t kSoundCameraHeading = kMainCamera + kCamViewAngles + 4;
// A full turn in 24-bit angle units; 0x400000, the heading of one case below, is a quarter.
constexpr int32_t kSoundFullTurn = 0x1000000;

// Subtracts as unsigned, so a result outside the signed range wraps as a 32-bit register does
// instead of being undefined behaviour in C++.
int32_t sound_wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// The lowest value, 0x80000000, has no positive counterpart and comes back unchanged, still
// negative.
int32_t sound_magnitude(int32_t v) { return v < 0 ? sound_wrap_sub(0, v) : v; }
// The distance approximation: the larger plus a quarter (arithmetic shift) of the smaller.
int32_t sound_approx(int32_t a, int32_t b) {
  // For 40 and 100 this gives 100 + 10 = 110. Unsigned addition lets a large sum wrap.
  return a >= b ? static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b >> 2))
                : static_cast<int32_t>(static_cast<uint32_t>(b) + static_cast<uint32_t>(a >> 2));
}

// The point at `offset` from the camera at (cx, cy, cz) whose heading is `heading`.
void sound_source_case(GuestCpuState& c, int32_t cx, int32_t cy, int32_t cz, int32_t heading, int32_t dx, int32_t dy,
                       int32_t dz) {
  guest_w32(kMainCamera + kCamViewPosition, static_cast<uint32_t>(cx));
  guest_w32(kMainCamera + kCamViewPosition + 4, static_cast<uint32_t>(cy));
  guest_w32(kMainCamera + kCamViewPosition + 8, static_cast<uint32_t>(cz));
  guest_w32(kSoundCameraHeading, static_cast<uint32_t>(heading));
  // The offsets are added as plain signed numbers, so a case has to choose a position and offset
  // whose sum stays within 32 bits.
  guest_w32(kSoundPoint, static_cast<uint32_t>(cx + dx));
  guest_w32(kSoundPoint + 4, static_cast<uint32_t>(cy + dy));
  guest_w32(kSoundPoint + 8, static_cast<uint32_t>(cz + dz));
  contract_fake(kFxAtan2_24bitContract, fx_atan2_24bit_answer);
  c.eax = kSoundPoint;
  // Both results are returned through pointers: edx receives the angle and ebx the distance.
  c.edx = kSoundAngleOut;
  c.ebx = kSoundDistanceOut;
  c.ecx = 0x5151;
}

// The camera heading is watched because it is an input that the call may rewrite.
#define SOUND_SOURCE_WORDS {{kSoundAngleOut, 4}, {kSoundDistanceOut, 4}, {kSoundCameraHeading, 4}}
// The first case turns heading -1 into 0xFFFFFF and gives distance 110. In the second, z and x
// combine to 0x78000, and y, being larger, makes it 0x90000 + 0x1E000 = 0xAE000. The third gives
// 0x3400 from z and x, then 0x3600 with y.
const ContractCase kSfxSourceAngleDistanceCases[] = {
    {"100 along x and 40 along z, the camera heading -1",
     [](GuestCpuState& c) { sound_source_case(c, 0, 0, 0, -1, 100, 0, 40); }, sfx_source_angle_distance_answer,
     SOUND_SOURCE_WORDS},
    {"behind and above a camera away from the origin",
     [](GuestCpuState& c) { sound_source_case(c, 0x300000, 0x10000, -0x250000, 0x400000, -0x20000, 0x90000, -0x70000); },
     sfx_source_angle_distance_answer, SOUND_SOURCE_WORDS},
    {"the heading past the point's direction by most of a turn",
     [](GuestCpuState& c) { sound_source_case(c, 5, 5, 5, 0xFFF000, 0x1000, -0x800, -0x3000); },
     sfx_source_angle_distance_answer, SOUND_SOURCE_WORDS},
};
#undef SOUND_SOURCE_WORDS

// The heard-car state: countdown `countdown`, `racing` racing cars, the game data's base 120 and
// range 40, rand_below drawing `draw`.
void sound_hear_case(GuestCpuState& c, int32_t countdown, int32_t racing, uint32_t number, uint32_t kind,
                     uint32_t draw) {
  guest_w32(kSfxHeardCountdown, static_cast<uint32_t>(countdown));
  // The 9 matches no car or kind that a case expects, so an untouched word can be told from a
  // written one.
  guest_w32(kSfxHeardCar, 9);
  guest_w32(kSfxHeardKind, 9);
  guest_w32(rc(kRcRacingCars), static_cast<uint32_t>(racing));
  guest_w32(kSfxHeardCountdownBase, 120);
  guest_w32(kSfxHeardCountdownRange, 40);
  rand_below_draw_fake(draw);
  // The draw is kept in guest memory as well, because the answers in the table capture nothing and
  // have to read it back.
  guest_w32(kSoundRandomWord, draw);
  c.eax = number;
  c.edx = kind;
  c.ebx = 0x44;
  c.ecx = 0x22;
}
#define SOUND_HEAR_WORDS {{kSfxHeardCountdown, 4}, {kSfxHeardCar, 4}, {kSfxHeardKind, 4}}
// With base 120 and range 40, draw 17 restarts the countdown at 137 and draw 39, the highest
// possible, at 159. In the first case the countdown stays 7 and both 9s remain.
const ContractCase kSfxHearCarCases[] = {
    {"a period running: nothing", [](GuestCpuState& c) { sound_hear_case(c, 7, 4, 2, 3, 0); },
     [](GuestCpuState& c) { sfx_hear_car_answer(c, guest_r32(kSoundRandomWord)); }, SOUND_HEAR_WORDS},
    {"a racing car: car 1 with kind 1", [](GuestCpuState& c) { sound_hear_case(c, 0, 4, 2, 3, 17); },
     [](GuestCpuState& c) { sfx_hear_car_answer(c, guest_r32(kSoundRandomWord)); }, SOUND_HEAR_WORDS},
    {"a car past the racing ones: itself with its kind", [](GuestCpuState& c) { sound_hear_case(c, 0, 4, 6, 2, 39); },
     [](GuestCpuState& c) { sfx_hear_car_answer(c, guest_r32(kSoundRandomWord)); }, SOUND_HEAR_WORDS},
    {"a negative number: itself", [](GuestCpuState& c) { sound_hear_case(c, 0, 4, 0xFFFFFFFFu, 0, 0); },
     [](GuestCpuState& c) { sfx_hear_car_answer(c, guest_r32(kSoundRandomWord)); }, SOUND_HEAR_WORDS},
};
#undef SOUND_HEAR_WORDS
}  // namespace

// Works out the angle of the point relative to the camera heading and an approximate distance,
// with no square root. The differences wrap, so positions far apart behave as they do in 32-bit
// registers.
void sfx_source_angle_distance_answer(GuestCpuState& c) {
  const uint32_t point = c.eax;
  const int32_t dx = sound_wrap_sub(static_cast<int32_t>(guest_r32(point)),
                                    static_cast<int32_t>(guest_r32(kMainCamera + kCamViewPosition)));
  const int32_t dy = sound_wrap_sub(static_cast<int32_t>(guest_r32(point + 4)),
                                    static_cast<int32_t>(guest_r32(kMainCamera + kCamViewPosition + 4)));
  const int32_t dz = sound_wrap_sub(static_cast<int32_t>(guest_r32(point + 8)),
                                    static_cast<int32_t>(guest_r32(kMainCamera + kCamViewPosition + 8)));
  int32_t heading = static_cast<int32_t>(guest_r32(kSoundCameraHeading));
  // A negative heading is brought up by one full turn and stored back, so the call changes the
  // camera itself. Only one turn is added; a heading below minus a full turn stays negative.
  if (heading < 0) {
    heading = sound_wrap_sub(heading, -kSoundFullTurn);
    guest_w32(kSoundCameraHeading, static_cast<uint32_t>(heading));
  }
  int32_t rel = sound_wrap_sub(heading, fx_true_atan2_24(dz, dx));
  if (rel < 0) {
    rel = sound_wrap_sub(rel, -kSoundFullTurn);
  } else if (rel > kSoundFullTurn) {
    rel -= kSoundFullTurn;
  }
  guest_w32(c.edx, static_cast<uint32_t>(rel));
  // The order is part of the result: z and x are combined first and y is added to that. Another
  // order can give another distance, since each step takes a quarter of the smaller value.
  const int32_t m = sound_approx(sound_magnitude(dz), sound_magnitude(dx));
  guest_w32(c.ebx, static_cast<uint32_t>(sound_approx(m, sound_magnitude(dy))));
}

// While a countdown runs nothing changes. Once it is 0, the call picks the car to be heard and
// starts a new countdown.
void sfx_hear_car_answer(GuestCpuState& c, uint32_t draw) {
  if (guest_r32(kSfxHeardCountdown) != 0) return;
  const uint32_t range = guest_r32(kSfxHeardCountdownRange);
  // Repeats the limit of rand_below, so a test can't supply a draw that the range makes
  // impossible; a range of 0 allows only draw 0.
  EXPECT_TRUE(draw < range || (draw == 0 && range == 0)) << "rand_below never draws " << draw << " below " << range;
  const int32_t number = static_cast<int32_t>(c.eax);
  // Numbers from 0 up to one below the racing count are all replaced by car 1 with kind 1: number
  // 2 of 4 becomes 1, while 6 and -1 keep their own number and kind.
  if (number >= 0 && number < static_cast<int32_t>(guest_r32(rc(kRcRacingCars)))) {
    guest_w32(kSfxHeardCar, 1);
    guest_w32(kSfxHeardKind, 1);
  } else {
    guest_w32(kSfxHeardCar, c.eax);
    guest_w32(kSfxHeardKind, c.edx);
  }
  // The base is the shortest period; the draw adds up to one less than the range.
  guest_w32(kSfxHeardCountdown, guest_r32(kSfxHeardCountdownBase) + draw);
}

// eax, edx and ebx are neither kept nor answered: the results go to memory, and a caller must not
// count on its pointers surviving.
const RoutineContract kSfxSourceAngleDistanceContract = {
    kSfxSourceAngleDistance, "sfx_source_angle_distance", kCtEcx | kCtEsi | kCtEdi | kCtEbp, 0, 0,
    kSfxSourceAngleDistanceCases, sizeof kSfxSourceAngleDistanceCases / sizeof kSfxSourceAngleDistanceCases[0]};
const RoutineContract kSfxHearCarContract = {kSfxHearCar, "sfx_hear_car", kCtCalleeSaved, 0, 0, kSfxHearCarCases,
                                             sizeof kSfxHearCarCases / sizeof kSfxHearCarCases[0]};

namespace {
// Watches the first and last entries beside the sounding one, so a loop that begins late or ends
// early is caught if it leaves channel 3 held.
const ContractCase kSfxStopAllChannelsCases[] = {
    {"channel 3 sounding",
     [](GuestCpuState& c) {
       sound_channels_case(0, 3, 9);
       sound_keep_registers(c);
     },
     sfx_stop_all_channels_answer,
     {{sfx_channel_at(0), 4},
      {sfx_channel_at(0) + kSfxChannelEffect, 4},
      {sfx_channel_at(3), 4},
      {sfx_channel_at(3) + kSfxChannelEffect, 4},
      {sfx_channel_at(15), 4},
      {sfx_channel_at(15) + kSfxChannelEffect, 4}}},
};
}  // namespace

// Frees all the entries, not just the loop channels. Unlike sfx_stop_loops_answer it leaves the
// running word as it was.
void sfx_stop_all_channels_answer(GuestCpuState&) {
  for (int32_t n = 0; n < static_cast<int32_t>(kSfxChannelCount); ++n) sound_channel_record(n, 0xFFFFFFFFu, -1);
}

const RoutineContract kSfxStopAllChannelsContract = {kSfxStopAllChannels, "sfx_stop_all_channels", kCtAll, 0, 0,
                                                     kSfxStopAllChannelsCases, 1};

namespace {
void sound_quiet_case(GuestCpuState& c, bool muted) {
  sound_channels_case(0, 3, 9);
  guest_w32(kSfxMuted, muted ? 1 : 0);
  sound_keep_registers(c);
}
#define SOUND_QUIET_WORDS {{kSfxMuted, 4}, {sfx_channel_at(3), 4}, {sfx_channel_at(3) + kSfxChannelEffect, 4}}
// The null answers state that silencing is not stopping: channel 3 keeps its sound id and effect,
// and the mute flag keeps its value, whether it was set or not.
const ContractCase kSfxSilenceAllCases[] = {
    {"a channel sounding", [](GuestCpuState& c) { sound_quiet_case(c, false); }, nullptr, SOUND_QUIET_WORDS},
    {"muted", [](GuestCpuState& c) { sound_quiet_case(c, true); }, nullptr, SOUND_QUIET_WORDS},
};
// The ramp goes through the faked music calls, so both cases expect the same thing: no watched
// word changes.
const ContractCase kSfxRestoreMusicCases[] = {
    {"unmuted: the music ramped back", [](GuestCpuState& c) { sound_quiet_case(c, false); }, nullptr,
     SOUND_QUIET_WORDS},
    {"muted: nothing", [](GuestCpuState& c) { sound_quiet_case(c, true); }, nullptr, SOUND_QUIET_WORDS},
};
#undef SOUND_QUIET_WORDS
}  // namespace

const RoutineContract kSfxSilenceAllContract = {kSfxSilenceAll, "sfx_silence_all", kCtAll, 0, 0, kSfxSilenceAllCases,
                                                2};
const RoutineContract kSfxRestoreMusicContract = {kSfxRestoreMusic, "sfx_restore_music", kCtAll, 0, 0,
                                                  kSfxRestoreMusicCases, 2};

namespace {
// Looks the player up at each call, so the answers follow whichever player the guest memory names
// as viewed.
uint32_t sound_viewed_setup() { return player_setup(guest_r32(kLocalPlayerIndex)); }

// Player 1 viewed, its effects volume `effects` and sound flag `sound`; channel 3 sounding.
void sound_race_case(GuestCpuState& c, int32_t effects, bool remote, bool remote_sound, bool sound) {
  sound_channels_case(0, 3, 9);
  guest_w32(kLocalPlayerIndex, 1);
  guest_w32(player_setup(1) + kPsVolume31, static_cast<uint32_t>(effects));
  guest_w32(player_setup(1) + kPsVolume35, 70);
  guest_w32(player_setup(1) + kPsSoundFlag, sound ? 1 : 0);
  guest_w16(kRemoteFlag, remote ? 1 : 0);
  guest_w16(kSoundFlagWord, remote_sound ? 1 : 0);
  guest_w32(kSfxBankCount, 0);
  sound_keep_registers(c);
}
#define SOUND_RACE_WORDS                                                                                     \
  {{sfx_channel_at(0), 4}, {sfx_channel_at(3), 4}, {sfx_channel_at(3) + kSfxChannelEffect, 4},               \
   {sfx_channel_at(15), 4}, {player_setup(1) + kPsVolume31, 4}, {kSfxBankCount, 4}}
// In the third case the remote machine has its effects volume of 90 set to 0, after which the
// channels are left alone, so channel 3 still holds 7 and 9.
const ContractCase kSfxInitChannelsCases[] = {
    {"effects at 90: the channels freed", [](GuestCpuState& c) { sound_race_case(c, 90, false, false, true); },
     sfx_init_channels_answer, SOUND_RACE_WORDS},
    {"effects at 0: nothing", [](GuestCpuState& c) { sound_race_case(c, 0, false, false, true); },
     sfx_init_channels_answer, SOUND_RACE_WORDS},
    {"a remote machine without its sound flag: silenced",
     [](GuestCpuState& c) { sound_race_case(c, 90, true, false, true); }, sfx_init_channels_answer, SOUND_RACE_WORDS},
    {"a remote machine with its sound flag", [](GuestCpuState& c) { sound_race_case(c, 60, true, true, true); },
     sfx_init_channels_answer, SOUND_RACE_WORDS},
};
const ContractCase kSfxLoadRaceBanksCases[] = {
    {"the viewed player's sound off: nothing", [](GuestCpuState& c) { sound_race_case(c, 90, false, false, false); },
     nullptr, SOUND_RACE_WORDS},
};
const ContractCase kSfxFreeRaceBanksCases[] = {
    {"no bank loaded", [](GuestCpuState& c) { sound_race_case(c, 90, false, false, true); },
     sfx_free_race_banks_answer, SOUND_RACE_WORDS},
    {"two banks loaded",
     [](GuestCpuState& c) {
       sound_race_case(c, 90, false, false, true);
       guest_w32(kSfxBankCount, 2);
       for (uint32_t i = 0; i < 2; ++i) {
         // Each loaded bank has a slot number and a memory handle in two parallel arrays, both
         // indexed from 0 up to the bank count.
         guest_w32(kSfxBankSlots + 4 * i, i);
         guest_w32(kSfxBankHandles + 4 * i, 0x2130000 + 0x100 * i);
       }
       // Unregistering answers 0 and the handle release is faked, so the made-up handles are never
       // really freed.
       fake_routine(kSndBankUnregister).eax = 0;
       contract_fake(kMemFreeHandleContract);
     },
     sfx_free_race_banks_answer, SOUND_RACE_WORDS},
};
#undef SOUND_RACE_WORDS
}  // namespace

// Frees the channels only if the viewed player's effects volume is not 0.
void sfx_init_channels_answer(GuestCpuState&) {
  const uint32_t setup = sound_viewed_setup();
  // Has to come before the volume test: a remote machine without its sound flag gets volume 0 here
  // and then leaves at that test with its channels untouched.
  if (guest_r16(kRemoteFlag) != 0 && guest_r16(kSoundFlagWord) == 0) guest_w32(setup + kPsVolume31, 0);
  if (guest_r32(setup + kPsVolume31) == 0) return;
  for (int32_t n = 0; n < static_cast<int32_t>(kSfxChannelCount); ++n) sound_channel_record(n, 0xFFFFFFFFu, -1);
}

// Doesn't look at the bank count, so one answer serves both cases: the channels are freed even
// when no bank was loaded.
void sfx_free_race_banks_answer(GuestCpuState&) {
  for (int32_t n = 0; n < static_cast<int32_t>(kSfxChannelCount); ++n) sound_channel_record(n, 0xFFFFFFFFu, -1);
  guest_w32(kSfxBankCount, 0);
}

const RoutineContract kSfxInitChannelsContract = {kSfxInitChannels, "sfx_init_channels", kCtAll, 0, 0,
                                                  kSfxInitChannelsCases, 4};
// Covers just the call that does nothing: with the viewed player's sound flag at 0, the bank count
// and the channels must stay as they were.
const RoutineContract kSfxLoadRaceBanksContract = {kSfxLoadRaceBanks, "sfx_load_race_banks", kCtAll, 0, 0,
                                                   kSfxLoadRaceBanksCases, 1};
const RoutineContract kSfxFreeRaceBanksContract = {kSfxFreeRaceBanks, "sfx_free_race_banks", kCtAll, 0, 0,
                                                   kSfxFreeRaceBanksCases, 2};

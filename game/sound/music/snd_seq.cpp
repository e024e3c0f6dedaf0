// The CRDF music sequencer.
#include <algorithm>
#include <cstdio>

#include "game/sound/banks/snd_bank.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/music/snd_seq.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/sound_call.h"
#include "game/sound/sound_neighbours.h"
#include "host/runtime/log.h"
#include "host/runtime/arith.h"

namespace {

// Plays a multi-track song by moving a position towards targets and turning position and intensity
// into a volume and pitch for each track. Loading copies the song's head to kSeqSong, playing
// starts a voice per track, and snd_seq_tick then moves the position and updates the tracks on
// every fourth tick. kSeqState orders the calls: 0 is empty, 1 loaded, 2 playing, and 3 a state
// from which play resumes. kSeqSub tells snd_seq_next_target which stage of the motion to set up.
// Positions and times are 16.16 fixed point.
uint32_t song(uint32_t field) { return guest_r32(kSeqSong + field); }
int32_t song_s(uint32_t field) { return guest_rs32(kSeqSong + field); }
void song_set(uint32_t field, uint32_t value) { guest_w32(kSeqSong + field, value); }
uint32_t track_at(uint32_t i) { return kSeqSong + kCrdfTrackRecords + kCrdfTrackBytes * i; }
uint32_t section_at(uint32_t n) { return kSeqSong + kCrdfSectionRecords + kCrdfSectionBytes * n; }

bool sound_on(GuestCpuState& c, uint32_t return_address) { return snd_call(c, kSndIsOn, return_address, 0) != 0; }

int32_t track_count() { return song_s(kCrdfTracks); }

// Ticks of a 16.16 time of the song: at least 1.
int32_t ticks_of(uint32_t time) { return std::max(1, as_signed(time * 100u) >> 16); }


// The product is a 16.16 position: r = 16384 with a range of 100 gives 3276800, which is 50.0.
uint32_t random_target(GuestCpuState& c) {
  const uint32_t r = snd_call(c, kRtRand, kSndSeqNextTarget, 0);
  return 2 * r * song(kCrdfRandomRange);
}

void stop_tracks(GuestCpuState& c, uint32_t return_address) {
  for (int32_t i = 0; i < track_count(); ++i) {
    snd_call(c, kSndStop, return_address, guest_r32(track_at(static_cast<uint32_t>(i)) + kTrackId));
    guest_loop_tick();
  }
}

}  // namespace

// Returns an empty string for a usable song, else the reason. It has to run before the sample
// offsets are turned into addresses, because it checks them against the block's size.
std::string snd_song_check(uint32_t base, uint32_t size) {
  char why[200];
  if (size < kCrdfHeadBytes) return "shorter than its head";
  // The cap matches the one applied on loading, so records that will not be played are not judged;
  // a negative count checks none.
  const int32_t tracks = std::min(guest_rs32(base + kCrdfTracks), static_cast<int32_t>(kCrdfTrackMax));
  for (int32_t i = 0; i < tracks; ++i) {
    const uint32_t t = base + kCrdfTrackRecords + kCrdfTrackBytes * static_cast<uint32_t>(i);
    const int32_t low = guest_rs32(t + kTrackLow);
    const int32_t high = guest_rs32(t + kTrackHigh);
    if (low < 0 || low > 127 || high < 0 || high > 127) {
      std::snprintf(why, sizeof why, "track %d: values %d and %d outside 0..127", i, low, high);
      return why;
    }
    const uint32_t header = t + kTrackHeader;
    if (guest_r32(header) != kSampleMagic) continue;  // refused when played
    // The sign bit of this byte marks a streamed sample.
    if (static_cast<int8_t>(guest_r8(header + kSampleStreamVoice)) >= 0) {
      std::snprintf(why, sizeof why, "track %d: sample marked as streamed", i);
      return why;
    }
    const std::string sample = snd_sample_check(header, guest_r32(header + kSampleData), size);
    if (!sample.empty()) {
      std::snprintf(why, sizeof why, "track %d: %s", i, sample.c_str());
      return why;
    }
  }
  // A section may be played up to and including the section count.
  const int32_t sections = std::min(guest_rs32(base + kCrdfSections), static_cast<int32_t>(kCrdfSectionMax) - 1);
  // With a count of 3, sections 0 to 3 are checked; the cap of kCrdfSectionMax - 1 keeps the last
  // index inside the table.
  for (int32_t n = 0; n <= sections; ++n) {
    const uint32_t s = base + kCrdfSectionRecords + kCrdfSectionBytes * static_cast<uint32_t>(n);
    // Disabled sections may hold anything here, as snd_seq_play_section refuses them.
    if (guest_r32(s + kSectionEnabled) != 0 && guest_r32(s + kSectionTimes) >= kCrdfTimePairs) {
      std::snprintf(why, sizeof why, "section %d names time pair %u of 8", n, guest_r32(s + kSectionTimes));
      return why;
    }
  }
  return {};
}

void snd_seq_load(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t s = c.eax;
  // Another song is refused until snd_seq_unload has set the state back to 0.
  if (!sound_on(c, kSndSeqLoad) || guest_r32(kSeqState) != 0 || s == 0 || guest_r32(s) != kCrdfMagic) {
    ret_eax(c, as_word(-1));
    return;
  }
  SndFileBlock block;
  // A song outside a known file block has no size to check against and is loaded unchecked.
  if (snd_file_block(c, s, kSndSeqLoad, &block)) {
    const std::string why = snd_song_check(s, block.size);
    if (!why.empty()) host_fatal("sound: song file %s is damaged: %s", block.name.c_str(), why.c_str());
  }
  // Only the head is copied. The sample data stays in the caller's block, which must therefore
  // remain in place while the song is in use.
  for (uint32_t i = 0; i < kCrdfHeadBytes; ++i) guest_w8(kSeqSong + i, guest_r8(s + i));
  guest_w32(kSeqGoal, 0);
  if (guest_rs32(s + kCrdfTracks) >= 5) {
    guest_w32(s + kCrdfTracks, kCrdfTrackMax);
    song_set(kCrdfTracks, kCrdfTrackMax);
  }
  for (int32_t i = 0; i < track_count(); ++i) {
    const uint32_t r = track_at(static_cast<uint32_t>(i));
    // Turns the offset in the copy into an address: 0x400 in a song at 0x20000 becomes 0x20400.
    // The caller's own offset is left alone, so a second load does not add the base twice.
    guest_w32(r + kTrackHeader + kSampleData, guest_r32(r + kTrackHeader + kSampleData) + s);
    // The entry points at the header inside its own record, which lets the track record be passed
    // to kSndStartVoice as it is.
    guest_w32(r + kEntryHeader, r + kTrackHeader);
    guest_w8(r + kEntryVolume, 127);
    guest_w8(r + kEntryPriority, 101);
  }
  if (song_s(kCrdfSections) > static_cast<int32_t>(kCrdfSectionMax)) song_set(kCrdfSections, kCrdfSectionMax);
  guest_w32(kSeqState, 1);
  ret_eax(c, 0);
}

// From state 1 the song starts at position 0; from state 3 the voices are started anew, but
// position, target and stage are kept.
void snd_seq_play(GuestCpuState& c) {
  SndKeep keep(c);
  const int32_t volume = as_signed(c.eax);
  const uint32_t state = guest_r32(kSeqState);
  if (!sound_on(c, kSndSeqPlay) || (state != 1 && state != 3)) {
    ret_eax(c, 0);
    return;
  }
  guest_w32(kSeqMaster, as_word(std::clamp(volume, 0, 127)));
  for (int32_t i = 0; i < track_count(); ++i) {
    const uint32_t r = track_at(static_cast<uint32_t>(i));
    // The voice start takes its arguments in registers plus one on the stack, so it is called
    // directly.
    c.eax = r;
    c.edx = 0xFFFFFFFFu;
    c.ecx = 0;
    c.ebx = 0xFFFFFFFFu;
    push(c, 64);
    call(c, kSndStartVoice, kSndSeqPlay);  // removes the pitch itself
    guest_w32(r + kTrackId, c.eax);
    // Zeroed so that the next track update sends every nonzero volume and pitch to the new voice.
    guest_w32(kSeqLastVolume + 4 * static_cast<uint32_t>(i), 0);
    guest_w32(kSeqLastPitch + 4 * static_cast<uint32_t>(i), 0);
  }
  if (state == 3) {
    guest_w32(kSeqState, 2);
    ret_eax(c, 0);
    return;
  }
  song_set(kCrdfPosition, 0);
  song_set(kCrdfTarget, 0);
  guest_w32(kSeqSub, 2);
  snd_call(c, kSndSeqNextTarget, kSndSeqPlay, 0);
  // The state must be 2 before the first section is asked for, since snd_seq_play_section does
  // nothing in another state. If the section is refused, the wandering target chosen above stays
  // in force.
  guest_w32(kSeqState, 2);
  snd_call(c, kSndSeqPlaySection, kSndSeqPlay, song(kCrdfFirstSection));
  ret_eax(c, 0);
}

void snd_seq_stop(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t state = guest_r32(kSeqState);
  if (sound_on(c, kSndSeqStop) && (state == 2 || state == 3)) {
    stop_tracks(c, kSndSeqStop);
    // The song stays loaded and can be played again from its start.
    guest_w32(kSeqState, 1);
  }
  ret_eax(c, 0);
}

void snd_seq_unload(GuestCpuState& c) {
  SndKeep keep(c);
  if (sound_on(c, kSndSeqUnload)) {
    // Stopping comes first, because snd_seq_stop silences the tracks only in states 2 and 3.
    snd_call(c, kSndSeqStop, kSndSeqUnload, 0);
    guest_w32(kSeqState, 0);
  }
  ret_eax(c, 0);
}

void snd_seq_set_volume(GuestCpuState& c) {
  // A ramp in progress overwrites this value on the next playing tick.
  guest_w32(kSeqMaster, as_word(std::clamp(as_signed(c.eax), 0, 127)));
  ret_eax(c, guest_r32(kSeqMaster));
}

void snd_seq_set_intensity(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t goal = c.eax;
  // The unsigned comparison also rejects negative goals; a rejected goal leaves the old one in
  // place.
  if (sound_on(c, kSndSeqSetIntensity) && goal <= 127) guest_w32(kSeqGoal, goal);
  ret_eax(c, 0);
}

void snd_seq_tick(GuestCpuState& c) {
  SndKeep keep(c);
  if (guest_r32(kSeqState) != 2) {
    ret(c);
    return;
  }
  const uint32_t ramp = guest_r32(kSeqRampStep);
  if (ramp != 0) {
    // The accumulator holds the volume in 16.16, so steps of less than one unit add up over
    // several ticks. At the target the volume is set exactly and the zero step ends the ramp.
    const uint32_t acc = guest_r32(kSeqRampAcc) + ramp;
    guest_w32(kSeqRampAcc, acc);
    guest_w32(kSeqMaster, as_word(as_signed(acc) >> 16));
    if (guest_rs32(kSeqMaster) >= guest_rs32(kSeqRampTarget)) {
      guest_w32(kSeqMaster, guest_r32(kSeqRampTarget));
      guest_w32(kSeqRampStep, 0);
    }
  }
  const uint32_t ticks = guest_r32(kSeqTicks) + 1;
  guest_w32(kSeqTicks, ticks);
  if (ticks % 4 == 0) snd_call(c, kSndSeqUpdateTracks, kSndSeqTick, 0);
  const int32_t intensity = song_s(kCrdfIntensity);
  // Goals of 0..127 are scaled to the intensity range: goal 100 aims at 800, which takes 100 ticks
  // from 0 in steps of 8.
  const int32_t aim = 8 * guest_rs32(kSeqGoal);
  if (intensity < aim) song_set(kCrdfIntensity, as_word(std::min(intensity + 8, 1023)));
  if (intensity > aim) song_set(kCrdfIntensity, as_word(std::max(intensity - 8, 0)));
  const int32_t p = song_s(kCrdfPosition);
  const int32_t t = song_s(kCrdfTarget);
  const int32_t v = guest_rs32(kSeqSpeed);
  int32_t moved;
  bool reached;
  // Equal position and target take the second branch and count as reached. The position may pass
  // the target by part of a step and is not pulled back to it.
  if (p < t) {
    moved = as_signed(as_word(p) + as_word(v));
    reached = moved >= t;
  } else {
    moved = as_signed(as_word(p) - as_word(v));
    reached = moved <= t;
  }
  song_set(kCrdfPosition, as_word(moved));
  if (reached) {
    // Both tests use the old stage, so one arrival advances it by one only: 0 to 1, 1 to 2, and 2
    // stays.
    const uint32_t sub = guest_r32(kSeqSub);
    if (sub == 0) guest_w32(kSeqSub, 1);
    if (sub == 1) guest_w32(kSeqSub, 2);
    snd_call(c, kSndSeqNextTarget, kSndSeqTick, 0);
  }
  ret(c);
}

// Sets the speed per tick for the present stage. Stage 0 heads for the target set by
// snd_seq_play_section, stage 1 picks a random target but keeps the section's pace, and stage 2
// wanders between random targets.
void snd_seq_next_target(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t sub = guest_r32(kSeqSub);
  const uint32_t section = section_at(guest_r32(kSeqSection));
  const uint32_t pair = kCrdfTimes + 8 * guest_r32(section + kSectionTimes);
  const uint32_t length = guest_r32(section + kSectionLength) << 16;
  if (sub == 0) {
    // A length of 4 and a time of 2.0 give 262144 / 200 = 1310 per tick. ticks_of is at least 1,
    // so the division cannot be by zero.
    guest_w32(kSeqSpeed, as_word(x86_abs32(as_signed(length) / ticks_of(song(pair)))));
  } else if (sub == 1) {
    song_set(kCrdfTarget, random_target(c));
    guest_w32(kSeqSpeed, as_word(x86_abs32(as_signed(length) / ticks_of(song(pair + 4)))));
  } else if (sub == 2) {
    const uint32_t target = random_target(c);
    song_set(kCrdfTarget, target);
    const int32_t p = song_s(kCrdfPosition);
    // Stage 2 uses the song's own times, with separate ones for rising and falling, and measures
    // the real distance to the target.
    const uint32_t time = as_signed(target) > p ? song(kCrdfWanderUp) : song(kCrdfWanderDown);
    guest_w32(kSeqSpeed, as_word(x86_abs32(as_signed(target - as_word(p))) / ticks_of(time)));
  }
  ret(c);
}

void snd_seq_play_section(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t n = c.eax;
  // The section number may equal the song's count but must stay below the table size.
  if (!sound_on(c, kSndSeqPlaySection) || guest_r32(kSeqState) != 2 || n >= kCrdfSectionMax ||
      as_signed(n) > song_s(kCrdfSections) || guest_r32(section_at(n) + kSectionEnabled) == 0) {
    ret(c);
    return;
  }
  const uint32_t s = section_at(n);
  const int32_t length = as_signed(guest_r32(s + kSectionLength) << 16);
  // One unit below the end, so an end of 10 keeps the whole part at 9.
  const int32_t end = as_signed((guest_r32(s + kSectionEnd) << 16) - 1);
  const int32_t p = song_s(kCrdfPosition);
  // A section of positive length that ends before the present position causes no move; its cue
  // below is still played.
  if (!(length > 0 && end < p)) {
    song_set(kCrdfTarget, as_word(std::min(end, as_signed(as_word(p) + as_word(length)))));
    // Section and stage are stored before the call because snd_seq_next_target reads both to find
    // the speed.
    guest_w32(kSeqSection, n);
    guest_w32(kSeqSub, 0);
    snd_call(c, kSndSeqNextTarget, kSndSeqPlaySection, 0);
  }
  const int32_t cue = guest_rs32(s + kSectionCue);
  if (cue > 0) snd_call(c, kSndPlayEffectFull, kSndSeqPlaySection, as_word(cue));
  ret(c);
}

void snd_seq_update_tracks(GuestCpuState& c) {
  SndKeep keep(c);
  const int32_t whole = song_s(kCrdfPosition) >> 16;
  const int32_t intensity = song_s(kCrdfIntensity);
  const uint32_t position_term = as_word(whole) * song(kCrdfPositionWeight);
  const uint32_t intensity_term = as_word(intensity) * song(kCrdfIntensityWeight);
  // An intensity of 800 with a weight of 65536 adds 52428800, which is 100 after the shift. The
  // cap at 127 also protects the division below.
  const int32_t level = std::min(as_signed(position_term + intensity_term) >> 19, 127);
  guest_w32(kSeqLastWhole, as_word(whole));
  guest_w32(kSeqLastIntensity, as_word(intensity));
  guest_w32(kSeqLastLevel, as_word(level));
  guest_w32(kSeqPositionTerm, position_term);
  guest_w32(kSeqIntensityTerm, intensity_term);
  const int32_t master = guest_rs32(kSeqMaster);
  for (int32_t i = 0; i < track_count(); ++i) {
    const uint32_t r = track_at(static_cast<uint32_t>(i));
    const int32_t h = guest_rs32(r + kTrackThreshold) >> 3;
    const int32_t a = guest_rs32(r + kTrackLow);
    const int32_t b = guest_rs32(r + kTrackHigh);
    int32_t x;
    int32_t pitch;
    // A level above h means h is below 127, so the divisor is at least 1. With low 20, high 110, h
    // 64 and level 100 the value is 20 + 90 * 36 / 63 = 71. At or below the threshold the track
    // keeps its low value and pitch 0.
    if (level > h) {
      x = a + sdiv_trunc(int64_t{b - a} * (level - h), 127 - h);
      pitch = std::clamp(x, 0, 127);
    } else {
      x = a;
      pitch = 0;
    }
    // Scales by the master volume: 71 at master 64 gives 35.
    const int32_t u = sdiv_trunc(int64_t{x} * master, 127);
    const uint32_t id = guest_r32(r + kTrackId);
    guest_w32(r + kTrackVolume, as_word(u));
    guest_w32(r + kTrackPitch, as_word(pitch));
    const uint32_t voice = snd_call(c, kSndVoiceRecord, kSndSeqUpdateTracks, id);
    // A record address of 0 means there is no voice to write to.
    if (voice != 0) guest_w8(voice + kVoicePitch, static_cast<uint8_t>(pitch));
    const uint32_t slot = static_cast<uint32_t>(i);
    // Only changes are sent to the mixer. The comparison uses the linear volume, while the mixer
    // gets the curve's value for it; the mask keeps the index within 128 entries.
    if (u != guest_rs32(kSeqLastVolume + 4 * slot)) {
      snd_call(c, kSndSetVolume, kSndSeqUpdateTracks, id, guest_r8(kSeqVolumeCurve + (as_word(u) & 127u)));
    }
    if (pitch != guest_rs32(kSeqLastPitch + 4 * slot)) snd_call(c, kSndSetPitch, kSndSeqUpdateTracks, id, as_word(pitch));
    guest_w32(kSeqLastVolume + 4 * slot, as_word(u));
    guest_w32(kSeqLastPitch + 4 * slot, as_word(pitch));
    guest_loop_tick();
  }
  ret(c);
}

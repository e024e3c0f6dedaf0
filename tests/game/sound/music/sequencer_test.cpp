// The CRDF music sequencer: loading a song written by the song writer, playing it, the level
// and the track volumes and pitches, the intensity ramp, sections, a whole song followed tick by
// tick through the per-tick sound service, and damaged song files refused.
#include "tests/game/sound/sound_fixture.h"

namespace {

// Drives the real sequencer over the real mixer. Its state is 0 when unloaded, 1 when loaded and 2
// when playing; a load is accepted from 0, and stop and unload step back down.
class SequencerTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    mixer_init(kMixOut16 | kMixOutStereo);
    // The curve maps each volume to itself, so a track's computed volume can be compared directly
    // with its voice's.
    for (uint32_t u = 0; u < 128; ++u) guest_w8(kSeqVolumeCurve + u, static_cast<uint8_t>(u));
    guest_w32(kSeqState, 0);
    guest_w32(kSeqTicks, 0);
  }
  // The loop covers the whole sample of 2000 bytes, so the voice does not run out while a test
  // runs hundreds of ticks.
  static CrdfTrackSpec track(int32_t threshold, int32_t low, int32_t high, uint32_t mask) {
    CrdfTrackSpec t;
    t.mask = mask;
    t.threshold = threshold;
    t.low = low;
    t.high = high;
    t.sample.data.assign(2000, 0x30);
    t.sample.loop_length = 2000;
    return t;
  }
  uint32_t load(const CrdfSongSpec& song) {
    const uint32_t s = place_file(crdf_song_bytes(song), "SONG1.CRD");
    EXPECT_EQ(sreg(kSndSeqLoad, s), 0);
    return s;
  }
  // The sequencer works on its own copy of the song's head, so tests read and alter records there
  // and not in the loaded file.
  static uint32_t copy_track(uint32_t i) { return kSeqSong + kCrdfTrackRecords + kCrdfTrackBytes * i; }
  static int32_t song_word(uint32_t field) { return guest_rs32(kSeqSong + field); }
  uint32_t track_voice(uint32_t i) { return static_cast<uint32_t>(id_voice(guest_r32(copy_track(i) + kTrackId))); }
};

// The refusals come first, while the state is still 0: sound switched off, a null song and a wrong
// tag each answer -1. The good load then cuts 6 tracks to 4 and 20 sections to 16.
TEST_F(SequencerTest, LoadCopiesTheHeadAndClampsItsCounts) {
  CrdfSongSpec song;
  for (int i = 0; i < 6; ++i) song.tracks.push_back(track(0, 0, 127, 1u << i));
  song.track_count = 6;
  song.section_count = 20;
  const uint32_t s = place_file(crdf_song_bytes(song), "SONG1.CRD");
  guest_w32(kSndOnFlag, 0);
  EXPECT_EQ(sreg(kSndSeqLoad, s), -1);
  guest_w32(kSndOnFlag, 1);
  EXPECT_EQ(sreg(kSndSeqLoad, 0), -1);
  guest_w32(kScratch, 0x46445244);
  EXPECT_EQ(sreg(kSndSeqLoad, kScratch), -1) << "no CRDF tag";
  guest_w32(kSeqGoal, 55);
  EXPECT_EQ(sreg(kSndSeqLoad, s), 0);
  EXPECT_EQ(guest_r32(kSeqState), 1u);
  EXPECT_EQ(guest_r32(kSeqGoal), 0u);
  // The track count is cut in the loaded file as well as in the copy.
  EXPECT_EQ(guest_r32(s + kCrdfTracks), 4u);
  EXPECT_EQ(song_word(kCrdfTracks), 4);
  EXPECT_EQ(song_word(kCrdfSections), 16);
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t r = copy_track(i);
    // The copy's header pointer must lead into the copy itself, while its sample pointer is the
    // file's address plus the offset in the file's record. The file must therefore stay in place
    // while the song is loaded.
    EXPECT_EQ(guest_r32(r + kEntryHeader), r + kTrackHeader);
    EXPECT_EQ(guest_r8(r + kEntryVolume), 127);
    EXPECT_EQ(guest_r8(r + kEntryPriority), 101);
    EXPECT_EQ(guest_r32(r + kTrackHeader + kSampleData), s + guest_r32(s + kCrdfTrackRecords + kCrdfTrackBytes * i + kTrackHeader + kSampleData));
  }
  EXPECT_EQ(sreg(kSndSeqLoad, s), -1) << "busy";
}

TEST_F(SequencerTest, PlayStartsEveryTrackSilentAndTheFirstUpdateSetsTheVolumes) {
  CrdfSongSpec song;
  song.tracks = {track(0, 0, 127, 0x1), track(127, 40, 127, 0x2)};
  song.intensity_weight = 1 << 16;  // level = intensity * 2^16 >> 19 = intensity / 8
  song.intensity = 800;            // level 100
  load(song);
  EXPECT_EQ(sreg(kSndSeqPlay, 300), 0);
  EXPECT_EQ(guest_r32(kSeqState), 2u);
  EXPECT_EQ(guest_r32(kSeqMaster), 127u) << "clamped";
  EXPECT_EQ(voice_byte(track_voice(0), kVoiceVolume), 0);
  EXPECT_EQ(voice_byte(track_voice(1), kVoiceVolume), 0);
  // Intensity moves toward eight times the goal, and 100 * 8 = 800 is where it already stands.
  guest_w32(kSeqGoal, 100);  // keep the intensity at 800
  // Track updates come on every fourth tick; until then both voices keep the volume 0 they started
  // with.
  for (int t = 1; t <= 3; ++t) reg(kSndSeqTick);
  EXPECT_EQ(voice_byte(track_voice(0), kVoiceVolume), 0) << "no update before the fourth tick";
  reg(kSndSeqTick);
  // Track 0: threshold 0, level 100 -> x = 127 * 100 / 127 = 100, pitch 100.
  EXPECT_EQ(guest_rs32(kSeqLastLevel), 100);
  EXPECT_EQ(voice_byte(track_voice(0), kVoiceVolume), 100);
  EXPECT_EQ(voice_byte(track_voice(0), kVoicePitch), 100);
  // Track 1: at or below its threshold: its low value, pitch 0.
  EXPECT_EQ(voice_byte(track_voice(1), kVoiceVolume), 40);
  EXPECT_EQ(voice_byte(track_voice(1), kVoicePitch), 0);
  reg(kSndSeqStop);
  EXPECT_EQ(guest_r32(kSeqState), 1u);
  EXPECT_EQ(voice_byte(track_voice(0), kVoiceActive), 0);
  reg(kSndSeqUnload);
  EXPECT_EQ(guest_r32(kSeqState), 0u);
}

// Above the threshold the pitch is x = low + (high - low) * (level - threshold) / (127 -
// threshold) and the volume is x * master / 127, with each division cut toward zero. In the last
// case x = 127 - 127 * 80 / 107 = 127 - 94 = 33, and 33 * 100 / 127 = 25. At or below the
// threshold the pitch is 0 and the volume comes from low.
TEST_F(SequencerTest, TrackValuesFollowTheLevel) {
  struct Case {
    int32_t level, threshold, low, high, master;
    int32_t volume, pitch;
  } cases[] = {
      {127, 0, 0, 127, 127, 127, 127}, {127, 0, 0, 127, 64, 64, 127}, {5, 10, 30, 127, 127, 30, 0},
      {10, 10, 30, 127, 127, 30, 0},   {69, 10, 0, 117, 127, 59, 59}, {100, 20, 127, 0, 100, 25, 33},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "level " << k.level << " threshold " << k.threshold);
    guest_w32(kSeqState, 0);
    CrdfSongSpec song;
    song.tracks = {track(k.threshold, k.low, k.high, 0x1)};
    song.intensity_weight = 1 << 16;
    song.intensity = 8 * k.level;
    load(song);
    sreg(kSndSeqPlay, static_cast<uint32_t>(k.master));
    guest_w32(kSeqGoal, static_cast<uint32_t>(k.level));
    // Calling the update directly skips the wait for the fourth tick.
    reg(kSndSeqUpdateTracks);
    EXPECT_EQ(guest_rs32(copy_track(0) + kTrackVolume), k.volume);
    EXPECT_EQ(guest_rs32(copy_track(0) + kTrackPitch), k.pitch);
    EXPECT_EQ(voice_byte(track_voice(0), kVoiceVolume), k.volume);
    reg(kSndSeqStop);
    reg(kSndSeqUnload);
  }
}

// The goal is scaled by 8, so a goal of 2 aims at 16. Each tick takes a full step of 8 toward it,
// even past it: 3, 11, 19 and back to 11.
TEST_F(SequencerTest, IntensityMovesByEightTowardItsGoal) {
  CrdfSongSpec song;
  song.tracks = {track(0, 0, 127, 0x1)};
  song.intensity = 3;
  load(song);
  sreg(kSndSeqPlay, 127);
  EXPECT_EQ(sreg(kSndSeqSetIntensity, 128), 0);
  // The refused call still answers 0, so the unchanged goal is what shows the refusal.
  EXPECT_EQ(guest_r32(kSeqGoal), 0u) << "128 is refused";
  sreg(kSndSeqSetIntensity, 2);
  std::vector<int32_t> path;
  for (int t = 0; t < 5; ++t) {
    reg(kSndSeqTick);
    path.push_back(song_word(kCrdfIntensity));
  }
  EXPECT_EQ(path, (std::vector<int32_t>{11, 19, 11, 19, 11})) << "3 is no multiple of 8: it alternates around 16";
  sreg(kSndSeqSetIntensity, 127);
  // From 11, 126 steps reach 1019, just past 1016. The other 74 swing between 1011 and 1019, and
  // as 74 is even the walk ends on 1019.
  for (int t = 0; t < 200; ++t) reg(kSndSeqTick);
  EXPECT_EQ(song_word(kCrdfIntensity), 1019) << "still alternating around 1016";
}

// A section here lists enabled, length, end, time pair and cue. One whose end lies behind the
// position leaves the current section and target alone but still starts its cue.
TEST_F(SequencerTest, ASectionBehindThePositionOnlyPlaysItsCue) {
  BankEffectSpec cue;
  cue.id = 9;
  cue.sample.data.assign(500, 0x10);
  ASSERT_EQ(sreg(kSndBankRegister, place_file(sound_bank_bytes({cue}), "CUES.BNK")), 0);
  CrdfSongSpec song;
  song.tracks = {track(0, 0, 127, 0x1)};
  song.sections = {{1, 4, 4, 0, 0}, {1, 3, 2, 1, 9}, {0, 5, 5, 0, 9}};
  song.times[0][0] = 0;  // a time of 0 counts as one tick
  load(song);
  sreg(kSndSeqPlay, 127);
  EXPECT_EQ(guest_r32(kSeqSection), 0u);
  EXPECT_EQ(guest_r32(kSeqSub), 0u);
  // The target is one unit of the 16.16 position below the section's end.
  EXPECT_EQ(song_word(kCrdfTarget), 4 * 65536 - 1);
  EXPECT_EQ(guest_rs32(kSeqSpeed), 4 * 65536) << "L / 1 tick";
  song_word(0);
  // Position 3 lies past section 1's end of 2 but before section 0's end of 4.
  guest_w32(kSeqSong + kCrdfPosition, 3 * 65536);
  const uint32_t voices_before = guest_r32(kSndNextVoice);
  reg(kSndSeqPlaySection, 1);  // ends at 2: already passed
  EXPECT_EQ(guest_r32(kSeqSection), 0u);
  EXPECT_EQ(song_word(kCrdfTarget), 4 * 65536 - 1);
  EXPECT_NE(guest_r32(kSndNextVoice), voices_before) << "the cue effect started on a voice";
  const uint32_t after_cue = guest_r32(kSndNextVoice);
  // Section 2 also carries cue 9, so an unchanged next voice shows that a disabled section starts
  // no cue. Number 16 is one past the last possible section.
  reg(kSndSeqPlaySection, 2);  // disabled
  reg(kSndSeqPlaySection, 16);
  EXPECT_EQ(guest_r32(kSndNextVoice), after_cue);
}

TEST_F(SequencerTest, ASongFollowedTickByTickTurnsItsTrackOnAndOffAtTheEventsTimes) {
  // One section of length 10 ending at 10, approached in 1 s and left in 0.5 s; random targets 0.
  // The level is the whole position; the track sounds above level 5.
  CrdfSongSpec song;
  song.position_weight = 1 << 19;
  song.tracks = {track(5, 0, 127, 0x1)};
  song.sections = {{1, 10, 10, 0, 0}};
  song.times[0][0] = 0x10000;
  song.times[0][1] = 0x8000;
  load(song);
  sreg(kSndSeqPlay, 127);
  // The path from the song's events: toward 10 * 65536 - 1 at 655360 / 100 a tick, then back
  // toward 0 at 655360 / 50 a tick; the volume is set at every fourth tick, from the position
  // the tick found (before it moved).
  const int32_t approach = 655360 / 100, settle = 655360 / 50, end = 10 * 65536 - 1;
  // A model of the position, rising 6553 a tick: tick 62 is the first to find it at 6 or more, so
  // the update at 64 turns the track on. It turns back after tick 101 and falls 13107 a tick; tick
  // 123 is the first to find it below 6 again, so the update at 124 turns the track off.
  int32_t p = 0;
  bool rising = true;
  int on_tick = -1, off_tick = -1;
  for (int t = 1; t <= 200; ++t) {
    if (t % 4 == 0) {
      const bool sounding = (p >> 16) > 5;
      if (sounding && on_tick < 0) on_tick = t;
      if (!sounding && on_tick > 0 && off_tick < 0) off_tick = t;
    }
    if (rising) {
      p += approach;
      if (p >= end) rising = false;
    } else if (p > 0) {
      p -= settle;
    }
  }
  ASSERT_GT(on_tick, 0);
  ASSERT_GT(off_tick, on_tick);
  int seen_on = -1, seen_off = -1;
  for (int t = 1; t <= 200; ++t) {
    reg(kSndTickService);  // the per-tick sound service runs the sequencer's tick
    const uint8_t volume = voice_byte(track_voice(0), kVoiceVolume);
    if (volume > 0 && seen_on < 0) seen_on = t;
    if (volume == 0 && seen_on > 0 && seen_off < 0) seen_off = t;
  }
  EXPECT_EQ(seen_on, on_tick);
  EXPECT_EQ(seen_off, off_tick);
  // Literal ticks keep the result from resting on the model alone.
  EXPECT_EQ(on_tick, 64);
  EXPECT_EQ(off_tick, 124);
}

// Each damage is applied to a fresh copy of one good song, so the reason in the message must come
// from that change.
TEST_F(SequencerTest, DamagedSongFilesAreRefusedWithAStopNamingThem) {
  CrdfSongSpec song;
  song.tracks = {track(0, 0, 127, 0x1), track(0, 10, 20, 0x2)};
  song.sections = {{1, 4, 4, 3, 0}, {0, 4, 4, 99, 0}};
  const std::vector<uint8_t> good = crdf_song_bytes(song);
  auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
  const size_t t1 = kCrdfTrackRecords + kCrdfTrackBytes;
  struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* why;
  } damages[] = {
      {"cut short", [](std::vector<uint8_t>& b) { b.resize(900); }, "shorter than its head"},
      {"data past the end", [&](std::vector<uint8_t>& b) { put(b, t1 + kTrackHeader + kSampleData, 0x7FFFFF00); },
       "track 1: sample data"},
      {"loop past the frames", [&](std::vector<uint8_t>& b) { put(b, t1 + kTrackHeader + kSampleLoopStart, 5); },
       "track 1: a loop past"},
      {"values beyond the curve", [&](std::vector<uint8_t>& b) { put(b, t1 + kTrackHigh, 300); }, "track 1: values"},
      {"a section naming time pair 8",
       [&](std::vector<uint8_t>& b) { put(b, kCrdfSectionRecords + kSectionTimes, 8); }, "section 0 names time pair 8"},
      {"the section at the count, which play accepts",
       [&](std::vector<uint8_t>& b) {
         // Enabling the record is part of the damage, since a disabled section's time pair is not
         // checked.
         put(b, kCrdfSectionRecords + kCrdfSectionBytes * 2 + kSectionEnabled, 1);
         put(b, kCrdfSectionRecords + kCrdfSectionBytes * 2 + kSectionTimes, 12);
       },
       "section 2 names time pair 12"},
      {"a streamed track", [&](std::vector<uint8_t>& b) { b[kCrdfTrackRecords + kTrackHeader + kSampleStreamVoice] = 1; },
       "track 0: sample marked as streamed"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<uint8_t> bytes = good;
    d.apply(bytes);
    const uint32_t s = place_file(bytes, "SONG2.CRD");
    const std::string message = fatal_message_of([&] { reg(kSndSeqLoad, s); });
    EXPECT_NE(message.find("sound: song file SONG2.CRD is damaged"), std::string::npos) << message;
    EXPECT_NE(message.find(d.why), std::string::npos) << message;
    // A refused load leaves the state at 0, so the next one is not turned away as busy.
    EXPECT_EQ(guest_r32(kSeqState), 0u);
  }
  EXPECT_EQ(sreg(kSndSeqLoad, place_file(good, "SONG2.CRD")), 0) << "a disabled section's pair is not looked at";
}

}  // namespace

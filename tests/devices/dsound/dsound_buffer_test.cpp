// The sound buffer's methods as the game calls them: gains, Lock spans, cursors, status, Play and
// Stop, format, caps, and what each method does for an object that is not in the table.
#include <cmath>
#include <cstdio>
#include <string>

#include "tests/devices/dsound/dsound_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

// Drives the sound buffer's methods through guest calls, one behaviour per test, and checks both
// the answers and the entry the device keeps for the object. Most tests make a buffer, call a
// method through its slot with com or a fixture helper, then compare guest memory, the entry or
// the captured log with a table of expected values. Rows often share one buffer, so each row sets
// again the state it depends on. Several tests release the buffer and keep calling it by its old
// address, to pin down what each method answers once the entry is gone.
class DsoundBufferTest : public DsoundTest {};

// Linear factor of hundredths of a decibel, in double precision.
double factor(double hundredths) { return std::pow(10.0, hundredths / 2000.0); }

// A gain is 10 to the power of hundredths / 2000, so -2000 gives 0.1. Volume scales both sides; a
// positive pan lowers only the left and a negative one only the right, so volume -1000 with pan
// -3000 leaves the right at factor(-1000) * factor(-3000). The end value -10000 is a special case:
// it must give exactly 0, where the formula would give 0.00001.
TEST_F(DsoundBufferTest, VolumeAndPanSetTheGains) {
  struct Row {
    const char* name;
    int32_t volume, pan;
    double left, right;
  };
  const Row rows[] = {
      {"unchanged", 0, 0, 1.0, 1.0},
      {"volume -10000 is silent", -10000, 0, 0.0, 0.0},
      {"volume -2000 is a tenth", -2000, 0, 0.1, 0.1},
      {"volume -9999 is just audible", -9999, 0, factor(-9999), factor(-9999)},
      {"pan 2000 lowers the left", 0, 2000, 0.1, 1.0},
      {"pan -10000 silences the right", 0, -10000, 1.0, 0.0},
      {"pan 10000 silences the left", 0, 10000, 0.0, 1.0},
      {"pan 9999 keeps a trace of the left", 0, 9999, factor(-9999), 1.0},
      {"pan -9999 keeps a trace of the right", 0, -9999, 1.0, factor(-9999)},
      {"volume and pan multiply", -1000, -3000, factor(-1000), factor(-1000) * factor(-3000)},
      {"silent volume stays silent with pan", -10000, 500, 0.0, 0.0},
      {"volume above 0 amplifies", 600, 0, factor(600), factor(600)},
  };
  uint32_t b = create_buffer(2, 22050, 16, 1024);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Arguments travel as unsigned guest words, so negative values are cast on the way in and cast
    // back when read.
    EXPECT_EQ(com(b, kDsbSetVolume, {static_cast<uint32_t>(r.volume)}), kDsOk);
    EXPECT_EQ(com(b, kDsbSetPan, {static_cast<uint32_t>(r.pan)}), kDsOk);
    EmuSoundBuffer e = entry(b);
    // The margin is about 1e-6 for small gains, tight enough to tell the 0.00001 of -9999 from
    // silence.
    EXPECT_NEAR(e.left_gain, r.left, 1e-6 * (1 + r.left));
    EXPECT_NEAR(e.right_gain, r.right, 1e-6 * (1 + r.right));
    EXPECT_EQ(static_cast<int32_t>(get_word(b, kDsbGetVolume)), r.volume);
    EXPECT_EQ(static_cast<int32_t>(get_word(b, kDsbGetPan)), r.pan);
    float l = 0;
    float rr = 0;
    // The stored gains must equal what dsound_gains gives for the same pair, bit for bit, so the
    // setters may not compute them in another way.
    dsound_gains(r.volume, r.pan, &l, &rr);
    EXPECT_EQ(l, e.left_gain);
    EXPECT_EQ(rr, e.right_gain);
  }
}

// A span that runs past the end is split: 3000 + 2000 in 4096 bytes gives 4096 - 3000 = 1096 bytes
// at the cursor and the remaining 904 from the start of the data. A length above the size is cut
// to 4096 first, hence 1096 and 3000 for 9999. With the write cursor flag the cursor argument is
// ignored and the span starts at position plus lead: 4000 + 660 - 4096 = 564. The lead counts here
// although the buffer is not playing, unlike in GetCurrentPosition.
TEST_F(DsoundBufferTest, LockHandsOutOneOrTwoSpansOfTheData) {
  struct Row {
    const char* name;
    uint32_t position_bytes;  // SetCurrentPosition before the lock
    uint32_t cursor, bytes, flags;
    uint32_t offset1, bytes1;
    // When false, the second pointer must be 0, not merely paired with a length of 0.
    bool second;
    uint32_t bytes2;
  };
  // 4096 bytes of 16-bit mono at 22050 Hz: a write lead of 330 frames, 660 bytes.
  const Row rows[] = {
      {"3000 + 2000 wraps", 0, 3000, 2000, 0, 3000, 1096, true, 904},
      {"fits", 0, 100, 200, 0, 100, 200, false, 0},
      {"ends at the end exactly", 0, 4000, 96, 0, 4000, 96, false, 0},
      {"cursor taken mod size", 0, 5000, 200, 0, 904, 200, false, 0},
      {"bytes at least the size lock the whole size", 0, 3000, 9999, 0, 3000, 1096, true, 3000},
      {"nothing asked", 0, 10, 0, 0, 10, 0, false, 0},
      {"entire buffer", 0, 3000, 10, kDsbLockEntireBuffer, 0, 4096, false, 0},
      {"from the write cursor", 200, 1234, 100, kDsbLockFromWriteCursor, 200 + 660, 100, false, 0},
      {"from the write cursor, wrapped", 4000, 0, 100, kDsbLockFromWriteCursor, 564, 100, false, 0},
      {"from the write cursor across the end", 3000, 0, 900, kDsbLockFromWriteCursor, 3660, 436, true, 464},
      {"entire wins over the write cursor", 3000, 0, 900, kDsbLockEntireBuffer | kDsbLockFromWriteCursor, 0, 4096,
       false, 0},
  };
  uint32_t b = create_buffer(1, 22050, 16, 4096);
  uint32_t data = entry(b).data;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(com(b, kDsbSetCurrentPosition, {r.position_bytes}), kDsOk);
    LockSpan s = lock(b, r.cursor, r.bytes, r.flags);
    EXPECT_EQ(s.answer, kDsOk);
    EXPECT_EQ(s.pointer1, data + r.offset1);
    EXPECT_EQ(s.bytes1, r.bytes1);
    EXPECT_EQ(s.pointer2, r.second ? data : 0u);
    EXPECT_EQ(s.bytes2, r.bytes2);
  }
}

TEST_F(DsoundBufferTest, LockWritesNoWordThroughANullPointer) {
  uint32_t b = create_buffer(1, 22050, 16, 4096);
  // Guest address 0 can be written in this setup, so a store through a null pointer would not
  // fault; the marker makes it visible.
  guest_w32(0, 0x77777777);
  uint32_t out = scratch(8);
  // This lock wraps, so there is a second span to report, but its two out pointers are null. The
  // call still succeeds and fills in the first pair.
  EXPECT_EQ(com(b, kDsbLock, {3000, 2000, out, out + 4, 0, 0, 0}), kDsOk);
  EXPECT_EQ(guest_r32(out), entry(b).data + 3000);
  EXPECT_EQ(guest_r32(out + 4), 1096u);
  EXPECT_EQ(guest_r32(0), 0x77777777u);
}

TEST_F(DsoundBufferTest, LockRefusesUnknownAndEmptyBuffers) {
  uint32_t empty = create_buffer(1, 22050, 16, 0);
  uint32_t released = create_buffer(1, 22050, 16, 64);
  EXPECT_EQ(com(released, kDsbRelease), kDsOk);
  const std::pair<const char*, uint32_t> rows[] = {{"empty", empty}, {"released", released}};
  for (const auto& [name, object] : rows) {
    SCOPED_TRACE(name);
    uint32_t out = scratch(16);
    // A refused lock must leave all four out words as they were, which the marker values reveal.
    for (uint32_t k = 0; k < 16; k += 4) guest_w32(out + k, 0x12345678);
    EXPECT_EQ(com(object, kDsbLock, {0, 10, out, out + 4, out + 8, out + 12, kDsbLockEntireBuffer}), kDsErrInvalidArg);
    for (uint32_t k = 0; k < 16; k += 4) EXPECT_EQ(guest_r32(out + k), 0x12345678u) << "word " << k;
  }
}

// The write cursor is the play cursor plus a lead, wrapped at the size: 7000 + 330 * 4 - 8192 =
// 128. The leads fit 15 ms of sound cut to whole frames, as 22050 * 0.015 = 330.75 gives 330. A
// stopped buffer has no lead. A position is taken mod the size and rounded down to a frame, so
// 7003 becomes 7000 with 4-byte frames.
TEST_F(DsoundBufferTest, CursorsFollowThePositionAndLeadWhilePlaying) {
  struct Row {
    const char* name;
    uint32_t channels, rate, bits, size;
    uint32_t set_bytes;  // SetCurrentPosition
    bool playing;
    uint32_t play, write;
  };
  const Row rows[] = {
      {"stopped: both at the position", 2, 22050, 16, 8192, 7000, false, 7000, 7000},
      {"22050 Hz stereo leads 330 frames", 2, 22050, 16, 8192, 0, true, 0, 1320},
      {"the lead wraps to the size", 2, 22050, 16, 8192, 7000, true, 7000, 128},
      {"whole frames only", 2, 22050, 16, 8192, 7003, true, 7000, 128},
      {"offset beyond the size taken mod size", 2, 22050, 16, 8192, 8192 + 40, true, 40, 1360},
      {"11025 Hz mono 8-bit leads 165 frames", 1, 11025, 8, 1000, 900, true, 900, 65},
      {"44100 Hz mono 16-bit leads 661 frames", 1, 44100, 16, 100000, 2, true, 2, 1324},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    uint32_t b = create_buffer(r.channels, r.rate, r.bits, r.size);
    EXPECT_EQ(com(b, kDsbSetCurrentPosition, {r.set_bytes}), kDsOk);
    if (r.playing) play(b, kDsbPlayLooping);
    auto [p, w] = cursors(b);
    EXPECT_EQ(p, r.play);
    EXPECT_EQ(w, r.write);
    EXPECT_EQ(com(b, kDsbRelease), kDsOk);
  }
}

TEST_F(DsoundBufferTest, CursorsOfUnknownOrEmptyBuffersAreZeroAndNullPointersAreSkipped) {
  uint32_t b = create_buffer(2, 22050, 16, 8192);
  EXPECT_EQ(com(b, kDsbSetCurrentPosition, {400}), kDsOk);
  play(b, 0);
  uint32_t out = scratch(4);
  guest_w32(0, 0x77777777);
  // Each pointer is tested on its own; the same out word takes the write cursor first and the play
  // cursor next, so the second check also proves it was stored again.
  EXPECT_EQ(com(b, kDsbGetCurrentPosition, {0, out}), kDsOk);
  EXPECT_EQ(guest_r32(out), 400u + 1320u);
  EXPECT_EQ(com(b, kDsbGetCurrentPosition, {out, 0}), kDsOk);
  EXPECT_EQ(guest_r32(out), 400u);
  EXPECT_EQ(guest_r32(0), 0x77777777u);

  uint32_t empty = create_buffer(2, 22050, 16, 0);
  play(empty, 0);
  EXPECT_EQ(cursors(empty), std::make_pair(0u, 0u));
  EXPECT_EQ(com(empty, kDsbSetCurrentPosition, {10}), kDsOk) << "nothing to set on an empty buffer";
  EXPECT_EQ(com(b, kDsbRelease), kDsOk);
  // The entry held position 400 and was playing, so zeros here show that nothing is read from it
  // after the release.
  EXPECT_EQ(cursors(b), std::make_pair(0u, 0u));
}

TEST_F(DsoundBufferTest, StatusTellsPlayingAndLooping) {
  uint32_t b = create_buffer(1, 22050, 8, 100);
  struct Step {
    const char* name;
    uint32_t slot;
    uint32_t flags;
    uint32_t status;
  };
  // The steps run in order on one buffer, each starting from the state the last one left. Playing
  // sets 1 and looping adds 4. Only the lowest flag bit loops: 0xFE lacks it, so that Play also
  // clears the looping left by the step before, and the status falls from 5 to 1.
  const Step steps[] = {
      {"made", kDsbGetStatus, 0, 0},
      {"played once", kDsbPlay, 0, 1},
      {"played looping", kDsbPlay, kDsbPlayLooping, 5},
      {"other flag bits do not loop", kDsbPlay, 0xFE, 1},
      {"stopped", kDsbStop, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.slot == kDsbPlay) play(b, s.flags);
    if (s.slot == kDsbStop) {
      EXPECT_EQ(com(b, kDsbStop), kDsOk);
    }
    EXPECT_EQ(get_word(b, kDsbGetStatus), s.status);
  }
}

TEST_F(DsoundBufferTest, PlayAndStopLogTheObjectAndClockAndKeepThePosition) {
  uint32_t b = create_buffer(1, 22050, 8, 100);
  EXPECT_EQ(com(b, kDsbSetCurrentPosition, {37}), kDsOk);
  CapturedLog log;
  host_clock_advance(1234.4);
  // The flags are logged whole, while the entry keeps looping as 1.
  play(b, 5);
  char line[96];
  std::snprintf(line, sizeof line, "DirectSound Play %08x flags 5 at 1234 ms", b);
  EXPECT_TRUE(log.has(line)) << line;
  EXPECT_EQ(entry(b).position, 37.0);
  EXPECT_EQ(entry(b).looping, 1u);
  host_clock_advance(1.2);
  EXPECT_EQ(com(b, kDsbStop), kDsOk);
  std::snprintf(line, sizeof line, "DirectSound Stop %08x at 1236 ms", b);
  EXPECT_TRUE(log.has(line)) << line;
  EXPECT_EQ(entry(b).position, 37.0);
  // An object that is not a buffer is logged all the same.
  EXPECT_EQ(com(b, kDsbRelease), kDsOk);
  play(b, 0);
  EXPECT_EQ(com(b, kDsbStop), kDsOk);
  std::snprintf(line, sizeof line, "DirectSound Play %08x flags 0 at 1236 ms", b);
  EXPECT_TRUE(log.has(line)) << line;
  // One Stop came from the live buffer and one from the released object, so both were logged.
  EXPECT_EQ(log.count_containing("DirectSound Stop"), 2u);
}

// The entry gets corrected values while the log shows what the caller passed: 0 channels and 24
// bits are logged as such but stored as 1 and 16. The rate is stored unsigned and logged signed,
// so 3000000000 prints as 3000000000 - 4294967296 = -1294967296. The size is cut to whole frames
// of the new layout: 1001 becomes 1000 with 4-byte frames, and 3 becomes 0.
TEST_F(DsoundBufferTest, SetFormatChangesTheLayoutAndLogsTheFormatAsGiven) {
  struct Row {
    const char* name;
    bool primary;
    uint32_t size;  // of a secondary buffer
    uint32_t channels, rate, bits;
    uint32_t want_channels, want_rate, want_bits, want_size;
    const char* line;
  };
  const Row rows[] = {
      {"primary 44100 Hz 16-bit stereo", true, 0, 2, 44100, 16, 2, 44100, 16, 65536,
       "DirectSound primary format 44100 Hz, 16 bit, 2 ch"},
      {"0 Hz becomes 22050", true, 0, 2, 0, 16, 2, 22050, 16, 65536, "DirectSound primary format 0 Hz, 16 bit, 2 ch"},
      {"3 channels become 2", true, 0, 3, 11025, 8, 2, 11025, 8, 65536,
       "DirectSound primary format 11025 Hz, 8 bit, 3 ch"},
      {"0 channels become 1", true, 0, 0, 8000, 24, 1, 8000, 16, 65536, "DirectSound primary format 8000 Hz, 24 bit, 0 ch"},
      {"secondary rounded down to whole frames", false, 1001, 2, 22050, 16, 2, 22050, 16, 1000,
       "DirectSound primary format 22050 Hz, 16 bit, 2 ch"},
      {"secondary smaller than a frame empties", false, 3, 2, 22050, 16, 2, 22050, 16, 0,
       "DirectSound primary format 22050 Hz, 16 bit, 2 ch"},
      {"a large rate is logged as given", false, 100, 1, 3000000000u, 8, 1, 3000000000u, 8, 100,
       "DirectSound primary format -1294967296 Hz, 8 bit, 1 ch"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Secondary buffers start as 8-bit mono, where a frame is one byte, so odd sizes such as 1001
    // survive until SetFormat. The primary is made with size 0 yet is expected to hold 65536
    // bytes.
    uint32_t b = r.primary ? create_buffer_desc(kDsbCapsPrimaryBuffer, 0, 0) : create_buffer(1, 22050, 8, r.size);
    // A position other than 0 is needed to show that SetFormat rewinds the buffer.
    EXPECT_EQ(com(b, kDsbSetCurrentPosition, {r.primary ? 1000u : 2u}), kDsOk);
    CapturedLog log;
    EXPECT_EQ(com(b, kDsbSetFormat, {wave_format(r.channels, r.rate, r.bits)}), kDsOk);
    EXPECT_TRUE(log.has(r.line)) << r.line;
    EmuSoundBuffer e = entry(b);
    EXPECT_EQ(e.channels, r.want_channels);
    EXPECT_EQ(e.frequency, r.want_rate);
    EXPECT_EQ(e.bits, r.want_bits);
    EXPECT_EQ(e.bytes_per_frame, r.want_channels * r.want_bits / 8);
    EXPECT_EQ(e.size, r.want_size);
    EXPECT_EQ(e.position, 0.0);
    EXPECT_EQ(com(b, kDsbRelease), kDsOk);
  }
}

TEST_F(DsoundBufferTest, SetFormatWithoutFormatIsRefusedAndUnknownObjectsOnlyLog) {
  uint32_t b = create_buffer(1, 22050, 8, 100);
  CapturedLog log;
  // A null format is refused before the log line is written; a released object, below, is logged
  // and answered with success.
  EXPECT_EQ(com(b, kDsbSetFormat, {0}), kDsErrInvalidArg);
  EXPECT_EQ(log.count_containing("primary format"), 0u);
  EXPECT_EQ(com(b, kDsbRelease), kDsOk);
  EXPECT_EQ(com(b, kDsbSetFormat, {wave_format(2, 44100, 16)}), kDsOk);
  EXPECT_TRUE(log.has("DirectSound primary format 44100 Hz, 16 bit, 2 ch"));
}

// The record is 18 bytes. A size of 16 or 18 receives that many bytes, 15 receives none, and 40
// still only 18.
TEST_F(DsoundBufferTest, GetFormatWritesWithinTheSizeGiven) {
  struct Row {
    const char* name;
    uint32_t size;
    uint32_t written_end;  // bytes of the record written
  };
  const Row rows[] = {
      {"WAVEFORMATEX", 18, 18}, {"PCMWAVEFORMAT", 16, 16}, {"too small", 15, 0}, {"larger", 40, 18}};
  uint32_t b = create_buffer(2, 44100, 16, 4096);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    uint32_t f = scratch(48);
    std::memset(guest_ptr(f), 0xCC, 48);
    uint32_t written = scratch(4);
    EXPECT_EQ(com(b, kDsbGetFormat, {f, r.size, written}), kDsOk);
    // The full length is reported even when less, or nothing, was copied.
    EXPECT_EQ(guest_r32(written), 18u);
    const uint8_t want[18] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0, 0, 0};
    for (uint32_t k = 0; k < 48; ++k) {
      uint8_t expected = k < r.written_end ? want[k] : 0xCC;
      // ASSERT ends the test at the first wrong byte, so one shifted field does not produce dozens
      // of failures.
      ASSERT_EQ(guest_r8(f + k), expected) << "byte " << k;
    }
  }
  EXPECT_EQ(com(b, kDsbGetFormat, {0, 18, 0}), kDsOk) << "null pointers receive nothing";
  // A buffer not in the table gives zeros.
  EXPECT_EQ(com(b, kDsbRelease), kDsOk);
  uint32_t f = scratch(18);
  std::memset(guest_ptr(f), 0xCC, 18);
  EXPECT_EQ(com(b, kDsbGetFormat, {f, 18, 0}), kDsOk);
  for (uint32_t k = 0; k < 18; ++k) EXPECT_EQ(guest_r8(f + k), 0u) << "byte " << k;
}

// Only the size word depends on the entry: after the release it turns to 0 while the word at
// offset 4 stays 0xE0. The word at offset 0 belongs to the caller and is not written.
TEST_F(DsoundBufferTest, GetCapsTellsTheControlsAndSize) {
  uint32_t b = create_buffer(2, 44100, 16, 4096);
  uint32_t caps = scratch(20);
  std::memset(guest_ptr(caps), 0xCC, 20);
  EXPECT_EQ(com(b, kDsbGetCaps, {caps}), kDsOk);
  EXPECT_EQ(guest_r32(caps), 0xCCCCCCCCu) << "the size word is left alone";
  EXPECT_EQ(guest_r32(caps + 4), 0xE0u);
  EXPECT_EQ(guest_r32(caps + 8), 4096u);
  EXPECT_EQ(guest_r32(caps + 12), 0u);
  EXPECT_EQ(guest_r32(caps + 16), 0u);
  EXPECT_EQ(com(b, kDsbRelease), kDsOk);
  EXPECT_EQ(com(b, kDsbGetCaps, {caps}), kDsOk);
  EXPECT_EQ(guest_r32(caps + 8), 0u) << "not found: size 0";
  EXPECT_EQ(guest_r32(caps + 4), 0xE0u);
}

TEST_F(DsoundBufferTest, FrequencySetterIgnoresZero) {
  uint32_t b = create_buffer(1, 22050, 8, 100);
  EXPECT_EQ(get_word(b, kDsbGetFrequency), 22050u);
  EXPECT_EQ(com(b, kDsbSetFrequency, {11025}), kDsOk);
  EXPECT_EQ(get_word(b, kDsbGetFrequency), 11025u);
  // Zero is answered with success but keeps the last rate, 11025; it does not bring back the 22050
  // the buffer was made with.
  EXPECT_EQ(com(b, kDsbSetFrequency, {0}), kDsOk);
  EXPECT_EQ(get_word(b, kDsbGetFrequency), 11025u);
}

TEST_F(DsoundBufferTest, GettersOfAnObjectNotInTheTableStoreZero) {
  uint32_t b = create_buffer(2, 44100, 16, 4096);
  // Volume, pan and the playing state are given values other than 0 before the release, so a
  // getter that still read the old entry would show.
  EXPECT_EQ(com(b, kDsbSetVolume, {static_cast<uint32_t>(-500)}), kDsOk);
  EXPECT_EQ(com(b, kDsbSetPan, {300}), kDsOk);
  play(b, kDsbPlayLooping);
  EXPECT_EQ(com(b, kDsbRelease), kDsOk);
  // Setters on it change nothing and answer 0.
  EXPECT_EQ(com(b, kDsbSetVolume, {0}), kDsOk);
  EXPECT_EQ(com(b, kDsbSetPan, {0}), kDsOk);
  EXPECT_EQ(com(b, kDsbSetFrequency, {8000}), kDsOk);
  EXPECT_EQ(com(b, kDsbSetCurrentPosition, {8}), kDsOk);
  // The setters must not make a new entry for the released address.
  EXPECT_EQ(dsound_buffers_in_use(), 0u);
  const std::pair<const char*, uint32_t> rows[] = {
      {"GetVolume", kDsbGetVolume}, {"GetPan", kDsbGetPan}, {"GetFrequency", kDsbGetFrequency},
      {"GetStatus", kDsbGetStatus}};
  for (const auto& [name, slot] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(get_word(b, slot), 0u);
  }
}

}  // namespace

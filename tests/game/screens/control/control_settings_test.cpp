// The race type stepped and applied, and codes typed one letter per call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_keys.h"
#include "game/link/session/link_session.h"
#include "game/screens/control/control_settings.h"
#include "game/screens/control/control_words.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"

namespace {

// Drives the control screen's race type and typed code routines by writing guest words and
// registers, calling the routine and reading the words back. The race type tests set a type, step
// or apply it, and compare the track, car, lap and opponent words that follow from it. The code
// tests store letters shifted by an offset, hold keys in the key state table and make one call per
// letter, with the progress kept in a guest position word between calls. The offset is worked out
// from one known code, so that code has to be stored before any other can match.
class ControlRaceTypeTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(control_routines, control_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);  // fe_apply_car_options
  }
  static int16_t type() { return guest_rs16(rs(kRsRaceType)); }
  static void set_type(int16_t t) { guest_w16(rs(kRsRaceType), static_cast<uint16_t>(t)); }
  // Sets the starting type itself, so a step does not depend on where the one before ended. The
  // arrow goes in eax, and the marker in edx shows that the routine gives that register back
  // unchanged.
  int16_t step(int16_t from, bool forward) {
    set_type(from);
    cpu.eax = forward ? kMenuKeyRight : kMenuKeyLeft;
    cpu.edx = 0xD0D0D0D0;
    call_routine(kScrControlRaceTypeStep, {});
    EXPECT_EQ(cpu.edx, 0xD0D0D0D0u);
    return type();
  }
};

TEST_F(ControlRaceTypeTest, StepsAloneAndLinkedWithTwoAndThreePlayers) {
  struct Case {
    const char* name;
    uint16_t link, players;
    // The index is the starting type. Linked play never lands on type 0, and with three players
    // not on type 1 either: forward from 3 gives 0 alone, 1 with two players and 2 with three.
    int16_t forward[4], back[4];  // the step from types 0..3
  };
  const Case cases[] = {
      {"alone", 0, 1, {1, 2, 3, 0}, {3, 0, 1, 2}},
      {"linked, 2 players", 1, 2, {1, 2, 3, 1}, {3, 3, 1, 2}},
      {"linked, 3 players", 1, 3, {2, 2, 3, 2}, {3, 3, 3, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    guest_w16(kLinkModeWord, k.link);
    guest_w16(kLinkedPlayerCount, k.players);
    for (int16_t t = 0; t < 4; ++t) {
      EXPECT_EQ(step(t, true), k.forward[t]) << "forward from " << t;
      EXPECT_EQ(step(t, false), k.back[t]) << "back from " << t;
    }
  }
}

TEST_F(ControlRaceTypeTest, ApplyingTypeThreeTakesTheTracksCarLapsAndBonusRules) {
  struct Case {
    const char* name;
    uint16_t link;
    int16_t level;
    uint32_t bonus;
    int16_t track, track_after;
    uint32_t bonus_after;
    int16_t laps;
  };
  const Case cases[] = {
      {"track 8, level 0", 0, 0, 1, 8, 0, 0, 8},
      {"track 8, level 1, bonus set", 0, 1, 1, 8, 8, 1, 8},
      {"track 8, level 1, linked", 1, 1, 1, 8, 0, 0, 8},
      {"track 9 always becomes 0", 0, 1, 1, 9, 0, 1, 8},
      {"track 5: six laps", 0, 0, 0, 5, 5, 0, 6},
  };
  // Gives track t the default car t + 1, so the car chosen later reveals which track was looked
  // up. Track 9 gets no entry here; its row expects car 1, which means the lookup comes after the
  // track has become 0.
  for (int16_t t = 0; t < 9; ++t) guest_w16(kTrackDefaultCars + 2 * static_cast<uint32_t>(t), static_cast<uint16_t>(t + 1));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    guest_w16(kLinkModeWord, k.link);
    guest_w16(kUnlockLevel, static_cast<uint16_t>(k.level));
    // The bonus word is cleared at level 0 or when linked, and track 8 then falls back to 0. The
    // track 9 row keeps its bonus word at 1, so that replacement does not depend on the bonus
    // being withdrawn.
    guest_w32(kBonusTrackWord, k.bonus);
    guest_w16(rs(kRsTrack), static_cast<uint16_t>(k.track));
    // Starts as set so that the zero expected below can only come from the routine.
    guest_w32(kMirroredFlag, 1);
    guest_w16(kLinkedOpponentIsOwn, 1);
    set_type(3);
    call_routine(kScrControlRaceType, {});
    EXPECT_EQ(guest_rs16(rs(kRsTrack)), k.track_after);
    EXPECT_EQ(guest_r32(kBonusTrackWord), k.bonus_after);
    EXPECT_EQ(guest_rs16(rs(kRsCarChoice)), k.track_after + 1) << "the track's car";
    EXPECT_EQ(guest_rs16(rs(kRsOpponentCar)), 10);
    EXPECT_EQ(guest_rs16(rs(kRsSegmentChoice)), 1);
    EXPECT_EQ(guest_rs16(rs(kRsLaps)), k.laps);
    EXPECT_EQ(guest_r32(kMirroredFlag), 0u);
    EXPECT_EQ(guest_rs16(kPictureKeyRaceType), kPictureKeyNone);
  }
}

TEST_F(ControlRaceTypeTest, TypeOneTakesThePlayersCarOnlyForAMark) {
  // 8 to 10 are the marks that get replaced by car 6; 3 is an ordinary car, and 11 lies just past
  // the range and must stay.
  const int16_t opponents[] = {8, 9, 10, 3, 11};
  for (int16_t o : opponents) {
    SCOPED_TRACE(o);
    guest_w16(rs(kRsCarChoice), 6);
    guest_w16(rs(kRsOpponentCar), static_cast<uint16_t>(o));
    set_type(1);
    call_routine(kScrControlRaceType, {});
    EXPECT_EQ(guest_rs16(rs(kRsOpponentCar)), o >= 8 && o <= 10 ? 6 : o);
  }
}

// Codes in the stand-in image, stored with an offset; letters held through the key tables.
class ControlCodeTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(control_routines, control_routine_count);
    install_routines(controls_routines, controls_routine_count);
    control_codes_reset();
    // Upper-case letters in the Shift table at their scan codes (A=0x1E ... as on the keyboard).
    static constexpr uint8_t kScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // Fills the second key table, one table length after the first. For A, the byte at scan code
    // 0x1E becomes 'A', and scans_[0] keeps 0x1E for hold().
    for (uint32_t i = 0; i < 26; ++i) {
      scans_[i] = kScans[i];
      guest_w8(kKeyTables + kKeyTableBytes + kScans[i], static_cast<uint8_t>('A' + i));
    }
  }
  // Adds the offset to the letters but not to the closing zero: with 0x1D, K (0x4B) is stored as
  // 0x68. A negative offset works the same way, K with -0x30 becoming 0x1B.
  static void store(uint32_t at, const std::string& letters, int32_t offset) {
    for (size_t i = 0; i < letters.size(); ++i)
      guest_w8(at + static_cast<uint32_t>(i), static_cast<uint8_t>(letters[i] + offset));
    guest_w8(at + static_cast<uint32_t>(letters.size()), 0);
  }
  // Replaces the held keys instead of adding to them, since the whole state table is cleared
  // first. The letters must be A to Z, because each one indexes scans_.
  void hold(const std::string& letters) {
    for (uint32_t s = 0; s < kKeyStateTableBytes; ++s) guest_w8(kKeyStateTable + s, 0);
    for (char l : letters) guest_w8(kKeyStateTable + scans_[l - 'A'], 1);
  }
  // Passes the addresses of the position word and of the code, not their contents. The result is 1
  // only on the call that completes the code.
  uint32_t step(const TypedCode& code) {
    cpu.eax = code.position;
    cpu.edx = code.code;
    cpu.ecx = 0xC0C0C0C0;
    cpu.ebx = 0xB0B0B0B0;
    const uint32_t r = call_routine(kScrControlCodeStep, {});
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    return r;
  }
  uint8_t scans_[26] = {};
};

TEST_F(ControlCodeTest, ACodeTypedLetterByLetterCompletesWithEitherStoredOffset) {
  const TypedCode code = kTypedCodes[0];
  // One offset of each sign, so the stored form may lie above or below the plain letters.
  for (int32_t offset : {0x1D, -0x30}) {
    SCOPED_TRACE(offset);
    store(kExtraTrackCode.code, "KESTO", offset);
    store(code.code, "ACE", offset);
    guest_w32(code.position, 0);
    int32_t found = 0;
    ASSERT_TRUE(control_code_offset(&found));
    EXPECT_EQ(found, offset);
    hold("A");
    EXPECT_EQ(step(code), 0u);
    // Z is held too, but C comes first in the alphabet and is the letter compared, so the position
    // moves from 1 to 2.
    hold("CZ");
    EXPECT_EQ(step(code), 0u);
    EXPECT_EQ(guest_r32(code.position), 2u);
    hold("E");
    EXPECT_EQ(step(code), 1u) << "the last letter";
    // E is still held here, so one long press reports the finished code once and not on every
    // call.
    EXPECT_EQ(step(code), 0u) << "the terminator matches no letter";
    EXPECT_EQ(guest_r32(code.position), 0u);
  }
}

TEST_F(ControlCodeTest, AWrongOrMissingLetterStartsAgainAndTheFirstHeldLetterCounts) {
  const TypedCode code = kTypedCodes[3];
  store(kExtraTrackCode.code, "KESTO", 7);
  store(code.code, "AAC", 7);
  guest_w32(code.position, 0);
  hold("CA");  // A comes first in the alphabet
  EXPECT_EQ(step(code), 0u);
  EXPECT_EQ(guest_r32(code.position), 1u);
  hold("");
  EXPECT_EQ(step(code), 0u);
  EXPECT_EQ(guest_r32(code.position), 0u) << "no letter breaks the match";
  hold("A");
  step(code);
  hold("B");
  step(code);
  EXPECT_EQ(guest_r32(code.position), 0u);
  hold("A");
  // A stays held over two calls and matches both A's of AAC; no release is needed between equal
  // letters.
  step(code);
  step(code);
  hold("C");
  EXPECT_EQ(step(code), 1u);
}

TEST_F(ControlCodeTest, WithoutTheKnownCodeNoCodeMatchesAndOneLineIsLogged) {
  // Has to exist before the first call, or the single line would be written without being counted.
  CapturedLog log;
  const TypedCode code = kTypedCodes[1];
  struct Case {
    const char* name;
    void (*damage)();
  };
  const Case cases[] = {
      {"one letter off", [] { guest_w8(kExtraTrackCode.code + 2, static_cast<uint8_t>(guest_r8(kExtraTrackCode.code + 2) + 1)); }},
      {"no zero after it", [] { guest_w8(kExtraTrackCode.code + 5, 1); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Stored afresh in each row, which undoes the damage of the row before.
    store(kExtraTrackCode.code, "KESTO", 3);
    k.damage();
    int32_t found = 0;
    EXPECT_FALSE(control_code_offset(&found));
    // K is stored with the same offset and is held, so it would match if the offset were known;
    // the failed lookup alone keeps the result and position at 0.
    store(code.code, "K", 3);
    guest_w32(code.position, 0);
    hold("K");
    EXPECT_EQ(step(code), 0u);
    EXPECT_EQ(guest_r32(code.position), 0u);
  }
  // Both rows look the offset up and then step, yet the message may appear only once in all.
  EXPECT_EQ(log.count_containing("typed codes' letters are stored in an unknown form"), 1u);
}

}  // namespace

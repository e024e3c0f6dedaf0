// The track choice stepped forward and back over every combination of the unlock words, the
// race type, the bonus track and the tenth track, against a model of the choice's order; the
// opponent steps and the unlock level.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/flow/flow_config.h"
#include "game/screens/control/control_settings.h"
#include "game/screens/control/control_words.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/guest_test.h"

namespace {

// Checks how the control screen moves through tracks and their variants, and also the opponent
// steps and the unlock level. The main test builds the expected order with model_order(), puts
// each choice into guest memory, runs the next or previous routine and compares what chosen()
// reads back. The remaining tests cover what that order does not express: the bare track advance,
// a rally choice in race type 3, the opponent limit and the words opened by a level. The routines
// share the track word, the two variant flags and the unlock words, so a test writes the ones it
// relies on before a call.
enum Variant { kPlain, kMirrored, kRally };
struct Choice {
  int16_t track;
  Variant variant;
  bool operator==(const Choice&) const = default;
};
// Choices are compared as text such as "8 mirrored", so a failed expectation shows the choice
// itself.
std::string describe(const Choice& k) {
  return std::to_string(k.track) + (k.variant == kPlain ? " plain" : k.variant == kMirrored ? " mirrored" : " rally");
}

struct Offer {
  bool mirrored, rally, bonus, tenth;
  int16_t race_type;
};

// The choices in forward order: each track with the variants offered (none in race type 3), the
// bonus track after track 7, the tenth track last.
std::vector<Choice> model_order(const Offer& o) {
  std::vector<Choice> order;
  // With all four unlocks on, types 0 to 2 give ten tracks of three variants, 30 choices; type 3
  // gives 10.
  const bool variants = o.race_type != 3;
  const int16_t last = o.bonus ? 8 : 7;
  auto add = [&](int16_t t) {
    order.push_back({t, kPlain});
    if (variants && o.mirrored) order.push_back({t, kMirrored});
    if (variants && o.rally) order.push_back({t, kRally});
  };
  for (int16_t t = 0; t <= last; ++t) add(t);
  // Track 9 does not need the bonus track: without it the order runs from 7 straight to 9.
  if (o.tenth) add(9);
  return order;
}

class ControlTracksTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(control_routines, control_routine_count);
  }
  static void offer(const Offer& o) {
    guest_w32(kMirroredUnlock, o.mirrored ? 1 : 0);
    guest_w32(kRallyUnlock, o.rally ? 1 : 0);
    guest_w32(kBonusTrackWord, o.bonus ? 1 : 0);
    guest_w32(kTenthTrackWord, o.tenth ? 1 : 0);
    guest_w16(rs(kRsRaceType), static_cast<uint16_t>(o.race_type));
  }
  // Writes both flags, so a variant left over from an earlier step is cleared.
  static void choose(const Choice& k) {
    guest_w16(rs(kRsTrack), static_cast<uint16_t>(k.track));
    guest_w32(kMirroredFlag, k.variant == kMirrored ? 1 : 0);
    guest_w32(kRallyFlag, k.variant == kRally ? 1 : 0);
  }
  static Choice chosen() {
    const bool m = guest_r32(kMirroredFlag) != 0, r = guest_r32(kRallyFlag) != 0;
    EXPECT_FALSE(m && r) << "at most one variant";
    return {guest_rs16(rs(kRsTrack)), r ? kRally : m ? kMirrored : kPlain};
  }
  // Runs a routine that keeps every register but eax.
  void run(uint32_t routine) {
    cpu.ebx = 0xB0B0B0B0;
    cpu.ecx = 0xC0C0C0C0;
    cpu.edx = 0xD0D0D0D0;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB9B9B9B9;
    // The stack pointer cannot hold a marker value like the others, so it is compared with what it
    // was before the call.
    const uint32_t esp = cpu.esp;
    call_routine(routine, {});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(cpu.edx, 0xD0D0D0D0u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u);
    EXPECT_EQ(cpu.ebp, 0xB9B9B9B9u);
  }
};

TEST_F(ControlTracksTest, ForwardAndBackFollowTheOrderOfEveryOffer) {
  for (int bits = 0; bits < 16; ++bits) {
    for (int16_t type = 0; type < 4; ++type) {
      // One bit for each unlock: bits 5 offers the mirrored variant and the bonus track. Sixteen
      // combinations and four race types make 64 offers.
      const Offer o{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, type};
      SCOPED_TRACE("mirrored " + std::to_string(o.mirrored) + " rally " + std::to_string(o.rally) + " bonus " +
                   std::to_string(o.bonus) + " tenth " + std::to_string(o.tenth) + " race type " +
                   std::to_string(type));
      offer(o);
      const std::vector<Choice> order = model_order(o);
      const size_t n = order.size();
      for (size_t i = 0; i < n; ++i) {
        choose(order[i]);
        run(kScrControlTrackNext);
        EXPECT_EQ(describe(chosen()), describe(order[(i + 1) % n])) << "forward from " << describe(order[i]);
        // Chosen again because the forward step has already moved the words on.
        choose(order[i]);
        // The exception below matters when variants are offered: the model may end with 9 rally,
        // but stepping back from 0 plain must give 9 plain. Elsewhere i + n - 1 keeps the unsigned
        // index from going below zero, so with n = 8 index 0 leads to 7.
        run(kScrControlTrackPrev);
        // Back from track 0 enters the tenth track plain; everything else steps back in order.
        const Choice back = o.tenth && i == 0 ? Choice{9, kPlain} : order[(i + n - 1) % n];
        EXPECT_EQ(describe(chosen()), describe(back)) << "back from " << describe(order[i]);
      }
    }
  }
}

TEST_F(ControlTracksTest, TheAdvanceStepsTheTrackAlone) {
  struct Case {
    bool bonus, tenth;
    int16_t from, to;
  };
  // From 7 the next track depends on the offer: 0 with neither extra track, 8 with the bonus, 9
  // with only the tenth. Starting on 8 while it is not offered leads to 1, not 0.
  const Case cases[] = {{false, false, 7, 0}, {true, false, 7, 8}, {true, false, 8, 0}, {false, true, 7, 9},
                        {true, true, 8, 9},   {false, true, 9, 0}, {false, false, 8, 1}, {false, false, 3, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.from) + (k.bonus ? " bonus" : "") + (k.tenth ? " tenth" : ""));
    offer({true, true, k.bonus, k.tenth, 0});
    // Starts mirrored with both variants offered, where a full forward step would go to rally on
    // the same track; the advance must change the track and leave the flags.
    choose({k.from, kMirrored});
    run(kScrControlTrackAdvance);
    EXPECT_EQ(describe(chosen()), describe({k.to, kMirrored})) << "the variants stay";
  }
}

TEST_F(ControlTracksTest, BackFromRallyTakesMirroredWhateverTheRaceType) {
  // The model has no variants in race type 3, so the test over all offers never starts from this
  // choice. Stepping back still goes from rally to mirrored on track 2 and does not drop to plain.
  offer({true, true, false, false, 3});
  choose({2, kRally});
  run(kScrControlTrackPrev);
  EXPECT_EQ(describe(chosen()), describe({2, kMirrored}));
}

TEST_F(ControlTracksTest, OpponentStepsWrapAtTheLimitAndLeaveTheMark11) {
  struct Case {
    uint32_t routine;
    int16_t from, to;
  };
  const Case cases[] = {{kScrControlOpponentNext, 7, 0},  {kScrControlOpponentNext, 11, 0},
                        {kScrControlOpponentNext, 3, 4},  {kScrControlOpponentPrev, 0, 7},
                        {kScrControlOpponentPrev, 11, 7}, {kScrControlOpponentPrev, 5, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.routine == kScrControlOpponentNext) + " from " + std::to_string(k.from));
    guest_w16(rs(kRsOpponentCar), static_cast<uint16_t>(k.from));
    // eax carries the highest opponent, itself a valid choice: forward from 7 gives 0 and back
    // from 0 gives 7. The mark 11 lies above the limit and leaves the same way, to 0 going forward
    // and to 7 going back.
    cpu.eax = 7;
    cpu.ebx = 0xB0B0B0B0;
    call_routine(k.routine, {});
    EXPECT_EQ(guest_rs16(rs(kRsOpponentCar)), k.to);
    EXPECT_EQ(cpu.eax, 7u) << "eax kept";
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
  }
}

TEST_F(ControlTracksTest, TheUnlockLevelOpensAndNeverWithdraws) {
  struct Case {
    int16_t level;
    uint32_t bonus_before;
    uint32_t mirrored, rally, bonus;
    uint16_t car;
  };
  // A bonus word of 0 takes the level with its sign, so -1 is stored as 0xFFFFFFFF while the other
  // words stay 0. A word already set is kept: level 3 leaves the 5. Mirrored and the special car
  // open at level 1, rally at level 2.
  const Case cases[] = {{0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 1}, {2, 0, 1, 1, 2, 1}, {3, 5, 1, 1, 5, 1},
                        {-1, 0, 0, 0, 0xFFFFFFFF, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.level);
    // Cleared for each row, so a word found set afterwards was opened by this row's level.
    guest_w32(kMirroredUnlock, 0);
    guest_w32(kRallyUnlock, 0);
    guest_w16(kSpecialCarWord, 0);
    guest_w32(kBonusTrackWord, k.bonus_before);
    guest_w16(kUnlockLevel, static_cast<uint16_t>(k.level));
    run(kScrControlUnlocks);
    EXPECT_EQ(guest_r32(kMirroredUnlock), k.mirrored);
    EXPECT_EQ(guest_r32(kRallyUnlock), k.rally);
    EXPECT_EQ(guest_r32(kBonusTrackWord), k.bonus);
    EXPECT_EQ(guest_r16(kSpecialCarWord), k.car);
  }
}

}  // namespace

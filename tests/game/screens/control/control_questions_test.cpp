// The settings routines that ask first: the race type step while an event runs, and removing a
// linked player. The question is the toolkit's own, answered by the keys held.
#include <cstdint>
#include <string>

#include "game/flow/flow_config.h"
#include "game/link/session/link_session.h"
#include "game/race/race_results.h"
#include "game/race/race_results_neighbours.h"
#include "game/screens/control/control_settings.h"
#include "game/screens/control/control_words.h"
#include "tests/game/frontend/fe_keys_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/link_contracts.h"

namespace {

// Checks two control-screen routines that ask a yes/no question before they change anything; each
// row covers both the question shown and what the answer leaves behind. The fixture writes the
// question and answer texts into guest memory and puts a recording fake in place of the
// drop-player routine. A row clears what was recorded before, runs the routine through answered()
// and then compares texts, guest words or recorded calls.
constexpr uint32_t kAnswerYes = 0x15, kAnswerNo = 0x31;  // the Y and N keys

class ControlQuestionTest : public FeKeysTest {
 protected:
  void SetUp() override {
    FeKeysTest::SetUp();
    install_routines(control_routines, control_routine_count);
    install_routines(race_results_routines, race_results_routine_count);
    write_string(kPopupLeftAnswerFirst, "Yes");
    write_string(kPopupRightAnswerFirst, "No");
    write_string(kMsgNewEventFirst, "Give up the event?");
    write_string(kMsgNewEventSecond, "Aufgeben?");
    write_string(kMsgDropPlayerFirst, "Remove the player?");
    // Of the two removal texts only this one carries a number, so the second-language row is the
    // one that shows it being formatted.
    write_string(kMsgDropPlayerPattern, "Entfernen %d?");
    // (Beyond its contract: a listed machine's drop is only recorded here.)
    drop = &contract_fake(kLinkDropPlayerContract);
  }
  // Runs `routine` with the answer key held from the question's first pass on.
  uint32_t answered(uint32_t routine, uint32_t key, uint32_t eax) {
    guest_w32(kTickCounter, 0);
    release_all();
    keys = {{2, {key}}};
    return run(routine, eax);
  }
  // Searches every text recorded since the last texts.clear(); a row that did not clear first
  // could find the question of the row before.
  bool asked(const std::string& text) const {
    for (const TextCall& t : texts)
      if (t.text == text) return true;
    return false;
  }
  FakeRoutine* drop = nullptr;
};

TEST_F(ControlQuestionTest, WhileAnEventRunsEitherArrowAsksAndYesStartsANewEventOfType1) {
  struct Case {
    const char* name;
    uint32_t key, arrow;
    int16_t from;
    int16_t type_after;
    uint16_t event_after;
  };
  const Case cases[] = {
      {"no, forward", kAnswerNo, kMenuKeyRight, 2, 2, 1},
      {"no, back", kAnswerNo, kMenuKeyLeft, 0, 0, 1},
      {"yes, forward from 3", kAnswerYes, kMenuKeyRight, 3, 1, 0},
      {"yes, back from 2", kAnswerYes, kMenuKeyLeft, 2, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    texts.clear();
    guest_w16(kEventWord, 1);
    guest_w16(rs(kRsRaceType), static_cast<uint16_t>(k.from));
    // The opponent 9 and the player's car 4 differ so that the last check can tell the answers
    // apart: no leaves 9, yes copies 4 over it.
    guest_w16(rs(kRsOpponentCar), 9);
    guest_w16(rs(kRsCarChoice), 4);
    answered(kScrControlRaceTypeStep, k.key, k.arrow);
    EXPECT_TRUE(asked("Give up the event?"));
    EXPECT_EQ(guest_rs16(rs(kRsRaceType)), k.type_after);
    EXPECT_EQ(guest_r16(kEventWord), k.event_after);
    EXPECT_EQ(guest_rs16(rs(kRsOpponentCar)), k.event_after ? 9 : 4) << "type 1 applied: the player's car";
  }
}

TEST_F(ControlQuestionTest, APlayerIsRemovedOnlyOnYesWithTheNumberSignExtended) {
  struct Case {
    const char* name;
    uint16_t language;
    uint32_t key;
    // Only the low 16 bits count, as a signed number: 0xABCD0003 must reach the drop as 3, and
    // 0x0000FFFF as 0xFFFFFFFF.
    uint32_t eax;
    const char* question;
    bool dropped;
  };
  const Case cases[] = {
      {"yes", 0, kAnswerYes, 0xABCD0003, "Remove the player?", true},
      {"no", 0, kAnswerNo, 3, "Remove the player?", false},
      {"second language", 1, 0x24 /* J */, 0x0000FFFF, "Entfernen 225?", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    texts.clear();
    drop->calls.clear();
    guest_w16(kLanguageFlag, k.language);
    answered(kScrControlDropPlayer, k.key, k.eax);
    EXPECT_TRUE(asked(k.question));
    // An assertion rather than an expectation, because calls[0] below must not be read from an
    // empty list.
    ASSERT_EQ(drop->calls.size(), k.dropped ? 1u : 0u);
    if (k.dropped) {
      EXPECT_EQ(drop->calls[0].regs.eax, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(k.eax))));
    }
  }
}

}  // namespace

// The music choice: the piece each routine starts for each kind of choice in the program's tables,
// the settings that start nothing, and a table entry that is no known choice taken as a jump.
#include "game/flow/flow_config.h"
#include "game/pending/race_sound.h"
#include "game/sound/music/snd_music_choice.h"
#include "game/sound/sound_neighbours.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"
#include "tests/kit/guest_test.h"

namespace {

constexpr uint32_t kReturn = 0x401FF0;
constexpr uint32_t kNames = 0x4D0000;  // the twelve file names, 16 bytes apart
// A fake routine sits here. Written into a choice table, this address matches none of the known
// choices.
constexpr uint32_t kOtherCode = 0x456400;

uint32_t name_of(uint32_t piece) { return kNames + 16 * piece; }

// Runs the real choice routines against a faked music start and random draw. Each piece gets a
// distinct name address, so the address passed to the music start tells which piece was chosen; no
// name text is written.
class MusicChoiceTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(snd_music_routines, snd_music_routine_count);
    for (uint32_t k = 0; k < kMusicPieces; ++k) guest_w32(kMusicNameTable + 4 * k, name_of(k));
    music = &contract_fake(kFeMusicStartContract);
    // The member draw is read when the fake is called, so a test can change it between runs
    // without a new fake.
    rand = &contract_fake(kRandBelowContract, [this](GuestCpuState& c) { rand_below_draw_answer(c, draw); });
    other = &fake_routine(kOtherCode);
  }

  // Runs a routine with a setting and one choice-table entry for it; answers the pieces started.
  std::vector<int> run(uint32_t routine, uint32_t table, int32_t setting, uint32_t index, uint32_t choice) {
    guest_w16(rs(kRsMusicOn), static_cast<uint32_t>(setting));
    // An index of 16 or more leaves the table as the test filled it.
    if (index < 16) guest_w32(table + 4 * index, choice);
    // Marker values: the routine must hand back these four registers and the stack pointer
    // unchanged.
    cpu.ebx = 0x1111;
    cpu.ecx = 0x2222;
    cpu.edx = 0x3333;
    cpu.esi = 0x4444;
    const uint32_t esp = cpu.esp;
    call(cpu, routine, kReturn);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0x1111u);
    EXPECT_EQ(cpu.ecx, 0x2222u);
    EXPECT_EQ(cpu.edx, 0x3333u);
    EXPECT_EQ(cpu.esi, 0x4444u);
    std::vector<int> pieces;
    // Undoes name_of: an eax of 0x4D0050 is piece 5.
    for (const FakeCall& call : music->calls) pieces.push_back(static_cast<int>((call.regs.eax - kNames) / 16));
    // Cleared so that the next run answers just its own pieces. The calls of rand are kept, so a
    // test that counts draws per case clears them itself.
    music->calls.clear();
    return pieces;
  }

  FakeRoutine* music = nullptr;
  FakeRoutine* rand = nullptr;
  FakeRoutine* other = nullptr;
  uint32_t draw = 0;
};

using Pieces = std::vector<int>;

// The routine takes the table entry at setting - 1 and draws below the group's size. The second
// six adds 6, so a draw of 3 starts piece 9.
TEST_F(MusicChoiceTest, MenuMusicDrawsFromTheChosenGroup) {
  struct Case {
    uint32_t choice, count, draw;
    int piece;
  };
  const Case cases[] = {
      {kMenuMusicAll, 12, 11, 11}, {kMenuMusicFirstSix, 6, 3, 3}, {kMenuMusicSecondSix, 6, 3, 9}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.choice);
    for (int32_t setting : {1, 7, 15}) {
      guest_w16(kMusicSmallBuffers, 1);
      draw = k.draw;
      rand->calls.clear();
      EXPECT_EQ(run(kSndPlayMenuMusic, kMenuMusicChoices, setting, static_cast<uint32_t>(setting - 1), k.choice),
                Pieces{k.piece});
      ASSERT_EQ(rand->calls.size(), 1u);
      EXPECT_EQ(rand->calls[0].regs.eax, k.count);
      EXPECT_EQ(guest_r16(kMusicSmallBuffers), 0) << "the large music buffers are chosen";
    }
  }
}

// The fixed choice makes no draw and starts piece setting - 4: setting 9 gives 5, 15 gives 11 and
// 4 gives 0.
TEST_F(MusicChoiceTest, RaceMusicDrawsOrTakesTheFixedPiece) {
  struct Case {
    uint32_t choice;
    int32_t setting;
    uint32_t draw;
    int piece;
    size_t draws;
  };
  const Case cases[] = {{kRaceMusicAll, 2, 10, 10, 1},     {kRaceMusicFirstSix, 3, 4, 4, 1},
                        {kRaceMusicSecondSix, 4, 3, 9, 1}, {kRaceMusicFixed, 9, 0, 5, 0},
                        {kRaceMusicFixed, 15, 0, 11, 0},   {kRaceMusicFixed, 4, 0, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.setting);
    guest_w16(kMusicSmallBuffers, 1);
    draw = k.draw;
    rand->calls.clear();
    EXPECT_EQ(run(kSndPlayRaceMusic, kRaceMusicChoices, k.setting, static_cast<uint32_t>(k.setting - 1), k.choice),
              Pieces{k.piece});
    EXPECT_EQ(rand->calls.size(), k.draws);
    EXPECT_EQ(guest_r16(kMusicSmallBuffers), 1) << "the race keeps its small buffers";
  }
}

// This routine indexes its table by the setting itself, so 0 and 15 reach the first and last
// entries. The counter's remainder is the piece, plus 6 for the second six: 17 % 12 = 5 is silent,
// but 17 % 6 + 6 = 11 plays.
TEST_F(MusicChoiceTest, TheNumberedPieceComesFromTheCounterAndPieceFiveIsSilence) {
  struct Case {
    uint32_t choice;
    int32_t n;
    Pieces pieces;
  };
  const Case cases[] = {{kNumberMusicMod12, 17, {}},   {kNumberMusicMod12, 18, {6}},  {kNumberMusicMod12, 35, {11}},
                        {kNumberMusicMod6, 17, {}},    {kNumberMusicMod6, 16, {4}},   {kNumberMusicMod6Second, 17, {11}},
                        {kNumberMusicMod6Second, 6, {6}}, {kNumberMusicNone, 18, {}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.choice << " n " << k.n);
    guest_w32(kMusicNumberCounter, static_cast<uint32_t>(k.n));
    for (int32_t setting : {0, 15}) {
      EXPECT_EQ(run(kSndPlayMusicNumber, kNumberMusicChoices, setting, static_cast<uint32_t>(setting), k.choice),
                k.pieces);
    }
  }
  EXPECT_TRUE(rand->calls.empty());
}

// Known choices fill all 16 entries of each table and the counter names piece 1, so silence here
// must come from the setting.
TEST_F(MusicChoiceTest, SettingsOutsideOneToFifteenStartNothing) {
  for (uint32_t c = 0; c < 16; ++c) {
    guest_w32(kMenuMusicChoices + 4 * c, kMenuMusicAll);
    guest_w32(kRaceMusicChoices + 4 * c, kRaceMusicAll);
    guest_w32(kNumberMusicChoices + 4 * c, kNumberMusicMod12);
  }
  guest_w32(kMusicNumberCounter, 1);
  for (int32_t setting : {0, 16, -1}) {
    SCOPED_TRACE(setting);
    guest_w16(kMusicSmallBuffers, 1);
    EXPECT_TRUE(run(kSndPlayMenuMusic, kMenuMusicChoices, setting, 99, 0).empty());
    EXPECT_EQ(guest_r16(kMusicSmallBuffers), 0) << "cleared even without music";
    EXPECT_TRUE(run(kSndPlayRaceMusic, kRaceMusicChoices, setting, 99, 0).empty());
    // Setting 0 is in range for the numbered piece, whose table has an entry for it.
    if (setting != 0) {
      EXPECT_TRUE(run(kSndPlayMusicNumber, kNumberMusicChoices, setting, 99, 0).empty());
    }
  }
  EXPECT_TRUE(rand->calls.empty());
}

TEST_F(MusicChoiceTest, AnEntryThatIsNoKnownChoiceIsJumpedTo) {
  struct Case {
    uint32_t routine, table, index;
  };
  // Setting 3 reaches index 2 in the menu and race tables, and index 3 in the numbered one.
  for (const Case& k : {Case{kSndPlayMenuMusic, kMenuMusicChoices, 2}, Case{kSndPlayRaceMusic, kRaceMusicChoices, 2},
                        Case{kSndPlayMusicNumber, kNumberMusicChoices, 3}}) {
    SCOPED_TRACE(k.routine);
    other->calls.clear();
    EXPECT_TRUE(run(k.routine, k.table, 3, k.index, kOtherCode).empty());
    ASSERT_EQ(other->calls.size(), 1u);
    // A call in place of the jump would leave an address inside the routine here. The stack and
    // register checks in run cover this path too.
    EXPECT_EQ(other->calls[0].return_address, kReturn) << "the code jumped to returns to the caller";
  }
}

}  // namespace

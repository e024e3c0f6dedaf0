// The race configuration records: race-wide fields, the link and race-type dependent values, the
// memory-driven settings, the local player's set-up and its opponent copy, the key bindings and
// devices with the layout translation, the opponent ranks, and the small accessors.
#include <map>

#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/contracts/key_contracts.h"
#include "tests/kit/guest_test.h"

namespace {
constexpr uint32_t kCaller = 0x401234;
// Guest addresses of the two player set-ups. configure() passes the local player's in eax and the
// opponent's in edx.
constexpr uint32_t kSetupP = 0x05000000, kSetupQ = 0x05000100;

// The bound keys of the tests and their scan codes on the layout the key tables hold.
const std::map<uint32_t, uint32_t> kLayoutKeys = {
    {0x4B00, 0x4B}, {0x4D00, 0x4D}, {0x4800, 0x48}, {0x5000, 0x50}, {'A', 0x1E}, {'Z', 0x2C},
    {' ', 0x39},    {'C', 0x2E},    {'H', 0x23},    {'M', 0x32},    {'Y', 0x15},
};

std::string guest_string_of(uint32_t a) { return std::string(reinterpret_cast<const char*>(guest_ptr(a))); }

// Runs the configuration routines on guest memory: a test writes 16-bit settings with setting(),
// calls a routine through reg_call() and reads the 32-bit results with field(). SetUp gives the
// car tables, the key tables and the memory figures values that the tests' expected numbers depend
// on.
class FlowRaceConfigTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(flow_routines, flow_routine_count);
    for (uint32_t i = 0; i < 16; ++i) {
      // Choice 4 gives 0xF004, which a caller must widen to -4092. A zero-extended copy would read
      // 61444 and fail the set-up tests.
      guest_w16(kCarChoiceTable + 2 * i, 0xF000 + i);  // negative entries: the callers sign-extend
      guest_w16(kCarEntryTable + 2 * i, 100 + i);
    }
    // A layout's key tables: the bound keys at their scan codes, characters in the plain and Shift
    // tables.
    for (const auto& [code, scan_code] : kLayoutKeys) {
      // Letters are listed by their capital: 'A' (0x41) goes into the Shift table as it is and
      // into the plain table as 'a' (0x61). Other codes are the same in both.
      const bool letter = code >= 'A' && code <= 'Z';
      key_table_put(0, scan_code, letter ? code + 0x20 : code);
      key_table_put(1, scan_code, code);
    }
    scan = &contract_fake(kKeyCodeToScanContract, key_code_to_scan_answer);
    scan->stack_words = 1;
    // Both figures lie above the highest limit that the memory test tries, 5989436, so configure()
    // leaves the settings of the other tests as they were written.
    guest_w32(kMemFigureFirst, 8000000);
    guest_w32(kMemFigureSecond, 8000000);
  }
  // Calls a routine with its arguments in eax and edx and returns eax. The odd values in ebx and
  // esi are markers: a routine that changes either, or leaves the stack pointer moved, fails here
  // whichever test called it. edx is not checked, since a routine may use it.
  uint32_t reg_call(uint32_t address, uint32_t eax = 0, uint32_t edx = 0) {
    GuestCpuState& c = *guest_running;
    c.eax = eax;
    c.edx = edx;
    c.ebx = 0xB0B0B0B0;
    c.esi = 0x51515151;
    const uint32_t esp = c.esp;
    call(c, address, kCaller);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(c.esi, 0x51515151u);
    return c.eax;
  }
  void configure() { reg_call(kGameConfigureRace, kSetupP, kSetupQ); }
  // Settings are 16-bit words, so -3 is stored as 0xFFFD; field() reads the 32-bit configuration
  // value that has to come back as -3.
  static void setting(uint32_t offset, int16_t v) { guest_w16(rs(offset), static_cast<uint16_t>(v)); }
  static int32_t field(uint32_t offset) { return static_cast<int32_t>(guest_r32(rc(offset))); }
  FakeRoutine* scan = nullptr;
};

TEST_F(FlowRaceConfigTest, RaceWideFieldsAreCopiedSignExtended) {
  setting(kRsSegment, 2);
  setting(kRsTrack, 7);
  setting(kRsRaceType, 1);
  setting(kRsSetting142, -3);
  setting(kRsLaps, 5);
  setting(kRsSegmentChoice, 2);
  setting(kRsSetting164, -1);
  // 0x0C includes bit 4, which is why kRcFlagsClear4 is expected to be 0 further down.
  guest_w32(kRaceFlagsWord, 0x0C);
  guest_w8(kConfigByteSource, 0x5A);
  configure();
  EXPECT_EQ(field(kRcSegment), 2);
  EXPECT_EQ(field(kRcTrack), 7);
  EXPECT_EQ(field(kRcRaceType), 1);
  EXPECT_EQ(field(kRcSetting52), -3);
  EXPECT_EQ(field(kRcLaps), 5);
  EXPECT_EQ(field(kRcSpeedLevel), 1);
  EXPECT_EQ(field(kRcSegmentChoice), 2);
  EXPECT_EQ(field(kRcFlags), 0x0C);
  EXPECT_EQ(field(kRcFlagsClear4), 0);
  EXPECT_EQ(field(kRcSetting164), -1);
  EXPECT_EQ(guest_r8(kConfigByteTarget), 0x5Au);
}

TEST_F(FlowRaceConfigTest, LinkAndRaceTypeDecideCarsPlayersAndTheOpenRoadWords) {
  struct Case {
    const char* label;
    int16_t type, track;
    uint32_t flags;
    bool linked;
    int32_t cars, solo, six;
  };
  // Types 2 and 3 race 8 cars, type 0 races 1, and types 1 and 5 race 2. For types 1 and 5, the
  // six word is 6 on tracks 0 to 2 while flag 4 is clear, linked or not; the solo word also needs
  // the game to be unlinked. Flag 8 in the last row changes neither.
  const Case cases[] = {
      {"type 2", 2, 1, 0, false, 8, 0, 0},        {"type 3", 3, 0, 0, false, 8, 0, 0},
      {"type 0", 0, 1, 0, false, 1, 0, 0},        {"type 1 track 2", 1, 2, 0, false, 2, 1, 6},
      {"type 1 track 3", 1, 3, 0, false, 2, 0, 0}, {"type 1 track 2 linked", 1, 2, 0, true, 2, 0, 6},
      {"type 1 flag 4", 1, 0, 4, false, 2, 0, 0},  {"type 5 track 0", 5, 0, 8, false, 2, 1, 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    setting(kRsRaceType, k.type);
    setting(kRsTrack, k.track);
    setting(kRsNetworkGame, 0);
    guest_w32(kRaceFlagsWord, k.flags);
    guest_w16(kLinkModeWord, k.linked ? 1 : 0);
    // The player count and index are written for the unlinked rows too, where 1 player and index 0
    // are still expected: these words count for nothing until the link mode word is set.
    guest_w16(kLinkPlayerCount, 3);
    guest_w16(kLinkLocalPlayer, 2);
    configure();
    EXPECT_EQ(field(kRcRacingCars), k.cars);
    EXPECT_EQ(field(kRcOpenRoadSolo), k.solo);
    EXPECT_EQ(field(kRcOpenRoadSix), k.six);
    EXPECT_EQ(field(kRcLinked), k.linked ? 1 : 0);
    EXPECT_EQ(field(kRcPlayers), k.linked ? 3 : 1);
    EXPECT_EQ(guest_r32(kLocalPlayerIndex), k.linked ? 2u : 0u);
    EXPECT_EQ(guest_r32(kWatchedCarIndex), k.linked ? 2u : 0u);
    EXPECT_EQ(guest_r32(kRaceHosting), k.linked ? 0u : 1u);
    EXPECT_EQ(field(kRcFlagsClear4), (k.flags & 4) ? 0 : 1);
  }
}

TEST_F(FlowRaceConfigTest, MemoryFiguresLowerTheSettings) {
  struct Case {
    const char* label;
    int32_t first, second;
    int16_t resolution, device;
    // After: +104, +116, +118, +122, +126, the low-memory word.
    int16_t device_after, sound_after, resolution_after, view_after, option_after;
    uint32_t low_word;
  };
  // A first figure under 358400 turns the sound setting off. The second matters while the
  // resolution is 0: under 4700000 it lowers every setting here and sets the low-memory word, from
  // there to 4930191 it changes resolution and view, and from 4930192 to 5989435 it sets the
  // device to 1. Each limit is tried on both sides, because an off-by-one shows nowhere else.
  const Case cases[] = {
      {"plenty", 8000000, 8000000, 0, 0, 0, 1, 0, 2, 3, 0},
      {"first low", 358399, 8000000, 0, 0, 0, 0, 0, 2, 3, 0},
      {"first at limit", 358400, 8000000, 0, 0, 0, 1, 0, 2, 3, 0},
      {"below 4700000", 8000000, 4699999, 0, 0, 1, 0, 1, 0, 1, 1},
      {"below 4700000 low res", 8000000, 4699999, 1, 0, 0, 1, 1, 2, 3, 0},
      {"exactly 4700000", 8000000, 4700000, 0, 0, 0, 1, 1, 0, 3, 0},
      {"4930191", 8000000, 4930191, 0, 0, 0, 1, 1, 0, 3, 0},
      {"4930192", 8000000, 4930192, 0, 0, 1, 1, 0, 2, 3, 0},
      {"5989435", 8000000, 5989435, 0, 0, 1, 1, 0, 2, 3, 0},
      {"5989436", 8000000, 5989436, 0, 0, 0, 1, 0, 2, 3, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    guest_w32(kMemFigureFirst, static_cast<uint32_t>(k.first));
    guest_w32(kMemFigureSecond, static_cast<uint32_t>(k.second));
    setting(kRsResolution, k.resolution);
    setting(kRsSoundDevice, k.device);
    // configure() changes these settings in place, so each case has to write its starting values
    // again.
    setting(kRsSound116, 1);
    setting(kRsViewSet, 2);
    setting(kRsOption126, 3);
    // Cleared for each case, or the 1 left by the "below 4700000" row would carry over into the
    // next, which expects 0.
    guest_w32(kLowMemoryWord, 0);
    configure();
    EXPECT_EQ(guest_rs16(rs(kRsSoundDevice)), k.device_after);
    EXPECT_EQ(guest_rs16(rs(kRsSound116)), k.sound_after);
    EXPECT_EQ(guest_rs16(rs(kRsResolution)), k.resolution_after);
    EXPECT_EQ(guest_rs16(rs(kRsViewSet)), k.view_after);
    EXPECT_EQ(guest_rs16(rs(kRsOption126)), k.option_after);
    EXPECT_EQ(guest_r32(kLowMemoryWord), k.low_word);
  }
}

TEST_F(FlowRaceConfigTest, TheLocalSetupAndItsOpponentCopy) {
  // The filler makes unwritten bytes visible: +0 and kPsWord63 must still hold 0xCC after the
  // call.
  for (uint32_t i = 0; i < kPlayerSetupBytes; ++i) guest_w8(kSetupP + i, 0xCC);
  guest_write(kPlayerName, "Alexandr\0", 9);
  // The flag word does two things. Widened with its sign it is stored as -1, and being nonzero it
  // lets the sound and volume settings through.
  guest_w16(kSoundFlagWord, 0xFFFF);
  setting(kRsSound116, 3);
  setting(kRsVolume112, 90);
  setting(kRsVolume108, 80);
  setting(kRsSoundDevice, 2);
  setting(kRsCarChoice, 4);
  setting(kRsOpponentCar, 9);
  setting(kRsSetting132, 5);
  setting(kRsSetting134, 0);
  setting(kRsSetting144, 7);
  guest_w32(kPlayerWord30a, 0x11223344);
  configure();
  auto p = [](uint32_t f) { return static_cast<int32_t>(guest_r32(kSetupP + f)); };
  auto q = [](uint32_t f) { return static_cast<int32_t>(guest_r32(kSetupQ + f)); };
  EXPECT_EQ(guest_string_of(kSetupP + kPsName), "Alexandr");
  EXPECT_EQ(guest_r8(kSetupP + 0), 0xCCu) << "bytes +0 and +1 are not written";
  EXPECT_EQ(p(kPsSound47), 3);
  EXPECT_EQ(p(kPsVolume31), 90);
  EXPECT_EQ(p(kPsVolume35), 80);
  EXPECT_EQ(p(kPsSoundFlag), -1);
  EXPECT_EQ(p(kPsSoundDevice), 2);
  EXPECT_EQ(p(kPsWord27), 0x11223344);
  EXPECT_EQ(p(kPsCar), static_cast<int16_t>(0xF004));
  EXPECT_EQ(p(kPsSetting132), 5);
  // These two fields hold whether the setting is zero, not its value: setting 134 is 0 and gives
  // 1, setting 144 is 7 and gives 0. The same results also go to two words outside the set-up.
  EXPECT_EQ(p(kPsSetting134Zero), 1);
  EXPECT_EQ(p(kPsSetting144Zero), 0);
  EXPECT_EQ(guest_r32(kPsCopy134), 1u);
  EXPECT_EQ(guest_r32(kPsCopy144), 0u);
  EXPECT_EQ(p(kPsWord63), static_cast<int32_t>(0xCCCCCCCC));
  // The second set-up takes over the first one's name and volumes but has its own car, from choice
  // 9. Its words 63 and 67 must be 0; a plain copy would have brought the 0xCC filler along in
  // word 63.
  EXPECT_EQ(q(kPsCar), static_cast<int16_t>(0xF009));
  EXPECT_EQ(q(kPsWord63), 0);
  EXPECT_EQ(q(kPsWord67), 0);
  EXPECT_EQ(q(kPsVolume31), 90);
  EXPECT_EQ(guest_string_of(kSetupQ + kPsName), "Alexandr");

  guest_w16(kSoundFlagWord, 0);
  configure();
  // The settings still hold 3, 90 and 80, so the zeros come from the sound flag alone.
  for (uint32_t f : {kPsSound47, kPsVolume31, kPsVolume35, kPsSoundFlag}) EXPECT_EQ(p(f), 0) << f;
}

TEST_F(FlowRaceConfigTest, AFullNameFieldIsCutInsideTheSetup) {
  guest_write(kPlayerName, "ABCDEFGHIJKLMNOP", 16);  // no end within its 9 bytes
  setting(kRsCarChoice, 1);
  configure();
  EXPECT_EQ(guest_string_of(kSetupP + kPsName), "ABCDEFGH");
  // Choice 1 gives 0xF001, widened to 0xFFFFF001. Letters from an uncut name would show up in this
  // value.
  EXPECT_EQ(guest_r32(kSetupP + kPsCar), 0xFFFFF001u) << "the field after the name is the car's";
}

TEST_F(FlowRaceConfigTest, KeyBindingsTakeTheirWordsInSlotOrderAndDevicesTheirCodes) {
  const uint16_t words[10] = {0x4B00, 0x4D00, 0x4800, 0x5000, 'A', 'Z', ' ', 'C', 'H', 'M'};
  // The control settings start with three device kinds at +0, +2 and +4; the ten key words follow
  // from +6.
  for (uint32_t k = 0; k < 10; ++k) guest_w16(kControlSettings + 6 + 2 * k, words[k]);
  struct Case {
    int16_t kinds[3];
    uint32_t codes[3];
  };
  // Kind 0 gives code 0 and kind 3 gives 1 in the first place but 3 in the other two. Kinds 1, 2
  // and -1 give 1, while 4 and 7 give 2.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}}, {{1, 2, -1}, {1, 1, 1}}, {{3, 3, 3}, {1, 3, 3}}, {{4, 7, 0}, {2, 2, 0}},
  };
  // Player 3's devices start at 3 * 12 = 36, three 4-byte codes to a player, which is the offset
  // read below.
  guest_w32(kLocalPlayerIndex, 3);
  for (const Case& k : cases) {
    for (uint32_t i = 0; i < 3; ++i) guest_w16(kControlSettings + 2 * i, static_cast<uint16_t>(k.kinds[i]));
    guest_w8(kKeyBindingsByte, 9);
    reg_call(kGameSetKeyBindings);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(guest_r32(kPlayerDevices + 36 + 4 * i), k.codes[i]) << i;
  }
  // Slots 7 and 8 take their words crossed: 'H' comes before 'C' here, while the settings hold 'C'
  // first.
  const uint16_t slots[10] = {0x4B00, 0x4D00, 0x4800, 0x5000, 'A', 'Z', ' ', 'H', 'C', 'M'};
  for (uint32_t s = 0; s < 10; ++s) EXPECT_EQ(guest_r32(kKeyBindings + 4 * s), kLayoutKeys.at(slots[s])) << "slot " << s;
  EXPECT_EQ(guest_r8(kKeyBindingsByte), 0u);
  // In the second language the layout translation comes first.
  guest_w16(kLanguageFlag, 1);
  reg_call(kGameSetKeyBindings);
  // Slot 5 is bound to 'Z'. Translated to 'Y' first, it gives scan code 0x15 instead of 0x2C.
  EXPECT_EQ(guest_r32(kKeyBindings + 4 * 5), kLayoutKeys.at('Y'));
}

TEST_F(FlowRaceConfigTest, LayoutTranslation) {
  struct Case {
    uint32_t in, first, second;
  };
  // Each row is the code, the answer with the language flag 0 (the code unchanged) and the answer
  // with it 1. The second language swaps 'Y' and 'Z', answers 0 for 0x3C and 0x5E, and sends both
  // 0xE1 and 0x3F to 0x2D, so a translated code cannot always be turned back.
  const Case cases[] = {
      {0x4B00, 0x4B00, 0x4B00}, {'Z', 'Z', 'Y'}, {'Y', 'Y', 'Z'}, {'A', 'A', 'A'},   {0x21, 0x21, 0x30},
      {0x22, 0x22, 0x32},       {0x3C, 0x3C, 0},  {0x40, 0x40, 0x51}, {0x5E, 0x5E, 0}, {0x7E, 0x7E, 0x5D},
      {0x81, 0x81, 0x5B},       {0x99, 0x99, 0x3B}, {0x9B, 0x9B, 0x9B}, {0xE1, 0xE1, 0x2D}, {0x3F, 0x3F, 0x2D},
  };
  for (const Case& k : cases) {
    guest_w16(kLanguageFlag, 0);
    EXPECT_EQ(reg_call(kGameTranslateKeyLayout, k.in), k.first) << std::hex << k.in;
    guest_w16(kLanguageFlag, 1);
    EXPECT_EQ(reg_call(kGameTranslateKeyLayout, k.in), k.second) << std::hex << k.in;
  }
}

TEST_F(FlowRaceConfigTest, OpponentRanks) {
  auto ranks = [] {
    std::vector<uint32_t> r;
    for (uint32_t k = 0; k < 8; ++k) r.push_back(guest_r32(rc(kRcRanks) + 4 * k));
    return r;
  };
  // Values from 50 up cannot be ranks, so an entry still holding one was not written.
  auto preset = [] {
    for (uint32_t k = 0; k < 8; ++k) guest_w32(rc(kRcRanks) + 4 * k, 50 + k);
  };
  // Fixed ranks.
  preset();
  setting(kRsRaceType, 2);
  reg_call(kGameSetOpponentRanks);
  EXPECT_EQ(ranks(), (std::vector<uint32_t>{7, 6, 2, 3, 4, 5, 1, 0}));
  // A later segment: the order the results left.
  const uint16_t order[8] = {5, 2, 7, 0, 1, 3, 6, 4};
  // The order lists slots by place, while the ranks list places by slot, so one is the inverse of
  // the other: slot 5 stands first in the order and gets rank 0, and slot 0 stands fourth and gets
  // rank 3.
  for (uint32_t k = 0; k < 8; ++k) guest_w16(kResultOrder + 2 * k, order[k]);
  setting(kRsSegment, 1);
  reg_call(kGameSetOpponentRanks);
  EXPECT_EQ(ranks(), (std::vector<uint32_t>{3, 4, 1, 5, 7, 0, 6, 2}));
  // A tournament with series data: by points, ties keep slot order.
  setting(kRsSegment, 0);
  setting(kRsRaceType, 3);
  // Points compare as signed words: slot 6 with -1 comes last, where an unsigned compare would
  // read 65535 and put it first.
  const int16_t points[8] = {4, 9, 4, 0, 9, 12, -1, 4};
  for (uint32_t k = 0; k < 8; ++k) guest_w16(kSeriesPoints + 2 * k, static_cast<uint16_t>(points[k]));
  guest_w16(kTracksCompleted + 2 * 8, 1);
  reg_call(kGameSetOpponentRanks);
  // Sorted: 5 (12), 1 (9), 4 (9), 0 (4), 2 (4), 7 (4), 3 (0), 6 (-1).
  EXPECT_EQ(ranks(), (std::vector<uint32_t>{3, 1, 4, 6, 2, 0, 7, 5}));
  // Without series data the fixed ranks.
  guest_w16(kTracksCompleted + 2 * 8, 0);
  reg_call(kGameSetOpponentRanks);
  EXPECT_EQ(ranks(), (std::vector<uint32_t>{7, 6, 2, 3, 4, 5, 1, 0}));
  // Other race types set only the first two.
  preset();
  setting(kRsRaceType, 1);
  reg_call(kGameSetOpponentRanks);
  EXPECT_EQ(ranks(), (std::vector<uint32_t>{7, 6, 52, 53, 54, 55, 56, 57}));
}

TEST_F(FlowRaceConfigTest, CarTablesAnswerInAxOnly) {
  GuestCpuState& c = *guest_running;
  c.eax = 3;
  call(c, kGameMapCarChoice, kCaller);
  // The high half of eax is still the zero it came in with. A sign-extended answer would be
  // 0xFFFFF003, so widening is left to the caller.
  EXPECT_EQ(c.eax, 0xF003u);
  c.eax = 15;
  call(c, kGameMapCarEntry, kCaller);
  EXPECT_EQ(c.eax, 115u);
}

TEST_F(FlowRaceConfigTest, SeedingAccessorsAndLowerCase) {
  struct Seed {
    uint32_t seed, multiplier, state;
  };
  // The multiplier is the seed with its lowest bit set, and the states fit three times the seed,
  // kept to 32 bits, with the lowest bit set: 6 gives 7 and 18 | 1 = 19. The last two seeds
  // overflow and have to wrap.
  for (const Seed& s : {Seed{0, 1, 1}, Seed{6, 7, 19}, Seed{0x80000001u, 0x80000001u, 0x80000003u},
                        Seed{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFDu}}) {
    GuestCpuState& c = *guest_running;
    c.edx = 0x1234;
    EXPECT_EQ(reg_call(kSeedRandom, s.seed, 0x1234), s.multiplier);
    // Unlike the other routines here, seeding has to leave edx as it was, which reg_call() does
    // not check.
    EXPECT_EQ(c.edx, 0x1234u);
    EXPECT_EQ(guest_r32(kRandomMultiplier), s.multiplier);
    EXPECT_EQ(guest_r32(kRandomState), s.state);
  }
  guest_w32(rc(kRcRaceType), 3);
  EXPECT_EQ(reg_call(kGameGetRaceMode), 3u);
  constexpr uint32_t a = 0x05000200, b = 0x05000204;
  for (int32_t track : {0, 2, 3, 8}) {
    guest_w32(rc(kRcTrack), static_cast<uint32_t>(track));
    guest_w32(rc(kRcSegment), 2);
    // The 0x99 shows that on tracks 3 and 8 a segment of 0 is really written, not just left out.
    guest_w32(b, 0x99);
    reg_call(kGameGetTrackAndSegment, a, b);
    EXPECT_EQ(guest_r32(a), static_cast<uint32_t>(track));
    EXPECT_EQ(guest_r32(b), track <= 2 ? 2u : 0u) << track;
  }
  // '@' and '[' stand directly before 'A' and after 'Z' and catch a range that is one too wide;
  // 0xC4 checks that bytes above 0x7F are left alone. The 'X' behind the end must stay a capital.
  guest_write(0x05000300, "AbZ9\xC4@[\0X", 9);
  reg_call(kGameLowercaseString, 0x05000300);
  EXPECT_EQ(guest_string_of(0x05000300), "abz9\xC4@[");
  EXPECT_EQ(guest_r8(0x05000300 + 8), static_cast<uint8_t>('X'));
}
}  // namespace

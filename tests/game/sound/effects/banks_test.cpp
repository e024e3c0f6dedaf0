// The race sound banks: the race-start reset, the four banks named from the game's tables and
// joined to the race sound folder, the loops started after them, the failure routine, and the
// release at race end.
#include "tests/game/sound/effects/sfx_fixture.h"
#include "tests/kit/contracts/mem_handle_contracts.h"
#include "tests/kit/contracts/file_load_contracts.h"

namespace {

class SfxBankTest : public SfxFixture {
 protected:
  static constexpr uint32_t kNames = 0x3200000;  // where the test writes the bank names

  void SetUp() override {
    SfxFixture::SetUp();
    reg(kSndBankUnregister, 0);  // the fixture's bank: the race banks are loaded here
    // A bank the test placed answers its record; any other name stands for a file of no bytes (0).
    load = &contract_fake(kFileLoadHandleContract, [this](GuestCpuState& c) {
      std::string path;
      for (uint32_t a = arg<0>(c); guest_r8(a) != 0; ++a) path.push_back(static_cast<char>(guest_r8(a)));
      paths.push_back(path);
      flags.push_back(arg<1>(c));
      uint32_t found = 0;
      for (const auto& [name, record] : records) {
        if (name == path) found = record;
      }
      file_load_handle_answer(c, found);
    });
    free_handle = &contract_fake(kMemFreeHandleContract);
    set_folder("SOUND\\RACE\\");
    uint32_t next = kNames;
    auto name = [&next](const std::string& s) {
      guest_write(next, s.c_str(), static_cast<uint32_t>(s.size()) + 1);
      const uint32_t a = next;
      next += 32;
      return a;
    };
    for (uint32_t m = 0; m < 12; ++m) {
      guest_w32(kSfxOwnCarBankNames + 4 * m, name("OWN" + std::to_string(m) + ".BNK"));
      guest_w32(kSfxOtherCarBankNames + 8 * m, name("OTH" + std::to_string(m) + ".BNK"));
      guest_w32(kSfxOtherCarBankNames + 8 * m + 4, 0xDEAD);
    }
    guest_w32(kSfxTrackBankName, name("TRACK.BNK"));
    guest_w32(kSfxTrack7BankName, name("TRACK7.BNK"));
    guest_write(kSfxFixedBankName, "FIXED.BNK", 10);
    guest_w32(player_setup(0) + kPsCar, 3);
    guest_w32(player_setup(1) + kPsCar, 9);
  }

  static void set_folder(const std::string& folder) {
    guest_write(0x5245F8, folder.c_str(), static_cast<uint32_t>(folder.size()) + 1);
  }
  // A bank file the stand-in loader answers for `path`, holding effect `id` (and the loop effects
  // when `loops`).
  void bank(const std::string& path, uint32_t id, bool loops = false) {
    std::vector<BankEffectSpec> effects;
    std::vector<uint32_t> ids = {id};
    if (loops) ids = {1, 2, 41};
    for (uint32_t i : ids) {
      BankEffectSpec e;
      e.id = i;
      e.sample.data.assign(kLong, 0x70);
      effects.push_back(e);
    }
    const uint32_t data = place_file(sound_bank_bytes(effects), path.substr(path.rfind('\\') + 1));
    // The stand-in record: its first word the file's data.
    const uint32_t record = 0x3300000 + 64 * static_cast<uint32_t>(records.size());
    guest_w32(record, data);
    records.push_back({path, record});
  }
  uint32_t record_of(const std::string& path) const {
    for (const auto& [name, record] : records) {
      if (name == path) return record;
    }
    return 0;
  }

  FakeRoutine* load = nullptr;
  FakeRoutine* free_handle = nullptr;
  std::vector<std::string> paths;
  std::vector<uint32_t> flags;
  std::vector<std::pair<std::string, uint32_t>> records;
};

TEST_F(SfxBankTest, InitClearsTheChannelsAndBringsTheMusicUpUnlessEffectsAreOff) {
  struct Case {
    int16_t remote, sound_switch;
    uint32_t effects;
    bool cleared;
    uint32_t effects_after;
  };
  const Case cases[] = {{0, 0, 100, true, 100}, {1, 1, 100, true, 100}, {1, 0, 100, false, 0}, {0, 1, 0, false, 0}};
  for (const Case& k : cases) {
    record(6, 3, 42);
    guest_w16(kRemoteFlag, static_cast<uint16_t>(k.remote));
    guest_w16(kSoundFlagWord, static_cast<uint16_t>(k.sound_switch));
    guest_w32(player_setup(0) + kPsVolume31, k.effects);
    clear_calls();
    reg(kSfxInitChannels);
    EXPECT_EQ(guest_r32(player_setup(0) + kPsVolume31), k.effects_after);
    EXPECT_EQ(effect_of(6), k.cleared ? -1 : 42);
    EXPECT_EQ(fade_to->calls.size(), k.cleared ? 1u : 0u);
    if (k.cleared) {
      EXPECT_EQ(fade_to->calls[0].regs.eax, kMusicVolume);
    }
    EXPECT_TRUE(order.empty()) << "the mixer is not called";
  }
}

TEST_F(SfxBankTest, FourBanksAreLoadedInOrderAndTheLoopsStart) {
  struct Case {
    uint32_t viewed;
    int32_t track;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {0, 3, {"OWN3.BNK", "OTH9.BNK", "TRACK.BNK", "FIXED.BNK"}},
      {1, 7, {"OWN9.BNK", "OTH3.BNK", "TRACK7.BNK", "FIXED.BNK"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.viewed);
    paths.clear();
    records.clear();
    guest_w32(kLocalPlayerIndex, k.viewed);
    guest_w32(player_setup(k.viewed) + kPsSoundFlag, 1);
    guest_w32(player_setup(k.viewed) + kPsVolume31, kEffectsVolume);
    guest_w32(rc(kRcTrack), as_word(k.track));
    for (uint32_t i = 0; i < 4; ++i) bank("SOUND\\RACE\\" + k.want[i], 100 + i, i == 3);
    for (uint32_t n = 0; n < 16; ++n) record(n, -1, -1);
    reg(kSfxLoadRaceBanks);
    ASSERT_EQ(paths.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(paths[i], "SOUND\\RACE\\" + k.want[i]);
      EXPECT_EQ(flags[i], 0u);
      EXPECT_EQ(guest_r32(kSfxBankHandles + 4 * i), record_of(paths[i]));
      EXPECT_EQ(guest_r32(kSfxBankSlots + 4 * i), i);
    }
    EXPECT_EQ(guest_r32(kSfxBankCount), 4u);
    EXPECT_TRUE(failure->calls.empty());
    EXPECT_EQ(effect_of(0), 1);
    EXPECT_TRUE(playing(sound_of(0))) << "the loops play from the fixed bank";
    EXPECT_TRUE(playing(sound_of(5)));
    // The release: channels stopped, banks unregistered and freed from the last down.
    const int32_t loop = sound_of(0);
    clear_calls();
    reg(kSfxFreeRaceBanks);
    EXPECT_FALSE(playing(loop));
    for (uint32_t n = 0; n < 16; ++n) EXPECT_EQ(effect_of(n), -1);
    ASSERT_EQ(free_handle->calls.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(free_handle->calls[i].stack[0], record_of(paths[3 - i]));
    EXPECT_EQ(guest_r32(kSfxBankCount), 0u);
    EXPECT_EQ(guest_r32(kSndBankSlots), 0u) << "slot 0 is free again";
    free_handle->calls.clear();
  }
}

TEST_F(SfxBankTest, WithSoundOffAtSetUpNothingIsLoaded) {
  guest_w32(player_setup(0) + kPsSoundFlag, 0);
  reg(kSfxLoadRaceBanks);
  EXPECT_TRUE(paths.empty());
  EXPECT_TRUE(play_effect->calls.empty());
  record(4, -1, 42);
  reg(kSfxFreeRaceBanks);
  EXPECT_TRUE(free_handle->calls.empty());
  EXPECT_EQ(effect_of(4), -1) << "only the channels are cleared";
}

TEST_F(SfxBankTest, ALongFolderAndNameAreJoinedWhole) {
  // Built by appending: GCC 12's bounds warning misreads a temporary's concatenation here.
  const std::string folder = std::string(78, 'F').append("\\");
  const std::string own = "A_LONG_BANK_NAME_OF_THE_CAR_3.BNK";
  guest_write(kNames + 0x10000, own.c_str(), static_cast<uint32_t>(own.size()) + 1);
  guest_w32(kSfxOwnCarBankNames + 4 * 3, kNames + 0x10000);
  set_folder(folder);
  bank(folder + own, 100);
  bank(folder + "OTH9.BNK", 101);
  bank(folder + "TRACK.BNK", 102);
  bank(folder + "FIXED.BNK", 103, true);
  const uint32_t esp = cpu.esp;
  guest_w32(esp - 4, 0x77777777);  // the word the call's return address goes to
  guest_w32(esp, 0x66666666);      // a word of the caller's above it
  reg(kSfxLoadRaceBanks);
  ASSERT_EQ(paths.size(), 4u);
  ASSERT_GT((folder + own).size(), 100u);
  EXPECT_EQ(paths[0], folder + own) << "the whole path, longer than 100 bytes";
  EXPECT_EQ(guest_r32(esp), 0x66666666u) << "the caller's frame is untouched";
  EXPECT_TRUE(failure->calls.empty());
  EXPECT_EQ(guest_r32(kSfxBankCount), 4u);
}

TEST_F(SfxBankTest, AnEmptyBankStopsTheGameNamingItAndAFullTableCallsTheFailureRoutine) {
  // The loader answers no block for a bank file of no bytes (it stops by itself for a missing one):
  // one stop naming the file, not the failure routine, which would end the game as if it went well.
  const uint32_t path = 0x3280000;
  guest_write(path, "SIMDATA\\SOUNDBNK\\911_SW.BNK", 28);
  EXPECT_EQ(fatal_message_of([&] { reg(kSfxLoadBank, path); }),
            "sound: bank file SIMDATA\\SOUNDBNK\\911_SW.BNK is damaged: it is empty");
  EXPECT_TRUE(failure->calls.empty());
  failure->calls.clear();
  // Every bank slot taken: the register answers -17, which goes to the failure routine.
  bank("FULL.BNK", 60);
  for (uint32_t i = 0; i < kSndBankSlotCount; ++i) guest_w32(kSndBankSlots + 4 * i, 0x3380000);
  guest_write(path, "FULL.BNK", 9);
  EXPECT_EQ(reg(kSfxLoadBank, path), record_of("FULL.BNK")) << "eax = the block record";
  ASSERT_EQ(failure->calls.size(), 1u);
  EXPECT_EQ(as_signed(failure->calls[0].regs.eax), kSndErrBankFull);
  EXPECT_EQ(as_signed(guest_r32(kSfxBankSlots + 4)), kSndErrBankFull);
  EXPECT_EQ(guest_r32(kSfxBankHandles + 4), record_of("FULL.BNK"));
  EXPECT_EQ(guest_r32(kSfxBankCount), 2u);
}

}  // namespace

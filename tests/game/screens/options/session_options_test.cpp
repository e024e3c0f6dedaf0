// The session options menu: the screens it opens (the load and save screen by its mode), the keys
// around item 3 in linked play, cancel and Esc restoring the whole race settings block, and the
// settings file saved on every way out, read back with the flow's own loader.
#include <filesystem>

#include "host/win32/file_system.h"
#include "tests/game/screens/options/options_fixture.h"

using namespace options_test;

namespace {
// Items 4 and 5 share the bottom row at y 450, so only x tells them apart: 160 for item 4, 480 for
// item 5.
constexpr int32_t kSesSpotYs[kSesItemCount] = {78, 195, 272, 366, 450, 450};
constexpr int32_t kSesSpotXs[kSesItemCount] = {320, 320, 320, 320, 160, 480};
const std::string kConfigFile = "user/gamedata/config/config.dat";

class SessionOptionsTest : public OptionsScreenTest {
 protected:
  // Fills the spot tables the mouse moves rely on and starts the cursor on item 0's spot, so a run
  // without mouse moves begins with item 0 selected. The music volume of 90 is what the restoring
  // ways out are later expected to fade to.
  void SetUp() override {
    OptionsScreenTest::SetUp();
    for (uint32_t i = 0; i < kSesItemCount; ++i) {
      guest_w16(kSesSpotX + 2 * i, static_cast<uint16_t>(kSesSpotXs[i]));
      guest_w16(kSesSpotY + 2 * i, static_cast<uint16_t>(kSesSpotYs[i]));
    }
    guest_w32(kJoyInUse, 1);
    guest_string_write(kPlayerName, "Tess");
    guest_w16(rs(kRsMusicVolume), 90);
    guest_w16(rs(kRsTrack), 2);
    guest_w32(kCursorX, 320);
    guest_w32(kCursorY, 78);
  }
  // The mode is handed to the screen on entry; it decides which load and save screen item 3 opens,
  // so the other tests leave it at 0.
  uint32_t run(uint32_t mode = 0) { return run_screen(kScrSessionOptions, mode); }
  void hover(uint32_t t, uint32_t item) { mouse[t] = {kSesSpotXs[item], kSesSpotYs[item]}; }
  void press(uint32_t t, uint32_t key) {
    keys[t] = key;
    keys[t + 1] = 0;
  }
  // The settings file read back into a cleared block with the flow's loader.
  std::string read_back() {
    // Clearing first means a later match can only come from the file, not from settings still in
    // memory.
    for (uint32_t i = 0; i < kGameConfigBytes; ++i) guest_w8(kGameConfig + i, 0);
    EXPECT_EQ(call_reg(kCfgLoadConfig), 0u) << "read from the file";
    return bytes_at(kRaceSettings, kRaceSettingsBytes);
  }
  std::vector<uint32_t> highlighted() const {
    std::vector<uint32_t> out;
    // An item change draws the old item's plain look and then directly the new item's lit look.
    // Going up from item 0 gives plain 0 followed by lit 4, which adds 4 to the list. The bound i
    // + 1 also copes with an empty list.
    for (size_t i = 0; i + 1 < draws.size(); ++i)
      for (uint32_t k = 0; k < kSesItemCount; ++k)
        if (draws[i] == kSesItemPlain + 8 * k)
          for (uint32_t n = 0; n < kSesItemCount; ++n)
            if (draws[i + 1] == kSesItemLit + 8 * n) out.push_back(n);
    return out;
  }
};

TEST_F(SessionOptionsTest, EveryWayOutSavesTheSettingsFileAndReturns1) {
  struct Case {
    const char* what;
    bool restores;
  };
  const Case cases[] = {{"done", false}, {"cancel", true}, {"Esc", true}, {"right button", false},
                        {"idle deadline", false}, {"link barrier", false}};
  for (size_t w = 0; w < 6; ++w) {
    const Case& k = cases[w];
    SCOPED_TRACE(k.what);
    fresh_run();
    // With the old file gone, finding one after the run proves that this way out saved it.
    std::filesystem::remove(tree.root() / kConfigFile);
    emu_dir_cache_clear();
    guest_w16(rs(kRsVolume108), 40);
    guest_w16(rs(kRsResolution), 0);
    // Taken after 40 and 0 are written and before the run, so it differs from the 77 and 1 set by
    // the fake screen.
    const std::string entry = bytes_at(kRaceSettings, kRaceSettingsBytes);
    // The race options screen changes two words of the live settings.
    contract_answer(*race_options, kScrRaceOptionsContract, [this](GuestCpuState& c) {
      note("race options " + std::to_string(c.eax));
      guest_w16(rs(kRsVolume108), 77);
      guest_w16(rs(kRsResolution), 1);
      c.eax = 1;
    });
    hover(2, 1);
    press(10, kMenuKeyEnter);
    // Tick 100 is far enough from the press at tick 10 for the next key to count as a new one. The
    // idle deadline, w 4, scripts nothing and lets the run time out.
    const uint32_t t = 100;
    if (w == 0) hover(t - 20, 4), press(t, kMenuKeyEnter);
    if (w == 1) hover(t - 20, 5), press(t, kMenuKeyEnter);
    if (w == 2) keys[t] = kMenuKeyEsc;
    if (w == 3) buttons = {{t, 2}, {t + 1, 0}};
    if (w == 5) link_barrier_at[t] = true;
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(count("race options 0"), 1u);
    const bool by_wait = w >= 3;
    EXPECT_EQ(count("tick_service"), by_wait ? 1u : 0u) << "one service tick when it leaves by waiting";
    if (w == 4) {
      EXPECT_GE(now(), 12000u);
    }
    ASSERT_TRUE(tree.exists(kConfigFile));
    // This copy must come before read_back, which clears the live block and fills it again from
    // the file.
    const std::string live = bytes_at(kRaceSettings, kRaceSettingsBytes);
    if (k.restores) {
      EXPECT_TRUE(live == entry);
      EXPECT_EQ(count("fade_to 90"), 1u);
    } else {
      EXPECT_EQ(guest_rs16(rs(kRsVolume108)), 77);
    }
    EXPECT_TRUE(read_back() == live) << "the file holds the settings as they were left";
    EXPECT_EQ(guest_string(kPlayerName), "Tess");
    // Leaving: fade out, music, shape file, cube, deadline, the save, the position.
    const size_t out = find("fade_out", find("race options 0") + 1 + 1);
    EXPECT_EQ(log[out + 1], "prebuffer");
    EXPECT_EQ(log[out + 2], "mem_free " + std::to_string(archive_now));
    EXPECT_EQ(log[out + 3], "free_cube");
    EXPECT_EQ(log.back(), "note_position");
    guest_string_write(kPlayerName, "Tess");
  }
}

TEST_F(SessionOptionsTest, ASaveWithoutRoomKeepsTheOldFile) {
  tree.write(kConfigFile, "old");
  // A free space answer of 0 makes the save give up. The screen still returns 1, so its result
  // does not tell the caller that nothing was written.
  disk_space->eax = 0;
  keys[20] = kMenuKeyEsc;
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(tree.read(kConfigFile), "old");
}

TEST_F(SessionOptionsTest, TheScreensItOpensAndWhatItLoadsAgainAfterThem) {
  struct Case {
    uint32_t item, mode;
    std::string opened;
    int palettes, shape_files;
  };
  // Set-up accounts for one palette and one shape file. Key assignment costs a second palette, and
  // load and save costs a second of both.
  const Case cases[] = {
      {0, 0, "audio 1", 1, 1},         {1, 0, "race options 0", 1, 1}, {2, 0, "key assignment 1", 2, 1},
      {3, 0, "load save 1", 2, 2},     {3, 1, "load save series 1", 2, 2},
  };
  contract_fake(kScrAudioSettingsContract, [this](GuestCpuState& c) { note("audio " + std::to_string(c.eax)); });
  for (const Case& k : cases) {
    SCOPED_TRACE(k.opened);
    fresh_run();
    hover(2, k.item);
    press(10, kMenuKeyEnter);
    keys[100] = kMenuKeyEsc;
    run(k.mode);
    const size_t opened = find(k.opened);
    ASSERT_LT(opened, log.size());
    EXPECT_EQ(count("load file " + std::to_string(kSesCubeFile)), 2u);
    EXPECT_EQ(static_cast<int>(count("palette")), k.palettes);
    EXPECT_EQ(shape_loads, k.shape_files);
    EXPECT_EQ(count("fade_in"), 2u);
  }
}

TEST_F(SessionOptionsTest, KeysWrapAndStepOverItemThreeInLinkedPlay) {
  struct Case {
    bool linked;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> path;
  };
  // Up and down fit a step of one modulo 5: down from 4 gives 5 % 5 = 0, down from 5 gives 6 % 5 =
  // 1. Left does nothing on item 0. In linked play 2 and 4 are neighbours.
  const Case cases[] = {
      {false, {kMenuKeyUp}, {4}},
      {false, {kMenuKeyUp, kMenuKeyRight, kMenuKeyUp}, {4, 5, 4}},
      {false, {kMenuKeyUp, kMenuKeyRight, kMenuKeyDown}, {4, 5, 1}},
      {false, {kMenuKeyUp, kMenuKeyDown}, {4, 0}},
      {false, {kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyDown}, {1, 2, 3, 4}},
      {false, {kMenuKeyLeft, kMenuKeyDown}, {1}},
      {true, {kMenuKeyDown, kMenuKeyDown, kMenuKeyDown, kMenuKeyUp, kMenuKeyUp}, {1, 2, 4, 2, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.keys) + (k.linked ? " linked" : ""));
    fresh_run();
    guest_w16(kLinkModeWord, k.linked ? 1 : 0);
    guest_w32(kCursorY, 78);
    uint32_t t = 10;
    for (uint32_t key : k.keys) {
      press(t, key);
      // The 40 ticks between presses outlast the key repeat delay, so each press moves the
      // selection once.
      t += 40;
    }
    // The mouse over item 3 selects it only outside linked play.
    mouse[t] = {320, kSesSpotYs[3]};
    keys[t + 40] = kMenuKeyEsc;
    run();
    std::vector<uint32_t> expect = k.path;
    // Outside linked play the final hover adds item 3, turning {4} into {4, 3}. A path already
    // ending on 3 would see no item change, hence the guard.
    if (!k.linked && expect.back() != 3) expect.push_back(3);
    EXPECT_EQ(highlighted(), expect);
    EXPECT_EQ(count("load save 1"), 0u);
  }
  guest_w16(kLinkModeWord, 0);
}

TEST_F(SessionOptionsTest, AChoiceWithinTheRepeatDelayGivesFeedbackButOpensNothing) {
  hover(2, 1);
  // Enter follows Up by one tick with no release between, so it falls inside the repeat delay Up
  // started, yet its click is still expected. The release at tick 12 keeps Enter from acting once
  // the delay has passed.
  keys = {{10, kMenuKeyUp}, {11, kMenuKeyEnter}, {12, 0}, {100, kMenuKeyEsc}};
  run();
  EXPECT_EQ(count("race options 0"), 0u);
  EXPECT_EQ(count("click"), 1u);
}
}  // namespace

// The whole session from the run-time start-up: game_entry calls the main routine through the
// dispatch table, the start-up reads the host's options and paths files, the outer loop shows the
// title, the play mode screen answers Control Central, Control Central starts an event, the event
// runs one race through the launcher, the results and the break menu follow, the settings file is
// written, and the play mode screen answers quit. Screens, race and library are scripted fakes.
#include <deque>
#include <memory>

#include "game/flow/flow_main.h"
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_session.h"
#include "game/lib/sys/sys_fill.h"
#include "game/link/session/link_session.h"
#include "host/win32/environment_files.h"
#include "tests/game/flow/flow_file_fixture.h"

namespace {
constexpr uint32_t kPollRoutine = 0x4A0100;
constexpr uint32_t kRtExitAt = 0x49B39F;

class FlowSessionTest : public FlowFileTest {
 protected:
  void SetUp() override {
    FlowFileTest::SetUp();
    // The link code's own routines (the race set-up's without a link); its start-up stays a fake
    // below, since the connection list it resets is not built yet.
    install_routines(link_session_routines, link_session_routine_count);
    dispatch_table_set(kGameEntry, game_entry);
    dispatch_table_set(kMemFillWords, mem_fill_words);
    emu_environment_block_reset();
    emu_guest_environment_setup();  // paths.dat, kvr.cfg and the save folders, as the host writes them
    guest_string_write(kCfgOptionsFileName, "kvr.cfg");
    guest_string_write(kCfgOptionsFileMode, "r");
    guest_string_write(kCfgOptionSoundWord, "YESSOUND");
    guest_string_write(kCfgOptionMovieWord0, "STILLS");
    guest_string_write(kCfgOptionMovieWord1, "VIDEO");
    guest_string_write(kCfgOptionLanguageWord, "GERMAN");
    guest_string_write(kCfgOptionRemoteWord, "NOREMOTE");
    guest_string_write(kSpeedTestPattern, "%sspeed.tgv");
    tree.write("game/frontend/movie/speed.tgv", std::string(30000, 's'));
    guest_string_write(kEventSegmentPattern, "%s%d");
    guest_string_write(kEventSlot0Pattern, "kvr");
    for (uint32_t t = 0; t < 9; ++t) {
      guest_string_write(0x05B00000 + 0x20 * t, ("trk" + std::to_string(t)).c_str());
      guest_w32(kTrackNameTable + 4 * t, 0x05B00000 + 0x20 * t);
    }
    guest_w32(kMouseSlotPoll, kPollRoutine);
    guest_w32(kMouseSlotHide2, kPollRoutine + 0x10);
    guest_w32(kMouseSlotShow, kPollRoutine + 0x20);
    guest_w32(kJoyInUse, 1);
    guest_w32(kFlowExitRoutineWord, kRtExitAt);

    // Library, display, front end, link and race: fakes that answer what the session needs.
    const std::pair<uint32_t, uint32_t> quiet[] = {
        {kDiagTextClear, 0}, {kMemInit, 1},           {kDispSetMode, 1},       {kFePointerLoadMenu, 0},
        {kFeCursorLoad, 0},  {kFePaletteClear, 0},     {kPalSetEntries6bit, 0}, {kFeMouseSetPosition, 0},
        {kFontSet, 0},       {kBmpCreate, 0x6100000},  {kJoyInit, 0},           {kFeSoundOpen, 0},
        {kLinkReadModemList, 0}, {kKeyNumLockOff, 0},  {kStreamProbeDriveSpeed, 0}, {kTickSetDeadline, 0},
        {kTickWaitDeadline, 0}, {kThreadCreate, 0},    {kTickAddCallback, 0},   {kLinkInit, 0},
        {kFfClose, 0},       {kTickRemoveCallback, 0}, {kThreadTerminate, 0},   {kFeMusicFadeOut, 0},
        {kFeMusicClose, 0},  {kSndPlayMusicNumber, 0}, {kFeMusicPrebuffer, 0},  {kFeShowPicture, 0},
        {kFeMusicPump, 0},   {kFeFadeOut, 0},          {kPollRoutine, 0},       {kTickDeadlinePassed, 1},
        {kTickService, 0},   {kFeBlankScreen, 0},      {kMouseSetArea, 0},      {kGfxVblankWait, 0},
        {kMouseMoveCursor, 0}, {kSndPlayMenuMusic, 0}, {kFeSoundsLoad, 0},      {kRtTime, 1000},
        {kRtSrand, 0},       {kRtRand, 3},             {kCtlResetAllInputRings, 0}, {kKeyCodeToScan, 0x1E},
        {kTrackAllocArtBuffer, 0}, {kRaceStartPacing, 0}, {kReplayClearLoadedFlag, 0}, {kReplaySetCommand, 0},
        {kRaceChooseCars, 0}, {kTrackSetName, 0},      {kRaceStopPacing, 0},
        {kRaceFinaliseResults, 0}, 
        {kFeRandomThree, 0}, {kFePlayMovie, 0},        {kMenuReadKey, 0},
        {kPollRoutine + 0x10, 0}, {kPollRoutine + 0x20, 0}};
    for (auto [a, eax] : quiet) record(a, "-", {eax});
    record(kSysAvailableMemory, "-", {64u << 20});
    record(kSysUsablePhysicalMemory, "-", {64u << 20});
    record(kMemLargestFree, "-", {9000000});
    record(kSysInit, "sys_init", {0}, [](GuestCpuState&) { guest_w32(kDispModeWord, 1); });
    record(kCursorInit, "-", {1});
    record(kFeLoadFile, "-", {0x6000000});
    record(kFeTitleSequence, "title_sequence");
    record(kScrPlayMode, "play_mode", {0, 1});
    record(kRaceResetSeries, "reset_series");
    record(kScrControlCentral, "control_central", {0}, [](GuestCpuState& c) {
      call(c, kGameRunRaceEvent, kScrControlCentral);  // the player starts a race
    });
    record(kRaceMain, "race_main", {0}, [](GuestCpuState&) {
      guest_w16(kRaceEndWord, 1);
      guest_w8(kRaceDetailByte, 2);  // the player changed the detail during the race
    });
    record(kViewGetState, "-", {0}, [](GuestCpuState& c) { guest_w32(c.eax, 1); });
    record(kScrRaceSummary, "summary");
    record(kScrCheckpointMenu, "checkpoint", {0});
    record(kLinkLeaveGame, "leave_link");
    record(kRtExitAt, "exit");
  }

  void record(uint32_t address, const std::string& name, std::vector<uint32_t> answers = {0},
              std::function<void(GuestCpuState&)> body = nullptr) {
    FakeRoutine& f = fake_routine(address);
    auto queue = std::make_shared<std::deque<uint32_t>>(answers.begin(), answers.end());
    f.body = [this, name, queue, body](GuestCpuState& c) {
      if (name != "-") order.push_back(name);
      if (body) body(c);
      c.eax = queue->front();
      if (queue->size() > 1) queue->pop_front();
    };
  }
  std::vector<std::string> order;
};

TEST_F(FlowSessionTest, TitlePlayModeOneRaceResultsAndQuit) {
  call_routine(kGameEntry);
  const std::vector<std::string> expected = {
      "sys_init",   "title_sequence", "play_mode",  "reset_series", "control_central", "race_main",
      "summary",    "checkpoint",     "reset_series", "play_mode",  "exit",            "exit"};
  EXPECT_EQ(order, expected);

  // The start-up took the host's options and folders.
  EXPECT_EQ(guest_r16(kSoundOn), 1u);
  EXPECT_EQ(guest_r16(kMovieSetting), 1u);
  EXPECT_EQ(guest_string(path_entry(8)), "gamedata/replay/");
  // There was no settings file: the defaults were set and the title picture shown in mode 3.
  EXPECT_EQ(speed_test->calls.size(), 1u);
  // Control Central's return saved the settings with what the race wrote back.
  const std::string file = tree.read("user/gamedata/config/config.dat");
  ASSERT_EQ(file.size(), kGameConfigBytes);
  EXPECT_TRUE(file == config_block());
  auto word = [&](uint32_t offset) {
    return static_cast<int16_t>(static_cast<uint8_t>(file[9 + offset]) | static_cast<uint8_t>(file[10 + offset]) << 8);
  };
  EXPECT_EQ(word(kRsDetail), 2) << "the detail the player chose in the race";
  EXPECT_EQ(word(kRsLayout), 1) << "the layout of the race view";
  EXPECT_EQ(word(kRsSegment), 0) << "the event ended at the break menu";
  EXPECT_EQ(word(kRsRaceType), 1);
  EXPECT_EQ(file.substr(0, 7), std::string("Player\0", 7));
  EXPECT_FALSE(tree.exists("user/gamedata/config/config.dat.new"));
  EXPECT_TRUE(live_blocks.empty());
}
}  // namespace

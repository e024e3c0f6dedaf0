// Event and replay saves over real files: the dialogs' saves, declined and refused names, the
// reserved replay names, the event file loader, the replay copy and the saved-files filter.
#include "game/flow/flow_saves.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_cursor.h"
#include "tests/game/flow/flow_file_fixture.h"
#include "tests/kit/data/game_saves.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"

namespace {
// Guest addresses the tests use for a name, for a list count and as the dialog bitmap that the
// fake hands out.
constexpr uint32_t kBuffer = 0x05A00000;
constexpr uint32_t kCount = 0x05A00100;
constexpr uint32_t kDialogBitmap = 0x05A10000;

// Runs the save, load and list routines against files in a temporary tree, with the name entry,
// the replace question and the message box replaced by fakes. A test sets a fake's eax to play the
// player's answer, calls dialog(), then looks at the files and at the calls the fakes recorded.
class FlowSavesTest : public FlowFileTest {
 protected:
  void SetUp() override {
    FlowFileTest::SetUp();
    tree.folder("user/gamedata/savegame");
    tree.folder("user/gamedata/replay");
    // The routines build their paths from these table entries and patterns, so they must be in
    // guest memory before a dialog runs. The replay pattern adds no extension, unlike the event
    // one.
    guest_string_write(path_entry(1), "gamedata/savegame/");
    guest_string_write(path_entry(8), "gamedata/replay/");
    guest_string_write(kEventPathPattern, "%s%s.sav");
    guest_string_write(kReplayPathPatternSave, "%s%s");
    guest_string_write(kEventLoadPattern, "gamedata/savegame/%s");
    guest_string_write(kReplayLastFileName, "gamedata/replay/last.rpl");
    const char* reserved[4] = {"last.rpl", "demo1", "demo2", "demo3"};
    for (uint32_t i = 0; i < 4; ++i) guest_string_write(kReplayReservedNames[i], reserved[i]);
    // The dialogs' drawing through the graphics library's contracts: the dialog's bitmap is made,
    // colours become pixels of the (untouched, so true-colour) drawing context, and the rest
    // answers nothing.
    contract_fake_eax(kBmpCreateContract, kDialogBitmap);
    contract_fake(kGfxRgbToPixelContract, gfx_rgb_to_pixel_answer);
    for (uint32_t a : {kBmpDestroy, kPalBuildTintRemap, kPalSetRemap, kGfxBegin, kGfxBeginBack, kShapeDraw,
                       kRasterShadePolygonArgs, kRasterDrawRectOutline, kTextSelectColour, kTextDrawCentred,
                       kGfxPresent, kGfxBeginScreen, kShapeDrawAndPlace, kShapeDrawKeyedCentred, kGfxEnd})
      listed_fake(a);
    // The dialogs force the pointer's redraw: the front end's own refresh runs and draws through
    // the graphics library's contracts above.
    dispatch_table_set(kFeCursorUpdate, fe_cursor_update);
    sound = &contract_fake(kFePlaySoundContract);
    entry = &contract_fake_eax(kTextEntryRunContract, 1);  // accepted
    // The replace question answers 0, a decline, unless a test changes it, so a test that means to
    // overwrite a file has to say so.
    choose = &contract_fake_eax(kMenuPopupChooseContract, 0);
    message = &contract_fake(kMenuPopupMessageContract, menu_popup_message_answer);
    // A varied pattern, so that a record written from the wrong place or only in part does not
    // match.
    for (uint32_t i = 0; i < kEventSaveBytes; ++i) guest_w8(kEventSave + i, static_cast<uint8_t>(i * 7));
  }
  // The entry fake edits nothing, so what is put in the buffer here counts as the name the player
  // typed.
  void dialog(uint32_t routine, const std::string& name) {
    guest_write(kBuffer, name.c_str(), static_cast<uint32_t>(name.size() + 1));
    call_reg(routine, kBuffer);
  }
  std::string event_bytes() const { return bytes_at(kEventSave, kEventSaveBytes); }
  FakeRoutine* sound = nullptr;
  FakeRoutine* entry = nullptr;
  FakeRoutine* choose = nullptr;
  FakeRoutine* message = nullptr;
};

TEST_F(FlowSavesTest, AnEventIsSavedUnderItsNameWithTheSettingsRefreshed) {
  guest_w16(rs(kRsTrack), 5);
  guest_w16(kControlSettings, 2);
  // The upper half is set on purpose. Only the low word belongs in the record, so bytes 1390 and
  // 1391 must be 1 and 0.
  guest_w32(kBonusTrackWord, 0x10001);
  for (uint32_t p = 0; p < 8; ++p) guest_w16(kSeriesPoints + 2 * p, static_cast<uint16_t>(100 + p));
  guest_string_write(kEventSavedFirst, "saved");
  dialog(kGameSaveEventDialog, "Cup1");
  const std::string file = tree.read("user/gamedata/savegame/cup1.sav");  // new files are named in lower case
  ASSERT_EQ(file.size(), kEventSaveBytes);
  // The record is compared as it stands after the call, when the live settings have been copied
  // into it. The checks that follow show that the copy took place.
  EXPECT_TRUE(file == event_bytes());
  EXPECT_EQ(guest_r16(kEsRaceSettings + kRsTrack), 5u);
  EXPECT_EQ(guest_r16(kEsControlSettings), 2u);
  EXPECT_EQ(guest_r16(kEsBonusTrack), 1u);
  // The bonus word is the event record's +1390, beside the series points, which it leaves alone.
  EXPECT_EQ(static_cast<uint8_t>(file[1390]), 1u);
  EXPECT_EQ(static_cast<uint8_t>(file[1391]), 0u);
  for (uint32_t p = 0; p < 8; ++p) EXPECT_EQ(guest_r16(kSeriesPoints + 2 * p), 100 + p) << "player " << p;
  // The event keeps the name as typed, capital included, though its file is in lower case.
  EXPECT_EQ(guest_string(rs(kRsEventName)), "Cup1");
  ASSERT_EQ(message->calls.size(), 1u);
  EXPECT_EQ(message->calls[0].regs.eax, kEventSavedFirst);
  EXPECT_EQ(message->calls[0].regs.edx, kSaveMessageTicks);
  EXPECT_EQ(sound->calls.size(), 1u);
  EXPECT_EQ(entry->calls[0].regs.edx, kSaveNameMax);
  EXPECT_TRUE(live_blocks.empty());
}

TEST_F(FlowSavesTest, ReplacingAnEventAsksAndADeclineIsNotReportedAsSaved) {
  tree.write("user/gamedata/savegame/Cup1.sav", "old");
  // The first save is declined and must leave the old contents; the second, answered with 1,
  // replaces them.
  choose->eax = 0;
  dialog(kGameSaveEventDialog, "Cup1");
  EXPECT_EQ(tree.read("user/gamedata/savegame/Cup1.sav"), "old");
  EXPECT_TRUE(message->calls.empty()) << "declined: no saved message";
  ASSERT_EQ(choose->calls.size(), 1u);
  EXPECT_EQ(choose->calls[0].regs.eax, kEventReplaceFirst);
  choose->eax = 1;
  dialog(kGameSaveEventDialog, "Cup1");
  // The file keeps the spelling it already had; the lower-case rule applies to new files.
  EXPECT_TRUE(tree.read("user/gamedata/savegame/Cup1.sav") == event_bytes());
  // The calls were not cleared in between, so one message over both saves means that the declined
  // one sent none.
  EXPECT_EQ(message->calls.size(), 1u);
}

TEST_F(FlowSavesTest, ACancelledEntrySavesNothing) {
  entry->eax = 0;  // left
  dialog(kGameSaveEventDialog, "Cup1");
  EXPECT_FALSE(tree.exists("user/gamedata/savegame/cup1.sav"));
  // The sound plays once even though the entry was left, so it does not depend on a save taking
  // place.
  EXPECT_EQ(sound->calls.size(), 1u);
  EXPECT_EQ(sound->calls[0].regs.eax, kSaveSound);
  EXPECT_TRUE(message->calls.empty());
}

TEST_F(FlowSavesTest, NamesThatLeaveTheSaveFolderAreRefused) {
  // Parent and sub folders, a drive, device names, an empty name, a wildcard and a control
  // character. The entry fake accepts each one, so the refusal has to come from the save routines.
  for (const char* name : {"..\\x", "a/b", "c:cup", "con", "aux", "nul", "", "a*b", "x\x01y"}) {
    SCOPED_TRACE(name);
    message->calls.clear();
    dialog(kGameSaveEventDialog, name);
    dialog(kGameSaveReplayDialog, name);
    EXPECT_TRUE(message->calls.empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(tree.root() / "user/gamedata/savegame"));
  // "..\x" would end up here, one folder above the saves, if the name were joined to the path
  // unchecked.
  EXPECT_FALSE(tree.exists("user/gamedata/x.sav"));
  EXPECT_FALSE(tree.exists("user/x.sav"));
}

TEST_F(FlowSavesTest, AReplayIsACopyOfTheLastReplayFile) {
  // A replay head followed by 3000 bytes of filler, so a copy that stops after the head does not
  // match.
  const std::string replay = ReplayHeadWriter().track_number(4).players(1).bytes(std::string(3000, 'r'));
  tree.write("user/gamedata/replay/last.rpl", replay);
  guest_string_write(kReplaySavedFirst, "ok");
  dialog(kGameSaveReplayDialog, "mine.rpl");
  EXPECT_EQ(guest_string(kBuffer), "mine") << "edited without its extension";
  // The copy is looked for without an extension: ".rpl" was taken off the name and the path
  // pattern puts none back.
  EXPECT_TRUE(tree.read("user/gamedata/replay/mine") == replay);
  EXPECT_EQ(guest_string(rs(kRsReplayName)), "mine");
  EXPECT_EQ(message->calls.size(), 1u);
}

TEST_F(FlowSavesTest, AReservedReplayNameIsNeverWrittenOver) {
  tree.write("user/gamedata/replay/last.rpl", "the last race");
  tree.write("user/gamedata/replay/DEMO2", "demo");
  guest_string_write(kReplayReservedFirst, "reserved");
  // The reserved name is "demo2", the typed one "Demo2" and the file "DEMO2", so the comparison
  // has to ignore case. The player gets the reserved message and is not asked about replacing.
  dialog(kGameSaveReplayDialog, "Demo2");
  EXPECT_EQ(tree.read("user/gamedata/replay/DEMO2"), "demo");
  ASSERT_EQ(message->calls.size(), 1u);
  EXPECT_EQ(message->calls[0].regs.eax, kReplayReservedFirst);
  EXPECT_TRUE(choose->calls.empty());
}

TEST_F(FlowSavesTest, WithoutALastReplayNothingIsWritten) {
  // SetUp makes the replay folder but no last.rpl, so there is nothing to copy, and no message may
  // claim a save.
  dialog(kGameSaveReplayDialog, "mine");
  EXPECT_FALSE(tree.exists("user/gamedata/replay/mine"));
  EXPECT_TRUE(message->calls.empty());
}

TEST_F(FlowSavesTest, WithoutRoomNothingIsWritten) {
  // The free-space answer of 0 must stop the save before a file is made, not leave an empty one
  // behind.
  disk_space->eax = 0;
  dialog(kGameSaveEventDialog, "Cup1");
  EXPECT_FALSE(tree.exists("user/gamedata/savegame/cup1.sav"));
  EXPECT_TRUE(message->calls.empty());
}

TEST_F(FlowSavesTest, AnEventFileIsLoadedWholeAndOfAnyOtherSizeIsFatal) {
  EventSaveWriter w;
  w.result_total(3, 4321).series_points(2, 17).track_completed(6, 1).bonus_track(1);
  tree.write("user/gamedata/savegame/cup.sav", w.bytes());
  guest_string_write(kBuffer, "cup.sav");
  call_reg(kGameLoadEventFile, kBuffer);
  EXPECT_TRUE(event_bytes() == w.bytes());
  EXPECT_EQ(guest_r32(kEventSave + kRaceResultBytes * 3 + kRrTotal), 4321u);
  // One byte less and one more than the 1462-byte record, and an empty file. The size has to be
  // checked before anything is read, since the record must still hold the cup loaded above.
  for (uint32_t size : {1461u, 1463u, 0u}) {
    SCOPED_TRACE(size);
    tree.write("user/gamedata/savegame/bad.sav", std::string(size, 'b'));
    guest_string_write(kBuffer, "bad.sav");
    fatal->calls.clear();
    EXPECT_THROW(call_reg(kGameLoadEventFile, kBuffer), FatalStop);
    ASSERT_EQ(fatal->calls.size(), 1u);
    EXPECT_EQ(fatal_args()[0], kMsgEventFileSize);
    EXPECT_TRUE(event_bytes() == w.bytes()) << "nothing read";
  }
  // The settings copy in it is checked as the settings file's are.
  EventSaveWriter damaged;
  damaged.result_total(3, 4321);
  std::string bytes = damaged.bytes();
  // Four fields are pushed out of range, one byte each. Every one must come back as 0 with one log
  // line of its own, and the total of 4 shows that no other field was reported.
  bytes[EventSaveWriter::kRaceSettingsCopy + 140] = 42;  // track 42
  bytes[EventSaveWriter::kRaceSettingsCopy + 104] = 7;   // sound mode 7
  bytes[EventSaveWriter::kControlSettingsCopy + 2] = 9;  // pedal device kind 9
  bytes[1390] = 5;                                        // unlock level 5
  tree.write("user/gamedata/savegame/bent.sav", bytes);
  emu_dir_cache_clear();  // a file made behind the guest file system's back
  guest_string_write(kBuffer, "bent.sav");
  file_test::LogCapture log;
  call_reg(kGameLoadEventFile, kBuffer);
  EXPECT_EQ(guest_r16(kEsRaceSettings + kRsTrack), 0u);
  EXPECT_EQ(log.count("event file field \"track\""), 1);
  EXPECT_EQ(guest_r16(kEsRaceSettings + kRsSoundDevice), 0u);
  EXPECT_EQ(log.count("event file field \"sound mode\" holds 7, out of range: 0 used"), 1);
  EXPECT_EQ(guest_r16(kEsControlSettings + 2), 0u);
  EXPECT_EQ(log.count("event file field \"pedal device\" holds 9"), 1);
  EXPECT_EQ(guest_r16(kEsBonusTrack), 0u);
  EXPECT_EQ(log.count("event file field \"unlock level\" holds 5"), 1);
  EXPECT_EQ(log.count("event file field"), 4);
  // The top of each range is kept: unlock level 2, steering kind 5.
  bytes = damaged.bytes();
  // These are the highest values still accepted, so they guard against a limit that is one too
  // low.
  bytes[1390] = 2;
  bytes[EventSaveWriter::kControlSettingsCopy] = 5;
  tree.write("user/gamedata/savegame/top.sav", bytes);
  emu_dir_cache_clear();
  guest_string_write(kBuffer, "top.sav");
  file_test::LogCapture top_log;
  call_reg(kGameLoadEventFile, kBuffer);
  EXPECT_EQ(guest_r16(kEsBonusTrack), 2u);
  EXPECT_EQ(guest_r16(kEsControlSettings), 5u);
  EXPECT_EQ(top_log.count("event file field"), 0);
  // The damaged and top files have replaced the record, so the cup is loaded again for the
  // comparisons in the loop below.
  tree.write("user/gamedata/savegame/cup.sav", w.bytes());
  guest_string_write(kBuffer, "cup.sav");
  call_reg(kGameLoadEventFile, kBuffer);
  // A name outside the savegame folder is refused as a file that cannot be loaded is.
  for (const char* name : {"..\\config\\config.dat", "c:\\cup.sav", "sub/cup.sav"}) {
    SCOPED_TRACE(name);
    guest_string_write(kBuffer, name);
    fatal->calls.clear();
    EXPECT_THROW(call_reg(kGameLoadEventFile, kBuffer), FatalStop);
    ASSERT_EQ(fatal->calls.size(), 1u);
    EXPECT_EQ(fatal_args()[0], kMsgEventFileSize);
    EXPECT_TRUE(event_bytes() == w.bytes()) << "nothing read";
  }
}

TEST_F(FlowSavesTest, ReservedNamesLeaveTheSavedFilesList) {
  const char* reserved[4] = {"paths.dat", "config.dat", "modem.txt", "last.rpl"};
  for (uint32_t i = 0; i < 4; ++i) guest_string_write(kListReservedNames[i], reserved[i]);
  // Four of the six names are reserved, two of them in another case. The two cups have to move up
  // to entries 0 and 1, the count drops from 6 to 2, and entry 2, which held a cup or a reserved
  // name before, must be empty.
  const std::vector<std::string> list = {"CONFIG.DAT", "Paths.dat", "cup1.sav", "last.rpl", "cup2.sav", "modem.txt"};
  for (uint32_t i = 0; i < kSavedFileNameEntries; ++i)
    for (uint32_t b = 0; b < kSavedFileNameBytes; ++b) guest_w8(kSavedFileNames + kSavedFileNameBytes * i + b, 0);
  for (uint32_t i = 0; i < list.size(); ++i) guest_string_write(kSavedFileNames + kSavedFileNameBytes * i, list[i].c_str());
  guest_w16(kCount, static_cast<uint32_t>(list.size()));
  call_reg(kGameDropReservedNames, kCount);
  EXPECT_EQ(guest_r16(kCount), 2u);
  EXPECT_EQ(guest_string(kSavedFileNames), "cup1.sav");
  EXPECT_EQ(guest_string(kSavedFileNames + kSavedFileNameBytes), "cup2.sav");
  EXPECT_EQ(guest_string(kSavedFileNames + 2 * kSavedFileNameBytes), "");
  // A count beyond the list's hundred entries is taken as a hundred.
  guest_w16(kCount, 5000);
  call_reg(kGameDropReservedNames, kCount);
  // Two cups and 98 empty entries are left; an empty entry is not a reserved name, so the limited
  // count stays at 100.
  EXPECT_EQ(guest_r16(kCount), 100u);
}
}  // namespace

// The saved-files list over the real file calls, file layer, C run-time, tick routines, event
// loader and reserved-name filter, on a temporary game and user folder with stand-in events and
// replays; the drawing, pointer and popup routines are recorded and answered, keys and the
// pointer scripted by tick (each loop pass pumps the music, which moves the tick counter on).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_saves.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/race/race_results_neighbours.h"
#include "game/screens/control/control_words.h"
#include "game/screens/control/saves_event_load.h"
#include "game/screens/control/saves_files.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/results_contracts.h"
#include "tests/kit/data/game_saves.h"
#include "tests/kit/file_layer_fixture.h"

namespace {

constexpr uint32_t kSflPictureIds = 0x3800000;  // what the shape look-up hands out: an id per name
constexpr uint32_t kSflBitmaps = 0x3900000;     // bitmaps the creation fake hands out
constexpr uint32_t kSflScreen = 0x3A00000;
constexpr uint32_t kSflArchive = 0x3B00000;
constexpr uint32_t kSflStart = 100;  // the opening is over by this tick
// Indexed by anchor, in screen pixels. Entries 1 to 10 are the name rows, 21 apart, so the row
// with zero-based list index n is pointed at with y = 145 + 21 * n: index 1 gives 166. Entry 13
// belongs to the exit strip. The tests compute pointer positions from these numbers, so a change
// here must be carried into them.
constexpr int16_t kSflAnchorY[14] = {120, 145, 166, 187, 208, 229, 250, 271, 292, 313, 334, 358, 0, 240};

std::string upper_text(std::string s) {
  // The cast to unsigned char matters: toupper and tolower are undefined for a negative char other
  // than EOF.
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}
std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

class SavedFilesTest : public FileLayerTest {
 protected:
  // The base fixture comes first because the rest writes guest memory and installs routines on top
  // of it. The recording fakes go in last, after the real routine tables.
  void SetUp() override {
    FileLayerTest::SetUp();
    install_routines(crt_text_routines, crt_text_routine_count);
    install_routines(crt_io_routines, crt_io_routine_count);
    install_routines(flow_routines, flow_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);  // the hit test among them
    install_routines(load_save_routines, load_save_routine_count);
    // The file layer's own fakes above stand in for the library; the file routines are real.
    write_image_data();
    record_and_answer();
  }

  void write_image_data() {
    for (uint32_t i = 0; i < 14; ++i) {
      guest_w16(kSavedFilesAnchorX + 2 * i, i == 13 ? 545 : 450);  // the exit strip's anchor on the strip
      guest_w16(kSavedFilesAnchorY + 2 * i, static_cast<uint16_t>(kSflAnchorY[i]));
    }
    // The popup texts are all different, so a test can tell from the recorded question which
    // branch of the screen asked it. The compare formats end in upper-case extensions, which is
    // why the tests store event names in upper case.
    const std::pair<uint32_t, const char*> texts[] = {
        {kSavedFilesShapeFirst, "saves.fsh"},   {kSavedFilesShapeSecond, "saves2.fsh"},
        {kSavedFilesSeparator, "\\"},            {kSavedFilesEventPattern, "*.sav"},
        {kSavedFilesReplayPattern, "*.rpl"},     {kSavedFilesReplayAfterDelete, "*.rpl"},
        {kSavedFilesEventCompare, "%s.SAV"},     {kSavedFilesReplayCompare, "%s.RPL"},
        {kSavedFilesBackground, "bgnd"},         {kSavedFilesHighlightUp, "hiup"},
        {kSavedFilesHighlightDown, "hidn"},      {kSavedFilesHighlightExit, "hiex"},
        {kSavedFilesStepFormat, "an%02d"},       {kEventLoadPattern, "%s"},
        {kSavedFilesWatchFirst, "watch?"},       {kSavedFilesWatchOtherFirst, "watch other?"},
        {kSavedFilesDeleteReplayFirst, "delete replay?"}, {kSavedFilesReservedFirst, "reserved"},
        {kSavedFilesLoadFirst, "load?"},         {kSavedFilesLoadedFirst, "loaded"},
        {kSavedFilesDeleteEventFirst, "delete event?"},
        {kListReservedNames[0], "demo1.rpl"},    {kListReservedNames[1], "demo2.rpl"},
        {kListReservedNames[2], "demo3.rpl"},    {kListReservedNames[3], "demo4.rpl"},
        {path_entry(kSavedFilesReplayFolder), "gamedata/replay/"},
        {path_entry(kSavedFilesEventFolder), "gamedata/savegame/"},
        {kMsgEventFileSize, "bad event file"},
    };
    for (const auto& t : texts) guest_string_write(t.first, t.second);
    guest_w32(kMenuScreenBitmap, kSflScreen);
    // Offset 44 holds an address 0x100 past the bitmap's own start, laid out the same way as in
    // the bitmaps from the creation fake below.
    guest_w32(kSflScreen + 44, kSflScreen + 0x100);
  }

  // Gives a name its id on first look-up and the same id from then on, 16 apart: the first name
  // gets 0x3800000, the second 0x3800010. The list is not emptied between runs of one test, so ids
  // stay valid across them.
  uint32_t picture_id(const std::string& name) {
    auto it = std::find(pictures.begin(), pictures.end(), name);
    if (it == pictures.end()) {
      pictures.push_back(name);
      it = pictures.end() - 1;
    }
    return kSflPictureIds + 16 * static_cast<uint32_t>(it - pictures.begin());
  }
  // Inverse of picture_id. An id below the base wraps round in the subtraction, so the explicit
  // comparison with the base is needed beside the index check. An unknown id comes back as "?" and
  // its number, which makes a wrong draw readable in a failed comparison.
  std::string picture_of(uint32_t id) const {
    const uint32_t i = (id - kSflPictureIds) / 16;
    if (id < kSflPictureIds || i >= pictures.size()) return "?" + std::to_string(id);
    return pictures[i];
  }

  // Installs the fakes that turn the screen's calls into records and feed it scripted input. Some
  // read their arguments from registers (eax, edx, ebx) and others through arg<n>, following the
  // routine they stand in for. The records pile up over several runs in one test, so a test that
  // looks at a single run clears them first.
  void record_and_answer() {
    for (uint32_t a : {kTextInitColours, kFeMusicPrebuffer, kFePointerWake, kFePointerHide, kFeCursorDraw,
                       kFeCursorErase, kFeClickFeedback, kGfxBegin, kGfxBeginBack, kGfxVblankSync, kGfxPresent,
                       kSysPrePresentNop, kBmpDestroy, kMemFree, kShapeDrawAndPlace})
      listed_fake(a, [this, a](GuestCpuState&) { calls[a].push_back(now()); });
    listed_fake(kBmpCreate, [this](GuestCpuState& c) {
      // Bitmaps are handed out 0x1000 apart and not reused. There is room for 256 of them before
      // the addresses reach kSflScreen.
      const uint32_t b = kSflBitmaps + 0x1000 * bitmaps++;
      guest_w32(b + 44, b + 0x100);
      c.eax = b;
    });
    listed_fake(kFeLoadShapeFile, [this](GuestCpuState& c) {
      shape_file = guest_string(c.eax);
      c.eax = kSflArchive;
    });
    listed_fake(kShapeFind, [this](GuestCpuState& c) { c.eax = picture_id(guest_string(arg<1>(c))); });
    for (uint32_t a : {kShapeDraw, kShapeDrawKeyedAt})
      listed_fake(a, [this](GuestCpuState& c) { draws.push_back(picture_of(arg<0>(c))); });
    // Kept apart from draws, so that the pictures of the closing animation can be compared as a
    // sequence of their own.
    listed_fake(kShapeDrawKeyedPlaced, [this](GuestCpuState& c) { closing.push_back(picture_of(arg<0>(c))); });
    listed_fake(kShapeDrawPlaced, [this](GuestCpuState&) { ++presents; });
    // The colour is a state that the next text draws take over: each recorded row gets the colour
    // selected last before it. This is how the tests recognise the selected row.
    listed_fake(kTextSelectColour, [this](GuestCpuState& c) { colour = c.eax; });
    listed_fake(kTextDrawFitted, [this](GuestCpuState& c) {
      rows.push_back({lower(guest_string(c.eax)), c.ebx, colour});
    });
    listed_fake(kMouseSetArea, [this](GuestCpuState& c) {
      areas.push_back({arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c)});
    });
    listed_fake(kFeMouseSetPosition, [this](GuestCpuState& c) {
      // The position is written back to the cursor words, so a move made by the screen itself is
      // what the real hit test reads next.
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
      moves.push_back(static_cast<int32_t>(c.edx));
    });
    listed_fake(kFePlaySound, [this](GuestCpuState& c) { sounds.push_back({c.eax & 0xFFFF, now()}); });
    listed_fake(kFePointerPoll, [this](GuestCpuState& c) { c.eax = at(buttons_at); });
    listed_fake(kMenuReadKey, [this](GuestCpuState& c) { c.eax = at(keys); });
    listed_fake(kTickService, [](GuestCpuState&) { guest_w32(kTickCounter, guest_r32(kTickCounter) + 1); });
    listed_fake(kFeMusicPump, [this](GuestCpuState&) {
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      // Pointer entries need an exact tick and are applied in this fake alone, unlike keys, which
      // hold over a range. An entry for a tick that passes in the tick service or the deadline
      // test is missed. Once set, the position stays until something else writes the cursor words.
      auto it = pointer_at.find(now());
      if (it != pointer_at.end()) {
        guest_w32(kCursorX, it->second.first);
        guest_w32(kCursorY, it->second.second);
      }
      // Turns an endless loop into a test failure. The longest key script starts its last entry at
      // tick 150, far below this limit.
      if (now() > 20000) throw std::runtime_error("a screen that never ends");
    });
    listed_fake(kFeMusicFadeTo, [this](GuestCpuState& c) { faded_to.push_back(static_cast<int32_t>(c.eax)); });
    listed_fake(kMenuPopupMessage, [this](GuestCpuState& c) { messages.push_back(guest_string(c.eax)); });
    popup = &contract_fake(kMenuPopupChooseContract, [this](GuestCpuState& c) {
      // The selected name is taken at the moment of the question, before a yes can change the
      // list. The answer is the same for every question of a run; the tests set it to 1 for yes.
      questions.push_back({guest_string(c.eax), selected_name()});
      menu_popup_choose_answer(c, answer);
    });
    // The closing animation tests the deadline only: the timer moves the clock one tick on before
    // each test, and the answer is the tick routine's (passed when the counter reached it).
    listed_fake(kTickDeadlinePassed, [](GuestCpuState& c) {
      // With a deadline of 120 and the counter at 119, t becomes 120, eax is 1 and edx is 0. One
      // tick earlier eax is 0 and edx wraps to 0xFFFFFFFF. The clock has to move here, since a
      // wait that calls nothing else would not end.
      const uint32_t t = guest_r32(kTickCounter) + 1;
      guest_w32(kTickCounter, t);
      if (t > 20000) throw std::runtime_error("a wait that never ends");
      const uint32_t deadline = guest_r32(kTickDeadline);
      c.edx = t - deadline;
      c.eax = t >= deadline ? 1u : 0u;
    });
    guest_w32(kTickCounter, 0);
  }

  // The name of the selected row, read at the moment the popup asks (from the drawn rows of the
  // last pass: the gold one).
  std::string selected_name() const {
    // Searched from the back, so the newest gold row wins over those of earlier passes.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      if (it->colour == 1) return it->text;
    return "";
  }

  static uint32_t now() { return guest_r32(kTickCounter); }
  static uint32_t at(const std::map<uint32_t, uint32_t>& script) {
    // Reads the script as steps: the value of the last entry at or before the current tick, and 0
    // before the first one. With {105, Enter}, {106, 0}, {150, Esc}, Enter is down during tick 105
    // alone and Esc from tick 150 on.
    auto it = script.upper_bound(now());
    return it == script.begin() ? 0 : std::prev(it)->second;
  }

  // Runs the screen once and returns its eax. It also checks what must hold after any run:
  // registers and stack pointer kept, the mutex released, the current folder restored and the
  // pointer area back to the full 640 by 480. The caller sets the scripts and the clock
  // beforehand.
  uint32_t run(uint32_t mode) {
    GuestCpuState& c = *guest_running;
    // Recognisable values in the registers the screen must preserve; a register that is clobbered
    // shows up in the checks after the call.
    c.ebx = 0xB0B0B0B0;
    c.ecx = 0xC0C0C0C0;
    c.edx = 0xD0D0D0D0;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    const uint32_t esp = c.esp;
    c.eax = 0xABCD0000u | mode;  // only the low 16 bits are the mode
    call(c, kScrSavedFiles, file_layer_test::kCaller);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(c.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(c.edx, 0xD0D0D0D0u);
    EXPECT_EQ(c.esi, 0x51515151u);
    EXPECT_EQ(c.edi, 0xD1D1D1D1u);
    EXPECT_EQ(mutex_depth, 0);
    EXPECT_EQ(emu_fs_current_folder(), "") << "the current folder is put back";
    EXPECT_FALSE(areas.empty());
    // The extra test is needed because EXPECT_FALSE lets the function go on, and back() on an
    // empty vector is undefined.
    if (!areas.empty()) {
      EXPECT_EQ(areas.back(), (std::vector<uint32_t>{0, 0, 640, 480}));
    }
    return c.eax;
  }

  // The names of the list as the run left them.
  static std::vector<std::string> listed() {
    std::vector<std::string> out;
    // Reads the table in guest memory, which keeps its contents after the screen has returned.
    // Empty entries are skipped, so a gap does not show in the result; the order is that of the
    // table.
    for (uint32_t k = 0; k < kSavedFileNameEntries; ++k) {
      const uint32_t e = kSavedFileNames + kSavedFileNameBytes * k;
      if (guest_r8(e) != 0) out.push_back(lower(reinterpret_cast<const char*>(guest_ptr(e))));
    }
    return out;
  }
  // Brute force: the names of both copies of a folder matching "*.<extension>", lower case, once.
  std::set<std::string> on_disk(const std::string& folder, const std::string& extension) const {
    std::set<std::string> out;
    for (const std::string& root : {tree.text("user"), tree.text("game")}) {
      // With an error code the iterator of a folder that does not exist is simply at its end, so a
      // missing user or game copy adds nothing. A name present in both copies goes into the set
      // once.
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(fs::path(root) / folder, ec)) {
        const std::string name = lower(e.path().filename().string());
        // The size test keeps substr in range and leaves out a bare ".sav". For "a.sav" the size 5
        // is above 4, and the last four characters are compared with ".sav".
        if (name.size() > extension.size() + 1 && name.substr(name.size() - extension.size() - 1) == "." + extension)
          out.insert(name);
      }
    }
    return out;
  }
  // The rows drawn by the last draw pass (the names; the pass of the last panel placement).
  std::vector<std::string> last_rows() const {
    std::vector<std::string> out;
    for (const Row& r : rows) {
      // y 28 is the first row, so meeting it means a new draw pass has begun and the rows gathered
      // so far belong to an older one.
      if (r.y == 28) out.clear();
      out.push_back(r.text);
    }
    return out;
  }
  size_t count(uint32_t address) const {
    auto it = calls.find(address);
    return it == calls.end() ? 0 : it->second.size();
  }
  std::vector<uint32_t> sound_ids() const {
    std::vector<uint32_t> out;
    for (const auto& s : sounds) out.push_back(s.first);
    return out;
  }

  void replays(const std::vector<std::string>& names, bool game = false) {
    for (const std::string& n : names) {
      // A replay head with a track number is written rather than an empty file, so the files have
      // contents when the screen reads them.
      const std::string bytes = ReplayHeadWriter().track_number(1).bytes();
      if (game) {
        write_game_file("gamedata/replay/" + n, bytes);
      } else {
        write_user_file("gamedata/replay/" + n, bytes);
      }
    }
  }
  void events(const std::vector<std::string>& names, bool game = false) {
    for (const std::string& n : names) {
      const std::string bytes = EventSaveWriter().bytes();
      if (game) {
        write_game_file("gamedata/savegame/" + n, bytes);
      } else {
        write_user_file("gamedata/savegame/" + n, bytes);
      }
    }
  }

  struct Row {
    std::string text;
    uint32_t y, colour;
  };
  std::vector<std::string> pictures, draws, closing, messages;
  std::vector<Row> rows;
  std::vector<std::vector<uint32_t>> areas;
  std::vector<std::pair<uint32_t, uint32_t>> sounds;  // effect, tick
  std::vector<std::pair<std::string, std::string>> questions;  // text, selected name
  std::vector<int32_t> moves, faded_to;
  std::map<uint32_t, std::vector<uint32_t>> calls;
  // Both are keyed by the tick from which a value holds, as read by at(). An empty map reads as 0,
  // meaning no key or no button.
  std::map<uint32_t, uint32_t> keys, buttons_at;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> pointer_at;
  std::string shape_file;
  uint32_t bitmaps = 0, presents = 0, colour = 0, answer = 0;
  FakeRoutine* popup = nullptr;
};

// ---- listing ----

struct ListCase {
  uint32_t mode;
  const char* folder;
  const char* extension;
  // True where the four reserved demo names must be missing from the list.
  bool drops_reserved;
};

TEST_F(SavedFilesTest, EachModeListsItsFolderAsABruteForceListingDoes) {
  replays({"fast.rpl", "Slow.RPL", "demo1.rpl", "notes.txt"});
  replays({"mine.rpl", "demo2.rpl"}, true);
  events({"first.sav", "second.sav", "other.dat"});
  events({"third.sav"}, true);
  const ListCase cases[] = {
      {kSavedFilesPickReplay, "gamedata/replay", "rpl", false},
      {kSavedFilesDeleteReplay, "gamedata/replay", "rpl", true},
      {kSavedFilesLoadEvent, "gamedata/savegame", "sav", false},
      {kSavedFilesDeleteEvent, "gamedata/savegame", "sav", false},
      {7, "gamedata/replay", "rpl", false},  // any other mode lists the replays
  };
  for (const ListCase& t : cases) {
    SCOPED_TRACE(t.mode);
    keys = {{kSflStart, kMenuKeyEsc}};
    guest_w32(kTickCounter, 0);
    // Emptied so that front() below is the first area of this run, the panel, and not one from the
    // mode before.
    areas.clear();
    EXPECT_EQ(run(t.mode), 0u);
    // For picking replays five names are expected: fast, slow, demo1, mine and demo2, from both
    // folders. For deleting replays the demo names drop out and three remain. notes.txt and
    // other.dat fail the extension, and Slow.RPL shows that case does not matter.
    std::set<std::string> expected = on_disk(t.folder, t.extension);
    if (t.drops_reserved)
      for (const char* r : {"demo1.rpl", "demo2.rpl", "demo3.rpl", "demo4.rpl"}) expected.erase(r);
    const std::vector<std::string> names = listed();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(names.size(), expected.size()) << "each name once";
    EXPECT_EQ(areas.front(), (std::vector<uint32_t>{357, 111, 554, 366}));
  }
  EXPECT_EQ(shape_file, "saves.fsh");
}

TEST_F(SavedFilesTest, AHundredAndFiftyFilesList99) {
  std::vector<std::string> names;
  for (int i = 0; i < 150; ++i) names.push_back("r" + std::to_string(1000 + i) + ".rpl");
  replays(names);
  keys = {{kSflStart, kMenuKeyEsc}};
  run(kSavedFilesPickReplay);
  const std::vector<std::string> got = listed();
  EXPECT_EQ(got.size(), 99u);
  // The set has the same size as the list, so no name fills two entries. Which 99 of the 150 are
  // kept is left open, as that depends on the search order.
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), 99u);
  EXPECT_EQ(guest_r8(kSavedFileNames + kSavedFileNameBytes * 99), 0) << "entry 99 stays empty";
}

TEST_F(SavedFilesTest, NamesTooLongForAnEntryAreLeftOutLoggedOnce) {
  // 20 characters: left out; 19 fit.
  replays({"abcdefghijklmnop.rpl", "bcdefghijklmnopq.rpl", "abcdefghijklmno.rpl", "short.rpl"});
  CapturedLog log;
  keys = {{kSflStart, kMenuKeyEsc}};
  run(kSavedFilesPickReplay);
  const std::vector<std::string> got = listed();
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()),
            (std::set<std::string>{"abcdefghijklmno.rpl", "short.rpl"}));
  EXPECT_EQ(log.count_containing("2 file name(s) too long for the saved-files list left out"), 1u);
}

TEST_F(SavedFilesTest, AnEmptyFolderOpensOnTheExitStripAndEnterLeaves) {
  keys = {{kSflStart, kMenuKeyEnter}};
  EXPECT_EQ(run(kSavedFilesLoadEvent), 0u);
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(rows.empty());
  EXPECT_NE(std::find(draws.begin(), draws.end(), "hiex"), draws.end());
  // Opening: sound 73, pictures 1 to 7; closing: 73 and pictures 7 down to 1.
  std::vector<std::string> steps;
  for (const std::string& d : draws)
    if (d.rfind("an", 0) == 0) steps.push_back(d);
  EXPECT_EQ(steps, (std::vector<std::string>{"an01", "an02", "an03", "an04", "an05", "an06", "an07"}));
  EXPECT_EQ(closing, (std::vector<std::string>{"an07", "an06", "an05", "an04", "an03", "an02", "an01"}));
  EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{73, 73}));
  EXPECT_EQ(count(kBmpDestroy), 2u);
  EXPECT_EQ(count(kMemFree), 1u);
}

// ---- pre-selection ----

struct PreselectCase {
  // Ten rows fit on the panel. With 25 names, match 20 shows the last ten, so index 15 is on top
  // and the match is on row 6 (15 + 5). Match 3 puts index 3 on top with no row gold. Six names
  // all fit, so index 0 stays on top and match 2 is row 3.
  int names, match;
  size_t first_row;        // index of the name on the first row
  int selected_row;        // 0: none gold (the exit strip stays selected)
};

TEST_F(SavedFilesTest, PreselectionFollowsTheNameInTheSettings) {
  const PreselectCase cases[] = {{25, 3, 3, 0}, {25, 20, 15, 6}, {6, 2, 0, 3}};
  for (const PreselectCase& t : cases) {
    SCOPED_TRACE(std::to_string(t.names) + " names, match " + std::to_string(t.match));
    std::error_code ec;
    // The previous case's files must go, and the directory cache with them, or the search could
    // still answer with the old names.
    fs::remove_all(tree.text("user") + "/gamedata", ec);
    emu_dir_cache_clear();
    std::vector<std::string> names;
    for (int i = 0; i < t.names; ++i) names.push_back("e" + std::to_string(100 + i) + ".sav");
    events(names);
    // A first run learns the search order; the second pre-selects its entry `match`.
    keys = {{kSflStart, kMenuKeyEsc}};
    guest_w32(kTickCounter, 0);
    run(kSavedFilesDeleteEvent);
    const std::vector<std::string> order = listed();
    ASSERT_EQ(order.size(), static_cast<size_t>(t.names));
    std::string wanted = order[static_cast<size_t>(t.match)];
    wanted.resize(wanted.find('.'));
    // The settings hold the name without its extension, and the screen's compare format adds it:
    // "E103" becomes "E103.SAV", which matches the upper-case answer of the search.
    guest_string_write(rs(kRsEventName), upper_text(wanted).c_str());
    // Drops the rows of the first run, so that the gold row found below can only come from the run
    // with the pre-selection.
    rows.clear();
    guest_w32(kTickCounter, 0);
    run(kSavedFilesLoadEvent);
    const std::vector<std::string> shown = last_rows();
    ASSERT_FALSE(shown.empty());
    std::string first = order[t.first_row];
    first.resize(first.find('.'));
    EXPECT_EQ(shown.front(), first);
    std::string gold;
    uint32_t gold_y = 0;
    for (const Row& r : rows) {
      if (r.colour == 1) {
        gold = r.text;
        gold_y = r.y;
      }
    }
    if (t.selected_row == 0) {
      EXPECT_EQ(gold, "");
    } else {
      EXPECT_EQ(gold, wanted);
      // Row 6 is drawn at 28 + 21 * 5 = 133 and row 3 at 70.
      EXPECT_EQ(gold_y, 28u + 21u * static_cast<uint32_t>(t.selected_row - 1));
    }
  }
}

TEST_F(SavedFilesTest, TheReplayNameIsCutAndAPickedReplayIsWrittenBack) {
  replays({"alpha.rpl", "beta.rpl"});
  guest_string_write(rs(kRsReplayName), "abcdefghijklmnopqrst");  // no '.' in its first 16 bytes
  keys = {{kSflStart, 0}};
  answer = 1;
  // The pointer goes to row 2, then Enter.
  pointer_at = {{kSflStart + 5, {450, 166}}};
  keys = {{kSflStart + 10, kMenuKeyEnter}};
  EXPECT_EQ(run(kSavedFilesPickReplay), 1u);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].first, "watch?");
  const std::string picked = listed()[1];
  EXPECT_EQ(lower(guest_string(rs(kRsReplayName))), picked) << "the full name of row 2";
  // Without a pick the name stays cut at 15 characters.
  guest_string_write(rs(kRsReplayName), "abcdefghijklmnopqrst");
  questions.clear();
  pointer_at.clear();
  keys = {{kSflStart, kMenuKeyEsc}};
  guest_w32(kTickCounter, 0);
  guest_w16(kSavedFilesReplayText, 1);
  EXPECT_EQ(run(kSavedFilesPickReplay), 0u);
  // Sixteen bytes hold 15 characters and the end, so "p" and what follows are lost even though the
  // screen was left with Esc.
  EXPECT_EQ(guest_string(rs(kRsReplayName)), "abcdefghijklmno");
}

// ---- deleting ----

TEST_F(SavedFilesTest, ADeleteRemovesThatFileOnlyAndNeverOneOfTheGameFolder) {
  events({"a.sav", "b.sav", "c.sav"});
  events({"d.sav"}, true);
  keys = {{kSflStart, kMenuKeyEsc}};
  run(kSavedFilesDeleteEvent);
  const std::vector<std::string> order = listed();
  ASSERT_EQ(order.size(), 4u);
  const auto d_at = static_cast<uint32_t>(std::find(order.begin(), order.end(), "d.sav") - order.begin());
  // The search order is not fixed, so the victim is chosen to avoid d.sav: index 2 if d.sav is at
  // index 1, otherwise index 1. With four files both indexes exist.
  const uint32_t victim = d_at == 1 ? 2 : 1;  // a user-folder file on some row

  // Row victim+1: point at it, Enter, yes.
  guest_w32(kTickCounter, 0);
  answer = 1;
  pointer_at = {{kSflStart, {450, 145 + 21 * victim}}};
  // Enter is let go after one tick. If it stayed down, the screen could ask again for the file
  // that moves up into the deleted row. Esc at tick 150 then ends the run.
  keys = {{kSflStart + 5, kMenuKeyEnter}, {kSflStart + 6, 0}, {kSflStart + 50, kMenuKeyEsc}};
  run(kSavedFilesDeleteEvent);
  EXPECT_FALSE(user_file_exists("gamedata/savegame/" + order[victim]));
  // Compared over both folders, so a second file deleted by mistake would show, wherever it lay.
  std::set<std::string> left = on_disk("gamedata/savegame", "sav");
  std::set<std::string> expected(order.begin(), order.end());
  expected.erase(order[victim]);
  EXPECT_EQ(left, expected);
  const std::vector<std::string> after = listed();
  EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), expected);

  // The game folder's file: asked, "deleted", still there and listed again.
  const std::vector<std::string> now_order = listed();
  const auto d_now = static_cast<uint32_t>(std::find(now_order.begin(), now_order.end(), "d.sav") - now_order.begin());
  guest_w32(kTickCounter, 0);
  questions.clear();
  // The key script and the yes answer from the run before are still in force; only the pointer
  // changes, to the row d.sav has in the shorter list.
  pointer_at = {{kSflStart, {450, 145 + 21 * d_now}}};
  run(kSavedFilesDeleteEvent);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].first, "delete event?");
  EXPECT_TRUE(game_file_exists("gamedata/savegame/d.sav"));
  const std::vector<std::string> last = listed();
  EXPECT_NE(std::find(last.begin(), last.end(), "d.sav"), last.end());
}

TEST_F(SavedFilesTest, AReservedReplayIsNeverListedForDeletingNorDeleted) {
  replays({"demo1.rpl", "DEMO3.RPL", "keep.rpl"});
  keys = {{kSflStart, kMenuKeyEsc}};
  run(kSavedFilesDeleteReplay);
  // DEMO3.RPL is left out although the reserved name is written in lower case, so the filter must
  // ignore case.
  EXPECT_EQ(listed(), std::vector<std::string>{"keep.rpl"});
  EXPECT_TRUE(user_file_exists("gamedata/replay/demo1.rpl"));
}

// ---- the current folder ----

TEST_F(SavedFilesTest, ACurrentFolderTooLongForThePanelListsNothing) {
  events({"a.sav"});
  // 9 + 40 + 1 + 40 makes a path of 90 characters. The folder has to exist, since the call that
  // makes it current is expected to succeed.
  const std::string deep = "gamedata/" + std::string(40, 'x') + "/" + std::string(40, 'y');
  tree.folder("user/" + deep);
  std::string guest = "\\" + deep;
  std::replace(guest.begin(), guest.end(), '/', '\\');
  ASSERT_EQ(game_call("SetCurrentDirectoryA", {guest_text(guest)}), 1u);
  CapturedLog log;
  keys = {{kSflStart, kMenuKeyEsc}};
  // Called directly rather than through run(), which expects the current folder to be empty
  // afterwards; here the long folder must still be current.
  GuestCpuState& c = *guest_running;
  c.eax = kSavedFilesLoadEvent;
  call(c, kScrSavedFiles, file_layer_test::kCaller);
  EXPECT_EQ(c.eax, 0u);
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(log.count_containing("too long for the saved-files list: nothing listed"), 1u);
  EXPECT_EQ(emu_fs_current_folder(), lower(deep)) << "nothing changed it";
}

// ---- the event load ----

struct LoadCase {
  int16_t track, segment;
  uint32_t result;
};

TEST_F(SavedFilesTest, LoadingAnEventTakesItsRecordsAndAnswersByTrackAndSegment) {
  // The answer depends on both values: track 1 gives 1 with segment 2 but 0 with segment 0, and
  // segment 2 gives 1 with track 1 but 0 with track 5.
  const LoadCase cases[] = {{1, 2, 1}, {5, 2, 0}, {1, 0, 0}, {0, 1, 1}, {2, 2, 1}, {3, 1, 0}};
  for (const LoadCase& t : cases) {
    SCOPED_TRACE(std::to_string(t.track) + "/" + std::to_string(t.segment));
    EventSaveWriter w;
    for (uint32_t racer = 0; racer < 8; ++racer) {
      w.raw(149 * racer, "Racer" + std::to_string(racer));
      // A racer's record is 149 bytes, with 20 lap words at offsets 9 to 85 and six more words
      // from 89 to 109. They are filled with non-zero values so that the clearing after a load can
      // be seen. The words at 113 and 117 differ per racer and must survive.
      for (uint32_t lap = 0; lap < 20; ++lap) w.result_word(racer, 9 + 4 * lap, 1000 + lap);
      for (uint32_t word : {89u, 93u, 97u, 101u, 105u, 109u}) w.result_word(racer, word, 777);
      w.result_word(racer, 113, 3 + racer);
      w.result_word(racer, 117, 9 + racer);
    }
    w.race_text(kRsEventName, "mine").race_word(kRsTrack, t.track).race_word(kRsSegment, t.segment);
    w.race_word(kRsRaceType, 0).race_word(kRsMusicVolume, 77);
    // The three device kinds (words 0..2) must be in range, as the event file loader checks them.
    std::string controls = {'\x01', '\0', '\x02', '\0', '\0', '\0'};
    for (int i = 6; i < 26; ++i) controls += static_cast<char>(0x40 + i);
    w.raw(EventSaveWriter::kControlSettingsCopy, controls);
    w.bonus_track(1);
    write_user_file("gamedata/savegame/mine.sav", w.bytes());
    emu_dir_cache_clear();

    guest_string_write(rs(kRsEventName), "MINE");  // pre-selects row 1 (the search answers upper case)
    // These start with values other than the expected ones, so a result left over from the case
    // before cannot pass for a fresh load.
    guest_w16(kEventWord, 0);
    guest_w32(kBonusTrackWord, 0);
    guest_w16(rs(kRsMusicVolume), 20);
    faded_to.clear();
    messages.clear();
    questions.clear();
    answer = 1;
    guest_w32(kTickCounter, 0);
    keys = {{kSflStart, kMenuKeyEnter}};
    EXPECT_EQ(run(kSavedFilesLoadEvent), t.result);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].first, "load?");
    // The message appears in every case, also where the screen then answers 0: the load itself
    // succeeded, and the answer is about track and segment.
    EXPECT_EQ(messages, std::vector<std::string>{"loaded"});
    EXPECT_EQ(faded_to, std::vector<int32_t>{77}) << "the file's volume";
    EXPECT_EQ(guest_r16(kEventWord), 1u);
    // The file holds race type 0, so the 3 is set by the load and not read from the file.
    EXPECT_EQ(guest_r16(rs(kRsRaceType)), 3u);
    EXPECT_EQ(guest_rs16(rs(kRsTrack)), t.track);
    EXPECT_EQ(guest_r32(kBonusTrackWord), 1u);
    for (uint32_t i = 0; i < 26; ++i) EXPECT_EQ(guest_r8(kControlSettings + i), static_cast<uint8_t>(controls[i]));
    for (uint32_t racer = 0; racer < 8; ++racer) {
      const uint32_t r = kEventSave + 149 * racer;
      EXPECT_EQ(guest_string(r), "Racer" + std::to_string(racer));
      for (uint32_t lap = 0; lap < 20; ++lap) EXPECT_EQ(guest_r32(r + 9 + 4 * lap), 0u);
      for (uint32_t word : {89u, 93u, 97u, 101u, 105u, 109u}) EXPECT_EQ(guest_r32(r + word), 0u);
      EXPECT_EQ(guest_r32(r + 113), 3 + racer);
      EXPECT_EQ(guest_r32(r + 117), 9 + racer);
    }
  }
}

TEST_F(SavedFilesTest, AnEventWhoseNamesHaveNoEndGetsThemCleared) {
  EventSaveWriter w;
  // Fifty letters leave the event name without a terminator. It must be emptied rather than read
  // on into the data behind it, while the replay name, which does end, is kept.
  w.race_text(kRsEventName, std::string(50, 'E')).race_text(kRsReplayName, "fine");
  write_user_file("gamedata/savegame/odd.sav", w.bytes());
  CapturedLog log;
  guest_string_write(rs(kRsEventName), "ODD");
  answer = 1;
  keys = {{kSflStart, kMenuKeyEnter}};
  EXPECT_EQ(run(kSavedFilesLoadEvent), 0u);
  EXPECT_EQ(guest_r8(rs(kRsEventName)), 0);
  EXPECT_EQ(guest_string(rs(kRsReplayName)), "fine");
  EXPECT_EQ(log.count_containing("\"event name\" has no end"), 1u);
}

}  // namespace

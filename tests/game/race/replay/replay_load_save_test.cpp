// A replay watched from the load and save screen the way a player does it: the screen and its
// saved-files list listing the replay folder of a temporary user folder through the emulated file
// calls, keys typed on the host's way in (key events, the guest input pump, the window's key
// messages, the held-key table, the menu key reader behind the host's menu key fix), the race
// launcher reached through its hook in the program's table, the replay's configuration read from
// the file, the race routine and race step playing it on the stand-in circuit, and the screen
// built again afterwards; the memory manager, the bitmaps, the shape files and the question popup
// are the library's own. Drawing goes into the menu screen bitmap through the graphics library's
// own shape and fill routines and is copied to an 8-bit back buffer; what touches the display
// itself (the back buffer's begin, the present, the vertical blank waits, the palette, the pointer
// on the screen surface), the font, the music pump and the deadline test stand in through their
// contracts, the last two also moving the driven clock (a tick each 4 ms of host time).
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/flow/flow_saves.h"
#include "game/lib/file/file_buffered.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_rows.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/screens/control/load_save.h"
#include "game/screens/control/saves_files.h"
#include "host/runtime/import_slots.h"
#include "host/win32/api_binding.h"
#include "host/win32/exports.h"
#include "host/win32/file_system.h"
#include "host/win32/handles.h"
#include "host/win32/process_calls.h"
#include "tests/game/race/replay/replay_launch_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/data/shape_archive_writer.h"
#include "tests/kit/screen_kit.h"
#include "tests/kit/temp_tree.h"

namespace replay_test {
namespace {

constexpr int32_t kLsW = 640, kLsH = 480;
constexpr uint32_t kLsBack = 0x6800000;     // the back buffer's image (header, then pixels)
constexpr uint32_t kLsRows = 0x6900000;     // its row table
constexpr uint32_t kLsColumns = 0x6901000;  // its column table
constexpr uint32_t kLsArena = 0x7000000, kLsArenaEnd = 0x7E00000;  // the memory manager's arena
constexpr uint32_t kLsSlots = 0x6F00000;  // import slots of the calls made by name    // what the memory stand-in hands out besides the replay buffer
constexpr uint32_t kLsHide = 0x4ACE80, kLsPoll = 0x4ACE90;  // the MouseRoutines slots' routines

using Frame = std::vector<uint8_t>;

shapefile::Image ls_shape(const char* name, int16_t w, int16_t h, int16_t x, int16_t y, uint32_t seed) {
  shapefile::Image im;
  for (int i = 0; i < 4 && name[i] != 0; ++i) im.name[static_cast<size_t>(i)] = name[i];
  im.format = shapefile::kFormat8;
  im.width = w;
  im.height = h;
  im.x_pos = x;
  im.y_pos = y;
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) im.pixels.push_back((i * 3 + j * 5 + seed) % 240 + 1);
  return im;
}

}  // namespace

class ReplayFromLoadSaveTest : public ReplayLaunchTest {
 protected:
  void SetUp() override {
    ReplayLaunchTest::SetUp();
    // The C run-time's streams, the file layer and the memory calls of the program's table
    // instead of the launch fixture's in-memory files (the file layer's own close too: the screen
    // closes the files it loads, which the launch fixture's stand-in for a file not open would
    // leave open).
    const RoutineTableView table = routine_table();
    for (size_t i = 0; i < table.count; ++i) {
      const uint32_t a = table.rows[i].address;
      if (a == kRtFopen || a == kRtFread || a == kRtFwrite || a == kRtFclose || a == kRtRemove || a == kFileClose)
        dispatch_table_set(a, table.rows[i].routine);
    }
    files_on_disk();
    memory();
    keys_on_the_host_path();
    screens_data();
    display_stand_ins();
    // Going beyond their contracts, with no answer: the race view's set-up and the track's load are
    // stand-ins that make none of the view's blocks (the scene block among them) and no object
    // flags, which these releases would give back to this real heap (a free of 0 it refuses).
    logged(kViewTeardownRace, "call");
    logged(kCollFreeObjectFlags, "call");
  }
  void TearDown() override {
    input_.tear_down();
    emu_fs_reset();
    emu_handles_reset();
    ReplayLaunchTest::TearDown();
  }

  // ---- the emulated file calls over a temporary game and user folder ----
  void files_on_disk() {
    emu_handles_reset();
    emu_fs_reset();
    crt_io_reset();
    emu_process_reset();
    tree_.folder("game");
    tree_.folder("user/gamedata/replay");
    emu_fs_set_game_folder(tree_.text("game").c_str());
    emu_fs_set_user_folder(tree_.text("user").c_str());
    const std::pair<uint32_t, const char*> slots[] = {
        {kSlotCloseHandle, "CloseHandle"},         {kSlotCreateFileA, "CreateFileA"},
        {kSlotFindClose, "FindClose"},             {kSlotFindFirstFileA, "FindFirstFileA"},
        {kSlotFindNextFileA, "FindNextFileA"},     {kSlotGetCurrentDirectoryA, "GetCurrentDirectoryA"},
        {kSlotGetDiskFreeSpaceA, "GetDiskFreeSpaceA"}, {kSlotGetFileAttributesA, "GetFileAttributesA"},
        {kSlotGetFileSize, "GetFileSize"},         {kSlotGetLastError, "GetLastError"},
        {kSlotReadFile, "ReadFile"},               {kSlotSetCurrentDirectoryA, "SetCurrentDirectoryA"},
        {kSlotSetFilePointer, "SetFilePointer"},   {kSlotWriteFile, "WriteFile"},
        {kImportSlotCreateEventA, "CreateEventA"}, {kImportSlotCreateMutexA, "CreateMutexA"},
        {kImportSlotCreateThread, "CreateThread"}, {kImportSlotDuplicateHandle, "DuplicateHandle"},
        {kImportSlotGetCurrentProcess, "GetCurrentProcess"}, {kImportSlotGetCurrentThreadId, "GetCurrentThreadId"},
        {kImportSlotGetCurrentThread, "GetCurrentThread"}, {kImportSlotGetThreadPriority, "GetThreadPriority"},
        {kImportSlotGetTickCount, "GetTickCount"}, {kImportSlotReleaseMutex, "ReleaseMutex"},
        {kImportSlotResumeThread, "ResumeThread"}, {kImportSlotSetEvent, "SetEvent"},
        {kImportSlotSetThreadPriority, "SetThreadPriority"}, {kImportSlotSleepEx, "SleepEx"},
        {kImportSlotTerminateThread, "TerminateThread"},
        {kImportSlotWaitForMultipleObjectsEx, "WaitForMultipleObjectsEx"},
    };
    for (const auto& [slot, name] : slots) {
      const EmuExport* row = emu_api_lookup("KERNEL32.dll", name);
      ASSERT_NE(row, nullptr) << name;
      import_slot_bind(slot, guest_stub_create(row->name, row->arg_count, row->function));
    }
    // The window, user and process calls the front end makes by name, each at a slot of the test's.
    uint32_t slot = kLsSlots;
    for (const EmuExport* rows : {emu_window_exports, emu_process_exports}) {
      for (const EmuExport* row = rows; row->name; ++row) {
        if (guest_import_slot(row->name) != 0) continue;
        import_slot_bind(slot, guest_stub_create(row->name, row->arg_count, row->function));
        slot += 4;
      }
    }
    guest_w32(kFileSearchHandle, 0xFFFFFFFFu);
    guest_string_write(kFileRootTemplate, "A:\\");
    guest_string_write(kBfileModeRead, "rb");
    guest_string_write(kBfileModeWrite, "wb");
  }
  void write_user(const std::string& rel, const std::vector<uint8_t>& bytes) {
    tree_.write("user/" + rel, std::string(bytes.begin(), bytes.end()));
  }
  void write_game(const std::string& rel, const std::string& bytes) { tree_.write("game/" + rel, bytes); }

  // ---- the memory manager itself over an arena of the test's: the record pool at its base,
  // heap 0 after it, the heap mutex a real one ----
  void memory() {
    const RoutineTableView table = routine_table();
    for (size_t i = 0; i < table.count; ++i) {
      const uint32_t a = table.rows[i].address;
      if (a == kMemAlloc || a == kMemFree || a == kMemMove) dispatch_table_set(a, table.rows[i].routine);
    }
    constexpr uint32_t kPool = 4096;
    guest_w32(kMemArenaBase, kLsArena);
    guest_w32(kMemArenaEnd, kLsArenaEnd);
    GuestCpuState& c = *guest_running;
    c.eax = kMemHeapMutex;
    call(c, kMemCreateHeapMutex, kKitEntryAddress);
    ASSERT_NE(guest_r32(kMemHeapMutex), 0u);
    guest_w32(kMemHeapMutexPtr, kMemHeapMutex);
    guest_w32(kMemLowWater, 0x7FFFFFFF);
    guest_string_write(kMemHeapName, "main");
    guest_string_write(kReplayBufferName, "replay");
    call_routine(kMemInitRecordPool, {kLsArena, kPool});
    call_routine(kHeapCreate, {kMemHeapName, 0, kLsArena + kBlockRecordBytes * kPool, kLsArenaEnd, 16, 16, 0, 1});
    guest_w32(kMemCurrentHeap, kHeapTable);
  }

  // ---- keys on the host's path ----
  void keys_on_the_host_path() {
    input_.set_up();
    screenkit::write_menu_key_layout();
    guest_w32(kJoyInUse, 0);
  }
  void script(const std::string& text, size_t entries) { input_.script(text, entries); }
  // Time: the game's passes cost host time (a music pump a millisecond, a deadline test a quarter
  // of one, a vertical blank a sixtieth of a second); the tick counter follows the host clock, a
  // tick each 4 ms, as the tick thread counts; each new tick runs the host's input pass and pump
  // and hands the key messages to the window's handlers.
  void spend(uint32_t us) {
    host_us_ += us;
    while (host_us_ >= 4000u * (ticks_done_ + 1)) host_tick();
  }
  void host_tick() {
    ++ticks_done_;
    guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
    if (guest_r32(kTickCounter) > 40000) throw std::runtime_error("a screen that never ends");
    input_.tick(4.0 * ticks_done_);
  }

  // ---- the program image's data the two screens read ----
  void screens_data() {
    // The load and save screen: anchors inside each item's hot spot, the action codes.
    for (uint32_t language = 0; language < 2; ++language)
      for (uint32_t i = 0; i < 8; ++i) {
        guest_w16(kLoadSaveAnchors[language][0] + 2 * i, 320);
        guest_w16(kLoadSaveAnchors[language][1] + 2 * i, static_cast<uint16_t>(kAnchorY[i]));
      }
    for (uint32_t i = 0; i < 7; ++i) guest_w32(kLoadSaveActions + 4 * (i < 5 ? i : i + 1), kLoadSaveActionCode[i]);
    guest_w32(kLoadSaveActions + 4 * 5, kLoadSaveActionCode[4]);
    const std::pair<uint32_t, const char*> names[] = {
        {kLoadSaveShapeHub, "ls.fsh"},       {kLoadSaveCubeHub, "ls.cub"},      {kLoadSavePalette, "!pal"},
        {kLoadSaveBackground, "lsbk"},
        // The saved-files list.
        {kSavedFilesShapeFirst, "sv.fsh"},   {kSavedFilesShapeSecond, "sv2.fsh"}, {kSavedFilesSeparator, "\\"},
        {kSavedFilesEventPattern, "*.sav"},  {kSavedFilesReplayPattern, "*.rpl"},
        {kSavedFilesReplayAfterDelete, "*.rpl"}, {kSavedFilesEventCompare, "%s.SAV"},
        {kSavedFilesReplayCompare, "%s.RPL"}, {kSavedFilesBackground, "svbk"}, {kSavedFilesHighlightUp, "hiup"},
        {kSavedFilesHighlightDown, "hidn"},  {kSavedFilesHighlightExit, "hiex"}, {kSavedFilesStepFormat, "a%02d"},
        {kEventLoadPattern, "%s"},           {kSavedFilesWatchFirst, "watch?"}, {kSavedFilesWatchOtherFirst, "watch?"},
        {kListReservedNames[0], "demo1.rpl"}, {kListReservedNames[1], "demo2.rpl"},
        {kListReservedNames[2], "demo3.rpl"}, {kListReservedNames[3], "demo4.rpl"},
        {path_entry(kSavedFilesReplayFolder), "gamedata/replay/"},
        {path_entry(kSavedFilesEventFolder), "gamedata/savegame/"},
        {path_entry(5), "art/"},            {kFePathFormat, "%s%s"},
    };
    for (const auto& [a, s] : names) guest_string_write(a, s);
    for (uint32_t k = 0; k < 8; ++k) {
      guest_string_write(kLoadSaveHighlighted + 8 * k, ("h" + std::to_string(k) + "__").c_str());
      guest_string_write(kLoadSavePlain1 + 8 * k, ("p" + std::to_string(k) + "__").c_str());
    }
    for (uint32_t g = 0; g < 4; ++g) guest_string_write(kLoadSaveGreyed[g], ("g" + std::to_string(kGreyedItem[g]) + "__").c_str());
    for (uint32_t i = 0; i < 14; ++i) {
      guest_w16(kSavedFilesAnchorX + 2 * i, i == 13 ? 545 : 450);
      guest_w16(kSavedFilesAnchorY + 2 * i, static_cast<uint16_t>(kListAnchorY[i]));
    }
    guest_w32(kMouseSlotHide2, kLsHide);
    guest_w32(kMouseSlotPoll, kLsPoll);
    fake_routine(kLsHide);
    fake_routine(kLsPoll).body = [](GuestCpuState& c) { c.eax = 0; };
    guest_w32(kCursorX, 320);
    guest_w32(kCursorY, 5);
    // The art: the screen's and the list's shape files, the colour table.
    std::vector<shapefile::Image> ls = {ls_shape("lsbk", kLsW, kLsH, 0, 0, 7)};
    auto keep = [this](const std::vector<shapefile::Image>& images) {
      for (const shapefile::Image& im : images) art_[std::string(im.name.data(), 4)] = im;
    };
    for (uint32_t i = 0; i < 8; ++i) {
      const int16_t y = static_cast<int16_t>(kAnchorY[i] - 10);
      ls.push_back(ls_shape(("h" + std::to_string(i) + "__").c_str(), 120, 20, 260, y, 30 + i));
      ls.push_back(ls_shape(("p" + std::to_string(i) + "__").c_str(), 120, 20, 260, y, 90 + i));
    }
    for (uint32_t g = 0; g < 4; ++g) {
      const int16_t y = static_cast<int16_t>(kAnchorY[kGreyedItem[g]] - 8);
      ls.push_back(ls_shape(("g" + std::to_string(kGreyedItem[g]) + "__").c_str(), 100, 16, 270, y, 150 + g));
    }
    shapefile::Image pal;
    pal.name = {'!', 'p', 'a', 'l'};
    pal.width = 768;
    pal.height = 1;
    for (uint32_t k = 0; k < 768; ++k) pal.pixels.push_back((k * 7 + 3) & 0xFF);
    keep(ls);
    ls.push_back(pal);
    std::string archive = shapefile::archive_bytes(ls);
    archive[shapefile::image_offset(archive, static_cast<uint32_t>(ls.size() - 1))] = static_cast<char>(shapefile::kPalette8bit);
    write_game("art/ls.fsh", archive);
    write_game("art/ls.cub", std::string(kLoadSaveCubeBytes, '\x11'));
    std::vector<shapefile::Image> sv = {ls_shape("svbk", 205, 262, 353, 108, 3),
                                        ls_shape("hiup", 40, 16, 430, 112, 50),
                                        ls_shape("hidn", 40, 16, 430, 350, 60),
                                        ls_shape("hiex", 40, 16, 525, 232, 70)};
    for (uint32_t k = 0; k <= 8; ++k) {
      const std::string n = (k < 10 ? "a0" : "a") + std::to_string(k);
      sv.push_back(ls_shape(n.c_str(), 205, 30, 353, static_cast<int16_t>(108 + 25 * k), 180 + k));
    }
    keep(sv);
    write_game("art/sv.fsh", shapefile::archive_bytes(sv));
  }
  static constexpr uint32_t kGreyedItem[4] = {0, 1, 4, 5};
  static constexpr int32_t kAnchorY[8] = {60, 157, 197, 237, 277, 317, 370, 445};
  static constexpr int16_t kListAnchorY[14] = {120, 145, 166, 187, 208, 229, 250, 271, 292, 313, 334, 358, 0, 240};

  // ---- the display and the font ----
  void display_stand_ins() {
    guest_w8(kPixelFormatBits + (shapefile::kFormat8 & 0x7F), 8);
    const uint32_t copies[] = {kGfxRowCopy4, kGfxRowCopy8, kGfxRowCopy16, kGfxRowCopy24, kGfxRowCopy32};
    const uint32_t keyed[] = {kShapeRowKeyed4, kShapeRowKeyed8, kShapeRowKeyed16, kShapeRowKeyed24,
                              kShapeRowKeyed32};
    const uint32_t grabs[] = {kGfxRowGrab4, kGfxRowGrab8, kGfxRowGrab16, kGfxRowGrab24, kGfxRowGrab32};
    for (uint32_t i = 0; i < 5; ++i) {
      guest_w32(kDefaultDrawMode + 4 * i, copies[i]);
      guest_w32(kKeyedDrawMode + 4 * i, keyed[i]);
      guest_w32(kCaptureDrawMode + 4 * i, grabs[i]);
    }
    guest_w8(kDefaultDrawMode + kDrawModeConversion, 1);
    guest_w8(kKeyedDrawMode + kDrawModeConversion, 1);
    guest_w8(kCaptureDrawMode + kDrawModeConversion, 3);
    const uint32_t solid[] = {kRasterSolidRow8, kRasterSolidRow16, kRasterSolidRow24, kRasterSolidRow32};
    for (uint32_t i = 0; i < 4; ++i) guest_w32(kSolidDrawMode + 4 + 4 * i, solid[i]);
    guest_w32(kScreenDepth, 8);
    guest_w8(kLsBack, shapefile::kFormat8);
    guest_w16(kLsBack + 4, kLsW);
    guest_w16(kLsBack + 6, kLsH);
    for (int32_t y = 0; y < kLsH; ++y) guest_w32(kLsRows + 4 * static_cast<uint32_t>(y), 16 + static_cast<uint32_t>(y * kLsW));
    for (int32_t x = 0; x < kLsW; ++x) guest_w32(kLsColumns + 4 * static_cast<uint32_t>(x), static_cast<uint32_t>(x));
    contract_fake(kGfxBeginBackContract, [](GuestCpuState&) { back_target(); });
    contract_fake(kGfxPresentContract, [this](GuestCpuState&) {
      // Each different frame once, with the tick it first came at.
      Frame f(guest_ptr(kLsBack + 16), guest_ptr(kLsBack + 16) + kLsW * kLsH);
      ++presents_;
      if (presented_.empty() || presented_.back() != f) {
        presented_.push_back(std::move(f));
        presented_at_.push_back(guest_r32(kTickCounter));
      }
      spend(16667);  // the present waits for the vertical blank
    });
    contract_fake(kGfxVblankSyncContract);
    contract_fake(kGfxVblankWaitContract, [this](GuestCpuState& c) {
      spend(16667);
      gfx_vblank_wait_answer(c);
    });
    // The palettes handed to the display, by what they are: 0 black, kFeFadeFullLevel the
    // screen's own colours, 1 a step between.
    contract_fake(kPalSetEntriesContract, [this](GuestCpuState& c) {
      const uint32_t p = guest_r32(c.esp + 12);
      bool black = true, full = true;
      for (uint32_t k = 0; k < 768; ++k) {
        const uint8_t v = guest_r8(p + k);
        black = black && v == 0;
        full = full && v == static_cast<uint8_t>((k * 7 + 3) & 0xFF);
      }
      palettes_.push_back({guest_r32(kTickCounter), black ? 0u : full ? uint32_t{kFeFadeFullLevel} : 1u});
    });
    contract_fake(kPalSetEntries6bitContract, [this](GuestCpuState&) { palettes_.push_back({guest_r32(kTickCounter), 0}); });
    contract_fake(kPalBuildInverseCubeContract);
    contract_fake(kFontDrawStringAtContract, [this](GuestCpuState& c) {
      texts_.push_back(ReplayStandIns::crt_text(guest_r32(c.esp + 4)));
    });
    contract_fake(kFontTextWidthContract, [](GuestCpuState& c) {
      c.eax = 8 * static_cast<uint32_t>(ReplayStandIns::crt_text(guest_r32(c.esp + 4)).size());
    });
    contract_fake(kFeMusicPumpContract, [this](GuestCpuState&) { spend(1000); });
    contract_fake(kTickDeadlinePassedContract, [this](GuestCpuState& c) {
      spend(250);
      tick_deadline_passed_answer(c);
    });
    // The pointer is drawn on the display's own surface.
    contract_fake(kFeCursorDrawContract, fe_cursor_draw_answer);
    contract_fake(kFeCursorEraseContract);
    contract_fake(kFeClickFeedbackContract, [this](GuestCpuState& c) {
      spend(4000 * kFeClickTicks);  // the pointer's flash
      fe_click_feedback_answer(c);
    });
    // The page pool as the display's start makes it; the menu screen bitmap the options hub
    // leaves, made by the library.
    guest_w32(kPoolSize, 8192);
    guest_string_write(kBmpNameFormat, "bmp%dx%dx%d");
    call_routine(kBmpPoolInit, {});
    guest_w32(kMenuScreenBitmap, call_routine(kBmpCreate, {kLsW, kLsH, 0}));
    ASSERT_NE(guest_r32(kMenuScreenBitmap), 0u);
  }
  static void back_target() {
    guest_w32(kDrawContext + kBmpWidth, kLsW);
    guest_w32(kDrawContext + kBmpHeight, kLsH);
    guest_w32(kDrawContext + kBmpClipLeft, 0);
    guest_w32(kDrawContext + kBmpClipTop, 0);
    guest_w32(kDrawContext + kBmpClipRight, kLsW);
    guest_w32(kDrawContext + kBmpClipBottom, kLsH);
    guest_w8(kDrawContext + kBmpBits, 8);
    guest_w8(kDrawContext + kBmpFormat, shapefile::kFormat8);
    guest_w32(kDrawContext + kBmpRowLength, kLsW);
    guest_w32(kDrawContext + kBmpRowTable, kLsRows);
    guest_w32(kDrawContext + kBmpImage, kLsBack);
    guest_w32(kDrawContext + kBmpColumnTable, kLsColumns);
    guest_w32(kDrawContext + kBmpSurface, 0);
  }

  // The reference painter: the menu screen bitmap composed as a full pass composes it (the
  // background, the highlighted look of the current item, item 0's greyed look), each shape
  // copied whole at its stored position.
  Frame reference(uint32_t item) const {
    Frame f(static_cast<size_t>(kLsW * kLsH), 0);
    for (const std::string& name : {std::string("lsbk"), "h" + std::to_string(item) + "__", std::string("g0__")}) {
      const shapefile::Image& im = art_.at(name);
      for (int32_t j = 0; j < im.height; ++j)
        for (int32_t i = 0; i < im.width; ++i) {
          const int32_t x = im.x_pos + i, y = im.y_pos + j;
          if (x >= 0 && y >= 0 && x < kLsW && y < kLsH)
            f[static_cast<size_t>(y * kLsW + x)] = static_cast<uint8_t>(im.pixels[static_cast<size_t>(j * im.width + i)]);
        }
    }
    return f;
  }
  // A frame compared with its reference; a mismatch names the first pixel and writes both as BMPs.
  static void expect_frame(const Frame& got, const Frame& want, const std::string& what) {
    screenkit::expect_picture(screenkit::Picture{kLsW, kLsH, got}, screenkit::Picture{kLsW, kLsH, want}, what);
  }
  // The palettes handed over from tick t on.
  std::vector<uint32_t> fades_after(uint32_t t) const {
    std::vector<uint32_t> v;
    for (const auto& [tick, what] : palettes_)
      if (tick >= t) v.push_back(what);
    return v;
  }

  // Runs the load and save screen from the options hub (mode 0).
  void run_screen() {
    GuestCpuState& c = *guest_running;
    const uint32_t esp = c.esp;
    c.eax = 0;
    call(c, kScrLoadSave, 0x401000);
    EXPECT_EQ(c.esp, esp);
  }

  TempTree tree_;
  screenkit::HostInput input_;
  uint64_t host_us_ = 0;
  uint32_t ticks_done_ = 0;
  std::vector<Frame> presented_;
  std::vector<uint32_t> presented_at_;
  uint32_t presents_ = 0;
  std::vector<std::string> texts_;
  std::vector<std::pair<uint32_t, uint32_t>> palettes_;  // (tick, what)
  std::map<std::string, shapefile::Image> art_;
};

namespace {

// The launcher seen from the screen: the words the screen hands it and those it leaves, at its
// entry and its return (the hook in the program's table runs as ever in between).
struct LsLauncherSeen {
  uint32_t calls = 0, eax = 0;
  uint16_t replay_mode = 0, volume108 = 0, mute_flag = 0;
  uint32_t music_volume = 0, tick_in = 0, tick_out = 0, result = 0;
  std::string replay_name;
  std::vector<uint8_t> config_kept_out;  // RaceConfig +796..+839 as the race left it
};
LsLauncherSeen g_ls_seen;
GuestRoutine g_ls_launcher = nullptr;
void ls_launcher_spy(GuestCpuState& c) {
  LsLauncherSeen& s = g_ls_seen;
  ++s.calls;
  s.eax = c.eax;
  s.replay_mode = guest_r16(::rs(kRsReplayMode));
  s.volume108 = guest_r16(::rs(kRsVolume108));
  s.music_volume = guest_r32(::rs(kRsMusicVolume));
  s.mute_flag = guest_r16(kLoadSaveMuteFlag);
  s.replay_name = ReplayStandIns::crt_text(::rs(kRsReplayName));
  s.tick_in = guest_r32(kTickCounter);
  g_ls_launcher(c);
  s.result = c.eax;
  s.tick_out = guest_r32(kTickCounter);
  s.config_kept_out.resize(44);
  guest_read(kRaceConfig + 796, s.config_kept_out.data(), 44);
}

}  // namespace

TEST_F(ReplayFromLoadSaveTest, PickingAReplayPlaysItThroughTheLauncherAndComesBackToTheScreen) {
  ReplayFileSpec spec;
  const std::vector<uint8_t> file = replay_file_bytes(spec);
  write_user("gamedata/replay/TEST.RPL", file);
  guest_string_write(::rs(kRsReplayName), "TEST");  // the last replay saved: the list comes up on it
  clear_race();
  // The words the screen keeps across the viewing: the two variant words and RaceConfig
  // +804..+839, none of them what the replay's configuration holds; the mute's saved volumes.
  std::vector<uint8_t> before(44);
  for (uint32_t i = 0; i < 44; ++i) before[i] = static_cast<uint8_t>(0x40 + 3 * i);
  before[0] = 1;  // mirrored
  for (uint32_t i = 1; i < 8; ++i) before[i] = 0;
  guest_write(kRaceConfig + 796, before.data(), 44);
  ASSERT_NE(std::vector<uint8_t>(file.begin() + 804, file.begin() + 840),
            std::vector<uint8_t>(before.begin() + 8, before.end()));
  guest_w16(kLoadSaveMuteFlag, 1);
  guest_w16(kLoadSaveMutedVolume16, 55);
  guest_w32(kLoadSaveMutedVolume32, 0x00420033);
  guest_w16(::rs(kRsVolume108), 0);
  guest_w32(::rs(kRsMusicVolume), 0);
  g_ls_seen = {};
  g_ls_launcher = dispatch_table_get(kGameRunRace);
  ASSERT_NE(g_ls_launcher, nullptr);
  dispatch_table_set(kGameRunRace, ls_launcher_spy);
  // Host milliseconds (a tick each 4 ms): Down three times from item 1 to item 4, Enter; in the
  // list Enter on the replay it comes up on, Left to the question's left answer and Enter; back on
  // the screen after the viewing, Esc.
  script("400 down 0x28\n"  "440 up 0x28\n"
         "800 down 0x28\n"  "840 up 0x28\n"
         "1200 down 0x28\n" "1240 up 0x28\n"
         "1600 down 0x0D\n" "1640 up 0x0D\n"
         "3000 down 0x0D\n" "3040 up 0x0D\n"
         "3600 down 0x25\n" "3640 up 0x25\n"
         "4000 down 0x0D\n" "4040 up 0x0D\n"
         "6000 down 0x1B\n" "6040 up 0x1B\n",
         16);
  run_screen();

  // The viewing: the launcher once, for the first replay item, with the mute's volumes back.
  EXPECT_EQ(std::count(texts_.begin(), texts_.end(), "watch?"), 2) << "the question asked, its text in shadow";
  ASSERT_EQ(g_ls_seen.calls, 1u);
  EXPECT_EQ(g_ls_seen.eax, 2u);
  EXPECT_EQ(g_ls_seen.replay_mode, 1u);
  EXPECT_EQ(g_ls_seen.replay_name, "TEST.RPL");
  EXPECT_EQ(g_ls_seen.mute_flag, 0u);
  EXPECT_EQ(g_ls_seen.volume108, 55u);
  EXPECT_EQ(g_ls_seen.music_volume, 0x00420033u);
  EXPECT_EQ(ReplayStandIns::crt_text(kReplayPlaybackPath), "gamedata/replay/TEST.RPL");
  EXPECT_EQ(guest_r32(kRaceStateWord), kRaceModeViewingOver);
  EXPECT_GE(guest_r32(kRaceClock), 1200u) << "the viewing ran its steps";
  EXPECT_EQ(std::vector<uint8_t>(g_ls_seen.config_kept_out.begin() + 8, g_ls_seen.config_kept_out.end()),
            std::vector<uint8_t>(file.begin() + 804, file.begin() + 840))
      << "the race ran on the replay's configuration";
  // Back on the screen: the kept words as before, the replay kind cleared.
  std::vector<uint8_t> after(44);
  guest_read(kRaceConfig + 796, after.data(), 44);
  EXPECT_EQ(after, before);
  EXPECT_EQ(guest_r16(::rs(kRsReplayMode)), 0u);

  // The frames: item 1 at the start, items 2, 3 and 4 after each Down, the list over it, and
  // after the viewing the screen again on item 4 (the background, the highlighted item, item 0
  // greyed from the options hub without an event).
  ASSERT_GE(presented_.size(), 5u);
  for (uint32_t k = 0; k < 4; ++k) {
    expect_frame(presented_[k], reference(k + 1), "load and save item " + std::to_string(k + 1));
  }
  size_t back = presented_.size();
  for (size_t i = 0; i < presented_.size(); ++i)
    if (presented_at_[i] >= g_ls_seen.tick_out && back == presented_.size()) back = i;
  ASSERT_LT(back, presented_.size()) << "a frame after the viewing";
  const Frame want = reference(4);
  expect_frame(presented_[back], want, "load and save after the viewing");
  EXPECT_TRUE(presented_.back() == want);
  // It comes up from black: the palette goes from black to the screen's colours after the viewing.
  // It comes up from black: after the viewing the palettes go from black through the fade's steps
  // to the screen's colours (and at the Esc down again).
  const std::vector<uint32_t> fades = fades_after(g_ls_seen.tick_out);
  ASSERT_FALSE(fades.empty());
  EXPECT_EQ(fades.front(), 0u) << "the first palette after the viewing is black";
  const auto full = std::find(fades.begin(), fades.end(), uint32_t{kFeFadeFullLevel});
  ASSERT_NE(full, fades.end()) << "the screen's colours are reached";
  EXPECT_GT(std::count(fades.begin(), full, 1u), 2) << "through the fade's steps";
}

}  // namespace replay_test

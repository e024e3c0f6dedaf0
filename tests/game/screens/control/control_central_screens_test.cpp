// Control Central opening the track selection, its facts page, the car showcase, the options hub
// and its credits for real, with keys on the host's way in: the key script's entries become host
// key events, the guest input pump turns them into key messages, the window's key handlers set
// the held-key table, and the game's menu key reader reads it behind the host's menu key fix. The
// screens are their own routines over the stand-in image's tables; the drawing, loading and sound
// below them are the Control Central fixture's recording stand-ins (and the contracts' for what
// only the opened screens call; every music pump takes a tick). Each fade-in sets the whole
// palette through the emulated DirectDraw, so the fix sees every new screen as the game's screens
// make them.
#include "devices/ddraw/ddraw.h"
#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "enhance/fixes/fix_menu_keys.h"
#include "game/controls/controls_joy.h"
#include "game/frontend/fe_format.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/call_sites.h"
#include "game/screens/car_showcase/car_showcase.h"
#include "game/screens/car_showcase/car_showcase_neighbours.h"
#include "game/screens/options/options.h"
#include "game/screens/track_select/track_select.h"
#include "game/screens/track_select/track_select_neighbours.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/routine_table.h"
#include "host/shell/host_pads.h"
#include "host/shell/key_script.h"
#include "host/win32/message_queue.h"
#include "platform/pad.h"
#include "tests/game/screens/control/control_central_fixture.h"
#include "tests/kit/com_call.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {

constexpr uint32_t kCcsSlotRoutine = 0x4ACE60;  // the mouse slots' routine
constexpr uint32_t kCcsTexts = 0x3300000;       // the track screens' texts of the stand-in image

class CcScreensTest : public ControlCentralTest {
 protected:
  void SetUp() override {
    ControlCentralTest::SetUp();
    host_pads_reset();
    key_script_reset();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    platform_pad_script_begin(PlatformPadLibrary{true, true});
    install_routines(fe_keys_routines, fe_keys_routine_count);  // the game's menu key reader
    install_routines(track_select_routines, track_select_routine_count);  // the real track screens
    install_routines(options_routines, options_routine_count);            // the real options hub
    install_routines(car_showcase_routines, car_showcase_routine_count);  // the real car showcase
    {
      // The music's fade to a volume from the program's table (with no music playing it does nothing).
      const RoutineTableView table = routine_table();
      for (size_t i = 0; i < table.count; ++i)
        if (table.rows[i].address == kFeMusicFadeTo) dispatch_table_set(kFeMusicFadeTo, table.rows[i].routine);
    }
    install_routines(crt_text_routines, crt_text_routine_count);
    install_routines(sys_util_routines, sys_util_routine_count);
    // The front end's formatters, from their table (whose loaders stay the fixture's stand-ins).
    for (size_t i = 0; i < fe_palette_routine_count; ++i) {
      const uint32_t a = fe_palette_routines[i].address;
      if (a == kFeFormatSpeed || a == kFeFormatTime || a == kFeFormatAverageSpeed)
        dispatch_table_set(a, fe_palette_routines[i].routine);
    }
    ddraw_reset();
    make_palette();
    dispatch_table_set(kWndOnKeyDown, wnd_on_key_down);
    dispatch_table_set(kWndOnKeyUp, wnd_on_key_up);
    dispatch_table_set(kWndPutKey, wnd_put_key);  // the window's key ring, as the program has it
    contract_fake(kThreadLockMutexContract);     // around it, the input mutex of a single thread
    contract_fake(kThreadUnlockMutexContract);
    guest_w32(kKeyRingCapacity, 32);
    const std::pair<uint32_t, uint8_t> layout[] = {{0x01, 27},          {0x1C, 13},          {0x39, ' '},
                                                   {0x48, 0x80 | 0x48}, {0x4B, 0x80 | 0x4B}, {0x4D, 0x80 | 0x4D},
                                                   {0x50, 0x80 | 0x50}};
    for (const auto& [scan, code] : layout) guest_w8(kKeyTables + scan, code);
    dispatch_table_set(kJoyReadMenuKeys, joy_read_menu_keys);  // no joystick in use: no menu key
    guest_w32(kJoyInUse, 0);
    dispatch_table_set(kMenuReadKey, fix_menu_read_key);
    fake_routine(kCcsSlotRoutine).body = [](GuestCpuState& c) { c.eax = 0; };
    guest_w32(kMouseSlotHide2, kCcsSlotRoutine);
    guest_w32(kMouseSlotPoll, kCcsSlotRoutine);
    on_tick = [this] { host_step(); };
    contract_fake(kFeFadeInContract, [this](GuestCpuState& c) {
      log.push_back("fade_in");
      new_screen();
      fe_fade_in_answer(c);
    });
    track_image();
    // What only the track screens call below them.
    contract_fake(kTextDrawFittedContract, [this](GuestCpuState& c) {
      log.push_back("fitted " + read(c.eax));
    });
    for (const RoutineContract* k : {&kFeSpeechPlayContract, &kFeSpeechStartContract, &kFeSpeechStopContract,
                                     &kFeSpeechFreeContract, &kPalSetEntriesContract, &kPalSetEntries6bitContract,
                                     &kGfxVblankSyncContract})
      contract_fake(*k);
    contract_fake(kTickDeadlinePassedContract, tick_deadline_passed_answer);
    // Every music pump takes a tick, and the game's tick callback counts it (the credits' page time).
    contract_fake(kFeMusicPumpContract, [this](GuestCpuState&) {
      guest_w32(kMusicNumberCounter, guest_r32(kMusicNumberCounter) + 1);
      advance();
    });
    contract_fake(kShapeDrawContract, [this](GuestCpuState& c) { draws.push_back("at " + drawn(guest_r32(c.esp + 4))); });
    set(kRsRaceType, 1);
    set(kRsTrack, 2);
    set(kRsCarChoice, 3);
    set(kRsOpponentCar, 4);
  }
  void TearDown() override {
    platform_pad_script_end();
    host_pads_reset();
    key_script_reset();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    ddraw_reset();
    ControlCentralTest::TearDown();
  }

  // The track screens' tables and texts in the stand-in image.
  void track_image() {
    uint32_t next = kCcsTexts;
    auto text = [&next](const std::string& s) {
      const uint32_t a = next;
      guest_string_write(a, s.c_str());
      next += static_cast<uint32_t>(s.size()) + 1;
      return a;
    };
    for (uint32_t v = 0; v < 3; ++v) {
      guest_w32(kTsLitMarker + 4 * v, text("lm" + std::to_string(v)));
      guest_w32(kTsPlainMarker + 4 * v, text("pm" + std::to_string(v)));
    }
    for (uint32_t d = 0; d < 4; ++d)
      for (uint32_t i = 0; i < kTsItemCount; ++i) {
        guest_w16(kTsMovesCircuit[d] + 2 * i, static_cast<uint16_t>((i + 1) % kTsItemCount));
        guest_w16(kTsMovesOpenRoad[d] + 2 * i, static_cast<uint16_t>((i + 1) % kTsItemCount));
      }
    for (uint32_t i = 0; i < kTsItemCount; ++i) {
      guest_w16(kTsPointerX + 2 * i, 100);
      guest_w16(kTsPointerY + 2 * i, 400);
    }
    for (uint32_t t = 0; t < kTrackCount; ++t) {
      const uint32_t part = text("trk" + std::to_string(t));
      guest_w32(kTsNameParts + 4 * t, part);
      guest_w32(kTfNameParts + 4 * t, part);
      guest_w32(kTsSpeechClips + 4 * t, text("spk" + std::to_string(t)));
      guest_w32(kTsOtherVariant + 4 * t, 2);
      guest_w16(kTsSegmentLeft + 2 * t, 400);
      guest_w16(kTsSegmentRight + 2 * t, 640);
      for (uint32_t k = 0; k < 3; ++k) {
        guest_w16(kTsSegmentTop + 2 * (3 * t + k), static_cast<uint16_t>(90 + 50 * k));
        guest_w16(kTsSegmentBottom + 2 * (3 * t + k), static_cast<uint16_t>(130 + 50 * k));
      }
      guest_w32(kTrackArtVariants + 4 * t, 1);
    }
    for (uint32_t t = 0; t < 3; ++t)
      for (uint32_t k = 0; k < 4; ++k) {
        guest_w32(kTsOpenRoadMiles + 16 * t + 4 * k, text("mi" + std::to_string(t)));
        guest_w32(kTsOpenRoadKm + 16 * t + 4 * k, text("km" + std::to_string(t)));
      }
    for (uint32_t t = 3; t < 9; ++t) {
      guest_w32(kTsCircuitMiles + 4 * (t - 3), text("mi" + std::to_string(t)));
      guest_w32(kTsCircuitKm + 4 * (t - 3), text("km" + std::to_string(t)));
    }
    const std::pair<uint32_t, const char*> image_texts[] = {
        {kTrackPicturePath, "%s%s.fsh"}, {kTfPictureName, "%s.fsh"}, {kTrackCubeName, "%s.cub"},
        {kTrackPaletteShape, "!pal"},    {kTrackBackgroundShape, "back"}, {kTsLapPattern, "%dL"},
        {kTsSegmentPatternA, "sa%d"},    {kTsSegmentPatternB, "sb%d"},    {kTsVariantLitShape, "litv"},
        {kFeFormatKmh, "%d.%dK"},        {kFeFormatBlank, "-"},           {kFeFormatMph, "%d.%dM"},
        {kFeFormatMinutes, "%d:%02d.%d"}, {kFeFormatSeconds, "%d.%d"},
    };
    for (const auto& [a, s] : image_texts) guest_string_write(a, s);
    for (uint32_t i = 0; i < 8; ++i) guest_string_write(kTsLitShapes[i], ("lit" + std::to_string(i)).c_str());
    // The facts page's.
    const int16_t left[5] = {3, 0, 1, 2, 2}, right[5] = {1, 2, 3, 0, 1};
    for (uint32_t i = 0; i < 5; ++i) {
      guest_w16(kTfLeftMoves + 2 * i, static_cast<uint16_t>(left[i]));
      guest_w16(kTfRightMoves + 2 * i, static_cast<uint16_t>(right[i]));
      guest_w16(kTfPointerX + 2 * i, 320);
      guest_w16(kTfPointerY + 2 * i, 200);
    }
    for (uint32_t k = 0; k < 8; ++k) guest_w32(kTfCarNames + 4 * k, text("car" + std::to_string(k)));
    guest_string_write(kTfLabelsSecond[0], "R0a");
    guest_string_write(kTfLabelsSecond[1], "R1a");
    guest_string_write(kTfLabelsFirst[0], "R0b");
    guest_string_write(kTfLabelsFirst[1], "R1b");
    for (uint32_t i = 1; i < 4; ++i) guest_string_write(kTfLitShapes[i], ("fl" + std::to_string(i)).c_str());
    for (uint32_t i = 0; i < 4; ++i) guest_string_write(kTfPlainShapes[i], ("fp" + std::to_string(i)).c_str());
    // The options hub's: its items' spots down the screen, the value pictures' names.
    for (uint32_t i = 0; i < kOptItemCount; ++i) {
      guest_w16(kOptSpotX + 2 * i, static_cast<uint16_t>(i < 8 ? 320 : i == 8 ? 160 : 480));
      guest_w16(kOptSpotY + 2 * i, static_cast<uint16_t>(i < 8 ? 66 + 40 * i : 430));
    }
    const uint32_t tables[6] = {kOptValueLit0, kOptValueLit1, kOptValueLit2, kOptValuePlain0, kOptValuePlain1, kOptValuePlain2};
    for (uint32_t t = 0; t < 6; ++t)
      for (uint32_t v = 0; v < 3; ++v) guest_w32(tables[t] + 4 * v, text("v" + std::to_string(t) + std::to_string(v)));
    const std::pair<uint32_t, const char*> hub[] = {{kOptShapeFile, "opt.shp"}, {kOptCubeFile, "opt.cub"},
                                                    {kOptPaletteShape, "!pal"}, {kOptBackground, "obak"},
                                                    {kOptLinkOverlay, "olnk"},  {kOptCreditsMusic, "cred.mus"}};
    for (const auto& [a, n] : hub) guest_string_write(a, n);
    // The car showcase's: the show folder and its patterns, the cars' name parts, items lit and
    // plain, the arrow tables as a ring and the pointer spots.
    guest_string_write(path_entry(kCarShowFolderEntry), "show/");
    guest_string_write(kShowcaseFilePattern, "%s%s.fsh");
    guest_string_write(kShowcaseMoviePattern, "%s.tgv");
    guest_string_write(kShowcaseMusicAfterMovie, "SHOW.ASF");
    guest_string_write(kCarShapePalette, "pal_");
    guest_string_write(kCarShapeBackground, "back");
    for (uint32_t car = 0; car < 8; ++car) guest_w32(kShowcaseNameParts + 4 * car, text("CAR" + std::to_string(car)));
    for (uint32_t i = 0; i < kShowcaseItems; ++i) {
      guest_w16(kShowcaseDown + 2 * i, static_cast<uint16_t>((i + 1) % kShowcaseItems));
      guest_w16(kShowcaseUp + 2 * i, static_cast<uint16_t>((i + 7) % kShowcaseItems));
      guest_w16(kShowcaseRight + 2 * i, static_cast<uint16_t>((i + 1) % kShowcaseItems));
      guest_w16(kShowcaseLeft + 2 * i, static_cast<uint16_t>((i + 7) % kShowcaseItems));
    }
    for (uint32_t i = 0; i <= kShowcaseItems; ++i) {
      guest_w16(kShowcaseSpotX + 2 * i, 630);
      guest_w16(kShowcaseSpotY + 2 * i, 10);
    }
    guest_w16(kMovieSetting, 0);
    guest_string_write(kCreditsShapeFile, "cred.shp");
    guest_string_write(kCreditsPaletteShape, "!pal");
    guest_string_write(kCreditsPagePattern, "pg%d");
    for (uint32_t k = 0; k < kOptItemCount; ++k) {
      guest_string_write(kOptItemLit + 8 * k, ("ol" + std::to_string(k)).c_str());
      guest_string_write(kOptItemPlain + 8 * k, ("op" + std::to_string(k)).c_str());
    }
  }

  // DirectDraw and one palette, made through the import and the object's methods.
  void make_palette() {
    const uint32_t create = guest_stub_create(emu_ddraw_exports[0].name, emu_ddraw_exports[0].arg_count,
                                              emu_ddraw_exports[0].function);
    const uint32_t out = scratch_.take(4);
    push(cpu, 0);
    push(cpu, out);
    push(cpu, 0);
    push(cpu, kKitEntryAddress);
    guest_dispatch(cpu, create);
    const uint32_t dd = guest_r32(out);
    ASSERT_NE(dd, 0u);
    const uint32_t table = scratch_.take(4 * 256);
    constexpr uint32_t kCreatePalette = 5;
    ASSERT_EQ(com_call(dd, kCreatePalette, {0x44, table, out, 0}), 0u);
    palette_ = guest_r32(out);
  }
  // A new screen: all 256 palette entries set.
  void new_screen() {
    ++shade_;
    const uint32_t table = scratch_.take(4 * 256);
    for (uint32_t k = 0; k < 256; ++k) guest_w32(table + 4 * k, shade_ | (k & 0xFF) << 16);
    constexpr uint32_t kSetEntries = 6;
    ASSERT_EQ(com_call(palette_, kSetEntries, {0, 0, 256, table}), 0u);
  }
  void script(const std::string& text, size_t entries) {
    ASSERT_EQ(key_script_parse(text.data(), text.size(), "test keys", &key_script()), entries);
  }
  void host_step() {
    host_clock_advance(4);
    host_ms += 4;
    host_input_pass(host_ms);
    input_guest_pump();
    GuestMessage m{};
    while (emu_message_queue_take(&m)) {
      const uint32_t handler = m.message == kWmKeyDown ? kWndOnKeyDown : m.message == kWmKeyUp ? kWndOnKeyUp : 0;
      if (handler == 0) continue;
      GuestCpuState saved = cpu;
      cpu.eax = kDisplayObject;
      cpu.edx = m.message;
      cpu.ebx = m.wparam;
      cpu.ecx = m.lparam;
      call_stdcall(cpu, handler, kKitEntryAddress, {0});
      cpu = saved;
    }
  }
  size_t sound_count(uint32_t id) const {
    size_t n = 0;
    for (uint32_t s : sounds) n += s == id;
    return n;
  }

  double host_ms = 0;
  GuestScratch scratch_{0x600000};
  uint32_t palette_ = 0;
  uint8_t shade_ = 0;
};

// The pointer over the track picture opens Control Central's track item; in the track selection
// it rests on the art variant toggle, which Esc does not undo.
constexpr const char* kCcsHeldEnter =
    "400 down 0x0D\n"  "1400 up 0x0D\n"    // Enter, held a second: into the track selection
    "2400 down 0x1B\n" "2440 up 0x1B\n"    // Esc: back to Control Central
    "3600 down 0x1B\n" "3640 up 0x1B\n";   // Esc: Control Central ends

TEST_F(CcScreensTest, EnterHeldFromControlCentralDoesNotActOnTheTrackSelection) {
  mouse_at = {{4, {440, 270}}, {150, {100, 400}}};
  script(kCcsHeldEnter, 6);
  limit = 20000;
  run();
  EXPECT_EQ(count("load art/trk2.fsh"), 1u) << "the track selection ran, with its own picture";
  EXPECT_EQ(count("load trk2.cub"), 1u);
  EXPECT_EQ(guest_r32(kTrackArtVariants + 4 * 2), 1u) << "the held Enter did not toggle the art variant";
  EXPECT_EQ(setting(kRsTrack), 2);
  EXPECT_EQ(count("load cube.dat"), 2u) << "Control Central built again after it";
  EXPECT_EQ(count("fade_in"), 3u) << "Control Central, the track selection, Control Central again";
  EXPECT_EQ(count("click"), 1u) << "the click feedback of Control Central's Enter alone: the held Enter activated "
                                   "nothing in the track selection, not even the feedback of no item";
}

// The car showcase opened by Enter on the car panel starts on its movie button: an Enter held
// over from Control Central must not play the movie, a fresh one does.
TEST_F(CcScreensTest, EnterHeldIntoTheShowcaseDoesNotPlayTheMovieAFreshOneDoes) {
  struct Case {
    const char* what;
    const char* keys;
    size_t entries;
    size_t movies;
  };
  const Case cases[] = {
      {"held", kCcsHeldEnter, 6, 0},
      {"fresh", "400 down 0x0D\n"  "440 up 0x0D\n"    // Enter: the car showcase
                "1600 down 0x0D\n" "1640 up 0x0D\n"   // Enter there, on the movie button
                "2400 down 0x1B\n" "2440 up 0x1B\n"
                "3600 down 0x1B\n" "3640 up 0x1B\n",
       8, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    contract_fake(kFePlayMovieContract, [this](GuestCpuState& c) {
      log.push_back("movie " + read(c.eax));
      fe_play_movie_answer(c);
    });
    guest_w16(kMovieSetting, 1);
    guest_w16(kShowcaseSpotX + 2 * kShowcaseItemMovie, 376);  // the movie button's spot, inside it
    guest_w16(kShowcaseSpotY + 2 * kShowcaseItemMovie, 265);
    mouse_at = {{4, {item_x[1], item_y[1]}}, {150, {376, 265}}};  // the car's picture, then the movie button
    script(k.keys, k.entries);
    limit = 30000;
    run();
    EXPECT_EQ(count("load show/CAR3.fsh"), 1u) << "the showcase ran";
    EXPECT_EQ(count("movie CAR3.tgv"), k.movies);
    EXPECT_EQ(count("fade_in"), 3u + k.movies) << "Control Central, the showcase (again after a movie), Control Central";
  }
}

TEST_F(CcScreensTest, AFreshEnterInTheTrackSelectionTogglesTheVariantAndEscKeepsIt) {
  mouse_at = {{4, {440, 270}}, {150, {100, 400}}};
  script("400 down 0x0D\n"  "440 up 0x0D\n"     // Enter: into the track selection
         "1600 down 0x0D\n" "1640 up 0x0D\n"    // Enter there, over the toggle
         "2400 down 0x1B\n" "2440 up 0x1B\n"
         "3600 down 0x1B\n" "3640 up 0x1B\n",
         8);
  limit = 20000;
  run();
  EXPECT_EQ(count("load art/trk2.fsh"), 1u);
  EXPECT_EQ(guest_r32(kTrackArtVariants + 4 * 2), 2u) << "the toggle acted and Esc kept it";
  EXPECT_EQ(setting(kRsTrack), 2);
}


TEST_F(CcScreensTest, TheFactsPageOpenedFromTheTrackSelectionShowsTheTracksRecords) {
  // Track 2's first record table: one entry at its top.
  const uint32_t entry = track_record(2) + kTrTopTen;
  guest_string_write(entry + kReName, "KESTI");
  guest_w32(entry + kReCar, 5);
  guest_w32(entry + kReEntered, 1);
  guest_w32(entry + kReTime, 5000);
  guest_w32(entry + kReRaceType, 1);
  // Control Central's track item, then in the track selection the facts item, Enter there; Esc
  // out of the facts page, the track selection and Control Central.
  mouse_at = {{4, {440, 270}}, {150, {560, 450}}};
  script("400 down 0x0D\n"  "440 up 0x0D\n"
         "1600 down 0x0D\n" "1640 up 0x0D\n"
         "2800 down 0x1B\n" "2840 up 0x1B\n"
         "4000 down 0x1B\n" "4040 up 0x1B\n"
         "5200 down 0x1B\n" "5240 up 0x1B\n",
         10);
  limit = 30000;
  run();
  EXPECT_EQ(count("load art/trk2.fsh"), 2u) << "the track selection, and again after the facts page";
  EXPECT_EQ(count("fitted KESTI"), 1u) << "the facts page drew the record's name";
  bool time_shown = false, car_shown = false;
  for (const Text& t : texts) {
    time_shown = time_shown || t.text == "1:23.3";
    car_shown = car_shown || t.text == "car5";
  }
  EXPECT_TRUE(time_shown) << "5000 ticks as minutes, seconds and tenths";
  EXPECT_TRUE(car_shown);
  EXPECT_EQ(count("fade_in"), 5u) << "Control Central, the track selection, the facts page, the track selection, Control Central";
  EXPECT_EQ(setting(kRsTrack), 2);
}

TEST_F(CcScreensTest, TheOptionsItemOpensTheRealOptionsHubAndEscComesBack) {
  guest_w16(kLinkWatchOnly, 1);  // on item 5, which the stand-in image's table makes the options
  script("400 down 0x0D\n"  "440 up 0x0D\n"     // Enter: the options hub
         "1600 down 0x1B\n" "1640 up 0x1B\n"    // Esc there
         "2800 down 0x1B\n" "2840 up 0x1B\n",   // Esc: Control Central ends
         6);
  limit = 30000;
  run();
  EXPECT_EQ(count("load opt.shp"), 1u) << "the options hub loaded its shape file";
  EXPECT_EQ(count("load opt.cub"), 1u);
  EXPECT_EQ(count("load ccmain.shp"), 2u) << "Control Central built again after the hub";
  EXPECT_EQ(count("fade_in"), 3u);
}

TEST_F(CcScreensTest, TheCreditsOpenedFromTheHubStartTheirMusicAtTheHubsCallAndEscLeavesThem) {
  guest_w16(kLinkWatchOnly, 1);
  std::vector<uint32_t> music_from;
  // The music start, recorded (beyond its contract, which covers the music held off: nothing plays).
  contract_fake(kFeMusicStartContract, [this, &music_from](GuestCpuState& c) {
    log.push_back("music_start");
    music_from.push_back(guest_return_address(c));
  });
  mouse_at = {{150, {320, 66 + 40 * 7}}};  // in the hub, over the credits item
  script("400 down 0x0D\n"  "440 up 0x0D\n"     // Enter: the options hub
         "1600 down 0x0D\n" "1640 up 0x0D\n"    // Enter on the credits
         "2800 down 0x1B\n" "2840 up 0x1B\n"    // Esc: the credits end early
         "4000 down 0x1B\n" "4040 up 0x1B\n"    // Esc: the hub
         "5200 down 0x1B\n" "5240 up 0x1B\n",   // Esc: Control Central ends
         10);
  limit = 40000;
  run();
  EXPECT_EQ(count("load opt.shp"), 1u) << "the hub keeps its pictures across the credits";
  EXPECT_EQ(count("load cred.shp"), 1u) << "the credits loaded their pictures";
  EXPECT_EQ(drawn_count("cred.shp:pg1"), 1u) << "the first page shown, then Esc";
  EXPECT_EQ(drawn_count("cred.shp:pg2"), 0u);
  ASSERT_FALSE(music_from.empty());
  EXPECT_NE(std::find(music_from.begin(), music_from.end(), kSiteCreditsMusic), music_from.end())
      << "the credits music started from the hub's own call";
}

TEST_F(CcScreensTest, TheCarPanelOpensTheRealShowcaseOnThePlayersCarAndEscComesBack) {
  mouse_at = {{4, {item_x[1], item_y[1]}}};  // the car's picture
  script("400 down 0x0D\n"  "440 up 0x0D\n"     // Enter: the car showcase
         "1600 down 0x1B\n" "1640 up 0x1B\n"    // Esc there
         "2800 down 0x1B\n" "2840 up 0x1B\n",   // Esc: Control Central ends
         6);
  limit = 30000;
  run();
  EXPECT_EQ(count("load show/CAR3.fsh"), 1u) << "the showcase loaded the player's car's pictures";
  EXPECT_EQ(setting(kRsCarChoice), 3);
  EXPECT_EQ(count("fade_in"), 3u) << "Control Central, the showcase, Control Central";
}

}  // namespace

namespace {

// A click on the opponent panel lends the opponent's car to the real showcase; the player's own car
// word comes back, the opponent word takes the car the showcase left.
TEST_F(CcScreensTest, AClickOnTheOpponentPanelOpensTheRealShowcaseOnTheOpponentsCar) {
  set(kRsRaceType, 2);  // applied in the first pass: the opponent word becomes the mark 8
  at_tick[50] = [] { guest_w16(rs(kRsOpponentCar), 5); };
  mouse_at = {{4, {450, 110}}};
  click(100);
  script("1600 down 0x1B\n" "1640 up 0x1B\n"    // Esc in the showcase
         "2800 down 0x1B\n" "2840 up 0x1B\n",   // Esc: Control Central ends
         4);
  limit = 30000;
  run();
  EXPECT_EQ(count("load show/CAR5.fsh"), 1u) << "the showcase loaded the opponent's car's pictures";
  EXPECT_EQ(setting(kRsCarChoice), 3) << "the player's own car word back";
  EXPECT_EQ(setting(kRsOpponentCar), 5);
  EXPECT_EQ(count("fade_in"), 3u) << "Control Central, the showcase, Control Central";
}

// An opponent word of 9 (what race type 0 leaves, and the track screens may) is a car the showcase
// has no pictures for: it takes the music down, says so in the log and returns at once; Control
// Central is shown again.
TEST_F(CcScreensTest, AClickOnTheOpponentPanelWithNoOpponentCarLeavesTheShowcaseAtOnce) {
  set(kRsRaceType, 2);
  at_tick[50] = [] { guest_w16(rs(kRsOpponentCar), 9); };
  mouse_at = {{4, {450, 110}}};
  click(100);
  script("2800 down 0x1B\n" "2840 up 0x1B\n", 2);  // Esc: Control Central ends
  limit = 30000;
  CapturedLog captured;
  run();
  EXPECT_EQ(setting(kRsOpponentCar), 9);
  EXPECT_NE(captured.text().find("car showcase: car choice 9 has no pictures"), std::string::npos);
  for (const std::string& entry : log) EXPECT_EQ(entry.rfind("load show/", 0), std::string::npos) << entry;
  EXPECT_EQ(setting(kRsCarChoice), 3);
  EXPECT_EQ(count("fade_in"), 2u) << "Control Central, and again after the showcase, which never faded in";
  EXPECT_EQ(count("music_fade"), 2u) << "Control Central's before the showcase, the showcase's own";
  EXPECT_EQ(count("menu_music"), 1u) << "Control Central's menu music after it";
}

// A click on the track picture, the car picture or the options item opens its real screen as
// Enter does; Esc there and Esc again end Control Central.
TEST_F(CcScreensTest, AClickOnTheTrackCarOrOptionsPanelOpensItsRealScreen) {
  struct Case {
    const char* what;
    std::pair<int32_t, int32_t> mouse;
    bool watch_only;  // the options item is item 5 of the stand-in image's table
    const char* loaded;
  };
  const Case cases[] = {
      {"the track panel", {440, 270}, false, "load art/trk2.fsh"},
      {"the car panel", {item_x[1], item_y[1]}, false, "load show/CAR3.fsh"},
      {"the options item", {item_x[5], item_y[5]}, true, "load opt.shp"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    if (k.watch_only) guest_w16(kLinkWatchOnly, 1);
    mouse_at = {{4, k.mouse}, {150, {100, 400}}};
    click(100);
    script("2400 down 0x1B\n" "2440 up 0x1B\n"    // Esc: back to Control Central
           "3600 down 0x1B\n" "3640 up 0x1B\n",   // Esc: Control Central ends
           4);
    limit = 30000;
    run();
    EXPECT_EQ(count(k.loaded), 1u);
    EXPECT_EQ(count("fade_in"), 3u) << "Control Central, the screen, Control Central again";
    EXPECT_EQ(setting(kRsTrack), 2);
    EXPECT_EQ(setting(kRsCarChoice), 3);
  }
}

}  // namespace

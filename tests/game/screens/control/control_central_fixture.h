#pragma once
// Control Central with its callees recorded. The settings routines, the tick counter routines, the
// mouse hit test, the key tables and the link routines (which do nothing outside linked play) are
// real; the screens it opens stand in through their contracts; drawing is logged by shape name.
// Time passes in steps of one tick, each applying the scripts of the new tick (menu keys, held
// letters, mouse position, buttons): at the pointer wake and the key reading before it (once a
// pass each), at every present (its vertical blank), and at the service ticks and music pumps of
// the screen's own waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/car/car_drivetrain.h"
#include "game/car/car_plan_fields.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/frontend/fe_title.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/session/link_session.h"
#include "game/race/race_results.h"
#include "game/race/race_results_neighbours.h"
#include "game/screens/control/control_central.h"
#include "game/screens/control/control_neighbours.h"
#include "game/screens/control/control_screens.h"
#include "game/screens/control/control_settings.h"
#include "game/screens/control/control_words.h"
#include "game/sound/music/snd_music_choice.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/results_contracts.h"
#include "tests/kit/contracts/control_contracts.h"
#include "tests/kit/contracts/link_leave_contracts.h"
#include "tests/kit/contracts/title_contracts.h"
#include "tests/kit/contracts/menu_service_contracts.h"
#include "tests/kit/guest_test.h"

class ControlCentralTest : public GuestTest {
 protected:
  static constexpr uint32_t kStrings = 0x3200000;     // the stand-in image's names
  static constexpr uint32_t kArchives = 0x3000000;    // one id per loaded file
  static constexpr uint32_t kBitmaps = 0x3400000;
  static constexpr uint32_t kCube = 0x3500000;
  static constexpr uint32_t kScreenImage = 0x3600000;
  static constexpr uint32_t kLetterScan0 = 0x10;      // A..Z at scan codes 0x10..0x29
  // Code addresses of the stand-in image's blocks: the test's own, for table entries that name
  // no block of the screen.
  static constexpr uint32_t kForeignBlock = 0x4ACE40;

  void SetUp() override {
    GuestTest::SetUp();
    reset_records();
    install_routines(control_routines, control_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);
    install_routines(controls_routines, controls_routine_count);
    install_routines(crt_io_routines, crt_io_routine_count);
    install_routines(link_session_routines, link_session_routine_count);
    for (uint32_t i = 0; i < 26; ++i) guest_w8(kKeyTables + kLetterScan0 + i, static_cast<uint8_t>('A' + i));
    write_image();
    fakes();
    guest_w32(kCursorX, 320);
    guest_w32(kCursorY, 470);  // over nothing
    guest_w16(kMenuPointerVisible, 1);
    guest_w32(kRaceHosting, 1);  // as the play mode screen leaves it
  }

  void reset_records() {
    next_string = kStrings;
    bitmaps_made = 0;
    files.clear();
    shapes.clear();
    keys.clear();
    letters.clear();
    mouse_at.clear();
    buttons_at.clear();
    at_tick.clear();
    on_tick = nullptr;
    buttons = 0;
    waiting = false;
    after_wake = false;
    log.clear();
    draws.clear();
    sounds.clear();
    freed.clear();
    asked.clear();
    moves.clear();
    texts.clear();
    frames.clear();
    colour = 0;
    answer = 1;
    char_width = 10;
    seen = shown = track_seen = -99;
    option_ticks.clear();
  }

  // ---- the stand-in program image ----
  uint32_t next_string = kStrings;
  uint32_t str(const std::string& s) {
    const uint32_t a = next_string;
    guest_string_write(a, s.c_str());
    next_string += static_cast<uint32_t>(s.size()) + 1;
    return a;
  }
  void names(uint32_t table, uint32_t n, const std::string& prefix) {
    for (uint32_t i = 0; i < n; ++i) guest_w32(table + 4 * i, str(prefix + std::to_string(i)));
  }
  // Codes as the image stores them: each letter plus `offset`.
  static void code(uint32_t at, const std::string& letters, int offset) {
    for (size_t i = 0; i < letters.size(); ++i)
      guest_w8(at + static_cast<uint32_t>(i), static_cast<uint8_t>(letters[i] + offset));
    guest_w8(at + static_cast<uint32_t>(letters.size()), 0);
  }
  static constexpr const char* kCodeLetters[8] = {"MIRROR", "RALLY", "SHOVE", "BOOST", "BONUSTRAC", "SPECIALCA",
                                                  "FLAGS", "LEVELUPXY"};
  static constexpr uint32_t kCodeAt[8] = {0x4BAF44, 0x4BAF4B, 0x4BAF54, 0x4BAF79,
                                          0x4BAF5C, 0x4BAF68, 0x4BAF73, 0x4BAF85};
  void write_codes(int offset) {
    for (uint32_t i = 0; i < 8; ++i) code(kCodeAt[i], kCodeLetters[i], offset);
    code(kExtraTrackCode.code, "KESTO", offset);
  }

  // The tables of code blocks of the stand-in image: the accept table by item, the highlight
  // tables, and the navigation the test names.
  void write_tables() {
    const uint32_t highlight[10] = {0x434595, 0x43466A, 0x4346DB, 0x43474D, 0x4347B5,
                                    0x4347C3, 0x4347D0, 0x4347DE, 0x4347FB, 0x434607};
    const uint32_t highlight2[10] = {0x434C88, 0x434C88, 0x434C88, 0x434C88, 0x434C04,
                                     0x434C20, 0x434C12, 0x434C2E, 0x434C88, 0x434C3C};
    const uint32_t accept[10] = {0x435215, 0x43561F, 0x435A0D, 0x4358C2, 0x435DF6,
                                 0x435B3E, 0x435CF7, 0x435C7C, 0x4360BC, 0x43518C};
    // Up and Down: a column 0 / 1 / 2 / 3 / 4 and the bottom row.
    const uint32_t up[10] = {0x436285, 0x43648E, 0x436237, 0x43635C, 0x43644E,
                             0x4363BD, 0x43664C, 0x436A9C, 0x436FD0, 0x4363F1};
    const uint32_t down[10] = {0x43641C, 0x436312, 0x43645D, 0x436687, 0x43635C,
                               0x436308, 0x4365F7, 0x436B5F, 0x436FD0, 0x436237};
    const uint32_t right[9] = {0x4366F1, 0x436868, 0x43698D, 0x43658A, 0x436A9C, 0x436ABA, 0x436BA5, 0x436FD0, 0x436FD0};
    const uint32_t left[9] = {0x436BED, 0x436D5F, 0x436E7B, 0x436A2F, 0x436BA5, 0x436AEA, 0x4369FD, 0x43664C, 0x436FD0};
    for (uint32_t i = 0; i < 10; ++i) {
      guest_w32(kCcHighlightTable + 4 * i, highlight[i]);
      guest_w32(kCcHighlight2Table + 4 * i, highlight2[i]);
      guest_w32(kCcAcceptTable + 4 * i, accept[i]);
      guest_w32(kCcUpTable + 4 * i, up[i]);
      guest_w32(kCcDownTable + 4 * i, down[i]);
    }
    for (uint32_t i = 0; i < 9; ++i) {
      guest_w32(kCcRightTable + 4 * i, right[i]);
      guest_w32(kCcLeftTable + 4 * i, left[i]);
    }
    guest_w32(kCcRightTable + 4 * 5, kForeignBlock);  // item 5's Right runs the image's own code
  }

  void write_image() {
    names(kCcTrackNames, kCcTrackNameCount, "trk");
    names(kCcMirroredNames, kCcVariantNameCount, "mir");
    names(kCcRallyNames, kCcVariantNameCount, "ral");
    names(kCcCarNames, kCcCarNameCount, "car");
    names(kCcOpponentNames, kCcCarNameCount, "opp");
    names(kCcRaceTypeNames, kCcRaceTypeNameCount, "rty");
    for (uint32_t i = 0; i < 8; ++i) guest_w32(kCcBarColours + 4 * i, 0x40 + i);
    for (uint32_t i = 0; i < 4; ++i) {
      guest_w32(kCcBarLeft + 4 * i, 160 * i + 4);
      guest_w32(kCcBarWidth + 4 * i, 150);
    }
    for (uint32_t i = 0; i < 10; ++i) {
      guest_w16(kCcItemX + 2 * i, static_cast<uint16_t>(item_x[i]));
      guest_w16(kCcItemY + 2 * i, static_cast<uint16_t>(item_y[i]));
    }
    for (uint32_t t = 0; t < 9; ++t) guest_w16(kTrackDefaultCars + 2 * t, static_cast<uint16_t>(t % 8));
    guest_string_write(kCcPicturePattern, "%s%s");
    guest_string_write(kCcPicturePattern2, "%s%s");
    guest_string_write(kCcPictureEnding, ".shp");
    guest_string_write(kCcGroupPatterns[0], "%sgrpa");
    guest_string_write(kCcGroupPatterns[1], "%sgrpb");
    guest_string_write(kCcGroupPatterns[2], "%sgrpc");
    guest_string_write(kCcIntroPattern, "in%d");
    guest_string_write(path_entry(5), "art/");
    // Four-letter shape names where the screen uses them by address.
    const std::pair<uint32_t, const char*> shape_names[] = {
        {kCcPaletteShape, "!pal"}, {kCcBackground, "back"},  {kCcRaceBlocked, "rblk"}, {kCcLinkedOnly, "lonl"},
        {kCcChatMark, "chat"},     {kCcPanelFree, "pfre"},   {kCcPanelNetwork, "pnet"}, {kCcPanelOther, "poth"},
        {kCcBarBackground, "bar!"}, {kCcPictureShape, "pict"}, {kCcSeriesMark, "sers"}, {kCcRaceItem, "race"},
        {0x4AF928, "o0hl"},        {0x4AF930, "o0lf"},       {0x4AF938, "o0rt"},       {0x4AF958, "c1hl"},
        {0x4AF960, "c1lf"},        {0x4AF968, "c1rt"},       {0x4AF970, "t2hl"},       {0x4AF978, "t2lf"},
        {0x4AF980, "t2rt"},        {0x4AF988, "r3hl"},       {0x4AF990, "r3lf"},       {0x4AF998, "r3rt"},
        {0x4AF940, "kfre"},        {0x4AF948, "knet"},       {0x4AF950, "koth"},       {0x4AF9A0, "i4hl"},
        {0x4AF9A8, "i5hl"},        {0x4AF9B0, "i7hl"},
    };
    for (const auto& [a, s] : shape_names) guest_string_write(a, s);
    guest_string_write(kCcMainArt, "ccmain.shp");
    guest_string_write(kCcCubeFile, "cube.dat");
    guest_string_write(kCcLinkedArt, "cclink.shp");
    guest_string_write(kCcShowcaseMusic, "show.mus");
    write_codes(1);
    write_tables();
    guest_w32(kMenuScreenBitmap, next_bitmap());
  }

  // ---- fakes ----
  uint32_t bitmaps_made = 0;
  uint32_t next_bitmap() {
    const uint32_t b = kBitmaps + 0x100 * bitmaps_made++;
    guest_w32(b + kControlBitmapImage, kScreenImage + b - kBitmaps);
    return b;
  }
  std::vector<std::string> files;          // loaded archives by id - kArchives / 0x1000
  std::string file_of(uint32_t archive) const {
    const uint32_t k = (archive - kArchives) / 0x1000;
    return archive >= kArchives && k < files.size() ? files[k] : "?";
  }
  uint32_t load(const std::string& name) {
    files.push_back(name);
    log.push_back("load " + name);
    return kArchives + 0x1000 * static_cast<uint32_t>(files.size() - 1);
  }
  struct Shape {
    std::string file, name;
  };
  std::vector<Shape> shapes;  // shape_find answers 0x3800000 + index
  static std::string read(uint32_t a) {
    std::string s;
    for (uint32_t i = 0; i < 200; ++i) {
      const uint8_t ch = guest_r8(a + i);
      if (ch == 0) break;
      s.push_back(static_cast<char>(ch));
    }
    return s;
  }
  std::string drawn(uint32_t image) const {
    if (image >= 0x3800000 && image - 0x3800000 < shapes.size()) {
      const Shape& s = shapes[image - 0x3800000];
      return s.file + ":" + s.name;
    }
    if (image >= kScreenImage && image < kScreenImage + 0x10000) return "bitmap " + std::to_string((image - kScreenImage) / 0x100);
    return "?";
  }

  // A recorded call, answered as the routine's contract has it where the kit gives an answer.
  void record(uint32_t address, const std::string& name) {
    void (*reply)(GuestCpuState&) = nullptr;
    if (address == kFeFadeIn) reply = fe_fade_in_answer;
    if (address == kFeCursorDraw) reply = fe_cursor_draw_answer;
    if (address == kKeyFlush) reply = key_flush_answer;
    if (address == kRaceResetSeries) reply = race_reset_series_answer;
    if (address == kFeTitleSequence) reply = fe_title_sequence_answer;
    if (address == kFeShowPicture) reply = [](GuestCpuState& c) { fe_show_picture_answer(c, 0); };
    if (address == kLinkLeaveGame) reply = link_leave_game_answer;
    listed_fake(address, [this, name, reply](GuestCpuState& c) {
      log.push_back(name);
      if (reply != nullptr) reply(c);
    });
  }

  void fakes() {
    const std::pair<uint32_t, const char*> logged[] = {
        {kFePaletteClear, "palette_clear"}, {kFeFadeIn, "fade_in"},        {kFeFadeOut, "fade_out"},
        {kFeSoundsLoad, "sounds_load"},     {kFeSoundsFree, "sounds_free"}, {kFeMusicPrebuffer, "prebuffer"},
        {kFePointerHide, "pointer_hide"},   {kFeCursorDraw, "cursor"},      {kFeMouseNotePosition, "note_mouse"},
        {kGfxBeginBack, "begin_back"},      {kGfxPresent, "present"},       {kSysPrePresentNop, "-"},
        {kPalBuildInverseCube, "build_cube"}, {kPalFreeInverseCube, "free_cube"}, {kKeyFlush, "flush"},
        {kTextInitColours, "text_colours"}, {kFeMusicFadeOut, "music_fade"},
        {kFeMusicClose, "music_close"},     {kSndPlayMenuMusic, "menu_music"}, {kFeClearScreens, "clear_screens"},
        {kLinkDropPlayer, "drop"},      {kRaceResetSeries, "reset_series"},
        {kTickService, "-"},  {kFeMusicStart, "music_start"},
    };
    for (const auto& [a, n] : logged) record(a, n);
    listed_fake(kFeMusicPump, [this](GuestCpuState&) {
      if (waiting) advance();
    });
    listed_fake(kTickService, [this](GuestCpuState&) { advance(); });
    listed_fake(kMenuPopupDraw, [this](GuestCpuState& c) {
      log.push_back("popup_draw");
      asked.push_back(c.eax);
      waiting = true;
    });
    listed_fake(kFePointerWake, [this](GuestCpuState&) {
      waiting = false;
      advance();
      after_wake = true;
    });
    listed_fake(kFeMouseSetPosition, [this](GuestCpuState& c) {
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
      moves.push_back({static_cast<int32_t>(c.eax), static_cast<int32_t>(c.edx)});
    });
    listed_fake(kFePlaySound, [this](GuestCpuState& c) { sounds.push_back(c.eax & 0xFFFF); });
    listed_fake(kGfxPresent, [this](GuestCpuState&) {
      log.push_back("present");
      advance();  // the present waits for the vertical blank
    });
    listed_fake(kFeApplyCarOptions, [this](GuestCpuState& c) {
      log.push_back("car_options");
      option_ticks.push_back(now());
      fe_apply_car_options_answer(c);
    });
    listed_fake(kFePointerPoll, [this](GuestCpuState& c) { c.eax = buttons; });
    // The pass's first reading (the repeat's) takes a tick; the one after the wake is read at once.
    listed_fake(kMenuReadKey, [this](GuestCpuState& c) {
      if (!after_wake) advance();
      after_wake = false;
      c.eax = at(keys);
    });
    listed_fake(kFeClickFeedback, [this](GuestCpuState&) {
      log.push_back("click");
      guest_w32(kTickDeadline, guest_r32(kTickCounter) + kCcIdleTicks);
    });
    listed_fake(kFeLoadShapeFile, [this](GuestCpuState& c) { c.eax = load(read(c.eax)); });
    listed_fake(kShapeLoad, [this](GuestCpuState& c) { c.eax = load(read(guest_r32(c.esp + 4))); });
    listed_fake(kFeLoadFile, [this](GuestCpuState& c) {
      log.push_back("load " + read(c.eax));
      c.eax = kCube;
    });
    listed_fake(kMemFree, [this](GuestCpuState& c) { freed.push_back(guest_r32(c.esp + 4)); });
    listed_fake(kShapeFind, [this](GuestCpuState& c) {
      shapes.push_back({file_of(guest_r32(c.esp + 4)), read(guest_r32(c.esp + 8))});
      c.eax = 0x3800000 + static_cast<uint32_t>(shapes.size() - 1);
    });
    listed_fake(kShapeDrawPlaced, [this](GuestCpuState& c) { draws.push_back(drawn(guest_r32(c.esp + 4))); });
    listed_fake(kShapeDrawKeyedPlaced, [this](GuestCpuState& c) {
      draws.push_back("keyed " + drawn(guest_r32(c.esp + 4)));
    });
    listed_fake(kGfxBegin, [this](GuestCpuState& c) {
      draws.push_back("begin " + std::to_string((guest_r32(c.esp + 4) - kBitmaps) / 0x100));
    });
    listed_fake(kBmpCreate, [this](GuestCpuState& c) {
      log.push_back("bmp_create " + std::to_string(guest_r32(c.esp + 4)) + "x" + std::to_string(guest_r32(c.esp + 8)));
      c.eax = next_bitmap();
    });
    listed_fake(kBmpDestroy, [this](GuestCpuState&) { log.push_back("bmp_destroy"); });
    listed_fake(kFePaletteLoad);
    listed_fake(kFontTextWidth, [this](GuestCpuState& c) {
      c.eax = char_width * static_cast<uint32_t>(read(guest_r32(c.esp + 4)).size());
    });
    listed_fake(kTextSelectColour, [this](GuestCpuState& c) { colour = c.eax; });
    listed_fake(kTextDrawShadowed, [this](GuestCpuState& c) {
      texts.push_back({read(c.eax), static_cast<int32_t>(c.edx), static_cast<int32_t>(c.ebx), colour});
    });
    listed_fake(kRasterDrawRectOutline, [this](GuestCpuState& c) {
      frames.push_back({static_cast<int32_t>(guest_r32(c.esp + 4)), static_cast<int32_t>(guest_r32(c.esp + 8)),
                        static_cast<int32_t>(guest_r32(c.esp + 12)), static_cast<int32_t>(guest_r32(c.esp + 16)),
                        guest_r32(c.esp + 20)});
    });
    popup = &contract_fake(kMenuPopupChooseContract, [this](GuestCpuState& c) {
      asked.push_back(c.eax);
      menu_popup_choose_answer(c, answer);
    });
    foreign = &fake_routine(kForeignBlock);  // the image's own code a table may name
    showcase = &contract_fake(kScrCarShowcaseContract);
    track_select = &contract_fake(kScrTrackSelectContract);
    options = &contract_fake(kScrOptionsContract, options_hub_answer);
    standings = &contract_fake(kScrSeriesStandingsContract);
    chat = &contract_fake(kScrLinkChatContract);
    race_event = &contract_fake(kGameRunRaceEventContract, [this](GuestCpuState&) { log.push_back("race_event"); });
  }

  // ---- the driven clock and the scripts ----
  bool waiting = false;  // a wait of the screen's own: its music pumps move the clock
  bool after_wake = false;
  std::map<uint32_t, uint32_t> keys;                           // menu key from tick t
  std::map<uint32_t, std::string> letters;                     // letters held from tick t ("" none)
  std::map<uint32_t, std::pair<int32_t, int32_t>> mouse_at;    // mouse position from tick t
  std::map<uint32_t, uint32_t> buttons_at;                     // buttons from tick t
  std::map<uint32_t, std::function<void()>> at_tick;           // anything else at tick t
  uint32_t buttons = 0;
  uint32_t limit = 60000;

  static uint32_t now() { return guest_r32(kTickCounter); }
  static uint32_t at(const std::map<uint32_t, uint32_t>& script) {
    auto it = script.upper_bound(now());
    return it == script.begin() ? 0 : std::prev(it)->second;
  }
  void advance() {
    guest_w32(kTickCounter, now() + 1);
    if (now() > limit) throw std::runtime_error("a screen that never ends");
    const uint32_t t = now();
    if (auto l = letters.find(t); l != letters.end()) {
      for (uint32_t i = 0; i < 26; ++i) guest_w8(kKeyStateTable + kLetterScan0 + i, 0);
      for (char ch : l->second) guest_w8(kKeyStateTable + kLetterScan0 + static_cast<uint32_t>(ch - 'A'), 1);
    }
    if (auto m = mouse_at.find(t); m != mouse_at.end()) {
      guest_w32(kCursorX, static_cast<uint32_t>(m->second.first));
      guest_w32(kCursorY, static_cast<uint32_t>(m->second.second));
    }
    if (auto b = buttons_at.find(t); b != buttons_at.end()) buttons = b->second;
    if (auto f = at_tick.find(t); f != at_tick.end()) f->second();
    if (on_tick) on_tick();
  }
  std::function<void()> on_tick;  // runs at every tick (a host step, for the host's key path)
  // Letters typed from tick t on, each held three ticks and released three ticks before the next.
  // A code just completed, or one left part-matched, takes the next letter to start again: tests
  // type a Q between codes.
  uint32_t type(uint32_t t, const std::string& word) {
    for (char ch : word) {
      letters[t] = std::string(1, ch);
      letters[t + 3] = "";
      t += 6;
    }
    return t;
  }
  // A menu key pressed at tick t and held for three ticks (a pass takes one or two).
  void press(uint32_t t, uint32_t key) {
    keys[t] = key;
    keys[t + 3] = 0;
  }

  // A left click at tick t, the button held for three ticks.
  void click(uint32_t t) {
    buttons_at[t] = 1;
    buttons_at[t + 3] = 0;
  }

  // Runs Control Central; checks the registers it keeps.
  uint32_t run() {
    cpu.ebx = 0xB0B0B0B0;
    cpu.ecx = 0xC0C0C0C0;
    cpu.edx = 0xD0D0D0D0;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB9B9B9B9;
    const uint32_t esp = cpu.esp;
    const uint32_t r = call_routine(kScrControlCentral, {});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u);
    EXPECT_EQ(cpu.ebp, 0xB9B9B9B9u);
    return r;
  }
  // Leaves with Esc at tick t (no event under way).
  void leave_at(uint32_t t) { press(t, kMenuKeyEsc); }

  size_t count(const std::string& what) const {
    size_t n = 0;
    for (const std::string& s : log) n += s == what;
    return n;
  }
  size_t drawn_count(const std::string& what) const {
    size_t n = 0;
    for (const std::string& s : draws) n += s == what;
    return n;
  }
  static int16_t word(uint32_t a) { return guest_rs16(a); }
  static int16_t setting(uint32_t offset) { return guest_rs16(rs(offset)); }
  static void set(uint32_t offset, int32_t v) { guest_w16(rs(offset), static_cast<uint16_t>(v)); }
  // Linked play with `n` players; `master` and `host` the link master flag and the host word.
  static void link(int32_t n, bool master, bool host) {
    guest_w16(kLinkModeWord, 1);
    guest_w16(kLinkedPlayerCount, static_cast<uint16_t>(n));
    guest_w32(kRaceHosting, master ? 1 : 0);
    guest_w16(rs(kRsNetworkGame), host ? 1 : 0);
  }

  struct Text {
    std::string text;
    int32_t x, y;
    uint32_t colour;
  };
  struct Frame {
    int32_t x0, y0, x1, y1;
    uint32_t colour;
  };
  std::vector<std::string> log, draws;
  std::vector<uint32_t> sounds, freed, asked;
  std::vector<std::pair<int32_t, int32_t>> moves;
  std::vector<Text> texts;
  std::vector<Frame> frames;
  uint32_t colour = 0, answer = 1, char_width = 10;
  int16_t seen = -99, shown = -99, track_seen = -99;
  std::vector<uint32_t> option_ticks;  // ticks of the car option calls
  FakeRoutine *popup = nullptr, *foreign = nullptr, *showcase = nullptr, *track_select = nullptr,
              *options = nullptr, *standings = nullptr, *chat = nullptr, *race_event = nullptr;
  static constexpr int32_t item_x[10] = {480, 170, 440, 210, 56, 229, 400, 571, 320, 430};
  static constexpr int32_t item_y[10] = {150, 200, 320, 350, 453, 453, 455, 453, 240, 232};
};

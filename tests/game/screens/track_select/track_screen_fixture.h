#pragma once
// The track screens' fixture: the two screens, the tick routines, the C run-time, the menu-key
// reader over the controls' key-state table, the shape look-up, the car options, the hot-spot
// test and the palette loads run for real; the drawing, loading, music and speech routines are
// contract fakes that log what they are given, in one ordered log. Stand-in data of the game's
// image: every table and text the screens read, one shape archive per track (with its own palette
// and every shape the screens draw), records for the facts page.
//
// Time: each music pump (once a pass) moves the tick counter on by one and applies the scripts of
// that tick: held keys (scan codes in the key-state table), the mouse position and its buttons,
// which the poll slot (a routine of the test) reports.
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_format.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/screens/control/control_words.h"
#include "game/screens/track_select/track_select.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/screens_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/guest_test.h"

namespace tracktest {

constexpr uint32_t kArchives = 0x3000000;  // one archive a track, 0x10000 apart
constexpr uint32_t kArchiveBytes = 0x10000;
constexpr uint32_t kCubeBlocks = 0x3100000;
constexpr uint32_t kMenuBitmap = 0x3200000;
constexpr uint32_t kMenuImage = 0x3200100;
constexpr uint32_t kTexts = 0x3300000;  // the tables' texts
constexpr uint32_t kPollHook = 0x401100, kHide2Hook = 0x401110;
constexpr uint32_t kCarChoiceOfTrack[9] = {1, 4, 7, 0, 3, 5, 6, 7, 2};
constexpr int32_t kOtherVariant[9] = {2, 0, 2, 0, 2, 0, 2, 0, 2};

// Scan codes of the menu keys in the fixture's layout.
constexpr uint32_t kTkEsc = 0x01, kTkEnter = 0x1C, kTkSpace = 0x39;
constexpr uint32_t kTkUp = 0x48, kTkDown = 0x50, kTkLeft = 0x4B, kTkRight = 0x4D;

// A point inside each track selection item's spot (items 4..6 by the fixture's segment rows).
struct Point {
  int32_t x, y;
};
constexpr Point kTsInside[10] = {{60, 450}, {225, 450}, {395, 450}, {560, 450}, {500, 110},
                                 {500, 160}, {500, 210}, {100, 360}, {600, 300}, {100, 400}};
constexpr Point kTfInside[5] = {{60, 450}, {225, 450}, {395, 450}, {560, 450}, {320, 200}};

inline std::string track_name(uint32_t t) { return "trk" + std::to_string(t); }
// The first bytes of palette entry i of track t's picture.
inline uint8_t palette_byte(uint32_t t, uint32_t i) { return static_cast<uint8_t>(t * 29 + i * 7 + 1); }

}  // namespace tracktest

class TrackScreenTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    keys.clear();
    mouse.clear();
    buttons.clear();
    log.clear();
    sounds.clear();
    freed.clear();
    shape_names_.clear();
    mouse_x_ = 600;
    mouse_y_ = 300;
    buttons_ = 0;
    install_routines(track_select_routines, track_select_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(sys_util_routines, sys_util_routine_count);
    install_routines(crt_io_routines, crt_io_routine_count);
    install_routines(crt_text_routines, crt_text_routine_count);
    install_routines(gfx_routines, gfx_routine_count);
    install_routines(gfx_shape_routines, gfx_shape_routine_count);
    install_routines(controls_routines, controls_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);
    install_routines(fe_sound_routines, fe_sound_routine_count);
    install_routines(fe_palette_routines, fe_palette_routine_count);
    install_routines(fe_keys_routines, fe_keys_routine_count);
    write_image_data();
    install_fakes();
  }

  // ---- the scripts ----
  std::map<uint32_t, std::set<uint32_t>> keys;  // tick -> scan codes held from then on
  std::map<uint32_t, tracktest::Point> mouse;   // tick -> mouse position from then on
  std::map<uint32_t, uint32_t> buttons;         // tick -> buttons from then on
  uint32_t tick_limit = 100000;

  // ---- what the fakes saw, in order ----
  std::vector<std::string> log;
  std::vector<uint32_t> sounds;
  std::vector<uint32_t> freed;

  // ---- helpers ----
  static uint32_t now() { return guest_r32(kTickCounter); }
  static int16_t setting(uint32_t offset) { return guest_rs16(rs(offset)); }
  static void set_setting(uint32_t offset, int32_t v) { guest_w16(rs(offset), static_cast<uint16_t>(v)); }
  static uint32_t archive_of(uint32_t t) { return tracktest::kArchives + tracktest::kArchiveBytes * t; }
  // The palette of track t's picture as fe_palette_load gives it (even tracks 8-bit, odd 6-bit).
  static std::vector<uint8_t> palette_of(uint32_t t) {
    std::vector<uint8_t> p(kFePaletteBufferBytes);
    for (uint32_t k = 0; k < kFePaletteBufferBytes; ++k) {
      const uint8_t b = tracktest::palette_byte(t, k) & 0x3F;
      p[k] = t % 2 == 0 ? b : static_cast<uint8_t>(b * 4);
    }
    return p;
  }
  static std::vector<uint8_t> guest_bytes(uint32_t a, uint32_t n) {
    std::vector<uint8_t> v(n);
    guest_read(a, v.data(), n);
    return v;
  }
  static uint32_t variant_of(uint32_t t) { return guest_r32(kTrackArtVariants + 4 * t); }
  static std::string text_at(uint32_t a) {
    std::string s;
    while (guest_r8(a) != 0 && s.size() < 200) s += static_cast<char>(guest_r8(a++));
    return s;
  }
  // Calls a screen as Control Central does; checks the registers it keeps and esp.
  uint32_t run_screen(uint32_t address) {
    cpu.ebx = 0xB0B0B0B0;
    cpu.ecx = 0xC0C0C0C0;
    cpu.edx = 0xD0D0D0D0;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB9B9B9B9;
    const uint32_t esp = cpu.esp;
    apply_scripts();
    const uint32_t r = call_routine(address, {});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(cpu.edx, 0xD0D0D0D0u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u);
    EXPECT_EQ(cpu.ebp, 0xB9B9B9B9u);
    return r;
  }
  size_t count(const std::string& line) const {
    size_t n = 0;
    for (const std::string& s : log) n += s == line;
    return n;
  }
  // The log lines starting with `prefix`.
  std::vector<std::string> lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& s : log)
      if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
  }
  // The log from the n-th line equal to `from` up to the next `to` (both included); empty when absent.
  std::vector<std::string> span(const std::string& from, const std::string& to, size_t n = 0) const {
    size_t seen = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i] != from || seen++ != n) continue;
      for (size_t k = i; k < log.size(); ++k)
        if (log[k] == to) return std::vector<std::string>(log.begin() + static_cast<long>(i), log.begin() + static_cast<long>(k) + 1);
      break;
    }
    return {};
  }
  // Presses a key at tick t for one tick.
  void tap(uint32_t t, uint32_t scan) {
    keys[t] = {scan};
    if (keys.count(t + 1) == 0) keys[t + 1] = {};
  }
  // A click of `which` (1 left, 2 right) at tick t, one tick down.
  void click(uint32_t t, uint32_t which = 1) {
    buttons[t] = which;
    if (buttons.count(t + 1) == 0) buttons[t + 1] = 0;
  }

  FakeRoutine* play_sound = nullptr;
  FakeRoutine* speech_play = nullptr;

 private:
  template <typename T>
  static const T* script_at(const std::map<uint32_t, T>& script) {
    auto it = script.upper_bound(now());
    return it == script.begin() ? nullptr : &std::prev(it)->second;
  }
  void apply_scripts() {
    if (const auto* held = script_at(keys)) {
      for (uint32_t s = 0; s < kKeyStateTableBytes; ++s) guest_w8(kKeyStateTable + s, held->count(s) != 0 ? 1 : 0);
    }
    if (const auto* p = script_at(mouse)) {
      mouse_x_ = p->x;
      mouse_y_ = p->y;
    }
    if (const auto* b = script_at(buttons)) buttons_ = *b;
  }

  void advance() {
    guest_w32(kTickCounter, now() + 1);
    if (now() > tick_limit) throw std::runtime_error("a screen that does not end");
    apply_scripts();
  }

  std::string shape_name(uint32_t image) const {
    auto it = shape_names_.find(image);
    return it == shape_names_.end() ? "?" : it->second;
  }
  // The track whose name part a file name or path holds.
  static uint32_t track_in(const std::string& path) {
    const size_t at = path.find("trk");
    if (at == std::string::npos || at + 3 >= path.size()) throw std::runtime_error("no track in " + path);
    return static_cast<uint32_t>(path[at + 3] - '0');
  }

  void write_image_data() {
    using namespace tracktest;
    uint32_t next = kTexts;
    auto text = [&next](const std::string& s) {
      const uint32_t a = next;
      guest_string_write(a, s.c_str());
      next += static_cast<uint32_t>(s.size()) + 1;
      return a;
    };
    auto put = [](uint32_t a, const char* s) { guest_string_write(a, s); };
    for (uint32_t v = 0; v < 3; ++v) {
      guest_w32(kTsLitMarker + 4 * v, text("lm" + std::to_string(v)));
      guest_w32(kTsPlainMarker + 4 * v, text("pm" + std::to_string(v)));
    }
    for (uint32_t d = 0; d < 4; ++d)
      for (uint32_t i = 0; i < kTsItemCount; ++i) {
        guest_w16(kTsMovesCircuit[d] + 2 * i, static_cast<uint16_t>(ts_move(true, d, i)));
        guest_w16(kTsMovesOpenRoad[d] + 2 * i, static_cast<uint16_t>(ts_move(false, d, i)));
      }
    for (uint32_t i = 0; i < kTsItemCount; ++i) {
      guest_w16(kTsPointerX + 2 * i, static_cast<uint16_t>(kTsInside[i].x));
      guest_w16(kTsPointerY + 2 * i, static_cast<uint16_t>(kTsInside[i].y));
    }
    for (uint32_t t = 0; t < kTrackCount; ++t) {
      const uint32_t part = text(track_name(t));
      guest_w32(kTsNameParts + 4 * t, part);
      guest_w32(kTfNameParts + 4 * t, part);
      guest_w32(kTsSpeechClips + 4 * t, text("spk" + std::to_string(t)));
      guest_w32(kTsOtherVariant + 4 * t, static_cast<uint32_t>(kOtherVariant[t]));
      guest_w16(kTrackDefaultCars + 2 * t, static_cast<uint16_t>(kCarChoiceOfTrack[t]));
      guest_w16(kTsSegmentLeft + 2 * t, 400);
      guest_w16(kTsSegmentRight + 2 * t, 640);
      for (uint32_t k = 0; k < 3; ++k) {
        guest_w16(kTsSegmentTop + 2 * (3 * t + k), static_cast<uint16_t>(90 + 50 * k));
        guest_w16(kTsSegmentBottom + 2 * (3 * t + k), static_cast<uint16_t>(130 + 50 * k));
      }
      guest_w32(kTrackArtVariants + 4 * t, 1);
      write_archive(t);
    }
    for (uint32_t t = 0; t < 3; ++t)
      for (uint32_t k = 0; k < 4; ++k) {
        guest_w32(kTsOpenRoadMiles + 16 * t + 4 * k, text("mi" + std::to_string(t) + "_" + std::to_string(k)));
        guest_w32(kTsOpenRoadKm + 16 * t + 4 * k, text("km" + std::to_string(t) + "_" + std::to_string(k)));
      }
    for (uint32_t t = 3; t < 9; ++t) {
      guest_w32(kTsCircuitMiles + 4 * (t - 3), text("mi" + std::to_string(t)));
      guest_w32(kTsCircuitKm + 4 * (t - 3), text("km" + std::to_string(t)));
    }
    const int16_t left[5] = {3, 0, 1, 2, 2}, right[5] = {1, 2, 3, 0, 1};
    for (uint32_t i = 0; i < 5; ++i) {
      guest_w16(kTfLeftMoves + 2 * i, static_cast<uint16_t>(left[i]));
      guest_w16(kTfRightMoves + 2 * i, static_cast<uint16_t>(right[i]));
      guest_w16(kTfPointerX + 2 * i, static_cast<uint16_t>(kTfInside[i].x));
      guest_w16(kTfPointerY + 2 * i, static_cast<uint16_t>(kTfInside[i].y));
    }
    for (uint32_t k = 0; k < 8; ++k) guest_w32(kTfCarNames + 4 * k, text("car" + std::to_string(k)));
    // Texts and shape names at their places (each place leaves room for its text).
    put(kTrackPicturePath, "%s%s.fsh");
    put(kTfPictureName, "%s.fsh");
    put(kTrackCubeName, "%s.cub");
    put(kTrackPaletteShape, "!pal");
    put(kTrackBackgroundShape, "back");
    put(kTsLapPattern, "%dL");
    put(kTsSegmentPatternA, "sa%d");
    put(kTsSegmentPatternB, "sb%d");
    for (uint32_t i = 0; i < 8; ++i) put(kTsLitShapes[i], ("lit" + std::to_string(i)).c_str());
    put(kTsVariantLitShape, "litv");
    put(kTfLabelsSecond[0], "R0a");
    put(kTfLabelsSecond[1], "R1a");
    put(kTfLabelsFirst[0], "R0b");
    put(kTfLabelsFirst[1], "R1b");
    for (uint32_t i = 1; i < 4; ++i) put(kTfLitShapes[i], ("fl" + std::to_string(i)).c_str());
    for (uint32_t i = 0; i < 4; ++i) put(kTfPlainShapes[i], ("fp" + std::to_string(i)).c_str());
    put(kFeFormatKmh, "%d.%dK");
    put(kFeFormatBlank, "-");
    put(kFeFormatMph, "%d.%dM");
    put(kFeFormatMinutes, "%d:%02d.%d");
    put(kFeFormatSeconds, "%d.%d");
    guest_string_write(path_entry(5), "frontend/art/");
    // Car options: cars 0..3 offer the choice, the others not.
    for (uint32_t k = 0; k < kCarOptionCount; ++k) {
      guest_w16(kCarOptionTable144 + 2 * k, k < 4 ? 1 : 0);
      guest_w16(kCarOptionTable134 + 2 * k, k % 2);
    }
    // The menu colours: each table's first byte names it.
    guest_w8(kTextColourGold, 'G');
    guest_w8(kTextColourBeige, 'B');
    guest_w8(kTextColourRed, 'R');
    guest_w8(kTextColourWhite, 'W');
    guest_w32(kMenuScreenBitmap, kMenuBitmap);
    guest_w32(kMenuBitmap + 44, kMenuImage);
    shape_names_[kMenuImage] = "menu";
    guest_w32(kMouseSlotPoll, kPollHook);
    guest_w32(kMouseSlotHide2, kHide2Hook);
    // The settings Control Central leaves: race type 1, race length 1, track 3 with 8 laps.
    set_setting(kRsRaceType, 1);
    set_setting(kRsSegmentChoice, 1);
    set_setting(kRsTrack, 3);
    set_setting(kRsLaps, 8);
    set_setting(kRsCarChoice, 6);
    set_setting(kRsOpponentCar, 7);
    guest_w16(kSoundOn, 1);
  }

 public:
  // The fixture's arrow tables: item reached from item i by direction d (Up, Down, Left, Right).
  static uint32_t ts_move(bool circuit, uint32_t d, uint32_t i) {
    static constexpr uint32_t kSteps[2][4] = {{7, 3, 9, 1}, {9, 1, 3, 7}};
    return (i + kSteps[circuit ? 1 : 0][d]) % 10;
  }

 private:
  void write_archive(uint32_t t) {
    using namespace tracktest;
    std::vector<std::string> names = {"!pal", "back", "lm0", "lm1", "lm2", "pm0", "pm1", "pm2", "litv",
                                      "fl1", "fl2", "fl3", "fp0", "fp1", "fp2", "fp3"};
    for (uint32_t i = 0; i < 8; ++i) names.push_back("lit" + std::to_string(i));
    for (uint32_t k = 1; k <= 3; ++k) {
      names.push_back("sa" + std::to_string(k));
      names.push_back("sb" + std::to_string(k));
    }
    const uint32_t a = archive_of(t);
    guest_write(a, "SHPI", 4);
    guest_w32(a + 8, static_cast<uint32_t>(names.size()));
    guest_write(a + 12, "GIMX", 4);
    uint32_t offset = 16 + 8 * static_cast<uint32_t>(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      const uint32_t e = a + 16 + 8 * static_cast<uint32_t>(i);
      uint8_t name[4] = {};
      for (size_t k = 0; k < 4 && k < names[i].size(); ++k) name[k] = static_cast<uint8_t>(names[i][k]);
      guest_write(e, name, 4);
      guest_w32(e + 4, offset);
      const uint32_t h = a + offset;
      shape_names_[h] = names[i];
      if (names[i] == "!pal") {
        guest_w8(h, t % 2 == 0 ? kFePaletteKind8bit : 0x22);
        for (uint32_t k = 0; k < kFePaletteBufferBytes; ++k) guest_w8(h + 16 + k, palette_byte(t, k) & 0x3F);
        offset += 16 + kFePaletteBufferBytes;
      } else {
        guest_w8(h, 0x7B);
        guest_w16(h + 12, static_cast<uint16_t>(i));
        offset += 16;
      }
    }
    guest_w32(a + 4, offset);
  }

  void install_fakes() {
    using namespace tracktest;
    auto logged = [this](const RoutineContract& k, std::string line) {
      return &contract_fake(k, [this, line](GuestCpuState&) { log.push_back(line); });
    };
    contract_fake(kGfxBeginContract, [this](GuestCpuState& c) {
      log.push_back(arg<0>(c) == kMenuBitmap ? "begin menu" : "begin ?");
    });
    logged(kGfxBeginBackContract, "back");
    logged(kGfxVblankSyncContract, "vblank");
    logged(kGfxPresentContract, "present");
    contract_fake(kShapeDrawPlacedContract, [this](GuestCpuState& c) { log.push_back("placed " + shape_name(arg<0>(c))); });
    contract_fake(kShapeDrawKeyedPlacedContract,
                  [this](GuestCpuState& c) { log.push_back("keyed " + shape_name(arg<0>(c))); });
    contract_fake(kPalSetEntriesContract, [this](GuestCpuState& c) {
      const uint32_t p = arg<2>(c);
      std::string which = "black";
      for (uint32_t k = 0; k < kFePaletteBufferBytes; ++k)
        if (guest_r8(p + k) != 0) which = "colours " + std::to_string(guest_r8(p)) + "," + std::to_string(guest_r8(p + 1));
      if (which != "black") {
        for (uint32_t t = 0; t < kTrackCount; ++t)
          if (palette_of(t) == guest_bytes(p, kFePaletteBufferBytes))
            which = "of " + track_name(t);
      }
      log.push_back("pal " + std::to_string(arg<0>(c)) + "+" + std::to_string(arg<1>(c)) + " " + which);
    });
    logged(kPalBuildInverseCubeContract, "cube build");
    logged(kPalFreeInverseCubeContract, "cube free");
    contract_fake(kMemFreeContract, [this](GuestCpuState& c) {
      freed.push_back(arg<0>(c));
      log.push_back("free");
    });
    contract_fake(kShapeLoadContract, [this](GuestCpuState& c) {
      const std::string path = text_at(arg<0>(c));
      log.push_back("load " + path);
      c.eax = archive_of(track_in(path));
      c.edx = c.eax + 0x8000;
    });
    contract_fake(kFeLoadFileContract, [this](GuestCpuState& c) {
      const std::string name = text_at(c.eax);
      log.push_back("file " + name);
      c.eax = kCubeBlocks + 16 * track_in(name);
    });
    contract_fake(kFeLoadShapeFileContract, [this](GuestCpuState& c) {
      const std::string name = text_at(c.eax);
      log.push_back("shapes " + name);
      c.eax = archive_of(track_in(name));
    });
    // A fade takes its vertical blanks: the clock moves on a tick (beyond the contract).
    contract_fake(kFeFadeInContract, [this](GuestCpuState&) {
      log.push_back("fade in");
      advance();
    });
    contract_fake(kFeFadeOutContract, [this](GuestCpuState&) {
      log.push_back("fade out");
      advance();
    });
    logged(kFeClearScreensContract, "clear");
    contract_fake(kFeCursorDrawContract, [this](GuestCpuState& c) {
      fe_cursor_draw_answer(c);
      log.push_back("cursor");
    });
    contract_fake(kFeClickFeedbackContract, [this](GuestCpuState& c) {
      fe_click_feedback_answer(c);
      log.push_back("feedback");
    });
    contract_fake(kFePointerPollContract, fe_pointer_poll_answer);
    contract_fake(kFeMouseSetPositionContract, [this](GuestCpuState& c) {
      log.push_back("mouse " + std::to_string(static_cast<int16_t>(c.eax)) + "," + std::to_string(static_cast<int16_t>(c.edx)));
      fe_mouse_set_position_answer(c);
      // The system pointer goes there too: the next polls report it.
      mouse_x_ = static_cast<int16_t>(c.eax);
      mouse_y_ = static_cast<int16_t>(c.edx);
    });
    logged(kTextInitColoursContract, "colours");
    contract_fake(kTextDrawShadowedContract, [this](GuestCpuState& c) {
      log.push_back("text " + text_at(c.eax) + " " + std::to_string(static_cast<int32_t>(c.edx)) + "," +
                    std::to_string(static_cast<int32_t>(c.ebx)) + " " + static_cast<char>(guest_r8(kTextColourWorking)));
    });
    contract_fake(kTextDrawFittedContract, [this](GuestCpuState& c) {
      log.push_back("fitted " + text_at(c.eax) + " " + std::to_string(static_cast<int32_t>(c.edx)) + "," +
                    std::to_string(static_cast<int32_t>(c.ebx)) + " w" + std::to_string(static_cast<int32_t>(c.ecx)) +
                    " " + static_cast<char>(guest_r8(kTextColourWorking)));
    });
    // The music pump also moves the clock on a tick (beyond its contract: the stand-in for the
    // tick thread) and applies the scripts of the new tick.
    contract_fake(kFeMusicPumpContract, [this](GuestCpuState&) { advance(); });
    logged(kFeMusicPrebufferContract, "prebuffer");
    logged(kFeMusicFadeOutContract, "music fade");
    logged(kFeMusicCloseContract, "music close");
    speech_play = &contract_fake(kFeSpeechPlayContract, [this](GuestCpuState& c) { log.push_back("speech " + text_at(c.eax)); });
    logged(kFeSpeechStartContract, "speech start");
    logged(kFeSpeechStopContract, "speech stop");
    logged(kFeSpeechFreeContract, "speech free");
    play_sound = &contract_fake(kFePlaySoundContract, [this](GuestCpuState& c) {
      sounds.push_back(c.eax & 0xFFFF);
      log.push_back("sound " + std::to_string(c.eax & 0xFFFF));
    });
    // The MouseRoutines slots hold routines of the test: the poll reports the scripted mouse.
    fake_routine(kPollHook).body = [this](GuestCpuState& c) {
      guest_w32(kCursorX, static_cast<uint32_t>(mouse_x_));
      guest_w32(kCursorY, static_cast<uint32_t>(mouse_y_));
      guest_w32(kCursorButtons, buttons_);
      c.eax = buttons_;
    };
    fake_routine(kHide2Hook).body = [this](GuestCpuState&) { log.push_back("hide"); };
    // The key layout of the menu keys.
    const uint32_t layout[][2] = {{kTkEsc, 27}, {kTkEnter, 13}, {kTkSpace, ' '}, {kTkUp, 0x80 | kTkUp},
                                  {kTkDown, 0x80 | kTkDown}, {kTkLeft, 0x80 | kTkLeft},
                                  {kTkRight, 0x80 | kTkRight}};
    for (const auto& k : layout) guest_w8(kKeyTables + k[0], static_cast<uint8_t>(k[1]));
  }

  std::map<uint32_t, std::string> shape_names_;  // image address -> shape name
  int32_t mouse_x_ = 600, mouse_y_ = 300;
  uint32_t buttons_ = 0;
};

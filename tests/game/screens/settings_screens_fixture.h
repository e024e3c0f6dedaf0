#pragma once
// The settings screens' test world (race options, key assignment): the screens entered through
// their routine table as their callers enter them, over the real tick counter, the toolkit's
// mouse, pointer and palette routines, the menu-key reader behind the game fix, the controls' key
// names, binding reader and clash check, the key ring, the formatter, shape look-up in a shape file
// laid in guest memory and the linked-play exchange outside linked play. The drawing, presenting,
// fades, loaders, text and cursor are contract fakes that log what they are asked to do, so a
// test compares the logged pictures with what the screen must draw.
//
// Devices are scripted by tick: held keys (scan codes into the held-key table), typed keys (into
// the key ring, as the window's key handler puts them), the mouse position and buttons (answered
// by the pointer layer's poll routine in its MouseRoutines slot). The tick counter moves one tick
// at every music pump (the screens pump on every pass of every wait), standing in for the tick
// service's thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "enhance/fixes/fix_menu_keys.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_queries.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/link/session/link_session.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/contracts/settings_screen_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/screen_kit.h"

namespace setscr {
constexpr uint32_t kArchive = 0x3000000;      // the screen's shape file
constexpr uint32_t kCube = 0x3400000;         // its colour-cube file
constexpr uint32_t kPageBitmap = 0x3500000;   // the menu screen bitmap
constexpr uint32_t kPageImage = 0x3500100;
constexpr uint32_t kBitmaps = 0x3600000;      // bitmaps made by bmp_create, 0x200 apart
constexpr uint32_t kNames = 0x3700000;        // shape names the value tables point at
constexpr uint32_t kPollRoutine = 0x4ACE10;   // the pointer layer's poll routine (MouseRoutines +12)
constexpr uint32_t kHideRoutine = 0x4ACE20;   // its hide-and-restore routine (MouseRoutines +4)
constexpr uint32_t kTickLimit = 200000;       // a screen still running by then never ends

// Scan codes of the keys the tests hold (Esc and Shift as the controls name them).
constexpr uint32_t kScanEnter = 0x1C, kScanSpace = 0x39, kScanUp = 0x48, kScanDown = 0x50,
                   kScanLeft = 0x4B, kScanRight = 0x4D, kScanF1 = 0x3B, kScanF2 = 0x3C, kScanF3 = 0x3D,
                   kScanF4 = 0x3E;
}  // namespace setscr

class SettingsScreenTest : public GuestTest {
 protected:
  struct Mouse {
    int32_t x, y;
    uint32_t buttons;
  };
  struct Text {
    std::string routine, text;
    int32_t x, y;
  };

  void SetUp() override {
    GuestTest::SetUp();
    keys.clear();
    typed.clear();
    mouse.clear();
    at_tick.clear();
    log.clear();
    sounds.clear();
    bitmaps.clear();
    destroyed.clear();
    freed.clear();
    loaded.clear();
    texts.clear();
    moves.clear();
    draw_ticks.clear();
    pumps = feedbacks = faded_in_to = black_palette_set = 0;
    names_.clear();
    shape_names_.clear();
    name_space_ = setscr::kNames;
    moved_ = {320, 470, 0};
    moved_at_ = 0;
    install_routines(race_options_routines, race_options_routine_count);
    install_routines(key_assignment_routines, key_assignment_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);
    install_routines(controls_routines, controls_routine_count);
    install_routines(fe_keys_routines, fe_keys_routine_count);
    install_routines(crt_io_routines, crt_io_routine_count);
    install_routines(crt_text_routines, crt_text_routine_count);
    dispatch_table_set(kMenuReadKey, fix_menu_read_key);  // the game fix in the reader's place
    dispatch_table_set(kFeMouseNotePosition, fe_mouse_note_position);
    dispatch_table_set(kShapeFind, shape_find);
    dispatch_table_set(kSysPrePresentNop, sys_pre_present_nop);
    dispatch_table_set(kLinkSyncRaceSettings, link_sync_race_settings);
    dispatch_table_set(kWndReadKey, wnd_read_key);
    install_routines(sys_util_routines, sys_util_routine_count);  // the block moves under the text colours
    fix_menu_keys_reset();
    screenkit::write_menu_key_layout();
    guest_w32(kKeyRingCapacity, setscr_ring_slots);
    guest_w32(kKeyRawMode, 1);
    guest_w32(kInputMutex, 0x77);
    guest_w32(kMenuScreenBitmap, setscr::kPageBitmap);
    guest_w32(setscr::kPageBitmap + 44, setscr::kPageImage);
    guest_w32(kMouseSlotPoll, setscr::kPollRoutine);
    guest_w32(kMouseSlotHide2, setscr::kHideRoutine);
    guest_w16(kMouseAvailable, 1);
    install_devices();
    install_fakes();
  }

  // ---- the shape file ----
  // A 4-character name for picture `n`, written at `at` (a name address of the game's data).
  std::string name_at(uint32_t at, const std::string& name) {
    guest_write(at, name.data(), 4);
    names_[name] = at;
    return name;
  }
  // A value table of `count` pointers at `table`, to names "<tag>0", "<tag>1", ...
  void value_table(uint32_t table, uint32_t count, const std::string& tag) {
    for (uint32_t i = 0; i < count; ++i) {
      const std::string name = tag + std::to_string(i);
      guest_write(name_space_, name.data(), 4);
      guest_w32(table + 4 * i, name_space_);
      names_[name] = name_space_;
      name_space_ += 4;
    }
  }
  // Lays the shape file: one 16-byte shape per known name (type 0x7B, stored position 0, 0), and
  // the palette shape (type 0x24 and 256 triplets) under `palette`.
  void lay_archive(const std::string& palette) {
    std::vector<std::string> all;
    for (const auto& [name, at] : names_) all.push_back(name);
    const uint32_t count = static_cast<uint32_t>(all.size());
    guest_write(setscr::kArchive, "SHPI", 4);
    guest_w32(setscr::kArchive + 8, count);
    uint32_t offset = 16 + 8 * count;
    for (uint32_t i = 0; i < count; ++i) {
      guest_write(setscr::kArchive + 16 + 8 * i, all[i].data(), 4);
      guest_w32(setscr::kArchive + 20 + 8 * i, offset);
      const uint32_t shape = setscr::kArchive + offset;
      shape_names_[shape] = all[i];
      guest_w8(shape, all[i] == palette ? 0x24 : 0x7B);
      if (all[i] == palette) {
        for (uint32_t b = 0; b < 768; ++b) guest_w8(shape + 16 + b, static_cast<uint8_t>(b * 7 + 3));
        offset += 16 + 768;
      } else {
        offset += 16;
      }
    }
  }

  // ---- devices ----
  void install_devices() {
    fake_routine(setscr::kPollRoutine).body = [this](GuestCpuState& c) {
      const Mouse m = mouse_now();
      guest_w32(kCursorX, static_cast<uint32_t>(m.x));
      guest_w32(kCursorY, static_cast<uint32_t>(m.y));
      guest_w32(kCursorButtons, m.buttons);
      c.eax = m.buttons;
    };
    fake_routine(setscr::kHideRoutine).body = [this](GuestCpuState&) { log.push_back("hide"); };
    // No winmm_stick answers (the emulated joystick is unplugged).
    winmm_stick = &fake_stub("joyGetPosEx", 2);
    winmm_stick->fn = [](uint32_t) { return 167u; };
    import_slot_bind(kSlotJoyGetPosEx, winmm_stick->address);
  }
  // Applies the scripts at the current tick.
  void devices_at_tick() {
    const uint32_t t = now();
    if (t > setscr::kTickLimit) throw std::runtime_error("a screen that never ends");
    auto held = keys.upper_bound(t);
    const std::vector<uint32_t> down = held == keys.begin() ? std::vector<uint32_t>{} : std::prev(held)->second;
    for (uint32_t s = 0; s < kKeyStateTableBytes; ++s) guest_w8(kKeyStateTable + s, 0);
    for (uint32_t s : down) guest_w8(kKeyStateTable + s, 1);
    auto action = at_tick.find(t);
    if (action != at_tick.end()) action->second();
    auto typed_now = typed.find(t);
    if (typed_now != typed.end()) {
      for (uint32_t code : typed_now->second) put_key(code);
    }
  }
  // A typed key into the key ring, as the window's key handler puts it.
  static void put_key(uint32_t code) {
    const uint32_t w = guest_r32(kKeyRingWrite);
    guest_w8(kKeyRingEntries + kKeyRingEntryBytes * w, 0);
    guest_w8(kKeyRingEntries + kKeyRingEntryBytes * w + 1, 0);
    guest_w16(kKeyRingEntries + kKeyRingEntryBytes * w + 2, static_cast<uint16_t>(code));
    guest_w32(kKeyRingWrite, (w + 1) % setscr_ring_slots);
  }
  Mouse mouse_now() const {
    Mouse m = moved_;
    auto it = mouse.upper_bound(now());
    if (it != mouse.begin()) {
      const auto& [t, scripted] = *std::prev(it);
      if (t >= moved_at_) m = scripted;
    }
    return m;
  }

  // ---- the fakes ----
  void install_fakes() {
    // Every music pump is a pass of some wait: one tick passes and the devices move on.
    contract_fake(kFeMusicPumpContract, [this](GuestCpuState&) {
      ++pumps;
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      devices_at_tick();
    });
    contract_fake(kFeMusicPrebufferContract, [this](GuestCpuState&) { log.push_back("prebuffer"); });
    sounds_fake = &contract_fake(kFePlaySoundContract, [this](GuestCpuState& c) { sounds.push_back(c.eax & 0xFFFF); });
    contract_fake(kShapeDrawPlacedContract, [this](GuestCpuState& c) {
      log.push_back("draw " + shape_name(arg<0>(c)));
      draw_ticks[log.back()].push_back(now());
    });
    contract_fake(kShapeDrawContract, [this](GuestCpuState& c) {
      log.push_back("put " + bitmap_name(arg<0>(c)) + " " + std::to_string(arg<1, int32_t>(c)) + "," +
                    std::to_string(arg<2, int32_t>(c)));
    });
    contract_fake(kShapeDrawAndPlaceContract, [this](GuestCpuState& c) {
      log.push_back("take " + bitmap_name(arg<0>(c)) + " " + std::to_string(arg<1, int32_t>(c)) + "," +
                    std::to_string(arg<2, int32_t>(c)));
      shape_draw_and_place_answer(c);
    });
    contract_fake(kGfxBeginContract, [this](GuestCpuState& c) {
      const uint32_t b = arg<0>(c);
      log.push_back(b == setscr::kPageBitmap ? std::string("begin page") : "begin " + bitmap_name(guest_r32(b + 44)));
    });
    contract_fake(kGfxBeginBackContract, [this](GuestCpuState&) { log.push_back("begin back"); });
    contract_fake(kGfxPresentContract, [this](GuestCpuState&) { log.push_back("present"); });
    contract_fake(kGfxVblankSyncContract, [this](GuestCpuState&) { log.push_back("vblank"); });
    contract_fake(kBmpCreateContract, [this](GuestCpuState& c) {
      const uint32_t b = setscr::kBitmaps + 0x200 * static_cast<uint32_t>(bitmaps.size());
      guest_w32(b + 44, b + 0x100);
      bitmaps.push_back(b);
      EXPECT_EQ(arg<0>(c), 240u);
      EXPECT_EQ(arg<1>(c), 40u);
      c.eax = b;
    });
    contract_fake(kBmpDestroyContract, [this](GuestCpuState& c) { destroyed.push_back(arg<0>(c)); });
    contract_fake(kMemFreeContract, [this](GuestCpuState& c) { freed.push_back(arg<0>(c)); });
    contract_fake(kPalSetEntries6bitContract, [this](GuestCpuState& c) {
      log.push_back("palette6 " + std::to_string(arg<0>(c)) + " " + std::to_string(arg<1>(c)));
      black_palette_set = arg<2>(c);
    });
    contract_fake(kPalFreeInverseCubeContract, [this](GuestCpuState&) {
      log.push_back("free cube");
      guest_w32(kInverseCubePointer, 0);
    });
    contract_fake(kFeFadeInContract, [this](GuestCpuState& c) {
      log.push_back("fade in");
      faded_in_to = c.ebx;
      fe_fade_in_answer(c);
    });
    contract_fake(kFeFadeOutContract, [this](GuestCpuState&) { log.push_back("fade out"); });
    contract_fake(kFeClearScreensContract, [this](GuestCpuState&) { log.push_back("clear screens"); });
    contract_fake(kFeLoadShapeFileContract, [this](GuestCpuState& c) {
      loaded.push_back(guest_string(c.eax));
      c.eax = setscr::kArchive;
    });
    contract_fake(kFeLoadFileContract, [this](GuestCpuState& c) {
      loaded.push_back(guest_string(c.eax));
      c.eax = setscr::kCube;
    });
    contract_fake(kTextInitColoursContract, [this](GuestCpuState&) { log.push_back("text colours"); });
    contract_fake(kTextDrawShadowedContract, [this](GuestCpuState& c) {
      texts.push_back({"shadowed", guest_string(c.eax), static_cast<int32_t>(c.edx), static_cast<int32_t>(c.ebx)});
    });
    contract_fake(kTextDrawDirectContract, [this](GuestCpuState& c) {
      texts.push_back({"direct", guest_string(c.eax), static_cast<int32_t>(c.edx), static_cast<int32_t>(c.ebx)});
    });
    contract_fake(kFeCursorDrawContract, [this](GuestCpuState& c) {
      log.push_back("cursor");
      fe_cursor_draw_answer(c);
    });
    contract_fake(kFePointerPollContract, [](GuestCpuState& c) {
      push(c, kFePointerPoll);
      guest_dispatch(c, guest_r32(kMouseSlotPoll));
      guest_w16(kMenuMouseX, static_cast<uint16_t>(guest_r32(kCursorX)));
      guest_w16(kMenuMouseY, static_cast<uint16_t>(guest_r32(kCursorY)));
    });
    // The feedback waits 20 ticks, the devices going on tick by tick meanwhile, and restarts the
    // idle deadline.
    contract_fake(kFeClickFeedbackContract, [this](GuestCpuState& c) {
      ++feedbacks;
      const uint32_t start = now();
      for (uint32_t t = 1; t <= 20; ++t) {
        guest_w32(kTickCounter, start + t);
        devices_at_tick();
      }
      fe_click_feedback_answer(c);
    });
    calibration = &contract_fake(kJoyCalibrationScreenContract);
    contract_fake(kGfxSetClipContract);
    contract_fake(kShapeDrawKeyedContract, [this](GuestCpuState& c) {
      log.push_back("keyed " + shape_name(arg<0>(c)) + " " + std::to_string(arg<1, int32_t>(c)) + "," +
                    std::to_string(arg<2, int32_t>(c)));
    });
    contract_fake(kFeDiskHasSpaceContract, [this](GuestCpuState& c) {
      log.push_back("no room");
      c.eax = 0;
    });
    contract_fake(kThreadLockMutexContract);
    contract_fake(kThreadUnlockMutexContract);
    // The system cursor moves, and the mouse with it until the script moves it again.
    contract_fake(kMouseMoveCursorContract, [this](GuestCpuState& c) {
      moved_ = {arg<0, int32_t>(c), arg<1, int32_t>(c), mouse_now().buttons};
      moved_at_ = now() + 1;
      moves.push_back({moved_.x, moved_.y, 0});
    });
  }

  std::string shape_name(uint32_t image) const {
    auto it = shape_names_.find(image);
    if (it != shape_names_.end()) return it->second;
    if (image == setscr::kPageImage) return "page";
    return bitmap_name(image);
  }
  std::string bitmap_name(uint32_t image) const {
    for (size_t i = 0; i < bitmaps.size(); ++i)
      if (bitmaps[i] + 0x100 == image) return "bitmap" + std::to_string(i);
    return "?" + std::to_string(image);
  }
  static std::string guest_string(uint32_t a) {
    std::string s;
    for (uint32_t i = 0; i < 200 && guest_r8(a + i) != 0; ++i) s += static_cast<char>(guest_r8(a + i));
    return s;
  }
  static uint32_t now() { return guest_r32(kTickCounter); }

  // Calls a screen as its callers do; checks the registers it keeps and the result.
  uint32_t enter(uint32_t address, uint32_t eax) {
    cpu.eax = eax;
    cpu.ebx = 0xB0B0B0B0;
    cpu.ecx = 0xC0C0C0C0;
    cpu.edx = 0xD0D0D0D0;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB9B9B9B9;
    const uint32_t esp = cpu.esp;
    call(cpu, address, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(cpu.edx, 0xD0D0D0D0u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u);
    EXPECT_EQ(cpu.ebp, 0xB9B9B9B9u);
    return cpu.eax;
  }

  // The log's entries from the n-th one equal to `mark` on (0 the first), up to the next `mark`.
  std::vector<std::string> log_section(const std::string& mark, size_t n) const {
    std::vector<std::string> out;
    size_t seen = 0;
    bool in = false;
    for (const std::string& s : log) {
      if (s == mark) {
        if (in) break;
        if (seen++ == n) in = true;
        continue;
      }
      if (in) out.push_back(s);
    }
    return out;
  }
  size_t count(const std::string& entry) const {
    size_t n = 0;
    for (const std::string& s : log) n += s == entry;
    return n;
  }

  static constexpr uint32_t setscr_ring_slots = 32;
  std::map<uint32_t, std::vector<uint32_t>> keys;   // tick -> scans held from then on
  std::map<uint32_t, std::vector<uint32_t>> typed;  // tick -> codes typed at that tick
  std::map<uint32_t, Mouse> mouse;                  // tick -> mouse from then on
  std::map<uint32_t, std::function<void()>> at_tick;  // tick -> what another thread does then
  std::vector<std::string> log;
  std::vector<uint32_t> sounds, bitmaps, destroyed, freed;
  std::vector<std::string> loaded;
  std::vector<Text> texts;
  std::vector<Mouse> moves;
  std::map<std::string, std::vector<uint32_t>> draw_ticks;  // "draw NAME" -> the ticks it was drawn at
  uint32_t pumps = 0, feedbacks = 0, faded_in_to = 0, black_palette_set = 0;
  FakeRoutine* sounds_fake = nullptr;
  FakeRoutine* calibration = nullptr;
  FakeStub* winmm_stick = nullptr;  // joyGetPosEx behind the winmm import slot

 private:
  std::map<std::string, uint32_t> names_;
  std::map<uint32_t, std::string> shape_names_;
  uint32_t name_space_ = setscr::kNames;
  Mouse moved_{320, 470, 0};
  uint32_t moved_at_ = 0;
};

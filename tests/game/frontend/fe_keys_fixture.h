#pragma once
// The key readers' and popups' test fixture: a fresh guest memory with the readers, the popups,
// the controls and the tick counter routines at their addresses; a small keyboard layout; held
// keys scripted by tick (each pass of a popup's wait pumps the music, which here advances the
// tick counter one tick and applies the keys of that tick); and a small pixel world standing in
// for the graphics library (bitmaps of bytes, a drawing target, the back buffer and the display)
// so that what a popup leaves on the screen can be compared byte for byte.
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_keys_neighbours.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contracts/crt_io_contracts.h"
#include "tests/kit/contracts/crt_text_contracts.h"
#include "tests/kit/contracts/menu_service_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/dev_contracts.h"
#include "tests/kit/contracts/settings_screen_contracts.h"
#include "tests/kit/contracts/dev_capture_contracts.h"

class FeKeysTest : public GuestTest {
 protected:
  // The pixel world.
  static constexpr uint32_t kScreenBmp = 0x01000000;
  static constexpr uint32_t kBackImage = 0x01080000;
  static constexpr uint32_t kBitmapArea = 0x01200000;
  static constexpr uint32_t kImageW = 0, kImageH = 4, kImagePixels = 16;
  static constexpr uint32_t kScreenW = 640, kScreenH = 480;
  static constexpr uint32_t kFrameRed = 0xF9;
  static constexpr uint32_t kHideRoutine = 0x4ACE00, kPollRoutine = 0x4ACE10;

  struct TextCall {
    uint32_t routine;
    std::string text;
    int32_t x, y;
    uint32_t colour;
  };

  void SetUp() override {
    GuestTest::SetUp();
    install_routines(controls_routines, controls_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_keys_routines, fe_keys_routine_count);
    write_layout();
    joystick = &contract_fake(kJoyReadMenuKeysContract, [this](GuestCpuState& c) {
      guest_w32(kJoyMenuButton, joy_button);
      guest_w32(kJoyMenuDirection, joy_direction);
      c.eax = (joy_button | joy_direction) != 0 ? 1 : 0;
    });
    mute = &listed_fake(kFeSoundMuteToggle);
    capture = &contract_fake(kDevCaptureScreenContract,
                             [this](GuestCpuState& c) { captured.push_back(read_string(guest_r32(c.esp + 4))); });
    // The browser left at once: its own reads of keys until Esc are not this reader's, so the
    // stand-in reads none.
    heap_browser = &contract_fake(kHeapBrowserScreenContract);
    sprintf_fake = &contract_fake(kRtSprintfContract, rt_sprintf_answer);
    install_world();
  }

  static void hold(uint32_t scan, bool down = true) { guest_w8(kKeyStateTable + scan, down ? 1 : 0); }
  static void release_all() {
    for (uint32_t s = 0; s < kKeyStateTableBytes; ++s) guest_w8(kKeyStateTable + s, 0);
  }

  // Calls a reader or popup with register arguments; checks the registers it keeps.
  uint32_t run(uint32_t address, uint32_t eax = 0, uint32_t edx = 0x3D3D3D3D, bool keeps_edx = true) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = 0xB0B0B0B0;
    cpu.ecx = 0xC0C0C0C0;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB9B9B9B9;
    const uint32_t esp = cpu.esp;
    uint32_t result = call_routine(address, {});
    EXPECT_EQ(cpu.esp, esp) << std::hex << address;
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u) << std::hex << address;
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u) << std::hex << address;
    EXPECT_EQ(cpu.esi, 0x51515151u) << std::hex << address;
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u) << std::hex << address;
    EXPECT_EQ(cpu.ebp, 0xB9B9B9B9u) << std::hex << address;
    if (keeps_edx) {
      EXPECT_EQ(cpu.edx, edx) << std::hex << address;
    }
    return result;
  }

  // Esc, Tab, Enter, Space and the extended keys the readers ask for, in the plain table.
  static void write_layout() {
    struct Key {
      uint32_t scan;
      uint8_t code;
    };
    static constexpr Key kKeys[] = {
        {0x01, 27},          {0x0F, 9},           {0x1C, 13},          {0x39, ' '},         {0x15, 'y'},
        {0x31, 'n'},         {0x24, 'j'},         {0x3B, 0x80 | 0x3B}, {0x3C, 0x80 | 0x3C}, {0x3D, 0x80 | 0x3D},
        {0x3E, 0x80 | 0x3E}, {0x47, 0x80 | 0x47}, {0x48, 0x80 | 0x48}, {0x4B, 0x80 | 0x4B}, {0x4D, 0x80 | 0x4D},
        {0x50, 0x80 | 0x50}, {0x52, 0x80 | 0x52}, {0x53, 0x80 | 0x53},
    };
    for (const Key& k : kKeys) guest_w8(kKeyTables + k.scan, k.code);
  }

  static void write_string(uint32_t address, const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i) guest_w8(address + static_cast<uint32_t>(i), i < s.size() ? s[i] : 0);
  }
  static std::string read_string(uint32_t address) {
    std::string s;
    for (uint32_t i = 0; i < 256; ++i) {
      uint8_t ch = guest_r8(address + i);
      if (ch == 0) break;
      s.push_back(static_cast<char>(ch));
    }
    return s;
  }

  // ---- keys scripted by tick ----
  // At tick t (the tick counter after the pass's pump) the scan codes of keys[t] are held and all
  // others released; ticks without an entry keep the keys as they are.
  std::map<uint32_t, std::vector<uint32_t>> keys;
  std::map<uint32_t, uint32_t> buttons_at;  // mouse buttons that fe_pointer_poll answers from tick t
  std::map<uint32_t, std::pair<int32_t, int32_t>> mouse_at;  // mouse position from tick t
  uint32_t buttons = 0;
  uint32_t pumps = 0;

  static uint32_t now() { return guest_r32(kTickCounter); }
  void apply_script() {
    const uint32_t t = now();
    if (auto k = keys.find(t); k != keys.end()) {
      release_all();
      for (uint32_t s : k->second) hold(s);
    }
    if (auto b = buttons_at.find(t); b != buttons_at.end()) buttons = b->second;
    if (auto m = mouse_at.find(t); m != mouse_at.end()) {
      guest_w32(kCursorX, static_cast<uint32_t>(m->second.first));
      guest_w32(kCursorY, static_cast<uint32_t>(m->second.second));
    }
  }

  // ---- the pixel world ----
  uint32_t target = 0;  // image being drawn on
  uint32_t next_bitmap = kBitmapArea;
  uint32_t remap = 0;
  std::vector<uint32_t> created, destroyed;
  std::vector<uint8_t> display;  // the back buffer as last presented
  uint32_t presents = 0;
  std::vector<TextCall> texts;
  uint32_t colour = 0;
  std::vector<uint32_t> sounds;
  FakeRoutine *joystick = nullptr, *mute = nullptr, *capture = nullptr, *heap_browser = nullptr;
  FakeRoutine *sprintf_fake = nullptr, *text_entry = nullptr, *click = nullptr, *move_cursor = nullptr;
  FakeRoutine *flush = nullptr, *hide = nullptr, *poll = nullptr, *cursor_draw = nullptr;
  std::vector<std::string> captured;
  uint32_t joy_button = 0, joy_direction = 0;
  int32_t text_width = -1;  // when not negative, the width of every text

  static uint32_t image_of(uint32_t bitmap) { return guest_r32(bitmap + kFeBitmapImage); }
  static uint32_t width(uint32_t image) { return guest_r32(image + kImageW); }
  static uint32_t height(uint32_t image) { return guest_r32(image + kImageH); }
  static uint32_t pixel_at(uint32_t image, uint32_t x, uint32_t y) {
    return image + kImagePixels + y * width(image) + x;
  }
  static uint8_t screen_pixel(uint32_t x, uint32_t y) { return guest_r8(pixel_at(image_of(kScreenBmp), x, y)); }
  static std::vector<uint8_t> pixels(uint32_t image) {
    std::vector<uint8_t> out(width(image) * height(image));
    for (uint32_t i = 0; i < out.size(); ++i) out[i] = guest_r8(image + kImagePixels + i);
    return out;
  }
  static void make_image(uint32_t image, uint32_t w, uint32_t h) {
    guest_w32(image + kImageW, w);
    guest_w32(image + kImageH, h);
  }
  // Copies w x h pixels between images; positions outside the destination are left out.
  static void copy(uint32_t from, int32_t fx, int32_t fy, uint32_t to, int32_t tx, int32_t ty, int32_t w, int32_t h) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        int32_t sx = fx + x, sy = fy + y, dx = tx + x, dy = ty + y;
        if (sx < 0 || sy < 0 || sx >= int32_t(width(from)) || sy >= int32_t(height(from))) continue;
        if (dx < 0 || dy < 0 || dx >= int32_t(width(to)) || dy >= int32_t(height(to))) continue;
        guest_w8(pixel_at(to, dx, dy), guest_r8(pixel_at(from, sx, sy)));
      }
  }
  static uint32_t st(const GuestCpuState& c, uint32_t n) { return guest_r32(c.esp + 4 + 4 * n); }
  // A remap that darkens by the 16.16 factor (the model of the tint table).
  static uint8_t dark(uint8_t p, uint32_t factor) { return static_cast<uint8_t>((p * factor) >> 16); }

  // A fresh screen picture as the drawing target.
  void paint_screen() {
    const uint32_t screen_image = kScreenBmp + 0x100;
    guest_w32(kScreenBmp + kFeBitmapImage, screen_image);
    make_image(screen_image, kScreenW, kScreenH);
    for (uint32_t y = 0; y < kScreenH; ++y)
      for (uint32_t x = 0; x < kScreenW; ++x) guest_w8(pixel_at(screen_image, x, y), static_cast<uint8_t>(x * 7 + y * 13 + 1));
    make_image(kBackImage, kScreenW, kScreenH);
    guest_w32(kMenuScreenBitmap, kScreenBmp);
    target = screen_image;
    display.clear();
  }

  // The screen compared with its fresh picture, byte for byte.
  void expect_screen_as_painted() {
    const uint32_t screen_image = image_of(kScreenBmp);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kScreenH; ++y)
      for (uint32_t x = 0; x < kScreenW; ++x)
        if (guest_r8(pixel_at(screen_image, x, y)) != static_cast<uint8_t>(x * 7 + y * 13 + 1)) ++wrong;
    EXPECT_EQ(wrong, 0u);
  }

  void install_world() {
    paint_screen();

    listed_fake(kBmpCreate, [this](GuestCpuState& c) {
      uint32_t w = st(c, 0), h = st(c, 1);
      uint32_t bitmap = next_bitmap, image = bitmap + 0x100;
      next_bitmap += 0x100 + kImagePixels + ((w * h + 0xFF) & ~0xFFu);
      guest_w32(bitmap + kFeBitmapImage, image);
      make_image(image, w, h);
      created.push_back(bitmap);
      c.eax = bitmap;
    });
    listed_fake(kBmpDestroy, [this](GuestCpuState& c) { destroyed.push_back(st(c, 0)); });
    listed_fake(kGfxBegin, [this](GuestCpuState& c) { target = image_of(st(c, 0)); c.eax = 1; });
    listed_fake(kGfxBeginBack, [this](GuestCpuState&) { target = kBackImage; });
    listed_fake(kShapeDrawAndPlace, [this](GuestCpuState& c) {
      uint32_t img = st(c, 0);
      copy(target, int32_t(st(c, 1)), int32_t(st(c, 2)), img, 0, 0, int32_t(width(img)), int32_t(height(img)));
    });
    listed_fake(kShapeDraw, [this](GuestCpuState& c) {
      uint32_t img = st(c, 0);
      copy(img, 0, 0, target, int32_t(st(c, 1)), int32_t(st(c, 2)), int32_t(width(img)), int32_t(height(img)));
    });
    listed_fake(kShapeDrawPlaced, [this](GuestCpuState& c) {
      uint32_t img = st(c, 0);
      copy(img, 0, 0, target, 0, 0, int32_t(width(img)), int32_t(height(img)));
    });
    listed_fake(kGfxPresent, [this](GuestCpuState& c) {
      display = pixels(kBackImage);
      ++presents;
      c.eax = 0;
    });
    // Every entry selected for the remap tables; the nearest entry of h darkened is dark(h).
    for (uint32_t i = 0; i < 256; ++i) guest_w8(kRemapSelect + i, 1);
    contract_fake(kPalBuildTintRemapContract, [](GuestCpuState& c) {
      EXPECT_EQ(st(c, 0), st(c, 1));
      EXPECT_EQ(st(c, 0), st(c, 2));
      EXPECT_EQ(st(c, 3), kMenuPalette);
      const uint32_t factor = st(c, 0);
      pal_build_tint_remap_answer(c, [factor](uint32_t h) { return dark(static_cast<uint8_t>(h), factor); });
    });
    contract_fake(kPalSetRemapContract, [this](GuestCpuState& c) {
      remap = st(c, 0);
      pal_set_remap_answer(c);
    });
    listed_fake(kRasterShadePolygonArgs, [this](GuestCpuState& c) {
      ASSERT_EQ(st(c, 0), 4u);
      int32_t x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
      for (uint32_t i = 0; i < 4; ++i) {
        int32_t x = int32_t(st(c, 1 + 2 * i)), y = int32_t(st(c, 2 + 2 * i));
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
      for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
          uint32_t p = pixel_at(target, uint32_t(x), uint32_t(y));
          guest_w8(p, guest_r8(remap + guest_r8(p)));
        }
    });
    // An 8-bit context whose palette the test picks (beyond the contract's direct-colour cases).
    listed_fake(kGfxRgbToPixel, [](GuestCpuState& c) { c.eax = st(c, 0) == 0xFF0000 ? kFrameRed : 0; });
    listed_fake(kRasterDrawRectOutline, [this](GuestCpuState& c) {
      int32_t x0 = int32_t(st(c, 0)), y0 = int32_t(st(c, 1)), x1 = int32_t(st(c, 2)), y1 = int32_t(st(c, 3));
      uint8_t v = static_cast<uint8_t>(st(c, 4));
      for (int32_t x = x0; x <= x1; ++x) guest_w8(pixel_at(target, x, y0), v), guest_w8(pixel_at(target, x, y1), v);
      for (int32_t y = y0; y <= y1; ++y) guest_w8(pixel_at(target, x0, y), v), guest_w8(pixel_at(target, x1, y), v);
    });
    listed_fake(kFontTextWidth, [this](GuestCpuState& c) {
      c.eax = 8 * static_cast<uint32_t>(read_string(st(c, 0)).size());
      if (text_width >= 0) c.eax = static_cast<uint32_t>(text_width);
    });
    listed_fake(kTextInitColours);
    listed_fake(kTextSelectColour, [this](GuestCpuState& c) { colour = c.eax & 0xFFFF; });
    for (uint32_t r : {kTextDrawCentred, kTextDrawShadowed, kTextDrawDirect}) {
      listed_fake(r, [this, r](GuestCpuState& c) {
        texts.push_back({r, read_string(c.eax), int32_t(c.edx), int32_t(c.ebx), colour});
        // The direct drawer writes into the screen bitmap: a mark at its place.
        if (r == kTextDrawDirect) guest_w8(pixel_at(image_of(kScreenBmp), c.edx, c.ebx), 0xEE);
      });
    }
    listed_fake(kFePlaySound, [this](GuestCpuState& c) { sounds.push_back(c.eax); });
    listed_fake(kFeMusicPump, [this](GuestCpuState&) {
      ++pumps;
      guest_w32(kTickCounter, now() + 1);
      apply_script();
      if (pumps >= 100000u) throw std::runtime_error("a wait that never ends");
    });
    cursor_draw = &contract_fake(kFeCursorDrawContract, fe_cursor_draw_answer);
    listed_fake(kFePointerPoll, [this](GuestCpuState& c) { c.eax = buttons; });
    click = &listed_fake(kFeClickFeedback, fe_click_feedback_answer);
    listed_fake(kFeMouseNotePosition, [](GuestCpuState&) {
      guest_w16(kMenuMouseX, static_cast<uint16_t>(guest_r32(kCursorX)));
      guest_w16(kMenuMouseY, static_cast<uint16_t>(guest_r32(kCursorY)));
    });
    move_cursor = &contract_fake(kMouseMoveCursorContract);
    flush = &contract_fake(kKeyFlushContract, key_flush_answer);
    hide = &fake_routine(kHideRoutine);
    poll = &fake_routine(kPollRoutine);
    guest_w32(kMouseSlotHide2, kHideRoutine);
    guest_w32(kMouseSlotPoll, kPollRoutine);
    text_entry = &listed_fake(kTextEntryRun);
  }
};

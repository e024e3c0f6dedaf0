#pragma once
// Fixture for the text entry fields: the fields at their addresses with the real string routines
// of the C run-time, and fakes of everything else they call. The drawing fakes keep a small model
// of the graphics library (bitmaps with shape images, one drawing target, the back buffer) so a
// test sees what the field saved, drew and put back; the key, mouse and joystick fakes answer a
// script of passes.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/frontend/fe_entry.h"
#include "game/frontend/fe_entry_neighbours.h"
#include "game/lib/crt/crt_text.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/crt_io_contracts.h"
#include "game/lib/sys/sys_thread.h"
#include "tests/kit/contracts/key_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contracts/menu_service_contracts.h"
#include "tests/kit/contracts/sys_tick_contracts.h"

namespace fe_entry_test {
constexpr uint32_t kArena = 0x06000000;        // bitmaps handed out by the bmp_create fake
constexpr uint32_t kPictureBitmap = 0x05800000;
constexpr uint32_t kBackBitmap = 0x05900000;
constexpr uint32_t kCallerBuffer = 0x05A00000;
constexpr uint32_t kPollRoutine = 0x4AB000;    // the MouseRoutines routines
constexpr uint32_t kHideRoutine = 0x4AB010;
constexpr int32_t kScreenW = 640, kScreenH = 480;
constexpr uint8_t kCallerFill = 0xAB;          // bytes after the caller's text
}  // namespace fe_entry_test

// One pass of the edit loop as the player drives it: the key code key_get answers, the mouse
// buttons the poll answers and the joystick button code.
struct EntryStep {
  uint32_t key = 0;
  uint16_t buttons = 0;
  uint32_t joy = 0;
};

class FeEntryFixture : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(fe_entry_routines, fe_entry_routine_count);
    dispatch_table_set(kRtStrncpy, rt_strncpy);
    dispatch_table_set(kRtIsalnum, rt_isalnum);
    next_bitmap_ = fe_entry_test::kArena;
    steps.clear();
    held.clear();
    wait_buttons.clear();
    drawn.clear();
    created.clear();
    destroyed.clear();
    presents = 0;
    passes_past_script = 0;
    frames.clear();
    lap_ticks = 0;
    char_width = 10;
    // The program's data: zero images of the work texts, the cursor text and the display format.
    guest_string_write(kEntryCursorText, "_");
    guest_string_write(kEntryDisplayFormat, "%s_");
    make_bitmap(fe_entry_test::kPictureBitmap, fe_entry_test::kScreenW, fe_entry_test::kScreenH, 0x07000000);
    make_bitmap(fe_entry_test::kBackBitmap, fe_entry_test::kScreenW, fe_entry_test::kScreenH, 0x07100000);
    for (int32_t y = 0; y < fe_entry_test::kScreenH; ++y)
      for (int32_t x = 0; x < fe_entry_test::kScreenW; ++x) {
        const uint8_t v = static_cast<uint8_t>((x * 7 + y * 13) | 0x80);
        guest_w8(pixel(fe_entry_test::kPictureBitmap, x, y), v);
        guest_w8(pixel(fe_entry_test::kBackBitmap, x, y), v);
      }
    guest_w32(kMenuScreenBitmap, fe_entry_test::kPictureBitmap);
    target_ = 0;
    install_fakes();
  }

  // A bitmap header at `at` whose image (16-byte header, then pixels) lies at `image`.
  static void make_bitmap(uint32_t at, int32_t w, int32_t h, uint32_t image) {
    guest_w32(at + kBmpWidth, static_cast<uint32_t>(w));
    guest_w32(at + kBmpHeight, static_cast<uint32_t>(h));
    guest_w32(at + kBmpImage, image);
    for (uint32_t i = 0; i < 16; ++i) guest_w8(image + i, 0);
    guest_w16(image + 4, static_cast<uint32_t>(w));
    guest_w16(image + 6, static_cast<uint32_t>(h));
  }
  static uint32_t image_of(uint32_t bitmap) { return guest_r32(bitmap + kBmpImage); }
  static uint32_t pixel_at(uint32_t image, int32_t x, int32_t y) {
    return image + 16 + static_cast<uint32_t>(y) * guest_r16(image + 4) + static_cast<uint32_t>(x);
  }
  static uint32_t pixel(uint32_t bitmap, int32_t x, int32_t y) { return pixel_at(image_of(bitmap), x, y); }
  static bool inside(uint32_t image, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < guest_r16(image + 4) && y < guest_r16(image + 6);
  }
  // Copies `image` onto the drawing target with its top-left corner at (x, y), clipped.
  void blit(uint32_t image, int32_t x, int32_t y) {
    const int32_t w = guest_r16(image + 4), h = guest_r16(image + 6);
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i)
        if (inside(target_, x + i, y + j)) guest_w8(pixel_at(target_, x + i, y + j), guest_r8(pixel_at(image, i, j)));
  }

  void install_fakes() {
    using fe_entry_test::kArena;
    listed_fake(kBmpCreate, [this](GuestCpuState& c) {
      const int32_t w = static_cast<int32_t>(guest_r32(c.esp + 4)), h = static_cast<int32_t>(guest_r32(c.esp + 8));
      const uint32_t at = next_bitmap_;
      make_bitmap(at, w, h, at + 64);
      for (int32_t i = 0; i < w * h; ++i) guest_w8(at + 64 + 16 + static_cast<uint32_t>(i), 0xEE);
      next_bitmap_ += (64 + 16 + static_cast<uint32_t>(w * h) + 0xFFF) & ~0xFFFu;
      created.push_back(at);
      c.eax = at;
    });
    listed_fake(kBmpDestroy, [this](GuestCpuState& c) { destroyed.push_back(guest_r32(c.esp + 4)); });
    listed_fake(kGfxBegin, [this](GuestCpuState& c) { target_ = image_of(guest_r32(c.esp + 4)); });
    listed_fake(kGfxBeginBack, [this](GuestCpuState&) { target_ = image_of(fe_entry_test::kBackBitmap); });
    listed_fake(kGfxPresent, [this](GuestCpuState&) {
      ++presents;
      frames.push_back(screen_bytes(fe_entry_test::kBackBitmap));
      target_ = 0;
    });
    listed_fake(kShapeDraw, [this](GuestCpuState& c) {
      blit(guest_r32(c.esp + 4), static_cast<int32_t>(guest_r32(c.esp + 8)), static_cast<int32_t>(guest_r32(c.esp + 12)));
    });
    listed_fake(kShapeDrawCentred, [this](GuestCpuState& c) {
      const uint32_t image = guest_r32(c.esp + 4);
      blit(image, static_cast<int32_t>(guest_r32(c.esp + 8)) - guest_rs16(image + 8),
           static_cast<int32_t>(guest_r32(c.esp + 12)) - guest_rs16(image + 10));
    });
    listed_fake(kShapeDrawPlaced, [this](GuestCpuState& c) {
      const uint32_t image = guest_r32(c.esp + 4);
      blit(image, guest_rs16(image + 12), guest_rs16(image + 14));
    });
    listed_fake(kShapeDrawAndPlace, [this](GuestCpuState& c) {
      const uint32_t image = guest_r32(c.esp + 4);
      const int32_t x = static_cast<int32_t>(guest_r32(c.esp + 8)), y = static_cast<int32_t>(guest_r32(c.esp + 12));
      for (int32_t j = 0; j < guest_r16(image + 6); ++j)
        for (int32_t i = 0; i < guest_r16(image + 4); ++i)
          if (inside(target_, x + i, y + j)) guest_w8(pixel_at(image, i, j), guest_r8(pixel_at(target_, x + i, y + j)));
      guest_w16(image + 12, static_cast<uint32_t>(x));
      guest_w16(image + 14, static_cast<uint32_t>(y));
    });
    listed_fake(kFontTextWidth, [this](GuestCpuState& c) {
      c.eax = static_cast<uint32_t>(guest_string_read_host(guest_r32(c.esp + 4)).size()) * char_width;
    });
    // The text drawer marks one pixel per character (its code) and its shadow 2 pixels off.
    listed_fake(kTextDrawShadowed, [this](GuestCpuState& c) {
      const std::string text = guest_string_read_host(c.eax);
      drawn.push_back({text, static_cast<int32_t>(c.edx), static_cast<int32_t>(c.ebx), target_});
      for (size_t i = 0; i < text.size(); ++i) {
        const int32_t x = static_cast<int32_t>(c.edx) + static_cast<int32_t>(i * char_width);
        const int32_t y = static_cast<int32_t>(c.ebx) + 10;
        if (inside(target_, x + 2, y + 2)) guest_w8(pixel_at(target_, x + 2, y + 2), 0x01);
        if (inside(target_, x, y)) guest_w8(pixel_at(target_, x, y), static_cast<uint8_t>(text[i]));
      }
      c.edx = 0x5EED;  // the drawer changes edx
    });
    menu_read_key = &listed_fake(kMenuReadKey, [this](GuestCpuState& c) {
      c.eax = 0;
      if (!held.empty()) {
        c.eax = held.front();
        held.pop_front();
      }
    });
    // The key ring holds the script's keys.
    key_get = &contract_fake(kKeyGetContract, [this](GuestCpuState& c) {
      if (steps.empty()) {
        ++passes_past_script;
        if (passes_past_script > 100) {
          ADD_FAILURE() << "the field asked for keys past the script";
          key_get_answer(c, 27);
          return;
        }
        key_get_answer(c, 0);
        return;
      }
      key_get_answer(c, steps.front().key);
      steps.pop_front();
    });
    contract_fake(kJoyReadMenuKeysContract, [this](GuestCpuState& c) {
      guest_w32(kJoyMenuButton, steps.empty() ? 0 : steps.front().joy);
      c.eax = 0;
    });
    poll = &fake_routine(fe_entry_test::kPollRoutine);
    poll->body = [this](GuestCpuState& c) {
      uint16_t b = 0;
      if (!wait_buttons.empty()) {
        b = wait_buttons.front();
        wait_buttons.pop_front();
      } else if (!steps.empty()) {
        b = steps.front().buttons;
      }
      c.eax = 0xBEEF0000u | b;  // only ax carries the buttons
    };
    hide = &fake_routine(fe_entry_test::kHideRoutine);
    guest_w32(kMouseSlotPoll, fe_entry_test::kPollRoutine);
    guest_w32(kMouseSlotHide2, fe_entry_test::kHideRoutine);
    // Each lap lasts lap_ticks: the counter moves that far between two calls.
    tick_lap = &contract_fake(kTickLapContract, [this](GuestCpuState& c) { tick_lap_after_answer(c, lap_ticks); });
    select_colour = &listed_fake(kTextSelectColour);
    music = &listed_fake(kFeMusicPump);
    flush = &contract_fake(kKeyFlushContract, key_flush_answer);
    // The system's mutex for the input the raw mode creates.
    FakeStub& create_mutex = fake_stub("CreateMutexA", 3);
    create_mutex.fn = [](uint32_t) { return 0x4321u; };
    import_slot_bind(kImportSlotCreateMutexA, create_mutex.address);
    raw_on = &contract_fake(kKeyRawModeOnContract, key_raw_mode_on_answer);
    raw_off = &contract_fake(kKeyRawModeOffContract, key_raw_mode_off_answer);
    pre_present = &contract_fake(kSysPrePresentNopContract);
    sprintf_fake = &contract_fake(kRtSprintfContract, rt_sprintf_answer);
  }

  static std::string guest_string_read_host(uint32_t at) {
    std::string s;
    while (uint8_t b = guest_r8(at + static_cast<uint32_t>(s.size()))) s += static_cast<char>(b);
    return s;
  }

  // The caller's buffer: `text`, its terminator, then fill bytes to see what the field writes.
  void caller_text(const std::string& text) {
    for (uint32_t i = 0; i < 128; ++i) guest_w8(fe_entry_test::kCallerBuffer + i, fe_entry_test::kCallerFill);
    guest_write(fe_entry_test::kCallerBuffer, text.c_str(), static_cast<uint32_t>(text.size() + 1));
  }
  std::vector<uint8_t> caller_bytes(uint32_t n) const {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = guest_r8(fe_entry_test::kCallerBuffer + i);
    return v;
  }
  // What a copy back of `text` with the count given leaves in the caller's buffer.
  static std::vector<uint8_t> copied(const std::string& text, uint32_t count, uint32_t n) {
    std::vector<uint8_t> v(n, fe_entry_test::kCallerFill);
    for (uint32_t i = 0; i < count && i < n; ++i) v[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
    return v;
  }
  std::vector<uint8_t> screen_bytes(uint32_t bitmap) const {
    std::vector<uint8_t> v(static_cast<size_t>(fe_entry_test::kScreenW * fe_entry_test::kScreenH));
    guest_read(pixel(bitmap, 0, 0), v.data(), static_cast<uint32_t>(v.size()));
    return v;
  }

  // Runs a field as its caller does: eax buffer, edx maximum, ebx x, ecx y, and for the two
  // fields that take it the free-text flag on the stack. Checks the stack and kept registers.
  uint32_t run_field(uint32_t address, uint32_t maxlen, int32_t x, int32_t y, bool takes_flag, uint32_t flag) {
    GuestCpuState& c = *guest_running;
    c.esi = 0x11111111;
    c.edi = 0x22222222;
    c.ebp = 0x33333333;
    const uint32_t esp0 = c.esp;
    if (takes_flag) push(c, flag);
    c.eax = fe_entry_test::kCallerBuffer;
    c.edx = maxlen;
    c.ebx = static_cast<uint32_t>(x);
    c.ecx = static_cast<uint32_t>(y);
    call(c, address, 0x401000);
    EXPECT_EQ(c.esp, esp0) << "the field left its argument or frame on the stack";
    EXPECT_EQ(c.esi, 0x11111111u);
    EXPECT_EQ(c.edi, 0x22222222u);
    EXPECT_EQ(c.ebp, 0x33333333u);
    c.esp = esp0;
    EXPECT_TRUE(steps.empty()) << "the field returned before the script ended";
    return c.eax;
  }

  struct Drawn {
    std::string text;
    int32_t x, y;
    uint32_t target;
  };

  std::deque<EntryStep> steps;     // the edit loop's passes
  std::deque<uint32_t> held;       // menu keys held at the waits
  std::deque<uint16_t> wait_buttons;
  std::vector<Drawn> drawn;
  std::vector<uint32_t> created, destroyed;
  uint32_t presents = 0;
  std::vector<std::vector<uint8_t>> frames;  // the back buffer at every present
  uint32_t lap_ticks = 0;
  uint32_t char_width = 10;
  uint32_t passes_past_script = 0;
  FakeRoutine* menu_read_key = nullptr;
  FakeRoutine* key_get = nullptr;
  FakeRoutine* poll = nullptr;
  FakeRoutine* hide = nullptr;
  FakeRoutine* tick_lap = nullptr;
  FakeRoutine* select_colour = nullptr;
  FakeRoutine* music = nullptr;
  FakeRoutine* flush = nullptr;
  FakeRoutine* raw_on = nullptr;
  FakeRoutine* raw_off = nullptr;
  FakeRoutine* pre_present = nullptr;
  FakeRoutine* sprintf_fake = nullptr;

 private:
  uint32_t next_bitmap_ = 0;
  uint32_t target_ = 0;
};

namespace fe_entry_test {
constexpr uint32_t kBackspace = 8, kEnter = 13, kEsc = 27, kDelete = 0x5300;

// Steps of typed characters.
inline std::vector<EntryStep> typed(const std::string& text) {
  std::vector<EntryStep> v;
  for (char ch : text) v.push_back({static_cast<uint8_t>(ch), 0, 0});
  return v;
}
// One step with this key code.
inline std::vector<EntryStep> key_step(uint32_t code) { return {{code, 0, 0}}; }
// Steps one after the other.
inline std::vector<EntryStep> joined(std::initializer_list<std::vector<EntryStep>> parts) {
  std::vector<EntryStep> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}
}  // namespace fe_entry_test

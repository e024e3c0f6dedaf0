// The menu key fix on the host's way in: host key events become key messages through the guest
// input pump, the window's key handlers set the held-key table, the game's menu key reader reads
// it, and the fix filters what it reports. New screens come from palette changes of 64 entries
// through the emulated DirectDraw, as the game's screens make them.
#include <cstdint>
#include <string>

#include "devices/ddraw/ddraw.h"
#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "enhance/fixes/fix_menu_keys.h"
#include "game/call_sites.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_wnd.h"
#include "host/config/host_switches.h"
#include "host/runtime/host_clock.h"
#include "host/win32/message_queue.h"
#include "tests/game/frontend/fe_keys_fixture.h"
#include "tests/kit/com_call.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/menu_service_contracts.h"

namespace {

constexpr uint32_t kOtherScreenKey = 0x440000;  // a screen's own wait loop

class FixMenuKeysTest : public FeKeysTest {
 protected:
  void SetUp() override {
    FeKeysTest::SetUp();
    install_routines(fixes_routines, fixes_routine_count);
    saved_options_ = host_options();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    ddraw_reset();
    dispatch_table_set(kWndOnKeyDown, wnd_on_key_down);
    dispatch_table_set(kWndOnKeyUp, wnd_on_key_up);
    contract_fake(kWndPutKeyContract);
    guest_w32(kKeyRingCapacity, 32);
    make_palette();
    at(1000);  // down times of 0 mean "never"
  }
  void TearDown() override {
    emu_input_pump_set(nullptr);
    input_guest_pump_reset();
    host_keys_reset();
    emu_message_queue_reset();
    ddraw_reset();
    host_options() = saved_options_;
    FeKeysTest::TearDown();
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
  // A new screen: the game sets 64 or more new palette entries.
  void new_screen(uint32_t count = 64) {
    ++shade_;
    const uint32_t table = scratch_.take(4 * count);
    for (uint32_t k = 0; k < count; ++k) guest_w32(table + 4 * k, shade_ | (k & 0xFF) << 16);
    constexpr uint32_t kSetEntries = 6;
    ASSERT_EQ(com_call(palette_, kSetEntries, {0, 0, count, table}), 0u);
  }

  static void at(double ms) {
    const double now = host_clock_ms();
    if (ms > now) host_clock_advance(ms - now);
  }
  // A host key event, taken by the guest pump and the window's key handlers.
  void press(uint32_t vk) { key_event(vk, true); }
  void release(uint32_t vk) { key_event(vk, false); }
  void key_event(uint32_t vk, bool down) {
    host_key_event_push(vk, kKeySourceKeyboard, down);
    pump();
  }
  void pump() {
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
  // The menu key reader called from `site` (the return address its call pushes); the key in eax's
  // low 16 bits, whose upper half the fix keeps.
  uint32_t read_from(uint32_t site) {
    pump();
    cpu.eax = 0x5A5A0000u;
    const uint32_t esp = cpu.esp;
    call(cpu, kMenuReadKey, site);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.eax & 0xFFFF0000u, 0u) << "the game's reader answers a whole word";
    return cpu.eax & 0xFFFFu;
  }
  uint32_t read() { return read_from(kOtherScreenKey); }
  uint32_t picture_read() { return read_from(kSiteTitlePictureKey); }
  uint32_t movie_read() { return read_from(kSiteMovieKey); }

  GuestScratch scratch_{0x600000};
  uint32_t palette_ = 0;
  uint8_t shade_ = 0;
  HostRunOptions saved_options_{};
};

TEST_F(FixMenuKeysTest, ASelectKeyHeldIntoTheNextScreenWaitsForANewPress) {
  press(kVkEnter);
  EXPECT_EQ(read(), kMenuKeyEnter) << "pressed on this screen";
  press(0x28);  // Down, held as well
  new_screen(63);
  EXPECT_EQ(read(), kMenuKeyEnter) << "63 entries are no new screen";
  new_screen();
  // The game's reader still reports Enter (held), which went down before this screen.
  EXPECT_EQ(read(), 0u);
  at(2000);
  EXPECT_EQ(read(), 0u) << "held keys make no new key-down";
  release(kVkEnter);
  at(2400);  // the release reaches the game after the hold time
  pump();
  EXPECT_EQ(read(), kMenuKeyDown) << "an arrow held across the change still arrives";
  release(0x28);
  at(2800);
  press(kVkEnter);
  EXPECT_EQ(read(), kMenuKeyEnter) << "pressed again";
}

TEST_F(FixMenuKeysTest, TheMovieTestTakesOnePressFor50Ms) {
  at(5000);
  EXPECT_EQ(movie_read(), 0u);  // the movie's key tests begin
  at(5010);
  press(kVkEscape);
  EXPECT_EQ(movie_read(), kMenuKeyEsc);
  at(5060);
  EXPECT_EQ(movie_read(), kMenuKeyEsc) << "50 ms after its first acceptance";
  at(5061);
  EXPECT_EQ(movie_read(), 0u) << "the same press, later";
  release(kVkEscape);
  at(5400);
  pump();
  EXPECT_EQ(movie_read(), 0u);
  press(kVkEscape);
  EXPECT_EQ(movie_read(), kMenuKeyEsc) << "a new press";
}

TEST_F(FixMenuKeysTest, KeysFromBeforeTheMoviesTestsAreDroppedAndCloseMoviesAreOneRun) {
  press(kVkSpace);
  at(1100);
  EXPECT_EQ(movie_read(), 0u) << "Space went down before the movie's key tests began";
  release(kVkSpace);
  at(1500);
  pump();
  EXPECT_EQ(movie_read(), 0u);
  at(1600);
  press(kVkSpace);
  at(1620);
  EXPECT_EQ(movie_read(), kMenuKeySpace);
  // The next movie's tests follow 400 ms later: one run, the press is the same one but too old.
  at(2020);
  EXPECT_EQ(movie_read(), 0u);
  // After a gap of more than 500 ms the run starts anew; the held key went down before it.
  at(2600);
  EXPECT_EQ(movie_read(), 0u);
  EXPECT_EQ(fix_menu_key_state().movie_visit_start, 2600.0);
}

TEST_F(FixMenuKeysTest, ThePicturesClosingEscIsHandedToTheNextScreenFor1500Ms) {
  press(kVkEscape);
  EXPECT_EQ(picture_read(), kMenuKeyEsc);
  EXPECT_TRUE(fix_first_menu_reached());
  release(kVkEscape);
  new_screen();
  at(1400);  // the release has reached the game
  pump();
  struct Read {
    double ms;
    uint32_t key;
  };
  const Read reads[] = {{1400, 27}, {2000, 27}, {2499, 27}, {2530, 27}, {2548, 27}, {2549, 0}, {2600, 0}};
  for (const Read& r : reads) {
    at(r.ms);
    EXPECT_EQ(read(), r.key) << r.ms << " ms";
  }
  EXPECT_EQ(fix_menu_key_state().pending_key, 0u);
}

TEST_F(FixMenuKeysTest, TheNextScreensOwnEscIsTakenOnceAndEndsTheHandOver) {
  press(kVkEscape);
  EXPECT_EQ(picture_read(), kMenuKeyEsc);
  new_screen();
  at(1100);
  EXPECT_EQ(read(), kMenuKeyEsc) << "still reported by the game: taken as pressed on this screen";
  EXPECT_EQ(fix_menu_key_state().pending_key, 0u);
  EXPECT_EQ(read(), kMenuKeyEsc) << "marked as this screen's key";
  release(kVkEscape);
  at(1500);
  pump();
  EXPECT_EQ(read(), 0u) << "no hand-over left";
}

TEST_F(FixMenuKeysTest, ADifferentKeyEndsTheHandOverAndIsFilteredAsUsual) {
  press(kVkEnter);
  EXPECT_EQ(picture_read(), kMenuKeyEnter);
  release(kVkEnter);
  at(1400);
  pump();
  EXPECT_EQ(read(), kMenuKeyEnter) << "handed over";
  press(kVkSpace);
  new_screen();
  EXPECT_EQ(read(), 0u) << "Space went down before this screen: dropped, and the hand-over ends";
  release(kVkSpace);
  at(1800);
  pump();
  EXPECT_EQ(read(), 0u);
}

TEST_F(FixMenuKeysTest, APictureWaitEndedWithoutASelectKeyHandsNothingOn) {
  struct Case {
    const char* name;
    uint32_t vk;  // 0: the deadline
  };
  const Case cases[] = {{"deadline", 0}, {"an arrow", 0x26}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fix_menu_keys_reset();
    press(kVkEnter);
    EXPECT_EQ(picture_read(), kMenuKeyEnter);
    release(kVkEnter);
    at(host_clock_ms() + 400);
    pump();
    if (k.vk) press(k.vk);
    EXPECT_EQ(picture_read(), k.vk ? kMenuKeyUp : 0u) << "each read at the wait rewrites the key";
    if (k.vk) release(k.vk);
    at(host_clock_ms() + 400);
    pump();
    EXPECT_EQ(read(), 0u);
    EXPECT_EQ(fix_menu_key_state().pending_key, 0u);
  }
}

TEST_F(FixMenuKeysTest, TheMoviesTestEndsAHandOver) {
  press(kVkEnter);
  EXPECT_EQ(picture_read(), kMenuKeyEnter);
  release(kVkEnter);
  at(1400);
  pump();
  EXPECT_EQ(movie_read(), 0u);
  EXPECT_EQ(read(), 0u);
}

}  // namespace

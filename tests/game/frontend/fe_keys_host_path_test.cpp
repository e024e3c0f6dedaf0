// The key readers and the question popup with scripted keys on the host's way in: the key
// script's entries become host key events, the guest input pump turns them into key messages,
// the window's key handlers set the held-key table, and the readers read it.
#include <cstdint>
#include <string>
#include <vector>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_wnd.h"
#include "host/runtime/host_clock.h"
#include "host/shell/host_pads.h"
#include "host/shell/key_script.h"
#include "host/win32/message_queue.h"
#include "platform/pad.h"
#include "tests/game/frontend/fe_keys_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/menu_service_contracts.h"

namespace {

class FeKeysHostPathTest : public FeKeysTest {
 protected:
  void SetUp() override {
    FeKeysTest::SetUp();
    host_pads_reset();
    key_script_reset();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    platform_pad_script_begin(PlatformPadLibrary{true, true});
    dispatch_table_set(kWndOnKeyDown, wnd_on_key_down);
    dispatch_table_set(kWndOnKeyUp, wnd_on_key_up);
    contract_fake(kWndPutKeyContract);
    guest_w32(kKeyRingCapacity, 32);
  }
  void TearDown() override {
    platform_pad_script_end();
    host_pads_reset();
    key_script_reset();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    FeKeysTest::TearDown();
  }

  void script(const std::string& text, size_t entries) {
    ASSERT_EQ(key_script_parse(text.data(), text.size(), "test keys", &key_script()), entries);
  }

  // One 4 ms step of the host: its input pass, the guest pump, and the window's key handlers.
  void host_step() {
    host_clock_advance(4);
    host_ms += 4;
    host_input_pass(host_ms);
    input_guest_pump();
    GuestMessage m{};
    while (emu_message_queue_take(&m)) {
      uint32_t handler = m.message == kWmKeyDown ? kWndOnKeyDown : m.message == kWmKeyUp ? kWndOnKeyUp : 0;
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
  double host_ms = 0;
};

TEST_F(FeKeysHostPathTest, ScriptedKeysReachTheReaders) {
  // The host holds back the release of Esc, Enter and Space in the menus for 300 ms.
  script(
      "4 down 0x1B\n"    // Esc
      "8 down 0x25\n"    // Left arrow, with Esc still held
      "12 up 0x1B\n"     // reaches the game at 304 ms
      "400 up 0x25\n"
      "420 down 0x11\n"  // Ctrl
      "424 down 0x28\n"  // Down
      "432 up 0x28\n"
      "440 up 0x11\n"
      "448 down 0x74\n"  // F5
      "456 up 0x74\n",
      10);
  struct Read {
    double ms;
    uint32_t key;
    size_t mutes;
  };
  const Read reads[] = {{8, 27, 0},       {300, 27, 0},     {308, 0x4B00, 0}, {404, 0, 0},  {420, 0x1D, 0},
                        {428, 0x5000, 0}, {436, 0x1D, 0},   {444, 0, 0},      {452, 0, 1},  {460, 0, 1}};
  for (const Read& r : reads) {
    while (host_ms < r.ms) host_step();
    EXPECT_EQ(run(kMenuReadKey), r.key) << r.ms << " ms";
    EXPECT_EQ(mute->calls.size(), r.mutes) << r.ms << " ms";
  }
}

TEST_F(FeKeysHostPathTest, TheQuestionAnswersScriptedKeys) {
  // Each pass of the popup pumps the music; here that is one tick and one host step.
  listed_fake(kFeMusicPump, [this](GuestCpuState&) {
    guest_w32(kTickCounter, now() + 1);
    host_step();
    if (now() > 1000) throw std::runtime_error("a wait that never ends");
  });
  script(
      "0 down 0x1B\n"     // Esc held from the screen before: drained, not an answer
      "20 up 0x1B\n"      // reaches the game at 300 ms
      "400 down 0x25\n"   // Left arrow: the highlight moves
      "460 up 0x25\n"
      "520 down 0x59\n",  // Y: the left answer
      5);
  host_step();
  EXPECT_EQ(run(kMenuPopupChoose, 0x900000), 1u);
  EXPECT_EQ(now(), 520u / 4 - 1);  // host step n + 1 runs in the pump of tick n
  EXPECT_EQ(sounds, (std::vector<uint32_t>{71, 71, 72}));
  expect_screen_as_painted();
}

}  // namespace

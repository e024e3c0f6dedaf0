#pragma once
// Fixture for the sound start-up and outputs: the audio library, the emulated DirectSound bound
// to the game's DirectSoundCreate slot, the real tick-hook and window-activation setters, fakes
// for the exit list and the display's window, and guest COM objects of the test's own for the
// answers the emulation never gives.
#include <functional>
#include <map>

#include "devices/dsound/dsound.h"
#include "devices/dsound/dsound_mixer.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_wnd.h"
#include "host/config/host_switches.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine_components.h"
#include "tests/game/sound/sound_fixture.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "game/lib/gfx/gfx_display.h"
#include "tests/kit/contracts/gfx_contracts.h"

inline const char* sound_test_environment(const char*) { return nullptr; }

class OutputTest : public SoundTest {
 protected:
  static constexpr uint32_t kWindow = 0x00010042;

  void SetUp() override {
    SoundTest::SetUp();
    host_switches_set_environment(sound_test_environment);
    dsound_reset();
    dispatch_table_set(kTickSetPriorityHook, tick_set_priority_hook);
    install_routines(sys_wnd_routines, sys_wnd_routine_count);
    const EmuExport& create = emu_dsound_exports[0];
    ds_create_stub = guest_stub_create(create.name, create.arg_count, create.function);
    import_slot_bind(kImportDirectSoundCreate, ds_create_stub);
    on_exit = &contract_fake(kSysOnExitContract, sys_on_exit_answer);
    on_exit->stack_words = 1;
    guest_w32(kDisplayObject + kDispWindow, kWindow);
    window = &contract_fake(kDispGetWindowContract, disp_get_window_answer);
    wave_devices = &fake_stub("waveOutGetNumDevs", 0);
    wave_devices->fn = [](uint32_t) { return 0u; };
    import_slot_bind(kImportWaveOutGetNumDevs, wave_devices->address);
  }
  void TearDown() override {
    dsound_reset();
    host_switches_set_environment(nullptr);
    SoundTest::TearDown();
  }

  // ---- guest COM objects of the test's own ----

  // An object whose method slots (byte offsets) answer through `fn` (args: the words after the
  // object); every slot removes `words` argument words besides the object.
  struct FakeObject {
    uint32_t object = 0;
    std::map<uint32_t, FakeStub*> methods;
  };
  FakeObject fake_object(uint32_t at, std::initializer_list<std::pair<uint32_t, uint32_t>> slots_and_words) {
    FakeObject o;
    o.object = at;
    const uint32_t table = at + 16;
    guest_w32(at, table);
    for (const auto& [slot, words] : slots_and_words) {
      FakeStub& s = fake_stub("method" + std::to_string(at) + "_" + std::to_string(slot), static_cast<int32_t>(words + 1), 8);
      s.fn = [](uint32_t) { return 0u; };
      guest_w32(table + slot, s.address);
      o.methods[slot] = &s;
    }
    return o;
  }

  // The emulation's entry of the primary buffer.
  EmuSoundBuffer primary() {
    EmuSoundBuffer b{};
    EXPECT_TRUE(dsound_buffer_get(guest_r32(kDsPrimary), &b));
    return b;
  }

  uint32_t ds_create_stub = 0;
  FakeRoutine* on_exit = nullptr;
  FakeRoutine* window = nullptr;
  FakeStub* wave_devices = nullptr;
};

#pragma once
// Fixture for the DirectSound methods and the mixer: DirectSoundCreate bound to a stub as the import
// binding binds it, one DirectSound object made through it, and helpers that call methods through
// the objects' method tables as the game's code does (arguments pushed right to left, the object,
// the return address, then a dispatch to the slot's stub). The environment the emulation reads is
// a table of the test's own, so KVR_NOSOUND of the shell running the tests has no effect.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "devices/dsound/dsound.h"
#include "devices/dsound/dsound_mixer.h"
#include "host/config/host_switches.h"
#include "tests/kit/com_call.h"
#include "tests/kit/guest_test.h"

enum DsSlot : uint32_t {
  kDsQueryInterface = 0,
  kDsAddRef = 1,
  kDsRelease = 2,
  kDsCreateSoundBuffer = 3,
  kDsGetCaps = 4,
  kDsDuplicateSoundBuffer = 5,
  kDsSetCooperativeLevel = 6,
  kDsCompact = 7,
  kDsGetSpeakerConfig = 8,
  kDsSetSpeakerConfig = 9,
  kDsInitialize = 10,
};
enum DsbSlot : uint32_t {
  kDsbQueryInterface = 0,
  kDsbAddRef = 1,
  kDsbRelease = 2,
  kDsbGetCaps = 3,
  kDsbGetCurrentPosition = 4,
  kDsbGetFormat = 5,
  kDsbGetVolume = 6,
  kDsbGetPan = 7,
  kDsbGetFrequency = 8,
  kDsbGetStatus = 9,
  kDsbInitialize = 10,
  kDsbLock = 11,
  kDsbPlay = 12,
  kDsbSetCurrentPosition = 13,
  kDsbSetFormat = 14,
  kDsbSetVolume = 15,
  kDsbSetPan = 16,
  kDsbSetFrequency = 17,
  kDsbStop = 18,
  kDsbUnlock = 19,
  kDsbRestore = 20,
};

// The environment the emulation sees in these tests.
inline bool g_test_nosound = false;
inline const char* dsound_test_environment(const char* name) {
  return g_test_nosound && std::strcmp(name, "KVR_NOSOUND") == 0 ? "" : nullptr;
}

// What Lock handed out.
struct LockSpan {
  uint32_t answer;
  uint32_t pointer1, bytes1, pointer2, bytes2;
};

class DsoundTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_test_nosound = false;
    host_switches_set_environment(dsound_test_environment);
    dsound_reset();
    create_stub = guest_stub_create(emu_dsound_exports[0].name, emu_dsound_exports[0].arg_count,
                                    emu_dsound_exports[0].function);
    ds = direct_sound_create();
  }
  void TearDown() override {
    dsound_reset();
    host_switches_set_environment(nullptr);
    g_test_nosound = false;
    GuestTest::TearDown();
  }

  // DirectSoundCreate as the game calls it through its import; stores its answer in `answer`.
  uint32_t direct_sound_create(uint32_t* answer = nullptr) {
    uint32_t out = scratch(4);
    GuestCpuState& c = *guest_running;
    uint32_t esp0 = c.esp;
    push(c, 0);
    push(c, out);
    push(c, 0);
    push(c, kGameReturnAddress);
    guest_dispatch(c, create_stub);
    EXPECT_EQ(c.esp, esp0) << "DirectSoundCreate removes its 3 argument words";
    if (answer) {
      *answer = c.eax;
    } else {
      EXPECT_EQ(c.eax, kDsOk);
    }
    c.esp = esp0;
    return guest_r32(out);
  }

  // Calls method `slot` of `object` with the argument words after the object; returns eax.
  uint32_t com(uint32_t object, uint32_t slot, std::initializer_list<uint32_t> args = {}) {
    return com_call(object, slot, args);
  }

  // Guest memory for the records the game would pass (outside the heap the emulation uses).
  uint32_t scratch(uint32_t n) { return scratch_.take(n); }

  // A WAVEFORMATEX of PCM data.
  uint32_t wave_format(uint32_t channels, uint32_t rate, uint32_t bits) {
    uint32_t f = scratch(18);
    guest_w16(f, 1);
    guest_w16(f + 2, channels);
    guest_w32(f + 4, rate);
    guest_w32(f + 8, rate * channels * bits / 8);
    guest_w16(f + 12, channels * bits / 8);
    guest_w16(f + 14, bits);
    return f;
  }

  // CreateSoundBuffer from a DSBUFFERDESC of these fields; stores the answer, returns the object.
  uint32_t create_buffer_desc(uint32_t flags, uint32_t bytes, uint32_t format, uint32_t* answer = nullptr) {
    uint32_t desc = scratch(20);
    guest_w32(desc, 20);
    guest_w32(desc + 4, flags);
    guest_w32(desc + 8, bytes);
    guest_w32(desc + 16, format);
    uint32_t out = scratch(4);
    uint32_t r = com(ds, kDsCreateSoundBuffer, {desc, out, 0});
    if (answer) {
      *answer = r;
    } else {
      EXPECT_EQ(r, kDsOk);
    }
    return guest_r32(out);
  }
  uint32_t create_buffer(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t bytes) {
    return create_buffer_desc(0, bytes, wave_format(channels, rate, bits));
  }

  LockSpan lock(uint32_t buffer, uint32_t cursor, uint32_t bytes, uint32_t flags) {
    uint32_t out = scratch(16);
    LockSpan s{};
    s.answer = com(buffer, kDsbLock, {cursor, bytes, out, out + 4, out + 8, out + 12, flags});
    s.pointer1 = guest_r32(out);
    s.bytes1 = guest_r32(out + 4);
    s.pointer2 = guest_r32(out + 8);
    s.bytes2 = guest_r32(out + 12);
    return s;
  }

  // The play and write cursors of GetCurrentPosition.
  std::pair<uint32_t, uint32_t> cursors(uint32_t buffer) {
    uint32_t out = scratch(8);
    EXPECT_EQ(com(buffer, kDsbGetCurrentPosition, {out, out + 4}), kDsOk);
    return {guest_r32(out), guest_r32(out + 4)};
  }

  // A word a one-argument getter stores.
  uint32_t get_word(uint32_t object, uint32_t slot) {
    uint32_t out = scratch(4);
    guest_w32(out, 0xDEADBEEF);
    EXPECT_EQ(com(object, slot, {out}), kDsOk);
    return guest_r32(out);
  }

  EmuSoundBuffer entry(uint32_t buffer) {
    EmuSoundBuffer b{};
    EXPECT_TRUE(dsound_buffer_get(buffer, &b)) << "buffer " << buffer << " is in the table";
    return b;
  }

  // Writes the game's samples through Lock, as it does: the whole buffer from offset 0.
  void fill_bytes(uint32_t buffer, const std::vector<uint8_t>& bytes) {
    LockSpan s = lock(buffer, 0, static_cast<uint32_t>(bytes.size()), 0);
    ASSERT_EQ(s.answer, kDsOk);
    ASSERT_EQ(s.bytes1, bytes.size());
    guest_write(s.pointer1, bytes.data(), s.bytes1);
    EXPECT_EQ(com(buffer, kDsbUnlock, {s.pointer1, s.bytes1, s.pointer2, s.bytes2}), kDsOk);
  }
  void fill_16(uint32_t buffer, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    fill_bytes(buffer, bytes);
  }

  void play(uint32_t buffer, uint32_t flags) { EXPECT_EQ(com(buffer, kDsbPlay, {0, 0, flags}), kDsOk); }

  // dsound_mix of `frames` frames.
  std::vector<float> mix(uint32_t frames) {
    std::vector<float> out(2 * size_t{frames}, 99.0f);
    dsound_mix(out.data(), frames);
    return out;
  }

  static constexpr uint32_t kGameReturnAddress = 0x401FF0;
  uint32_t create_stub = 0;
  uint32_t ds = 0;

 private:
  GuestScratch scratch_{0x600000};
};

#pragma once
// The controls' test fixture: a fresh guest memory with every controls routine registered at its
// address, helpers for held keys and register calls, and a small keyboard layout written into the
// translation tables as the game image holds them.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "game/controls/controls_drive.h"
#include "game/controls/controls_ff.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "host/runtime/dispatch.h"
#include "tests/kit/guest_test.h"

class ControlsTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(controls_routines, controls_routine_count);
  }

  static void hold(uint32_t scan, bool down = true) { guest_w8(kKeyStateTable + scan, down ? 1 : 0); }
  static void release_all() {
    for (uint32_t s = 0; s < kKeyStateTableBytes; ++s) guest_w8(kKeyStateTable + s, 0);
  }

  // Calls a routine with register arguments; checks that the registers it keeps are kept.
  uint32_t run(uint32_t address, uint32_t eax = 0, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0,
               bool keeps_all = true) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = ebx;
    cpu.ecx = ecx;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB9B9B9B9;
    const uint32_t esp = cpu.esp;
    uint32_t result = call_routine(address, {});
    EXPECT_EQ(cpu.esp, esp) << std::hex << address;
    EXPECT_EQ(cpu.esi, 0x51515151u) << std::hex << address;
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u) << std::hex << address;
    EXPECT_EQ(cpu.ebp, 0xB9B9B9B9u) << std::hex << address;
    if (keeps_all) {
      EXPECT_EQ(cpu.ebx, ebx) << std::hex << address;
      EXPECT_EQ(cpu.ecx, ecx) << std::hex << address;
      EXPECT_EQ(cpu.edx, edx) << std::hex << address;
    }
    return result;
  }

  // A US-style layout for the scan codes the tests use: plain, Shift, Caps Lock, Ctrl, Alt.
  static void write_layout() {
    struct Key {
      uint32_t scan;
      uint8_t plain, shift, caps, ctrl, alt;
    };
    static constexpr Key kKeys[] = {
        {0x01, 27, 27, 27, 27, 27},           {0x02, '1', '!', '1', 0, 0x80 | 0x78},
        {0x0F, 9, 9, 9, 9, 0},                {0x10, 'q', 'Q', 'Q', 17, 0x80 | 0x10},
        {0x1C, 13, 13, 13, 10, 0},            {0x1E, 'a', 'A', 'A', 1, 0x80 | 0x1E},
        {0x20, 'd', 'D', 'D', 4, 0x80 | 0x20}, {0x30, 'b', 'B', 'B', 2, 0x80 | 0x30},
        {0x32, 'm', 'M', 'M', 13, 0x80 | 0x32}, {0x39, ' ', ' ', ' ', ' ', 0},
        {0x48, 0x80 | 0x48, 0x80 | 0x48, 0x80 | 0x48, 0x80 | 0x48, 0x80 | 0x48},
        {0x4B, 0x80 | 0x4B, 0x80 | 0x4B, 0x80 | 0x4B, 0x80 | 0x4B, 0x80 | 0x4B},
        {0x4D, 0x80 | 0x4D, 0x80 | 0x4D, 0x80 | 0x4D, 0x80 | 0x4D, 0x80 | 0x4D},
        {0x50, 0x80 | 0x50, 0x80 | 0x50, 0x80 | 0x50, 0x80 | 0x50, 0x80 | 0x50},
        {0x53, 0x80 | 0x53, 0x80 | 0x53, 0x80 | 0x53, 0x80 | 0x53, 0x80 | 0x53},
    };
    for (const Key& k : kKeys) {
      const uint8_t bytes[5] = {k.plain, k.shift, k.caps, k.ctrl, k.alt};
      for (uint32_t t = 0; t < 5; ++t) guest_w8(kKeyTables + t * kKeyTableBytes + k.scan, bytes[t]);
    }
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
};

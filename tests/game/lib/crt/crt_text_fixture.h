#pragma once
// Shared fixture for the run-time text routine tests: the component's rows entered in the
// dispatch table, register-convention calls made as the game makes them.
#include <cstdint>
#include <string>

#include "game/lib/crt/crt_text.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/guest_test.h"

class CrtTextTest : public GuestTest {
 protected:
  static constexpr uint32_t kCaller = 0x401234;  // return address the calls push

  void SetUp() override {
    GuestTest::SetUp();
    install_routines(crt_text_routines, crt_text_routine_count);
    crt_random_reset();
    crt_time_set_source(nullptr);
  }
  void TearDown() override {
    crt_time_set_source(nullptr);
    GuestTest::TearDown();
  }

  // Calls the routine at `address` with register arguments; checks the stack is balanced and
  // that every register but eax keeps its value.
  uint32_t call_regs(uint32_t address, uint32_t eax, uint32_t edx = 0x0D0D0D0D, uint32_t ebx = 0x0B0B0B0B,
                     uint32_t ecx = 0x0C0C0C0C) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = ebx;
    cpu.ecx = ecx;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB0B0B0B0;
    uint32_t esp = cpu.esp;
    push(cpu, kCaller);
    guest_dispatch(cpu, address);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.edx, edx);
    EXPECT_EQ(cpu.ebx, ebx);
    EXPECT_EQ(cpu.ecx, ecx);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u);
    EXPECT_EQ(cpu.ebp, 0xB0B0B0B0u);
    return cpu.eax;
  }

  static void put_bytes(uint32_t address, const std::string& bytes) {
    guest_write(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
};

inline int sign_of(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

#include <cmath>
#include <limits>

#include "host/runtime/x87.h"
#include "tests/game/lib/crt/crt_text_fixture.h"

namespace {

using CrtFloat = CrtTextTest;

// The helper rounds the top of the register stack toward zero whatever rounding the control word
// holds, and leaves the control word, the stack depth, the values beneath and every general
// register as they were.
TEST_F(CrtFloat, RoundTowardZeroChopsTheTopInPlaceUnderEveryRoundingControl) {
  const double values[] = {2.5,  -2.5, 2.999999, -2.999999, 0.75, -0.75, 1e9 + 0.5, -1e9 - 0.5,
                           7.0,  -0.0, 4503599627370497.0, std::numeric_limits<double>::infinity()};
  for (uint16_t rc = 0; rc < 4; ++rc) {
    for (double v : values) {
      SCOPED_TRACE(testing::Message() << "rc " << rc << " value " << v);
      cpu.fpu_control = static_cast<uint16_t>((kX87ControlInit & ~0x0C00) | rc << 10);
      cpu.fpu_top = 6;
      cpu.st[7] = 123.25;  // ST(1)
      cpu.st[6] = v;       // ST(0)
      const uint32_t eax = call_regs(kRtRoundTowardZero, 0xEAEAEAEA);
      EXPECT_EQ(eax, 0xEAEAEAEAu);
      EXPECT_EQ(cpu.fpu_top, 6u);
      EXPECT_EQ(cpu.fpu_control, static_cast<uint16_t>((kX87ControlInit & ~0x0C00) | rc << 10));
      EXPECT_EQ(cpu.st[6], std::trunc(v));
      EXPECT_EQ(std::signbit(cpu.st[6]), std::signbit(v));
      EXPECT_EQ(cpu.st[7], 123.25);
    }
  }
}

TEST_F(CrtFloat, RoundTowardZeroKeepsANaNANaN) {
  cpu.fpu_top = 0;
  cpu.st[0] = std::numeric_limits<double>::quiet_NaN();
  call_regs(kRtRoundTowardZero, 0);
  EXPECT_TRUE(std::isnan(cpu.st[0]));
}

}  // namespace

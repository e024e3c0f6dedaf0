// The run-time's x87 conversion helper.
#include "game/lib/crt/crt_text.h"

#include "host/runtime/routine.h"
#include "host/runtime/x87.h"

// The compiled code calls it between loading a value and storing it as an integer: ST(0) becomes
// its integral part (rounded toward zero) in place, whatever rounding the control word holds,
// and the control word, the stack depth and every general register stay as they were.
void rt_round_toward_zero(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  double& top = c.st[c.fpu_top & 7];
  top = guest_x87_round(top, 3);
  ret(c);
}

// The key read, frame show and debug-text print steps that the block pages carry inline.
#include "game/controls/controls_keys.h"
#include "game/dev/dev_pages.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kDevPagesContextBytes = 112;
}  // namespace

void dev_pages_show(GuestCpuState& c, uint32_t return_address) {
  GuestFrame frame(c, kDevPagesContextBytes);
  call_args(c, kGfxSaveContext, return_address, {frame.at(0)});
  call(c, kSysPrePresentNop, return_address);
  call_args(c, kGfxRestoreContext, return_address, {frame.at(0)});
}

uint32_t dev_pages_read_key(GuestCpuState& c, uint32_t return_address, bool wait) {
  GuestFrame frame(c, kDevPagesContextBytes);
  call_args(c, kGfxSaveContext, return_address, {frame.at(0)});
  call(c, kGfxEnd, return_address);
  uint32_t key = 0;
  for (;;) {
    call(c, kKeyGetAfterHotkeys, return_address);
    key = c.eax;
    if (key != 0 || !wait) break;
    guest_loop_tick();
  }
  call_args(c, kGfxRestoreContext, return_address, {frame.at(0)});
  return key;
}

uint32_t dev_pages_fold(uint32_t key) { return key >= 'a' && key <= 'z' ? key - 32 : key; }

bool dev_pages_help_key(uint32_t key) { return key == '/' || key == '?' || key == 'H' || key == kPagesKeyF1; }

void dev_pages_diag(GuestCpuState& c, uint32_t return_address, std::initializer_list<uint32_t> format_and_values) {
  call_args(c, kDiagTextPrintf, return_address, format_and_values);
}

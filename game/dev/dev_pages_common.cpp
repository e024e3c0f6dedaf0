// The help keys and debug-text print step that the block pages carry inline.
#include "game/controls/controls_keys.h"
#include "game/dev/dev_pages.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

bool dev_pages_help_key(uint32_t key) { return key == '/' || key == '?' || key == 'H' || key == kPagesKeyF1; }

void dev_pages_diag(GuestCpuState& c, uint32_t return_address, std::initializer_list<uint32_t> format_and_values) {
  call_args(c, kDiagTextPrintf, return_address, format_and_values);
}

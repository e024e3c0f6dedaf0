// Codes typed at Control Central, one letter per call: the first letter A..Z held is compared with
// the code's next stored letter.
#include "game/screens/control/control_neighbours.h"
#include "game/screens/control/control_settings.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {
// Moves one typed code forward by at most one letter per call and reports when its last letter has
// been matched. The stored letters may all be shifted by one constant, which is worked out by
// comparing a known code with its stored bytes and then added to the typed letter. The match
// position lives in guest memory at the address the caller passes in eax, so progress lasts
// between calls.
constexpr uint32_t kCodeStepSelf = kScrControlCodeStep;
constexpr char kKnownCode[] = "KESTO";  // the letters of the code at kExtraTrackCode.code
bool g_code_offset_reported = false;
}  // namespace

bool control_code_offset(int32_t* offset) {
  // The first letter gives the shift: a stored 80 against K, 75, would mean 5, and the other
  // letters must then differ by 5 too. The terminator has to be a plain 0, since the step below
  // finds the end of a code by it.
  const int32_t o = static_cast<int32_t>(guest_r8(kExtraTrackCode.code)) - kKnownCode[0];
  for (uint32_t i = 0; i < kExtraTrackCodeLetters; ++i) {
    if (static_cast<int32_t>(guest_r8(kExtraTrackCode.code + i)) != kKnownCode[i] + o) return false;
  }
  if (guest_r8(kExtraTrackCode.code + kExtraTrackCodeLetters) != 0) return false;
  *offset = o;
  return true;
}

void control_codes_reset() { g_code_offset_reported = false; }

void scr_control_code_step(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ecx = c.ecx;
  const uint32_t position = c.eax;
  const uint32_t code = c.edx;
  uint32_t letter = 0;
  for (uint32_t l = 'A'; l <= 'Z'; ++l) {
    const uint32_t scan = call_args(c, kKeyCodeToScan, kCodeStepSelf, {l});
    if (guest_r8(kKeyStateTable + (scan & 0xFF)) != 0) {
      letter = l;
      break;
    }
    guest_loop_tick();
  }
  int32_t offset = 0;
  const bool known = control_code_offset(&offset);
  // Logged once until control_codes_reset, as this routine runs for several codes on each typed
  // letter.
  if (!known && !g_code_offset_reported) {
    g_code_offset_reported = true;
    host_log("Control Central: the typed codes' letters are stored in an unknown form; no code is recognised");
  }
  const uint32_t matched = guest_r32(position);
  const uint32_t stored = guest_r8(code + matched);
  uint32_t done = 0;
  if (known && letter != 0 && static_cast<int32_t>(letter) + offset == static_cast<int32_t>(stored)) {
    guest_w32(position, matched + 1);
    done = guest_r8(code + matched + 1) == 0 ? 1 : 0;
  } else {
    // A wrong letter, no letter or an unknown shift starts the code over. The wrong letter is not
    // tried as a new beginning: K, E, K leaves position 0, not 1.
    guest_w32(position, 0);
  }
  c.ecx = ecx;
  c.edx = code;
  ret_eax(c, done);
}

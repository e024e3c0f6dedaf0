// The menu key readers: polls of the held-key table and the joystick that answer one menu key
// code, with the global hotkeys (abandoning a linked game, the mute, the screen capture and the
// developer heap browser) served on the way; and the two one-in-three random picks.
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_keys_neighbours.h"
#include "host/runtime/routine.h"

namespace {

// The readers' steps; each answers true when the chain ends there, with the code in `out`.
class KeyChain {
 public:
  KeyChain(GuestCpuState& c, uint32_t self) : c_(c), self_(self) {}

  bool scan_held(uint32_t scan) { return (call_args(c_, kKeyIsDown, self_, {scan}) & 0xFF) != 0; }
  bool code_held(uint32_t code) {
    uint32_t scan = call_args(c_, kKeyCodeToScan, self_, {code});
    return scan_held(scan);
  }

  // Ctrl+F10: asks the link session to give up while a linked game runs; never a key.
  bool link_abort() {
    if (!scan_held(kMenuScanF10) || !scan_held(kMenuScanCtrl)) return false;
    if (guest_r16(kLinkModeWord) != 0) guest_w16(kLinkAbort, 1);
    return true;
  }

  // Ctrl+Insert with the diagnostics on: saves the screen under the next numbered name.
  bool capture() {
    if (!scan_held(kMenuScanInsert) || !scan_held(kMenuScanCtrl)) return false;
    if (guest_r32(kDebugLevel) == 0) return false;
    int32_t counter = static_cast<int16_t>(guest_r16(kCaptureCounter));
    call_args(c_, kRtSprintf, self_, {kCaptureName, kCaptureNameFormat, static_cast<uint32_t>(counter)});
    call_args(c_, kDevCaptureScreen, self_, {kCaptureName});
    guest_w16(kCaptureCounter, static_cast<uint16_t>(counter + 1));
    return true;
  }

  // F5: the front end's mute.
  bool mute() {
    if (!scan_held(kMenuScanF5)) return false;
    call(c_, kFeSoundMuteToggle, self_);
    return true;
  }

  // Home with the diagnostics on: the heap browser.
  bool heap_browser() {
    if (guest_r32(kDebugLevel) == 0 || !code_held(kMenuKeyHome)) return false;
    call(c_, kHeapBrowserScreen, self_);
    return true;
  }

  // The first of `codes` that is held.
  bool first_code(std::initializer_list<uint32_t> codes, uint32_t& out) {
    for (uint32_t k : codes) {
      if (code_held(k)) {
        out = k;
        return true;
      }
    }
    return false;
  }
  bool first_scan(std::initializer_list<uint32_t> scans, uint32_t& out) {
    for (uint32_t s : scans) {
      if (scan_held(s)) {
        out = s;
        return true;
      }
    }
    return false;
  }

  // The joystick: its button before its direction.
  uint32_t joystick() {
    if (call_args(c_, kJoyReadMenuKeys, self_, {}) == 0) return 0;
    uint32_t button = guest_r32(kJoyMenuButton);
    if (button != 0) return button;
    return guest_r32(kJoyMenuDirection);
  }

  uint32_t typed() { return call_args(c_, kKeyReadChar, self_, {}); }

 private:
  GuestCpuState& c_;
  uint32_t self_;
};

// The chain of the general reader and of the audio page's reader, which differ in the capture
// hotkey and the function keys.
uint32_t keys_menu_chain(GuestCpuState& c, uint32_t self, bool audio) {
  KeyChain k(c, self);
  uint32_t out = 0;
  if (k.link_abort()) return 0;
  if (audio && k.capture()) return 0;
  if (k.mute()) return 0;
  if (k.first_code({kMenuKeyEsc, kMenuKeySpace, kMenuKeyEnter}, out)) return out;
  if (k.first_code({kMenuKeyUp, kMenuKeyDown, kMenuKeyLeft, kMenuKeyRight}, out)) return out;
  if (k.first_code({kMenuKeyInsert, kMenuKeyDelete}, out)) return out;
  if (!audio && guest_r16(kFunctionKeyFlag) != 0 &&
      k.first_code({kMenuKeyF1, kMenuKeyF2, kMenuKeyF3, kMenuKeyF4}, out))
    return out;
  if (k.first_scan({kMenuScanLeftShift, kMenuScanRightShift, kMenuScanCtrl, kMenuScanAlt}, out)) return out;
  if (k.first_scan({kMenuScanY, kMenuScanN, kMenuScanJ}, out)) return out;
  if (k.code_held(kMenuKeyTab)) return 0;
  return k.joystick();
}

}  // namespace

void menu_read_key(GuestCpuState& c) {
  KeepAllButEax keep(c);
  ret_eax(c, keys_menu_chain(c, kMenuReadKey, false));
}

void menu_read_key_audio(GuestCpuState& c) {
  KeepAllButEax keep(c);
  ret_eax(c, keys_menu_chain(c, kMenuReadKeyAudio, true));
}

void menu_read_key_char(GuestCpuState& c) {
  KeepAllButEax keep(c);
  KeyChain k(c, kMenuReadKeyChar);
  uint32_t out = 0;
  if (k.heap_browser() || k.link_abort() || k.capture() || k.mute()) {
    ret_eax(c, 0);
    return;
  }
  out = k.typed();
  if (out == 0 && !k.first_scan({kMenuScanLeftShift, kMenuScanRightShift, kMenuScanCtrl, kMenuScanAlt}, out))
    out = k.code_held(kMenuKeyTab) ? 0 : k.joystick();
  ret_eax(c, out);
}

void menu_read_key_race(GuestCpuState& c) {
  KeepAllButEax keep(c);
  KeyChain k(c, kMenuReadKeyRace);
  uint32_t out = 0;
  if (!k.first_code({kMenuKeySpace, kMenuKeyEnter, kMenuKeyEsc, kMenuKeyTab}, out) &&
      !k.first_code({kMenuKeyUp, kMenuKeyDown, kMenuKeyLeft, kMenuKeyRight}, out))
    out = k.joystick();
  ret_eax(c, out);
}

void fe_random_three(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ebx = c.ebx, edx = c.edx;
  c.eax = 0;
  call(c, kRtTime, kFeRandomThree);
  call(c, kRtSrand, kFeRandomThree);
  call(c, kRtRand, kFeRandomThree);
  uint32_t pick = (c.eax & 0x7FFF) / 10922;
  c.ebx = ebx;
  c.edx = edx;
  ret_eax(c, pick == 3 ? 0 : pick);
}

void fe_random_three_sys(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t r = call_args(c, kSysRandom, kFeRandomThreeSys, {});
  ret_eax(c, r / 0x55555555u);
}

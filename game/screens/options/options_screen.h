#pragma once
// The calls every options screen makes, with its own entry address as the return address pushed.
#include <cstdint>
#include <initializer_list>

#include "game/screens/options/options_neighbours.h"
#include "host/runtime/routine.h"

class OptionsScreenCalls {
 protected:
  OptionsScreenCalls(GuestCpuState& c, uint32_t self) : c_(c), self_(self) {}

  void plain(uint32_t target) { call(c_, target, self_); }
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    return call_regs(c_, target, self_, eax, edx, ebx, ecx);
  }
  uint32_t stack(uint32_t target, std::initializer_list<uint32_t> args) { return call_args(c_, target, self_, args); }
  uint32_t sound(uint32_t id) { return regs(kFePlaySound, id); }
  uint32_t find(uint32_t archive, uint32_t name) { return stack(kShapeFind, {archive, name}); }
  void draw(uint32_t archive, uint32_t name) { stack(kShapeDrawPlaced, {find(archive, name)}); }
  void begin_screen() { stack(kGfxBegin, {guest_r32(kMenuScreenBitmap)}); }
  void deadline(uint32_t ticks) { stack(kTickSetDeadline, {ticks}); }
  uint32_t lap() { return stack(kTickLap, {}); }
  bool deadline_passed() { return stack(kTickDeadlinePassed, {}) != 0; }
  void hide_sprite() { call(c_, guest_r32(kMouseSlotHide2), self_); }
  uint32_t poll_slot() {
    call(c_, guest_r32(kMouseSlotPoll), self_);
    return c_.eax;
  }
  static bool pointer_visible() { return guest_r16(kMenuPointerVisible) != 0; }
  static uint32_t buttons() { return guest_r16(kMenuMouseButtons); }
  static int32_t setting(uint32_t offset) { return guest_rs16(rs(offset)); }
  static uint32_t setting_sx(uint32_t offset) { return static_cast<uint32_t>(setting(offset)); }
  static uint32_t spot(uint32_t table, uint32_t i) { return static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(table + 2 * i))); }
  void fade_out() { regs(kFeFadeOut, 0, kFePaletteEntries); }
  void fade_in(uint32_t palette) { regs(kFeFadeIn, 0, kFePaletteEntries, palette); }

  // fe_palette_load from a palette shape: its colours after the 16-byte header, its kind the
  // first byte (a stack argument the loader removes).
  void load_palette(uint32_t palette, uint32_t shape) {
    c_.eax = palette;
    c_.edx = 0;
    c_.ebx = kFePaletteEntries;
    c_.ecx = shape + 16;
    call_stdcall(c_, kFePaletteLoad, self_, {guest_r8(shape)});
  }

  // The menu screen bitmap's image put on the back buffer and shown.
  void present_screen(bool vblank) {
    stack(kGfxBeginBack, {});
    hide_sprite();
    if (vblank) stack(kGfxVblankSync, {});
    stack(kShapeDrawPlaced, {guest_r32(guest_r32(kMenuScreenBitmap) + kOptBitmapImage)});
  }

  // Buttons of this pass: the poll's answer while the pointer shows, else the stored word; a pass
  // that sees no button down re-arms the click.
  void poll_buttons(bool& released) {
    if (pointer_visible()) {
      const uint32_t b = regs(kFePointerPoll, 0) & 0xFFFF;
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(b));
      if (b == 0) released = true;
    } else if (buttons() == 0) {
      released = true;
    }
  }

  GuestCpuState& c_;
  uint32_t self_;
};

// The modem string, digits and phone number fields: boxes drawn over the back buffer as it stands.
#include "game/frontend/fe_entry_internal.h"

using namespace fe_entry_detail;

namespace {

constexpr uint32_t kFieldsDelete = 0x5300;

enum class FieldsKind { Modem, Digits, Phone };

// What sets the three fields apart.
struct FieldsRules {
  FieldsKind kind;
  uint32_t self;
  uint32_t work_bytes;   // the work text, with room for its terminator
  uint32_t zero_image;   // the program's zero image of the work text
  uint32_t zero_bytes;
  uint32_t copy_count;   // bytes copied back into the caller's buffer
  bool takes_flag;       // the free-text flag on the stack
  bool mouse_and_waits;  // both waits with the mouse, buttons and joystick read, raw mode switched
  bool select_colour;
  bool hide_before_copy;
  bool hide_in_redraws;
  bool hide_on_leave;
};

// The modem field keeps the game's 50-byte work text. The digit fields format their display text
// through the program's format; the phone number field's work text is 32 bytes, so that the 20
// characters its caller asks for fit with their terminator; it takes 19 of them, so that the copy
// back into the caller's 20-byte buffer is terminated.
constexpr FieldsRules kModemRules{FieldsKind::Modem, kTextEntryModemField, 50, kEntryZeroModem, 50, 41,
                                  true, true, true, false, true, true};
constexpr FieldsRules kDigitsRules{FieldsKind::Digits, kTextEntryDigits, 20, kEntryZeroDigits, 20, 20,
                                   false, false, true, false, false, false};
constexpr FieldsRules kPhoneRules{FieldsKind::Phone, kTextEntryPhoneNumber, 32, kEntryZeroPhone, 18, 20,
                                  false, false, false, true, true, true};

constexpr uint32_t kModemCut = 40;          // the modem field hands back at most 40 characters
constexpr uint32_t kModemDeleteBytes = 45;  // Delete clears this much of its work text
constexpr uint32_t kModemWidthLimit = 610;

struct FieldsState {
  const FieldsRules* rules;
  uint32_t buffer;
  int16_t maxlen;
  int32_t left, width, y;
  bool free_text, language;
  uint32_t work, display, display_room;
  uint32_t compose, save;
  uint32_t text_width = 0;
  int16_t length = 0;
};

uint32_t fields_image(uint32_t bitmap) { return guest_r32(bitmap + kBmpImage); }

int32_t fields_text_x(const FieldsState& f) {
  if (f.rules->kind == FieldsKind::Digits) return 5;
  return f.width / 2 - static_cast<int32_t>(f.text_width) / 2;
}

void fields_hide(GuestCpuState& c, const FieldsState& f) { entry_call_slot(c, kMouseSlotHide2, f.rules->self); }

void fields_build_display(GuestCpuState& c, const FieldsState& f) {
  if (f.rules->kind == FieldsKind::Modem) {
    entry_build_display(f.display, f.display_room, f.work);
    return;
  }
  call_args(c, kRtSprintf, f.rules->self, {f.display, kEntryDisplayFormat, f.work});
}

// Waits until no menu key is held (and, for the modem field, no mouse button is down).
void fields_wait_released(GuestCpuState& c, const FieldsState& f) {
  const uint32_t self = f.rules->self;
  while (true) {
    uint32_t key = entry_call_reg(c, kMenuReadKey, self, 0);
    if (key == 0 && (!f.rules->mouse_and_waits || guest_r16(kMenuMouseButtons) == 0)) break;
    entry_call0(c, kFeMusicPump, self);
    if (f.rules->mouse_and_waits && guest_rs16(kMenuPointerVisible) != 0) entry_poll_buttons(c, self);
    guest_loop_tick();
  }
}

// Builds the field in the compose bitmap with `text` and draws it over the back buffer.
void fields_show(GuestCpuState& c, const FieldsState& f, uint32_t text, bool may_hide) {
  const uint32_t self = f.rules->self;
  call_args(c, kGfxBegin, self, {f.compose});
  call_args(c, kShapeDraw, self, {fields_image(f.save), 0, 0});
  entry_call_reg(c, kTextDrawShadowed, self, text, static_cast<uint32_t>(fields_text_x(f)), 0);
  entry_call0(c, kFeMusicPump, self);
  entry_call0(c, kGfxBeginBack, self);
  if (may_hide && f.rules->hide_in_redraws) fields_hide(c, f);
  call_args(c, kShapeDrawCentred, self,
            {fields_image(f.compose), static_cast<uint32_t>(f.left), static_cast<uint32_t>(f.y)});
  entry_call0(c, kSysPrePresentNop, self);
  entry_call0(c, kGfxPresent, self);
}

bool fields_is_phone_sign(uint32_t k) {
  switch (k) {
    case 33: case 35: case 40: case 41: case 43: case 44: case 45: case 47:
      return true;
    default:
      return false;
  }
}

// The most characters the field holds: the work text keeps its terminator, and the digit and
// phone fields' text also fits the caller's buffer with its terminator (the modem field cuts its
// copy instead).
uint32_t fields_room(const FieldsRules& rules) {
  if (rules.kind == FieldsKind::Modem) return rules.work_bytes - 1;
  return (rules.work_bytes < rules.copy_count ? rules.work_bytes : rules.copy_count) - 1;
}

// Whether the field takes `k`; the character to store in `stored`.
bool fields_takes(GuestCpuState& c, const FieldsState& f, uint32_t k, uint32_t& stored) {
  // The room holds whatever maximum the caller passed.
  const int16_t room = static_cast<int16_t>(fields_room(*f.rules));
  const int16_t limit = f.maxlen < room ? f.maxlen : room;
  if (f.length >= limit) return false;
  stored = k;
  switch (f.rules->kind) {
    case FieldsKind::Digits:
      return k >= '0' && k <= '9';
    case FieldsKind::Phone:
      return (k >= '0' && k <= '9') || fields_is_phone_sign(k);
    case FieldsKind::Modem:
      break;
  }
  if (k >= 0x20 && k <= 0x7E) {
    if ((k == 32 || k == 46 || k == 47 || k == 92) && !f.free_text) return false;
    return entry_font_width(c, f.work, f.rules->self) < kModemWidthLimit;
  }
  return f.language && entry_is_language_extra(k) && entry_font_width(c, f.work, f.rules->self) < kModemWidthLimit;
}

void fields_run(GuestCpuState& c, const FieldsRules& rules) {
  KeepRegisters keep(c);
  FieldsState f{};
  f.rules = &rules;
  const uint32_t self = rules.self;
  f.buffer = c.eax;
  f.maxlen = static_cast<int16_t>(c.edx);
  const int16_t x = static_cast<int16_t>(c.ebx);
  f.y = static_cast<int16_t>(c.ecx);
  f.free_text = rules.takes_flag && static_cast<uint16_t>(arg<0>(c)) != 0;
  f.language = entry_language_set();
  switch (rules.kind) {
    case FieldsKind::Modem:
      f.left = x - 320;
      f.width = 640;
      break;
    case FieldsKind::Digits:
      f.left = x;
      f.width = 30 * f.maxlen + 10;
      break;
    case FieldsKind::Phone: {
      const int32_t half = (f.maxlen / 2) * 30;
      f.left = x - half - 5;
      f.width = 2 * half + 10;
      break;
    }
  }

  if (rules.mouse_and_waits) {
    entry_call0(c, kKeyFlush, self);
    if (guest_rs16(kMenuPointerVisible) != 0) entry_poll_buttons(c, self);
    fields_wait_released(c, f);
    if (f.language) entry_call0(c, kKeyRawModeOff, self);
  }

  // The display text holds the work text and whatever the cursor or the format adds.
  const uint32_t extra = rules.kind == FieldsKind::Modem ? entry_cursor_room() : entry_text_length(kEntryDisplayFormat, 64) + 1;
  f.display_room = rules.work_bytes + extra;
  GuestFrame frame(c, (rules.work_bytes + f.display_room + 3) & ~3u);
  f.work = frame.at(0);
  f.display = frame.at(rules.work_bytes);
  f.compose = call_args(c, kBmpCreate, self, {static_cast<uint32_t>(f.width), kEntryBoxHeight, 0});
  f.save = call_args(c, kBmpCreate, self, {static_cast<uint32_t>(f.width), kEntryBoxHeight, 0});
  entry_zero_work(f.work, rules.work_bytes, rules.zero_image, rules.zero_bytes);
  // The caller's text, cut to what the field holds (the modem field copies its first 41 bytes).
  const uint32_t cap = rules.kind == FieldsKind::Modem ? 41 : fields_room(rules);
  const uint32_t n = entry_text_length(f.buffer, cap);
  entry_call_reg(c, kRtStrncpy, self, f.work, f.buffer, rules.kind == FieldsKind::Modem ? cap : n);
  f.length = static_cast<int16_t>(n);
  fields_build_display(c, f);

  if (rules.select_colour) entry_call_reg(c, kTextSelectColour, self, 1);
  // The area under the field, from the back buffer.
  entry_call0(c, kGfxBeginBack, self);
  if (rules.hide_before_copy) fields_hide(c, f);
  call_args(c, kShapeDrawAndPlace, self,
            {fields_image(f.save), static_cast<uint32_t>(f.left), static_cast<uint32_t>(f.y)});
  entry_call0(c, kSysPrePresentNop, self);
  entry_call0(c, kGfxPresent, self);
  f.text_width = entry_font_width(c, f.work, self);
  fields_show(c, f, f.work, false);

  fields_wait_released(c, f);
  entry_call0(c, kKeyFlush, self);

  uint16_t blink = 0;
  uint32_t blink_time = 0;
  uint32_t k = 0;
  while (true) {
    const uint32_t buttons = entry_call_slot(c, kMouseSlotPoll, self) & 0xFFFF;
    if (rules.mouse_and_waits) guest_w16(kMenuMouseButtons, buttons);
    entry_call0(c, kFeMusicPump, self);
    if (rules.mouse_and_waits) entry_call0(c, kJoyReadMenuKeys, self);
    k = entry_call0(c, kKeyGet, self) & 0xFFFF;
    if (k == 0 && rules.mouse_and_waits) {
      if (buttons == 1 || guest_r32(kJoyMenuButton) != 0) k = 13;
      else if (buttons == 2) k = 27;
    }
    if (k != 0 && f.language && (k == 32 || k == 8)) entry_call0(c, kKeyGet, self);
    if (k == 13 || k == 27) break;
    if (k == 0) {
      blink_time += entry_call0(c, kTickLap, self);
      if (static_cast<int16_t>(blink_time) >= static_cast<int16_t>(kEntryBlinkTicks)) {
        blink = static_cast<uint16_t>((blink & 0xFF00) | ((blink ^ 1) & 0xFF));
        fields_show(c, f, (blink & 0xFF) == 1 ? f.display : f.work, true);
        blink_time = 0;
      }
      guest_loop_tick();
      continue;
    }
    const bool removes = k == 8 || (k == kFieldsDelete && rules.kind != FieldsKind::Modem);
    uint32_t stored = 0;
    if (removes && f.length >= 1) {
      --f.length;
      guest_w8(f.work + static_cast<uint32_t>(f.length), 0);
    } else if (k == kFieldsDelete && rules.kind == FieldsKind::Modem && f.length >= 1) {
      f.length = 0;
      for (uint32_t i = 0; i < kModemDeleteBytes; ++i) guest_w8(f.work + i, 0);
    } else if (fields_takes(c, f, k, stored)) {
      guest_w8(f.work + static_cast<uint32_t>(f.length), static_cast<uint8_t>(stored));
      ++f.length;
    }
    f.text_width = entry_font_width(c, f.work, self);
    fields_build_display(c, f);
    fields_show(c, f, f.work, true);
    entry_call0(c, kTickLap, self);
    guest_loop_tick();
  }

  const bool accepted = k == 13;
  if (accepted) {
    if (rules.kind == FieldsKind::Modem) guest_w8(f.work + kModemCut, 0);
    entry_call_reg(c, kRtStrncpy, self, f.buffer, f.work, rules.copy_count);
  }
  entry_call0(c, kGfxBeginBack, self);
  if (rules.hide_on_leave) fields_hide(c, f);
  call_args(c, kShapeDraw, self, {fields_image(f.save), static_cast<uint32_t>(f.left), static_cast<uint32_t>(f.y)});
  entry_call0(c, kSysPrePresentNop, self);
  entry_call0(c, kGfxPresent, self);
  call_args(c, kBmpDestroy, self, {f.compose});
  call_args(c, kBmpDestroy, self, {f.save});
  if (rules.mouse_and_waits && f.language) entry_call0(c, kKeyRawModeOn, self);
  c.eax = accepted ? 1 : 0;
  ret(c, rules.takes_flag ? 4 : 0);
}

}  // namespace

void text_entry_modem_field(GuestCpuState& c) { fields_run(c, kModemRules); }
void text_entry_digits(GuestCpuState& c) { fields_run(c, kDigitsRules); }
void text_entry_phone_number(GuestCpuState& c) { fields_run(c, kPhoneRules); }

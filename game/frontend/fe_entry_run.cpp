// The general text entry field: a centred box over the current menu screen's picture.
#include "game/frontend/fe_entry_internal.h"

using namespace fe_entry_detail;

namespace {

constexpr uint32_t kRunSelf = kTextEntryRun;
constexpr uint32_t kRunWorkBytes = 42;           // the work text: at most 41 characters
constexpr uint32_t kRunWidthLimit = 440;         // a character is added while the text is narrower
constexpr uint32_t kRunDelete = 0x5300;

// The edit loop's fixed state.
struct RunField {
  uint32_t buffer;
  int16_t maxlen;
  int32_t left, width, y;
  bool free_text;
  uint32_t work, display, display_room;
  uint32_t compose, save, picture;
  uint32_t text_width = 0;
};

// Waits until no menu key is held and no mouse button is down, keeping the music fed.
void run_wait_released(GuestCpuState& c) {
  while (true) {
    uint32_t key = entry_call_reg(c, kMenuReadKey, kRunSelf, 0);
    if (key == 0 && guest_r16(kMenuMouseButtons) == 0) break;
    entry_call0(c, kFeMusicPump, kRunSelf);
    if (guest_rs16(kMenuPointerVisible) != 0) entry_poll_buttons(c, kRunSelf);
    guest_loop_tick();
  }
}

uint32_t run_image(uint32_t bitmap) { return guest_r32(bitmap + kBmpImage); }

int32_t run_text_x(const RunField& f) { return f.width / 2 - static_cast<int32_t>(f.text_width) / 2; }

// Builds the field in the compose bitmap (saved background, then `text`) and shows it over the
// menu picture on the back buffer.
void run_show(GuestCpuState& c, const RunField& f, uint32_t text, bool hide_first) {
  call_args(c, kGfxBegin, kRunSelf, {f.compose});
  call_args(c, kShapeDraw, kRunSelf, {run_image(f.save), 0, 0});
  entry_call_reg(c, kTextDrawShadowed, kRunSelf, text, static_cast<uint32_t>(run_text_x(f)), 0);
  entry_call0(c, kFeMusicPump, kRunSelf);
  entry_call0(c, kGfxBeginBack, kRunSelf);
  if (hide_first) entry_call_slot(c, kMouseSlotHide2, kRunSelf);
  call_args(c, kShapeDrawPlaced, kRunSelf, {run_image(f.picture)});
  if (!hide_first) entry_call_slot(c, kMouseSlotHide2, kRunSelf);
  call_args(c, kShapeDrawCentred, kRunSelf,
            {run_image(f.compose), static_cast<uint32_t>(f.left), static_cast<uint32_t>(f.y)});
  entry_call0(c, kGfxPresent, kRunSelf);
}

// Whether the work text holds a letter or a digit.
bool run_has_alnum(GuestCpuState& c, uint32_t work) {
  for (uint32_t i = 0; i < kRunWorkBytes; ++i) {
    uint8_t ch = guest_r8(work + i);
    if (!ch) return false;
    if (entry_call_reg(c, kRtIsalnum, kRunSelf, ch) != 0) return true;
  }
  return false;
}

bool run_free_text_row(uint32_t k) {
  switch (k) {
    case 32: case 34: case 42: case 43: case 44: case 46: case 58: case 59: case 60: case 62: case 63: case 91: case 93:
      return true;
    default:
      return false;
  }
}

// The insert rule: adds `k` at the end when the field takes it.
void run_insert(GuestCpuState& c, RunField& f, int16_t& length, uint32_t k) {
  // The work text holds at most 41 characters, whatever maximum the caller passed.
  const int16_t room = static_cast<int16_t>(kRunWorkBytes - 1);
  const int16_t limit = f.maxlen < room ? f.maxlen : room;
  uint32_t stored = 0;
  bool take = false;
  if (length < limit && entry_font_width(c, f.work, kRunSelf) < kRunWidthLimit && k >= 0x20 && k <= 0x7E) {
    stored = k;
    if (!f.free_text && k >= 'a' && k <= 'z') stored = k - 0x20;
    take = true;
  } else if (entry_language_set() && length < limit && entry_font_width(c, f.work, kRunSelf) < kRunWidthLimit &&
             entry_is_language_extra(k)) {
    stored = k;
    take = true;
  }
  if (!take) return;
  guest_w8(f.work + static_cast<uint32_t>(length), static_cast<uint8_t>(stored));
  ++length;
}

}  // namespace

void text_entry_run(GuestCpuState& c) {
  KeepRegisters keep(c);
  RunField f{};
  f.buffer = c.eax;
  f.maxlen = static_cast<int16_t>(c.edx);
  const int16_t x = static_cast<int16_t>(c.ebx);
  f.y = static_cast<int16_t>(c.ecx);
  f.free_text = static_cast<uint16_t>(arg<0>(c)) != 0;
  const int32_t half = (f.maxlen / 2) * 30;
  f.left = x - half - 5;
  f.width = 2 * half + 10;
  const bool language = entry_language_set();

  // Step 1 and the first wait.
  entry_call0(c, kKeyFlush, kRunSelf);
  if (guest_rs16(kMenuPointerVisible) != 0) entry_poll_buttons(c, kRunSelf);
  run_wait_released(c);
  if (language) entry_call0(c, kKeyRawModeOff, kRunSelf);

  f.display_room = kRunWorkBytes + entry_cursor_room();
  GuestFrame frame(c, kRunWorkBytes + f.display_room + 2);
  f.work = frame.at(0);
  f.display = frame.at(kRunWorkBytes);
  f.compose = call_args(c, kBmpCreate, kRunSelf, {static_cast<uint32_t>(f.width), kEntryBoxHeight, 0});
  f.save = call_args(c, kBmpCreate, kRunSelf, {static_cast<uint32_t>(f.width), kEntryBoxHeight, 0});
  entry_zero_work(f.work, kRunWorkBytes, kEntryZeroRun, kRunWorkBytes);
  // The caller's text, cut to what the work text holds with its terminator.
  const uint32_t n = entry_text_length(f.buffer, kRunWorkBytes - 1);
  entry_call_reg(c, kRtStrncpy, kRunSelf, f.work, f.buffer, n);
  int16_t length = static_cast<int16_t>(n);
  entry_build_display(f.display, f.display_room, f.work);

  // First draw: the area under the field saved from the menu picture, the text without cursor.
  entry_call_reg(c, kTextSelectColour, kRunSelf, 1);
  f.picture = guest_r32(kMenuScreenBitmap);
  call_args(c, kGfxBegin, kRunSelf, {f.picture});
  call_args(c, kShapeDrawAndPlace, kRunSelf,
            {run_image(f.save), static_cast<uint32_t>(f.left), static_cast<uint32_t>(f.y)});
  call_args(c, kGfxBegin, kRunSelf, {f.compose});
  call_args(c, kShapeDraw, kRunSelf, {run_image(f.save), 0, 0});
  f.text_width = entry_font_width(c, f.work, kRunSelf);
  entry_call_reg(c, kTextDrawShadowed, kRunSelf, f.work, static_cast<uint32_t>(run_text_x(f)), 0);
  entry_call0(c, kGfxBeginBack, kRunSelf);
  call_args(c, kShapeDrawPlaced, kRunSelf, {run_image(f.picture)});
  call_args(c, kShapeDrawCentred, kRunSelf,
            {run_image(f.compose), static_cast<uint32_t>(f.left), static_cast<uint32_t>(f.y)});
  entry_call0(c, kGfxPresent, kRunSelf);

  run_wait_released(c);
  entry_call0(c, kKeyFlush, kRunSelf);

  uint16_t blink = 0;
  uint32_t blink_time = 0;
  uint32_t k = 0;
  while (true) {
    entry_poll_buttons(c, kRunSelf);
    entry_call0(c, kFeMusicPump, kRunSelf);
    entry_call0(c, kJoyReadMenuKeys, kRunSelf);
    k = entry_call0(c, kKeyGet, kRunSelf) & 0xFFFF;
    if (k == 0) {
      const uint16_t buttons = guest_r16(kMenuMouseButtons);
      if (buttons == 1 || guest_r32(kJoyMenuButton) != 0) k = 13;
      else if (buttons == 2) k = 27;
    }
    if (k != 0 && language && (k == 32 || k == 8)) entry_call0(c, kKeyGet, kRunSelf);
    if (k == 13 && !run_has_alnum(c, f.work)) k = 0;
    if (k == 13 || k == 27) break;
    if (k == 0) {
      blink_time += entry_call0(c, kTickLap, kRunSelf);
      if (static_cast<int16_t>(blink_time) >= static_cast<int16_t>(kEntryBlinkTicks)) {
        blink = static_cast<uint16_t>((blink & 0xFF00) | ((blink ^ 1) & 0xFF));
        run_show(c, f, (blink & 0xFF) == 1 ? f.display : f.work, true);
        blink_time = 0;
      }
      guest_loop_tick();
      continue;
    }
    if (k == 8 && length >= 1) {
      --length;
      guest_w8(f.work + static_cast<uint32_t>(length), 0);
    } else if (k == kRunDelete && length >= 1) {
      length = 0;
      for (uint32_t i = 0; i < kRunWorkBytes; ++i) guest_w8(f.work + i, 0);
    } else if (run_free_text_row(k)) {
      if (f.free_text) run_insert(c, f, length, k);
    } else if (k == 37 || k == 47 || k == 92 || k == 124) {
      // refused in every mode
    } else {
      run_insert(c, f, length, k);
    }
    // The edit redraw, without the cursor.
    f.text_width = entry_font_width(c, f.work, kRunSelf);
    entry_build_display(f.display, f.display_room, f.work);
    run_show(c, f, f.work, false);
    entry_call0(c, kTickLap, kRunSelf);
    guest_loop_tick();
  }

  const bool accepted = k == 13;
  // The caller's buffer holds maxlen + 1 bytes: the text and zeros after it.
  if (accepted)
    entry_call_reg(c, kRtStrncpy, kRunSelf, f.buffer, f.work, f.maxlen >= 0 ? static_cast<uint32_t>(f.maxlen) + 1 : 0);
  entry_call0(c, kGfxBeginBack, kRunSelf);
  entry_call_slot(c, kMouseSlotHide2, kRunSelf);
  call_args(c, kShapeDraw, kRunSelf, {run_image(f.save), static_cast<uint32_t>(f.left), static_cast<uint32_t>(f.y)});
  entry_call0(c, kGfxPresent, kRunSelf);
  call_args(c, kBmpDestroy, kRunSelf, {f.compose});
  call_args(c, kBmpDestroy, kRunSelf, {f.save});
  if (language) entry_call0(c, kKeyRawModeOn, kRunSelf);
  c.eax = accepted ? 1 : 0;
  ret(c, 4);
}

/*
 * Gives the results pages their common ground: small wrappers put arguments in guest registers or
 * on the guest stack and call toolkit routines by guest address, with self_ passed along. Drawing,
 * text cells and input are built on those wrappers. A page calls load first, because it sets
 * archive_, which shape lookups need, and unload last. The formatting cells share the buffer
 * text_, so a cell is drawn before the next one is formatted. The key pause lives in key_ready_
 * and repeat_, fed by the lap ticks.
 */
#include "game/screens/results/results_pages_page.h"

#include "game/screens/results/results_pages_data.h"
#include "game/screens/results/results_pages_neighbours.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kBitmapImage = 44;  // Bitmap +44: its image, a shape record
constexpr uint32_t kRecordNameX = 7, kRecordValueX = 305, kRecordCarX = 470, kRecordTypeX = 575;
}  // namespace

// Splits the guest frame from its lowest byte up: palettes at offsets 0 and 768, text buffers at
// 1536, 1576 and 1616, ending at 1656, which is kPageFrameBytes.
ResultsPage::ResultsPage(GuestCpuState& c, uint32_t self, uint32_t frame)
    : c_(c),
      self_(self),
      palette_(frame),
      black_(frame + kPagePaletteBytes),
      text_(frame + 2 * kPagePaletteBytes),
      text2_(frame + 2 * kPagePaletteBytes + kPageTextBytes),
      text3_(frame + 2 * kPagePaletteBytes + 2 * kPageTextBytes) {}

void ResultsPage::plain(uint32_t target) { call(c_, target, self_); }

// Writes four registers per call, so arguments left out go in as 0 and not as leftovers of an
// earlier call. The result is whatever the routine leaves in eax.
uint32_t ResultsPage::regs(uint32_t target, uint32_t eax, uint32_t edx, uint32_t ebx, uint32_t ecx) {
  c_.eax = eax;
  c_.edx = edx;
  c_.ebx = ebx;
  c_.ecx = ecx;
  call(c_, target, self_);
  return c_.eax;
}

uint32_t ResultsPage::stack(uint32_t target, std::initializer_list<uint32_t> args) {
  return call_args(c_, target, self_, args);
}

void ResultsPage::sound(uint32_t effect) { regs(kFePlaySound, effect); }

// The slot is the address of a word that holds the routine's address, so the target is read again
// at the moment of the call.
void ResultsPage::mouse_slot(uint32_t slot) { call(c_, guest_r32(slot), self_); }

uint32_t ResultsPage::find(uint32_t name) { return stack(kShapeFind, {archive_, name}); }

void ResultsPage::draw(uint32_t name) { stack(kShapeDrawPlaced, {find(name)}); }

void ResultsPage::draw_keyed(uint32_t name) { stack(kShapeDrawKeyedPlaced, {find(name)}); }

void ResultsPage::begin_screen() { stack(kGfxBegin, {guest_r32(kMenuScreenBitmap)}); }

void ResultsPage::set_deadline() { stack(kTickSetDeadline, {kPageIdleTicks}); }

uint32_t ResultsPage::lap() { return stack(kTickLap, {}); }

bool ResultsPage::deadline_passed() { return stack(kTickDeadlinePassed, {}) != 0; }

// Widening through int32_t keeps the sign: -1 reaches the register as 0xFFFFFFFF, not 0x0000FFFF.
void ResultsPage::pointer_to(int16_t x, int16_t y) {
  regs(kFeMouseSetPosition, static_cast<uint32_t>(int32_t{x}), static_cast<uint32_t>(int32_t{y}));
}

bool ResultsPage::in_rect(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) {
  return regs(kFeMouseInRect, left, right, top, bottom) != 0;
}

void ResultsPage::load(uint32_t shape_file, uint32_t cube_file, int16_t x, int16_t y) {
  plain(kFeClearScreens);
  regs(kFePaletteClear, black_);
  pointer_to(x, y);
  archive_ = regs(kFeLoadShapeFile, shape_file);
  guest_w32(kInverseCubePointer, regs(kFeLoadFile, cube_file));
  plain(kFeMusicPrebuffer);
  const uint32_t shape = find(kPagesPaletteShape);
  // Registers are filled by hand because this routine takes a stack argument as well. That has to
  // follow find, whose own call may change them. The data passed starts 16 bytes into the shape,
  // and the shape's first byte goes on the stack.
  c_.eax = palette_;
  c_.edx = 0;
  c_.ebx = kFePaletteEntries;
  c_.ecx = shape + 16;
  call_stdcall(c_, kFePaletteLoad, self_, {guest_r8(shape)});
}

void ResultsPage::fade_in() { regs(kFeFadeIn, 0, kFePaletteEntries, palette_); }

void ResultsPage::black_palette() { stack(kPalSetEntries6bit, {0, kFePaletteEntries, black_}); }

void ResultsPage::present_bitmap() {
  stack(kGfxBeginBack, {});
  mouse_slot(kMouseSlotHide2);
  stack(kGfxVblankSync, {});
  stack(kShapeDrawPlaced, {guest_r32(guest_r32(kMenuScreenBitmap) + kBitmapImage)});
  mouse_slot(kMouseSlotShow);
  plain(kSysPrePresentNop);
  stack(kGfxPresent, {});
  // Drawing was directed at the back buffer above; this turns it back to the menu bitmap, where
  // the cursor and the page's next shapes belong.
  begin_screen();
  plain(kFeCursorDraw);
}

// archive_ keeps its old address after the free, so find and the draw methods must not be used
// from here on.
void ResultsPage::unload() {
  regs(kFeFadeOut, 0, kFePaletteEntries);
  plain(kFeMusicPrebuffer);
  stack(kMemFree, {archive_});
  plain(kPalFreeInverseCube);
  plain(kFeMouseNotePosition);
}

void ResultsPage::colour(uint32_t n) { regs(kTextSelectColour, n); }

void ResultsPage::text(uint32_t text, int32_t x, int32_t y) {
  regs(kTextDrawShadowed, text, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

void ResultsPage::fitted(uint32_t text, int32_t x, int32_t y, uint32_t width) {
  regs(kTextDrawFitted, text, static_cast<uint32_t>(x), static_cast<uint32_t>(y), width);
}

// The number of values picks the call, and values past the second are ignored. The result must fit
// text_: 39 characters and the terminator.
void ResultsPage::format(uint32_t fmt, std::initializer_list<uint32_t> values, int32_t x, int32_t y) {
  const uint32_t* v = values.begin();
  if (values.size() == 0) {
    stack(kRtSprintf, {text_, fmt});
  } else if (values.size() == 1) {
    stack(kRtSprintf, {text_, fmt, v[0]});
  } else {
    stack(kRtSprintf, {text_, fmt, v[0], v[1]});
  }
  text(text_, x, y);
}

void ResultsPage::time(int32_t t, int32_t x, int32_t y) {
  regs(kFeFormatTime, text_, static_cast<uint32_t>(t));
  text(text_, x, y);
}

void ResultsPage::speed(int32_t v, int32_t x, int32_t y) {
  regs(kFeFormatSpeed, text_, static_cast<uint32_t>(v));
  text(text_, x, y);
}

void ResultsPage::average(int32_t t, int32_t distance, int32_t x, int32_t y) {
  regs(kFeFormatAverageSpeed, text_, static_cast<uint32_t>(t), static_cast<uint32_t>(distance));
  text(text_, x, y);
}

void ResultsPage::car_name(int32_t car, int32_t x, int32_t y) {
  if (car < 0 || car >= static_cast<int32_t>(kCarNameCount)) return;
  text(guest_r32(kCarNameTable + 4 * static_cast<uint32_t>(car)), x, y);
}

// type1_clear matters just for type 1 with the language flag at 0; the other cases take their word
// from the two tables.
void ResultsPage::race_type_word(int32_t type, int32_t x, int32_t y, uint32_t type1_clear) {
  if (type != 0 && type != 1) return;
  const bool set = guest_rs16(kLanguageFlag) != 0;
  const uint32_t word = set ? kPagesRaceTypeWordSet[type] : (type == 0 ? kPagesRaceTypeWordClear[0] : type1_clear);
  text(word, x, y);
}

void ResultsPage::record_row(uint32_t entry, int32_t y, uint32_t width, bool shows_speed, uint32_t type1_clear) {
  fitted(entry + kReName, kRecordNameX, y, width);
  if (shows_speed) {
    speed(guest_rs32(entry + kReSecond), kRecordValueX, y);
  } else {
    time(guest_rs32(entry + kReTime), kRecordValueX, y);
  }
  car_name(guest_rs32(entry + kReCar), kRecordCarX, y);
  race_type_word(guest_rs32(entry + kReRaceType), kRecordTypeX, y, type1_clear);
}

bool ResultsPage::pointer_visible() const { return guest_r16(kMenuPointerVisible) != 0; }

uint32_t ResultsPage::buttons() const { return guest_r16(kMenuMouseButtons); }

// With passes of 10 ticks the count runs 10, 20, 30, so the keys are ready on the third pass.
void ResultsPage::count_repeat() {
  if (key_ready_) return;
  repeat_ = static_cast<int16_t>(static_cast<uint32_t>(repeat_) + lap());
  if (repeat_ >= kPageRepeatTicks) key_ready_ = true;
}

// This sets released_ but does not clear it; the pages clear it when they use up a click, so a
// button still held cannot act again until it has read as up.
void ResultsPage::poll_buttons() {
  if (pointer_visible()) guest_w16(kMenuMouseButtons, regs(kFePointerPoll, 0) & 0xFFFF);
  if (buttons() == 0) released_ = true;
}

uint32_t ResultsPage::read_key() {
  plain(kFePointerWake);
  return regs(kMenuReadKey, 0) & 0xFFFF;
}

void ResultsPage::disarm() {
  key_ready_ = false;
  repeat_ = 0;
  // The result is dropped on purpose: without this call the next count_repeat would add the time
  // before the key press and could arm the keys too early.
  lap();
}

void ResultsPage::two_place_keys(uint32_t key, uint32_t& place, const int16_t (&x)[2], const int16_t (&y)[2],
                                 bool& changed, bool& leave) {
  if (key == 0) {
    key_ready_ = true;
    return;
  }
  if (!key_ready_) return;
  if (key == kMenuKeyEsc) {
    sound(kPageSoundLeave);
    leave = true;
  } else if (key == kMenuKeyLeft || key == kMenuKeyRight || key == kMenuKeyUp || key == kMenuKeyDown) {
    plain(kFePointerHide);
    place ^= 1;
    // The pages work out the place from the pointer on each pass, so a highlight moved without the
    // pointer would be undone on the next one.
    pointer_to(x[place], y[place]);
    changed = true;
  }
  disarm();
}

int32_t page_slot_value(int32_t slot, uint32_t field) {
  return page_slot_ok(slot) ? guest_rs32(race_result(static_cast<uint32_t>(slot)) + field) : 0;
}

// The range test runs first, so a bad slot does not reach the address sum. Flags are 16-bit words:
// slot 3 is at +6.
bool page_slot_out(int32_t slot) {
  return page_slot_ok(slot) && guest_rs16(kRacerOutFlags + 2 * static_cast<uint32_t>(slot)) != 0;
}

bool page_slot_excluded(int32_t slot) {
  return page_slot_ok(slot) && guest_rs16(kEventSave + kEsExclusions + 2 * static_cast<uint32_t>(slot)) != 0;
}

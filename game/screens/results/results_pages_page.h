#pragma once
// What the results pages share: the calls of the toolkit they make, the palettes and text buffers
// in their guest frame, the set-up and the presentation of the menu screen bitmap, the text cells
// (texts, times, speeds, car names, race-type words), and the key pause that lets a held key act
// once and then every 26 ticks.
#include <cstdint>
#include <initializer_list>

#include "host/runtime/cpu_state.h"

// Guest frame of a page: the page palette, the black palette and three 40-byte text buffers.
constexpr uint32_t kPagePaletteBytes = 768;
constexpr uint32_t kPageTextBytes = 40;
constexpr uint32_t kPageFrameBytes = 2 * kPagePaletteBytes + 3 * kPageTextBytes;

constexpr uint32_t kPageSoundMove = 71, kPageSoundLeave = 72;
constexpr uint32_t kPageIdleTicks = 12000;
constexpr int16_t kPageRepeatTicks = 26;
constexpr uint32_t kPageButtonLeftMouse = 1, kPageButtonRightMouse = 2;
constexpr uint32_t kPageColourGold = 1, kPageColourWhite = 3;

class ResultsPage {
 public:
  // `self` is the page's entry address (the return address of its calls); `frame` the lowest
  // byte of its guest frame of kPageFrameBytes.
  ResultsPage(GuestCpuState& c, uint32_t self, uint32_t frame);

 protected:
  // ---- calls ----
  void plain(uint32_t target);
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0);
  uint32_t stack(uint32_t target, std::initializer_list<uint32_t> args);
  void sound(uint32_t effect);
  void mouse_slot(uint32_t slot);
  uint32_t find(uint32_t name);
  void draw(uint32_t name);
  void draw_keyed(uint32_t name);
  void begin_screen();
  void set_deadline();
  uint32_t lap();
  bool deadline_passed();
  void pointer_to(int16_t x, int16_t y);
  bool in_rect(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);

  // ---- set-up, presentation, leaving ----
  // Clears both display pages and the black palette, puts the pointer at (x, y), loads the shape
  // file and the colour cube file (kept as the inverse colour cube), pre-buffers the music and
  // loads the page palette from the palette shape.
  void load(uint32_t shape_file, uint32_t cube_file, int16_t x, int16_t y);
  // Fades the display in to the page palette.
  void fade_in();
  void black_palette();
  // The menu screen bitmap onto the back buffer and presented; then the cursor drawn on it.
  void present_bitmap();
  // Fades out, pre-buffers the music, frees the shape file and the colour cube, notes the mouse.
  void unload();

  // ---- texts ----
  void colour(uint32_t n);
  void text(uint32_t text, int32_t x, int32_t y);
  void fitted(uint32_t text, int32_t x, int32_t y, uint32_t width);
  // rt_sprintf of a format with up to two integers into the main buffer, then drawn.
  void format(uint32_t fmt, std::initializer_list<uint32_t> values, int32_t x, int32_t y);
  void time(int32_t t, int32_t x, int32_t y);
  void speed(int32_t v, int32_t x, int32_t y);
  void average(int32_t t, int32_t distance, int32_t x, int32_t y);
  // The car's name from the car name table; no name outside the cars that have one.
  void car_name(int32_t car, int32_t x, int32_t y);
  // The race-type word of a record row: types 0 and 1 only.
  void race_type_word(int32_t type, int32_t x, int32_t y, uint32_t type1_clear);
  // A record entry's row: name fitted at x 7, its time or speed at 305, car at 470, race type at 575.
  void record_row(uint32_t entry, int32_t y, uint32_t width, bool shows_speed, uint32_t type1_clear);

  // ---- input ----
  bool pointer_visible() const;
  uint32_t buttons() const;
  // While keys are not ready, counts the lap ticks; ready again at 26.
  void count_repeat();
  // Polls the pointer when it is visible (storing its buttons); button released is set when the
  // buttons word reads 0.
  void poll_buttons();
  uint32_t read_key();
  // Keys no longer ready: the repeat count and the tick lap start again.
  void disarm();
  // A page of two places, past its Enter and Space: the first key-up arms the keys; then Esc
  // leaves and any arrow moves the pointer and the highlight to the other place. A key read while
  // armed disarms them.
  void two_place_keys(uint32_t key, uint32_t& place, const int16_t (&x)[2], const int16_t (&y)[2], bool& changed,
                      bool& leave);

  GuestCpuState& c_;
  uint32_t self_;
  uint32_t palette_, black_, text_, text2_, text3_;
  uint32_t archive_ = 0;
  bool key_ready_ = true, released_ = true;
  int16_t repeat_ = 0;
};

// A racer slot the pages may read: 0..7. A slot outside reads as nothing: no value, no name, not out.
inline bool page_slot_ok(int32_t slot) { return slot >= 0 && slot < 8; }
int32_t page_slot_value(int32_t slot, uint32_t field);  // a RaceResult field
bool page_slot_out(int32_t slot);                       // the racer out flag
bool page_slot_excluded(int32_t slot);                  // the points exclusion flag

/*
 * Holds the working state of a screen on which the player gives the game's controls their devices
 * and keys, and lays out the guest memory that goes with it. One KeyScreen object serves one
 * visit: it is built over a frame address and a mode, and run() is its single way in, with every
 * other routine private and working on the shared members. Texts and palettes live at fixed
 * offsets in the guest frame, while the selection, the flags and the bitmap addresses are ordinary
 * C++ members.
 */
#pragma once
// The key assignment screen's working state and its parts: the page and loop (key_assignment.cpp)
// and the actions of its items (key_assignment_actions.cpp).
#include <cstdint>

#include "game/screens/key_assignment/key_assignment.h"
#include "host/runtime/cpu_state.h"

// Items, and the key words of each row's field.
constexpr uint32_t kKeyItemCalibration = 6, kKeyItemAccept = 7, kKeyItemCancel = 8;
// Indexed by row 0 to 2, then by the key within the row.
constexpr uint32_t kKeyRowTwoKeyWords[3][2] = {{kCsSteerLeftKey, kCsSteerRightKey},
                                               {kCsPedalLowKey, kCsPedalHighKey},
                                               {kCsFlag1Key, kCsFlag2Key}};
// Indexed by the item number less 3, so item 4 finds its key in kCsFlag8Key.
constexpr uint32_t kKeyRowOneKeyWord[3] = {kCsViewKey, kCsFlag8Key, kCsFlag4Key};  // items 3, 4, 5

// The screen's frame on the guest stack (buffers whose addresses go to other routines).
struct KeyScreenFrame {
  static constexpr uint32_t kScreenPalette = 0;
  static constexpr uint32_t kBlackPalette = kScreenPalette + 768;
  static constexpr uint32_t kFieldText = kBlackPalette + 768;  // 6 x 80
  static constexpr uint32_t kFieldTextBytes = 80;
  // Each buffer starts where the one before it ends, so a changed size moves all that follow. With
  // six fields of 80 bytes this one starts at 768 + 768 + 480 = 2016, and the second name at 2056.
  static constexpr uint32_t kKeyNameA = kFieldText + kKeyScreenFields * kFieldTextBytes;
  static constexpr uint32_t kKeyNameB = kKeyNameA + 40;
  static constexpr uint32_t kKeyNameBytes = 40;
  static constexpr uint32_t kDeviceNames = kKeyNameB + 40;  // 6 x 20
  // The size to reserve behind the frame address: with six device names of 20 bytes it is 2096 +
  // 120 = 2216.
  static constexpr uint32_t kBytes = kDeviceNames + kKeyScreenDeviceKinds * kKeyScreenDeviceNameBytes;
};

class KeyScreen {
 public:
  // Keeps a reference and a bare address, so the CPU state and the guest frame must both outlive
  // the object.
  KeyScreen(GuestCpuState& c, uint32_t frame, uint32_t mode) : c_(c), frame_(frame), mode_(mode) {}
  uint32_t run();

 private:
  // Calls.
  void plain(uint32_t target);
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0);
  void sound(uint32_t n);
  uint32_t lap();
  void poll_slot();
  void begin_page();
  void draw(uint32_t name);
  void present_page();
  void colour(uint32_t code);
  void pointer_to(uint32_t item);
  void set_deadline(uint32_t ticks);
  void load_palette();
  bool pointer_visible() const;
  uint32_t buttons() const;

  // Words and buffers.
  static int16_t control(uint32_t word);
  static void set_control(uint32_t word, int32_t v);
  static uint32_t kind_index(uint32_t row);
  // k must stay below kKeyScreenFields, or the address runs into the key names. Field 2 starts at
  // 1536 + 2 * 80 = 1696.
  uint32_t field_text(uint32_t k) const { return frame_ + KeyScreenFrame::kFieldText + k * KeyScreenFrame::kFieldTextBytes; }
  uint32_t name_a() const { return frame_ + KeyScreenFrame::kKeyNameA; }
  uint32_t name_b() const { return frame_ + KeyScreenFrame::kKeyNameB; }
  uint32_t device_name(uint32_t kind) const {
    return frame_ + KeyScreenFrame::kDeviceNames + kind * kKeyScreenDeviceNameBytes;
  }
  uint32_t screen_palette() const { return frame_ + KeyScreenFrame::kScreenPalette; }
  uint32_t black_palette() const { return frame_ + KeyScreenFrame::kBlackPalette; }
  static uint32_t field_y(uint32_t k) { return kKeyFieldTop + kKeyFieldStep * k; }

  // The page.
  void set_up();
  void tear_down();
  void pass();
  void full_draw();
  void highlight_update();
  void draw_item(uint32_t item, bool lit);
  void draw_key_field(uint32_t k, uint32_t text);
  void build_field_text(uint32_t k);
  bool input(uint32_t& key);
  void settle();
  void navigate(uint32_t key);

  // The actions.
  void action(uint32_t key);
  void device_row(uint32_t row, bool key_request);
  bool step_device(uint32_t row);
  void to_keyboard_checked(uint32_t word, bool& clash);
  void two_key_capture(uint32_t row);
  void one_key_capture(uint32_t row);
  bool check_and_warn(uint32_t row);
  bool own_keys_clash(uint32_t row) const;
  void warning();
  void calibration();

  GuestCpuState& c_;
  uint32_t frame_;
  uint32_t mode_;
  uint32_t art_ = 0;
  uint32_t field_bitmaps_[kKeyScreenFields] = {};
  uint32_t scratch_ = 0;
  int16_t saved_[kKeyScreenControlWords] = {};
  uint32_t anchor_x_[kKeyScreenItems] = {}, anchor_y_[kKeyScreenItems] = {};
  uint32_t device_art_[3][kKeyScreenDeviceKinds] = {}, device_art_lit_[3][kKeyScreenDeviceKinds] = {};
  uint32_t selected_ = 0, previous_ = 0;
  bool selection_changed_ = false, redraw_all_ = true, fade_pending_ = true, input_ready_ = true;
  bool click_armed_ = true, pointer_on_keys_ = false;
  uint32_t repeat_ticks_ = 0;
  int16_t leave_ = 0;
};

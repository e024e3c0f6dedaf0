#pragma once
// One call of Control Central: its locals and the steps of its loop. The screen lives in three
// files: the set-up, pass, composition and ending (control_central.cpp), the items with their hot
// spots, keys and blocks (control_central_items.cpp), and the typed codes and the linked-play rules
// (control_central_linked.cpp).
#include <cstdint>

#include "game/car/car_drivetrain.h"   // kBoostUnlock
#include "game/car/car_plan_fields.h"  // kShoveEnable
#include "game/flow/flow_calls.h"
#include "game/screens/control/control_central.h"
#include "game/screens/control/control_neighbours.h"
#include "game/screens/control/control_screens.h"
#include "host/runtime/routine.h"

constexpr uint32_t kCcSelf = kScrControlCentral;
constexpr uint32_t kCcTextBytes = 256;  // file names and player names are formatted here

// Calls of Control Central (its own entry pushed as the return address).
inline void cc_plain(GuestCpuState& c, uint32_t target) { call(c, target, kCcSelf); }
inline uint32_t cc_regs(GuestCpuState& c, uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0,
                        uint32_t ecx = 0) {
  return call_regs(c, target, kCcSelf, eax, edx, ebx, ecx);
}

class ControlCentralScreen {
 public:
  // palette: 768 bytes on the guest stack; text: kCcTextBytes there.
  ControlCentralScreen(GuestCpuState& c, uint32_t palette, uint32_t text) : c_(c), palette_(palette), text_(text) {}
  uint32_t run();

 private:
  // ---- calls ----
  void sound(uint32_t n) { cc_regs(c_, kFePlaySound, n); }
  void service_tick() { call_args(c_, kTickService, kCcSelf, {0}); }
  void music_pump() { cc_plain(c_, kFeMusicPump); }
  uint32_t lap() { return call_args(c_, kTickLap, kCcSelf, {}); }
  void arm_idle() { call_args(c_, kTickSetDeadline, kCcSelf, {kCcIdleTicks}); }
  uint32_t read_key() { return cc_regs(c_, kMenuReadKey, 0) & 0xFFFF; }
  bool in_rect(int32_t l, int32_t r, int32_t t, int32_t b) {
    return (cc_regs(c_, kFeMouseInRect, static_cast<uint32_t>(l), static_cast<uint32_t>(r), static_cast<uint32_t>(t),
                 static_cast<uint32_t>(b)) & 0xFFFF) != 0;
  }
  uint32_t find(uint32_t archive, uint32_t name) { return call_args(c_, kShapeFind, kCcSelf, {archive, name}); }
  void draw(uint32_t name) { call_args(c_, kShapeDrawPlaced, kCcSelf, {find(main_art(), name)}); }
  void draw_keyed(uint32_t name) { call_args(c_, kShapeDrawKeyedPlaced, kCcSelf, {find(main_art(), name)}); }
  void begin_screen() { call_args(c_, kGfxBegin, kCcSelf, {guest_r32(kMenuScreenBitmap)}); }
  void pointer_to_item() { pointer_to(item_); }
  void pointer_to(int32_t item);
  void fade_out() { cc_regs(c_, kFeFadeOut, 0, kFePaletteEntries); }

  // ---- words ----
  static bool linked() { return guest_r16(kLinkModeWord) != 0; }
  static bool master() { return guest_r32(kRaceHosting) != 0; }
  static bool host_word() { return guest_r16(rs(kRsNetworkGame)) != 0; }
  static bool no_driving() { return guest_r16(kLinkWatchOnly) != 0; }
  static bool event_on() { return guest_r16(kEventWord) != 0; }
  static bool second_language() { return guest_r16(kLanguageFlag) != 0; }
  static int16_t race_type() { return guest_rs16(rs(kRsRaceType)); }
  static int16_t track() { return guest_rs16(rs(kRsTrack)); }
  static int16_t car() { return guest_rs16(rs(kRsCarChoice)); }
  static int16_t opponent() { return guest_rs16(rs(kRsOpponentCar)); }
  static void set_word(uint32_t a, int32_t v) { guest_w16(a, static_cast<uint16_t>(v)); }
  static void set_car(int32_t v) { set_word(rs(kRsCarChoice), v); }
  static void set_opponent(int32_t v) { set_word(rs(kRsOpponentCar), v); }
  static int32_t players() { return guest_rs16(kLinkedPlayerCount); }
  static int32_t bar_players();  // the linked players the bar shows: at most eight
  static int16_t current_player() { return guest_rs16(kLinkedOpponentPlayer); }
  static int16_t player_car(int32_t p) { return guest_rs16(rs(kRsLinkedCars) + 2 * static_cast<uint32_t>(p)); }
  static bool free_opponent() { return guest_r16(kLinkedOpponentIsOwn) != 0; }
  static void set_free_opponent(bool on) { guest_w16(kLinkedOpponentIsOwn, on ? 1 : 0); }
  static bool race_can_start() { return !no_driving() && players() >= 2 && host_word(); }
  static uint32_t main_art() { return guest_r32(kBlockShapes); }
  static void picture_key(uint32_t key, int16_t v) { set_word(key, v); }

  // ---- control_central.cpp ----
  void set_up();
  void load_palette();
  void load_art();  // main art, and in linked play the linked-play art and the player bar
  void load_cube() { guest_w32(kInverseCubePointer, cc_regs(c_, kFeLoadFile, kCcCubeFile)); }
  void pass();
  void track_changed();
  void derive_laps();
  void compose();
  void present();
  void first_frame();
  void intro();
  void draw_bar(bool into_screen);
  void load_picture(uint32_t block, uint32_t pattern, uint32_t name);
  void end_checks();
  void wait_all_up();

  // ---- control_central_items.cpp ----
  void hover();
  void item_highlight();   // the highlight table's block of the item (composition)
  void item_highlight2();  // the second highlight table's block (highlight change)
  void keys_and_clicks();
  void run_block(uint32_t table, uint32_t entries);
  void block(uint32_t address);
  void accept_opponent();
  void accept_car();
  void accept_track();
  void accept_race_type();
  void accept_opponent_kind();
  void leave_asked();
  void navigate(int32_t item);
  void arrow_done(int32_t item);
  void opponent_next();
  void opponent_prev();
  void car_next();
  void car_prev();
  void track_left_key();
  void showcase(bool of_opponent);
  void track_selection();
  void standings();
  void options_or_chat(bool options);
  void rebuild();
  void race_event();

  // ---- control_central_linked.cpp ----
  void typed_codes();
  uint32_t first_held_letter();
  bool code_step(uint32_t number);
  void linked_corrections();
  void player_cells();
  void follow_current_player();
  void refresh_counter();

  GuestCpuState& c_;
  uint32_t palette_, text_;
  // Name tables and bar colours, as copied at entry.
  uint32_t bar_colours_[kCcBarPlayers] = {};
  uint32_t track_names_[kCcTrackNameCount] = {}, mirrored_names_[kCcVariantNameCount] = {},
           rally_names_[kCcVariantNameCount] = {};
  uint32_t car_names_[kCcCarNameCount] = {}, opponent_names_[kCcCarNameCount] = {};
  uint32_t race_type_names_[kCcRaceTypeNameCount] = {};

  int16_t item_ = 1;
  int16_t arrow_ = 0;
  bool recompose_ = true;
  bool changed_ = false;
  bool bar_redraw_ = true;
  bool first_ = true;
  bool ready_ = true;
  uint32_t hold_ticks_ = 0;
  bool released_ = true;
  int16_t saved_track_ = -1;
  int32_t saved_race_type_ = -1;
  uint32_t blink_count_ = 0;
  uint32_t blink_phase_ = 0;
  int32_t saved_players_ = -1;
  int16_t intro_step_ = 1;
  bool exit_ = false;
  int16_t result_ = 0;
  bool returned_ = false;  // the race event ended Control Central at once (no leaving sequence)
};

#include "enhance/fixes/fix_menu_keys.h"

#include "devices/input/input_guest_pump.h"
#include "enhance/fixes/fix_unlock.h"
#include "game/call_sites.h"
#include "game/frontend/fe_keys.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/routine.h"

namespace {
MenuKeyFixState g_keys;

constexpr double kHandoverMs = 1500;       // how long the picture's closing key is handed on
constexpr double kHandoverGraceMs = 50;    // an empty read inside the window extends it this long
constexpr double kMovieVisitGapMs = 500;   // key tests further apart begin a new movie
constexpr double kMovieAcceptMs = 50;      // one press is accepted this long

bool menu_select_key(uint32_t key) { return key == kMenuKeyEnter || key == kMenuKeyEsc || key == kMenuKeySpace; }

// The select key went down before the screen now shown.
bool menu_key_from_before(bool select, uint32_t key) { return select && input_key_seen_test(key) != 0; }

// The picture routine's key wait: its closing select key is kept for the next screen.
bool picture_wait_drops(uint32_t key, bool select, double now) {
  g_keys.first_menu_reached = true;
  const bool drop = menu_key_from_before(select, key);
  g_keys.pending_key = select && !drop ? key : 0;
  g_keys.pending_time = now;
  return drop;
}

// The movie player's key test: a press counts from the start of this movie's key tests, and for
// at most 50 ms after it was first taken.
bool movie_test_drops(uint32_t key, bool select, double now) {
  if (now - g_keys.movie_last_call > kMovieVisitGapMs) g_keys.movie_visit_start = now;
  g_keys.movie_last_call = now;
  bool drop = false;
  if (select) {
    const double down = input_key_down_time(key);
    if (g_keys.movie_visit_start > down) {
      drop = true;
    } else if (down == g_keys.movie_last_down && now - g_keys.movie_last_accept > kMovieAcceptMs) {
      drop = true;
    } else if (down != g_keys.movie_last_down) {
      g_keys.movie_last_down = down;
      g_keys.movie_last_accept = now;
    }
  }
  g_keys.pending_key = 0;
  return drop;
}

// Every other screen: the plain filter, after the hand-over of the picture's closing key.
bool screen_read_drops(GuestCpuState& c, uint32_t key, bool select, double now) {
  bool handover = false;
  if (g_keys.pending_key != 0) {
    if (now - g_keys.pending_time < kHandoverMs) {
      if (select && key == g_keys.pending_key) {
        input_key_seen_mark(key);  // the same key, still reported: it counts as pressed here
      } else if (key == 0) {
        g_keys.handover_deadline = now + kHandoverGraceMs;
        handover = true;
      }
    } else {
      handover = true;
    }
  }
  if (handover && key == 0 && g_keys.handover_deadline > now) {
    c.eax = (c.eax & 0xFFFF0000u) | g_keys.pending_key;
    return false;
  }
  g_keys.pending_key = 0;
  const bool drop = menu_key_from_before(select, key);
  if (now >= g_keys.handover_deadline && g_keys.handover_deadline > 0) g_keys.handover_deadline = 0;
  return drop;
}
}  // namespace

const MenuKeyFixState& fix_menu_key_state() { return g_keys; }

void fix_menu_read_key(GuestCpuState& c) {
  fix_unlock_apply();
  const uint32_t from = guest_return_address(c);
  menu_read_key(c);
  const double now = host_clock_ms();
  const uint32_t key = c.eax & 0xFFFFu;
  const bool select = menu_select_key(key);
  bool drop;
  if (from == kSiteTitlePictureKey) {
    drop = picture_wait_drops(key, select, now);
  } else if (from == kSiteMovieKey) {
    drop = movie_test_drops(key, select, now);
  } else {
    drop = screen_read_drops(c, key, select, now);
  }
  if (drop) c.eax &= 0xFFFF0000u;
}

bool fix_first_menu_reached() { return g_keys.first_menu_reached; }

void fix_menu_keys_reset() { g_keys = MenuKeyFixState{}; }

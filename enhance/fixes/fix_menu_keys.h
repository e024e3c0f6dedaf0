#pragma once
// The menu key fix, in place of the game's menu key reader: the unlock pass before every read, and
// after it a filter of the select keys (Enter, Esc, Space) so that a key pressed or held on one
// screen does not act on the next. The picture wait's closing key is handed on to the following
// screen; the movie player's key test accepts one press for at most 50 ms.
#include <cstdint>

#include "host/runtime/cpu_state.h"

struct MenuKeyFixState {
  uint32_t pending_key = 0;         // select key that closed the picture, handed to the next screen
  double pending_time = 0;          // when it was recorded
  double handover_deadline = 0;     // until when an empty read returns pending_key; 0 none
  double movie_last_call = 0;       // the movie player's latest key test
  double movie_visit_start = 0;     // start of the current run of movie key tests
  double movie_last_down = -1;      // key-down time of the latest select key the movie test took
  double movie_last_accept = 0;     // when that key was first accepted
  bool first_menu_reached = false;  // the game has reached the picture's key wait
};
const MenuKeyFixState& fix_menu_key_state();

// Hook at the menu key reader's entry: the game's contract (eax = key code in its low 16 bits).
void fix_menu_read_key(GuestCpuState& c);

// The game reached its first menu (the exit tells a quit from an end during the start by it).
bool fix_first_menu_reached();

void fix_menu_keys_reset();  // tests

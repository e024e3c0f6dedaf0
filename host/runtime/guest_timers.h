#pragma once
// One-shot guest timers whose callbacks run on the timer thread.
#include <cstdint>

constexpr int kGuestTimerCapacity = 64;

struct GuestTimer {
  double due;         // host-clock ms at which it fires
  uint32_t id;        // returned to the game
  uint32_t callback;  // guest routine
  uint32_t user;      // the game's word, passed to the callback
};

// Adds a timer (creating the timer thread with the first one); returns the new count.
int guest_timer_add(double due, uint32_t id, uint32_t callback, uint32_t user);
// Start time for a new timer with `callback`: keeps a self-rearming callback on its exact cadence
// until it falls more than 100 ms behind.
double guest_timer_base(uint32_t callback);
// Earliest due time among the timers with `callback`; 0 when there is none.
double guest_timer_next_due(uint32_t callback);
int guest_timer_count();

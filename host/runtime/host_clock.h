#pragma once
// The host clock that the game's time is measured on: stands still while the game is paused.

// Milliseconds since the clock's first use, less all paused time; unchanged while paused.
double host_clock_ms();
int host_clock_paused();
// 1 pauses, 0 resumes; asking for the state already in force changes nothing. Returns the state.
int host_clock_pause(int flag);

// The runtime's idle sleep (scheduler idling, the main thread's loop). With a driven clock it
// advances the clock by `ms` instead of sleeping.
void host_idle_sleep_ms(unsigned ms);

// Tests: a driven clock starts at 0 and moves only by host_clock_advance and idle sleeps.
// host_clock_reset() returns to the real counter, restarted from 0.
void host_clock_set_driven(bool driven);
void host_clock_advance(double ms);
void host_clock_reset();
// Tests: with a driven clock, a running guest thread that used up its time slice (a loop that
// waits by reading the clock, as the game's tick waits and race loop do) moves the clock on by
// `ms` at each such yield, so that busy loops see time pass by the work they do. 0 (the start
// state, and after host_clock_reset) leaves the clock to idle sleeps and advances.
void host_clock_set_busy_step(double ms);
// Tests: with a driven clock, each reading moves the clock on by `ms` after it is taken, so that
// a stretch of code between two readings measures the readings made (0, the start state and
// after host_clock_reset, leaves the clock still between readings).
void host_clock_set_read_step(double ms);
// The scheduler's part: one used-up slice.
void host_clock_busy_slice();

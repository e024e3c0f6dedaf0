/*
 * Keeps a fixed table of pending one-shot timers and calls their guest callbacks from the timer
 * thread's loop. Each pass serves at most one due timer, then asks the scheduler which thread runs
 * next. While a callback runs, its address and due time stay recorded, so a timer it adds can be
 * counted from that due time.
 */
#include "host/runtime/guest_timers.h"

#include "host/runtime/dispatch.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/runtime/scheduler_state.h"

namespace {
// The first g_timer_count entries are live, in no particular order.
GuestTimer g_timers[kGuestTimerCapacity];
int g_timer_count = 0;
// The timer being served: its callback (0 when none) and due time.
uint32_t g_serving_callback = 0;
double g_serving_due = 0;
}  // namespace

int guest_timer_add(double due, uint32_t id, uint32_t callback, uint32_t user) {
  if (g_timer_count == kGuestTimerCapacity) host_fatal("timer table full");
  if (!g_sched.timer_thread) g_sched.timer_thread = guest_thread_create(0, 0, nullptr, false, true);
  g_timers[g_timer_count++] = GuestTimer{due, id, callback, user};
  return g_timer_count;
}

double guest_timer_base(uint32_t callback) {
  double now = host_clock_ms();
  // With a due time of 1000 and the clock at 1012, this gives 1000, so a 20 ms period next fires
  // at 1020 rather than 1032. At 1100 or later it gives the current time.
  if (g_sched.current && g_sched.current == g_sched.timer_thread && g_serving_callback == callback &&
      g_serving_due > now - 100.0) {
    return g_serving_due;
  }
  return now;
}

double guest_timer_next_due(uint32_t callback) {
  double best = 0;
  bool found = false;
  for (int i = 0; i < g_timer_count; ++i) {
    // The found flag is needed because best starts at 0, which ordinary due times would not
    // undercut.
    if (g_timers[i].callback == callback && (!found || g_timers[i].due < best)) {
      best = g_timers[i].due;
      found = true;
    }
  }
  return best;
}

int guest_timer_count() { return g_timer_count; }

bool guest_timer_due(double now) {
  const GuestThread* t = g_sched.timer_thread;
  // Without a live timer thread nothing could serve a timer, so none counts as due.
  if (!t || t->exited) return false;
  for (int i = 0; i < g_timer_count; ++i) {
    if (g_timers[i].due <= now) return true;
  }
  return false;
}

void guest_timer_thread_loop() {
  GuestThread* self = g_sched.timer_thread;
  for (;;) {
    double now = host_clock_ms();
    int pick = -1;
    for (int i = 0; i < g_timer_count; ++i) {
      // Picks the earliest due time; on a tie the lower index wins.
      if (g_timers[i].due <= now && (pick < 0 || g_timers[i].due < g_timers[pick].due)) pick = i;
    }
    if (pick >= 0) {
      // Copied and removed before the call, so the callback can add timers itself, even if the
      // table was full.
      GuestTimer t = g_timers[pick];
      g_timers[pick] = g_timers[--g_timer_count];
      g_serving_callback = t.callback;
      g_serving_due = t.due;
      const uint32_t words[5] = {t.id, 0, t.user, 0, 0};
      guest_call(t.callback, 5, words);
      // Ends the special case in guest_timer_base once the callback has returned.
      g_serving_callback = 0;
    }
    GuestThread* next = guest_schedule_pick();
    if (next != self) guest_switch(self, next);
  }
}

void guest_timers_reset() {
  g_timer_count = 0;
  g_serving_callback = 0;
  g_serving_due = 0;
}

void guest_timers_dump() {
  for (int i = 0; i < g_timer_count; ++i) {
    host_log("  timer id %u due %.1f cb %08x", g_timers[i].id, g_timers[i].due, g_timers[i].callback);
  }
}

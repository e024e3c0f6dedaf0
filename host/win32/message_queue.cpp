/*
 * Holds the guest window's messages in a ring: a push moves the write index, a take moves the read
 * index, and equal indices mean empty. The blocking get runs the pumps, parks on the scheduler
 * while nothing waits, then takes the oldest message.
 */
#include "host/win32/message_queue.h"

#include "host/runtime/host_clock.h"
#include "host/runtime/scheduler.h"
#include "host/win32/exports.h"

namespace {
GuestMessage g_ring[kMessageRingSlots];
uint32_t g_write = 0;
uint32_t g_read = 0;

void pump_nothing() {}
EmuPump g_host_pump = pump_nothing;
EmuPump g_input_pump = pump_nothing;

bool queue_ready(void*) { return emu_message_queue_ready(); }

void run_pumps() {
  g_host_pump();
  g_input_pump();
}
}  // namespace

bool emu_message_queue_push(uint32_t message, uint32_t wparam, uint32_t lparam) {
  uint32_t next = (g_write + 1) % kMessageRingSlots;
  // With read at 0 and write at 255, next wraps to 0: storing would make the full ring look empty.
  if (next == g_read) return false;
  g_ring[g_write] = GuestMessage{kGuestWindowHandle, message, wparam, lparam};
  g_write = next;
  return true;
}

bool emu_message_queue_ready() { return g_write != g_read; }

// Adding the slot count keeps the difference from going negative: write 2, read 250 gives 8.
uint32_t emu_message_queue_count() { return (g_write + kMessageRingSlots - g_read) % kMessageRingSlots; }

bool emu_message_queue_peek(GuestMessage* out) {
  if (g_write == g_read) return false;
  *out = g_ring[g_read];
  return true;
}

bool emu_message_queue_take(GuestMessage* out) {
  if (!emu_message_queue_peek(out)) return false;
  g_read = (g_read + 1) % kMessageRingSlots;
  return true;
}

void emu_message_queue_get(GuestMessage* out) {
  run_pumps();
  while (!emu_message_queue_ready()) {
    guest_wait(queue_ready, nullptr, host_clock_ms() + 10);
    run_pumps();
  }
  emu_message_queue_take(out);
}

// Clears the ring only; installed pumps stay.
void emu_message_queue_reset() {
  g_write = 0;
  g_read = 0;
  for (GuestMessage& m : g_ring) m = GuestMessage{};
}

void emu_host_pump_set(EmuPump pump) { g_host_pump = pump ? pump : pump_nothing; }
void emu_input_pump_set(EmuPump pump) { g_input_pump = pump ? pump : pump_nothing; }

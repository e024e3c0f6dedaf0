#pragma once
// The guest window's message queue: a ring in host memory that the host input and the game's own
// calls fill, and that GetMessageA empties on the game's window thread. Every caller runs on the
// guest thread holding the guest lock, so the ring has no lock of its own.
#include <cstdint>

struct GuestMessage {
  uint32_t window;
  uint32_t message;
  uint32_t wparam;
  uint32_t lparam;
};
static_assert(sizeof(GuestMessage) == 16);

// 256 slots; one always stays free to tell full from empty, so at most 255 messages wait.
constexpr uint32_t kMessageRingSlots = 256;
constexpr uint32_t kMessageQueueCapacity = kMessageRingSlots - 1;

// Appends {guest window, message, wparam, lparam}; a message that finds the ring full is dropped
// (returns false).
bool emu_message_queue_push(uint32_t message, uint32_t wparam, uint32_t lparam);
// True while a message waits.
bool emu_message_queue_ready();
uint32_t emu_message_queue_count();
// Copies the oldest message without taking it / takes it; false when the ring is empty.
bool emu_message_queue_peek(GuestMessage* out);
bool emu_message_queue_take(GuestMessage* out);
// GetMessageA's wait: runs the pumps, and while the ring stays empty waits on the scheduler (waking
// at least every 10 ms of host clock to pump again); then takes the oldest message.
void emu_message_queue_get(GuestMessage* out);
void emu_message_queue_reset();

// The two pumps run before every look at the queue by GetMessageA. The host pump presents and
// reads the host's devices (it works only on the main thread); the input pump turns pending host
// key and mouse input into queued messages. Until their owners install them, the host pump does
// nothing and the input pump adds nothing. nullptr restores the default.
using EmuPump = void (*)();
void emu_host_pump_set(EmuPump pump);
void emu_input_pump_set(EmuPump pump);

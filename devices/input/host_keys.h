#pragma once
// The player's keys and mouse on their way from the main thread to the game: a host key table that
// merges the sources holding each key, a ring of key transitions, and the mouse word and
// mouse-button ring. The main thread produces; the guest thread holding the guest lock consumes.
#include <cstdint>

enum : uint8_t {
  kKeySourceKeyboard = 1,
  kKeySourcePad = 2,
  kKeySourceDirectInput = 4,
};

constexpr uint32_t kHostKeyRingSize = 256;   // holds at most 255 events
constexpr uint32_t kHostMouseRingSize = 32;  // holds at most 31 events
constexpr uint32_t kHostMouseNone = 0xFFFFFFFFu;

struct HostKeyEvent {
  uint8_t key;   // virtual-key code
  uint8_t down;  // 1 pressed, 0 released
};

struct HostMouseEvent {
  uint32_t message;   // WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP
  uint32_t wparam;    // button and modifier flags (low 5 bits)
  uint32_t position;  // y << 16 | x in the game's 640 x 480 space
};

// Main thread.
// Sets (down) or clears the source bits of a key; a change of its overall state is queued.
void host_key_event_push(uint32_t key, uint8_t sources, bool down);
// Clears the source bits from every key; each key that comes up this way is queued as released.
void host_key_sources_release(uint8_t sources);
uint8_t host_key_sources(uint32_t key);  // the source bits holding a key
// Appends a key event to the ring without touching the table (scripted keys).
void host_key_ring_push(uint32_t key, bool down);
void host_mouse_position_set(uint32_t packed);
// Appends a button event (dropped when the ring is full).
void host_mouse_button_push(uint32_t message, uint32_t wparam, uint32_t packed);

// Guest side: queues the pending mouse messages for the guest window, then takes one key event.
bool host_input_pop(HostKeyEvent* event);

void host_keys_reset();  // tests

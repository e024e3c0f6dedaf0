/*
 * Carries key and mouse input from the main thread to the guest without a lock. Each ring has one
 * writer and one reader: the writer fills a slot before it publishes the write index, and the
 * reader copies the slot before it releases the read index. Pointer moves bypass the rings and
 * share one word, where a newer position replaces an unread one.
 */
#include "devices/input/host_keys.h"

#include <atomic>

#include "host/win32/guest_window.h"
#include "host/win32/message_queue.h"

namespace {

uint8_t g_sources[256];  // main thread only

HostKeyEvent g_key_ring[kHostKeyRingSize];
std::atomic<uint32_t> g_key_write{0};
std::atomic<uint32_t> g_key_read{0};

HostMouseEvent g_mouse_ring[kHostMouseRingSize];
std::atomic<uint32_t> g_mouse_write{0};
std::atomic<uint32_t> g_mouse_read{0};

std::atomic<uint32_t> g_mouse_position{kHostMouseNone};

void key_ring_push(uint8_t key, uint8_t down) {
  uint32_t w = g_key_write.load(std::memory_order_relaxed);
  // One slot stays empty so that equal indices mean an empty ring: with 256 slots, write index 255
  // wraps to 0 and counts as full while the read index is 0.
  uint32_t next = (w + 1) % kHostKeyRingSize;
  if (next == g_key_read.load(std::memory_order_acquire)) return;  // full: dropped
  g_key_ring[w] = HostKeyEvent{key, down};
  g_key_write.store(next, std::memory_order_release);
}

}  // namespace

void host_key_event_push(uint32_t key, uint8_t sources, bool down) {
  uint8_t k = static_cast<uint8_t>(key);
  uint8_t before = g_sources[k];
  g_sources[k] = down ? static_cast<uint8_t>(before | sources) : static_cast<uint8_t>(before & ~sources);
  // With the keyboard bit 1 already set, a pad press makes the bits 3 and queues nothing; the
  // release is queued when the last bit clears.
  bool was_down = before != 0, is_down = g_sources[k] != 0;
  if (was_down != is_down) key_ring_push(k, is_down ? 1 : 0);
}

void host_key_sources_release(uint8_t sources) {
  for (uint32_t k = 0; k < 256; ++k) {
    if (!(g_sources[k] & sources)) continue;
    g_sources[k] = static_cast<uint8_t>(g_sources[k] & ~sources);
    if (g_sources[k] == 0) key_ring_push(static_cast<uint8_t>(k), 0);
  }
}

uint8_t host_key_sources(uint32_t key) { return g_sources[key & 0xFF]; }

void host_key_ring_push(uint32_t key, bool down) { key_ring_push(static_cast<uint8_t>(key), down ? 1 : 0); }

void host_mouse_position_set(uint32_t packed) { g_mouse_position.exchange(packed, std::memory_order_acq_rel); }

void host_mouse_button_push(uint32_t message, uint32_t wparam, uint32_t packed) {
  uint32_t w = g_mouse_write.load(std::memory_order_relaxed);
  uint32_t next = (w + 1) % kHostMouseRingSize;
  if (next == g_mouse_read.load(std::memory_order_acquire)) return;
  g_mouse_ring[w] = HostMouseEvent{message, wparam & 0x1F, packed};
  g_mouse_write.store(next, std::memory_order_release);
}

bool host_input_pop(HostKeyEvent* event) {
  uint32_t position = g_mouse_position.exchange(kHostMouseNone, std::memory_order_acq_rel);
  if (position != kHostMouseNone) emu_message_queue_push(kWmMouseMove, 0, position);

  uint32_t r = g_mouse_read.load(std::memory_order_relaxed);
  while (r != g_mouse_write.load(std::memory_order_acquire)) {
    HostMouseEvent e = g_mouse_ring[r];
    r = (r + 1) % kHostMouseRingSize;
    g_mouse_read.store(r, std::memory_order_release);
    // The move goes first so that the guest window has the click's own position before the button
    // message.
    emu_message_queue_push(kWmMouseMove, 0, e.position);
    emu_message_queue_push(e.message, e.wparam, e.position);
  }

  // The mouse messages are posted even when no key waits; the event is then left unwritten.
  uint32_t kr = g_key_read.load(std::memory_order_relaxed);
  if (kr == g_key_write.load(std::memory_order_acquire)) return false;
  *event = g_key_ring[kr];
  g_key_read.store((kr + 1) % kHostKeyRingSize, std::memory_order_release);
  return true;
}

void host_keys_reset() {
  // Both sides must be idle here, as the indices are stored one by one.
  for (uint8_t& s : g_sources) s = 0;
  g_key_write = 0;
  g_key_read = 0;
  g_mouse_write = 0;
  g_mouse_read = 0;
  g_mouse_position = kHostMouseNone;
}

/*
 * Gives the DirectPlay transport its error, log and text helpers and runs the hand-over with its
 * receive thread. Starting passes session and text through one shared slot and waits until the
 * thread has emptied it. Stopping clears the session's event word, wakes the thread and waits for
 * the session state to reach 0.
 */
#include "game/link/transport/dplay_calls.h"

#include "game/link/transport/dplay_neighbours.h"
#include "game/link/transport/dplay_stand_in.h"
#include "game/link/transport/dplay_transport.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine.h"

bool dplay_record_ok(GuestCpuState& c, uint32_t result, uint32_t return_address) {
  call_args(c, kDiagSetError, return_address, {result});
  return (call_args(c, kDiagLastError, return_address, {0}) & 0xFFFF) == 0;
}

int32_t dplay_log_level() { return guest_rs32(kDplaySessLogLevel); }

void dplay_log(GuestCpuState& c, uint32_t text, uint32_t alert, uint32_t return_address) {
  call_args(c, kXportLog, return_address, {text, 0, 0, 0, alert, 0});
}

void dplay_copy_text(uint32_t destination, uint32_t source, uint32_t bytes) {
  uint32_t i = 0;
  for (; i + 1 < bytes; ++i) {
    // The source is read only up to its NUL, and the last byte is kept for the ending one: a field
    // of 16 takes 15 characters.
    const uint8_t ch = guest_r8(source + i);
    if (ch == 0) break;
    guest_w8(destination + i, ch);
  }
  guest_w8(destination + i, 0);
}

bool dplay_start_receive_thread(GuestCpuState& c, uint32_t session, uint32_t text, uint32_t return_address) {
  const uint32_t state = guest_r32(kDplayState);
  guest_w32(state + kDpsStartSession, session);
  guest_w32(state + kDpsStartText, text);
  const uint32_t made =
      call_args(c, kThreadCreate, return_address, {kDplayReceiveThread, 0, 2, 0, session + kDlsThread});
  if (made == 0) {
    call_args(c, kDiagTakeOsError, return_address, {});
    guest_w32(state + kDpsStartSession, 0);
    return false;
  }
  // One start slot: the starting thread takes it before another thread may start.
  while (guest_r32(state + kDpsStartSession) != 0) {
    call_args(c, kThreadSleepMs, return_address, {1});
    guest_loop_tick();
  }
  return true;
}

void dplay_stop_receive_thread(GuestCpuState& c, uint32_t session, uint32_t return_address) {
  const uint32_t event = guest_r32(session + kDlsReceiveEvent);
  // The word is cleared before the signal, so the woken thread finds 0 and leaves its loop. The
  // event is closed only after the state is 0, when the thread no longer waits on it.
  guest_w32(session + kDlsReceiveEvent, 0);
  call_args(c, kThreadSetEvent, return_address, {session + kDlsThread, event});
  while (guest_r32(session + kDlsState) != 0) {
    call_args(c, kTickService, return_address, {0});
    guest_loop_tick();
  }
  call_args(c, kThreadCloseHandle, return_address, {event});
}

#pragma once
// The DirectPlay transport's own helpers: calls of the DirectPlay interface, results through the
// library's last error word, its log lines and the receive thread's start and stop.
#include <cstdint>
#include <initializer_list>

#include "host/runtime/cpu_state.h"
#include "host/runtime/placement.h"

// The DirectPlay library's two exports, imported by ordinal.
constexpr const char kImportDirectPlayCreate[] = "ordinal_1";     // (identifier, out interface, 0)
constexpr const char kImportDirectPlayEnumerate[] = "ordinal_2";  // (routine, context)

// Words of the session library the transport reads, and the state record's block name.
constexpr uint32_t kDplayStateName = stand_in_at(kStandInLinkDplay, 0x08, 16);

// Records a DirectPlay result as the library's last error and reads it back: true when it is 0.
bool dplay_record_ok(GuestCpuState& c, uint32_t result, uint32_t return_address);
// The session library's log level.
int32_t dplay_log_level();
// One line of the network log with one of the transport's texts.
void dplay_log(GuestCpuState& c, uint32_t text, uint32_t alert, uint32_t return_address);
// Copies a text of at most `bytes` - 1 characters and ends it (the fields are fixed-size).
void dplay_copy_text(uint32_t destination, uint32_t source, uint32_t bytes);
// Starts the session's receive thread with its start text and waits until it has taken the
// session; false when the thread could not be made (the OS error is then the library's).
bool dplay_start_receive_thread(GuestCpuState& c, uint32_t session, uint32_t text, uint32_t return_address);
// Stops the session's receive thread: clears and signals its event, runs the service tick until
// the session state is 0, closes the event.
void dplay_stop_receive_thread(GuestCpuState& c, uint32_t session, uint32_t return_address);

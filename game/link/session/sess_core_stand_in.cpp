// The session core's stand-in area: the default descriptor, the library's starting settings and
// its texts. The service table, the words of a running library and the read's prepared request
// start at zero.
#include <cstring>

#include "game/link/session/sess_core.h"
#include "game/link/session/sess_core_texts.h"
#include "game/link/transport/transport_routines.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"

namespace {
// Indexed by SessText, so the order here must be the enum's order: entry 14, the main-thread
// message, is kTxFatalNotMain. A text put in the wrong place still compiles but shows up under
// another name's use.
const char* const kSessTexts[] = {
    "sess_op_slot0",
    "sess_op_remove_player",
    "sess_op_host",
    "sess_op_join",
    "sess_op_enum_sessions",
    "sess_op_open_channel",
    "sess_op_reopen",
    "sess_op_close_joins",
    "sess_op_enum_players",
    "sess_same_address",
    "sess_op_close",
    "sess_op_leave",
    "sess_op_init",
    "sess_op_enum_types",
    "%s: must be called from the main thread",
    "%s: called while the display is locked",
    "sess_op_host: a session needs at least 2 players",
    "sess_op_host: a session holds at most %d players",
    "sess_op_remove_player: this machine does not host",
    "sess_op_remove_player: the host cannot remove itself",
    "hosted session",
    "sess: message in",
    "sess: description out",
    "sess: request out",
    "sess: ping players",
    "sess: player timed out",
    "sess: session found",
    "sess: description answered",
    "sess: join again, same slot",
    "sess: join refused, session full",
    "sess: join refused, wrong password",
    "sess: join refused by the host",
    "sess: player joined",
    "sess: answer not sent",
    "sess: join answered",
    "sess: answer to another request",
    "sess: answer from a stranger",
    "sess: player answered",
    "sess: player answer unmatched",
    "sess: player asked for",
    "sess: ack from a player",
    "sess: ack from the host",
    "sess: leaving",
    "sess: unknown message kind",
    "sess: short message dropped",
    "sess: leaving the host",
    "sess: ending the hosted session",
    "sess: channel opened",
    "sess: channel closed",
    "sess: channel frame out",
    "sess: message in for a channel",
    "sess: no channel data",
    "sess: channels quiet",
    "sess: channels still open at close, closed here",
    "sess: poll stopped at its bound",
    "sess: channel read stopped at its bound",
};
// Catches a text added to only one of the two lists; it compares the counts, not the order.
static_assert(sizeof kSessTexts / sizeof kSessTexts[0] == kSessTextCount);
// The texts start at 0x400 in the block, so 56 of them end at 0x400 + 64 * 56 = 0x1200, which must
// not pass the block's end.
static_assert(0x400 + kSessTextBytes * kSessTextCount <= kStandInBlockBytes);
}  // namespace

void sess_core_stand_in_write() {
  for (uint32_t i = 0; i < kSessTextCount; ++i) {
    // The slots are 64 bytes apart, so a text may have 63 characters and its NUL. A longer one
    // would run into the next slot, so it stops the program.
    if (std::strlen(kSessTexts[i]) >= kSessTextBytes) host_fatal("session stand-in text %u is too long", i);
    guest_string_write(sess_text(i), kSessTexts[i]);
  }
  // The descriptor is called by position, so these stand in slot order: open, close, alive, room,
  // pending, read, write.
  const uint32_t routines[kDescriptorRoutineCount] = {kSessDfltOpen,    kSessDfltClose, kSessDfltAlive,
                                                      kSessDfltRoom,    kSessDfltPending, kSessDfltRead,
                                                      kSessDfltWrite};
  for (uint32_t i = 0; i < kDescriptorRoutineCount; ++i) guest_w32(kSessDefaultDescriptor + 4 * i, routines[i]);
  // sess_dflt_room reads this word back as its answer, so a change here also changes the room
  // reported to the channel.
  guest_w32(kSessDefaultDescriptor + kDescriptorPacketSize, kSessDfltPacketSize);
  guest_w32(kSessDefaultDescriptor + kDescriptorLeastMessage, kSessDfltLeastMessage);
  guest_w32(kSessDefaultDescriptor + kDescriptorFlags, kSessDfltFlags);
  // Both are counted in service passes: 1100 passes of patience against a ping interval of 50
  // leave room for 22 intervals. kSessResendTicks is not written here, since 0 there means that it
  // is set from the tick rate.
  guest_w32(kSessPlayerTimeout, kSessDefaultPlayerTimeout);
  guest_w32(kSessPingInterval, kSessDefaultPingInterval);
  guest_w32(kSessMemoryFlags, kSessDefaultMemoryFlags);
}

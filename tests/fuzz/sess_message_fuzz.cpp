// libFuzzer target for the session message handler: the input sets up one session (host of an
// open or closed session, member, or neither; a maximum of players; the answers of the game's
// routines) and then gives the messages its connection type receives, each a kind, a sender and
// a body of any length. Background passes take them in through the poll and the state machine.
// Checks: the stack balanced and nothing written above it, no write outside the session, its
// hosted session, the request and the stack, the player mask within the session's slots, every
// answer sent no longer than a body can be, every slot in use holding its own index.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/link/session/sess_core.h"
#include "game/link/transport/transport_routines.h"
#include "host/runtime/routine_components.h"
#include "tests/fuzz/file_reader_guest.h"

namespace {
using namespace fuzz_reader;

constexpr uint32_t kArea = 0x05000000;  // everything a run may write, but the stack
constexpr uint32_t kAreaBytes = 0x10000;
constexpr uint32_t kSession = kArea;
constexpr uint32_t kRequest = kArea + 0x200;
constexpr uint32_t kHosted = kArea + 0x400;  // up to 48 + 100 x 32 bytes
constexpr uint32_t kType = kArea + 0x2000;
constexpr uint32_t kRoutines = 0x402000;  // the connection type's and the game's routines
constexpr uint32_t kSameAddress = kRoutines, kSend = kRoutines + 0x10, kReceive = kRoutines + 0x20;
constexpr uint32_t kFound = kRoutines + 0x30, kPlayer = kRoutines + 0x40, kAccept = kRoutines + 0x50;
constexpr uint32_t kMostPasses = 64;

struct Message {
  uint32_t kind;
  uint8_t from;
  std::vector<uint8_t> body;
};
std::vector<Message> g_messages;
size_t g_next = 0;
uint8_t g_answers = 0;  // bit 0 found, bit 1 player, bit 2 accept, bit 3 send

const uint32_t kKinds[] = {kSessKindSrv, kSessKindDec, kSessKindReq, kSessKindAdd, kSessKindRsp, kSessKindGet,
                           kSessKindPly, kSessKindBad, kSessKindAck, kSessKindBye, kSessKindOut, kSessKindDat};

void write_address(uint32_t a, uint8_t machine) {
  for (uint32_t i = 0; i < kSessAddressBytes; ++i) guest_w8(a + i, 0);
  guest_w8(a + 4, machine);
}

// The connection type: addresses name machines by their byte at offset 4.
void fz_same_address(GuestCpuState& c) {
  c.eax = guest_r32(c.edx + 4) == guest_r32(c.ebx + 4) ? 1 : 0;
  ret(c);
}
void fz_send(GuestCpuState& c) {
  const uint32_t length = arg<0>(c);
  if (length > kSessBodyMost) finding("a message longer than a body", length);
  if (length != 0 && (c.ecx < 0x01000000 || c.ecx + length > 0x05010000)) finding("a body from nowhere", c.ecx);
  c.eax = (g_answers & 8) ? 0 : 1;
  ret(c);
}
void fz_receive(GuestCpuState& c) {
  const uint32_t capacity = arg<0>(c);
  if (g_next >= g_messages.size() || capacity < kSessBodyMost) {
    guest_w32(c.ebx, 0);
    c.eax = 0;
    ret(c);
    return;
  }
  const Message& m = g_messages[g_next++];
  const uint32_t n = m.body.size() < capacity ? static_cast<uint32_t>(m.body.size()) : capacity;
  if (n != 0) guest_write(c.ecx, m.body.data(), n);
  write_address(c.edx, m.from);
  guest_w32(c.ebx, m.kind);
  c.eax = n;
  ret(c);
}
void fz_found(GuestCpuState& c) {
  c.eax = g_answers & 1;
  ret(c);
}
void fz_player(GuestCpuState& c) {
  c.eax = (g_answers >> 1) & 1;
  ret(c);
}
void fz_accept(GuestCpuState& c) {
  c.eax = (g_answers >> 2) & 1;
  ret(c);
}

std::vector<uint8_t> g_area_before;

void setup() {
  static bool made = false;
  if (made) return;
  make_guest();
  enter_rows(sess_core_routines, sess_core_routine_count);
  enter_rows(crt_text_routines, crt_text_routine_count);
  enter_rows(sys_util_routines, sys_util_routine_count);
  dispatch_table_set(kXportLog, no_op);
  dispatch_table_set(kSameAddress, fz_same_address);
  dispatch_table_set(kSend, fz_send);
  dispatch_table_set(kReceive, fz_receive);
  dispatch_table_set(kFound, fz_found);
  dispatch_table_set(kPlayer, fz_player);
  dispatch_table_set(kAccept, fz_accept);
  sess_core_stand_in_write();
  guest_w32(kSessLogLevel, 9);  // every log line's arguments built (the log itself answers nothing)
  made = true;
}

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

void check_area() {
  // Outside the session's records the area stays as it was.
  std::vector<uint8_t> now(kAreaBytes);
  guest_read(kArea, now.data(), kAreaBytes);
  for (uint32_t i = 0x3000; i < kAreaBytes; ++i) {
    if (now[i] != g_area_before[i]) finding("a write outside the session's records", kArea + i);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  Reader in{data, size};
  const uint8_t role = in.byte() % 4;  // 0 host open, 1 host closed, 2 member, 3 neither
  const uint32_t maximum = 2 + in.byte() % 31;
  g_answers = in.byte();
  const uint8_t request_mode = in.byte() % 3;  // none, a search, a player listing
  g_messages.clear();
  g_next = 0;
  while (in.n > 0 && g_messages.size() < 200) {
    const uint8_t k = in.byte();
    Message m;
    if (k < 0xF0) {
      m.kind = kKinds[k % 12];
    } else {
      m.kind = 0;
      for (int i = 0; i < 4; ++i) m.kind = m.kind << 8 | in.byte();
      if (m.kind == 0) m.kind = 1;
    }
    m.from = in.byte() % 6;  // 1 is the host, 2..5 others, 0 this machine
    const uint32_t length = in.byte();
    for (uint32_t i = 0; i < length && in.n > 0; ++i) m.body.push_back(in.byte());
    g_messages.push_back(m);
  }

  // The session and its records.
  for (uint32_t i = 0; i < kAreaBytes; i += 4) guest_w32(kArea + i, 0);
  for (uint32_t i = 0x3000; i < kAreaBytes; ++i) guest_w8(kArea + i, static_cast<uint8_t>(i * 7));
  guest_w32(kType + kTransportSameAddress, kSameAddress);
  guest_w32(kType + kTransportSend, kSend);
  guest_w32(kType + kTransportReceive, kReceive);
  guest_w32(kSession + kLsTransportType, kType);
  guest_w32(kSession + kLsTransportHandle, 0x77);
  write_address(kSession + kLsOwnPlayer, 0);
  write_address(kSession + kLsHostAddress, role <= 1 ? 0 : 1);
  guest_w32(kSession + kLsAcceptRoutine, kAccept);
  guest_w32(kSession + kLsConnected, 1);
  if (role <= 1) {
    guest_w32(kSession + kLsHostedSession, kHosted);
    guest_w32(kHosted + kHsOwner, kSession);
    guest_w32(kHosted + kHsClosed, role);
    const char key[] = "KEY-0123456789ABCDEF-0123456789ABCDEF";
    guest_write(kHosted + kHsKey, key, sizeof key);
    guest_write(kHosted + kHsPassword, "pw", 3);
    guest_w32(kHosted + kHsDescription + kDescMaximum, maximum);
    guest_w32(kSession + kLsHostCountdown, 1100);
    guest_w32(kSession + kLsPingCountdown, 50);
  } else if (role == 2) {
    guest_w32(kSession + kLsHostCountdown, 1100);
    guest_w32(kSession + kLsPingCountdown, 50);
  }
  if (request_mode != 0) {
    guest_w32(kRequest + kReqSession, kSession);
    guest_w32(kRequest + kReqId, request_mode == 1 ? 0 : 5);
    guest_w32(kRequest + kReqFound, request_mode == 1 ? kFound : 0);
    guest_w32(kRequest + kReqPlayer, request_mode == 2 ? kPlayer : 0);
    guest_w32(kSession + kLsPendingRequest, kRequest);
  }
  g_area_before.resize(kAreaBytes);
  guest_read(kArea, g_area_before.data(), kAreaBytes);

  GuestCpuState& c = fresh_cpu();
  try {
    for (uint32_t pass = 0; pass < kMostPasses && g_next < g_messages.size(); ++pass) {
      call_args(c, kSessServiceSession, kCaller, {kSession, 1});
      check_stack(c);
      if (role <= 1) {
        const uint32_t mask = guest_r32(kHosted + kHsMask);
        if (maximum - 1 < 32 && (mask >> (maximum - 1)) != 0) finding("a player beyond the session's slots", mask);
        for (uint32_t i = 0; i < 31; ++i) {
          if ((mask >> i & 1) && guest_r32(kHosted + kHsSlots + kSlotBytes * i + kSlotIndex) != i) {
            finding("a slot holding another index", i);
          }
        }
      }
    }
  } catch (const Stop& s) {
    if (!s.meant) finding(s.message.c_str());
    finding("the game's fatal stop on a message");
  }
  check_area();
  return 0;
}

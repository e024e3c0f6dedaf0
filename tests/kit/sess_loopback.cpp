/*
 * Keeps the whole loopback network in one shared state, g_net, and builds the connection type's
 * routines over it. loop_install must run first: it empties the state and fills the type record,
 * whose slots then lead to the routines. A send goes through deliver, which logs it and queues
 * copies, and receive later takes them from the machine's own queue. The routines read g_net's
 * switches when called, so a test can make a later step fail.
 */
#include "tests/kit/sess_loopback.h"

#include "game/lib/sys/sys_tick.h"
#include "game/link/session/sess_core.h"
#include "game/link/transport/transport_routines.h"
#include "tests/kit/guest_test.h"

namespace sess_loopback {
namespace {

LoopNet g_net;

uint32_t now_ticks() { return guest_r32(kTickCounter); }

// Number 0 and numbers past the last opened machine give null. The pointer holds only until the
// next open, because adding a machine may move the vector's elements.
LoopMachine* machine(uint32_t n) {
  if (n == 0 || n > g_net.machines.size()) return nullptr;
  return &g_net.machines[n - 1];
}

std::vector<uint8_t> read_bytes(uint32_t a, uint32_t n) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = guest_r8(a + i);
  return v;
}

std::string read_text(uint32_t a, uint32_t most) {
  std::string s;
  for (uint32_t i = 0; i < most && guest_r8(a + i) != 0; ++i) s.push_back(static_cast<char>(guest_r8(a + i)));
  return s;
}

// Logs before asking `lose`, so a lost message still shows in the sent log. The sender gets no
// copy of its own message and closed machines get none. Each copy is stamped when queued, and its
// age counts from then.
void deliver(const LoopMessage& m) {
  g_net.sent.push_back(m);
  if (g_net.lose && g_net.lose(m)) return;
  for (uint32_t n = 1; n <= g_net.machines.size(); ++n) {
    if (n == m.from || (m.to != 0 && m.to != n) || !g_net.machines[n - 1].open) continue;
    LoopMessage copy = m;
    copy.stamp = now_ticks();
    copy.current = false;
    g_net.machines[n - 1].queue.push_back(copy);
  }
}

// One routine per slot, in slot order from `available`.
using SlotBody = std::function<void(GuestCpuState&)>;

// The routine's address follows the slot's place in the record: a slot 8 bytes after
// kTransportAvailable gets 0x403000 + 0x10 * 2 = 0x403020.
void slot(uint32_t offset, SlotBody body) {
  const uint32_t address = kLoopSlotBase + 0x10 * ((offset - kTransportAvailable) / 4);
  guest_w32(kLoopType + offset, address);
  FakeRoutine& f = fake_routine(address);
  f.body = std::move(body);
}

bool same_machine(uint32_t a, uint32_t b) {
  return guest_r32(a) == guest_r32(b) && guest_r32(a + 4) == guest_r32(b + 4);
}

}  // namespace

LoopNet& loop_net() { return g_net; }

uint32_t loop_handle(uint32_t n) { return kLoopHandleBase + n; }
uint32_t loop_machine_of_handle(uint32_t handle) { return handle - kLoopHandleBase; }

void loop_write_address(uint32_t a, uint32_t n) {
  guest_w32(a, kLoopAddressTag);
  guest_w32(a + 4, n);
  for (uint32_t i = 8; i < kSessAddressBytes; i += 4) guest_w32(a + i, 0);
}

uint32_t loop_machine_at(uint32_t a) { return guest_r32(a) == kLoopAddressTag ? guest_r32(a + 4) : 0; }

// Goes straight into the queue: no entry in the sent log, no call of `lose`, and no test that the
// machine is open.
void loop_inject(uint32_t to, uint32_t from, uint32_t kind, const std::vector<uint8_t>& body) {
  LoopMachine* m = machine(to);
  if (!m) return;
  LoopMessage msg{from, to, kind, body, now_ticks(), false};
  m->queue.push_back(msg);
}

// A broadcast is logged with `to` 0, so asking for the messages to machine 2 does not find it;
// leave `to` at 0 for that.
std::vector<LoopMessage> loop_sent(uint32_t kind, uint32_t from, uint32_t to) {
  std::vector<LoopMessage> out;
  for (const LoopMessage& m : g_net.sent) {
    if (m.kind == kind && (from == 0 || m.from == from) && (to == 0 || m.to == to)) out.push_back(m);
  }
  return out;
}

void loop_put_be(std::vector<uint8_t>& body, size_t at, uint32_t value) {
  if (body.size() < at + 4) body.resize(at + 4);
  for (int i = 0; i < 4; ++i) body[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
// Bytes past the end count as 0, so a body of 12 34 reads as 0x12340000.
uint32_t loop_be(const std::vector<uint8_t>& body, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | (at + i < body.size() ? body[at + i] : 0);
  return v;
}

LoopNet& loop_install() {
  g_net = LoopNet{};
  guest_string_write(kLoopName, "Loopback");
  guest_w32(kLoopType + kTransportName, kLoopName);
  const uint8_t id[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8};
  guest_write(kLoopType + kTransportId, id, 16);
  guest_w32(kLoopType + kTransportSlot0, 0);
  guest_w32(kLoopType + kTransportConnect, 0);

  slot(kTransportAvailable, [](GuestCpuState& c) {
    // eax is both the first argument and the answer, so the pointer in it must be used before the
    // answer replaces it.
    guest_w32(c.eax, 1);
    guest_w32(c.edx, 0);
    c.eax = g_net.available ? 1 : 0;
  });
  slot(kTransportStart, [](GuestCpuState& c) {
    ++g_net.starts;
    c.eax = g_net.start_ok ? 1024 : 0;
  });
  slot(kTransportStop, [](GuestCpuState& c) {
    ++g_net.stops;
    c.eax = 1;
  });
  slot(kTransportOpen, [](GuestCpuState& c) {
    if (!g_net.open_ok) {
      c.eax = 0;
      return;
    }
    // Machines are only added here, and closing keeps the entry, so an old handle does not come to
    // mean another machine. The first open answers 0x7001.
    g_net.machines.push_back(LoopMachine{});
    g_net.machines.back().open = true;
    c.eax = loop_handle(static_cast<uint32_t>(g_net.machines.size()));
  });
  slot(kTransportClose, [](GuestCpuState& c) {
    if (LoopMachine* m = machine(loop_machine_of_handle(c.eax))) {
      m->open = false;
      m->advertising = false;
      m->queue.clear();
    }
    ++g_net.closes;
    c.eax = 1;
  });
  slot(kTransportPort, [](GuestCpuState& c) { c.eax = loop_machine_of_handle(c.eax); });
  slot(kTransportAdvertise, [](GuestCpuState& c) {
    LoopMachine* m = machine(loop_machine_of_handle(c.eax));
    if (!m || !g_net.advertise_ok) {
      c.eax = 0;
      return;
    }
    m->advertising = true;
    m->key = read_text(c.edx, 48);
    c.eax = 1;
  });
  slot(kTransportStopAdvertising, [](GuestCpuState& c) {
    if (LoopMachine* m = machine(loop_machine_of_handle(c.eax))) m->advertising = false;
    ++g_net.stop_adverts;
    c.eax = 1;
  });
  slot(kTransportSearch, [](GuestCpuState& c) {
    ++g_net.searches;
    if (!g_net.search_ok) {
      c.eax = 0;
      return;
    }
    const uint32_t me = loop_machine_of_handle(c.eax);
    const std::string key = read_text(c.edx, 48);
    for (uint32_t n = 1; n <= g_net.machines.size(); ++n) {
      const LoopMachine& host = g_net.machines[n - 1];
      if (n == me || !host.open || !host.advertising || host.key != key) continue;
      std::vector<uint8_t> body(key.begin(), key.end());
      body.push_back(0);
      deliver(LoopMessage{me, n, kSessKindSrv, body, 0, false});
    }
    c.eax = 1;
  });
  slot(kTransportStopSearch, [](GuestCpuState& c) {
    ++g_net.stop_searches;
    c.eax = 1;
  });
  slot(kTransportSameAddress, [](GuestCpuState& c) { c.eax = same_machine(c.edx, c.ebx) ? 1 : 0; });
  slot(kTransportOwnAddress, [](GuestCpuState& c) {
    loop_write_address(c.edx, loop_machine_of_handle(c.eax));
    c.eax = 1;
  });
  slot(kTransportCanSend, [](GuestCpuState& c) { c.eax = g_net.can_send ? 1 : 0; });
  // Counts stale messages too, since age is looked at only in receive: a 1 here can be followed by
  // a receive that takes nothing.
  slot(kTransportPending, [](GuestCpuState& c) {
    LoopMachine* m = machine(loop_machine_of_handle(c.eax));
    c.eax = m && !m->queue.empty() ? 1 : 0;
  });
  slot(kTransportSend, [](GuestCpuState& c) {
    const uint32_t from = loop_machine_of_handle(c.eax);
    const uint32_t to = c.edx != 0 ? loop_machine_at(c.edx) : 0;
    const uint32_t length = arg<0>(c);
    LoopMessage m{from, to, c.ebx, length != 0 ? read_bytes(c.ecx, length) : std::vector<uint8_t>{}, 0, false};
    if (!g_net.send_ok) {
      g_net.sent.push_back(m);
      c.eax = 0;
      return;
    }
    // Kept out of deliver, which would take `to` 0 as a broadcast and hand the message to every
    // other open machine.
    if (c.edx != 0 && to == 0) {  // an address of no machine: sent into the void
      g_net.sent.push_back(m);
    } else {
      deliver(m);
    }
    c.eax = 1;
  });
  slot(kTransportReceive, [](GuestCpuState& c) {
    const uint32_t address = c.edx;
    const uint32_t kind_word = c.ebx;
    const uint32_t buffer = c.ecx;
    const uint32_t capacity = arg<0>(c);
    LoopMachine* m = machine(loop_machine_of_handle(c.eax));
    // The kind word and the address are inputs and outputs: what is wanted must be read before the
    // found message's own values overwrite them.
    const uint32_t wanted_kind = guest_r32(kind_word);
    const uint32_t wanted_from = loop_machine_at(address);
    if (m) {
      for (auto it = m->queue.begin(); it != m->queue.end();) {
        const bool other_kind = it->kind != wanted_kind;
        // A message stamped at tick 100 is still taken at tick 110 and dropped at 111. The
        // unsigned difference stays right when the counter wraps. Messages of another kind are not
        // dropped for age.
        if (!other_kind && !it->current && now_ticks() - it->stamp > kLoopStaleTicks) {
          it = m->queue.erase(it);  // stale data nobody asked to keep
          continue;
        }
        if (other_kind || it->from == wanted_from) {
          // Copied first because erase destroys the queued one. A body longer than the capacity is
          // cut, and its rest is gone with the message.
          const LoopMessage msg = *it;
          m->queue.erase(it);
          const uint32_t n = static_cast<uint32_t>(msg.body.size()) < capacity ? static_cast<uint32_t>(msg.body.size())
                                                                                : capacity;
          if (n != 0) guest_write(buffer, msg.body.data(), n);
          loop_write_address(address, msg.from);
          guest_w32(kind_word, msg.kind);
          c.eax = n;
          return;
        }
        ++it;
      }
    }
    // Kind 0 lets the caller tell that nothing was taken from a message with an empty body, as
    // both answer length 0.
    guest_w32(kind_word, 0);
    c.eax = 0;
  });
  slot(kTransportMarkCurrent, [](GuestCpuState& c) {
    ++g_net.mark_calls;
    LoopMachine* m = machine(loop_machine_of_handle(c.eax));
    const uint32_t from = c.edx != 0 ? loop_machine_at(c.edx) : 0;
    if (m) {
      // Marking lifts the age limit and leaves the stamp alone. A message already older than 10
      // ticks can still be kept this way if no receive has dropped it yet.
      for (LoopMessage& msg : m->queue) {
        if (msg.kind == c.ebx && (from == 0 || msg.from == from)) msg.current = true;
      }
    }
    c.eax = 1;
  });
  return g_net;
}

}  // namespace sess_loopback

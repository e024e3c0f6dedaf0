/*
 * Runs two channel endpoints against each other in one process, with fake descriptor routines as
 * the wire. SetUp installs the library's routines and the fakes, start builds the heap, the thread
 * layer and the channels inside the guest, and connect then opens the pair. A write by one end
 * goes through deliver and the receiver's filter into that peer's queue, from which a later read
 * takes it and the receive routine records the message. The fakes share the two Peer records and
 * one random generator with a fixed seed, so the same sequence of calls draws the same losses.
 */
#include "tests/kit/chan_link_fixture.h"

#include <algorithm>
#include <cstring>

#include "game/lib/crt/crt_text.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/kernel_imports.h"

namespace chan_test {

namespace {
// With n zero the address is not read, so an empty block may come with any pointer.
std::vector<uint8_t> chan_bytes(uint32_t at, uint32_t n) {
  std::vector<uint8_t> v(n);
  if (n != 0) guest_read(at, v.data(), n);
  return v;
}
}  // namespace

void ChanTest::SetUp() {
  GuestTest::SetUp();
  emu_api_binding_reset();
  emu_handles_reset();
  kit_bind_kernel_imports();
  install_routines(sys_thread_routines, sys_thread_routine_count);
  install_routines(sys_background_routines, sys_background_routine_count);
  install_routines(sys_util_routines, sys_util_routine_count);
  install_routines(sys_mem_routines, sys_mem_routine_count);
  install_routines(sys_tick_routines, sys_tick_routine_count);
  install_routines(crt_io_routines, crt_io_routine_count);
  install_routines(crt_text_routines, crt_text_routine_count);
  install_routines(link_transport_routines, link_transport_routine_count);
  install_routines(sess_channels_routines, sess_channels_routine_count);
  link_transport_stand_in_write();
  sess_channels_stand_in_write();

  // The game data the library reads: crc16's table, the memory manager's names.
  for (uint32_t i = 0; i < 256; ++i) {
    // Each entry is its index shifted through eight steps of the reflected polynomial. Index 1
    // goes 0x8408, 0x4204, 0x2102, 0x1081, 0x8C48, 0x4624, 0x2312 and ends as 0x1189.
    uint32_t v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ kCrcPolynomial : v >> 1;
    guest_w32(kCrc16Table + 4 * i, v);
  }
  guest_string_write(kMemHeapName, "main");
  guest_string_write(kMemHeadNameFormat, "H:%s");
  guest_string_write(kMemTailNameFormat, "T:%s");
  guest_string_write(kMemGapName, "gap");
  guest_string_write(kMemDefaultName, "noname");
  guest_string_write(kMemResizeTempName, "resize");
  guest_w32(kMemNotifyHook, kSysReturnZero);
  guest_w32(kMemLowWater, 0x7FFFFFFF);
  guest_w32(kTickRate, 60);
  guest_w32(kSessKeepaliveTicks, 3000);

  fatal = &contract_fake(kDiagFatalContract);
  fatal->stack_words = 3;
  // The throw unwinds out of the routine that reported the error, so its code after the fatal call
  // does not run.
  contract_answer(*fatal, kDiagFatalContract, [](GuestCpuState& c) { throw FatalStop{text(arg<0>(c))}; });
  // Beyond its contract (a quiet screen): the fake also keeps each line, formatted with its one
  // value, as the debug screen would show it.
  contract_fake(kDiagTextPrintfContract, [this](GuestCpuState& c) {
    char line[160];
    std::snprintf(line, sizeof line, text(arg<0>(c)).c_str(), arg<1>(c));
    debug_lines.push_back(line);
  });
  on_exit = &contract_fake(kSysOnExitContract, sys_on_exit_answer);
  FakeRoutine& service = contract_fake(kTickServiceContract);
  // The counter rises before the test's hook and the pass, so both see the new tick. In background
  // mode the signal wakes the thread and the 1 ms sleep gives it a chance to run; otherwise the
  // pass is called directly, but not until the channels have started.
  contract_answer(service, kTickServiceContract, [this](GuestCpuState& c) {
    ++service_ticks;
    guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
    if (on_service_tick) on_service_tick();
    if (on_background_thread) {
      call_args(c, kThreadBackgroundSignal, kTickService, {});
      call_args(c, kThreadSleepMs, kTickService, {1});
    } else if (pass_in_service_tick && guest_r32(kChannelsStarted) != 0) {
      call_args(c, kSessChannelsTick, kTickService, {});
    }
    tick_service_answer(c);
  });

  // The descriptors' routines, acting on the peer whose endpoint they are given.
  fake_routine(kDescOpen).body = [this](GuestCpuState& c) {
    Peer& p = peer(arg<0>(c));
    ++p.opens;
    c.eax = p.open_answer;
  };
  fake_routine(kDescClose).body = [this](GuestCpuState& c) {
    ++peer(arg<0>(c)).closes;
    c.eax = 1;
  };
  fake_routine(kDescAlive).body = [this](GuestCpuState& c) { c.eax = peer(arg<0>(c)).alive; };
  fake_routine(kDescRoom).body = [this](GuestCpuState& c) {
    // A byte stream has the room its pipe has left, as a serial line's output buffer.
    const Peer& p = peer(arg<0>(c));
    // For a stream the peer's room is also capped by the pipe: with room 300 and 900 unread bytes
    // at the other end, 1024 - 900 leaves 124. The sum is signed because a pipe can be filled past
    // its size, and the result is then raised to 0.
    int32_t room = p.room;
    if (guest_r32(channel(p.endpoint) + kChDescriptor) == kStreamDescriptor) {
      room = std::min<int32_t>(room, static_cast<int32_t>(kStreamPipeBytes) - static_cast<int32_t>(other(p.endpoint).stream.size()));
    }
    c.eax = static_cast<uint32_t>(std::max<int32_t>(room, 0));
  };
  fake_routine(kDescPending).body = [this](GuestCpuState& c) {
    const Peer& p = peer(arg<0>(c));
    c.eax = (!p.datagrams.empty() || !p.stream.empty()) ? 1 : 0;
  };
  fake_routine(kDescRead).body = [this](GuestCpuState& c) {
    Peer& p = peer(arg<0>(c));
    const uint32_t buffer = arg<1>(c), capacity = arg<2>(c);
    ++p.reads;
    uint32_t n = 0;
    if (!p.datagrams.empty()) {
      // A datagram leaves the queue whole even when the buffer is smaller, so bytes beyond the
      // capacity are lost. Queued datagrams are read before any stream bytes.
      const std::vector<uint8_t> d = p.datagrams.front();
      p.datagrams.pop_front();
      n = std::min<uint32_t>(capacity, static_cast<uint32_t>(d.size()));
      if (n != 0) guest_write(buffer, d.data(), n);
    } else if (!p.stream.empty() && capacity != 0) {
      // A chunk of random size: frames come split and joined.
      const uint32_t most = std::min<uint32_t>(capacity, static_cast<uint32_t>(p.stream.size()));
      n = 1 + static_cast<uint32_t>(rng() % most);
      for (uint32_t i = 0; i < n; ++i) {
        guest_w8(buffer + i, p.stream.front());
        p.stream.pop_front();
      }
    }
    c.eax = n;
  };
  fake_routine(kDescWrite).body = [this](GuestCpuState& c) {
    const uint32_t from = arg<0>(c);
    Peer& p = peer(from);
    // The write limit shortens the frame before it is recorded and delivered. The answer is the
    // shortened length even when deliver then drops the bytes, so the writer learns nothing of the
    // loss.
    const uint32_t n = std::min(arg<2>(c), p.write_limit);
    std::vector<uint8_t> bytes = chan_bytes(arg<1>(c), n);
    if (p.keep_written) p.written.push_back(bytes);
    deliver(from, bytes);
    c.eax = n;
  };
  FakeRoutine& receive = fake_routine(kReceive);
  receive.body = [this](GuestCpuState& c) {
    Peer& p = peer(arg<0>(c));
    if (p.refuse) {
      c.eax = 0;
      return;
    }
    p.received.push_back(chan_bytes(arg<1>(c), arg<2>(c)));
    c.eax = 1;
  };
  fake_routine(kLost).body = [this](GuestCpuState& c) {
    ++peer(arg<0>(c)).losts;
    c.eax = 0;
  };
  fake_routine(kWaitOpenPeer).body = [this](GuestCpuState& c) {
    // 0xFFFFFFFF means the second end has not been opened yet. It is cleared before the nested
    // open, so a wait that runs again before that open returns does not start another.
    if (b_open_answer == 0xFFFFFFFF) {
      b_open_answer = 0;
      b_open_answer = call_args(c, kSessOpenChannel, kWaitOpenPeer,
                                {kEndpointB, b_descriptor, kMemFlags, 0, open_size, open_exponent});
    }
    c.eax = 0;
  };
  fake_routine(kWaitAbandon).eax = 1;
  fake_routine(kWaitInspect).body = [this](GuestCpuState& c) {
    if (on_wait) on_wait();
    c.eax = 1;
  };

  write_descriptor(kPacketDescriptor, kDescriptorPackets);
  write_descriptor(kStreamDescriptor, 0);
  write_descriptor(kIntactDescriptor, kDescriptorPackets | kDescriptorIntact);
  // Fresh peers have endpoint 0, so the addresses must be set after the reset; the room routine
  // uses that field to find the channel.
  a = Peer{};
  b = Peer{};
  a.endpoint = kEndpointA;
  b.endpoint = kEndpointB;
  debug_lines.clear();
}

// Handles and API bindings are process state, so they are cleared again here and do not carry over
// into the next test.
void ChanTest::TearDown() {
  GuestTest::TearDown();
  emu_handles_reset();
  emu_api_binding_reset();
}

void ChanTest::start() {
  // The arena spans the record pool and the heap together, from 0x02000000 up to 0x02900000. It
  // and the heap mutex pointer are set before the memory routines are called.
  guest_w32(kMemArenaBase, kPool);
  guest_w32(kMemArenaEnd, kHeapStart + kHeapBytes);
  guest_w32(kMemHeapMutex, 0);
  guest_w32(kMemHeapMutexPtr, kMemHeapMutex);
  call_routine(kMemInitRecordPool, {kPool, kPoolCount});
  call_routine(kHeapCreate, {kMemHeapName, 0, kHeapStart, kHeapStart + kHeapBytes, 16, 16, 0, 1});
  call_routine(kThreadModuleInit, {0});
  op(kSessChannelsInit, {});
  prepare_endpoint(kEndpointA);
  prepare_endpoint(kEndpointB);
}

void ChanTest::prepare_endpoint(uint32_t endpoint, uint32_t wait) {
  // Clearing comes first, as it would otherwise wipe the settings written below it.
  for (uint32_t w = 0; w < kEpGameEntryBytes; w += 4) guest_w32(endpoint + w, 0);
  guest_w32(endpoint + kEpPollDivider, 1);
  guest_w32(endpoint + kEpAckDelay, 25);
  guest_w32(endpoint + kEpNakRepeat, 15);
  guest_w32(endpoint + kEpResendInterval, 10);
  guest_w32(endpoint + kEpWaitRoutine, wait);
  guest_w32(endpoint + kEpLostRoutine, kLost);
  guest_w32(endpoint + kEpReceiveRoutine, kReceive);
}

uint32_t ChanTest::open(uint32_t endpoint, uint32_t descriptor, uint32_t size, uint32_t exponent,
                        uint32_t checksum_option) {
  return op(kSessOpenChannel, {endpoint, descriptor, kMemFlags, checksum_option, size, exponent});
}

void ChanTest::connect(uint32_t descriptor, uint32_t size, uint32_t exponent, uint32_t checksum_option) {
  // The peer's wait routine is handed no open parameters, so they travel through these members.
  // The checksum option is not among them: it applies to the first end, and the second opens with
  // 0. A failed assertion here returns from connect, not from the calling test.
  b_descriptor = descriptor;
  open_size = size;
  open_exponent = exponent;
  b_open_answer = 0xFFFFFFFF;
  guest_w32(kEndpointA + kEpWaitRoutine, kWaitOpenPeer);
  const uint32_t answer = open(kEndpointA, descriptor, size, exponent, checksum_option);
  ASSERT_EQ(b_open_answer, 1u) << "the second end opened";
  ASSERT_EQ(answer, 1u) << "the first end opened";
}

void ChanTest::tick(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (on_background_thread) {
      // The service fake raises the tick counter itself, so this branch must not. The direct
      // branch bypasses that fake, so on_service_tick does not run and service_ticks stays as it
      // was.
      op(kTickService, {0});
    } else {
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      op(kSessChannelsTick, {});
    }
  }
}

uint32_t ChanTest::send(uint32_t endpoint, const std::vector<uint8_t>& bytes) {
  // Every send reuses the one buffer at kMessage, so a later send overwrites the earlier bytes.
  guest_write(kMessage, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return op(kSessSend, {endpoint, kMessage, static_cast<uint32_t>(bytes.size())});
}

// Calls a routine as the game does; ebx, esi, edi, ebp and esp come back as they were.
uint32_t ChanTest::op(uint32_t address, std::initializer_list<uint32_t> args) {
  GuestCpuState& c = *guest_running;
  const uint32_t kept[4] = {c.ebx, c.esi, c.edi, c.ebp};
  const uint32_t esp = c.esp;
  const uint32_t eax = call_args(c, address, kKitEntryAddress, args);
  // An esp that differs means the call left the stack unbalanced. ecx and edx go unchecked because
  // x86 calling conventions let a callee change them. These checks do not stop the test, and eax
  // is still returned.
  EXPECT_EQ(c.esp, esp) << std::hex << address;
  EXPECT_EQ(c.ebx, kept[0]) << std::hex << address;
  EXPECT_EQ(c.esi, kept[1]) << std::hex << address;
  EXPECT_EQ(c.edi, kept[2]) << std::hex << address;
  EXPECT_EQ(c.ebp, kept[3]) << std::hex << address;
  return eax;
}

std::vector<uint32_t> ChanTest::items(uint32_t list) {
  std::vector<uint32_t> v;
  // The first word of an item links to the next, and 0 ends the list. The limit of 1000 makes a
  // list that loops back on itself end too.
  for (uint32_t at = guest_r32(list + kPacketListHead); at != 0 && v.size() < 1000; at = guest_r32(at)) v.push_back(at);
  return v;
}

std::vector<uint32_t> ChanTest::keys(uint32_t list) {
  std::vector<uint32_t> v;
  for (uint32_t at : items(list)) v.push_back(guest_r32(at + kCpKey));
  return v;
}

std::string ChanTest::text(uint32_t address) {
  std::string s;
  // Stops after 512 characters if no terminator comes first.
  for (uint32_t at = address; guest_r8(at) != 0 && s.size() < 512; ++at) s.push_back(static_cast<char>(guest_r8(at)));
  return s;
}

void ChanTest::write_descriptor(uint32_t at, uint32_t flags, uint32_t packet_size, uint32_t least) {
  // The array order is the record's layout, one word each from open at offset 0 to write at offset
  // 24. kDescriptorRoutineCount must not exceed these seven entries.
  const uint32_t routines[] = {kDescOpen, kDescClose, kDescAlive, kDescRoom, kDescPending, kDescRead, kDescWrite};
  for (uint32_t i = 0; i < kDescriptorRoutineCount; ++i) guest_w32(at + 4 * i, routines[i]);
  guest_w32(at + kDescriptorPacketSize, packet_size);
  guest_w32(at + kDescriptorLeastMessage, least);
  guest_w32(at + kDescriptorFlags, flags);
}

void ChanTest::deliver(uint32_t from, const std::vector<uint8_t>& bytes) {
  Peer& sender = peer(from);
  Peer& to = other(from);
  if (sender.killed) return;
  std::uniform_real_distribution<double> u(0, 1);
  const Filter& f = to.filter;
  const bool stream = guest_r32(channel(from) + kChDescriptor) == kStreamDescriptor;
  // Takes its own copy, so a duplicate starts from the undamaged bytes and draws its own flip. A
  // flip changes one bit of one byte, and only on a stream.
  auto arrive = [&](std::vector<uint8_t> d) {
    if (stream) {
      if (f.flip > 0 && !d.empty() && u(rng) < f.flip) d[rng() % d.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      to.stream.insert(to.stream.end(), d.begin(), d.end());
    } else {
      to.datagrams.push_back(std::move(d));
    }
  };
  // Held datagrams come out after their count of later ones.
  for (size_t i = 0; i < to.held.size();) {
    // With a count of 1, the next delivery lowers it to 0 and the one after releases the bytes
    // ahead of its own. Deliveries that are then dropped count too, and without further writes the
    // bytes stay held. The index stays put after an erase because the next entry has moved into
    // its place.
    if (to.held[i].after-- == 0) {
      arrive(to.held[i].bytes);
      to.held.erase(to.held.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  // Forced losses come before the random draws and use none of them.
  if (to.drop_next != 0) {
    --to.drop_next;
    return;
  }
  // Draws lie from 0 up to but not including 1, so a rate of 0 never triggers. hold_most must not
  // be 0 when hold is used, as it is the divisor below; the default 8 gives counts from 1 to 8.
  // Held bytes return before the duplicate draw, so they arrive once.
  if (u(rng) < f.drop) return;
  if (u(rng) < f.hold) {
    to.held.push_back({bytes, 1 + static_cast<uint32_t>(rng() % f.hold_most)});
    return;
  }
  arrive(bytes);
  if (u(rng) < f.duplicate) arrive(bytes);
}

}  // namespace chan_test

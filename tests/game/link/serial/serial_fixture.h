#pragma once
// The serial line's tests: every routine of the program's table at its address, the game's kernel
// import slots bound to the real emulated calls (threads, events, mutexes, waits on the guest
// scheduler), the real memory manager, and a communications device of the tests' own bound at the
// comm imports: ports whose reads and writes the tests script (finishing at once, outstanding, or
// failing) and whose line settings and status lines they read.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/serial/serial_line.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine_table.h"
#include "host/win32/api_binding.h"
#include "host/win32/exports.h"
#include "host/win32/handles.h"
#include "host/win32/kernel_objects.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/kernel_imports.h"
#include "tests/kit/synthetic_pe.h"

namespace serial_test {
constexpr uint32_t kImportArea = 0x05030000;  // slots of the scripted device's calls
constexpr uint32_t kScratch = 0x05040000;
constexpr uint32_t kData = 0x05050000;        // callers' buffers
constexpr uint32_t kRecordArea = 0x05060000;  // SerialPort records the tests place themselves
constexpr uint32_t kFirstDevice = 0xC0DE0001;

// One scripted read or write: finished at once with `bytes`, outstanding (997), or failed.
struct SerialTransfer {
  enum Kind { Done, Pending, Fail } kind = Done;
  uint32_t bytes = 0;
  uint32_t error = 0;
};

struct SerialDevice {
  std::vector<uint8_t> incoming;  // bytes the next reads hand over
  std::vector<uint8_t> written;   // bytes the writes took
  std::deque<SerialTransfer> reads, writes;  // scripted answers (none left: done with all asked)
  uint32_t modem_status = 0x80;
  uint32_t dcb[7] = {28, 0, 0x0000FFFF, 0, 0, 0, 0};
  uint32_t get_state_result = 1, set_state_result = 1, timeouts_result = 1, escape_result = 1, status_result = 1;
  std::vector<uint32_t> timeouts;
  std::vector<uint32_t> purges, escapes;
  std::vector<std::pair<uint32_t, uint32_t>> read_asks;   // (ring offset, length) of each ReadFile
  std::vector<std::pair<uint32_t, uint32_t>> write_asks;  // (ring offset, length) of each WriteFile
  uint32_t pending_read_bytes = 0, pending_write_bytes = 0;
  bool overlapped_ok = true;
  uint32_t overlapped_error = 995;  // what a failed outstanding transfer reports (aborted)
  bool closed = false;
  // Live mode: a read with nothing to hand over stays outstanding until bytes arrive (deliver);
  // every byte written goes to `on_write` (the device's far end).
  bool live = false;
  uint32_t live_buffer = 0, live_length = 0, live_event = 0;
  bool live_aborted = false;
  std::function<void(uint8_t)> on_write;
};

struct SerialWorld {
  bool devices_exist = true;
  std::map<std::string, uint32_t> names;  // device name -> handle
  std::map<uint32_t, SerialDevice> devices;
  uint32_t next = kFirstDevice;
  uint32_t record_base = 0;  // the SerialPort record a ReadFile/WriteFile belongs to (for offsets)
};

// A Hayes modem: echoes what it is sent when echo is on, takes a command at its carriage return
// and answers with a result in word form ("\r\nOK\r\n") or numeric form ("0\r").
struct HayesModem {
  bool echo = true, verbose = true;
  bool garble_echo = false;        // echoes the first character wrong
  uint32_t echo_limit = 1000;      // characters of each line echoed at most
  std::string line;
  std::vector<std::string> commands;  // every command line taken
  std::string dial_result = "CONNECT 9600";
  std::vector<std::string> answer_results = {"RING", "CONNECT 14400"};
  std::vector<std::pair<uint32_t, uint8_t>> out;  // what it sends back (from which tick), pumped
  uint32_t result_delay = 0;       // ticks before a result goes out (after the echo window)

  static uint32_t code_of(const std::string& word) {
    const char* words[] = {"OK", "CONNECT", "RING", "NO CARRIER", "ERROR", "CONNECT 1200", "NO DIALTONE",
                           "BUSY", "NO ANSWER", "", "CONNECT 2400", "CONNECT 4800", "CONNECT 9600",
                           "CONNECT 14400", "CONNECT 19200", "CONNECT 28800"};
    for (uint32_t i = 0; i < 16; ++i)
      if (word == words[i]) return i;
    return 4;
  }
  void result(const std::string& word) {
    const std::string text = verbose ? "\r\n" + word + "\r\n" : std::to_string(code_of(word)) + "\r";
    const uint32_t from = guest_r32(kTickCounter) + result_delay;
    for (char ch : text) out.push_back({from, static_cast<uint8_t>(ch)});
  }
  void take(uint8_t b) {
    if (echo && line.size() < echo_limit) out.push_back({0, garble_echo && line.empty() && b != '\r' ? uint8_t('#') : b});
    if (b != '\r') {
      line.push_back(static_cast<char>(b));
      if (line == "+++") {
        line.clear();
        result("OK");
      }
      return;
    }
    const std::string cmd = line;
    line.clear();
    commands.push_back(cmd);
    if (cmd.rfind("AT", 0) != 0) return;
    const std::string rest = cmd.substr(2);
    if (rest == "E0") echo = false;
    if (rest == "E1") echo = true;
    if (rest == "V0") verbose = false;
    if (rest == "V1") verbose = true;
    if (rest.find('D') != std::string::npos) {
      result("OK");
      result(dial_result);
      return;
    }
    if (rest == "A") {
      for (const std::string& r : answer_results) result(r);
      return;
    }
    result("OK");
  }
};

inline SerialWorld& serial_world() {
  static SerialWorld w;
  return w;
}
inline uint32_t sarg(uint32_t args, uint32_t i) { return guest_r32(args + 4 * i); }
}  // namespace serial_test

class SerialTest : public GuestTest {
 protected:
  void SetUp() override {
    using namespace serial_test;
    GuestTest::SetUp();
    serial_world() = SerialWorld{};
    emu_api_binding_reset();
    emu_handles_reset();
    emu_last_error = 0;
    kit_bind_kernel_imports();
    const EmuExport* status = emu_api_lookup("KERNEL32.dll", "GlobalMemoryStatus");
    ASSERT_NE(status, nullptr);
    import_slot_bind(kStartSlotGlobalMemoryStatus, guest_stub_create(status->name, status->arg_count, status->function));
    guest_import_slot_record("CloseHandle", kImportSlotCloseHandle);
    guest_import_slot_record("CreateEventA", kImportSlotCreateEventA);
    guest_import_slot_record("GetLastError", kImportSlotGetLastError);
    const RoutineTableView table = routine_table();
    for (size_t i = 0; i < table.count; ++i) dispatch_table_set(table.rows[i].address, table.rows[i].routine);
    link_serial_stand_in_write();
    // The image's modem and cable descriptors, bound as the loader binds them.
    for (uint32_t i = 0; i < link_serial_image_bound_count; ++i) {
      const ImageBoundRow& row = link_serial_image_bound[i];
      const uint32_t at = kSyntheticLineRoutines + 0x10 * i;
      guest_w32(row.table + 4 * row.index, at);
      dispatch_table_set(at, row.routine);
    }
    ASSERT_NE(call_routine(kMemInit, {64, 0x200000, 0, 0, 0}), 0u);
    FakeStub& box = fake_stub("MessageBoxA", 4);
    box.fn = [](uint32_t args) -> uint32_t {
      char text[512];
      guest_string_read(guest_r32(args + 4), text, sizeof text);
      guest_w32(kDiagFatalUnderWay, 0);
      throw FatalStop{text};
    };
    import_slot_bind(kDiagSlotMessageBoxA, box.address);
    uint32_t slot = kImportArea;
    for (const char* quiet : {"ShowCursor", "OutputDebugStringA"}) {
      FakeStub& s = fake_stub(quiet, 1);
      s.fn = [](uint32_t) { return 0u; };
      import_slot_bind(slot, s.address);
      slot += 4;
    }
    bind_device(slot);
  }

  // The scripted device's calls.
  void bind(uint32_t& slot, const char* name, int32_t words, std::function<uint32_t(uint32_t)> fn) {
    FakeStub& s = fake_stub(name, words, 8);
    s.fn = std::move(fn);
    import_slot_bind(slot, s.address);
    stubs_[name] = &s;
    slot += 4;
  }
  static serial_test::SerialDevice* device(uint32_t h) {
    auto& d = serial_test::serial_world().devices;
    auto it = d.find(h);
    return it == d.end() ? nullptr : &it->second;
  }
  static uint32_t fail(uint32_t error) {
    emu_last_error = error;
    return 0;
  }
  void bind_device(uint32_t slot) {
    using namespace serial_test;
    bind(slot, "CreateFileA", 7, [](uint32_t a) -> uint32_t {
      char name[64];
      guest_string_read(sarg(a, 0), name, sizeof name);
      SerialWorld& w = serial_world();
      if (!w.devices_exist) {
        emu_last_error = 2;
        return 0xFFFFFFFFu;
      }
      const uint32_t h = w.next++;
      w.names[name] = h;
      w.devices[h];
      return h;
    });
    bind(slot, "SetCommTimeouts", 2, [](uint32_t a) -> uint32_t {
      SerialDevice* d = device(sarg(a, 0));
      if (!d) return fail(6);
      for (uint32_t i = 0; i < 5; ++i) d->timeouts.push_back(guest_r32(sarg(a, 1) + 4 * i));
      return d->timeouts_result ? 1 : fail(31);
    });
    bind(slot, "GetCommState", 2, [](uint32_t a) -> uint32_t {
      SerialDevice* d = device(sarg(a, 0));
      if (!d || !d->get_state_result) return fail(87);
      for (uint32_t i = 0; i < 7; ++i) guest_w32(sarg(a, 1) + 4 * i, d->dcb[i]);
      return 1;
    });
    bind(slot, "SetCommState", 2, [](uint32_t a) -> uint32_t {
      SerialDevice* d = device(sarg(a, 0));
      if (!d || !d->set_state_result) return fail(87);
      for (uint32_t i = 0; i < 7; ++i) d->dcb[i] = guest_r32(sarg(a, 1) + 4 * i);
      return 1;
    });
    bind(slot, "EscapeCommFunction", 2, [](uint32_t a) -> uint32_t {
      SerialDevice* d = device(sarg(a, 0));
      if (!d) return fail(6);
      d->escapes.push_back(sarg(a, 1));
      return d->escape_result ? 1 : fail(31);
    });
    bind(slot, "GetCommModemStatus", 2, [](uint32_t a) -> uint32_t {
      SerialDevice* d = device(sarg(a, 0));
      if (!d || !d->status_result) return fail(31);
      guest_w32(sarg(a, 1), d->modem_status);
      return 1;
    });
    bind(slot, "PurgeComm", 2, [](uint32_t a) -> uint32_t {
      SerialDevice* d = device(sarg(a, 0));
      if (!d) return fail(6);
      d->purges.push_back(sarg(a, 1));
      if (d->live && (sarg(a, 1) & 0x0A) != 0) {
        d->incoming.clear();
        if (d->live_buffer != 0) {
          d->live_aborted = true;
          d->live_buffer = 0;
          signal_event(d->live_event);
        }
      }
      return 1;
    });
    bind(slot, "ReadFile", 5, [](uint32_t a) -> uint32_t { return transfer(a, true); });
    bind(slot, "WriteFile", 5, [](uint32_t a) -> uint32_t { return transfer(a, false); });
    bind(slot, "GetOverlappedResult", 4, [](uint32_t a) -> uint32_t {
      SerialDevice* d = device(sarg(a, 0));
      if (!d) return fail(6);
      const bool read = is_rx(sarg(a, 1));
      uint32_t& bytes = read ? d->pending_read_bytes : d->pending_write_bytes;
      if (read && d->live && d->live_aborted) {
        d->live_aborted = false;
        return fail(995);
      }
      if (!d->overlapped_ok) {
        bytes = 0;
        return fail(d->overlapped_error);
      }
      guest_w32(sarg(a, 2), bytes);
      bytes = 0;
      return 1;
    });
  }
  static void signal_event(uint32_t event) {
    if (event == 0) return;
    guest_w32(serial_test::kScratch + 0xF00, event);
    SetEvent(serial_test::kScratch + 0xF00);
  }
  // Bytes from the device's far end: they finish an outstanding read at once, else wait for the
  // next one.
  static void deliver(serial_test::SerialDevice& d, const std::vector<uint8_t>& bytes) {
    d.incoming.insert(d.incoming.end(), bytes.begin(), bytes.end());
    if (d.live_buffer == 0 || d.incoming.empty()) return;
    const uint32_t n = static_cast<uint32_t>(d.incoming.size()) < d.live_length ? static_cast<uint32_t>(d.incoming.size())
                                                                                 : d.live_length;
    for (uint32_t i = 0; i < n; ++i) guest_w8(d.live_buffer + i, d.incoming[i]);
    d.incoming.erase(d.incoming.begin(), d.incoming.begin() + n);
    d.pending_read_bytes = n;
    d.live_buffer = 0;
    signal_event(d.live_event);
  }
  // Whether an OVERLAPPED record is a port's receive one (the records lie at known offsets).
  static bool is_rx(uint32_t overlapped) {
    for (uint32_t p = 0; p < kSerialPortCount; ++p) {
      const uint32_t r = guest_r32(kSerialPortTable + 4 * p);
      if (r != 0 && overlapped == r + kSpRxOverlapped) return true;
    }
    return overlapped == serial_test::serial_world().record_base + kSpRxOverlapped;
  }
  static uint32_t transfer(uint32_t a, bool read) {
    using namespace serial_test;
    SerialDevice* d = device(sarg(a, 0));
    if (!d) return fail(6);
    const uint32_t buffer = sarg(a, 1), length = sarg(a, 2), done = sarg(a, 3);
    const uint32_t record = sarg(a, 4) - (read ? kSpRxOverlapped : kSpTxOverlapped);
    (read ? d->read_asks : d->write_asks).push_back({buffer - record - (read ? kSpRxRing : kSpTxRing), length});
    // As the system does: a transfer that starts clears its event; one that finishes sets it.
    HandleEntry* event = emu_handle_entry(guest_r32(sarg(a, 4) + 16));
    if (event && event->type == kHandleEvent) event->signalled = 0;
    if (d->live) {
      if (read && d->incoming.empty()) {
        d->live_buffer = buffer;
        d->live_length = length;
        d->live_event = guest_r32(sarg(a, 4) + 16);
        d->live_aborted = false;
        d->pending_read_bytes = 0;
        return fail(kErrorIoPending);
      }
      if (!read) {
        for (uint32_t i = 0; i < length; ++i) {
          d->written.push_back(guest_r8(buffer + i));
          if (d->on_write) d->on_write(guest_r8(buffer + i));
        }
        guest_w32(done, length);
        return 1;
      }
    }
    std::deque<SerialTransfer>& script = read ? d->reads : d->writes;
    SerialTransfer t;
    if (!script.empty()) {
      t = script.front();
      script.pop_front();
    } else {
      t.bytes = read ? static_cast<uint32_t>(d->incoming.size()) : length;
    }
    if (t.kind == SerialTransfer::Fail) return fail(t.error);
    uint32_t n = t.bytes < length ? t.bytes : length;
    if (read && n > d->incoming.size()) n = static_cast<uint32_t>(d->incoming.size());
    if (read) {
      for (uint32_t i = 0; i < n; ++i) guest_w8(buffer + i, d->incoming[i]);
      d->incoming.erase(d->incoming.begin(), d->incoming.begin() + n);
    } else {
      for (uint32_t i = 0; i < n; ++i) d->written.push_back(guest_r8(buffer + i));
    }
    if (t.kind == SerialTransfer::Pending) {
      (read ? d->pending_read_bytes : d->pending_write_bytes) = n;
      return fail(kErrorIoPending);
    }
    guest_w32(done, n);
    if (event && event->type == kHandleEvent) event->signalled = 1;
    return 1;
  }

  // A port placed in the table by the test, with its lock and wake event made (no reader thread):
  // the ring operations and the reader's steps run on it one call at a time.
  uint32_t place_port(uint32_t port) {
    using namespace serial_test;
    if (guest_r32(kSerialPortLock) == 0) {
      guest_w32(kSerialPortLock, call_routine(kThreadCreateMutex));
      guest_w32(kSerialWakeEvent, call_routine(kThreadCreateEvent));
    }
    const uint32_t record = kRecordArea + 0x800 * port;
    for (uint32_t i = 0; i < kSerialPortBytes; ++i) guest_w8(record + i, 0);
    SerialWorld& w = serial_world();
    const uint32_t h = w.next++;
    w.devices[h];
    guest_w32(record + kSpDevice, h);
    guest_w32(record + kSpRxEvent, call_routine(kThreadCreateEvent));
    guest_w32(record + kSpTxEvent, call_routine(kThreadCreateEvent));
    guest_w32(kSerialPortTable + 4 * port, record);
    w.record_base = record;
    return record;
  }
  static serial_test::SerialDevice& device_of(uint32_t record) { return *device(guest_r32(record + kSpDevice)); }

  uint32_t last_error_word() { return guest_r32(kDiagErrorWord) & 0xFFFF; }
  void signal(uint32_t event) {
    guest_w32(serial_test::kScratch, event);
    call_routine(kThreadSetEvent, {0, event});
  }

  std::map<std::string, FakeStub*> stubs_;
};

// A port opened on the scripted device with a Hayes modem at its far end; the service tick
// advances the tick counter by one, pumps the modem's answers and lets the other guest threads run.
class SerialModemTest : public SerialTest {
 protected:
  void SetUp() override {
    using namespace serial_test;
    SerialTest::SetUp();
    contract_fake(kTickServiceContract, [this](GuestCpuState& c) {
      tick_service_answer(c);
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      host_clock_advance(10);
      pump();
      guest_yield_now();
    });
  }
  // Opens port 0 on the scripted device with the modem at its far end (in the guest thread).
  void open_modem() {
    using namespace serial_test;
    call_routine(kSerialOpen, {0});
    dev = &serial_world().devices.at(serial_world().names.at("COM1"));
    dev->live = true;
    dev->on_write = [this](uint8_t b) { modem.take(b); };
  }
  void pump() {
    if (dev == nullptr) return;
    std::vector<uint8_t> bytes;
    const uint32_t now = guest_r32(kTickCounter);
    size_t n = 0;
    while (n < modem.out.size() && static_cast<int32_t>(now - modem.out[n].first) >= 0) bytes.push_back(modem.out[n++].second);
    modem.out.erase(modem.out.begin(), modem.out.begin() + static_cast<long>(n));
    if (!bytes.empty()) deliver(*dev, bytes);
  }
  void run(const std::function<void()>& body) {
    using namespace serial_test;
    run_guest([&](GuestCpuState&) {
      open_modem();
      body();
      call_routine(kSerialCloseAll);
    });
  }
  // Between the cases of one run: a fresh modem, and whatever the last one sent read away.
  void fresh_modem(const serial_test::HayesModem& m) {
    while (call_routine(kSerialReadWait, {0, 1, serial_test::kData + 0xF00, 10}) != 0) {
    }
    modem = m;
  }
  uint32_t command(const std::string& text, uint32_t prepare = 0) {
    guest_string_write(serial_test::kData + 0x800, text.c_str());
    GuestCpuState& c = *guest_running;
    c.eax = 0;
    c.edx = serial_test::kData + 0x800;
    c.ebx = prepare;
    c.esi = 0x5151;
    call(c, kModemCommand, 0x401000);
    EXPECT_EQ(c.ebx, prepare);
    EXPECT_EQ(c.esi, 0x5151u);
    return c.eax;
  }
  int32_t result(uint32_t ticks = 150) { return static_cast<int32_t>(call_routine(kModemReadResult, {0, ticks})); }
  // Bytes the modem sends of its own accord.
  void send(const std::string& text) {
    for (char ch : text) modem.out.push_back({0, static_cast<uint8_t>(ch)});
  }
  std::string written() const { return std::string(dev->written.begin(), dev->written.end()); }

  serial_test::HayesModem modem;
  serial_test::SerialDevice* dev = nullptr;
};


#pragma once
// One program of a game linked by serial cable, as the product wires it: every routine of the
// program's table at its address, the game's kernel and timer imports bound to the emulated calls,
// the comm imports bound to the emulated serial ports (guest COM1 over the host device the port's
// setting names), the real memory manager, the tick service on the multimedia timer of the real
// clock, the link code's mutexes and the image's tables of the kinds' receive routines and of the
// cable and modem descriptors bound as the loader binds them. Only the front end's popup is the
// tests' own (through its contract): it records what it was asked to show.
//
// Native build only: the programs of a linked game are forked processes, each with its guest port
// on a pseudo-terminal; a relay in the test's own process carries the bytes between the two
// terminals' far ends (faithfully, or dropping and flipping bytes it picks by their position).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_screen.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/link/serial/serial_line.h"
#include "game/link/session/link_calls.h"
#include "game/link/session/link_session.h"
#include "game/link/session/sess_chan_routines.h"
#include "game/link/session/sess_chan_stand_in.h"
#include "game/link/session/sess_channel_entries.h"
#include "game/link/session/sess_core.h"
#include "game/link/session/sess_records.h"
#include "game/link/transport/transport_routines.h"
#include "game/link/transport/transport_stand_in.h"
#include "game/race/race_main.h"
#include "host/config/host_settings.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/placement.h"
#include "host/runtime/routine_table.h"
#include "host/win32/api_binding.h"
#include "host/win32/exports.h"
#include "host/win32/handles.h"
#include "tests/game/link/lockstep_race.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/kernel_imports.h"
#include "tests/kit/synthetic_pe.h"

namespace cable_test {
using namespace lockstep_race;

constexpr uint32_t kCableSlots = 0x05F00000;  // import slots of the comm calls and the quiet calls
constexpr uint32_t kCableTicksPerSecond = 100;
constexpr uint32_t kCableNetworkGame = kRaceSettings + kRsNetworkGame;
constexpr uint32_t kCableNameBytes = 9;
constexpr uint32_t kCableKeepaliveTicks = 3000;
constexpr uint32_t kCableCrcPolynomial = 0x8408;
constexpr uint32_t kCableGameTimer = 0x4ACC80;  // the tests' service routine standing for the game's timer

inline double cable_seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The popup texts of the line link, as the tests' program image holds them: {address, text}.
struct CableText {
  uint32_t address;
  const char* text;
};
inline constexpr CableText kCableTexts[] = {
    {kLineTextStart, "Opening the line"},       {kLineTextStartSecond, "opening"},
    {kLineTextSuccess, "Linked"},               {kLineTextSuccessSecond, "linked"},
    {kLineTextEsc, "Given up"},                 {kLineTextEscSecond, "given up"},
    {kLineTextTwoHosts, "Both answer %c%c"},    {kLineTextTwoHostsSecond, "both answer"},
    {kLineTextTwoGuests, "Both call %c"},       {kLineTextTwoGuestsSecond, "both call"},
    {kLineTextFailed, "No link"},               {kLineTextFailedSecond, "no link"},
};

// One popup as the program asked for it.
struct CablePopup {
  std::string text;
  uint32_t ticks;
  bool operator==(const CablePopup& o) const { return text == o.text && ticks == o.ticks; }
};
inline std::ostream& operator<<(std::ostream& o, const CablePopup& p) {
  return o << "{\"" << p.text << "\", " << static_cast<int32_t>(p.ticks) << "}";
}

// What a program of the pair reports at the end: the opening's answer and what it left in the
// link words, its popups, and the race's steps.
constexpr uint32_t kCableMostPopups = 6;
constexpr uint32_t kCablePopupText = 40;
struct CableReport {
  int32_t status = -1;  // 0: the program ran to its end
  int32_t mode = -1;    // link_line_connect's answer (a silent program's: 1 when its line opened)
  int32_t first_mode = -1;  // the first opening's answer, for a program that opens the line twice
  uint32_t kept = 0;    // the registers came back
  uint32_t mode_word = 0, abort = 0, sound = 0, network_game = 0, hosting = 0, local_index = 0, local_player = 0;
  uint32_t connections = 0, clash = 0, esc = 0, player_count = 0, list_received = 0;
  char names[2][kCableNameBytes] = {};
  char channel_name[kCableNameBytes] = {};
  uint32_t popup_count = 0;
  char popup_text[kCableMostPopups][kCablePopupText] = {};
  uint32_t popup_ticks[kCableMostPopups] = {};
  uint32_t raced = 0;
  uint32_t abort_after_race = 0;
  uint32_t frames_received = 0;  // valid frames the line channel took
  RaceLog steps{};
};

// One side of the pair: its role, its player's name, its language flag and whether it races.
struct CableRole {
  bool host;
  const char* name;
  uint16_t language = 0;
  bool race = true;
  bool silent = false;       // opens the line and says nothing: no name, no player list
  uint32_t timer_rate = 1;   // the game timer's ticks per service tick
  int32_t again_host = -1;   // 0 or 1: once linked and raced, leaves the link and opens it again in this role
};

class CableProgramTest : public GuestTest, public LockstepRacer {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    host_clock_reset();  // the real clock: the peer in another process does not wait for a driven one
    emu_api_binding_reset();
    emu_handles_reset();
    emu_last_error = 0;
    kit_bind_kernel_imports();
    guest_import_slot_record("CloseHandle", kImportSlotCloseHandle);
    guest_import_slot_record("CreateEventA", kImportSlotCreateEventA);
    guest_import_slot_record("GetLastError", kImportSlotGetLastError);
    bind(kStartSlotGlobalMemoryStatus, "KERNEL32.dll", "GlobalMemoryStatus");
    bind(kImportTimeBeginPeriod, "WINMM.dll", "timeBeginPeriod");
    bind(kImportTimeEndPeriod, "WINMM.dll", "timeEndPeriod");
    bind(kImportTimeGetDevCaps, "WINMM.dll", "timeGetDevCaps");
    bind(kImportTimeSetEvent, "WINMM.dll", "timeSetEvent");
    uint32_t slot = kCableSlots;
    for (const char* name : {"CreateFileA", "ReadFile", "WriteFile", "SetCommTimeouts", "GetCommState", "SetCommState",
                             "EscapeCommFunction", "GetCommModemStatus", "PurgeComm", "GetOverlappedResult"}) {
      bind(slot, "KERNEL32.dll", name);
      guest_import_slot_record(name, slot);
      slot += 4;
    }
    // A fatal stop shows its text in a message box: here the box ends the program's call.
    FakeStub& box = fake_stub("MessageBoxA", 4);
    box.fn = [](uint32_t args) -> uint32_t {
      char text[512];
      guest_string_read(guest_r32(args + 4), text, sizeof text);
      guest_w32(kDiagFatalUnderWay, 0);
      throw FatalStop{text};
    };
    import_slot_bind(kDiagSlotMessageBoxA, box.address);
    const char* quiet[] = {"ShowCursor", "OutputDebugStringA", "DebugBreak"};
    const int32_t words[] = {1, 1, 0};
    for (uint32_t i = 0; i < 3; ++i) {
      FakeStub& s = fake_stub(quiet[i], words[i]);
      s.fn = [](uint32_t) { return 0u; };
      import_slot_bind(slot, s.address);
      slot += 4;
    }
    FakeStub& exit = fake_stub("ExitProcess", 1);
    exit.fn = [](uint32_t) -> uint32_t { throw FatalStop{"the program ended itself"}; };
    import_slot_bind(slot, exit.address);

    const RoutineTableView table = routine_table();
    for (size_t i = 0; i < table.count; ++i) dispatch_table_set(table.rows[i].address, table.rows[i].routine);
    link_transport_stand_in_write();
    sess_core_stand_in_write();
    sess_channels_stand_in_write();
    link_session_stand_in_write();
    link_serial_stand_in_write();
    guest_w32(kTickRate, kCableTicksPerSecond);
    // The program image's tables, bound as the loader binds them: the kinds' receive routines,
    // and the modem and cable descriptors' routines.
    for (uint32_t k = 0; k < kLinkKindCount; ++k) guest_w32(kLinkKindHandlers + 4 * k, kSyntheticKindHandlers[k]);
    placement_bind_image(link_session_image_bound, link_session_image_bound_count);
    for (uint32_t i = 0; i < link_serial_image_bound_count; ++i) {
      const ImageBoundRow& row = link_serial_image_bound[i];
      guest_w32(row.table + 4 * row.index, kSyntheticLineRoutines + 0x10 * i);
    }
    placement_bind_image(link_serial_image_bound, link_serial_image_bound_count);
    for (const CableText& t : kCableTexts) guest_string_write(t.address, t.text);
    // The game data of the frames' checksum: crc16's table, of the reflected CCITT polynomial.
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t v = i;
      for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ kCableCrcPolynomial : v >> 1;
      guest_w32(kCrc16Table + 4 * i, v);
    }

    contract_fake(kMenuPopupMessageContract, [this](GuestCpuState& c) {
      char text[kCablePopupText];
      guest_string_read(c.eax, text, sizeof text);
      popups_.push_back({text, c.edx});
      if (c.edx != 0xFFFFFFFFu) {
        guest_w16(kMenuMouseButtons, 0);
        c.edx = 0;
      }
    });
  }
  void TearDown() override {
    host_settings() = HostSettings{};
    emu_handles_reset();
    emu_api_binding_reset();
    GuestTest::TearDown();
  }
  static void bind(uint32_t slot, const char* library, const char* name) {
    const EmuExport* row = emu_api_lookup(library, name);
    ASSERT_NE(row, nullptr) << name;
    import_slot_bind(slot, guest_stub_create(row->name, row->arg_count, row->function));
  }
  uint32_t race_call(uint32_t address, std::initializer_list<uint32_t> args = {}) override {
    return call_routine(address, args);
  }

  // The program's start-up as far as the line link needs it: the memory manager, the thread
  // module, the tick service on the timer, the link code's mutexes and timings. Answers 1.
  uint32_t start() {
    if (call_routine(kMemInit, {64, 0x200000, 0, 0, 0}) == 0) return 0;
    call_routine(kThreadModuleInit, {0});
    call_routine(kTickStart, {kCableTicksPerSecond});
    for (uint32_t handle : {kLinkMutex, kLinkChatMutex, kLinkControlMutex}) {
      guest_w32(handle, call_routine(kThreadCreateMutex, {}));
      if (guest_r32(handle) == 0) return 0;
    }
    // What the link code's start-up chooses of the network library's settings (its registration
    // of the network connection types aside): the channels' keep-alive of 30 s, the log's echo
    // off, the serial ports' memory flags, the modem trace off.
    guest_w32(kSessKeepaliveTicks, kCableKeepaliveTicks);
    guest_w32(kNetLogEcho, 0);
    guest_w32(kSerialAllocFlags, 32);
    guest_w32(kModemTraceFlag, 0);
    // The game's timer tick counter (the link waits' clock), kept by the game's timer, which is
    // not built here: the tests' own service routine keeps it at the service tick's count (or a
    // multiple of it, for a test that lets a link wait run out sooner).
    FakeRoutine& timer = fake_routine(kCableGameTimer);
    timer.body = [this](GuestCpuState& c) {
      guest_w32(kLinkTimerTicks, guest_r32(kTickCounter) * timer_rate_);
      c.eax = 0;
    };
    call_routine(kTickAddServiceCallback, {kCableGameTimer, 1});
    return 1;
  }
  // The link settings of a cable on the first port at 19200 (rate choice 11), the player's name,
  // the role the player chose, the language and the front end's sound on.
  static void line_settings(const CableRole& role) {
    guest_string_write(kPlayerName, role.name);
    guest_w16(kLinkSettings + kLsRate, 11);
    guest_w16(kLinkSettings + kLsPort, 0);
    guest_w16(kLinkSettings + kLsInterrupt, 4);
    guest_w16(kLinkSettings + kLsTone, 1);
    guest_w16(kLinkSettings + kLsConnectionType, 1);
    guest_w16(kCableNetworkGame, role.host ? 1 : 0);
    guest_w16(kLanguageFlag, role.language);
    guest_w16(kSoundOn, 1);
  }
  // link_line_connect as the link screen calls it: answers eax; `kept` tells whether every other
  // register and the stack came back.
  uint32_t line_connect(bool* kept) {
    GuestCpuState& c = *guest_running;
    c.ebx = 0xB1B1B1B1;
    c.ecx = 0xC1C1C1C1;
    c.edx = 0xD1D1D1D1;
    c.esi = 0x51515151;
    c.edi = 0xD2D2D2D2;
    c.ebp = 0xBBBB0000;
    const uint32_t esp = c.esp;
    call(c, kLinkLineConnect, kKitEntryAddress);
    *kept = c.esp == esp && c.ebx == 0xB1B1B1B1 && c.ecx == 0xC1C1C1C1 && c.edx == 0xD1D1D1D1 && c.esi == 0x51515151 &&
            c.edi == 0xD2D2D2D2 && c.ebp == 0xBBBB0000;
    return c.eax;
  }
  static std::string cable_name(uint32_t a) {
    char b[kCableNameBytes + 1] = {};
    guest_string_read(a, b, sizeof b);
    return b;
  }
  void report_link_words(CableReport& r) const {
    r.mode_word = guest_r16(kLinkModeWord);
    r.abort = guest_r16(kLinkAbort);
    r.sound = guest_r16(kSoundOn);
    r.network_game = guest_r16(kCableNetworkGame);
    r.hosting = guest_r32(kRaceHosting);
    r.local_index = guest_r32(kLocalPlayerIndex);
    r.local_player = guest_r16(kLinkLocalPlayer);
    r.connections = guest_r32(kLinkConnectionCount);
    r.clash = guest_r32(kLinkRoleClash);
    r.esc = guest_r32(kLinkEscAbort);
    r.player_count = guest_r16(kLinkPlayerCount);
    r.list_received = guest_r16(kLinkSettingsPending);
    for (uint32_t p = 0; p < 2; ++p) guest_read(kLinkPlayerList + kPlRacerNames + kCableNameBytes * p, r.names[p], kCableNameBytes);
    guest_read(kLinkLineChannelName, r.channel_name, kCableNameBytes);
    r.popup_count = static_cast<uint32_t>(popups_.size());
    for (uint32_t i = 0; i < popups_.size() && i < kCableMostPopups; ++i) {
      std::snprintf(r.popup_text[i], kCablePopupText, "%s", popups_[i].text.c_str());
      r.popup_ticks[i] = popups_[i].ticks;
    }
  }
  // Runs the program's waiting loop (one tick at a time on the real clock) until `ready` holds or
  // `seconds` pass; true when it held.
  template <typename Ready>
  bool serve_until(Ready ready, double seconds) {
    const auto begun = std::chrono::steady_clock::now();
    while (!ready()) {
      if (cable_seconds_since(begun) > seconds) return false;
      call_routine(kTickDelay, {1});
    }
    return true;
  }
  // Serves until the test's next order comes on `orders` (non-blocking) and answers true with it
  // in `*order`; false once the test's end of the pipe is closed. No clock of its own: the test
  // ends a program that outlasts its deadline, so a slow line never makes one give up early.
  bool wait_order(int orders, char* order) {
    for (;;) {
      const ssize_t n = read(orders, order, 1);
      if (n == 1) return true;
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
      call_routine(kTickDelay, {1});
    }
  }

  // One program of the pair (in a forked process): starts, opens the line on its guest port,
  // races when linked and asked to, writes its report to `reports`, then serves until the order
  // to end comes on `orders` (or a minute passes). Answers the process's exit status.
  int program_main(const CableRole& role, int reports, int orders) {
    CableReport r;
    try {
      run_guest([&](GuestCpuState&) {
        timer_rate_ = role.timer_rate;
        if (start() != 1) return;
        line_settings(role);
        bool kept = false;
        if (role.silent) {
          GuestCpuState& c = *guest_running;
          call(c, kLinkOpenLine, kKitEntryAddress);
          r.mode = c.eax != 0 ? 1 : 0;
          r.kept = 1;
        } else {
          r.mode = static_cast<int32_t>(line_connect(&kept));
          r.kept = kept ? 1 : 0;
        }
        report_link_words(r);
        if (role.race && !role.silent && r.mode == 2) {
          const uint32_t local = guest_r32(kLocalPlayerIndex);
          guest_w32(rc(kRcLinked), 1);
          guest_w32(kLinkedPlay, 1);
          race_prepare(2, role.host, local);
          // Both programs' rings ready before either sends its first word (the race start's
          // synchronisation of the game, here the test's).
          fcntl(orders, F_SETFL, O_NONBLOCK);
          const char ready = 'R';
          if (write(reports, &ready, 1) != 1) return;
          char go = 0;
          if (!wait_order(orders, &go) || go != 'g') return;
          for (uint32_t k = 0; k < kRaceWords; ++k) {
            race_tick_controls(local, k);
            r.steps[k] = race_take_step(k, 2);
          }
          for (uint32_t s = kRaceWords; s < kRaceSteps; ++s) r.steps[s] = race_take_step(s, 2);
          r.raced = 1;
          r.abort_after_race = guest_r16(kLinkAbort);
        }
        if (role.again_host >= 0) {
          // The link left as the game leaves it; once both have left, the line opened again.
          r.first_mode = r.mode;
          call_routine(kLinkLeaveGame);
          fcntl(orders, F_SETFL, O_NONBLOCK);
          const char left = 'L';
          if (write(reports, &left, 1) != 1) return;
          char again = 0;
          if (!wait_order(orders, &again) || again != 'a') return;
          CableRole second = role;
          second.host = role.again_host != 0;
          line_settings(second);
          popups_.clear();
          r.mode = static_cast<int32_t>(line_connect(&kept));
          r.kept = kept ? 1 : 0;
          report_link_words(r);
        }
        const uint32_t ch = guest_r32(kLinkLineChannel + kEpChannel);
        if (ch != 0) r.frames_received = guest_r32(ch + kChFramesReceived);
        r.status = 0;
        const char tag = 'P';
        if (write(reports, &tag, 1) != 1 || write(reports, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r.status = 2;
        fcntl(orders, F_SETFL, O_NONBLOCK);
        char order = 0;
        wait_order(orders, &order);
      });
    } catch (const FatalStop& stop) {
      std::fprintf(stderr, "cable program stopped: %s\n", stop.message.c_str());
      return 3;
    } catch (...) {
      return 4;
    }
    return r.status == 0 ? 0 : 1;
  }

  std::vector<CablePopup> popups_;
  uint32_t timer_rate_ = 1;
};

// The relay's choice of bytes to spoil: by each byte's position in its direction's stream and a
// seed, one byte in `flip_every` has one bit flipped and one in `drop_every` is dropped (0: none).
struct CableSpoiler {
  uint32_t seed = 0;
  uint32_t flip_every = 0;
  uint32_t drop_every = 0;
  uint32_t quiet_first = 0;  // bytes of each direction passed unspoiled first

  static uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
  }
  enum Fate { kPass, kFlip, kDrop };
  Fate fate(uint32_t direction, uint32_t position, uint8_t* bit) const {
    if (position < quiet_first) return kPass;
    const uint32_t h = mix(seed * 0x9E3779B9u ^ mix(position * 2 + direction));
    if (flip_every != 0 && h % flip_every == 0) {
      *bit = static_cast<uint8_t>(1u << ((h >> 24) & 7));
      return kFlip;
    }
    if (drop_every != 0 && (h >> 12) % drop_every == 0) return kDrop;
    return kPass;
  }
};

// Two pseudo-terminal pairs, each terminal end the guest port of one program, and the relay
// between their far ends in this process.
class CablePair {
 public:
  CablePair() {
    for (uint32_t i = 0; i < 2; ++i) {
      far_[i] = posix_openpt(O_RDWR | O_NOCTTY);
      if (far_[i] < 0 || grantpt(far_[i]) != 0 || unlockpt(far_[i]) != 0) return;
      const char* n = ptsname(far_[i]);
      if (n == nullptr) return;
      name_[i] = n;
      fcntl(far_[i], F_SETFL, fcntl(far_[i], F_GETFL) | O_NONBLOCK);
      // Raw from the start, so that nothing sent before the program opens its port is echoed
      // back; a descriptor held here keeps the far end readable while no program has it open.
      held_[i] = ::open(n, O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (held_[i] < 0) return;
      termios t{};
      if (tcgetattr(held_[i], &t) != 0) return;
      cfmakeraw(&t);
      if (tcsetattr(held_[i], TCSANOW, &t) != 0) return;
    }
    ok_ = true;
  }
  ~CablePair() { close_all(); }
  bool ok() const { return ok_; }
  const std::string& name(uint32_t i) const { return name_[i]; }
  void close_all() {
    for (uint32_t i = 0; i < 2; ++i) {
      if (far_[i] >= 0) ::close(far_[i]);
      if (held_[i] >= 0) ::close(held_[i]);
      far_[i] = held_[i] = -1;
    }
  }
  // Moves what has come from either far end to the other, through the spoiler; waits at most
  // `ms` for bytes (an event wait on the descriptors, not a measure of anything).
  void relay(const CableSpoiler& spoil, int ms) {
    pollfd p[2] = {{far_[0], POLLIN, 0}, {far_[1], POLLIN, 0}};
    if (poll(p, 2, ms) <= 0) return;
    for (uint32_t from = 0; from < 2; ++from) {
      if ((p[from].revents & POLLIN) == 0) continue;
      uint8_t buf[512], out[512];
      const ssize_t n = read(far_[from], buf, sizeof buf);
      if (n <= 0) continue;
      size_t m = 0;
      for (ssize_t i = 0; i < n; ++i) {
        uint8_t bit = 0;
        switch (spoil.fate(from, position_[from]++, &bit)) {
          case CableSpoiler::kPass: out[m++] = buf[i]; break;
          case CableSpoiler::kFlip:
            out[m++] = static_cast<uint8_t>(buf[i] ^ bit);
            ++flipped_[from];
            break;
          case CableSpoiler::kDrop: ++dropped_[from]; break;
        }
      }
      size_t at = 0;
      // The other terminal takes what it has room for; a full one is waited for (bounded).
      for (int tries = 0; at < m && tries < 20; ++tries) {
        const ssize_t w = write(far_[1 - from], out + at, m - at);
        if (w > 0) {
          at += static_cast<size_t>(w);
        } else {
          pollfd q{far_[1 - from], POLLOUT, 0};
          poll(&q, 1, 10);
        }
      }
      lost_[from] += m - at;
    }
  }
  // Closes the far end of terminal i (and the descriptor held on its own end): the line of that
  // side is dead, and its port reports no carrier.
  void close_side(uint32_t i) {
    if (far_[i] >= 0) ::close(far_[i]);
    if (held_[i] >= 0) ::close(held_[i]);
    far_[i] = held_[i] = -1;
  }
  uint32_t position(uint32_t from) const { return position_[from]; }
  uint32_t flipped(uint32_t from) const { return flipped_[from]; }
  uint32_t dropped(uint32_t from) const { return dropped_[from]; }
  size_t lost(uint32_t from) const { return lost_[from]; }
  int far(uint32_t i) const { return far_[i]; }
  int held(uint32_t i) const { return held_[i]; }

 private:
  int far_[2] = {-1, -1};
  int held_[2] = {-1, -1};
  std::string name_[2];
  bool ok_ = false;
  uint32_t position_[2] = {0, 0};
  uint32_t flipped_[2] = {0, 0}, dropped_[2] = {0, 0};
  size_t lost_[2] = {0, 0};
};

// The two programs of a pair, forked; the relay runs until both have reported and ended.
class CablePairTest : public CableProgramTest {
 public:
  struct Program {
    pid_t pid = -1;
    int orders = -1, reports = -1;
    bool ended = false;
    int status = -1;
    CableReport report;
    bool ready = false, reporting = false, left = false;
    size_t got = 0;
  };
  static std::vector<CablePopup> popups_of(const CableReport& r) {
    std::vector<CablePopup> out;
    for (uint32_t i = 0; i < r.popup_count && i < kCableMostPopups; ++i) out.push_back({r.popup_text[i], r.popup_ticks[i]});
    return out;
  }

 protected:

  // Runs program i with `roles[i]` on terminal i; relays through `spoil` until both reports are
  // in, orders both to end, relays until both have ended (at most `seconds` in all).
  void run_pair(const CableRole (&roles)[2], const CableSpoiler& spoil, double seconds = 300.0) {
    ASSERT_TRUE(pair_->ok()) << "two pseudo-terminal pairs";
    struct sigaction ignore {}, kept {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &kept);
    for (uint32_t i = 0; i < 2; ++i) {
      int orders[2], reports[2];
      ASSERT_EQ(pipe(orders), 0);
      ASSERT_EQ(pipe(reports), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(orders[1]);
        ::close(reports[0]);
        for (uint32_t j = 0; j < i; ++j) {
          ::close(programs_[j].orders);
          ::close(programs_[j].reports);
        }
        const std::string name = pair_->name(i);
        pair_->close_all();
        host_settings().serial_port[0] = name;
        _exit(program_main(roles[i], reports[1], orders[0]));
      }
      ::close(orders[0]);
      ::close(reports[1]);
      fcntl(reports[0], F_SETFL, O_NONBLOCK);
      programs_[i].pid = child;
      programs_[i].orders = orders[1];
      programs_[i].reports = reports[0];
    }
    const auto begun = std::chrono::steady_clock::now();
    bool started = false, reopened = false, ordered = false;
    while (cable_seconds_since(begun) < seconds) {
      pair_->relay(spoil, 5);
      bool all_in = true, all_ready = true, all_left = true, all_ended = true;
      for (Program& p : programs_) {
        take_reports(p);
        if (!p.ended) p.ended = waitpid(p.pid, &p.status, WNOHANG) == p.pid;
        all_in = all_in && (p.got == sizeof p.report || p.ended);
        all_ready = all_ready && (p.ready || p.got == sizeof p.report || p.ended);
        all_left = all_left && (p.left || p.got == sizeof p.report || p.ended);
        all_ended = all_ended && p.ended;
      }
      if (all_left && !reopened) {
        for (Program& p : programs_) order(p, 'a');
        reopened = true;
      }
      if (all_ready && !started) {
        for (Program& p : programs_) order(p, 'g');
        started = true;
      }
      if (all_in && !ordered) {
        for (Program& p : programs_) order(p, 'q');
        ordered = true;
      }
      if (all_ended) break;
    }
    for (Program& p : programs_) {
      if (!p.ended) {
        kill(p.pid, SIGKILL);
        waitpid(p.pid, &p.status, 0);
      }
      take_reports(p);  // what the program wrote before it ended is still in the pipe
      ::close(p.orders);
      ::close(p.reports);
    }
    sigaction(SIGPIPE, &kept, nullptr);
    for (uint32_t i = 0; i < 2; ++i) {
      const Program& p = programs_[i];
      SCOPED_TRACE(roles[i].name);
      EXPECT_TRUE(p.ended) << "the program ended by itself";
      EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << "status " << p.status;
      EXPECT_EQ(p.got, sizeof p.report) << "the program's report";
    }
  }
  // Reads what program p has written: its ready mark ('R'), then its report ('P' and the bytes).
  static void take_reports(Program& p) {
    for (;;) {
      if (!p.reporting) {
        char tag = 0;
        if (read(p.reports, &tag, 1) != 1) return;
        if (tag == 'R') p.ready = true;
        if (tag == 'L') p.left = true;
        if (tag == 'P') p.reporting = true;
        continue;
      }
      if (p.got == sizeof p.report) return;
      const ssize_t r = read(p.reports, reinterpret_cast<uint8_t*>(&p.report) + p.got, sizeof p.report - p.got);
      if (r <= 0) return;
      p.got += static_cast<size_t>(r);
    }
  }
  static void order(Program& p, char o) {
    if (!p.ended && write(p.orders, &o, 1) != 1) p.ended = false;
  }

  // A new pair of terminals for the next run.
  void fresh_pair() {
    pair_ = std::make_unique<CablePair>();
    for (Program& p : programs_) p = Program{};
  }

  std::unique_ptr<CablePair> pair_ = std::make_unique<CablePair>();
  Program programs_[2];
};

}  // namespace cable_test
#endif

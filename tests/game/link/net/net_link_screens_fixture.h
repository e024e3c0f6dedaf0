#pragma once
// A program of a networked game with the link set-up screens on it: the network link screen, the
// find, host and join page and the chat lines run as the product has them over real UDP on
// loopback, on the program's real clock. Only drawing, palettes, sounds and the pointer stand in
// (through their contracts). Keys come the host's way: the test pushes host key events, the guest
// input pump turns them into key messages, the window's key handlers set the held-key table and
// the game's own menu key reader reads it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/link/session/link_calls.h"
#include "game/link/session/link_session.h"
#include "game/screens/link/link_screens.h"
#include "host/runtime/placement.h"
#include "host/runtime/scheduler.h"
#include "host/win32/message_queue.h"
#include "tests/game/link/net/net_program_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/synthetic_pe.h"

namespace net_test {
namespace link_screens {

constexpr uint32_t kLsBitmaps = 0x05400000;  // bitmaps the page makes (never drawn into)
constexpr uint32_t kLsScreen = 0x05480000;
constexpr uint32_t kLsMessage = 0x05109000;  // a ChatMessage
constexpr uint32_t kLsArtName = 0x05109400;  // the name the shape file's block is allocated under
constexpr uint32_t kLsSlotRoutine = 0x404800;  // the mouse slots' routine
constexpr uint32_t kLsVkEnter = 0x0D, kLsVkRight = 0x27, kLsVkDown = 0x28;
constexpr int16_t kLsItemY[4] = {70, 165, 270, 420};  // the network link screen's pointer places

// The lines of one chat message.
struct LsLine {
  std::string first, second;
};

// One of the scripted keys: pressed once `ready` holds and the keys have been quiet a while.
struct LsKey {
  uint32_t vk;
  std::function<bool()> ready;
};

class NetLinkScreensTest : public NetProgramTest {
 protected:
  void SetUp() override {
    NetProgramTest::SetUp();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    stand_ins();
  }
  void TearDown() override {
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    NetProgramTest::TearDown();
  }

  void stand_ins() {
    for (uint32_t a : {kFePointerWake, kFePointerHide, kGfxBegin, kGfxBeginBack, kGfxVblankSync, kGfxPresent,
                       kSysPrePresentNop, kShapeDrawAndPlace, kShapeDraw, kMouseSetArea, kTextSelectColour,
                       kShapeDrawPlaced, kShapeDrawKeyedPlaced, kFePlaySound, kMenuPopupMessage, kFeClearScreens,
                       kFePaletteClear, kFeFadeOut, kFeMusicPrebuffer, kFeMouseNotePosition, kPalSetEntries,
                       kPalSetEntries6bit, kPalBuildInverseCube, kPalFreeInverseCube, kTextInitColours,
                       kFePaletteLoad, kWndPutKey, kFeSoundMuteToggle})
      listed_fake(a, [](GuestCpuState&) {});
    listed_fake(kFeFadeIn, fe_fade_in_answer);
    listed_fake(kFeCursorDraw, [this](GuestCpuState& c) {
      ++cursor_draws_;
      fe_cursor_draw_answer(c);
    });
    listed_fake(kFeClickFeedback, fe_click_feedback_answer);
    listed_fake(kJoyReadMenuKeys, [](GuestCpuState& c) { c.eax = 0; });
    // The shape file: a block of the real memory manager, which the screen frees on leaving.
    listed_fake(kFeLoadShapeFile, [this](GuestCpuState& c) {
      GuestCpuState saved = c;
      const uint32_t block = call_routine(kMemAlloc, {kLsArtName, 64, 0});
      c = saved;
      c.eax = block;
      ++art_loads_;
    });
    listed_fake(kBmpCreate, [this](GuestCpuState& c) {
      const uint32_t b = kLsBitmaps + 0x100 * (made_++ % 64);
      guest_w32(b + 44, b + 0x80);
      if (page_bitmaps_++ == 0) page_cursor_mark_ = cursor_draws_;
      c.eax = b;
    });
    listed_fake(kBmpDestroy, [this](GuestCpuState&) { --page_bitmaps_; });
    listed_fake(kShapeFind, [](GuestCpuState& c) { c.eax = guest_r32(c.esp + 8); });
    listed_fake(kFontTextWidth, [](GuestCpuState& c) {
      char t[128] = {};
      guest_string_read(guest_r32(c.esp + 4), t, sizeof t);
      c.eax = 10 * static_cast<uint32_t>(std::strlen(t));
    });
    listed_fake(kTextDrawFitted, [this](GuestCpuState& c) {
      char t[128] = {};
      guest_string_read(c.eax, t, sizeof t);
      rows_.push_back(t);
    });
    listed_fake(kTextDrawDirect, [this](GuestCpuState& c) {
      char t[128] = {};
      guest_string_read(c.eax, t, sizeof t);
      panel_.push_back(t);
    });
    listed_fake(kFeMouseSetPosition, [](GuestCpuState& c) {
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
    });
    listed_fake(kFePointerPoll, [](GuestCpuState& c) { c.eax = 0; });
    fake_routine(kLsSlotRoutine).body = [](GuestCpuState& c) { c.eax = 0; };
    // Every pass of the screens pumps the music: here the host's input steps, the scripted keys
    // go in, and the other guest threads get their turn.
    listed_fake(kFeMusicPump, [this](GuestCpuState&) {
      if (net_seconds_since(begun_) > 120.0) throw FatalStop{"the screens never ended"};
      key_step();
      usleep(200);
      guest_yield_point();
    });
  }

  // The program's start-up for the link screens: the machinery the other network programs start,
  // the link code's mutexes and table of kinds, the player's name, the connection types, the
  // keyboard layout and the screens' pointer places.
  bool start_program(const std::string& player) {
    if (call_routine(kMemInit, {64, 0x200000, 0, 0, 0}) == 0) return false;
    call_routine(kThreadModuleInit, {0});
    call_routine(kTickStart, {kTicksPerSecond});
    op(kSessChannelsInit, {});
    guest_w32(kSessPlayerTimeout, 5 * kTicksPerSecond);
    guest_w32(kSessPingInterval, kTicksPerSecond / 2);
    guest_w32(kSessKeepaliveTicks, 30 * kTicksPerSecond);
    guest_w32(kNetLogEcho, 0);
    GuestCpuState& c = *guest_running;
    c.eax = text(15, "IPX network");
    call_routine(kXportRegisterIpx, {});
    for (uint32_t handle : {kLinkMutex, kLinkChatMutex, kLinkControlMutex}) {
      guest_w32(handle, call_routine(kThreadCreateMutex, {}));
      if (guest_r32(handle) == 0) return false;
    }
    for (uint32_t k = 0; k < kLinkKindCount; ++k) guest_w32(kLinkKindHandlers + 4 * k, kSyntheticKindHandlers[k]);
    placement_bind_image(link_session_image_bound, link_session_image_bound_count);
    link_session_stand_in_write();
    for (uint32_t i = 0; i < 16; ++i) guest_w8(kLinkAppId + i, static_cast<uint8_t>(0x31 + 5 * i));
    for (uint32_t i = 0; i < 9; ++i) guest_w8(kPlayerName + i, 0);
    guest_string_write(kPlayerName, player.c_str());
    guest_string_write(kLsArtName, "link art");
    guest_string_write(kChatIndent, "   ");
    guest_w32(kMenuScreenBitmap, kLsScreen);
    guest_w32(kLsScreen + 44, kLsScreen + 0x100);
    guest_w16(kMenuPointerVisible, 1);
    guest_w32(kMouseSlotHide2, kLsSlotRoutine);
    guest_w32(kMouseSlotPoll, kLsSlotRoutine);
    for (uint32_t i = 0; i < 4; ++i) {
      guest_w16(kNetPointerX + 2 * i, 320);
      guest_w16(kNetPointerX + 8 + 2 * i, static_cast<uint16_t>(kLsItemY[i]));
    }
    for (uint32_t i = 0; i < 12; ++i) {
      guest_w16(kGamesPointerX + 2 * i, 600);
      guest_w16(kGamesPointerX + 24 + 2 * i, static_cast<uint16_t>(100 + 10 * i));
    }
    guest_w32(kCursorX, 320);
    guest_w32(kCursorY, 70);
    // Enter, Esc and the arrows in the plain key table, the window's key handlers real.
    const std::pair<uint32_t, uint8_t> layout[] = {{0x01, 27},          {0x1C, 13},          {0x39, ' '},
                                                   {0x48, 0x80 | 0x48}, {0x4B, 0x80 | 0x4B}, {0x4D, 0x80 | 0x4D},
                                                   {0x50, 0x80 | 0x50}};
    for (const auto& [scan, code] : layout) guest_w8(kKeyTables + scan, code);
    guest_w32(kKeyRingCapacity, 32);
    c.eax = 0;
    return call_routine(kLinkResetConnections, {}) != 0;
  }

  // The scripted keys, one press at a time: a key goes down once its condition holds and the
  // keys have been up for a few passes (so the screen reading them has armed its keys again), and
  // comes up two passes later.
  void key_step() {
    ++pumps_;
    deliver_keys();
    if (held_ != 0) {
      if (pumps_ - pressed_at_ >= 2 && !released_) {
        host_key_event_push(held_, kKeySourceKeyboard, false);
        released_ = true;
      }
    } else if (!script_.empty() && pumps_ - quiet_since_ >= 4 && script_.front().ready()) {
      held_ = script_.front().vk;
      script_.pop_front();
      host_key_event_push(held_, kKeySourceKeyboard, true);
      pressed_at_ = pumps_;
      released_ = false;
      ++presses_;
    }
    deliver_keys();
  }
  // The guest input pump's key messages to the window's key handlers.
  void deliver_keys() {
    input_guest_pump();
    GuestMessage m{};
    while (emu_message_queue_take(&m)) {
      const uint32_t handler = m.message == kWmKeyDown ? kWndOnKeyDown : m.message == kWmKeyUp ? kWndOnKeyUp : 0;
      if (handler == 0) continue;
      GuestCpuState& c = *guest_running;
      GuestCpuState saved = c;
      c.eax = kDisplayObject;
      c.edx = m.message;
      c.ebx = m.wparam;
      c.ecx = m.lparam;
      call_stdcall(c, handler, kKitEntryAddress, {0});
      c = saved;
      if (m.message == kWmKeyUp && m.wparam == held_) {
        held_ = 0;
        quiet_since_ = pumps_;
      }
    }
  }
  bool page_open() const { return page_bitmaps_ > 0; }
  // The page is open and its opening animation over (it drops keys read before that end): it has
  // drawn the pointer since it opened.
  bool page_ready() const { return page_open() && cursor_draws_ > page_cursor_mark_; }
  bool row_shows(const std::string& name) const {
    for (const std::string& r : rows_)
      if (r == name) return true;
    return false;
  }
  bool panel_shows(const std::string& name) const {
    for (const std::string& p : panel_)
      if (p == name) return true;
    return false;
  }
  static int32_t found_row(const std::string& name) {
    const uint32_t games = guest_r32(kLinkFoundGames + 2);
    for (uint32_t i = 0; games != 0 && i < guest_r16(kLinkFoundGames) && i < kFoundGameSlots; ++i) {
      if (net_text(games + kFoundGameBytes * i + kFgName, 32) == name) return static_cast<int32_t>(i);
    }
    return -1;
  }

  // The chat screen's send of a message typed here: to every machine (a guest's goes to the host
  // only), stored here only where the network-game flag is set.
  void say(const LsLine& line) {
    for (uint32_t i = 0; i < kChatMessageBytes; ++i) guest_w8(kLsMessage + i, 0);
    guest_w16(kLsMessage + kCmKind, kKindChat);
    guest_string_write(kLsMessage + kCmName, net_text(kPlayerName, 8).c_str());
    guest_string_write(kLsMessage + kCmFirst, line.first.c_str());
    if (!line.second.empty()) guest_string_write(kLsMessage + kCmSecond, line.second.c_str());
    GuestCpuState& c = *guest_running;
    c.eax = 0;
    c.edx = kLsMessage;
    c.ebx = kChatMessageBytes;
    call_routine(kLinkSend, {});
    if (guest_r16(rs(kRsNetworkGame)) != 0) {
      c.eax = 0;
      c.edx = kLsMessage;
      call_routine(kAddChatLine, {});
    }
  }
  static bool ring_holds(const std::string& text) {
    for (uint32_t s = 0; s < kChatLineCount; ++s) {
      if (net_text(kChatLines + kChatLineBytes * s, kChatLineBytes).find(text) != std::string::npos) return true;
    }
    return false;
  }
  static void empty_ring() {
    for (uint32_t i = 0; i < kChatLineCount * kChatLineBytes; ++i) guest_w8(kChatLines + i, 0);
    guest_w16(kChatNextSlot, 0);
  }

  bool read_bytes(int from, void* to, size_t n, double seconds) {
    size_t got = 0;
    auto* bytes = static_cast<uint8_t*>(to);
    serve_until(
        [&] {
          const ssize_t r = read(from, bytes + got, n - got);
          if (r > 0) got += static_cast<size_t>(r);
          return got == n || r == 0;
        },
        seconds);
    return got == n;
  }
  // Waits for an order byte on a non-blocking pipe while the program serves.
  char next_order(int orders, double seconds) {
    char order = 0;
    serve_until([&] { return read(orders, &order, 1) >= 0; }, seconds);
    return order;
  }

  std::deque<LsKey> script_;
  std::vector<std::string> rows_, panel_;
  uint32_t held_ = 0, presses_ = 0, made_ = 0, art_loads_ = 0, cursor_draws_ = 0, page_cursor_mark_ = 0;
  int32_t page_bitmaps_ = 0;
  uint64_t pumps_ = 0, pressed_at_ = 0, quiet_since_ = 0;
  bool released_ = false;
  std::chrono::steady_clock::time_point begun_ = std::chrono::steady_clock::now();
};

// The words the screens and the link code leave behind, as one program reports them.
struct LsWords {
  uint32_t result;
  uint16_t network_game, mode, abort, watch_only, local_player;
  uint32_t hosting;
  int16_t racers, watchers, receiver;
  char names[4][9];
};
inline LsWords ls_words(uint32_t result) {
  LsWords w{};
  w.result = result;
  w.network_game = guest_r16(rs(kRsNetworkGame));
  w.mode = guest_r16(kLinkModeWord);
  w.abort = guest_r16(kLinkAbort);
  w.watch_only = guest_r16(kLinkWatchOnly);
  w.hosting = guest_r32(kRaceHosting);
  w.racers = guest_rs16(kLinkPlayerList + kPlRacers);
  w.watchers = guest_rs16(kLinkPlayerList + kPlWatchers);
  w.receiver = guest_rs16(kLinkPlayerList + kPlReceiver);
  for (uint32_t p = 0; p < 4; ++p) {
    std::snprintf(w.names[p], sizeof w.names[p], "%s", net_text(kLinkPlayerList + kPlRacerNames + 9 * p, 8).c_str());
  }
  return w;
}

// The chat ring as one program reports it.
struct LsRing {
  int16_t next_slot;
  char lines[kChatLineCount][kChatLineBytes];
};
inline LsRing ls_ring() {
  LsRing r{};
  r.next_slot = guest_rs16(kChatNextSlot);
  for (uint32_t s = 0; s < kChatLineCount; ++s) {
    std::snprintf(r.lines[s], kChatLineBytes, "%s", net_text(kChatLines + kChatLineBytes * s, kChatLineBytes - 1).c_str());
  }
  return r;
}

// Waits for a forked program to end, killing it after a generous time; true when it ended itself
// with `code`.
inline bool ls_child_ended(pid_t child, int code, double seconds) {
  int status = 0;
  bool ended = false;
  const auto begun = std::chrono::steady_clock::now();
  while (!ended && net_seconds_since(begun) < seconds) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) usleep(50000);
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

}  // namespace link_screens
}  // namespace net_test

#endif  // _WIN32

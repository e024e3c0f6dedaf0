// The chat lines: the real store under the real chat mutex (the emulated kernel's mutexes on the
// guest scheduler), link_send standing in by its contract; messages from an honest and from a
// lying peer.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/flow/flow_config.h"
#include "game/lib/sys/sys_thread.h"
#include "game/link/session/link_session.h"
#include "game/screens/link/link_screens.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"
#include "host/win32/api_binding.h"
#include "host/win32/handles.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/kernel_imports.h"

namespace {

constexpr uint32_t kChatTestMessage = 0x2000000;
constexpr uint32_t kChatTestChannel = 0x50A5DC;  // a channel record: the message came over the link

struct ChatSent {
  uint32_t destination;
  std::vector<uint8_t> bytes;
};

class ChatLinesTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_api_binding_reset();
    emu_handles_reset();
    kit_bind_kernel_imports();
    install_routines(sys_thread_routines, sys_thread_routine_count);
    install_routines(link_screens_routines, link_screens_routine_count);
    sent.clear();
    contract_fake(kLinkSendContract, [this](GuestCpuState& c) {
      ChatSent m{c.eax, {}};
      for (uint32_t i = 0; i < c.ebx; ++i) m.bytes.push_back(guest_r8(c.edx + i));
      sent.push_back(m);
    });
    guest_string_write(kChatIndent, "   ");
    guest_w8(kChatIndent + 3, 0);
  }

  // A message: the name and texts written as given, each field filled to its width with `fill`.
  static void message(const std::string& name, const std::string& first, const std::string& second, uint8_t fill = 0) {
    for (uint32_t i = 0; i < kChatMessageBytes; ++i) guest_w8(kChatTestMessage + i, fill);
    guest_w16(kChatTestMessage + kCmKind, 6);
    auto put = [](uint32_t at, const std::string& s, uint32_t field) {
      for (uint32_t i = 0; i < s.size() && i < field; ++i) guest_w8(at + i, static_cast<uint8_t>(s[i]));
      if (s.size() < field) guest_w8(at + static_cast<uint32_t>(s.size()), 0);
    };
    put(kChatTestMessage + kCmName, name, kCmNameBytes);
    put(kChatTestMessage + kCmFirst, first, kCmTextBytes);
    put(kChatTestMessage + kCmSecond, second, kCmTextBytes);
  }

  // Runs `body` as the first guest thread, with the chat mutex made by the library.
  void in_guest(const std::function<void()>& body) {
    run_guest([&](GuestCpuState&) {
      guest_w32(kLinkChatMutex, call_routine(kThreadCreateMutex));
      body();
    });
  }
  // add_chat_line as the link layer or the chat screen calls it.
  void add(uint32_t relay) {
    (*guest_running).eax = relay;
    (*guest_running).edx = kChatTestMessage;
    (*guest_running).ebx = kChatMessageBytes;
    call_routine(kAddChatLine);
    // The mutex is free again.
    EXPECT_EQ(call_routine(kThreadTryLockMutex, {guest_r32(kLinkChatMutex)}), 1u);
    call_routine(kThreadUnlockMutex, {guest_r32(kLinkChatMutex)});
  }
  static std::string slot(uint32_t i) {
    std::string s;
    const uint32_t at = kChatLines + kChatLineBytes * i;
    for (uint32_t n = 0; n < kChatLineBytes && guest_r8(at + n) != 0; ++n) s.push_back(static_cast<char>(guest_r8(at + n)));
    return s;
  }

  std::vector<ChatSent> sent;
};

TEST_F(ChatLinesTest, AMessageAddsItsNameAndItsOneOrTwoIndentedLines) {
  in_guest([&] {
    struct Case {
      const char* second;
      std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {"ANNA", "   hello"}},
        {"world", {"ANNA", "   hello", "   world"}},
    };
    for (const Case& k : cases) {
      guest_w16(kChatNextSlot, 0);
      guest_w16(kChatRedraw, 0);
      message("ANNA", "hello", k.second);
      add(0);
      for (uint32_t i = 0; i < k.lines.size(); ++i) EXPECT_EQ(slot(i), k.lines[i]) << k.second;
      EXPECT_EQ(guest_r16(kChatNextSlot), k.lines.size());
      EXPECT_EQ(guest_r16(kChatRedraw), 1u);
    }
    EXPECT_TRUE(sent.empty()) << "relay 0 never sends";
  });
}

TEST_F(ChatLinesTest, FromSlotSevenAThreeLineMessageWrapsToSlotZero) {
  in_guest([&] {
    guest_w16(kChatNextSlot, 7);
    message("BO", "", "two");
    add(0);
    EXPECT_EQ(slot(7), "BO");
    EXPECT_EQ(slot(8), "   ") << "an empty first text keeps its line";
    EXPECT_EQ(slot(0), "   two");
    EXPECT_EQ(guest_r16(kChatNextSlot), 1u);
  });
}

TEST_F(ChatLinesTest, OnlyTheHostSendsAReceivedMessageOnAndItSendsItWhole) {
  in_guest([&] {
    message("CARL", "hi", "");
    guest_w16(rs(kRsNetworkGame), 0);
    add(kChatTestChannel);
    EXPECT_TRUE(sent.empty()) << "a machine that joined never sends on";
    guest_w16(rs(kRsNetworkGame), 1);
    add(kChatTestChannel);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destination, 0u) << "to every machine";
    ASSERT_EQ(sent[0].bytes.size(), kChatMessageBytes);
    for (uint32_t i = 0; i < kChatMessageBytes; ++i) ASSERT_EQ(sent[0].bytes[i], guest_r8(kChatTestMessage + i)) << i;
    add(0);
    EXPECT_EQ(sent.size(), 1u) << "the host's own message is not sent again";
  });
}

TEST_F(ChatLinesTest, FieldsWithoutAnEndFromALyingPeerStopAtTheirFieldsEnd) {
  in_guest([&] {
    guest_w16(kChatNextSlot, 0);
    // Every byte of the message is a letter: no field holds its zero.
    message(std::string(9, 'N'), std::string(106, 'a'), std::string(106, 'b'), 'x');
    // Slots filled with a marker, to see that nothing is written past each line's end.
    for (uint32_t i = 0; i < kChatLineBytes * kChatLineCount; ++i) guest_w8(kChatLines + i, '#');
    add(0);
    EXPECT_EQ(slot(0), std::string(8, 'N'));
    EXPECT_EQ(slot(1), "   " + std::string(105, 'a'));
    EXPECT_EQ(slot(2), "   " + std::string(105, 'b'));
    for (uint32_t s = 0; s < 3; ++s) {
      const uint32_t end = static_cast<uint32_t>(slot(s).size());
      EXPECT_EQ(guest_r8(kChatLines + kChatLineBytes * s + end + 1), '#') << "slot " << s << " untouched behind its zero";
    }
    EXPECT_EQ(slot(3).substr(0, 3), "###") << "no fourth line";
    EXPECT_EQ(guest_r16(kChatNextSlot), 3u);
  });
}

}  // namespace

// The store of the last nine chat lines, which every machine keeps: each message adds its
// sender's name and one or two indented text lines, the oldest lines giving way; on the hosting
// machine a message that came over the link is sent on to every machine first.
#include "game/screens/link/link_neighbours.h"
#include "game/screens/link/link_screens.h"

namespace {
constexpr uint32_t kChatLineSelf = kAddChatLine;
constexpr uint32_t kChatIndentBytes = 4;  // the text lies just before the chat screen's pointer table

// Appends the zero-terminated text at `from` to the one at `to`; at most `field` - 1 characters are
// taken, so a text that holds no zero within its field of `field` bytes ends at the field's end.
void chat_append(uint32_t to, uint32_t from, uint32_t field) {
  uint32_t end = 0;
  while (guest_r8(to + end) != 0) ++end;
  for (uint32_t i = 0; i + 1 < field; ++i) {
    const uint8_t ch = guest_r8(from + i);
    if (ch == 0) break;
    guest_w8(to + end++, ch);
  }
  guest_w8(to + end, 0);
}

uint32_t chat_slot_take() {
  int32_t index = guest_rs16(kChatNextSlot);
  if (index < 0 || index >= static_cast<int32_t>(kChatLineCount)) index = 0;
  const uint32_t slot = kChatLines + kChatLineBytes * static_cast<uint32_t>(index);
  guest_w16(kChatNextSlot, static_cast<uint16_t>(index + 1 == static_cast<int32_t>(kChatLineCount) ? 0 : index + 1));
  guest_w8(slot, 0);
  return slot;
}

void chat_text_line(uint32_t text) {
  const uint32_t slot = chat_slot_take();
  chat_append(slot, kChatIndent, kChatIndentBytes);
  chat_append(slot, text, kCmTextBytes);
}
}  // namespace

void add_chat_line(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t relay = c.eax, message = c.edx;
  GuestFrame frame(c, kChatMessageBytes + 1);
  const uint32_t copy = frame.at(0);
  for (uint32_t i = 0; i < kChatMessageBytes; ++i) guest_w8(copy + i, guest_r8(message + i));
  if (guest_r16(rs(kRsNetworkGame)) != 0 && relay != 0) {
    call_regs(c, kLinkSend, kChatLineSelf, 0, copy, kChatMessageBytes);
  }
  const uint32_t mutex = guest_r32(kLinkChatMutex);
  call_args(c, kThreadLockMutex, kChatLineSelf, {mutex});
  const uint32_t name = chat_slot_take();
  chat_append(name, message + kCmName, kCmNameBytes);
  chat_text_line(message + kCmFirst);
  if (guest_r8(message + kCmSecond) != 0) chat_text_line(message + kCmSecond);
  guest_w16(kChatRedraw, 1);
  call_args(c, kThreadUnlockMutex, kChatLineSelf, {mutex});
  ret(c);
}

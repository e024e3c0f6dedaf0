// Session channels' status texts: the sequence keys and list fills of a channel, and the keys of
// the packets on one of its lists, appended to a caller's text. Neither takes a mutex.
#include <cstdint>

#include "game/link/session/sess_chan_neighbours.h"


namespace {
constexpr uint32_t kDescribePieceBytes = 20;
constexpr uint32_t kDescribeKeyBytes = 16;

// The live channel of an endpoint, or 0.
uint32_t describe_channel(uint32_t endpoint) {
  // The null test comes first because the life is read through the endpoint. A life of 0 means the
  // channel is closed or lost, and its block is then left alone.
  if (endpoint == 0 || chan_life(endpoint) == 0) return 0;
  return guest_r32(endpoint + kEpChannel);
}

// Appends the zero-terminated piece to the end of the zero-terminated text.
void describe_append(uint32_t text, uint32_t piece, uint32_t piece_bytes) {
  uint32_t end = text;
  while (guest_r8(end) != 0) {
    ++end;
    guest_loop_tick();
  }
  // Copies up to and including the piece's zero, or piece_bytes bytes at most. The text's own size
  // is not known here, so the caller must provide room for every piece.
  for (uint32_t i = 0; i < piece_bytes; ++i) {
    const uint8_t b = guest_r8(piece + i);
    guest_w8(end + i, b);
    if (b == 0) return;
  }
}

// Formats one value into the small buffer and joins it to the text. The buffer is used again for
// each piece, so it has to be appended before the next one is formatted.
void describe_piece(GuestCpuState& c, uint32_t text, uint32_t buffer, uint32_t bytes, uint32_t format, uint32_t value,
                    uint32_t from) {
  guest_w8(buffer + bytes - 1, 0);
  call_args(c, kRtSprintf, from, {buffer, format, value});
  describe_append(text, buffer, bytes);
}
}  // namespace

// Takes the endpoint and the text. The text must already be zero-terminated, since the pieces go
// behind what it holds; without a live channel it stays unchanged.
void sess_channel_describe(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  const uint32_t text = arg<1>(c);
  const uint32_t ch = describe_channel(endpoint);
  if (ch != 0) {
    GuestFrame local(c, kDescribePieceBytes);
    const uint32_t buffer = local.at(0);
    auto count = [&](uint32_t list) { return chan_list_op(c, kXportListCount, {ch + list}, kSessChannelDescribe); };
    // All eight values are gathered before the first is formatted, and the order of this table is
    // the order in the text: the sending side first, then the receiving side.
    const uint32_t values[][2] = {
        {kChanFmtNextSend, chan_word(ch, kChNextSendKey)},
        {kChanFmtHighestAcked, chan_word(ch, kChHighestAcked)},
        {kChanFmtFreeSend, count(kChFreeSend)},
        {kChanFmtSent, count(kChSent)},
        {kChanFmtNextDeliver, chan_word(ch, kChNextDeliverKey)},
        {kChanFmtNextSlot, chan_word(ch, kChNextSlotKey)},
        {kChanFmtFreeReceive, count(kChFreeReceive)},
        {kChanFmtReceived, count(kChReceived)},
    };
    for (const auto& [format, value] : values) {
      describe_piece(c, text, buffer, kDescribePieceBytes, format, value, kSessChannelDescribe);
    }
  }
  ret(c);
}

// The choice picks the list: 0 for sent packets, 1 for free receive slots, 2 for received packets.
// Another choice, or a channel that is not live, adds nothing.
void sess_channel_list_keys(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  const uint32_t choice = arg<1>(c);
  const uint32_t text = arg<2>(c);
  const uint32_t ch = describe_channel(endpoint);
  constexpr uint32_t kLists[] = {kChSent, kChFreeReceive, kChReceived};
  if (ch != 0 && choice < 3) {
    GuestFrame local(c, kDescribeKeyBytes);
    const uint32_t buffer = local.at(0);
    // Follows the links from slot to slot until a 0 link, so the list must not change during the
    // walk.
    for (uint32_t slot = guest_r32(ch + kLists[choice] + kPacketListHead); slot != 0; slot = guest_r32(slot + kCpLink)) {
      describe_piece(c, text, buffer, kDescribeKeyBytes, kChanFmtKey, guest_r32(slot + kCpKey), kSessChannelListKeys);
      guest_loop_tick();
    }
  }
  ret(c);
}

#pragma once
// The session channels: the SessionChannel block and its packet slots, the frame format, and the
// machinery's internal routines. The public entries are in sess_channel_entries.h. None of these
// routines has an entry address in the program image: they have placed ones, after the entries.
//
// The list visitor, key routine and sequence rule (chan_pump, chan_resend_due, chan_packet_key,
// seq_extend) and the status texts take stack arguments (caller removes). The others take register
// arguments eax, edx, ebx, ecx in the order given (a fifth on the stack, caller removes); they keep
// every register but eax, which holds the answer.
#include <cstdint>

#include "game/link/session/sess_channel_entries.h"
#include "host/runtime/cpu_state.h"
#include "host/runtime/placement.h"

// ---- SessionChannel: a 200-byte header, the packet slots, then the frame buffer ----
constexpr uint32_t kChLink = 0;               // link word of open_channels / lost_channels
constexpr uint32_t kChDescriptor = 4;         // TransportDescriptor
constexpr uint32_t kChEndpoint = 8;           // ChannelEndpoint
constexpr uint32_t kChNumber = 12;            // value of next_channel_number at open
constexpr uint32_t kChFramesReceived = 16;    // valid frames taken in
constexpr uint32_t kChMutex = 20;
constexpr uint32_t kChBusy = 24;              // 1 while a pump pass runs
constexpr uint32_t kChControlSlot = 28;       // the slot for control frames
constexpr uint32_t kChFrameBuffer = 32;
constexpr uint32_t kChFrameBufferSize = 36;
constexpr uint32_t kChFrameBufferFill = 40;
constexpr uint32_t kChChecksumSize = 44;      // 2, or 0
constexpr uint32_t kChMessageSize = 48;
constexpr uint32_t kChSlotCount = 52;         // 2 to the window exponent
constexpr uint32_t kChPollCountdown = 56;
constexpr uint32_t kChAckNow = 60;
constexpr uint32_t kChAckTimer = 64;
constexpr uint32_t kChNextSendKey = 68;
constexpr uint32_t kChHighestAcked = 72;
constexpr uint32_t kChFreeSend = 76;          // PacketList, keyless
constexpr uint32_t kChSent = 104;             // PacketList keyed by chan_packet_key
constexpr uint32_t kChNextDeliverKey = 132;
constexpr uint32_t kChNextSlotKey = 136;
constexpr uint32_t kChFreeReceive = 140;      // PacketList, keyed
constexpr uint32_t kChReceived = 168;         // PacketList, keyed
constexpr uint32_t kChChecksumRoutine = 196;  // crc16, or 0
constexpr uint32_t kChHeaderBytes = 200;

// ---- ChannelPacket: one slot ----
constexpr uint32_t kCpLink = 0;
constexpr uint32_t kCpKey = 4;
constexpr uint32_t kCpCountdown = 8;
constexpr uint32_t kCpFrame = 12;
constexpr uint32_t kCpFixedBytes = 16;  // link, key, countdown and the frame's 4 header bytes

// ---- ChannelFrame: marker, length, sequence or code, acknowledgement, [checksum], payload ----
constexpr uint32_t kFrameMarker = 0xFE;
constexpr uint32_t kFrameHeaderBytes = 4;
constexpr uint32_t kFrameLength = 1;
constexpr uint32_t kFrameSequence = 2;
constexpr uint32_t kFrameAck = 3;
constexpr uint32_t kFrameChecksum = 4;
constexpr uint32_t kFrameCodeAckOnly = 0xFB;
constexpr uint32_t kFrameCodeDisconnect = 0xFF;
constexpr uint32_t kSeqMask = 0x7F;

constexpr uint32_t kChanChecksumBytes = 2;
constexpr uint32_t kChanLeastMessage = 6;
constexpr uint32_t kChanMostMessage = 250;
constexpr uint32_t kChanFrameBufferBase = 254;  // plus the checksum size; doubled for a byte stream
constexpr int32_t kChanLeastExponent = 2;
constexpr int32_t kChanMostExponent = 7;
constexpr uint32_t kChanPacketOverhead = 8;     // a descriptor's packet size must hold message + 8
constexpr uint32_t kChanCloseAttempts = 5;      // disconnect frames tried at close
constexpr uint32_t kChanCloseWaitTicks = 100;   // ticks a close waits for a running pump pass

// ---- internal routines ----
constexpr uint32_t kChanPump = placed_routine(kPlacedCodeSessChannels, 16);         // ch, timer flag; 1
constexpr uint32_t kChanResendDue = placed_routine(kPlacedCodeSessChannels, 17);    // slot, ch
constexpr uint32_t kChanPacketKey = placed_routine(kPlacedCodeSessChannels, 18);    // slot, context; key
constexpr uint32_t kSeqExtend = placed_routine(kPlacedCodeSessChannels, 19);        // reference, low bits, mask
constexpr uint32_t kChanFillPacket = placed_routine(kPlacedCodeSessChannels, 20);   // eax slot, edx ch, ebx message, ecx length
constexpr uint32_t kChanTransmit = placed_routine(kPlacedCodeSessChannels, 21);     // eax slot, edx ch; 1 when sent whole
constexpr uint32_t kChanAckByte = placed_routine(kPlacedCodeSessChannels, 22);      // eax ch; 0..0x7F
// eax checksum routine, edx frame, ebx checksum field, ecx frame length; stack: checksum size
constexpr uint32_t kChanPutSum = placed_routine(kPlacedCodeSessChannels, 23);
constexpr uint32_t kChanCheckSum = placed_routine(kPlacedCodeSessChannels, 24);     // eax ch, edx frame, ebx field, ecx length
constexpr uint32_t kChanSendControl = placed_routine(kPlacedCodeSessChannels, 25);  // eax slot, edx ch, ebx code
constexpr uint32_t kChanNakMissing = placed_routine(kPlacedCodeSessChannels, 26);   // eax first free receive slot or 0, edx ch
constexpr uint32_t kChanReadInput = placed_routine(kPlacedCodeSessChannels, 27);    // eax ch; 1 when a data frame was stored
// eax ch, edx address of the stored-frames counter, ebx buffer position, ecx bytes available; bytes used
constexpr uint32_t kChanParseFrame = placed_routine(kPlacedCodeSessChannels, 28);
constexpr uint32_t kChanHandleAck = placed_routine(kPlacedCodeSessChannels, 29);    // eax ch, edx acknowledgement byte
constexpr uint32_t kChanHandleNak = placed_routine(kPlacedCodeSessChannels, 30);    // eax ch, edx sequence byte
constexpr uint32_t kChanPeerLost = placed_routine(kPlacedCodeSessChannels, 31);     // eax ch; 0 when it was not open
// Status texts: appended to a caller's zero-terminated text.
constexpr uint32_t kSessChannelDescribe = placed_routine(kPlacedCodeSessChannels, 32);   // endpoint, text
constexpr uint32_t kSessChannelListKeys = placed_routine(kPlacedCodeSessChannels, 33);   // endpoint, list choice, text

void sess_channels_init(GuestCpuState& c);
void sess_channels_shutdown(GuestCpuState& c);
void sess_open_channel(GuestCpuState& c);
void sess_close_channel(GuestCpuState& c);
void sess_send(GuestCpuState& c);
void sess_receive_packet(GuestCpuState& c);
void sess_channels_visit(GuestCpuState& c);
void chan_no_op(GuestCpuState& c);
void sess_channels_tick(GuestCpuState& c);

void chan_pump(GuestCpuState& c);
void chan_resend_due(GuestCpuState& c);
void chan_packet_key(GuestCpuState& c);
void seq_extend(GuestCpuState& c);
void chan_fill_packet(GuestCpuState& c);
void chan_transmit(GuestCpuState& c);
void chan_ack_byte(GuestCpuState& c);
void chan_put_sum(GuestCpuState& c);
void chan_check_sum(GuestCpuState& c);
void chan_send_control(GuestCpuState& c);
void chan_nak_missing(GuestCpuState& c);
void chan_read_input(GuestCpuState& c);
void chan_parse_frame(GuestCpuState& c);
void chan_handle_ack(GuestCpuState& c);
void chan_handle_nak(GuestCpuState& c);
void chan_peer_lost(GuestCpuState& c);
void sess_channel_describe(GuestCpuState& c);
void sess_channel_list_keys(GuestCpuState& c);

// The sequence-key rule: the smallest key not below `reference` whose bits under `mask` are `low`.
constexpr uint32_t seq_extend_value(uint32_t reference, uint32_t low, uint32_t mask) {
  const uint32_t k = (reference & ~mask) | low;
  return k < reference ? k + mask + 1 : k;
}

#pragma once
// Packed data: the header every packed buffer starts with, the routines that read its unpacked
// size and hand it to the decoder of its kind, and the decoders.
//
// Header (PackedHeader): byte 0 the kind (bit 0 set: extended header), byte 1 the marker 0xFB (0x32
// is accepted too), then the unpacked size as 24 bits big-endian at bytes 2..4, or, for an extended
// header that the decoder honours, at bytes 5..7. The stream follows the header.
//
// All routines take stack arguments (caller removes them), answer in eax and keep ebx, esi, edi and
// ebp, except unpack_kind_f_expand (register argument eax, no result).
//
// The destination is never given a length: every decoder writes at most the header's unpacked size
// and reads no byte beyond the end of guest memory. Data that would go past either, copy from
// before the destination, or is otherwise impossible, stops the decoder with one "unpack: " log
// line and a result of 0; the bytes decoded until then stay in the destination.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kUnpackSize = 0x4A261C;        // (buffer); unpacked size, 0 when not packed
constexpr uint32_t kUnpackData = 0x4A2520;        // (buffer, destination, fatal); decoder's result
constexpr uint32_t kUnpackDataFatal = 0x4A25EC;   // (buffer, destination): unpack_data, flag set
constexpr uint32_t kUnpackDataTry = 0x4A2604;     // (buffer, destination): unpack_data, flag clear
constexpr uint32_t kUnpackBackref = 0x4A823C;     // (buffer, destination, decode); kind 0x10
constexpr uint32_t kUnpackHuffman = 0x4A83B0;     // (buffer, destination, decode); kinds 0x30-0x34
constexpr uint32_t kUnpackKindF = 0x4A96F4;       // (buffer, destination); kind 0x46, byte pairs
constexpr uint32_t kUnpackKindFExpand = 0x4A96B0; // eax = byte value; writes its expansion
constexpr uint32_t kUnpackKindJ = 0x4A9910;       // (buffer, destination); kind 0x4A, runs

// Game data.
constexpr uint32_t kUnpackSizeUnknownKindMessage = 0x4B6420;  // format; argument the signature
constexpr uint32_t kUnpackDataUnknownKindMessage = 0x4B63FC;  // format; argument the signature
constexpr uint32_t kUnpackKindFFlagsAt = 0x530350;    // word: address of the flag table
constexpr uint32_t kUnpackKindFOutputAt = 0x530340;   // word: output position
constexpr uint32_t kUnpackKindFFirstAt = 0x530344;    // word: address of the first-half table
constexpr uint32_t kUnpackKindFInputAt = 0x530348;    // word: input position
constexpr uint32_t kUnpackKindFSecondAt = 0x53034C;   // word: address of the second-half table
constexpr uint32_t kUnpackKindJHandlers = 0x4A9900;   // four handler addresses, by control >> 6

// The run-length handlers named by that table.
constexpr uint32_t kUnpackKindJLiteralRun = 0x4A99B0;
constexpr uint32_t kUnpackKindJNewFill = 0x4A99C6;
constexpr uint32_t kUnpackKindJRepeatedFill = 0x4A99CE;
constexpr uint32_t kUnpackKindJNibbleRun = 0x4A99E6;

// Marker bytes and signatures.
constexpr uint8_t kPackedMarker = 0xFB;
constexpr uint8_t kPackedMarkerAlt = 0x32;

void unpack_size(GuestCpuState& c);
void unpack_data(GuestCpuState& c);
void unpack_data_fatal(GuestCpuState& c);
void unpack_data_try(GuestCpuState& c);
void unpack_backref(GuestCpuState& c);
void unpack_huffman(GuestCpuState& c);
void unpack_kind_f(GuestCpuState& c);
void unpack_kind_f_expand(GuestCpuState& c);
void unpack_kind_j(GuestCpuState& c);

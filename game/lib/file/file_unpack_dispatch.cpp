/*
 * Sorts packed buffers by their first byte, then either reads the unpacked size from the header or
 * hands the buffer to the decoder of its kind. Without the marker both answers are 0. The fatal
 * and try entries share one dispatcher and differ only in the flag for an unknown kind.
 */
#include "game/lib/file/file_unpack.h"
#include "game/lib/file/file_unpack_neighbours.h"
#include "game/lib/file/file_unpack_internal.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

// Only logs; the decoder still has to return 0 itself. Offsets count the header too: input 0x1005
// in a buffer at 0x1000 is reported as +5.
void unpack_report_damage(uint32_t buffer, uint32_t input, uint32_t destination, uint32_t output,
                          const char* what) {
  host_log("unpack: kind %02X at %08X damaged at input +%u, output +%u: %s", guest_r8(buffer), buffer,
           input - buffer, output - destination, what);
}

namespace {

enum class PackedKind { kNone, kBackref, kHuffman, kPairs, kRuns };

PackedKind packed_kind_of(uint32_t buffer) {
  // Clearing bit 0 folds the extended form into its kind: 0x11 becomes 0x10, 0x47 becomes 0x46.
  switch (guest_r8(buffer) & 0xFEu) {
    case 0x10: return PackedKind::kBackref;
    case 0x30:
    case 0x32:
    case 0x34: return PackedKind::kHuffman;
    case 0x46: return PackedKind::kPairs;
    case 0x4A: return PackedKind::kRuns;
    default: return PackedKind::kNone;
  }
}

}  // namespace

void unpack_size(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t buffer = arg<0>(c);
  if (!unpack_is_marked(buffer)) {
    ret_eax(c, 0);
    return;
  }
  const uint32_t signature = unpack_signature(buffer);
  const bool extended_bit = (guest_r8(buffer) & 1u) != 0;
  uint32_t size = 0;
  switch (packed_kind_of(buffer)) {
    case PackedKind::kBackref:
    case PackedKind::kHuffman: size = unpack_header_size(buffer, extended_bit); break;
    // Bit 0 alone is not enough here: 0x47 followed by the other marker, 0x32, still reads the
    // short header's size.
    case PackedKind::kPairs: size = unpack_header_size(buffer, signature == 0x47FB); break;
    case PackedKind::kRuns: size = unpack_header_size(buffer, false); break;
    case PackedKind::kNone:
      // Returns only while an earlier fatal stop is under way.
      call_args(c, kDiagFatal, kUnpackSize, {kUnpackSizeUnknownKindMessage, signature});
      size = 0;
      break;
  }
  ret_eax(c, size);
}

void unpack_data(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t buffer = arg<0>(c);
  const uint32_t destination = arg<1>(c);
  const uint32_t fatal = arg<2>(c);
  if (!unpack_is_marked(buffer)) {
    ret_eax(c, 0);
    return;
  }
  uint32_t result = 0;
  switch (packed_kind_of(buffer)) {
    case PackedKind::kBackref: result = call_args(c, kUnpackBackref, kUnpackData, {buffer, destination, 1}); break;
    // The trailing 1 asks for decoding; with 0, unpack_huffman returns the size and writes
    // nothing.
    case PackedKind::kHuffman: result = call_args(c, kUnpackHuffman, kUnpackData, {buffer, destination, 1}); break;
    case PackedKind::kPairs: result = call_args(c, kUnpackKindF, kUnpackData, {buffer, destination}); break;
    case PackedKind::kRuns: result = call_args(c, kUnpackKindJ, kUnpackData, {buffer, destination}); break;
    case PackedKind::kNone:
      // With the flag clear an unknown kind gives a plain 0, the same result as an unmarked buffer
      // or damaged data.
      if (fatal != 0) call_args(c, kDiagFatal, kUnpackData, {kUnpackDataUnknownKindMessage, unpack_signature(buffer)});
      result = 0;
      break;
  }
  ret_eax(c, result);
}

void unpack_data_fatal(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t result = call_args(c, kUnpackData, kUnpackDataFatal, {arg<0>(c), arg<1>(c), 1});
  ret_eax(c, result);
}

// The clear flag quiets only the unknown kind; damage is still logged.
void unpack_data_try(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t result = call_args(c, kUnpackData, kUnpackDataTry, {arg<0>(c), arg<1>(c), 0});
  ret_eax(c, result);
}

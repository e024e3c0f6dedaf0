/*
 * Works out the unpacked size of a packed buffer from its header, as the answer for both the size
 * query and the unpacking routine. Both answers first test the marker byte, then let the kind byte
 * choose where the size lies, and read the header straight from guest memory. The cases lay header
 * bytes at a fixed address and push the arguments. The unpacking cases also fake the
 * back-reference decoder, so no data is decoded.
 */
#include "tests/kit/contracts/file_unpack_contracts.h"

#include <gtest/gtest.h>

#include "game/lib/file/file_unpack.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
bool fup_ct_marked(uint32_t buffer) { return guest_r8(buffer + 1) == 0xFB || guest_r8(buffer + 1) == 0x32; }

// The first byte is the most significant: 00 01 2C gives 0x12C, which is 300.
uint32_t fup_ct_size24(uint32_t at) {
  return (uint32_t{guest_r8(at)} << 16) | (uint32_t{guest_r8(at + 1)} << 8) | guest_r8(at + 2);
}

// The header's unpacked size, read where the kind's decoder reads it; 0 for a kind no decoder has.
uint32_t fup_ct_header_size(uint32_t buffer) {
  const uint8_t kind = guest_r8(buffer);
  // In the first four families the low bit of the kind selects the extended header, so 0x10 reads
  // the normal size and 0x11 the extended one.
  bool extended = false;
  switch (kind & 0xFEu) {
    case 0x10:
    case 0x30:
    case 0x32:
    case 0x34: extended = (kind & 1u) != 0; break;
    // An odd kind is not enough here: 0x47 with marker 0x32 still reads the normal size.
    case 0x46: extended = kind == 0x47 && guest_r8(buffer + 1) == 0xFB; break;
    case 0x4A: break;
    default:
      // ADD_FAILURE records the failure without leaving the function, so a value must still be
      // returned.
      ADD_FAILURE() << "a packed buffer of kind 0x" << std::hex << uint32_t{kind} << " that no decoder handles";
      return 0;
  }
  // The extended size sits three bytes further on. For 11 FB 00 01 00 00 02 00 the answer is 512
  // from bytes 5..7, not the 256 in bytes 2..4.
  return fup_ct_size24(buffer + (extended ? 5 : 2));
}
}  // namespace

void unpack_size_answer(GuestCpuState& c) {
  const uint32_t buffer = arg<0>(c);
  c.eax = fup_ct_marked(buffer) ? fup_ct_header_size(buffer) : 0;
}

void unpack_data_answer(GuestCpuState& c) {
  const uint32_t buffer = arg<0>(c);
  c.eax = fup_ct_marked(buffer) ? fup_ct_header_size(buffer) : 0;
}

namespace {
constexpr uint32_t kFupCtBuffer = 0x2A10000;
constexpr uint32_t kFupCtDest = 0x2A11000;

void fup_ct_buffer(std::initializer_list<uint8_t> bytes) {
  uint32_t at = kFupCtBuffer;
  for (const uint8_t b : bytes) guest_w8(at++, b);
}

void fup_ct_size_case(GuestCpuState& c, std::initializer_list<uint8_t> bytes) {
  fup_ct_buffer(bytes);
  push(c, kFupCtBuffer);
}
const ContractCase kUnpackSizeCases[] = {
    {"kind 0x10, a normal header of 256",
     [](GuestCpuState& c) { fup_ct_size_case(c, {0x10, 0xFB, 0x00, 0x01, 0x00, 0x11, 0x22, 0x33}); },
     unpack_size_answer, {}},
    {"kind 0x11, an extended header of 512",
     [](GuestCpuState& c) { fup_ct_size_case(c, {0x11, 0xFB, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00}); },
     unpack_size_answer, {}},
    {"marker 0x32", [](GuestCpuState& c) { fup_ct_size_case(c, {0x30, 0x32, 0x01, 0x02, 0x03}); }, unpack_size_answer,
     {}},
    {"kind 0x47 with 0xFB reads the extended size",
     [](GuestCpuState& c) { fup_ct_size_case(c, {0x47, 0xFB, 0x00, 0x00, 0x09, 0x00, 0x00, 0x40}); },
     unpack_size_answer, {}},
    {"kind 0x4B reads the normal size",
     [](GuestCpuState& c) { fup_ct_size_case(c, {0x4B, 0xFB, 0x00, 0x00, 0x09, 0x00, 0x00, 0x40}); },
     unpack_size_answer, {}},
    {"a text: not packed, 0", [](GuestCpuState& c) { fup_ct_size_case(c, {'T', 'e', 'x', 't', 0}); },
     unpack_size_answer, {}},
};

// The buffer, destination and fatal flag on the stack; the back-reference decoder stands in,
// answering the header's size as a whole decode does.
void fup_ct_data_case(GuestCpuState& c, std::initializer_list<uint8_t> bytes) {
  fup_ct_buffer(bytes);
  // The buffer must be written first, because this reads the size back from it. It reads the
  // normal position, so a case with an extended header would need a different value here.
  fake_routine(kUnpackBackref).eax = fup_ct_size24(kFupCtBuffer + 2);
  // Pushed last to first, which leaves the buffer as argument 0, where the answer looks for it.
  push(c, 1);
  push(c, kFupCtDest);
  push(c, kFupCtBuffer);
}
const ContractCase kUnpackDataCases[] = {
    {"kind 0x10 decoded whole: 300",
     [](GuestCpuState& c) { fup_ct_data_case(c, {0x10, 0xFB, 0x00, 0x01, 0x2C, 0x00}); }, unpack_data_answer, {}},
    {"not packed: 0", [](GuestCpuState& c) { fup_ct_data_case(c, {'B', 'M', 0, 0, 0, 0}); }, unpack_data_answer, {}},
};
}  // namespace

const RoutineContract kUnpackSizeContract = {kUnpackSize, "unpack_size", kCtCalleeSaved, kCtEax, 0, kUnpackSizeCases,
                                             sizeof kUnpackSizeCases / sizeof kUnpackSizeCases[0]};
const RoutineContract kUnpackDataContract = {kUnpackData, "unpack_data", kCtCalleeSaved, kCtEax, 0, kUnpackDataCases,
                                             sizeof kUnpackDataCases / sizeof kUnpackDataCases[0]};

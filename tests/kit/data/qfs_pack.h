#pragma once
// An encoder of the track module's LZ-packed format, written from the format: a header (two
// signature bytes, three more when bit 0 of the first is set, then the 24-bit big-endian
// unpacked size) and commands of literals and back-references, ending in an end command.
#include <cstdint>
#include <string>

struct QfsPackOptions {
  bool extended_header = false;  // bit 0 of the first byte: three skipped header bytes
  uint32_t max_distance = 131072;  // how far back a reference may reach (1..131,072)
  uint32_t max_length = 1028;      // the longest reference to emit (3..1,028)
  bool references = true;          // false: literals only
};

// Packs `data` (at most 0xFFFFFF bytes).
std::string qfs_pack(const std::string& data, const QfsPackOptions& options = {});

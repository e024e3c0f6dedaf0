#pragma once
// Movie files: chunks of an 8-byte head (four id characters, then the chunk length with the head
// included) and their contents. Key frames ("kVGT"): u16 width, u16 height, u16 kept value, u16
// palette entries, a flags dword (bit 0: raw pixels), the palette (3 bytes an entry), then the
// pixels raw or packed. Delta frames ("fVGT"): u16 M vectors, u16 R raw blocks, u16 F 4-colour
// blocks, u16 K index bits, a dword not read, then M motion vectors as 2M signed 10-bit values
// (x, y) rounded up to whole dwords, R raw 4x4 blocks of 16 bytes, F 4-colour blocks (four colours
// and four bytes of 2-bit indices, the last byte giving the first row), and one K-bit index per
// 4x4 block of the picture, all bit streams little-endian from bit 0 of the first byte. Index
// values below M move a block of the previous picture by that vector; M.. are the raw blocks, then
// the 4-colour blocks.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

struct TgvKeySpec {
  uint32_t width = 0, height = 0;
  uint32_t kept = 0;             // the u16 at +12
  std::vector<uint8_t> palette;  // 3 bytes an entry
  std::vector<uint8_t> pixels;   // width x height
  bool raw = true;               // false: packed with the kit's packer
  bool reversed_id = false;      // "TGVk"
};

struct TgvDeltaSpec {
  std::vector<std::pair<int32_t, int32_t>> vectors;  // (x, y), -512..511
  std::vector<std::array<uint8_t, 16>> raw_blocks;
  std::vector<std::array<uint8_t, 8>> colour_blocks;
  uint32_t index_bits = 0;        // K
  std::vector<uint32_t> indices;  // one per block (none when K is 0)
  bool reversed_id = false;       // "TGVf"
};

std::vector<uint8_t> tgv_key_chunk(const TgvKeySpec& spec);
std::vector<uint8_t> tgv_delta_chunk(const TgvDeltaSpec& spec);

// A lossless delta frame that turns `previous` into `next` (both width x height): each block is
// moved by the first of `candidates` that reproduces it exactly from inside the previous
// picture, else given as a 4-colour block when it has at most four colours, else as a raw block.
TgvDeltaSpec tgv_encode_delta(const std::vector<uint8_t>& previous, const std::vector<uint8_t>& next, uint32_t width,
                              uint32_t height, const std::vector<std::pair<int32_t, int32_t>>& candidates);

// The 8 bytes of a 4-colour block for 16 pixels of at most four colours.
std::array<uint8_t, 8> tgv_colour_block(const std::array<uint8_t, 16>& pixels);

// Little-endian bit stream of `values`, each `bits` wide (the low bits of each value).
std::vector<uint8_t> tgv_bit_stream(const std::vector<uint32_t>& values, uint32_t bits);

// A plain reading of a movie file's picture chunks, written from the format above without the
// game's decoder: every key frame (raw pixels only) and delta frame in file order turned into the
// whole picture it leaves, with the palette in force (3 bytes an entry, 256 entries). Other chunks
// are passed over. `ok` is false on a packed key frame, a delta before any key frame or a chunk
// that does not fit its file.
struct TgvReferenceMovie {
  uint32_t width = 0, height = 0;
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<std::vector<uint8_t>> palettes;  // one per picture
  bool ok = true;
};
TgvReferenceMovie tgv_reference_decode(const std::vector<uint8_t>& file);

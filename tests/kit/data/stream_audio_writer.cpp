/*
 * Builds streamed-audio files in memory: one helper puts the head on every kind of block, and the
 * whole-file builder joins finished blocks end to end.
 */
#include "tests/kit/data/stream_audio_writer.h"

#include <cstring>

namespace {

std::vector<uint8_t> block(const char* id, const std::vector<uint8_t>& contents) {
  std::vector<uint8_t> b(8);
  // Takes exactly four characters, leaving out the literal's terminating zero.
  std::memcpy(b.data(), id, 4);
  const uint32_t length = static_cast<uint32_t>(8 + contents.size());
  // Low byte first whatever the host's byte order: a loop block's 4 bytes of contents give length
  // 12, stored as 0C 00 00 00.
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  b.insert(b.end(), contents.begin(), contents.end());
  return b;
}

}  // namespace

std::vector<uint8_t> stream_header_block(const SampleSpec& spec) {
  std::vector<uint8_t> contents = sample_header_bytes(spec, 0);
  contents.insert(contents.end(), spec.data.begin(), spec.data.end());
  return block("1SNh", contents);
}

std::vector<uint8_t> stream_data_block(const std::vector<uint8_t>& data) { return block("1SNd", data); }

std::vector<uint8_t> stream_loop_block(uint32_t value) {
  std::vector<uint8_t> v(4);
  for (int i = 0; i < 4; ++i) v[i] = static_cast<uint8_t>(value >> (8 * i));
  return block("1SNl", v);
}

std::vector<uint8_t> stream_end_block(const std::vector<uint8_t>& contents) { return block("1SNe", contents); }

std::vector<uint8_t> stream_audio_file(const SampleSpec& header, const std::vector<std::vector<uint8_t>>& pieces) {
  std::vector<uint8_t> file = stream_header_block(header);
  // Pieces keep their order, and an empty one still gives a bare 8-byte block; no loop block is
  // added here.
  for (const std::vector<uint8_t>& p : pieces) {
    const std::vector<uint8_t> b = stream_data_block(p);
    file.insert(file.end(), b.begin(), b.end());
  }
  const std::vector<uint8_t> e = stream_end_block();
  file.insert(file.end(), e.begin(), e.end());
  return file;
}

#pragma once
// Streamed-audio files: a sequence of blocks, each an 8-byte head (four id characters in file
// order, then the block length with the head included) and its contents: "1SNh" a 32-byte QXCS
// sample header and the first sample data, "1SNd" sample data, "1SNl" a loop value, "1SNe" the end.
#include <cstdint>
#include <vector>

#include "tests/kit/data/sound_bank_writer.h"

// A header block: the sample header of `spec` (its data offset 0) and spec.data after it.
std::vector<uint8_t> stream_header_block(const SampleSpec& spec);
std::vector<uint8_t> stream_data_block(const std::vector<uint8_t>& data);
std::vector<uint8_t> stream_loop_block(uint32_t value);
std::vector<uint8_t> stream_end_block(const std::vector<uint8_t>& contents = {});

// A whole streamed-audio file: the header block, one data block per piece, the end block.
std::vector<uint8_t> stream_audio_file(const SampleSpec& header, const std::vector<std::vector<uint8_t>>& pieces);

#pragma once
// The Rudir Eredivo road-edge lamps: the road-edge texture (shape "01A0", 71 x 143, 8-bit) of the
// track file the race reads gets its upper rows mirrored from the rows below and a lamp painted
// over them, on the way into the game; the file itself is only read.
#include <cstdint>

constexpr uint32_t kLampImageWidth = 71;
constexpr uint32_t kLampImageHeight = 143;
constexpr uint32_t kLampImageBytes = kLampImageWidth * kLampImageHeight;  // 10153

// Called for every file opened for reading, with the normalised path the game asked for and the
// host path opened. 1 when reads of this file are to pass through extra_track_texture_overlay: the
// Rudir Eredivo race reads its road file and the lamp block is ready (found and composed on the
// first such open of the run; a file of another layout is reported once and never marked).
int extra_track_texture_open(const char* normalised, const char* host_path);

// After a read of `count` bytes at file position `position` into guest memory at `buffer`:
// puts the composed bytes over the part of the read that covers the lamp block.
void extra_track_texture_overlay(int64_t position, uint32_t buffer, uint32_t count);

// The file offset of the lamp block's pixels: -1 not tried yet, -2 another layout.
int64_t extra_track_texture_offset();
// The composed block (kLampImageBytes), valid when the offset is 0 or more.
const uint8_t* extra_track_texture_pixels();
// Tests: back to not tried.
void extra_track_texture_reset();

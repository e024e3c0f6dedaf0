#pragma once
// The audio stream: one streamed sound at a time (the front-end music or a movie's soundtrack),
// played in place from the streaming reader's blocks. Accepted blocks form a list through their
// first dword (the id is overwritten by the link); one voice of kind 2 plays along the list, and
// every block it leaves goes back to the reader (marked -2).
//
// Register arguments in eax (and edx); results in eax; every other register is kept except by
// snd_stream_next_block (ecx and edx not kept).
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kSndStreamOpen = 0x48DE54;          // eax = reader channel
constexpr uint32_t kSndStreamOpenVolume = 0x48DE9C;    // eax = reader channel, edx = volume
constexpr uint32_t kSndStreamFeedBlock = 0x48DF3C;     // eax = block; 0 taken, -1 refused
constexpr uint32_t kSndStreamStart = 0x48DEDC;         // eax = sound id or -1
constexpr uint32_t kSndStreamQuery = 0x48E054;         // eax = mode 0 bytes, 1 frames, 2 seconds 16.16
constexpr uint32_t kSndStreamState = 0x48E104;         // eax = blocks advanced, -1 without a stream
constexpr uint32_t kSndStreamActive = 0x48E008;        // eax = 1 when a stream was opened
constexpr uint32_t kSndStreamNextBlock = 0x48DDA8;     // stack: &data address, &frame count
constexpr uint32_t kSndStreamFlush = 0x48E018;         // gives the list back to the reader
constexpr uint32_t kSndStreamTakeHeader = 0x48DB70;    // eax = header block
constexpr uint32_t kSndStreamAppendBlock = 0x48DCEC;   // eax = block
constexpr uint32_t kSndStreamTakeLoopBlock = 0x48DD34; // eax = block
constexpr uint32_t kSndStreamTakeEndBlock = 0x48DD64;  // eax = block

// AudioStream.
constexpr uint32_t kSndStreamStateWord = 0x4C7968;  // 0 none, 3 opened, 2 playing, 1 ended
constexpr uint32_t kSndStreamVoice = 0x4C796C;      // voice 0..15, -1 until the header
constexpr uint32_t kSndStreamFrameBytes = 0x4C7970;
constexpr uint32_t kSndStreamRate = 0x4C7974;
constexpr uint32_t kSndStreamVolume = 0x4C7978;
constexpr uint32_t kSndStreamChannel = 0x4C797C;    // the reader channel delivering the blocks
constexpr uint32_t kSndStreamHeader = 0x4C7980;     // the QXCS header (header block + 8)
constexpr uint32_t kSndStreamAdvanced = 0x4C7984;   // blocks the mixer has moved on
constexpr uint32_t kSndStreamFactor = 0x4C7988;     // 4 for compressed streams, else 1
constexpr uint32_t kSndStreamTail = 0x52EEC8;
constexpr uint32_t kSndStreamSoundId = 0x52EECC;
constexpr uint32_t kSndStreamHead = 0x52EED0;

constexpr int32_t kSndStreamNone = 0;
constexpr int32_t kSndStreamEnded = 1;
constexpr int32_t kSndStreamPlaying = 2;
constexpr int32_t kSndStreamOpened = 3;

// Block ids (little-endian dwords of "1SNh", "1SNd", "1SNl", "1SNe") and link words.
constexpr uint32_t kStreamBlockHeader = 0x684E5331;
constexpr uint32_t kStreamBlockData = 0x644E5331;
constexpr uint32_t kStreamBlockLoop = 0x6C4E5331;
constexpr uint32_t kStreamBlockEnd = 0x654E5331;
constexpr uint32_t kStreamLinkLast = 0;
constexpr uint32_t kStreamLinkEnd = 0xFFFFFFFF;
constexpr uint32_t kStreamLinkReleased = 0xFFFFFFFE;
constexpr uint32_t kStreamHeaderDataOffset = 40;  // header block: head, QXCS header, then data

// Values of a block address: below this or above kStreamBlockHighest are reader markers.
constexpr uint32_t kStreamBlockLowest = 0x10000;
constexpr uint32_t kStreamBlockHighest = 0xFFFFFFC;

void snd_stream_open(GuestCpuState& c);
void snd_stream_open_volume(GuestCpuState& c);
void snd_stream_feed_block(GuestCpuState& c);
void snd_stream_start(GuestCpuState& c);
void snd_stream_query(GuestCpuState& c);
void snd_stream_state(GuestCpuState& c);
void snd_stream_active(GuestCpuState& c);
void snd_stream_next_block(GuestCpuState& c);
void snd_stream_flush(GuestCpuState& c);
void snd_stream_take_header(GuestCpuState& c);
void snd_stream_append_block(GuestCpuState& c);
void snd_stream_take_loop_block(GuestCpuState& c);
void snd_stream_take_end_block(GuestCpuState& c);

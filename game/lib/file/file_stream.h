#pragma once
// The streaming reader: a background guest thread that keeps one data file flowing into a ring
// buffer (the main ring, inside the control block) and side rings (channels), cut at the file's
// own blocks, while consumers take complete chunks one at a time and give them back.
//
// Stack routines take their arguments on the guest stack (removed by the caller), answer in eax
// and keep ebx, esi, edi and ebp. The ring measuring routines take the ring header in eax and
// keep every other register.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Control block, requests and the reader thread.
constexpr uint32_t kStreamInit = 0x48A4D4;           // memory, total size, read size, bad-block flag
constexpr uint32_t kStreamInitTolerant = 0x48A5E8;   // memory, total size, read size
constexpr uint32_t kStreamInitStrict = 0x48A604;     // memory, total size, read size
constexpr uint32_t kStreamCreate = 0x48A620;         // ring size, read size, allocation flags, bad-block flag
constexpr uint32_t kStreamCreateTolerant = 0x48A658; // ring size, read size, allocation flags
constexpr uint32_t kStreamStartReader = 0x48A674;    // ring size, read size, allocation flags
constexpr uint32_t kStreamShutdown = 0x48A8BC;       // stream
constexpr uint32_t kStreamQueueRequest = 0x48A9F4;   // stream, name, kind, value, start flag
constexpr uint32_t kStreamQueueFile = 0x48AA78;      // stream, name
constexpr uint32_t kStreamAppendFile = 0x48AA94;     // stream, name
constexpr uint32_t kStreamResetFile = 0x48AAB0;      // stream, name
constexpr uint32_t kStreamQueueSeek = 0x48AB4C;      // stream, offset
constexpr uint32_t kStreamAppendSeek = 0x48AB6C;     // stream, offset
constexpr uint32_t kStreamResetSeek = 0x48AB8C;      // stream, offset
constexpr uint32_t kStreamThread = 0x48AD40;         // thread routine
constexpr uint32_t kStreamTakeRequest = 0x48BF6C;    // none; eax = slot, edx = control block

// Channels and chunk hand-over.
constexpr uint32_t kStreamCloseChannel = 0x48A92C;   // handle (the stream or a channel)
constexpr uint32_t kStreamInitChannel = 0x48AC14;    // memory, filter value, filter mask, total size
constexpr uint32_t kStreamOpenChannel = 0x48ACC4;    // filter value, filter mask, ring size, allocation flags
constexpr uint32_t kStreamReclaim = 0x48BC28;        // eax = ring
constexpr uint32_t kStreamFreeAtWrite = 0x48BC94;    // eax = ring; eax = bytes
constexpr uint32_t kStreamSpaceToEnd = 0x48BCD4;     // eax = ring; eax = bytes
constexpr uint32_t kStreamFreeAtStart = 0x48BCE4;    // eax = ring; eax = bytes
constexpr uint32_t kStreamNextChunk = 0x48BCFC;      // handle; eax = chunk, 0, -1 or -2
constexpr uint32_t kStreamReleaseChunk = 0x48BDE8;   // handle (ignored), chunk; eax = chunk
constexpr uint32_t kStreamBytesReady = 0x48BDF4;     // handle; eax = bytes
constexpr uint32_t kStreamBytesHeld = 0x48BE44;      // handle; eax = bytes

// Globals.
constexpr uint32_t kStreamPointer = 0x52EE54;  // the control block of the stream
constexpr uint32_t kStreamCursor = 0x52EE50;   // the reader's ring cursor

// Game data: block names and messages.
constexpr uint32_t kStreamBlockName = 0x4B44E8;       // name of the stream's memory block
constexpr uint32_t kStreamChannelName = 0x4B4580;     // name of a channel's memory block
constexpr uint32_t kStreamSeekName = 0x4B457C;        // the name text of a seek request
constexpr uint32_t kMsgStreamThreadFailed = 0x4B44A8; // no values
constexpr uint32_t kMsgStreamNoChannel = 0x4B455C;    // no values
constexpr uint32_t kMsgStreamBadBlock = 0x4B458C;     // length, ring size
constexpr uint32_t kMsgStreamNoSlot = 0x4B45C0;       // no values

// Ring header (StreamChannel; the first 176 bytes of the control block too).
constexpr uint32_t kRingStart = 0x00;
constexpr uint32_t kRingEnd = 0x04;
constexpr uint32_t kRingWrite = 0x08;
constexpr uint32_t kRingCommitted = 0x0C;
constexpr uint32_t kRingRead = 0x10;
constexpr uint32_t kRingReclaim = 0x14;
constexpr uint32_t kRingState = 0x1C;
constexpr uint32_t kRingUnused24 = 0x24;
constexpr uint32_t kRingSize = 0x38;
constexpr uint32_t kRingReadSize = 0x3C;
constexpr uint32_t kRingUnparsed = 0x48;
constexpr uint32_t kRingDataEnd = 0x50;
constexpr uint32_t kRingFilePosition = 0x58;
constexpr uint32_t kRingFilterValue = 0x64;
constexpr uint32_t kRingFilterMask = 0x68;
constexpr uint32_t kRingNext = 0x6C;
constexpr uint32_t kRingMutex = 0xA0;
constexpr uint32_t kChannelHeaderBytes = 0xB0;

// StreamControl, beyond the ring header's fields.
constexpr uint32_t kStreamFile = 0x18;
constexpr uint32_t kStreamCommand = 0x20;
constexpr uint32_t kStreamBadBlockFlag = 0x28;
constexpr uint32_t kStreamUnused2C = 0x2C;
constexpr uint32_t kStreamUnused30 = 0x30;
constexpr uint32_t kStreamUnused34 = 0x34;
constexpr uint32_t kStreamMissing = 0x40;
constexpr uint32_t kStreamBlockLength = 0x44;
constexpr uint32_t kStreamDataStart = 0x4C;
constexpr uint32_t kStreamFileSize = 0x54;
constexpr uint32_t kStreamRestart = 0x5C;
constexpr uint32_t kStreamFreeList = 0x70;
constexpr uint32_t kStreamQueueHead = 0x74;
constexpr uint32_t kStreamQueueTail = 0x78;
constexpr uint32_t kStreamTaken = 0x7C;
constexpr uint32_t kStreamThreadRecord = 0x80;
constexpr uint32_t kStreamUnitsPerRead = 0x94;
constexpr uint32_t kStreamStartEvent = 0x98;
constexpr uint32_t kStreamWakeEvent = 0x9C;
constexpr uint32_t kStreamSkip = 0xA4;
constexpr uint32_t kStreamSlots = 0xB0;
constexpr uint32_t kStreamControlBytes = 0x590;

// StreamRequest, 155 bytes packed, eight slots.
constexpr uint32_t kRequestName = 0x00;
constexpr uint32_t kRequestNameBytes = 143;
constexpr uint32_t kRequestValue = 0x8F;
constexpr uint32_t kRequestKind = 0x93;
constexpr uint32_t kRequestNext = 0x97;
constexpr uint32_t kRequestBytes = 155;
constexpr uint32_t kRequestSlotCount = 8;

// Reader states (and request kinds) and commands.
constexpr int32_t kStreamStateOpen = 1;
constexpr int32_t kStreamStateRestart = 2;
constexpr int32_t kStreamStateBlock = 3;
constexpr int32_t kStreamStateTake = 7;
constexpr int32_t kStreamStateStop = 8;
constexpr int32_t kStreamStateEmpty = 11;
constexpr int32_t kStreamStateOpenEmpty = 13;
constexpr int32_t kStreamStateBad = 14;
constexpr int32_t kStreamStateContinue = 16;
constexpr int32_t kStreamStateAppend = 17;
constexpr int32_t kStreamCommandNone = 0;
constexpr int32_t kStreamCommandStop = 8;
constexpr int32_t kStreamCommandServe = 15;

// StreamChunk: tag, length (with the 8-byte header), data.
constexpr uint32_t kChunkTag = 0;
constexpr uint32_t kChunkLength = 4;
constexpr uint32_t kChunkHeaderBytes = 8;
constexpr uint32_t kChunkWrapMark = 0xFFFFFFFF;
constexpr uint32_t kChunkReleased = 0xFFFFFFFE;
constexpr uint32_t kChunkEndMarker = 0xFFFFFFFD;
constexpr uint32_t kChunkEndOfFile = 0x6C454353;  // "SCEl"

void stream_init(GuestCpuState& c);
void stream_init_tolerant(GuestCpuState& c);
void stream_init_strict(GuestCpuState& c);
void stream_create(GuestCpuState& c);
void stream_create_tolerant(GuestCpuState& c);
void stream_start_reader(GuestCpuState& c);
void stream_shutdown(GuestCpuState& c);
void stream_queue_request(GuestCpuState& c);
void stream_queue_file(GuestCpuState& c);
void stream_append_file(GuestCpuState& c);
void stream_reset_file(GuestCpuState& c);
void stream_queue_seek(GuestCpuState& c);
void stream_append_seek(GuestCpuState& c);
void stream_reset_seek(GuestCpuState& c);
void stream_thread(GuestCpuState& c);
void stream_take_request(GuestCpuState& c);

void stream_close_channel(GuestCpuState& c);
void stream_init_channel(GuestCpuState& c);
void stream_open_channel(GuestCpuState& c);
void stream_reclaim(GuestCpuState& c);
void stream_free_at_write(GuestCpuState& c);
void stream_space_to_end(GuestCpuState& c);
void stream_free_at_start(GuestCpuState& c);
void stream_next_chunk(GuestCpuState& c);
void stream_release_chunk(GuestCpuState& c);
void stream_bytes_ready(GuestCpuState& c);
void stream_bytes_held(GuestCpuState& c);

#pragma once
// The records of a track file and their images in memory: the fixed-size header that holds the
// road (chunk offsets, nodes, per-chunk speeds), the road node, the "TRKD" chunk record, the
// track-side object and object type records, and the decoded chunk slot of the streaming ring.
// Other subsystems (car simulation, race control, camera) read these offsets directly.
#include <cstdint>

// TrackHeader: 90,652 bytes; room for 600 chunks of four nodes.
constexpr uint32_t kTrackHeaderBytes = 90652;
constexpr uint32_t kTrackMaxChunks = 600;
constexpr uint32_t kTrackMaxNodes = 2400;
constexpr uint32_t kThCircuitChunks = 4;     // int16; 0 = open road, else a power of two
constexpr uint32_t kThOpenRoadChunks = 6;    // int16
constexpr uint32_t kThFirstAngleA = 24;      // int16, copied into the first node at open
constexpr uint32_t kThFirstHeading = 32;     // int16, copied into the first node at open
constexpr uint32_t kThRecordBlockBytes = 36;  // int32
constexpr uint32_t kThArtVariant = 40;       // int16
constexpr uint32_t kThChunkOffsets = 44;     // 600 x uint32, from the start of the record block
constexpr uint32_t kThNodes = 2444;          // 2400 x TrackNode
constexpr uint32_t kThChunkSpeeds = 88844;   // 600 x 3 bytes
constexpr uint32_t kThFirstObject = 90644;   // uint32, in 16-byte units of the object block body
constexpr uint32_t kThHitObjects = 90648;    // uint32, size of the hit-flag array

// TrackNode: 36 bytes, four to a chunk (node n belongs to chunk n / 4).
constexpr uint32_t kTrackNodeBytes = 36;
constexpr uint32_t kTnCameraByte0 = 0;   // uint8, read by the camera update
constexpr uint32_t kTnCameraByte1 = 1;   // uint8, read by the camera update
constexpr uint32_t kTnLeftSide = 2;      // uint8, 1/8 world unit
constexpr uint32_t kTnRightSide = 3;     // uint8, 1/8 world unit
constexpr uint32_t kTnLanes = 4;         // uint8: lanes on the negative side (high nibble), positive (low, 0..3)
constexpr uint32_t kTrackLaneRows = 4;   // rows of the lane width table, by the low nibble
constexpr uint32_t kTnRoadClass = 7;     // uint8, 0..19
constexpr uint32_t kTnX = 8;             // int32, 16.16
constexpr uint32_t kTnY = 12;            // int32, 16.16 (height)
constexpr uint32_t kTnZ = 16;            // int32, 16.16
constexpr uint32_t kTnAngleA = 20;       // int16, slope (0x4000 = full turn)
constexpr uint32_t kTnAngleB = 22;       // int16, bank
constexpr uint32_t kTnHeading = 24;      // int16
constexpr uint32_t kTnDriverFlags = 26;  // uint8, bit 0 read by the computer drivers
constexpr uint32_t kTnSideX = 28;        // int16 x3: a side vector read by the camera update
constexpr uint32_t kTnSideY = 30;
constexpr uint32_t kTnSideZ = 32;

// ChunkRecord: 288 bytes at record block + the chunk's offset.
constexpr uint32_t kChunkRecordBytes = 288;
constexpr uint32_t kTrackChunkTag = 0x444B5254;  // "TRKD"
constexpr uint32_t kCrTag = 0;
constexpr uint32_t kCrAttributes = 12;      // 12 bytes, copied to the slot unchanged
constexpr uint32_t kChunkAttributeBytes = 12;
constexpr uint32_t kCrSections = 24;        // 4 cross-sections of 11 int16 triples
constexpr uint32_t kCrSectionBytes = 66;
constexpr uint32_t kCrPointBytes = 6;
constexpr uint32_t kChunkBodyBytes = kChunkRecordBytes - 12;  // what the decoder copies (276)
constexpr uint32_t kSectionPoints = 11;
constexpr uint32_t kChunkPoints = 44;

// ChunkSlot: 540 bytes, 128 of them in the ChunkRing.
constexpr uint32_t kChunkSlotBytes = 540;
constexpr uint32_t kRingSlots = 128;
constexpr uint32_t kChunkRingBytes = kChunkSlotBytes * kRingSlots;  // 69,120
constexpr uint32_t kCsAttributes = 0;
constexpr uint32_t kCsPoints = 12;  // 44 x (x, y, z) int32
constexpr uint32_t kCsPointBytes = 12;

// Object block: a 12-byte header (total size at +4), then TrackObjectType and TrackObject records.
constexpr uint32_t kObjectBlockHeaderBytes = 12;
constexpr uint32_t kObHeaderSize = 4;
constexpr uint32_t kTrackObjectTypeBytes = 16;
constexpr uint32_t kTotForm = 1;        // uint8: 1 one point, 6 two quads, else one quad
constexpr uint32_t kTotWidth = 4;       // int32 16.16
constexpr uint32_t kTotWidth2 = 8;      // int32 16.16, form 6
constexpr uint32_t kTotHeight = 12;     // int32 16.16
constexpr uint32_t kTrackObjectBytes = 16;
constexpr uint32_t kToNode = 0;         // int32, ascending; -1 ends the list
constexpr uint32_t kToType = 4;         // uint8
constexpr uint32_t kToTurn = 5;         // uint8, 1/256 turn
constexpr uint32_t kToDrawOrder = 8;    // uint8
constexpr uint32_t kToOffsetX = 10;     // int16 x3, 1/256 world unit
constexpr uint32_t kToOffsetY = 12;
constexpr uint32_t kToOffsetZ = 14;
constexpr uint32_t kTrackMaxObjects = 1000;

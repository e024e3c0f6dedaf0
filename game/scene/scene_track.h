#pragma once
// The track module: the track file read whole at race start, the ring of decoded chunks that
// follows the camera, the node search, the camera placement at a node, and the module's own
// unpacker of LZ-packed data.
//
// Register arguments (eax, edx, ebx, ecx), result in eax; ebx, esi, edi and ebp kept, except where
// a routine's comment says otherwise.
#include <cstdint>

#include "game/scene/scene_track_records.h"
#include "host/runtime/cpu_state.h"

// Entry addresses.
constexpr uint32_t kDecompressQfs = 0x43DDCC;         // eax = packed, ebx = dest, edx = count word or 0
constexpr uint32_t kOpenTrack = 0x43E4E0;             // eax = track name
constexpr uint32_t kTrackClose = 0x43E8BC;
constexpr uint32_t kTrackWaitChunk = 0x43E244;        // eax = chunk
constexpr uint32_t kTrackStreamWindow = 0x43E300;     // eax = the camera's chunk
constexpr uint32_t kTrackDecodeChunk = 0x43DFD0;      // eax = chunk, edx = slot
constexpr uint32_t kTrackChunkSlot = 0x43E95C;        // eax = chunk; eax = slot
constexpr uint32_t kTrackChunkSlotAlt = 0x43E988;     // the same body
constexpr uint32_t kTrackSetName = 0x43E9B4;          // eax = name
constexpr uint32_t kTrackResetCachedChunks = 0x43F51C;
constexpr uint32_t kTrackCopyChunkHeader = 0x43E210;  // eax = chunk, edx = buffer; eax = 1
constexpr uint32_t kTrackCountObjects = 0x43DC70;
constexpr uint32_t kTrackFileOpen = 0x43DCA4;         // eax = file name
constexpr uint32_t kTrackFileClose = 0x43DD20;
constexpr uint32_t kTrackRead = 0x43DD50;             // eax = buffer, edx = count; eax = 0 or -1
constexpr uint32_t kTrackReadRecordHeader = 0x43DD90;  // eax = buffer
constexpr uint32_t kTrackSeekChunk = 0x43DDA0;        // eax = chunk; eax = 0
constexpr uint32_t kTrackCloseHandle = 0x43DC38;      // eax = handle
constexpr uint32_t kTrackFileReadExact = 0x43DC48;    // eax = handle, edx = buffer, ebx = count
constexpr uint32_t kTrackFileSeek = 0x43DC60;         // eax = handle, edx = position; eax = 0
constexpr uint32_t kTrackFindNode = 0x43EA04;         // eax = Vec3, edx = node index word; eax = changed
constexpr uint32_t kTrackFindChunk = 0x43EBA4;        // eax = Vec3, edx = chunk index word; eax = changed
constexpr uint32_t kTrackDistanceSqXz = 0x43E9DC;     // eax = a, edx = b; eax = squared distance
constexpr uint32_t kCamPlaceAtNode = 0x43F670;        // eax = node, edx = height, ebx = side, ecx = yaw
constexpr uint32_t kCamApplyPendingPlacement = 0x43F624;

constexpr uint32_t kTrackUpdateForCamera = 0x43F540;  // eax = camera record
constexpr uint32_t kTrackBuildWindow = 0x43F48C;      // eax = camera node, edx = first chunk, ebx = count
constexpr uint32_t kTrackEmitChunkPoints = 0x43ECA4;  // eax = camera chunk, edx = chunk, ebx = rows, ecx = objects
constexpr uint32_t kTrackEmitFarPoints = 0x43F3A8;    // eax = chunk
constexpr uint32_t kTrackKindRecord = 0x43EBEC;       // eax = node, edx = column; eax = point lists, edx = kind
constexpr uint32_t kTrackCopyChunkPoints = 0x43EC34;  // eax = chunk

constexpr uint32_t kTrackLoadArt = 0x44C36C;
constexpr uint32_t kTrackWaitArtSets = 0x43E918;
constexpr uint32_t kArtFindShapeAnyCase = 0x44C1FC;       // eax = archive, edx = 4-character name
constexpr uint32_t kShapeHasTransparent = 0x44C258;       // eax = shape; eax = 1 or 0
constexpr uint32_t kArtMarkTransparentShapes = 0x44C290;  // eax = archive
constexpr uint32_t kArtFindShapeSequence = 0x44C318;      // eax = archive, ecx = n, edx = name, ebx = array

// Track art: the three art sets, the texture tables and the names of the game image.
constexpr uint32_t kArtSetTextures = 0x511FD0;
constexpr uint32_t kArtSetObjects = 0x511FCC;
constexpr uint32_t kArtSetExtra = 0x51203C;
constexpr uint32_t kTrackTextures = 0x50EEC4;   // 144 entries of 8 shape addresses
constexpr uint32_t kTrackTextureEntries = 144;
constexpr uint32_t kTrackTextureGroups = 48;
constexpr uint32_t kTrackTextureEntryBytes = 32;
constexpr uint32_t kTextureVariants = 8;
constexpr uint32_t kObjectTextures = 0x5100C4;  // 64 entries of 4 shape addresses
constexpr uint32_t kObjectTextureCount = 64;
constexpr uint32_t kArtPaletteName = 0x4B0658;
constexpr uint32_t kArtFallbackPictureName = 0x4B0660;
constexpr uint32_t kArtTextureNameFormat = 0x4B0668;     // group, letter
constexpr uint32_t kArtAlternativeNameFormat = 0x4B0670;  // index 0..2
constexpr uint32_t kArtFileTextureNameFormat = 0x4B0678;  // letter
constexpr uint32_t kArtObjectNameFormat = 0x4B0680;      // object number
constexpr uint32_t kArtObjectShapeName = 0x4B0688;
constexpr uint8_t kTransparencyMark = 0x45;

// TrackStreamState and the other track globals.
constexpr uint32_t kTsObjectPointCount = 0x5041B4;
constexpr uint32_t kTsObjectPointNext = 0x5041B8;
constexpr uint32_t kTsObjectCursor = 0x5041C4;
constexpr uint32_t kTsObjectKey = 0x5041C8;
constexpr uint32_t kTsObjectsHandled = 0x5041CC;
constexpr uint32_t kTsObjectCount = 0x5041D0;
constexpr uint32_t kTsFileHandle = 0x5041D4;
constexpr uint32_t kTsRing = 0x5041D8;
constexpr uint32_t kTsHead = 0x5041DC;
constexpr uint32_t kTsTail = 0x5041E0;
constexpr uint32_t kTsKept = 0x5041E4;
constexpr uint32_t kTsWindow = 0x5041E8;
constexpr uint32_t kTsReady = 0x5041EC;
constexpr uint32_t kTsObjectBlock = 0x5041F0;
constexpr uint32_t kTsRecordBlock = 0x5041F4;
constexpr uint32_t kTsRing2 = 0x5041F8;
constexpr uint32_t kTsHeader = 0x5041FC;
constexpr uint32_t kTsCircuit = 0x504200;
constexpr uint32_t kTsObjectTypes = 0x504204;
constexpr uint32_t kTsNodeMask = 0x504208;
constexpr uint32_t kTsChunkCount = 0x50420C;
constexpr uint32_t kTsChunkMask = 0x504210;
constexpr uint32_t kTsWindowFirstChunk = 0x504214;
constexpr uint32_t kTsCachedCameraNode = 0x504218;
constexpr uint32_t kTsCachedFarChunk = 0x50421C;
constexpr uint32_t kTsDrawn = 0x504220;
constexpr uint32_t kTsMirrorDrawn = 0x504224;
constexpr uint32_t kTrackFileOpenFlag = 0x4BBA5C;
constexpr uint32_t kTrackReadErrors = 0x4BBA60;
constexpr uint32_t kTrackNodeCount = 0x4F9B58;
constexpr uint32_t kTrackChunkSpeedsPtr = 0x4C5CD0;
constexpr uint32_t kTrackNodeTable = 0x505038;
constexpr uint32_t kTrackFirstObjectPtr = 0x509788;
constexpr uint32_t kTrackName = 0x4FD0F4;
constexpr uint32_t kTrackNameBytes = 92;  // the name's buffer, its end included

// The drawable window: chunk summaries, point buffers and level-of-detail tables.
constexpr uint32_t kTrackChunks = 0x504228;        // TrackChunk: 6 bytes per chunk (chunk & mask)
constexpr uint32_t kTrackChunkBytes = 6;
constexpr uint32_t kTcKind = 0, kTcFarKind = 1, kTcFirst = 2, kTcCount = 4;
constexpr uint32_t kTrackPointBuffer = 0x560000;   // 12-byte points
constexpr uint32_t kTrackPointCapacity = 4096;
constexpr uint32_t kTrackPointNext = 0x50977C;
constexpr uint32_t kTrackPointTotal = 0x509780;
constexpr uint32_t kFarPointBuffer = 0x580000;
constexpr uint32_t kFarPointCapacity = 1024;
constexpr uint32_t kFarPointCount = 0x509784;
constexpr uint32_t kObjectPointBuffer = 0x594000;
constexpr uint32_t kObjectPointCapacity = 4096;
constexpr uint32_t kChunkKinds = 0x4C49D4;         // ChunkKind: 76 bytes, kinds 0..29
constexpr uint32_t kChunkKindBytes = 76;
constexpr uint32_t kChunkKindLists = 24;           // point lists, one per cross-section, each ended by 255
constexpr uint32_t kChunkKindListsEnd = 72;
constexpr uint32_t kLodColumns = 64;
constexpr uint32_t kRoadClasses = 20;
constexpr uint32_t kFarKindTable = 0x4BC464;       // 24 bytes per road class; first word = far kind
constexpr uint32_t kFarKindRowBytes = 24;
constexpr uint32_t kFarListFlag = 0x4C53A4;        // cleared by the camera's update
constexpr uint32_t kChunkPointCopy = 0x4FCEE4;     // 4 runs of 12 points

constexpr int32_t kTrackHeadUnset = -9999;
constexpr int32_t kTrackWindow = 62;
constexpr int32_t kTrackKeptBehind = 5;
constexpr int32_t kTrackDrawnAtOpen = 60;
constexpr uint32_t kOpenRoadChunkCount = 0x8000;
constexpr uint32_t kOpenRoadNodeCount = 0x20000;

// Texts and tables of the game image the module reads.
constexpr uint32_t kTrackHeaderBlockName = 0x4AFC40;
constexpr uint32_t kTrackFileNameFormat = 0x4AFC4C;  // applied to the folder and the track name
constexpr uint32_t kTrackRingBlockName = 0x4AFC58;
constexpr uint32_t kTrackObjectBlockName = 0x4AFC64;
constexpr uint32_t kTrackRecordBlockName = 0x4AFC70;
constexpr uint32_t kTrackDumpSuffix = 0x4AFC7C;
constexpr uint32_t kTrackDumpMode = 0x4AFC84;
constexpr uint32_t kTrackDumpLineFormat = 0x4AFC88;
constexpr uint32_t kTrackFolderEntry = 0x524468;      // path-table record 9
constexpr uint32_t kSpeedFactorsMode3 = 0x4BB90C;     // 16.16 factors by track + 3 x segment
constexpr uint32_t kSpeedFactors = 0x4BB9B4;

// The main camera and the camera placement words.
constexpr uint32_t kMainCamera = 0x4F801C;
constexpr uint32_t kMainCameraRefresh = 0x4F8058;  // byte; bit 0 asks for a window rebuild
constexpr uint32_t kCurrentCamera = 0x511FE0;      // address of the current camera record
constexpr uint32_t kPendingPlacement = 0x4BC65C;   // node, -1 = none
constexpr uint32_t kPlacedOffset = 0x4B6ECC;       // three words: the placed camera's offset
constexpr uint32_t kCamAnchor = 40;                // CameraRecord fields the placement writes
constexpr uint32_t kCamOffsetX = 44;
constexpr uint32_t kCamOffsetY = 48;
constexpr uint32_t kCamOffsetZ = 52;
constexpr uint32_t kCamNode = 56;
constexpr uint32_t kCamRefresh = 60;
constexpr uint32_t kCamAngle0 = 92;
constexpr uint32_t kCamAngle1 = 96;
constexpr uint32_t kCamAngle2 = 100;

void decompress_qfs(GuestCpuState& c);
void open_track(GuestCpuState& c);
void track_close(GuestCpuState& c);
void track_wait_chunk(GuestCpuState& c);
void track_stream_window(GuestCpuState& c);
void track_decode_chunk(GuestCpuState& c);
void track_chunk_slot(GuestCpuState& c);
void track_set_name(GuestCpuState& c);
void track_reset_cached_chunks(GuestCpuState& c);
void track_copy_chunk_header(GuestCpuState& c);
void track_count_objects(GuestCpuState& c);
void track_file_open(GuestCpuState& c);
void track_file_close(GuestCpuState& c);
void track_read(GuestCpuState& c);
void track_read_record_header(GuestCpuState& c);
void track_seek_chunk(GuestCpuState& c);
void track_close_handle(GuestCpuState& c);
void track_file_read_exact(GuestCpuState& c);
void track_file_seek(GuestCpuState& c);
void track_find_node(GuestCpuState& c);
void track_find_chunk(GuestCpuState& c);
void track_distance_sq_xz(GuestCpuState& c);
void cam_place_at_node(GuestCpuState& c);
void cam_apply_pending_placement(GuestCpuState& c);
void track_update_for_camera(GuestCpuState& c);
void track_build_window(GuestCpuState& c);
void track_emit_chunk_points(GuestCpuState& c);
void track_emit_far_points(GuestCpuState& c);
void track_kind_record(GuestCpuState& c);
void track_copy_chunk_points(GuestCpuState& c);
void track_load_art(GuestCpuState& c);
void track_wait_art_sets(GuestCpuState& c);
void art_find_shape_any_case(GuestCpuState& c);
void shape_has_transparent(GuestCpuState& c);
void art_mark_transparent_shapes(GuestCpuState& c);
void art_find_shape_sequence(GuestCpuState& c);

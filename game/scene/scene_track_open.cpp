// Opening a track: the whole file read into the header, object and record blocks, the counts and
// masks of the road, the first window of decoded chunks, and the computer drivers' speeds scaled
// for the race. Closing it again, counting its objects, and the current track name.
//
// The file is outside input: every count, size, offset and index that the race later uses is
// checked here, once, and a file that fails a check is refused with one logged stop naming it.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "game/scene/scene_neighbours.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_track_internal.h"
#include "host/runtime/arith.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

using scene_track::call_eax;
using scene_track::refuse;

namespace scene_track {
namespace {
std::string g_file_name;
uint32_t g_file_bytes = 0;
}  // namespace

uint32_t open_file_bytes() { return g_file_bytes; }
void set_open_file_bytes(uint32_t bytes) { g_file_bytes = bytes; }

const char* file_name() { return g_file_name.c_str(); }
void set_file_name(const char* name) { g_file_name = name; }

void refuse(const char* what_format, ...) {
  char what[256];
  va_list args;
  va_start(args, what_format);
  std::vsnprintf(what, sizeof what, what_format, args);
  va_end(args);
  host_fatal("track: track file %s refused: %s", g_file_name.c_str(), what);
}

uint32_t checked_chunks() {
  const uint32_t header = guest_r32(kTsHeader);
  if (guest_r32(kTsCircuit) != 0) return guest_r32(kTsChunkCount);
  const uint32_t records = guest_r32(header + kThRecordBlockBytes) / kChunkRecordBytes;
  return records < kTrackMaxChunks ? records : kTrackMaxChunks;
}

uint32_t chunk_record(int32_t n) {
  if (n < 0 || static_cast<uint32_t>(n) >= checked_chunks()) return 0;
  const uint32_t header = guest_r32(kTsHeader);
  const uint32_t offset = guest_r32(header + kThChunkOffsets + 4 * static_cast<uint32_t>(n));
  const uint32_t size = guest_r32(header + kThRecordBlockBytes);
  if (size < kChunkRecordBytes || offset > size - kChunkRecordBytes) return 0;
  return guest_r32(kTsRecordBlock) + offset;
}

}  // namespace scene_track

namespace {
constexpr uint32_t kTrackOpenSelf = kOpenTrack;
constexpr uint32_t kNameBufferBytes = 256;
constexpr uint32_t kMaxCircuitChunks = 512;  // the largest power of two the header holds

uint32_t guest_strlen(uint32_t text, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && guest_r8(text + n) != 0) ++n;
  return n;
}

std::string guest_string(uint32_t text) {
  std::string s;
  for (uint32_t n = 0; n < kNameBufferBytes && guest_r8(text + n) != 0; ++n) s.push_back(static_cast<char>(guest_r8(text + n)));
  return s;
}

// Counts the TrackObject records before the key -1, at most 1,000.
uint32_t count_objects(uint32_t first) {
  uint32_t n = 0;
  while (n < kTrackMaxObjects && guest_rs32(first + kTrackObjectBytes * n + kToNode) != -1) {
    ++n;
    guest_loop_tick();
  }
  return n;
}

void read_or_refuse(GuestCpuState& c, uint32_t buffer, uint32_t count, const char* part) {
  if (call_eax(c, kTrackRead, kTrackOpenSelf, buffer, count) != 0) refuse("the file ends inside its %s", part);
}

// The header's counts, before anything is sized from them.
void check_header(uint32_t header, uint32_t file_bytes) {
  const int32_t circuit = guest_rs16(header + kThCircuitChunks);
  if (circuit < 0 || circuit > static_cast<int32_t>(kMaxCircuitChunks) || (circuit & (circuit - 1)) != 0)
    refuse("circuit chunk count %d is not a power of two up to %u", circuit, kMaxCircuitChunks);
  const int32_t open_road = guest_rs16(header + kThOpenRoadChunks);
  if (open_road > static_cast<int32_t>(kTrackMaxChunks))
    refuse("open-road chunk count %d is more than %u", open_road, kTrackMaxChunks);
  const int32_t variant = guest_rs16(header + kThArtVariant);
  if (variant < 0 || variant >= static_cast<int32_t>(kTrackTextureEntries)) refuse("art variant %d", variant);
  const uint32_t records = guest_r32(header + kThRecordBlockBytes);
  if (records < kChunkRecordBytes || records > file_bytes) refuse("record block size %u", records);
  // An open road streams one record a chunk, and race control finds the road's end from the
  // open-road count: the count names chunks that have records.
  if (circuit == 0) {
    if (records % kChunkRecordBytes != 0) refuse("record block size %u is not a whole number of records", records);
    const uint32_t chunks = records / kChunkRecordBytes;
    if (open_road < 1 || static_cast<uint32_t>(open_road) > chunks)
      refuse("open-road chunk count %d is not 1 to the %u records", open_road, chunks);
  }
}

// The object block: the first object inside it, a list that ends inside it, and nodes and types
// that exist.
void check_objects(uint32_t header, uint32_t body, uint32_t body_bytes, uint32_t node_limit) {
  const uint32_t first_index = guest_r32(header + kThFirstObject);
  const uint32_t room = body_bytes / kTrackObjectBytes;
  if (first_index > room) refuse("first object at %u of %u records", first_index, room);
  const uint32_t first = body + kTrackObjectBytes * first_index;
  const uint32_t fits = room - first_index;
  for (uint32_t i = 0; i < kTrackMaxObjects; ++i) {
    if (i == fits) refuse("object list runs past its block after %u objects", i);
    const uint32_t object = first + kTrackObjectBytes * i;
    const int32_t node = guest_rs32(object + kToNode);
    if (node == -1) break;
    if (node < 0 || static_cast<uint32_t>(node) >= node_limit) refuse("object %u stands at node %d", i, node);
    // The type records are the block's records before the first object.
    const uint32_t type = guest_r8(object + kToType);
    if (type >= first_index) refuse("object %u has type %u of %u types", i, type, first_index);
    guest_loop_tick();
  }
}

// Every chunk the road can stream has a whole "TRKD" record inside the record block.
void check_chunks(uint32_t header, uint32_t records) {
  const uint32_t size = guest_r32(header + kThRecordBlockBytes);
  const uint32_t chunks = scene_track::checked_chunks();
  for (uint32_t n = 0; n < chunks; ++n) {
    const uint32_t offset = guest_r32(header + kThChunkOffsets + 4 * n);
    if (offset > size - kChunkRecordBytes) refuse("chunk %u record at %u lies outside the %u-byte record block", n, offset, size);
    if (guest_r32(records + offset + kCrTag) != kTrackChunkTag) refuse("chunk %u has no TRKD record", n);
    // The road class picks a row of the level-of-detail tables; the lane count on the positive
    // side a row of the lane width table.
    for (uint32_t r = 0; r < 4; ++r) {
      const uint32_t node = header + kThNodes + kTrackNodeBytes * (4 * n + r);
      const uint32_t road_class = guest_r8(node + kTnRoadClass);
      if (road_class >= kRoadClasses) refuse("node %u has road class %u", 4 * n + r, road_class);
      const uint32_t lanes = guest_r8(node + kTnLanes) & 0x0F;
      if (lanes >= kTrackLaneRows) refuse("node %u has %u lanes on its positive side", 4 * n + r, lanes);
    }
    guest_loop_tick();
  }
}

// Byte 0 of the computer drivers' speeds of chunks 7 and up, scaled by the race mode and track.
void scale_chunk_speeds(GuestCpuState& c, uint32_t header) {
  GuestFrame frame(c, 8);
  const uint32_t track = frame.at(0), segment = frame.at(4);
  guest_w32(track, 0);
  guest_w32(segment, 0);
  call_eax(c, kGameGetTrackAndSegment, kTrackOpenSelf, track, segment);
  const uint32_t mode = call_eax(c, kGameGetRaceMode, kTrackOpenSelf, 0);
  const int32_t nodes = static_cast<int32_t>(x86_sar32(guest_r32(header + kThCircuitChunks), 14) & ~3u);
  if (nodes < 31) return;
  const uint32_t table = mode == 3 ? kSpeedFactorsMode3 : kSpeedFactors;
  const int32_t factor = guest_rs32(table + 4 * (guest_r32(track) + 3 * guest_r32(segment)));
  const int32_t chunks = guest_rs16(header + kThOpenRoadChunks);
  for (int32_t e = 7; e < chunks; ++e) {
    const uint32_t speed = header + kThChunkSpeeds + 3 * static_cast<uint32_t>(e);
    guest_w8(speed, static_cast<uint8_t>(x86_fxmul_round(guest_r8(speed), factor)));
    guest_loop_tick();
  }
}

}  // namespace

void open_track(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t track_name = c.eax;
  // 1. The header block.
  const uint32_t header = call_args(c, kMemAlloc, kTrackOpenSelf, {kTrackHeaderBlockName, kTrackHeaderBytes, 0});
  guest_w32(kTsHeader, header);
  guest_w32(kTrackNodeTable, header + kThNodes);
  guest_w32(kTsDrawn, kTrackDrawnAtOpen);
  // 2. The file name; the buffer is sized for the longest name the three parts can make.
  GuestFrame frame(c, kNameBufferBytes + kObjectBlockHeaderBytes);
  const uint32_t name = frame.at(0), object_header = frame.at(kNameBufferBytes);
  const uint32_t length = guest_strlen(kTrackFileNameFormat, kNameBufferBytes) +
                          guest_strlen(kTrackFolderEntry, kNameBufferBytes) + guest_strlen(track_name, kNameBufferBytes);
  if (length >= kNameBufferBytes) {
    scene_track::set_file_name(guest_string(track_name).c_str());
    refuse("its name is too long");
  }
  call_args(c, kRtSprintf, kTrackOpenSelf, {name, kTrackFileNameFormat, kTrackFolderEntry, track_name});
  scene_track::set_file_name(guest_string(name).c_str());
  // 3. Open and read the header.
  call_eax(c, kTrackFileOpen, kTrackOpenSelf, name);
  if (guest_r32(kTsFileHandle) == 0) refuse("it cannot be opened");
  read_or_refuse(c, header, kTrackHeaderBytes, "header");
  // The file's length bounds the sizes the header announces.
  const uint32_t file_bytes = scene_track::open_file_bytes();
  check_header(header, file_bytes);
  // 4. Counts and masks.
  const int32_t circuit = guest_rs16(header + kThCircuitChunks);
  if (circuit != 0) {
    const uint32_t n = static_cast<uint32_t>(circuit);
    guest_w32(kTsChunkMask, n - 1);
    guest_w32(kTsNodeMask, 4 * n - 1);
    guest_w32(kTsChunkCount, n);
    guest_w32(kTrackNodeCount, 4 * n);
    guest_w32(kTsCircuit, 1);
  } else {
    guest_w32(kTsChunkMask, 0xFFFFFFFFu);
    guest_w32(kTsNodeMask, 0xFFFFFFFFu);
    guest_w32(kTsChunkCount, kOpenRoadChunkCount);
    guest_w32(kTrackNodeCount, kOpenRoadNodeCount);
    guest_w32(kTsCircuit, 0);
  }
  // 5. The ring.
  guest_w32(kTsWindow, kTrackWindow);
  const uint32_t ring = call_args(c, kMemAlloc, kTrackOpenSelf, {kTrackRingBlockName, kChunkRingBytes, 0});
  guest_w32(kTsRing, ring);
  guest_w32(kTsRing2, ring);
  guest_w32(kTsKept, kTrackWindow + kTrackKeptBehind);
  // 6. The object block.
  read_or_refuse(c, object_header, kObjectBlockHeaderBytes, "object block header");
  const uint32_t object_bytes = guest_r32(object_header + kObHeaderSize);
  const uint32_t left = file_bytes - kTrackHeaderBytes - kObjectBlockHeaderBytes;
  if (object_bytes < kObjectBlockHeaderBytes || object_bytes - kObjectBlockHeaderBytes > left)
    refuse("object block size %u", object_bytes);
  const uint32_t objects = call_args(c, kMemAlloc, kTrackOpenSelf, {kTrackObjectBlockName, object_bytes, 0});
  guest_w32(kTsObjectBlock, objects);
  read_or_refuse(c, objects, object_bytes - kObjectBlockHeaderBytes, "object block");
  const uint32_t node_limit = circuit != 0 ? 4 * static_cast<uint32_t>(circuit) : kTrackMaxNodes;
  check_objects(header, objects, object_bytes - kObjectBlockHeaderBytes, node_limit);
  // 7. Object types, the first object and the hit flags.
  guest_w32(kTsObjectTypes, objects);
  const uint32_t first_index = guest_r32(header + kThFirstObject);
  const uint32_t first = objects + kTrackObjectBytes * first_index;
  guest_w32(kTrackFirstObjectPtr, first);
  call_eax(c, kCollAllocObjectFlags, kTrackOpenSelf, guest_r32(header + kThHitObjects), kTrackObjectBytes * first_index, first);
  // 8. The object count.
  guest_w32(kTsObjectCount, count_objects(first));
  // 9. The record block.
  const uint32_t record_bytes = guest_r32(header + kThRecordBlockBytes);
  if (record_bytes > left - (object_bytes - kObjectBlockHeaderBytes)) refuse("record block size %u", record_bytes);
  const uint32_t records = call_args(c, kMemAlloc, kTrackOpenSelf, {kTrackRecordBlockName, record_bytes, 0});
  guest_w32(kTsRecordBlock, records);
  read_or_refuse(c, records, record_bytes, "record block");
  check_chunks(header, records);
  // 10. The drawable window and far list are rebuilt on the next frame.
  guest_w32(kTsCachedCameraNode, 0xFFFFFFFFu);
  guest_w32(kTsCachedFarChunk, 0xFFFFFFFFu);
  guest_w8(kMainCameraRefresh, guest_r8(kMainCameraRefresh) | 1);
  // 11. The first window, through the dispatcher so that a hook in its place runs.
  call_eax(c, kTrackStreamWindow, kTrackOpenSelf, 0);
  // 12. The first node's angles from the header; the speeds; ready.
  const uint32_t first_node = header + kThNodes;
  guest_w16(first_node + kTnAngleA, guest_r16(header + kThFirstAngleA));
  guest_w16(first_node + kTnHeading, guest_r16(header + kThFirstHeading));
  guest_w32(kTrackChunkSpeedsPtr, header + kThChunkSpeeds);
  guest_w32(kTsReady, 1);
  // 13. The computer drivers' speeds for this race.
  scale_chunk_speeds(c, header);
  ret(c);
}

void track_close(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kTrackClose;
  call_eax(c, kTrackCloseHandle, self, guest_r32(kTsFileHandle));
  auto free_block = [&](uint32_t word) {
    const uint32_t block = guest_r32(word);
    if (block != 0) call_args(c, kMemFree, self, {block});
    guest_w32(word, 0);
  };
  free_block(kTsRing);
  guest_w32(kTsRing2, 0);
  guest_w32(kTsReady, 0);
  guest_w32(kTrackFileOpenFlag, 0);
  free_block(kTsObjectBlock);
  guest_w32(kTsObjectTypes, 0);
  free_block(kTsHeader);
  free_block(kTsRecordBlock);
  ret(c);
}

void track_count_objects(GuestCpuState& c) {
  guest_w32(kTsObjectCount, count_objects(guest_r32(kTrackFirstObjectPtr)));
  ret(c);
}

void track_set_name(GuestCpuState& c) {
  const uint32_t name = c.eax;
  // The copy stops at the buffer's end; a longer name is cut (and then names no file).
  for (uint32_t i = 0;; ++i) {
    const uint8_t ch = guest_r8(name + i);
    if (i == kTrackNameBytes - 1 && ch != 0) {
      guest_w8(kTrackName + i, 0);
      host_log("track: the track name is longer than %u characters; it is cut", kTrackNameBytes - 1);
      break;
    }
    guest_w8(kTrackName + i, ch);
    if (ch == 0) break;
    guest_loop_tick();
  }
  ret(c);
}

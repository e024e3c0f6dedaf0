// The chunk ring: 128 slots of decoded chunks that follow the camera, from 5 chunks behind its
// chunk to 61 ahead. Chunk n lives in slot n mod 128; a chunk is decoded from its record, its
// points placed in the world from the nodes of the chunk.
#include "game/scene/scene_neighbours.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_track_internal.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

using scene_track::call_eax;

namespace {

uint32_t slot_of(uint32_t n) { return guest_r32(kTsRing) + (n * kChunkSlotBytes) % kChunkRingBytes; }

// The distance of the head from the camera's chunk, wrapped once round the circuit into
// (-count/2, count/2]: how far ahead (or behind, negative) the head is the short way round. The
// head of a freshly opened file (-9999) stays far off, so the first window starts afresh.
// A distance past half the circuit folds to d - count. Folding it to count - d instead would make
// a circuit's first window skip its restart (count - 10061 is below the 67 kept chunks), so the
// window would not start 5 chunks behind the camera. The cost is on a 128-chunk circuit with the
// head 62 ahead: a move back by 3 or 4 chunks runs the forward loop round the circuit (123 or 124
// chunks) where count - d would step back 3 times, or fetch nothing.
int32_t fold(int32_t d, int32_t count) {
  const int32_t half = count / 2;
  if (d > half) return d - count;
  if (d < (-count) / 2) return d + count;
  return d;
}

}  // namespace

void track_wait_chunk(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t n = static_cast<int32_t>(c.eax & guest_r32(kTsChunkMask));
  if (n < 0 && guest_r32(kTsCircuit) == 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  // On an open road the window runs past the road's last chunk at its end: those chunks have no
  // record, and are skipped as the ones before the road's start are.
  if (guest_r32(kTsCircuit) == 0 && static_cast<uint32_t>(n) >= scene_track::checked_chunks()) {
    c.eax = 0;
    ret(c);
    return;
  }
  const uint32_t slot = slot_of(static_cast<uint32_t>(n));
  const uint32_t record = scene_track::chunk_record(n);
  if (record == 0) scene_track::refuse("chunk %d has no record inside the record block", n);
  if (guest_r32(record + kCrTag) != kTrackChunkTag) scene_track::refuse("chunk %d has no TRKD record", n);
  call_eax(c, kTrackDecodeChunk, kTrackWaitChunk, static_cast<uint32_t>(n), slot);
  ret(c);
}

void track_decode_chunk(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t n = c.eax, slot = c.edx;
  const uint32_t record = scene_track::chunk_record(static_cast<int32_t>(n));
  if (record == 0) scene_track::refuse("chunk %d has no record inside the record block", static_cast<int32_t>(n));
  uint8_t body[kChunkBodyBytes];
  guest_read(record + kCrAttributes, body, kChunkBodyBytes);
  guest_write(slot + kCsAttributes, body, kChunkAttributeBytes);
  auto offset = [&](uint32_t at) {  // an int16 of the body, times 512
    const int16_t v = static_cast<int16_t>(body[at] | (body[at + 1] << 8));
    return static_cast<uint32_t>(static_cast<int32_t>(v) * 512);
  };
  const uint32_t mask = guest_r32(kTsNodeMask);
  for (uint32_t r = 0; r < 4; ++r) {
    const uint32_t node = scene_track::node_address((4 * n + r) & mask);
    const uint32_t section = (kCrSections - kCrAttributes) + kCrSectionBytes * r;
    uint32_t p0[3], p[3];
    for (uint32_t k = 0; k < 3; ++k) p0[k] = guest_r32(node + kTnX + 4 * k) + offset(section + 2 * k);
    for (uint32_t j = 0; j < kSectionPoints; ++j) {
      const uint32_t at = section + kCrPointBytes * j;
      for (uint32_t k = 0; k < 3; ++k) {
        if (j == 0) p[k] = p0[k];
        else if (j == 1 || j == 6) p[k] = p0[k] + offset(at + 2 * k);
        else p[k] += offset(at + 2 * k);
        guest_w32(slot + kCsPoints + kCsPointBytes * (kSectionPoints * r + j) + 4 * k, p[k]);
      }
    }
  }
  ret(c);
}

void track_stream_window(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kTrackStreamWindow;
  const int32_t cam = static_cast<int32_t>(c.eax);
  const int32_t count = static_cast<int32_t>(guest_r32(kTsChunkCount));
  const uint32_t mask = guest_r32(kTsChunkMask);
  const int32_t window = static_cast<int32_t>(guest_r32(kTsWindow));
  const int32_t kept = static_cast<int32_t>(guest_r32(kTsKept));
  auto head = [] { return static_cast<int32_t>(guest_r32(kTsHead)); };
  auto ahead = [&] { return fold(static_cast<int32_t>(static_cast<uint32_t>(head()) - static_cast<uint32_t>(cam)), count); };
  int32_t u = ahead();
  const int32_t jump = static_cast<int32_t>(static_cast<uint32_t>(cam) + static_cast<uint32_t>(window) - static_cast<uint32_t>(head()));
  const int32_t far = fold(jump < 0 ? -jump : jump, count);
  if (far > kept) {
    guest_w32(kTsHead, (static_cast<uint32_t>(cam) + static_cast<uint32_t>(window - kept)) & mask);
    u = window - kept;
  }
  // A circuit shorter than twice the window never lets the head get a whole window ahead: there
  // each pass fetches every chunk of the circuit once, which the ring holds whole.
  int32_t fetches = 0;
  while (u < window && fetches < count) {
    const uint32_t h = static_cast<uint32_t>(head());
    guest_w32(kTsTail, (h + 1) & mask);
    call_eax(c, kTrackWaitChunk, self, h);
    guest_w32(kTsHead, (h + 1) & mask);
    u = ahead();
    ++fetches;
    guest_loop_tick();
  }
  fetches = 0;
  while (u > window && fetches < count) {
    const uint32_t h = static_cast<uint32_t>(head());
    guest_w32(kTsTail, (h - 1) & mask);
    call_eax(c, kTrackWaitChunk, self, h - 1 - static_cast<uint32_t>(kept));
    guest_w32(kTsHead, (h - 1) & mask);
    u = ahead();
    ++fetches;
    guest_loop_tick();
  }
  ret(c);
}

void track_chunk_slot(GuestCpuState& c) {
  c.eax = slot_of(c.eax & guest_r32(kTsChunkMask));
  ret(c);
}

void track_reset_cached_chunks(GuestCpuState& c) {
  guest_w32(kTsCachedCameraNode, 0xFFFFFFFFu);
  guest_w32(kTsCachedFarChunk, 0xFFFFFFFFu);
  guest_w8(kMainCameraRefresh, guest_r8(kMainCameraRefresh) | 1);
  ret(c);
}

void track_copy_chunk_header(GuestCpuState& c) {
  const uint32_t record = scene_track::chunk_record(static_cast<int32_t>(c.eax & guest_r32(kTsChunkMask)));
  if (record != 0) {
    uint8_t bytes[kChunkAttributeBytes];
    guest_read(record, bytes, kChunkAttributeBytes);
    guest_write(c.edx, bytes, kChunkAttributeBytes);
  }
  c.eax = 1;
  ret(c);
}

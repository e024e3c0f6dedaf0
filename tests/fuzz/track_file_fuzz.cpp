// libFuzzer target for the track file reader: the input is a track file, opened by the game's way
// in (the track open) over a file layer that serves the input, then streamed, searched and
// windowed as a camera driving along it would. A refused file is an accepted ending; a write outside a block,
// a wait for a key or a routine that does not return is a finding.
#include <string>

#include "tests/fuzz/track_fuzz_guest.h"

namespace {

using namespace track_fuzz;

const uint8_t* g_data = nullptr;
uint32_t g_size = 0, g_position = 0;

void try_open_fake(GuestCpuState& c) {
  guest_w32(arg<1>(c), 1);
  guest_w32(arg<2>(c), 0);
  guest_w32(arg<3>(c), g_size);
  g_position = 0;
  ret(c);
}
void read_fake(GuestCpuState& c) {
  const uint32_t buffer = arg<1>(c), want = arg<2>(c);
  const uint32_t n = want < g_size - g_position ? want : g_size - g_position;
  guest_write(buffer, g_data + g_position, n);
  g_position += n;
  c.eax = n;
  ret(c);
}
void track_and_segment_fake(GuestCpuState& c) {
  guest_w32(c.eax, 1);
  guest_w32(c.edx, 0);
  ret(c);
}
void race_mode_fake(GuestCpuState& c) {
  c.eax = 3;
  ret(c);
}

void call_eax(GuestCpuState& c, uint32_t target, uint32_t eax, uint32_t edx = 0) {
  c.eax = eax;
  c.edx = edx;
  call(c, target, 0x401000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup_once();
  if (size > (4u << 20)) return 0;
  GuestCpuState c;
  reset(c);
  dispatch_table_set(kFileTryOpen, try_open_fake);
  dispatch_table_set(kFileRead, read_fake);
  dispatch_table_set(kFileClose, ret_only);
  dispatch_table_set(kFileSeek, ret_only);
  dispatch_table_set(kRtSprintf, ret_only);  // the name is not the input here
  dispatch_table_set(kCollAllocObjectFlags, ret_only);
  dispatch_table_set(kGameGetTrackAndSegment, track_and_segment_fake);
  dispatch_table_set(kGameGetRaceMode, race_mode_fake);
  dispatch_table_set(kTrackObjectsFindFirst, ret_only);
  // Level-of-detail tables as the host lays them out; the kinds' point lists as the input's last
  // bytes leave them (any bytes: the window must stay inside its buffers whatever they hold).
  for (uint32_t row = 0; row < 20; ++row)
    for (uint32_t col = 0; col < 64; ++col) guest_w32(kTrackKindTable + 4 * (64 * row + col), (row + col) % 30);
  for (uint32_t i = 0; i < 30 * 76; ++i) guest_w8(kChunkKinds + i, size > 0 ? data[(i * 131) % size] : 0);
  for (uint32_t row = 0; row < 20; ++row) guest_w32(kFarKindTable + 24 * row, row);
  for (uint32_t i = 0; i < 16; ++i) {
    guest_w32(kSpeedFactorsMode3 + 4 * i, 0x14000);
    guest_w32(kSpeedFactors + 4 * i, 0x14000);
  }
  guest_w32(kTrackFileOpenFlag, 0);
  guest_string_write(0x05400000, "fuzz");
  g_data = data;
  g_size = static_cast<uint32_t>(size);
  try {
    call_eax(c, kOpenTrack, 0x05400000);
    // Drive along the road and back, and follow the position with the node search.
    const uint32_t position = 0x05410000, node_word = 0x05410010;
    guest_w32(node_word, 0);
    for (int32_t step = 0; step < 300; ++step) {
      const int32_t chunk = step < 200 ? step * 3 : (300 - step) * 5;
      call_eax(c, kTrackStreamWindow, static_cast<uint32_t>(chunk));
      const uint32_t node = guest_r32(kTrackNodeTable) + 36 * ((static_cast<uint32_t>(chunk) * 4) % kTrackMaxNodes);
      guest_w32(position, guest_r32(node + 8) + 0x1234);
      guest_w32(position + 8, guest_r32(node + 16) - 0x777);
      call_eax(c, kTrackFindNode, position, node_word);
      constexpr uint32_t camera = 0x05420000;
      guest_w32(camera + kCamNode, guest_r32(node_word));
      guest_w32(camera + kCamRefresh, step % 7 == 0 ? 1 : 0);
      call_eax(c, kTrackUpdateForCamera, camera);
      guest_loop_tick();
    }
    call(c, kTrackClose, 0x401000);
  } catch (const Stop&) {
  }
  check_fences();
  return 0;
}

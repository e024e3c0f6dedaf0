#pragma once
// Fixture for the track module: its own routines, the run-time's formatting, track files held in
// memory behind fakes of the file layer, fakes of the memory manager and of the neighbours the
// open and the placement call, and the game's texts at their addresses.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/scene/scene_neighbours.h"
#include "game/scene/scene_track.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/contracts/car_contracts.h"
#include "tests/kit/contracts/file_layer_contracts.h"
#include "tests/kit/contracts/flow_race_contracts.h"
#include "tests/kit/contracts/key_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/data/track_files.h"
#include "tests/kit/guest_test.h"

namespace scene_test {
constexpr uint32_t kArena = 0x07000000;
constexpr uint32_t kName = 0x05400000;  // names the tests pass
constexpr uint32_t kAnchor = 0x05410000;  // the camera's anchor position
constexpr uint32_t kHitFlags = 0x05470000;  // the track-side objects' hit flags of an earlier set-up
constexpr const char* kFormat = "%s%s.trk";
constexpr const char* kFolder = "simdata/misc/";

// One decoded point, as the format says the decode places it.
struct Point {
  int32_t x, y, z;
  bool operator==(const Point&) const = default;
};
}  // namespace scene_test

class SceneTrackTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(scene_track_routines, scene_track_routine_count);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    install_memory_fakes();
    install_file_fakes();
    // The track-side objects' hit flags exist from an earlier set-up, so the collision code's
    // allocation has nothing to do.
    guest_w32(kObjectHitFlags, scene_test::kHitFlags);
    coll_flags = &contract_fake(kCollAllocObjectFlagsContract);
    // The track's loaders wait for a key only on a fault the tests check they never meet.
    key_wait = &contract_fake(kKeyWaitCharContract, [](GuestCpuState& c) { key_wait_char_answer(c, 'y'); });
    track_and_segment = &contract_fake(kGameGetTrackAndSegmentContract, [this](GuestCpuState& c) {
      game_get_track_and_segment_answer(c, race_track, race_segment);
    });
    race_mode = &contract_fake(kGameGetRaceModeContract,
                               [this](GuestCpuState& c) { game_get_race_mode_answer(c, race_mode_value); });
    cam_update = &fake_routine(kCamUpdate);
    update_for_camera = &fake_routine(kTrackUpdateForCamera);
    guest_string_write(kTrackFileNameFormat, scene_test::kFormat);
    guest_string_write(kTrackFolderEntry, scene_test::kFolder);
    guest_string_write(kTrackHeaderBlockName, "trkhdr");
    guest_string_write(kTrackRingBlockName, "trkring");
    guest_string_write(kTrackObjectBlockName, "trkobj");
    guest_string_write(kTrackRecordBlockName, "trkrec");
  }

  void install_memory_fakes() {
    alloc = &contract_fake(kMemAllocContract, [this](GuestCpuState& c) {
      const uint32_t size = arg<1>(c);
      c.eax = next_block;
      live_blocks[next_block] = size;
      std::memset(guest_ptr(next_block), 0xCD, size);  // blocks come back dirty
      next_block += (size + 15) & ~15u;
    });
    free_block = &contract_fake(kMemFreeContract, [this](GuestCpuState& c) {
      EXPECT_EQ(live_blocks.erase(arg<0>(c)), 1u) << "freed a block that was not handed out";
      freed.push_back(arg<0>(c));
    });
  }

  // Files by name; handles are 1 + the index into `open_files`.
  struct OpenFile {
    std::string bytes;
    uint32_t position = 0;
    bool open = true;
  };
  void install_file_fakes() {
    try_open = &contract_fake(kFileTryOpenContract, [this](GuestCpuState& c) {
      char name[256];
      guest_string_read(arg<0>(c), name, sizeof name);
      opened_names.push_back(name);
      auto it = files.find(name);
      if (it == files.end()) {
        file_try_open_missing_answer(c);
        return;
      }
      open_files.push_back({it->second});
      file_open_loose_answer(c, static_cast<uint32_t>(open_files.size()), static_cast<uint32_t>(it->second.size()));
    });
    file_read = &contract_fake(kFileReadContract, [this](GuestCpuState& c) {
      OpenFile& f = open_files.at(arg<0>(c) - 1);
      const uint32_t want = arg<2>(c);
      const uint32_t n = std::min<uint32_t>(want, static_cast<uint32_t>(f.bytes.size()) - f.position);
      guest_write(arg<1>(c), f.bytes.data() + f.position, n);
      f.position += n;
      file_read_answer(c, n);
    });
    file_close = &contract_fake(kFileCloseContract, [this](GuestCpuState& c) {
      const uint32_t h = arg<0>(c);
      const bool was_open = h != 0 && open_files.at(h - 1).open;
      if (h != 0) open_files.at(h - 1).open = false;
      file_close_answer(c, was_open);
    });
    file_seek = &contract_fake(kFileSeekContract, [this](GuestCpuState& c) {
      OpenFile& f = open_files.at(arg<0>(c) - 1);
      f.position = arg<1>(c);
      file_seek_answer(c, f.position);
    });
  }

  // Lays the file in place for `name` and opens the track of that name.
  void add_track(const std::string& name, const std::string& bytes) {
    files[std::string(scene_test::kFolder) + name + ".trk"] = bytes;
  }
  void open(const std::string& name) {
    guest_string_write(scene_test::kName, name.c_str());
    cpu.eax = scene_test::kName;
    call_routine(kOpenTrack);
  }
  void open_writer(const TrackFileWriter& w, const std::string& name = "t1") {
    writer = w;
    add_track(name, w.bytes());
    open(name);
  }

  uint32_t header() const { return guest_r32(kTsHeader); }
  uint32_t slot(uint32_t n) const { return guest_r32(kTsRing) + (n % kRingSlots) * kChunkSlotBytes; }

  // The 44 points of chunk n as the format places them, from the writer's nodes and offsets (the
  // first node's position is the header's copy, which the open leaves unchanged).
  std::vector<scene_test::Point> expected_points(uint32_t n, uint32_t node_mask) const {
    std::vector<scene_test::Point> out;
    const TrackChunkSpec& k = writer.chunks.at(n);
    for (uint32_t r = 0; r < 4; ++r) {
      const uint32_t node_index = (4 * n + r) & node_mask;
      const TrackNodeSpec& node = writer.nodes.at(node_index);
      const int32_t base[3] = {node.x, node.y, node.z};
      int32_t p0[3], p[3];
      for (int a = 0; a < 3; ++a) p0[a] = base[a] + 512 * k.points[r][0][a];
      for (int j = 0; j < 11; ++j) {
        for (int a = 0; a < 3; ++a) {
          if (j == 0) p[a] = p0[a];
          else if (j == 1 || j == 6) p[a] = p0[a] + 512 * k.points[r][j][a];
          else p[a] += 512 * k.points[r][j][a];
        }
        out.push_back({p[0], p[1], p[2]});
      }
    }
    return out;
  }
  std::vector<scene_test::Point> slot_points(uint32_t slot_address) const {
    std::vector<scene_test::Point> out;
    for (uint32_t i = 0; i < kChunkPoints; ++i) {
      const uint32_t at = slot_address + kCsPoints + kCsPointBytes * i;
      out.push_back({guest_rs32(at), guest_rs32(at + 4), guest_rs32(at + 8)});
    }
    return out;
  }
  // Whether the slot of chunk n holds chunk n decoded (attributes and points).
  bool slot_holds(uint32_t n) const {
    const uint32_t s = slot(n);
    const TrackChunkSpec& k = writer.chunks.at(n);
    for (uint32_t i = 0; i < kChunkAttributeBytes; ++i)
      if (guest_r8(s + i) != k.attributes[i]) return false;
    return slot_points(s) == expected_points(n, guest_r32(kTsNodeMask));
  }

  TrackFileWriter writer;
  std::map<std::string, std::string> files;
  std::vector<OpenFile> open_files;
  std::vector<std::string> opened_names;
  std::map<uint32_t, uint32_t> live_blocks;
  std::vector<uint32_t> freed;
  uint32_t next_block = scene_test::kArena;
  uint32_t race_track = 0, race_segment = 0, race_mode_value = 0;
  FakeRoutine *alloc = nullptr, *free_block = nullptr, *try_open = nullptr, *file_read = nullptr,
              *file_close = nullptr, *file_seek = nullptr, *coll_flags = nullptr, *key_wait = nullptr,
              *track_and_segment = nullptr, *race_mode = nullptr, *cam_update = nullptr,
              *update_for_camera = nullptr;
};

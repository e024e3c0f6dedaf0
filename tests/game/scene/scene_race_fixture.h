#pragma once
// Fixture for the race scene's own routines: the real memory manager over a test heap (with the
// heap walker of its tests), the real 3D library and shape look-up for the object models, the art
// file served from memory behind fakes of the file layer, and the game's texts at their addresses.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/scene/scene_race.h"
#include "game/scene/scene_race_neighbours.h"
#include "host/runtime/routine_table.h"
#include "tests/game/lib/sys/mem/mem_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/file_layer_contracts.h"
#include "tests/kit/data/art_container_writer.h"

namespace race_scene_test {
constexpr uint32_t kHeapBytes = 0x600000;
constexpr uint32_t kArtHandle = 0x77;
constexpr const char* kTrack = "road7";
constexpr const char* kPaletteName = "!pal";

// The memory manager's view of heap 0: blocks in use and the free bytes between them.
struct HeapStats {
  uint32_t blocks = 0;
  uint32_t free_bytes = 0;
  bool operator==(const HeapStats&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const HeapStats& s) {
  return os << s.blocks << " blocks, " << s.free_bytes << " bytes free";
}
}  // namespace race_scene_test

class RaceSceneTest : public memtest::MemTest {
 protected:
  void SetUp() override {
    MemTest::SetUp();
    make_heap(race_scene_test::kHeapBytes);
    install_routines(scene_race_routines, scene_race_routine_count);
    track_art_file_forget();
    open_ = &contract_fake(kFileOpenContract, [this](GuestCpuState& c) {
      char name[200] = {};
      guest_read(arg<0>(c), name, sizeof name - 1);
      opened.push_back(name);
      file_open_loose_answer(c, race_scene_test::kArtHandle, static_cast<uint32_t>(art_file.size()));
    });
    read_ = &contract_fake(kFileReadContract, [this](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), race_scene_test::kArtHandle);
      const uint32_t n = std::min<uint32_t>(arg<2>(c), static_cast<uint32_t>(art_file.size()));
      if (n != 0) guest_write(arg<1>(c), art_file.data(), n);
      // The file layer answers the count read, or 0 when the file held fewer bytes than asked.
      file_read_answer(c, n);
    });
    close_ = &contract_fake(kFileCloseContract, [](GuestCpuState& c) { file_close_answer(c, true); });
    const std::pair<uint32_t, const char*> texts[] = {
        {kTrackArtBlockName, "trkart"},       {kArtFileFormat, "%sA_%s.art"},
        {kArtFileFormatMirrored, "%sM_%s.art"}, {kArtFileFormatRally, "%sR_%s.art"},
        {kArtFileFormatVariant, "%sV_%s.art"}, {path_entry(10), "gamedata/p10/"},
        {path_entry(11), "gamedata/p11/"},   {kTrackName, race_scene_test::kTrack},
        {kObjectModelPaletteName, race_scene_test::kPaletteName}, {kEffectsBlockName, "effects"},
        {kObjectBlockName, "object"}};
    for (const auto& [at, text] : texts) guest_string_write(at, text);
  }

  // The art buffer allocated as the launcher does; the file the fakes serve.
  uint32_t alloc_art_buffer() { return call_routine(kTrackAllocArtBuffer); }
  void serve(const art_container::Written& w) { art_file = w.bytes; }

  // Runs a register-argument routine.
  uint32_t call_regs(uint32_t address, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = ebx;
    cpu.ecx = ecx;
    return call_routine(address);
  }

  static race_scene_test::HeapStats heap_stats() {
    race_scene_test::HeapStats s;
    const std::vector<uint32_t> records = chain(0);
    for (size_t i = 0; i + 1 < records.size(); ++i) {
      const uint32_t r = records[i], next = records[i + 1];
      if ((rec(r, kBlockFlags) & kMemFlagSentinel) == 0) ++s.blocks;
      s.free_bytes += rec(next, kBlockData) - (rec(r, kBlockData) + rec(r, kBlockSpan));
    }
    return s;
  }

  std::vector<uint8_t> art_file;
  std::vector<std::string> opened;
  FakeRoutine* open_ = nullptr;
  FakeRoutine* read_ = nullptr;
  FakeRoutine* close_ = nullptr;
};

#pragma once
// The replay's test fixture: a fresh guest memory with the replay's routines at their addresses,
// stand-in car records and rigid bodies in the guest heap, the car table filled, a stand-in open
// track with object hit flags, the memory manager's allocation, free and move faked, the C
// run-time's stream routines faked over in-memory files (the real formatter makes the names), and
// the neighbours the replay calls faked quietly, each recording its calls.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/flow/flow_file_replace.h"
#include "game/lib/crt/crt_io.h"
#include "game/race/replay/replay.h"
#include "game/race/replay/replay_neighbours.h"
#include "game/scene/scene_camera.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_view.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/crt_io_contracts.h"
#include "tests/kit/contracts/hud_contracts.h"
#include "tests/kit/contracts/hud_strip_contracts.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/scene_replay_contracts.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/guest_test.h"

namespace replay_test {
using namespace replay_nb;

// Stand-ins for the memory manager and the C run-time's streams, shared by the fixtures.
class ReplayStandIns {
 public:
  static constexpr uint32_t kBlock = 0x6200000;  // what the allocation fake hands out
  void install() {
    fake_memory();
    fake_files();
  }
  // The memory manager: one block handed out, frees recorded, moves done.
  void fake_memory() {
    listed_fake(kMemAlloc, [this](GuestCpuState& c) {
      allocated_.push_back(guest_r32(c.esp + 8));
      // A fresh block holds nothing of an earlier one.
      for (uint32_t i = 0; i < kReplayBufferBytes; i += 4) guest_w32(kBlock + i, 0xCDCDCDCD);
      c.eax = kBlock;
    });
    listed_fake(kMemFree, [this](GuestCpuState& c) { freed_.push_back(guest_r32(c.esp + 4)); });
    contract_fake(kMemMoveContract, [](GuestCpuState& c) {
      const uint32_t from = guest_r32(c.esp + 4), to = guest_r32(c.esp + 8), n = guest_r32(c.esp + 12);
      std::vector<uint8_t> tmp(n);
      guest_read(from, tmp.data(), n);
      guest_write(to, tmp.data(), n);
    });
  }

  // Streams over in-memory files: a stream is the record the run-time's open takes from the guest
  // heap; writes append, reads follow a position; `short_writes_after` cuts writing after so many
  // bytes.
  struct OpenFile {
    std::string name;
    bool writing = false;
    size_t position = 0;
    uint32_t record = 0;
    bool open = true;
  };
  OpenFile* stream_at(uint32_t record) {
    for (OpenFile& f : streams_)
      if (f.open && f.record == record) return &f;
    return nullptr;
  }
  void fake_files() {
    contract_fake(kRtFopenContract, [this](GuestCpuState& c) {
      OpenFile f;
      f.name = crt_text(c.eax);
      const std::string mode = crt_text(c.edx);
      f.writing = mode.find('w') != std::string::npos;
      opened_.push_back(f.name + ":" + mode);
      if (f.writing) {
        files_[f.name].clear();
      } else if (files_.count(f.name) == 0) {
        rt_fopen_answer(c, false);
        return;
      }
      rt_fopen_answer(c, true);
      f.record = c.eax;
      streams_.push_back(f);
    });
    contract_fake(kRtFreadContract, [this](GuestCpuState& c) {
      OpenFile* f = stream_at(c.ecx);
      uint32_t moved = 0;
      if (f != nullptr && !f->writing) {
        const std::vector<uint8_t>& data = files_[f->name];
        const size_t want = static_cast<size_t>(c.edx) * c.ebx;
        const size_t n = std::min(want, data.size() - std::min(data.size(), f->position));
        if (n != 0) guest_write(c.eax, data.data() + f->position, static_cast<uint32_t>(n));
        f->position += n;
        moved = static_cast<uint32_t>(n);
      }
      rt_fread_answer(c, moved);
    });
    contract_fake(kRtFwriteContract, [this](GuestCpuState& c) {
      OpenFile* f = stream_at(c.ecx);
      uint32_t moved = 0;
      if (f != nullptr && f->writing) {
        std::vector<uint8_t>& data = files_[f->name];
        size_t n = static_cast<size_t>(c.edx) * c.ebx;
        if (data.size() + n > short_writes_after_) n = short_writes_after_ - std::min(short_writes_after_, data.size());
        const size_t at = data.size();
        data.resize(at + n);
        if (n != 0) guest_read(c.eax, data.data() + at, static_cast<uint32_t>(n));
        moved = static_cast<uint32_t>(n);
      }
      rt_fwrite_answer(c, moved);
    });
    contract_fake(kRtFcloseContract, [this](GuestCpuState& c) {
      closed_.push_back(c.eax);
      OpenFile* f = stream_at(c.eax);
      if (f != nullptr) f->open = false;
      rt_fclose_answer(c, f != nullptr);
    });
    contract_fake(kRtRemoveContract, [this](GuestCpuState& c) {
      removed_.push_back(crt_text(c.eax));
      rt_remove_answer(c, files_.erase(crt_text(c.eax)) != 0);
    });
    // The replace step over the same files: the temporary file takes the name's place.
    current_ = this;
    replay_replace_file = [](uint32_t temporary, uint32_t name) {
      ReplayStandIns& k = *current_;
      if (k.refuse_replace_) return false;
      auto it = k.files_.find(crt_text(temporary));
      if (it == k.files_.end()) return false;
      k.files_[crt_text(name)] = it->second;
      k.files_.erase(crt_text(temporary));
      return true;
    };
  }
  ~ReplayStandIns() {
    if (current_ == this) {
      replay_replace_file = flow_file_rename_over;
      current_ = nullptr;
    }
  }
  static std::string crt_text(uint32_t at) {
    std::string s;
    for (; guest_r8(at) != 0 && s.size() < 300; ++at) s += static_cast<char>(guest_r8(at));
    return s;
  }


  std::vector<uint32_t> allocated_, freed_, closed_;
  std::vector<std::string> opened_, removed_;
  bool refuse_replace_ = false;  // the replace step fails (the host refused the rename)
  static inline ReplayStandIns* current_ = nullptr;
  std::map<std::string, std::vector<uint8_t>> files_;
  std::vector<OpenFile> streams_;
  size_t short_writes_after_ = SIZE_MAX;
};

class ReplayFixture : public GuestTest {
 protected:
  static constexpr uint32_t kCars = 0x6000000;
  static constexpr uint32_t kCarBytes = 0x800;
  static constexpr uint32_t kBodies = 0x6100000;
  static constexpr uint32_t kBodyBytes = 0x100;
  static constexpr uint32_t kBlock = 0x6200000;      // what the allocation fake hands out
  static constexpr uint32_t kTrackBlock = 0x6300000;  // the open track's data block
  static constexpr uint32_t kHitFlags = 0x6380000;
  static constexpr uint32_t kHitObjects = 6;
  static constexpr uint32_t kChunks = 100;
  static constexpr uint32_t kViewCamera = 0x6390000;  // the current camera record

  void SetUp() override {
    GuestTest::SetUp();
    crt_io_reset();
    install_routines(race_replay_routines, race_replay_routine_count);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    for (uint32_t i = 0; i < kReplayCars; ++i) {
      guest_w32(kCarTable + 4 * i, car(i));
      guest_w32(car(i) + car::kBodyPointer, body(i));
      guest_w32(car(i) + car::kCarNumber, i);
    }
    guest_w32(kRaceHosting, 1);
    guest_w16(kLinkModeWord, 0);
    guest_w32(kPlayerCount, 1);
    guest_w32(rc(race_nb::kRcCarCount), 2);
    guest_w32(kTsHeader, kTrackBlock);
    guest_w32(kTrackBlock + kReplayHitFlagsCount, kHitObjects);
    guest_w32(kObjectHitFlags, kHitFlags);
    guest_w32(kTsChunkCount, kChunks);
    kit_.install();
    fakes_[kLinkWaitTickControls] = &contract_fake(kLinkWaitTickControlsContract);
    // The replay's own routines that a test replaces, recording their calls.
    for (uint32_t a : {kReplayCommand, kReplayPickCamera, kReplayNextClip}) fakes_[a] = &fake_routine(a);
    // The scene's and the dashboard's routines through their contracts. The camera's placement
    // and pick stand in for the call alone (the tests read which car and camera they were given,
    // not the camera's fields); the others write what the routines write.
    fakes_[kCamSetPlacement] = &contract_fake(kCamSetPlacementContract);
    fakes_[kCamPickTarget] = &contract_fake(kCamPickTargetContract);
    fakes_[kCamAlignToTrack] = &contract_fake(kCamAlignToTrackContract, cam_align_to_track_answer);
    fakes_[kFxpClearPool] = &contract_fake(kFxpClearPoolContract, fxp_clear_pool_answer);
    fakes_[kHudAckStopNotice] = &contract_fake(kHudAckStopNoticeContract, hud_ack_stop_notice_answer);
    fakes_[kSceneResetSkidMarks] = &contract_fake(kSceneResetSkidMarksContract, scene_reset_skid_marks_answer);
    fakes_[kHudRequestStripRedraw] = &contract_fake(kHudRequestStripRedrawContract, hud_request_strip_redraw_answer);
    // The current camera without a current layout: the re-application applies nothing.
    guest_w32(kCurrentCamera, kViewCamera);
    guest_w32(kViewCamera + kCamPrimaryView, kViewDescriptors + kViewDescriptorBytes);
    guest_w32(kViewDescriptors + kViewDescriptorBytes + kVdLayout, 0xFFFFFFFFu);
    fakes_[kViewReapplyLayout] = &contract_fake(kViewReapplyLayoutContract, view_reapply_layout_answer);
    // A single player without the pursuit: neither the rival nor the pursuer is in range.
    fakes_[kRaceRivalInRange] = &contract_fake_eax(kRaceRivalInRangeContract, 0);
    fakes_[kRacePursuerInRange] = &contract_fake_eax(kRacePursuerInRangeContract, 0);
    fakes_[kSfxStartLoops] = &contract_fake(kSfxStartLoopsContract, sfx_start_loops_answer);
    fakes_[kSfxResumeLoops] = &contract_fake(kSfxResumeLoopsContract, sfx_resume_loops_answer);
    fakes_[kSfxStopLoops] = &contract_fake(kSfxStopLoopsContract, sfx_stop_loops_answer);
    fakes_[kSfxStopAllChannels] = &contract_fake(kSfxStopAllChannelsContract, sfx_stop_all_channels_answer);
    write_text(kReplayFileFormat, "%s%s");
    write_text(kReplayFolderPath, "replays/");
    write_text(kReplayFileName, "last.rpl");
    write_text(kReplayWriteMode, "wb");
    write_text(kReplayReadMode, "rb");
    write_text(kReplayPlaybackPath, "replays/last.rpl");
  }

  static uint32_t car(uint32_t i) { return kCars + kCarBytes * i; }
  static uint32_t body(uint32_t i) { return kBodies + kBodyBytes * i; }
  static void write_text(uint32_t at, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) guest_w8(at + static_cast<uint32_t>(i), static_cast<uint8_t>(s[i]));
    guest_w8(at + static_cast<uint32_t>(s.size()), 0);
  }
  static std::vector<uint8_t> bytes(uint32_t at, uint32_t n) {
    std::vector<uint8_t> v(n);
    guest_read(at, v.data(), n);
    return v;
  }
  // The first offset where two byte runs differ, or -1 when they are the same.
  static long first_diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return -2;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return static_cast<long>(i);
    return -1;
  }
  // Fills n bytes with a pattern that differs by `seed`.
  static void pattern(uint32_t at, uint32_t n, uint32_t seed) {
    for (uint32_t i = 0; i < n; ++i) guest_w8(at + i, static_cast<uint8_t>(seed * 37 + i * 11 + (i >> 8)));
  }

  // Calls a register routine; checks esp and the registers it keeps (all but eax when `returns`).
  uint32_t run(uint32_t address, uint32_t eax = 0, uint32_t edx = 0, uint32_t ebx = 0xB0B0B0B0, bool returns = false) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = ebx;
    cpu.ecx = 0xC0C0C0C0;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB9B9B9B9;
    const uint32_t esp = cpu.esp;
    const uint32_t result = call_routine(address, {});
    EXPECT_EQ(cpu.esp, esp) << std::hex << address;
    EXPECT_EQ(cpu.ebx, ebx) << std::hex << address;
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u) << std::hex << address;
    EXPECT_EQ(cpu.edx, edx) << std::hex << address;
    EXPECT_EQ(cpu.esi, 0x51515151u) << std::hex << address;
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u) << std::hex << address;
    EXPECT_EQ(cpu.ebp, 0xB9B9B9B9u) << std::hex << address;
    if (!returns) {
      EXPECT_EQ(result, eax) << std::hex << address;
    }
    return result;
  }

  // The calls recorded by the quiet fake at `address`.
  size_t calls(uint32_t address) { return fakes_.at(address)->calls.size(); }
  // Registers a fake at `address` and keeps it for `calls`.
  FakeRoutine& keep_fake(uint32_t address) { return *(fakes_[address] = &fake_routine(address)); }

  std::map<uint32_t, FakeRoutine*> fakes_;
  ReplayStandIns kit_;
  std::vector<uint32_t>& allocated_ = kit_.allocated_;
  std::vector<uint32_t>& freed_ = kit_.freed_;
  std::map<std::string, std::vector<uint8_t>>& files_ = kit_.files_;
};

}  // namespace replay_test

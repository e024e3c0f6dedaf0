#pragma once
// Fixture for the session flow's file work: the real file layer over the emulated file calls in a
// temporary game and user folder, the real run-time formatting, numbers, strings and streams, the
// session flow's routines, and fakes of the memory manager and the front end's disk and speed
// tests. The game's texts are written by the fixture at their guest addresses.
#include <cstdint>
#include <map>
#include <string>

#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_text.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/file_layer_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/crt_io_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/title_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/sys_start_contracts.h"

namespace flow_test {
constexpr uint32_t kArena = 0x07000000;  // where the memory manager fake hands out blocks
constexpr uint32_t kExitRoutine = 0x49B39F;
}  // namespace flow_test

class FlowFileTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    install_routines(flow_routines, flow_routine_count);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    dispatch_table_set(kRtRemove, rt_remove);
    dispatch_table_set(kRtAtoi, rt_atoi);
    dispatch_table_set(kRtStrcmp, rt_strcmp);
    dispatch_table_set(kRtStricmp, rt_stricmp);
    install_memory_fakes();
    disk_space = &contract_fake_eax(kFeDiskHasSpaceContract, 1);
    speed_test = &contract_fake_eax(kFePresentSpeedTestContract, 100);
    detect_cpu = &contract_fake(kSysDetectCpuContract, sys_detect_cpu_answer);
    exit_routine = &contract_fake(kRtExitContract);
    guest_w32(kFlowExitRoutineWord, flow_test::kExitRoutine);
    write_game_texts();
  }

  void install_memory_fakes() {
    alloc = &contract_fake(kMemAllocContract, [this](GuestCpuState& c) {
      const uint32_t size = arg<1>(c);
      c.eax = next_block;
      live_blocks[next_block] = size;
      next_block += (size + 15) & ~15u;
    });
    free_block = &contract_fake(kMemFreeContract, [this](GuestCpuState& c) {
      EXPECT_EQ(live_blocks.erase(arg<0>(c)), 1u) << "freed a block that was not handed out";
    });
    block_size = &contract_fake(kMemBlockSizeContract, [this](GuestCpuState& c) {
      auto it = live_blocks.find(arg<0>(c));
      c.eax = it == live_blocks.end() ? 0 : it->second;
    });
  }

  // The texts of the game image the routines read (our own stand-ins at the game's addresses).
  void write_game_texts() {
    guest_string_write(kCfgFileNameFormat, "%sconfig.dat");
    guest_string_write(kCfgBlockName, "cfg");
    guest_string_write(kCfgPlayerNameFirst, "Player");
    guest_string_write(kCfgPlayerNameSecond, "Spieler");
    guest_string_write(kCfgLinkText0, "ATZ");
    guest_string_write(kCfgLinkText50, "C2");
    guest_string_write(kCfgLinkText110, "96");
    guest_string_write(kPathsFileNameFormat, "gamedata/config/paths.dat");
    guest_string_write(kPathsBlockName, "paths");
    guest_string_write(path_entry(0), "gamedata/config/");
    // 243 default record rows: name "N<r>", time 1000 + r, car r % 16, second 2000 + r,
    // setting r % 3, race type r % 4.
    constexpr uint32_t texts = 0x05800000;
    for (uint32_t r = 0; r < kRecordDefaultRowCount; ++r) {
      const uint32_t row = kRecordDefaultRows + kRecordDefaultRowBytes * r;
      const std::string fields[6] = {"N" + std::to_string(r),      std::to_string(1000 + r), std::to_string(r % 16),
                                     std::to_string(2000 + r),     std::to_string(r % 3),    std::to_string(r % 4)};
      for (uint32_t f = 0; f < 6; ++f) {
        const uint32_t at = texts + 0x100 * r + 0x20 * f;
        guest_string_write(at, fields[f].c_str());
        guest_w32(row + 4 * f, at);
      }
    }
  }

  uint32_t call_reg(uint32_t address, uint32_t eax = 0, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    GuestCpuState& c = *guest_running;
    c.eax = eax;
    c.edx = edx;
    c.ebx = ebx;
    c.ecx = ecx;
    const uint32_t esp = c.esp;
    call(c, address, file_layer_test::kCaller);
    EXPECT_EQ(c.esp, esp) << std::hex << address;
    return c.eax;
  }

  std::string config_block() const { return bytes_at(kGameConfig, kGameConfigBytes); }
  void set_config_block(const std::string& bytes) { put(kGameConfig, bytes); }

  FakeRoutine* alloc = nullptr;
  FakeRoutine* free_block = nullptr;
  FakeRoutine* block_size = nullptr;
  FakeRoutine* disk_space = nullptr;
  FakeRoutine* speed_test = nullptr;
  FakeRoutine* detect_cpu = nullptr;
  FakeRoutine* exit_routine = nullptr;
  std::map<uint32_t, uint32_t> live_blocks;
  uint32_t next_block = flow_test::kArena;
};

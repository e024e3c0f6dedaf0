/*
 * Puts a fake stick and an in-memory disk under the joystick code, so a test sets plain fields and
 * the guest code sees devices and files. Calls through the three winmm slots end in answer_caps
 * and answer_pos, which turn `slots` into records in guest memory, while the file, memory and
 * disk-space fakes work over `files` and `blocks`. `slots` starts empty, so no id answers until
 * plug has run; call it before count_devices. The fakes look the fields up at each call, so a test
 * may change them between readings.
 */
#pragma once
// A stick behind the winmm import slots (joyGetNumDevs, joyGetDevCapsA, joyGetPosEx answering as
// the published records say), the game's jump tables of code addresses the joystick layer reads,
// and a file layer over files held in the test, for the joystick's two files.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/controls/controls_neighbours.h"
#include "tests/game/controls/controls_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/crt_io_contracts.h"
#include "tests/kit/contracts/file_layer_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

struct FakeStickSlot {
  // Off by default, so after plug only the plugged slot reports capabilities; the others would
  // still answer a position query.
  bool caps_answer = false;
  bool pos_answer = true;
  std::string name = "Stick";
  uint32_t x_min = 0, x_max = 65535, y_min = 0, y_max = 65535;
  uint32_t buttons_count = 4;
  uint32_t caps_flags = 0;
  uint32_t x = 32768, y = 32768, z = 32768, r = 32768, u = 0, v = 0;
  uint32_t buttons = 0, pov = 0;
};

class JoyTest : public ControlsTest {
 protected:
  static constexpr uint32_t kSkipCode = 0x43D9F0;      // the code the tables' other entries name

  void SetUp() override {
    ControlsTest::SetUp();
    dispatch_table_set(kRtSprintf, rt_sprintf);
    // The number is how many stack words the import takes, and the lambdas below read just that
    // many.
    num_devs = &fake_stub("joyGetNumDevs", 0);
    caps = &fake_stub("joyGetDevCapsA", 3);
    pos = &fake_stub("joyGetPosEx", 2);
    import_slot_bind(kSlotJoyGetNumDevs, num_devs->address);
    import_slot_bind(kSlotJoyGetDevCapsA, caps->address);
    import_slot_bind(kSlotJoyGetPosEx, pos->address);
    num_devs->fn = [this](uint32_t) { return device_count; };
    caps->fn = [this](uint32_t args) { return answer_caps(guest_r32(args), guest_r32(args + 4), guest_r32(args + 8)); };
    pos->fn = [this](uint32_t args) { return answer_pos(guest_r32(args), guest_r32(args + 4)); };
    write_jump_tables();
    // Path and formats must join to exactly what config_name and calibration_name return, because
    // `files` is searched by the full string: "gamedata/config/" put into "%sjoymap.cfg" gives
    // "gamedata/config/joymap.cfg".
    write_string(kPathTable, "gamedata/config/");
    write_string(kJoyConfigNameFormat, "%sjoymap.cfg");
    write_string(kJoyCalNameFormat, "%sjoycal.cfg");
    write_string(kJoyCalBlockName, "joycal");
    install_file_layer();
  }

  uint32_t answer_caps(uint32_t id, uint32_t record, uint32_t bytes) {
    // A record size other than kJoyCapsBytes fails too, and a failed query leaves the record
    // untouched.
    if (id >= slots.size() || !slots[id].caps_answer || bytes != kJoyCapsBytes) return 165;  // JOYERR_UNPLUGGED
    const FakeStickSlot& s = slots[id];
    // Filling the record first makes a field that is not set below read as 0xEE bytes instead of a
    // harmless zero.
    for (uint32_t i = 0; i < kJoyCapsBytes; ++i) guest_w8(record + i, 0xEE);
    for (uint32_t i = 0; i < kJoyCapsNameChars; ++i) guest_w8(record + kJoyCapsName + i, i < s.name.size() ? s.name[i] : 0);
    guest_w32(record + kJoyCapsXMin, s.x_min);
    guest_w32(record + kJoyCapsXMax, s.x_max);
    guest_w32(record + kJoyCapsYMin, s.y_min);
    guest_w32(record + kJoyCapsYMax, s.y_max);
    guest_w32(record + kJoyCapsButtons, s.buttons_count);
    guest_w32(record + kJoyCapsFlags, s.caps_flags);
    return 0;
  }
  uint32_t answer_pos(uint32_t id, uint32_t info) {
    // Noted before the checks, so a failed query counts as well; tests compare the size of
    // pos_flags to show that no read took place.
    pos_flags.push_back(guest_r32(info + kJoyInfoFlags));
    if (id >= slots.size() || !slots[id].pos_answer || guest_r32(info + kJoyInfoSize) != kJoyInfoExBytes) return 167;
    const FakeStickSlot& s = slots[id];
    const uint32_t values[8][2] = {{kJoyInfoX, s.x}, {kJoyInfoY, s.y}, {kJoyInfoZ, s.z}, {kJoyInfoR, s.r},
                                   {kJoyInfoU, s.u}, {kJoyInfoV, s.v}, {kJoyInfoButtons, s.buttons}, {kJoyInfoPov, s.pov}};
    for (const auto& v : values) guest_w32(info + v[0], v[1]);
    return 0;
  }

  // One stick at slot `id` of `count`, answering.
  void plug(uint32_t id, uint32_t count) {
    device_count = count;
    // Room is made for `id` even when it lies beyond `count`: plug(2, 1) gives three slots but a
    // device count of 1. Whatever was set in the slots before is reset.
    slots.assign(count > id ? count : id + 1, FakeStickSlot{});
    slots[id].caps_answer = true;
  }
  void count_devices() { call_routine(kJoyCountDevices, {}); }
  // joy_get_pos with its nine stack words; eax.
  uint32_t get_pos(const std::vector<uint32_t>& words) {
    // Pushed from the last to the first, so words[0] ends up nearest the top of the stack as the
    // first argument. The caller takes the words off again after the call, 36 bytes for nine.
    for (size_t i = words.size(); i-- > 0;) push(cpu, words[i]);
    call(cpu, kJoyGetPos, kKitEntryAddress);
    cpu.esp += 4 * static_cast<uint32_t>(words.size());
    return cpu.eax;
  }

  // The jump tables of the game image: entries of the codes 1, 2, 4, 8 name their own code,
  // every other entry the code that skips.
  static void write_jump_tables() {
    // Entry v sits at at + 4 * (v - 1). In the first table code 4 is at 0x43D270 and holds
    // 0x43D2E0, while 3, 5, 6 and 7 hold kSkipCode.
    auto table = [](uint32_t at, uint32_t base) {
      for (uint32_t v = 1; v <= 8; ++v) {
        bool code = v == 1 || v == 2 || v == 4 || v == 8;
        guest_w32(at + 4 * (v - 1), code ? base + 0x10 * v : kSkipCode);
      }
    };
    table(0x43D264, 0x43D2A0);
    // These four tables lie back to back: eight entries of four bytes fill the 0x20 between their
    // addresses.
    table(0x43D850, 0x43D700);
    table(0x43D870, 0x43D740);
    table(0x43D890, 0x43D780);
    table(0x43D8B0, 0x43D7C0);
  }

  // ---- the file layer over `files` ----
  void install_file_layer() {
    contract_fake(kFileTryOpenContract, [this](GuestCpuState& c) {
      std::string name = read_string(arg<0>(c));
      opened.push_back(name);
      auto it = files.find(name);
      if (it == files.end()) {
        file_try_open_missing_answer(c);
        return;
      }
      // There is one name and one read position for the whole layer, so opening a second file
      // moves all further reads to it.
      open_name = name;
      read_at = 0;
      file_open_loose_answer(c, 0x99, static_cast<uint32_t>(it->second.size()));
    });
    contract_fake(kFileReadContract, [this](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), 0x99u);
      const std::vector<uint8_t>& f = files[open_name];
      uint32_t n = 0;
      // Stops at the size asked for, the end of the file or short_read, whichever comes first.
      // Reading 8 bytes at a time from a 12-byte file gives 8, then 4, then 0.
      for (; n < arg<2>(c) && read_at < f.size() && n < short_read; ++n) guest_w8(arg<1>(c) + n, f[read_at++]);
      file_read_answer(c, n);
    });
    closes = &contract_fake(kFileCloseContract, [](GuestCpuState& c) { file_close_answer(c, true); });
    contract_fake(kFileSaveContract, [this](GuestCpuState& c) {
      std::vector<uint8_t> bytes(arg<2>(c));
      for (uint32_t i = 0; i < arg<2>(c); ++i) bytes[i] = guest_r8(arg<1>(c) + i);
      // A refused save leaves the earlier content of the file as it was.
      if (save_answer != 0) files[read_string(arg<0>(c))] = bytes;
      file_save_answer(c, save_answer != 0);
    });
    contract_fake(kRtRemoveContract, [this](GuestCpuState& c) {
      removed.push_back(read_string(c.eax));
      rt_remove_answer(c, files.erase(read_string(c.eax)) != 0);
    });
    listed_fake(kMemAlloc, [this](GuestCpuState& c) {
      EXPECT_EQ(read_string(arg<0>(c)), "joycal");
      // The first block is at 0x3400000, the next at 0x3400100. Freeing does not take a block out
      // of `blocks`, so an address is not handed out twice; a block must fit in 0x100 bytes.
      c.eax = 0x3400000 + 0x100 * static_cast<uint32_t>(blocks.size());
      blocks[c.eax] = arg<1>(c);
    });
    frees = &contract_fake(kMemFreeContract);
    listed_fake(kMemBlockSize, [this](GuestCpuState& c) { c.eax = blocks[arg<0>(c)]; });
    listed_fake(kFeDiskHasSpace, [this](GuestCpuState& c) {
      space_asked.push_back(c.eax);
      c.eax = disk_space;
    });
  }

  static const std::string& config_name() {
    static const std::string n = "gamedata/config/joymap.cfg";
    return n;
  }
  static const std::string& calibration_name() {
    static const std::string n = "gamedata/config/joycal.cfg";
    return n;
  }

  FakeStub* num_devs = nullptr;
  FakeStub* caps = nullptr;
  FakeStub* pos = nullptr;
  uint32_t device_count = 0;
  std::vector<FakeStickSlot> slots;
  std::vector<uint32_t> pos_flags;

  std::map<std::string, std::vector<uint8_t>> files;
  std::map<uint32_t, uint32_t> blocks;
  std::vector<std::string> opened, removed;
  std::vector<uint32_t> space_asked;
  std::string open_name;
  size_t read_at = 0;
  uint32_t short_read = 0xFFFFFFFF;  // a read gives at most this many bytes
  // Set to 0 to make saves fail.
  uint32_t save_answer = 1;
  uint32_t disk_space = 1;
  FakeRoutine* closes = nullptr;
  FakeRoutine* frees = nullptr;
};

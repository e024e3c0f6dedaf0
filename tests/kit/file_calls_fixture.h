#pragma once
// Fixture for the guest file system and its calls: a fresh temporary tree with a game folder and
// a user folder, every row of emu_file_exports (and CloseHandle) bound to a stub as the loader
// binds it, and a helper that calls a stub as the game's code does.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "enhance/extra_track/extra_track_state.h"
#include "host/shell/guest_wiring.h"
#include "host/runtime/log.h"
#include "host/win32/exports.h"
#include "host/win32/file_calls.h"
#include "host/win32/file_system.h"
#include "host/win32/handles.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/temp_tree.h"

namespace fs = std::filesystem;

namespace file_test {

using ::TempTree;

// The kit's one log capture.
using LogCapture = ::CapturedLog;

constexpr uint32_t kGameReturnAddress = 0x401FF0;
constexpr uint32_t kNameAddress = 0x05000000;    // guest strings the tests hand to the calls
constexpr uint32_t kBufferAddress = 0x05100000;  // guest buffers
constexpr uint32_t kWordAddress = 0x05200000;    // guest result words
constexpr uint32_t kRecordAddress = 0x05300000;  // WIN32_FIND_DATAA records

}  // namespace file_test

class FileCallsFixture : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_handles_reset();
    emu_fs_reset();
    extra_track_reset();
    host_file_hooks_install();  // as start-up puts them in
    emu_last_error = 0;
    for (const EmuExport* row = emu_file_exports; row->name; ++row) {
      stubs_[row->name] = guest_stub_create(row->name, row->arg_count, row->function);
    }
    for (const EmuExport* row = emu_kernel_object_exports; row->name; ++row) {
      if (std::string(row->name) == "CloseHandle")
        stubs_[row->name] = guest_stub_create(row->name, row->arg_count, row->function);
    }
    place_folders("game", "user");
  }

  // Puts the game folder and the user folder at these places under the test's tree (made when
  // missing; either may lie inside the other) and hands them to the file system as start-up
  // hands over the folders it chose. SetUp places them at "game" and "user".
  void place_folders(const std::string& game_rel, const std::string& user_rel) {
    game_rel_ = game_rel;
    user_rel_ = user_rel;
    tree.folder(game_rel_);
    tree.folder(user_rel_);
    emu_fs_set_game_folder(tree.text(game_rel_).c_str());
    emu_fs_set_user_folder(tree.text(user_rel_).c_str());
  }
  // Host files of the two folders, by '/' separated paths inside them.
  void write_game_file(const std::string& rel, const std::string& bytes) const { tree.write(game_rel_ + "/" + rel, bytes); }
  void write_user_file(const std::string& rel, const std::string& bytes) const { tree.write(user_rel_ + "/" + rel, bytes); }
  std::string read_game_file(const std::string& rel) const { return tree.read(game_rel_ + "/" + rel); }
  std::string read_user_file(const std::string& rel) const { return tree.read(user_rel_ + "/" + rel); }
  bool user_file_exists(const std::string& rel) const { return tree.exists(user_rel_ + "/" + rel); }
  bool game_file_exists(const std::string& rel) const { return tree.exists(game_rel_ + "/" + rel); }
  void TearDown() override {
    for (uint32_t h : opened_) game_call("CloseHandle", {h});
    emu_fs_reset();
    extra_track_reset();
    emu_handles_reset();
    GuestTest::TearDown();
  }

  uint32_t stub(const std::string& name) {
    auto it = stubs_.find(name);
    if (it == stubs_.end()) {
      ADD_FAILURE() << "no row " << name;
      return 0;
    }
    return it->second;
  }

  // Calls the named call as the game does: arguments pushed right to left, then the return
  // address; checks that the call removed its arguments. Returns eax.
  uint32_t game_call(const std::string& name, std::initializer_list<uint32_t> args) {
    GuestCpuState& c = *guest_running;
    uint32_t esp0 = c.esp;
    const uint32_t* first = args.begin();
    for (size_t i = args.size(); i-- > 0;) push(c, first[i]);
    push(c, file_test::kGameReturnAddress);
    guest_dispatch(c, stub(name));
    EXPECT_EQ(c.esp, esp0) << name << " left words on the stack";
    c.esp = esp0;
    return c.eax;
  }

  // The guest address of a copy of `text` (a few distinct slots so calls can take two names).
  uint32_t guest_text(const std::string& text, uint32_t slot = 0) {
    uint32_t at = file_test::kNameAddress + slot * 0x1000;
    guest_write(at, text.c_str(), static_cast<uint32_t>(text.size() + 1));
    return at;
  }

  // CreateFileA of a guest name; a handle it returns is closed at the end of the test.
  uint32_t open(const std::string& name, uint32_t access, uint32_t disposition) {
    uint32_t h = game_call("CreateFileA", {guest_text(name), access, 0, 0, disposition, 0x80, 0});
    if (h != kInvalidHandleValue) opened_.push_back(h);
    return h;
  }
  static constexpr uint32_t kRead = 0x80000000;
  static constexpr uint32_t kWrite = 0x40000000;
  uint32_t open_read(const std::string& name) { return open(name, kRead, kOpenExisting); }

  void close(uint32_t h) {
    game_call("CloseHandle", {h});
    for (size_t i = 0; i < opened_.size(); ++i) {
      if (opened_[i] == h) {
        opened_.erase(opened_.begin() + static_cast<long>(i));
        break;
      }
    }
  }

  // ReadFile of `count` bytes into the test buffer; the bytes read, or nullopt-like "\x01FAIL".
  std::string read(uint32_t h, uint32_t count, uint32_t* result = nullptr) {
    guest_w32(file_test::kWordAddress, 0xDEADBEEF);
    uint32_t r = game_call("ReadFile", {h, file_test::kBufferAddress, count, file_test::kWordAddress, 0});
    if (result) *result = r;
    uint32_t got = r ? guest_r32(file_test::kWordAddress) : 0;
    return std::string(reinterpret_cast<const char*>(guest_ptr(file_test::kBufferAddress)), got);
  }
  uint32_t write(uint32_t h, const std::string& bytes) {
    guest_write(file_test::kBufferAddress, bytes.data(), static_cast<uint32_t>(bytes.size()));
    guest_w32(file_test::kWordAddress, 0xDEADBEEF);
    uint32_t r = game_call("WriteFile", {h, file_test::kBufferAddress, static_cast<uint32_t>(bytes.size()),
                                         file_test::kWordAddress, 0});
    return r ? guest_r32(file_test::kWordAddress) : 0xFFFFFFFFu;
  }
  uint32_t seek(uint32_t h, int32_t distance, uint32_t method) {
    return game_call("SetFilePointer", {h, static_cast<uint32_t>(distance), 0, method});
  }
  // The whole content of a guest file read through the calls ("<missing>" when it cannot be opened).
  std::string content(const std::string& name) {
    uint32_t h = open_read(name);
    if (h == kInvalidHandleValue) return "<missing>";
    std::string all;
    while (true) {
      std::string part = read(h, 4096);
      if (part.empty()) break;
      all += part;
    }
    close(h);
    return all;
  }

  file_test::TempTree tree;
  std::string game_rel_ = "game";
  std::string user_rel_ = "user";
  std::map<std::string, uint32_t> stubs_;
  std::vector<uint32_t> opened_;
};

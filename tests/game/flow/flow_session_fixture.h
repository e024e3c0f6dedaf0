#pragma once
// The flow's whole session on the generated copy with no game routine faked: the program's routine
// table, its start-up wiring and import binding, the generated copy's image values and files, the
// run-time start-up game_entry and everything after it. Only devices are scripted: the calendar
// time, the player's keys through the host's key path once the log shows a stage, and the driven
// clock with a busy step.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/ddraw/ddraw.h"
#include "devices/ddraw/frame_handoff.h"
#include "devices/dsound/dsound.h"
#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "devices/present/presenter.h"
#include "enhance/render3d/capture.h"
#include "enhance/render3d/extra_frames.h"
#include "enhance/tools/race_step.h"
#include "game/flow/flow_config.h"
#include "game/flow/game_entry.h"
#include "game/lib/crt/crt_text.h"
#include "game/race/race_state.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/runtime/placement.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"
#include "host/shell/guest_wiring.h"
#include "host/win32/api_binding.h"
#include "host/win32/environment_files.h"
#include "host/win32/exports.h"
#include "host/win32/file_system.h"
#include "host/win32/message_queue.h"
#include "platform/reference/gpu_reference.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/generated_copy.h"
#include "tests/kit/generated_copy_files.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/program_start.h"
#include "tests/kit/race_kit.h"

namespace flow_session {

namespace fs = std::filesystem;

// The watcher's own code address: the player's thread of keys.
constexpr uint32_t kSessionWatcher = kKitEntryAddress + 0x80;
constexpr double kSessionBusyStepMs = 0.5;
constexpr uint32_t kSessionRaceSteps = 200;

// One step of the player's script: once the log holds `stage` (counted from the script's last
// stage on), `delay_ms` of the driven clock later, the key is pressed and let go. A step with no
// key only waits for its stage.
struct SessionKey {
  const char* stage;
  uint32_t delay_ms;
  uint32_t key;
};

struct SessionWatch {
  std::vector<SessionKey> script;
  const CapturedLog* log = nullptr;
  size_t log_from = 0;
  uint32_t race_steps = 0;
  uint64_t race_hash = 0;
  uint32_t race_first_step = 0;
  bool race_ended = false;
  std::vector<uint32_t> race_keys;  // keys the player presses once the race runs, before leaving it
  std::string stuck;  // the stage the script waited for in vain
  uint32_t frames = 0;  // frames taken from the frame hand-off while the script waited
};
inline SessionWatch g_session;

inline int64_t g_session_wall_clock = 851904000;

inline bool session_never(void*) { return false; }
inline void session_sleep(double ms) { guest_wait(session_never, nullptr, host_clock_ms() + ms); }

// Waits, in steps of the driven clock, until the log holds `mark` past the last mark found.
inline bool session_wait_log(const std::string& mark, double limit_ms) {
  const double until = host_clock_ms() + limit_ms;
  while (host_clock_ms() < until) {
    const std::string text = g_session.log->text();
    const size_t at = text.find(mark, g_session.log_from);
    if (at != std::string::npos) {
      g_session.log_from = at + mark.size();
      return true;
    }
    session_sleep(50);
    FrameHandoff f{};
    if (frame_handoff_take(&f) && f.pixels != nullptr) ++g_session.frames;
  }
  return false;
}

inline bool session_steps_reached(void*) { return race_step_count() >= g_session.race_first_step + g_session.race_steps; }

inline void session_press(uint32_t key) {
  host_log("session: key %02x at %.0f ms", static_cast<unsigned>(key), host_clock_ms());
  host_key_event_push(key, kKeySourceKeyboard, true);
  session_sleep(100);
  host_key_event_push(key, kKeySourceKeyboard, false);
}

inline void session_watcher(GuestCpuState& c) {
  for (const SessionKey& k : g_session.script) {
    if (k.stage != nullptr && !session_wait_log(std::string("\n") + k.stage + "\n", 600000)) {
      g_session.stuck = k.stage;
      break;
    }
    if (std::string(k.stage ? k.stage : "") == "stage: race") {
      // The race: its steps run, its state is taken, and the player leaves it.
      g_session.race_first_step = race_step_count();
      if (!g_session.race_keys.empty()) {
        // Halfway through the steps, the race under way, the player presses the race's keys.
        const uint32_t all = g_session.race_steps;
        g_session.race_steps = all / 2;
        guest_wait(session_steps_reached, nullptr, -1);
        g_session.race_steps = all;
        for (const uint32_t key : g_session.race_keys) session_press(key);
      }
      guest_wait(session_steps_reached, nullptr, -1);
      g_session.race_hash = RaceKit::state_hash();
      guest_w32(kRaceStateWord, kRaceLeft);
      g_session.race_ended = true;
    }
    if (k.delay_ms != 0) session_sleep(k.delay_ms);
    if (k.key != 0) session_press(k.key);
  }
  c.eax = 0;
  ret(c);
}

class FlowSessionScenarioTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    // A folder of this test's own: the session tests run in several processes at once.
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
      root_ = fs::temp_directory_path() / ("kvrpv-session-" + std::to_string(rd()));
      if (fs::create_directory(root_)) break;
    }
    fs::create_directories(root_ / "user");
  }
  void TearDown() override {
    host_clock_set_busy_step(0);
    crt_time_set_source(nullptr);
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    frame_handoff_reset();
    present_reset();
    GuestTest::TearDown();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The program on the generated copy, as start-up lays it out before the game's first thread.
  void install(uint32_t seed) {
    ddraw_reset();
    dsound_reset();
    emu_api_binding_reset();
    emu_fs_reset();
    crt_time_set_source([]() -> int64_t { return g_session_wall_clock; });
    const std::string game = (root_ / "game").string();
    generated_copy_write(game, {seed, CopyDamage::kNone});
    for (const GeneratedImageValue& v : generated_image_values(seed))
      guest_write(v.address, v.bytes.data(), static_cast<uint32_t>(v.bytes.size()));
    emu_fs_set_user_folder((root_ / "user").string().c_str());
    emu_fs_set_game_folder(game.c_str());
    emu_fs_init();
    program_start_install();
    for (const GeneratedImportSlot& slot : generated_program_imports()) {
      const EmuExport* row = emu_api_lookup(slot.dll.c_str(), slot.name.c_str());
      ASSERT_NE(row, nullptr) << slot.dll << " " << slot.name;
      import_slot_bind(slot.address, guest_stub_create(row->name, row->arg_count, row->function));
    }
    placement_load();
    emu_guest_environment_setup();
    host_guest_hooks_install();
    race_step_reset();
    host_race_hooks_install();
    input_guest_pump_install();
    present_reset();
    frame_handoff_reset();
  }

  // The session from the run-time start-up to the program's exit.
  void run(const std::vector<SessionKey>& script, const std::vector<uint32_t>& race_keys = {}) {
    g_session = SessionWatch{};
    g_session.script = script;
    g_session.race_keys = race_keys;
    g_session.log = &log_;
    g_session.log_from = log_.text().size();  // stages of an earlier session in the log count for nothing
    g_session.race_steps = kSessionRaceSteps;
    fake_routine(kSessionWatcher).body = session_watcher;
    host_clock_set_busy_step(kSessionBusyStepMs);
    run_guest([](GuestCpuState& c) {
      guest_thread_create(kSessionWatcher, 0, nullptr, false, false);
      call(c, kGameEntry, kKitEntryAddress);
    });
  }

  CapturedLog log_;
  fs::path root_;
};

// Play mode's first item and the name popup, then at Control Central (its pointer on the car
// panel) Down twice to the race item and Enter; the race; the results page and the finish menu's
// first item (leave) with Enter; Esc leaves Control Central, and Esc with Y quits at play mode.
inline const std::vector<SessionKey> kSessionScript = {
    {"stage: play mode", 3000, 13},
    {nullptr, 2000, 13},
    {"stage: Control Central", 2000, 0x28},
    {nullptr, 1000, 0x28},
    {nullptr, 1000, 13},
    {"stage: race", 0, 0},
    {"stage: results pages", 3000, 13},
    {"stage: finish menu", 3000, 13},
    {nullptr, 3000, 0x1B},
    {"stage: play mode", 3000, 0x1B},
    {nullptr, 1500, 'Y'},
};

}  // namespace flow_session

#include "tests/kit/race_kit.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "devices/ddraw/ddraw.h"
#include "devices/ddraw/frame_handoff.h"
#include "devices/present/presenter.h"
#include "enhance/render3d/capture.h"
#include "enhance/render3d/extra_frames.h"
#include "host/config/host_switches.h"
#include "host/shell/device_services.h"
#include "platform/reference/gpu_reference.h"
#include "devices/dsound/dsound.h"
#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "enhance/tools/race_step.h"
#include "game/flow/flow_config.h"
#include "game/lib/crt/crt_text.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_calls.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"
#include "game/screens/control/control_words.h"
#include "game/flow/flow_session.h"
#include "game/link/session/link_session.h"
#include "game/car/car_record.h"
#include "game/car/car_spec.h"
#include "game/lib/sys/sys_mem.h"
#include "tests/kit/data/car_data_file.h"
#include "game/race/race_main.h"
#include "game/race/race_main_calls.h"
#include "game/race/race_main_neighbours.h"
#include "game/race/race_results.h"
#include "game/race/race_state.h"
#include "game/race/race_timing.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/placement.h"
#include "host/runtime/track_tables.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"
#include "host/shell/guest_wiring.h"
#include "host/shell/startup.h"
#include "host/win32/api_binding.h"
#include "host/win32/exports.h"
#include "host/win32/environment_files.h"
#include "host/win32/file_system.h"
#include "tests/kit/generated_copy.h"
#include "tests/kit/generated_copy_files.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/program_start.h"
#include "tests/kit/race_kit_files.h"

namespace fs = std::filesystem;

namespace {

int64_t g_race_kit_wall_clock = 0;

// The kit's own code address: the watcher thread's routine.
constexpr uint32_t kRaceKitWatcher = kKitEntryAddress + 0x40;
// How far the driven clock moves at each used-up time slice of a busy guest thread.
constexpr double kRaceKitBusyStepMs = 0.5;

// The test's step watch, called after each race step, and the step note start-up wires, which it
// follows.
std::function<void()> g_race_kit_each_step;
void (*g_race_kit_step_noted)(double) = nullptr;
void race_kit_step_noted(double host_ms) {
  if (g_race_kit_step_noted != nullptr) g_race_kit_step_noted(host_ms);
  if (g_race_kit_each_step) g_race_kit_each_step();
}

uint64_t race_kit_hash_bytes(uint64_t h, uint32_t address, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) {
    h ^= guest_r8(address + i);
    h *= 0x100000001B3ull;
  }
  return h;
}

void race_kit_write_file(const fs::path& file, const std::vector<uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

struct RaceKit::Impl {
  RaceKitOptions options;
  fs::path root;
  std::string game;
  uint32_t first_step = 0;
  uint32_t last_step = 0;
  HostRunOptions saved_options{};
  bool options_saved = false;
};

RaceKit::RaceKit(const RaceKitOptions& options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  // A folder of this kit alone: test programs run side by side, each with its own serials, so a
  // random part keeps one program's race from writing or removing another's folder (eight hex
  // digits, so the game's paths are as long in every run).
  static uint32_t serial = 0;
  // A token of this process: test programs running side by side from one folder keep apart.
  static const uint32_t process_token = std::random_device{}();
  impl_->root = fs::temp_directory_path() /
                ("kvrpv-racekit-" + std::to_string(std::hash<std::string>{}(fs::current_path().string())) + "-" +
                 std::to_string(process_token) + "-" + std::to_string(++serial));
  std::error_code ec;
  fs::remove_all(impl_->root, ec);
  fs::create_directories(impl_->root / "user");
  impl_->game = (impl_->root / "game").string();
}

RaceKit::~RaceKit() {
  host_clock_set_busy_step(0);
  g_race_kit_each_step = nullptr;
  g_race_kit_step_noted = nullptr;
  if (impl_->options.enhanced) {
    // The start-up's services gone, its presenter counts as not started for what runs next.
    host_startup_set_services({});
    host_startup_presenter_start(nullptr);
  }
  crt_time_set_source(nullptr);
  if (impl_->options_saved) host_options() = impl_->saved_options;
  frame_handoff_reset();
  enh_capture_reset();
  extra_frames_reset();
  present_reset();
  gpu_ref_reset();
  std::error_code ec;
  fs::remove_all(impl_->root, ec);
}

const std::string& RaceKit::game_folder() const { return impl_->game; }
std::string RaceKit::user_folder() const { return (impl_->root / "user").string(); }

void RaceKit::install() {
  const uint32_t seed = impl_->options.seed;
  // The emulated devices and bindings from their start: a race before this one in the process
  // left its objects in a guest memory that is gone.
  ddraw_reset();
  dsound_reset();
  emu_api_binding_reset();
  emu_fs_reset();
  // The wall clock, scripted: the race's random numbers are seeded from it.
  g_race_kit_wall_clock = impl_->options.wall_clock;
  crt_time_set_source([]() -> int64_t { return g_race_kit_wall_clock; });
  // The game folder: the generated copy's files, with the race's over and beside them.
  generated_copy_write(impl_->game, {seed, CopyDamage::kNone});
  for (const auto& [name, bytes] : race_kit_files(impl_->options)) {
    race_kit_write_file(fs::path(impl_->game) / fs::path(name), bytes);
  }
  // The program image's values, as the loader lays them, then the race's over them: the kit's
  // circuit, cars and art take the place of the generated copy's own race files, so its names
  // and tables win. Two of the kit's own values over one byte are a fault of its tables.
  for (const GeneratedImageValue& v : generated_image_values(seed))
    guest_write(v.address, v.bytes.data(), static_cast<uint32_t>(v.bytes.size()));
  std::map<uint32_t, uint32_t> taken;  // first byte -> end
  for (const GeneratedImageValue& v : race_kit_image_values(impl_->options)) {
    const uint32_t end = v.address + static_cast<uint32_t>(v.bytes.size());
    auto next = taken.lower_bound(v.address);
    const bool clash = (next != taken.end() && next->first < end) ||
                       (next != taken.begin() && std::prev(next)->second > v.address);
    if (clash) {
      char where[96];
      std::snprintf(where, sizeof where, "two stand-in values at %08x", static_cast<unsigned>(v.address));
      throw std::logic_error(where);
    }
    taken[v.address] = end;
    guest_write(v.address, v.bytes.data(), static_cast<uint32_t>(v.bytes.size()));
  }
  emu_fs_set_user_folder((impl_->root / "user").string().c_str());
  emu_fs_set_game_folder(impl_->game.c_str());
  emu_fs_init();
  program_start_install();
  // Every import slot of the generated program bound to its emulated call, as the loader binds
  // them.
  for (const GeneratedImportSlot& slot : generated_program_imports()) {
    const EmuExport* row = emu_api_lookup(slot.dll.c_str(), slot.name.c_str());
    if (row == nullptr) throw std::logic_error("no emulated call for " + slot.dll + " " + slot.name);
    import_slot_bind(slot.address, guest_stub_create(row->name, row->arg_count, row->function));
  }
  // The track tables the loader writes above the image (the distance variants and the chunk kind
  // by road class and distance), which the drawing of the road reads.
  if (impl_->options.road_drawn) track_tables_write();
  // The placed components' stand-in data and the routines the image's code tables locate.
  placement_load();
  emu_guest_environment_setup();
  host_guest_hooks_install();
  race_step_reset();
  host_race_hooks_install();
  // The step watch follows the step note (each race sets its own watch).
  g_race_kit_each_step = nullptr;
  {
    RaceStepHooks hooks = race_step_hooks();
    g_race_kit_step_noted = hooks.step_noted;
    hooks.step_noted = race_kit_step_noted;
    race_step_set_hooks(hooks);
  }
  // The keys' way in, as start-up sets it once the input devices are up: the host's key events
  // become the guest's key messages.
  input_guest_pump_install();
  // The presenter and the Enhanced 3D renderer from their start; with Enhanced 3D asked for, the
  // start-up's device services (the frame hand-off's questions to the capture, the captured
  // frames' drawing) and the headless reference GPU as the presenter's.
  present_reset();
  gpu_ref_reset();
  enh_capture_reset();
  extra_frames_reset();
  frame_handoff_reset();
  impl_->saved_options = host_options();
  impl_->options_saved = true;
  host_options().enhanced = impl_->options.enhanced;
  host_options().gpu_capture = impl_->options.enhanced;
  if (impl_->options.enhanced) {
    host_device_services_install();
    present_set_gpu(present_gpu_reference());
    // The presenter started through the start-up's service, as the program's start-up starts it
    // once its window is made: the frame hand-off then hands captured frames to its drawing.
    static int window = 0;
    if (!host_startup_presenter_start(&window)) throw std::runtime_error("the reference presenter did not start");
  }
}

void RaceKit::start(GuestCpuState& c) {
  host_clock_set_busy_step(kRaceKitBusyStepMs);
  // The main routine's words before its start-up call, then the start-up, then what the main
  // routine starts before its menus: the race pacing thread, the race timer and the link code.
  guest_w32(kLinkModeWord, 0);
  guest_w32(kEventRunning, 0);
  guest_w16(kLanguageFlag, 0);
  guest_w16(kMovieSetting, 2);
  guest_w32(kDeveloperFlag, 0);
  guest_w32(kClearedWord4c6284, 0);
  guest_w32(kDebugTextLevel, 2);
  guest_w16(kSoundFlagWord, 0);
  guest_w16(kSoundCapability, 1);
  guest_w16(kRaceTypePictureMark, 0);
  call_regs(c, kMemFillWords, kKitEntryAddress, rc(kRcTrackWords), 1, 0, 9);
  call(c, kDiagTextClear, kKitEntryAddress);
  call(c, kGameStartup, kKitEntryAddress);
  call_args(c, kThreadCreate, kKitEntryAddress, {kRacePacingThread, 0, 1, 0xFFFFFFFFu, kRacePacingThreadRecord});
  call_args(c, kTickAddCallback, kKitEntryAddress, {kRaceTimerCallback});
  call(c, kLinkInit, kKitEntryAddress);
  // The cars' data, made by the game's own reader of car specifications from the kit's text, as
  // the data files hold it once unpacked.
  GuestFrame name(c, 64);
  guest_string_write(name.at(0), kRaceKitSpecGuestName);
  c.eax = name.at(0);
  call(c, kCarReadSpecText, kKitEntryAddress);
  const uint32_t spec = c.eax;
  if (spec == 0) throw std::runtime_error("the car specification text was not read");
  std::vector<uint8_t> data(car_data_file::kBytes);
  guest_read(spec, data.data(), car_data_file::kBytes);
  call_args(c, kMemFree, kKitEntryAddress, {spec});
  // The grip curves lie past what the reader writes: the car data files bring them.
  car_data_file::lay_grip_curves(data);
  car_data_file::seal(data);
  const std::string packed = race_kit_pack(std::string(data.begin(), data.end()));
  for (const std::string& f : race_kit_car_data_files()) {
    race_kit_write_file(fs::path(impl_->game) / fs::path(f), std::vector<uint8_t>(packed.begin(), packed.end()));
  }
}

namespace {

// The kit's watcher thread: once the race ran its steps it ends the race as the in-race menu's
// quit does (the race state word), and the race loop leaves at the end of its pass.
struct RaceKitWatch {
  uint32_t until = 0;
  // The race the watcher serves: each run_race starts a watcher of its own, and one left waiting
  // (for a step or a key time its race did not reach) ends at its next turn once the race is over.
  uint32_t race = 0;
  bool race_over = false;
  uint32_t first = 0;
  std::vector<RaceKitKey> keys;
  std::function<void(size_t)> each_key;
  uint64_t frames_hash = 0xCBF29CE484222325ull;
  uint32_t frames = 0;
  uint64_t hash = 0;  // the race's state when it was ended
  uint32_t steps = 0;
  RaceKitCar cars[2]{};
  RaceKitEnhanced enhanced{};
};
RaceKitWatch g_race_kit_watch;

// What a watcher waits for: its race, and the step it waits for.
struct RaceKitWait {
  uint32_t race;
  uint32_t step;
};
bool race_kit_race_gone(const RaceKitWait& w) { return g_race_kit_watch.race_over || g_race_kit_watch.race != w.race; }
bool race_kit_step_reached(void* data) {
  const auto& w = *static_cast<const RaceKitWait*>(data);
  return race_kit_race_gone(w) || race_step_count() >= w.step;
}
bool race_kit_end_reached() { return g_race_kit_watch.until != 0 && race_step_count() >= g_race_kit_watch.until; }
bool race_kit_frame_waiting(void* data) {
  return race_kit_race_gone(*static_cast<const RaceKitWait*>(data)) || race_kit_end_reached() ||
         frame_handoff_snapshot().pixels != nullptr;
}

// The frames the race hands to the presenter: each one taken from the hand-off folded into the
// hash, as a presenter would take it.
void race_kit_take_frame() {
  FrameHandoff f{};
  if (!frame_handoff_take(&f) || f.pixels == nullptr) return;
  uint64_t h = g_race_kit_watch.frames_hash;
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      h ^= f.pixels[y * f.pitch + x];
      h *= 0x100000001B3ull;
    }
  }
  for (uint8_t b : f.palette) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  g_race_kit_watch.frames_hash = h;
  ++g_race_kit_watch.frames;
}

// Waits step by step up to race step `step`, taking the frames presented on the way. False when
// the race is over first.
bool race_kit_wait_step(RaceKitWait& w, uint32_t step) {
  for (uint32_t s = race_step_count() + 1; s <= step; ++s) {
    w.step = s;
    guest_wait(race_kit_step_reached, &w, -1);
    if (race_kit_race_gone(w)) return false;
    race_kit_take_frame();
  }
  return !race_kit_race_gone(w);
}

// Waits `ms` of the driven clock, taking each frame as it is presented: steps may run meanwhile,
// or none while the in-race menu runs its own frames. False when the race is over first, or has
// run up to the kit's end of it.
bool race_kit_wait_time(RaceKitWait& w, uint32_t ms) {
  const double deadline = host_clock_ms() + ms;
  while (host_clock_ms() < deadline) {
    guest_wait(race_kit_frame_waiting, &w, deadline);
    if (race_kit_race_gone(w)) return false;
    race_kit_take_frame();
    if (race_kit_end_reached()) return false;
  }
  return true;
}

// Waits for each key of the script at its step and time, gives it through the host's key path,
// then ends the race at its last step. A key whose step lies past the kit's end of the race is
// not given.
void race_kit_watcher(GuestCpuState& c) {
  RaceKitWait w{g_race_kit_watch.race, 0};
  bool on = true;
  for (size_t i = 0; on && i < g_race_kit_watch.keys.size(); ++i) {
    const RaceKitKey k = g_race_kit_watch.keys[i];
    if (g_race_kit_watch.until != 0 && g_race_kit_watch.first + k.step > g_race_kit_watch.until) break;
    on = race_kit_wait_step(w, g_race_kit_watch.first + k.step) && (k.after_ms == 0 || race_kit_wait_time(w, k.after_ms));
    if (!on) break;
    if (g_race_kit_watch.each_key) g_race_kit_watch.each_key(i);
    host_key_event_push(k.key, kKeySourceKeyboard, k.down);
  }
  if (!race_kit_race_gone(w) && g_race_kit_watch.until != 0 && race_kit_wait_step(w, g_race_kit_watch.until) &&
      guest_r32(kRaceRunning) != 0) {
    g_race_kit_watch.hash = RaceKit::state_hash();
    g_race_kit_watch.steps = race_step_count();
    for (uint32_t i = 0; i < 2; ++i) g_race_kit_watch.cars[i] = RaceKit::car_now(i);
    g_race_kit_watch.enhanced.in_force = enh_in_force();
    guest_w32(kRaceStateWord, kRaceLeft);
  }
  c.eax = 0;
  ret(c);
}

}  // namespace

uint32_t RaceKit::run_race(GuestCpuState& c, uint32_t max_steps) {
  race_kit_configure(impl_->options);
  impl_->first_step = race_step_count();
  g_race_kit_each_step = impl_->options.each_step;
  ++g_race_kit_watch.race;
  g_race_kit_watch.race_over = false;
  // What the watcher records, from nothing: a race without one leaves none of an earlier race's.
  g_race_kit_watch.hash = 0;
  g_race_kit_watch.steps = 0;
  g_race_kit_watch.frames_hash = 0xCBF29CE484222325ull;
  g_race_kit_watch.frames = 0;
  g_race_kit_watch.enhanced = {};
  if (max_steps != 0 || !impl_->options.keys.empty()) {
    g_race_kit_watch.first = impl_->first_step;
    g_race_kit_watch.keys = impl_->options.keys;
    g_race_kit_watch.each_key = impl_->options.each_key;
    g_race_kit_watch.until = max_steps != 0 ? impl_->first_step + max_steps : 0;
    fake_routine(kRaceKitWatcher).body = race_kit_watcher;
    guest_thread_create(kRaceKitWatcher, 0, nullptr, false, false);
  }
  // The launcher's arguments as the event driver passes them: the program and the track's name
  // (on an open road, the name of the segment raced).
  const std::vector<std::string> segments = race_kit_segment_names(impl_->options);
  const std::string track = segments.empty() ? std::string(kRaceKitTrackName) : segments[impl_->options.segment % segments.size()];
  GuestFrame args(c, 32);
  guest_string_write(args.at(16), track.c_str());
  guest_w32(args.at(0), args.at(16));
  guest_w32(args.at(4), args.at(16));
  c.eax = 2;
  c.edx = args.at(0);
  call(c, kGameRunRace, kKitEntryAddress);
  impl_->last_step = race_step_count();
  // A watcher still waiting (for a step or key the race did not reach) ends at its next turn
  // instead of acting in a later race.
  g_race_kit_watch.race_over = true;
  g_race_kit_each_step = nullptr;
  return c.eax;
}

void RaceKit::set_replay(const std::string& name) { impl_->options.replay = name; }
void RaceKit::set_keys(const std::vector<RaceKitKey>& keys) { impl_->options.keys = keys; }

uint32_t RaceKit::steps() const { return impl_->last_step - impl_->first_step; }

uint64_t RaceKit::stop_hash() const { return g_race_kit_watch.hash; }
RaceKitEnhanced RaceKit::stop_enhanced() const { return g_race_kit_watch.enhanced; }
uint64_t RaceKit::frames_hash() const { return g_race_kit_watch.frames_hash; }
uint32_t RaceKit::frames() const { return g_race_kit_watch.frames; }

RaceKitCar RaceKit::stop_car(uint32_t i) const { return i < 2 ? g_race_kit_watch.cars[i] : RaceKitCar{}; }

RaceKitCar RaceKit::car_now(uint32_t i) {
  const uint32_t car = guest_r32(kCarTable + 4 * i);
  if (car == 0) return {};
  return {guest_rs32(car + car::kTrackPosition), guest_rs32(car + car::kLap), guest_rs32(car + car::kSpeedShown),
          guest_rs32(car + car::kPositionZ)};
}

uint32_t RaceKit::stop_steps() const {
  return g_race_kit_watch.steps == 0 ? 0 : g_race_kit_watch.steps - impl_->first_step;
}

uint64_t RaceKit::state_hash() {
  using namespace race_nb;
  uint64_t h = 0xCBF29CE484222325ull;
  h = race_kit_hash_bytes(h, kRaceState, kRaceStateBytes + 8);
  h = race_kit_hash_bytes(h, kCarTimingRecords, kCarTimingCount * kCarTimingBytes);
  h = race_kit_hash_bytes(h, kEventSave, kRaceResultBytes * kRacerCount);
  h = race_kit_hash_bytes(h, kResultOrder, 16);
  h = race_kit_hash_bytes(h, kRaceClock, 4);
  // The cars' records, while the race holds them.
  for (uint32_t i = 0; i < kRaceOrderSlots; ++i) {
    const uint32_t car = guest_r32(kCarTable + 4 * i);
    if (car != 0) h = race_kit_hash_bytes(h, car, race_car::kBytes);
  }
  return h;
}

#pragma once
// The race kit: a whole single race in the test's process with no game routine faked. The
// program's routine table and its start-up wiring are installed, the generated copy's image
// values are laid at their addresses and its data folders written into a temporary game folder
// (with the race's own files: a circuit, the cars, their art and banks, from the kit's writers),
// the game's own start-up runs, and the race is started through the race launcher. Only devices
// are scripted: the keys and the driven clock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/runtime/cpu_state.h"

// A key of the script: pressed (or let go) through the host's key path once the race ran `step`
// steps and then `after_ms` more of the driven clock passed. The keys are given in the script's
// order, so for a step the race had reached before the key before it was given, the time counts
// from that key. No step runs while the in-race menu is open: the keys that work the menu are given
// after the step it opened in (or one before), each some time after the last. A key whose step
// lies past the kit's end of the race (run_race's max_steps), or whose time comes after the race
// reached that end, is not given.
struct RaceKitKey {
  uint32_t step;
  uint32_t key;  // virtual key code
  bool down;
  uint32_t after_ms = 0;
};

struct RaceKitOptions {
  uint32_t seed = 1;
  uint32_t laps = 2;
  uint32_t track = 3;      // a circuit; 0..2 the open-road tracks
  uint32_t segment = 0;    // on an open-road track, the segment raced (0..2, each longer)
  // The race type setting. The race's configuration makes the field from it: 1 on a circuit races
  // the player against one computer car, 1 on an open road adds the police car and six traffic
  // cars, 2 and 3 race seven computer opponents.
  uint32_t race_type = 1;
  bool mirrored = false;   // the circuit driven mirrored
  // The player's transmission setting: the automatic gearbox (the race setting +132 on) or, as
  // the generated copy's settings leave it, the manual one.
  bool automatic = false;
  // The circuit drawn: the chunk kinds the game's image holds get their point lists and road
  // polygons, so the chunk walk paints the road and, at the nodes its polygons span, the
  // track-side objects and the cars. Off, the walk finds no polygon and draws none of them.
  bool road_drawn = false;
  // The circuit's nodes carry their lateral direction (the unit vector to the road's right): the
  // computer drivers' lateral offsets and road frame, the camera's side vector and road height
  // are taken along it. Off, the nodes' lateral direction is zero, as the kit's races were first
  // composed with.
  bool lateral_rows = false;
  // The two-body collision's back-off speed in the game image (16.16 m/s; 0 as the generated copy
  // leaves it): bodies closing faster back off along their own velocities, slower ones are pushed
  // apart by their masses. At 0 every contact backs off, which moves two cars touching at a small
  // relative speed tens of metres back along the road.
  int32_t backoff_min_speed = 0;
  std::vector<RaceKitKey> keys;
  // Enhanced 3D on: the start-up's device services and the headless reference GPU presenter.
  bool enhanced = false;
  int64_t wall_clock = 851904000;  // the calendar time the game reads, seconds since 1970
  // The step watch: called in the race's own thread right after each race step, where the race
  // step hook notes the step: the cars' records and the race's words as that step left them. (It
  // sees every step exactly once; the kit's watcher thread, which gives the keys and takes the
  // frames, may find several steps run when it next gets its turn.)
  std::function<void()> each_step;
  // Called in the kit's watcher thread right before key i of the script is given: where the race
  // stands then, also while the in-race menu holds it between two steps.
  std::function<void(size_t i)> each_key;
  // A replay to view instead of a race: its name in the replay folder (the race settings' replay
  // name, the replay kind on), as the replay screen sets them before the launcher. Empty: a race.
  std::string replay;
};

// Where a car of the race was.
struct RaceKitCar {
  int32_t track_position = 0;  // nodes along the race, laps included
  int32_t lap = 0;
  int32_t speed = 0;
  int32_t z = 0;
};

// What the Enhanced 3D renderer did by the kit's end of the race.
struct RaceKitEnhanced {
  bool in_force = false;  // the capture was in force
};

class RaceKit {
 public:
  explicit RaceKit(const RaceKitOptions& options = {});
  ~RaceKit();
  RaceKit(const RaceKit&) = delete;
  RaceKit& operator=(const RaceKit&) = delete;

  // The routine table, the wiring, the image values and the game folder. Call after
  // GuestTest::SetUp.
  void install();
  // The game's start-up as the program's main routine runs it before its menus: inside a guest
  // thread.
  void start(GuestCpuState& c);
  // One single race through the launcher; `max_steps` ends it (as the in-race quit does) once that
  // many race steps ran, 0 runs it to its end. Inside a guest thread, after start(). Answers the
  // launcher's eax.
  uint32_t run_race(GuestCpuState& c, uint32_t max_steps);
  // The replay the next run_race views (empty: the next one races).
  void set_replay(const std::string& name);
  // The key script of the next run_race.
  void set_keys(const std::vector<RaceKitKey>& keys);

  // The race's state: race rules, timing, results, cars and the race clock (not the pacing words,
  // which follow the host's time).
  static uint64_t state_hash();
  // Race steps run in the last race.
  uint32_t steps() const;
  // The state hash when the kit ended the race after its steps, and the steps run by then (0 when
  // the race ended by itself first).
  uint64_t stop_hash() const;
  uint32_t stop_steps() const;
  // The frames the race presented up to the kit's end of it (each taken from the frame hand-off
  // as a presenter takes it: after each step, and as they come while the kit waits out a key's
  // time): a hash of their pixels and palettes, and their count.
  uint64_t frames_hash() const;
  uint32_t frames() const;
  RaceKitEnhanced stop_enhanced() const;
  // Car i (0 the player's) when the kit ended the race, and now.
  RaceKitCar stop_car(uint32_t i) const;
  static RaceKitCar car_now(uint32_t i);
  const std::string& game_folder() const;
  // The user folder the race writes its files into (settings, replays).
  std::string user_folder() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

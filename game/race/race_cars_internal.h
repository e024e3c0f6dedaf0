#pragma once
// Helpers shared by the files of race control's cars: the checked car count, guest texts, paths
// built on the guest stack, and the one stop for a car file that cannot be used.
#include <cstdint>
#include <string>

#include "game/race/race_cars.h"
#include "game/race/race_cars_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

// Longest guest text taken into a path piece; longer ones are cut (and then name no file).
constexpr uint32_t kRaceCarsTextLimit = 256;

// The race's car count, which indexes the car table and the order tables: outside 0..9 it is a
// stop, never a write past the tables.
uint32_t race_cars_count();
// The car record of car number i.
// The car record of the local player's car (car table entry at the local player index).
uint32_t race_cars_local_car();

// A guest text, at most kRaceCarsTextLimit bytes.
std::string race_cars_text(uint32_t address);

// A NUL-terminated path of the given pieces (guest texts) laid in a frame on the guest stack.
class RaceCarsPath {
 public:
  RaceCarsPath(GuestCpuState& c, std::initializer_list<uint32_t> pieces);
  uint32_t address() const { return frame_.at(0); }
  const std::string& text() const { return text_; }

 private:
  static uint32_t bytes_for(std::initializer_list<uint32_t> pieces);
  std::string text_;
  GuestFrame frame_;
};

// The one stop for a car file or picture that is missing or cannot be used.
[[noreturn]] void race_cars_file_stop(const char* kind, const std::string& name, const std::string& what);

// The memory-manager block size of a loaded file, and whether [at, at + bytes) lies in it.
bool race_cars_inside(uint32_t block, uint32_t block_bytes, uint32_t at, uint32_t bytes);

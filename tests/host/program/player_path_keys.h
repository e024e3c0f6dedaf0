#pragma once
// The player's keys on the generated copy's path, shared by the program runs on the copy.
//
// The keys come at times of the run's clock with room for a slow machine. The title sequence and
// the title end on their own; Enter, once play mode is surely up (its screens flush keys that come
// early), takes play mode's first item, and Enter again the name popup; at Control Central, whose
// pointer starts on the car panel, Down twice reaches the race item and Enter starts the race
// event: a head-to-head race of two laps on the copy's circuit, which the autopilot drives to its
// end (about 90 s into the run). On the results page, whose pointer starts on its leave button,
// Enter leaves it, and Enter the track records page after it; at the finish menu Down and Enter
// play the replay of the race, Esc leaves the replay and Esc the finish menu, back to Control
// Central; Esc leaves Control Central for play mode, and Esc with Y there quits.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

struct GcKey {
  uint32_t at_ms;
  uint32_t key;
};
inline constexpr GcKey kGcKeys[] = {{20000, 13},    {24000, 13},    {30000, 0x28},  {32000, 0x28},  {34000, 13},
                                    {110000, 13},   {115000, 13},   {120000, 0x28}, {122000, 13},   {134000, 0x1B},
                                    {140000, 0x1B}, {145000, 0x1B}, {150000, 0x1B}, {152000, 'Y'}};
// The first keys of the path, which take it from the start into the race (the race starts loading
// its files at once after the last of them).
inline constexpr size_t kGcKeysToRace = 5;

// The shell's key script of the path's first `count` keys, each pressed for 100 ms.
inline std::string gc_key_script(size_t count = std::size(kGcKeys)) {
  std::string script;
  for (size_t i = 0; i < count && i < std::size(kGcKeys); ++i) {
    const GcKey& k = kGcKeys[i];
    script += std::to_string(k.at_ms) + " down " + std::to_string(k.key) + "\n";
    script += std::to_string(k.at_ms + 100) + " up " + std::to_string(k.key) + "\n";
  }
  return script;
}

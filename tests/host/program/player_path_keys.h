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

// The screens' path: from the start to Control Central as above (Enter, Enter), then each screen
// Control Central opens, opened and left with Esc, with room for its fades: Enter on the car
// panel (where the pointer starts) opens the car showcase; Up to the opponent panel, Down to the
// track panel and Enter open track selection; Down to the race item, Right to the options item
// and Enter open the options, where Down three times reaches audio settings, and one Down more
// each race options, key assignment and load and save (Esc leaves each, then Esc the options).
// Left back to the race item and Enter start the race event; once the race runs, Esc opens the
// in-race menu, Up reaches its leave item, Enter asks and Y leaves the race. The game then shows
// the results page (Esc) and the finish menu (Esc) of the race left, back at Control Central;
// Esc leaves it for play mode, and Esc with Y there quits.
inline constexpr GcKey kGcScreenKeys[] = {
    {20000, 13},    {24000, 13},                                            // to Control Central
    {30000, 13},    {36000, 0x1B},                                          // car showcase
    {42000, 0x26},  {44000, 0x28},  {46000, 13},    {52000, 0x1B},          // track selection
    {56000, 0x28},  {58000, 0x27},  {60000, 13},                            // the options
    {65000, 0x28},  {66000, 0x28},  {67000, 0x28},  {68000, 13},   {73000, 0x1B},  // audio settings
    {77000, 0x28},  {78000, 13},    {83000, 0x1B},                          // race options
    {87000, 0x28},  {88000, 13},    {93000, 0x1B},                          // key assignment
    {97000, 0x28},  {98000, 13},    {103000, 0x1B},                         // load and save
    {107000, 0x1B},                                                         // the options left
    {112000, 0x25}, {114000, 13},                                           // the race
    {140000, 0x1B}, {146000, 0x26}, {148000, 13},   {151000, 'Y'},          // the in-race menu
    {160000, 0x1B}, {166000, 0x1B},                                         // results, finish menu
    {172000, 0x1B}, {176000, 0x1B}, {178000, 'Y'}};                         // the quit

// The shell's key script of the first `count` keys of `keys`, each pressed for 100 ms.
template <size_t N>
std::string gc_key_script_of(const GcKey (&keys)[N], size_t count = N) {
  std::string script;
  for (size_t i = 0; i < count && i < N; ++i) {
    const GcKey& k = keys[i];
    script += std::to_string(k.at_ms) + " down " + std::to_string(k.key) + "\n";
    script += std::to_string(k.at_ms + 100) + " up " + std::to_string(k.key) + "\n";
  }
  return script;
}

// The key script of the player's path's first `count` keys.
inline std::string gc_key_script(size_t count = std::size(kGcKeys)) { return gc_key_script_of(kGcKeys, count); }

#pragma once
// What the race kit adds to the generated copy for a race: the race's files (a circuit, the cars,
// their art and banks, made by the kit's writers), the program image's values the race reads, and
// the settings a single race is started with.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/kit/generated_copy_files.h"
#include "tests/kit/race_kit.h"

// The track name the launcher is handed.
constexpr const char* kRaceKitTrackName = "tr3";

std::map<std::string, std::vector<uint8_t>> race_kit_files(const RaceKitOptions& options);
std::vector<GeneratedImageValue> race_kit_image_values(const RaceKitOptions& options);
// The settings block's words for one single race, after the game's start-up read config.dat.
void race_kit_configure(const RaceKitOptions& options);

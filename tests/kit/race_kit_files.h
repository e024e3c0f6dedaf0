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

// The car specification text every car's data is made from (the game's own reader turns it into
// the data the race loads), relative to the game folder.
constexpr const char* kRaceKitSpecText = "SIMDATA/CARSPECS/KIT.TXT";
constexpr const char* kRaceKitSpecGuestName = "simdata/carspecs/kit.txt";
// The car data files' names (relative to the game folder), one per car model of the game.
std::vector<std::string> race_kit_car_data_files();
// A file packed as the game's packed files are.
std::string race_kit_pack(const std::string& data);
// On an open-road track (0..2), the names of its three segments' files as the event driver forms
// them (the copy's track text and the segment number); none on a circuit.
std::vector<std::string> race_kit_segment_names(const RaceKitOptions& options);
// The node past which a car has finished segment 0..2 of the kit's open-road track.
uint32_t race_kit_segment_last_node(uint32_t segment);

std::map<std::string, std::vector<uint8_t>> race_kit_files(const RaceKitOptions& options);
std::vector<GeneratedImageValue> race_kit_image_values(const RaceKitOptions& options);
// The settings block's words for one single race, after the game's start-up read config.dat.
void race_kit_configure(const RaceKitOptions& options);

#pragma once
// Race control's cars: the car record of every car of a race, its set-up and release, the player
// cars' car data, every car's models, the choice of the race's cars, and the loading picture,
// car palette and car art of the race set-up.
//
// Register arguments (eax, edx); every routine keeps every register but eax unless said.
#include <cstdint>

#include "game/car/car_record.h"

#include "host/runtime/cpu_state.h"
#include "game/scene/scene_race.h"
#include "game/race/race_state.h"
#include "game/flow/flow_race_config.h"
#include "game/scene/scene_cars.h"
#include "host/runtime/guest_memory.h"

// Entry addresses.
constexpr uint32_t kRaceSetupCars = 0x440858;        // builds every car of the race
constexpr uint32_t kRaceSetupCar = 0x4406D0;         // eax = car
constexpr uint32_t kRaceSetupOtherCar = 0x440654;    // eax = car: defaults of a car without car data
constexpr uint32_t kRaceClearCarState = 0x43FD00;    // eax = car
constexpr uint32_t kRaceMarkCarStart = 0x43FCD0;     // eax = car
constexpr uint32_t kRaceSetupCarBody = 0x4407B8;     // eax = car, edx = car number
constexpr uint32_t kRaceReleaseCars = 0x440968;
constexpr uint32_t kRaceFreeCarRecords = 0x43FC98;
constexpr uint32_t kLoadCarSpec = 0x4400F4;          // eax = a player's car
constexpr uint32_t kCarLoadModel = 0x457D40;         // eax = car
constexpr uint32_t kCarMeasureModel = 0x45762C;      // eax = car
constexpr uint32_t kRaceChooseCars = 0x457870;
constexpr uint32_t kRaceShowLoadingPicture = 0x4571E8;  // eax != 0 clears the history first
constexpr uint32_t kRaceBuildCarPalette = 0x4572E0;
constexpr uint32_t kRaceRemapCarArt = 0x4574EC;

// The car table: nine car record addresses, entry i = car number i (a field of the race state).
constexpr uint32_t kCarTable = rstate(kRsCarTable);
constexpr uint32_t kCarTableEntries = 9;
// The car record of car number i; a number outside the table reads car 0, as no index from a
// file or a peer may reach the race state's words after the table.
inline uint32_t race_car_at(uint32_t i) { return guest_r32(kCarTable + 4 * (i < kCarTableEntries ? i : 0u)); }

// The CarRecord block (its fields: game/car/car_record.h): its size, its block name and values of
// its fields.
namespace race_car {
constexpr uint32_t kBytes = 1946;
constexpr uint32_t kBlockName = 0x4AFD9C;  // game text: the record's block name
constexpr uint8_t kFlagOpponent = 0x04, kFlagFurther = 0x08;
// The gear: -2 reverse, -1 neutral, 0 first gear and up. -1 is neutral as the input step and the
// force feedback read it; a readout that shows -1 as reverse reads the same word differently.
constexpr int32_t kGearNeutral = -1;
constexpr uint32_t kPlayerNameBytes = 9;
}  // namespace race_car

// CarSpec (the car data): 1912 bytes, the packed file's whole content.
namespace car_data {
constexpr uint32_t kBytes = 1912;
constexpr uint32_t kSummedBytes = 1880;
constexpr uint32_t kRallyA = 36, kRallyB = 40, kRallyC = 44;
constexpr uint32_t kEngineScale = 60;
constexpr int32_t kGearCountLeast = 3;  // the gear count's own offset and its limit: car_spec.h
constexpr uint32_t kRallyD = 732, kRallyE = 736;
constexpr uint32_t kSizeLength = 740, kSizeWidth = 744;
constexpr uint32_t kRallyF = 800, kRallyFInverse = 804;
constexpr uint32_t kRallyG = 808, kRallyGInverse = 812;
constexpr uint32_t kCapabilityA = 820, kCapabilityB = 824;
constexpr uint32_t kTable = 884, kSecondTable = 1396, kTableBytes = 512;
constexpr uint32_t kCheckSum = 1908;
constexpr uint32_t kFolderEntry = 15;       // path table entry
constexpr uint32_t kExtension = 0x4AFD88;   // game text
constexpr uint32_t kCarNames = 0x4BC664;    // game table: name string address per car model
}  // namespace car_data

// Car models.
namespace car_model {
constexpr uint32_t kFolderEntry = 13;             // path table entry
constexpr uint32_t kPrefix = 0x4B1174;            // game text: prefix of the lighter variants
constexpr uint32_t kExtension = 0x4B1178;         // game text
constexpr uint32_t kBodyExtension = 0x4B11E0;     // game text
constexpr uint32_t kNames = 0x4C5660;             // game table: name string address per name index
constexpr uint32_t kSecondPaletteShape = 0x4B1180;
constexpr uint32_t kGroupNames[4] = {0x4B1188, 0x4B1190, 0x4B1198, 0x4B11A0};
constexpr uint32_t kLightName1 = 0x4B11A8, kLightName2 = 0x4B11B4;
constexpr uint32_t kLightNames = 0x4C5778;        // four name addresses
constexpr uint32_t kEntryName1 = 0x4B11C0, kEntryName2 = 0x4B11CC, kVertexName = 0x4B11D8;
constexpr uint32_t kValueNames = 0x4C57DC;        // four name addresses
constexpr uint32_t kValueVertexNames = 0x4C57EC;  // eight name addresses
constexpr uint8_t kPaletteType8Bit = 0x24;
constexpr uint32_t kPaletteBytes = 768;
constexpr uint32_t kMirrorBit = 0x200;
constexpr int32_t kGroupMissing = 999;
}  // namespace car_model

// Car choice.
constexpr uint32_t kRaceCarModels = 0x4FBA94;      // RaceConfig +728: one model value per car slot
constexpr uint32_t kOpponentModels = 0x4C5628;     // game table: opponent model byte per car slot
constexpr uint32_t kCarGroupJumpTable = 0x457850;  // game table: eight code addresses
constexpr uint32_t kCarGroupA = 0x457B8C, kCarGroupB = 0x457B9D, kCarGroupC = 0x457B71;
constexpr uint32_t kTrafficModels = 12;

// Loading picture, car palette and car art.
constexpr uint32_t kLoadingPictureHistory = 0x51C7DE;  // 20 bytes, entries 0..6 used
constexpr uint32_t kLoadingPictureHistoryBytes = 20;
constexpr uint32_t kLoadingPictures = 7;
constexpr uint32_t kCarPaletteFile = 0x4C5788;         // the shape file of race types 2 and above
constexpr uint32_t kPictureFolderEntry = 12;           // path table entry (slides)
constexpr uint32_t kPicturePathFormat = 0x4B113C;      // game texts
constexpr uint32_t kPicturePathText = 0x4B1138;
constexpr uint32_t kPictureShapeName = 0x4B114C;
constexpr uint32_t kCarPaletteFileFormat = 0x4B1154;
constexpr uint32_t kCarPaletteFirst = 0x4C56D0;        // game tables, a dword per car slot
constexpr uint32_t kCarPaletteCount = 0x4C56F8;
constexpr uint32_t kCarColourEntry = 0x4C5720;
constexpr uint32_t kCarPaletteFilePieceFirst = 0x4C5748;
constexpr uint32_t kCarPaletteFilePieceCount = 0x4C574C;

// Words of the session flow read here.
constexpr uint32_t kSpecOverrideFlag = 0x4BC698;       // car data already in the record
constexpr uint32_t kBodyDataOverrideFlag = 0x4C580C;   // body data not loaded

void race_setup_cars(GuestCpuState& c);
void race_setup_car(GuestCpuState& c);
void race_setup_other_car(GuestCpuState& c);
void race_clear_car_state(GuestCpuState& c);
void race_mark_car_start(GuestCpuState& c);
void race_setup_car_body(GuestCpuState& c);
void race_release_cars(GuestCpuState& c);
void race_free_car_records(GuestCpuState& c);
void load_car_spec(GuestCpuState& c);
void car_load_model(GuestCpuState& c);
void car_measure_model(GuestCpuState& c);
void race_choose_cars(GuestCpuState& c);
void race_show_loading_picture(GuestCpuState& c);
void race_build_car_palette(GuestCpuState& c);
void race_remap_car_art(GuestCpuState& c);

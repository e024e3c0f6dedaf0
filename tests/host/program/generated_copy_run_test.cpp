// The program itself on the kit's generated copy of the game: the copy passes the program's own
// checks and loads with every import slot where the game's code calls it; the native program,
// started as a player starts it with a key script and the autopilot, follows the player's path
// (the title, the menus, a race, its results and its replay, the quit) as far as the copy's files
// go; a damaged copy ends in one dialog naming the damaged file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/runtime/guest_memory.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/program_loader.h"
#include "host/runtime/release_data.h"
#include "host/runtime/release_conversion.h"
#include "host/runtime/routine_table.h"
#include "host/shell/game_copy_reference.h"
#include "host/shell/run_stages.h"
#include "host/win32/api_binding.h"
#include "game/race/hud/hud_setup.h"
#include "game/race/race_cars.h"
#include "game/race/race_misc_art.h"
#include "game/race/hud/hud_frame.h"
#include "game/race/hud/hud_readouts.h"
#include "game/race/replay/replay.h"
#include "game/race/replay/vcr.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_session.h"
#include "game/flow/flow_text.h"
#include "game/frontend/fe_sound.h"
#include "game/sound/effects/sfx_channels.h"
#include "host/win32/environment_files.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/r3d/r3d.h"
#include "game/screens/results/results_break_menu.h"
#include "game/screens/results/results_pages_data.h"
#include "game/screens/results/results_race_page.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_track.h"
#include "game/screens/control/control_central.h"
#include "game/screens/control/play_mode.h"
#include "game/screens/car_showcase/car_showcase.h"
#include "game/screens/control/load_save.h"
#include "game/screens/key_assignment/key_assignment.h"
#include "game/screens/options/options.h"
#include "game/screens/pause_menu/pause_menu.h"
#include "game/screens/race_options/race_options.h"
#include "game/screens/track_select/track_select.h"
#include "game/link/session/link_session.h"
#include "tests/kit/frame_dumps.h"
#include "tests/kit/data/replay_file_writer.h"
#include "tests/kit/generated_copy.h"
#include "tests/kit/generated_copy_files.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/race_palette.h"
#include "tests/kit/stand_in_copy.h"
#include "tests/host/program/player_path_keys.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string gc_read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file under `root` with its contents, by relative name.
std::map<std::string, std::string> gc_tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), root).generic_string()] = gc_read(e.path());
  }
  return files;
}

struct GcFolder {
  explicit GcFolder(const char* name) {
    size_t tree = std::hash<std::string>{}(fs::current_path().string());
    root = fs::temp_directory_path() / ("kvrpv-generated-" + std::to_string(tree) + "-" + name);
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root);
  }
  ~GcFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

// The stages of the player's path in the order the run must reach them, as the log names them:
// the race on the copy's circuit, its results, the finish menu, the replay it plays, back at
// Control Central (the event over), the game's own quit and the program's exit.
const std::vector<std::string> kGcPath = {
    "copy check",    "program loaded",        "stage: title sequence", "stage: title",
    "stage: play mode", "stage: Control Central", "stage: race",        "stage: results pages",
    "stage: finish menu", "stage: replay",       "stage: Control Central", "quit",
    "exit"};

// The log line that shows a stage: the start-up's own lines for the first two, the stage lines
// after, the game's end of its process and the shell's exit.
std::string gc_stage_mark(const std::string& stage) {
  if (stage == "copy check") return "0 of 745 files missing, 0 with another size\n";
  if (stage == "program loaded") return " recompiled functions\n";
  if (stage == "quit") return "\nExitProcess(0)\n";
  if (stage == "exit") return "\nexit\n";
  return "\n" + stage + "\n";
}

// How far the log goes along a path: the index of the first stage not reached.
size_t gc_reached(const std::string& log, const std::vector<std::string>& path = kGcPath) {
  size_t at = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    size_t found = log.find(gc_stage_mark(path[i]), at);
    if (found == std::string::npos) return i;
    at = found + 1;
  }
  return path.size();
}

// The log's stage lines, in order.
std::vector<std::string> gc_stage_lines(const std::string& log) {
  std::vector<std::string> stages;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("stage: ", 0) == 0) stages.push_back(line);
  return stages;
}

// The log's last lines, for a failure's message.
std::string gc_tail(const std::string& log, size_t lines = 20) {
  size_t at = log.size();
  for (size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n) at = log.rfind('\n', at - 1);
  return at == std::string::npos ? log : log.substr(at + 1);
}

// Why the run stopped, as the log says it: its FATAL line or its last dialog.
std::string gc_stop_reason(const std::string& log) {
  for (const char* mark : {"\nFATAL: ", "\ndialog (error): ", "\ndialog (information): ", "\nMessageBox "}) {
    size_t at = log.rfind(mark);
    if (at != std::string::npos) return log.substr(at + 1, log.find('\n', at + 1) - at - 1);
  }
  return "no stop in the log";
}

TEST(GeneratedCopy, TheSameSeedGivesTheSameBytesAndAnotherSeedOtherBytes) {
  GcFolder a("seed-a"), b("seed-b");
  generated_copy_write((a.root / "game").string(), {7, CopyDamage::kNone});
  generated_copy_write((b.root / "game").string(), {7, CopyDamage::kNone});
  std::map<std::string, std::string> first = gc_tree(a.root / "game");
  EXPECT_EQ(first, gc_tree(b.root / "game"));
  EXPECT_EQ(first.at("KVR_WIN.EXE").size(), kGameCopyProgramBytes);
  // Every file of the release's list is there, at the list's size where it knows one.
  for (const GameCopyReference& r : kGameCopyReferences) {
    auto it = first.find(r.name);
    ASSERT_NE(it, first.end()) << r.name;
    if (r.known & kGameCopySizeKnown) {
      EXPECT_EQ(it->second.size(), r.size) << r.name;
    }
  }
}

// The names the generated image's tables point at, against the files the copy holds: every
// picture Control Central can load and every file of a car model the race opens.
class GeneratedCopyNames : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const GeneratedImageValue& v : generated_image_values(1))
      for (size_t i = 0; i < v.bytes.size(); ++i) image[v.address + static_cast<uint32_t>(i)] = v.bytes[i];
    files = generated_copy_files(1);
  }
  uint32_t word(uint32_t address) const {
    uint32_t w = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      auto it = image.find(address + i);
      w |= static_cast<uint32_t>(it == image.end() ? 0 : it->second) << (8 * i);
    }
    return w;
  }
  std::string text(uint32_t address) const {
    std::string s;
    for (auto it = image.find(address); it != image.end() && it->second != 0 && s.size() < 256; it = image.find(address + s.size()))
      s.push_back(static_cast<char>(it->second));
    return s;
  }
  static std::string upper(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  }
  bool holds(const std::string& name) const { return files.count(upper(name)) != 0; }
  std::map<uint32_t, uint8_t> image;
  std::map<std::string, std::vector<uint8_t>> files;
};

TEST_F(GeneratedCopyNames, EveryPictureControlCentralNamesIsAFileOfTheCopy) {
  const std::string ending = text(kCcPictureEnding);
  ASSERT_FALSE(ending.empty());
  const std::pair<uint32_t, uint32_t> tables[] = {{kCcTrackNames, kCcTrackNameCount},   {kCcMirroredNames, kCcVariantNameCount},
                                                  {kCcRallyNames, kCcVariantNameCount}, {kCcCarNames, kCcCarNameCount},
                                                  {kCcOpponentNames, kCcCarNameCount},  {kCcRaceTypeNames, kCcRaceTypeNameCount}};
  for (const auto& [table, count] : tables) {
    for (uint32_t i = 0; i < count; ++i) {
      const std::string name = text(word(table + 4 * i));
      SCOPED_TRACE(name);
      ASSERT_FALSE(name.empty()) << "entry " << i << " of the table at " << std::hex << table;
      EXPECT_TRUE(holds("FRONTEND/ART/" + name + ending));
    }
  }
  // The series opponents' patterns name the folder then the file.
  for (uint32_t pattern : kCcGroupPatterns) {
    const std::string p = text(pattern);
    ASSERT_EQ(p.rfind("%s", 0), 0u) << p;
    EXPECT_TRUE(holds("FRONTEND/ART/" + p.substr(2) + ending)) << p;
  }
  EXPECT_TRUE(holds("FRONTEND/ART/" + text(kCcMainArt)));
  EXPECT_TRUE(holds("FRONTEND/ART/" + text(kCcCubeFile)));
  EXPECT_EQ(files.at("FRONTEND/ART/CONTROL/CENTRAL.INV").size(), 32768u);
}

TEST_F(GeneratedCopyNames, EveryCarModelNameHasItsCarDataModelDashboardAndSlides) {
  for (uint32_t m = 0; m < 9; ++m) {
    const std::string name = text(word(car_model::kNames + 4 * m));
    SCOPED_TRACE(name);
    ASSERT_FALSE(name.empty());
    // The same name at the model values from 16 on, as the model loader reads them.
    EXPECT_EQ(text(word(car_model::kNames + 4 * (16 + m))), name);
    EXPECT_EQ(text(word(car_data::kCarNames + 4 * m)), name);
    EXPECT_TRUE(holds("SIMDATA/CARSPECS/" + name + text(car_data::kExtension)));
    EXPECT_TRUE(holds("SIMDATA/CARFAMS/" + name + text(car_model::kExtension)));
    EXPECT_TRUE(holds("SIMDATA/CARFAMS/" + text(car_model::kPrefix) + name + text(car_model::kExtension)));
    EXPECT_TRUE(holds("SIMDATA/CARFAMS/" + name + text(car_model::kBodyExtension)));
    EXPECT_TRUE(holds("SIMDATA/DASH/" + name + text(kHudFileEndingTall)));
    EXPECT_TRUE(holds("SIMDATA/DASH/" + name + text(kHudFileEndingSmall)));
    for (uint32_t k = 0; k < kLoadingPictures; ++k) {
      char slide[64];
      std::snprintf(slide, sizeof slide, text(kPicturePathFormat).c_str(), "SIMDATA/SLIDES/", name.c_str(),
                    text(kPicturePathText).c_str(), static_cast<int>(k));
      EXPECT_TRUE(holds(slide)) << slide;
    }
  }
}

// The names of a shape archive's directory (count at +8, then 8-byte entries of name and offset).
std::set<std::string> gc_shape_names(const std::vector<uint8_t>& archive) {
  std::set<std::string> names;
  if (archive.size() < 16) return names;
  const uint32_t count = archive[8] | archive[9] << 8 | archive[10] << 16 | static_cast<uint32_t>(archive[11]) << 24;
  for (uint32_t i = 0; i < count && 16 + 8 * i + 8 <= archive.size(); ++i)
    names.insert(std::string(reinterpret_cast<const char*>(archive.data()) + 16 + 8 * i, 4));
  return names;
}

TEST_F(GeneratedCopyNames, EveryShapeTheRaceFindsInItsMiscBankIsThere) {
  // The bank of each layout, with and without the language's own.
  for (uint32_t bank : {kMiscBankNameTall, kMiscBankNameSmall, kMiscBankNameLangTall, kMiscBankNameLangSmall}) {
    const std::string file = "SIMDATA/MISC/" + upper(text(bank));
    SCOPED_TRACE(file);
    ASSERT_TRUE(holds(file));
    const std::set<std::string> shapes = gc_shape_names(files.at(file));
    EXPECT_EQ(shapes.count(text(kMiscPaletteName)), 1u);
    // The single shapes, named in place; the tables' entries, each pointing at a name.
    for (uint32_t i = 0; i < kMiscSingleShapeCount; ++i) EXPECT_EQ(shapes.count(text(kMiscSingleShapeNames + 8 * i)), 1u) << i;
    const std::pair<uint32_t, std::pair<uint32_t, uint32_t>> tables[] = {
        {kMiscVcrFirstNames, {1, kMiscVcrButtonCount}}, {kMiscVcrSelectedNames, {1, kMiscVcrButtonCount}},
        {kMiscVcrPressedNames, {1, kMiscVcrButtonCount}}, {kMiscCameraFaceNames, {0, 15}},
        {kMiscSpeedFaceNames, {0, 2}},  {kMiscSpeedFaceLitNames, {0, 2}}, {kMiscClockDigitNames, {0, 10}},
        {kMiscReadoutDigitNames, {0, 14}}, {kMiscSpeedDigitNames, {0, 10}}, {kOverlayNormalNames, {1, kOverlayButtons}},
        {kOverlaySelectedNames, {1, kOverlayButtons}}, {kOverlayPressedNames, {1, kOverlayButtons}},
        {kOverlayFaceNames, {1, 5}}, {kOverlayFaceLitNames, {1, 5}}, {kOverlayGlyphNames, {0, kOverlayGlyphCount - 1}}};
    for (const auto& [table, range] : tables) {
      for (uint32_t i = range.first; i <= range.second; ++i) {
        const std::string name = text(word(table + 4 * i));
        EXPECT_EQ(name.size(), 4u) << std::hex << table << " entry " << std::dec << i;
        EXPECT_EQ(shapes.count(name), 1u) << name;
      }
    }
    for (uint32_t name : {kOverlayBackground1Name, kOverlayBackground2Name, kOverlayNameBoxName, kOverlayButton1HeldName,
                          kHudTileName, kHudBorderTopName, kHudBorderLeftName, kHudBorderBottomName, kHudBorderRightName,
                          kHudCornerTopLeftName, kHudCornerTopRightName, kHudCornerBottomLeftName,
                          kHudCornerBottomRightName, kHudInsetBackgroundName, kHudInsetDotName, kHudInsetDownLabelName,
                          kHudInsetUpLabelName, kHudDistanceLabelName, kHudLapLabelName, kHudGapLabelName})
      EXPECT_EQ(shapes.count(text(name)), 1u) << std::hex << name;
  }
  // The view window's run lists: a container and twelve files of each layout.
  for (uint32_t format : {kMiscContainerFormatTall, kMiscContainerFormatSmall}) {
    char name[64];
    std::snprintf(name, sizeof name, text(format).c_str(), "SIMDATA/MISC/");
    EXPECT_TRUE(holds(name)) << name;
  }
  for (uint32_t format : {kMiscRunlistFormatTall, kMiscRunlistFormatSmall}) {
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 4; ++col) {
        char name[64];
        std::snprintf(name, sizeof name, text(format).c_str(), "SIMDATA/MISC/", r, col);
        EXPECT_TRUE(holds(name)) << name;
      }
    }
  }
}

TEST_F(GeneratedCopyNames, TheParticleArtAndEveryTrackOfTheEventsAreFilesOfTheCopy) {
  ASSERT_TRUE(holds("SIMDATA/MISC/" + text(kParticleArtFileName)));
  // Every track's file: the segments of the first three tracks and the circuits.
  for (uint32_t t = 0; t < 9; ++t) {
    const std::string track = text(word(kTrackNameTable + 4 * t));
    ASSERT_FALSE(track.empty()) << t;
    for (int segment = 1; segment <= (t < 3 ? 3 : 1); ++segment) {
      char name[32], file[64];
      if (t < 3)
        std::snprintf(name, sizeof name, text(kEventSegmentPattern).c_str(), track.c_str(), segment);
      else
        std::snprintf(name, sizeof name, "%s", track.c_str());
      std::snprintf(file, sizeof file, text(kTrackFileNameFormat).c_str(), "SIMDATA/MISC/", name);
      SCOPED_TRACE(file);
      ASSERT_TRUE(holds(file));
      EXPECT_GT(files.at(upper(file)).size(), 90652u);
    }
  }
}

// With sound on: the start-up options file's words as the host writes them, the race's four banks
// for every car model, and the menus' bank, each a file of the copy.
TEST_F(GeneratedCopyNames, TheOptionsWordsAndEverySoundBankTheGameNamesAreThere) {
  EXPECT_EQ(text(kCfgOptionsFileName), "kvr.cfg");
  EXPECT_EQ(std::string(kKvrCfgText).rfind(text(kCfgOptionSoundWord) + " ", 0), 0u) << "sound on with the host's line";
  for (uint32_t m = 0; m < kSfxCarModels; ++m) {
    EXPECT_TRUE(holds("SIMDATA/SOUNDBNK/" + text(word(kSfxOwnCarBankNames + 4 * m)))) << m;
    EXPECT_TRUE(holds("SIMDATA/SOUNDBNK/" + text(word(kSfxOtherCarBankNames + kSfxOtherCarBankNameBytes * m)))) << m;
  }
  for (uint32_t name : {word(kSfxTrackBankName), word(kSfxTrack7BankName), kSfxFixedBankName}) {
    const std::string bank = text(name);
    ASSERT_FALSE(bank.empty()) << std::hex << name;
    EXPECT_TRUE(holds("SIMDATA/SOUNDBNK/" + bank)) << bank;
    EXPECT_GT(files.at(upper("SIMDATA/SOUNDBNK/" + bank)).size(), 0u) << bank;
  }
  char menu[80];
  std::snprintf(menu, sizeof menu, text(kFeFormatBank).c_str(), "SIMDATA/SOUNDBNK/");
  EXPECT_TRUE(holds(menu)) << menu;
}

// After the race: the results pages' and race-break menus' files, the exit the orderly end calls
// through its word, and the arctangent tables the 3D library interpolates.
TEST_F(GeneratedCopyNames, TheResultsPagesBreakMenusExitWordAndArctangentsAreThere) {
  for (uint32_t name : {kSummaryShapeFile, kSummaryCubeFile, kRacePageShapeFile, kRacePageCubeFile, kFinishShapeFile,
                        kFinishCubeFile, kCheckpointShapeFile, kCheckpointCubeFile}) {
    const std::string file = text(name);
    ASSERT_FALSE(file.empty()) << std::hex << name;
    EXPECT_TRUE(holds("FRONTEND/ART/" + file)) << file;
  }
  EXPECT_EQ(word(kFlowExitRoutineWord), kRtExit);
  // atan(k / 256) rises from 0 to an eighth of a turn: 8192 of 65536, 128 of 1024.
  EXPECT_EQ(word(kAtanTable), 0u);
  EXPECT_EQ(word(kAtanTable + 4 * 256), 8192u);
  EXPECT_EQ(image.at(kAtanByteTable + 256), 128u);
  for (uint32_t k = 0; k < 256; ++k) EXPECT_LT(word(kAtanTable + 4 * k), word(kAtanTable + 4 * (k + 1))) << k;
}

// The screens Control Central and the options open, and the in-race menu: every file their names
// give is a file of the copy, the race's timed event 0 opens the in-race menu, and every track's
// outline has points within its table's room.
TEST_F(GeneratedCopyNames, EveryFileTheScreensAndTheInRaceMenuNameIsThere) {
  auto format = [&](uint32_t pattern, const std::string& a, const std::string& b = "") {
    const std::string p = text(pattern);
    EXPECT_FALSE(p.empty()) << std::hex << pattern;
    char name[96];
    std::snprintf(name, sizeof name, p.c_str(), a.c_str(), b.c_str());
    return std::string(name);
  };
  for (uint32_t car = 0; car < kCarShowcaseCars; ++car) {
    const std::string part = text(word(kShowcaseNameParts + 4 * car));
    ASSERT_FALSE(part.empty()) << car;
    EXPECT_TRUE(holds(format(kShowcaseFilePattern, "FRONTEND/SHOW/", part))) << part;
  }
  for (uint32_t t = 0; t < 9; ++t) {
    const std::string part = text(word(kTsNameParts + 4 * t));
    ASSERT_FALSE(part.empty()) << t;
    EXPECT_TRUE(holds(format(kTrackPicturePath, "FRONTEND/ART/", part))) << part;
    EXPECT_TRUE(holds("FRONTEND/ART/" + format(kTrackCubeName, part))) << part;
  }
  // The menus' art and colour tables, each by the name the screen loads it by.
  for (uint32_t name : {kOptShapeFile, kOptCubeFile, kAudShapeFile, kAudCubeFile, kRaceOptionsShapes, kRaceOptionsCube,
                        kRaceOptionsEventShapes, kRaceOptionsEventCube, kKeyScreenShapes, kKeyScreenCube,
                        kKeyScreenSessionShapes, kKeyScreenSessionCube, kLoadSaveShapeHub, kLoadSaveCubeHub,
                        kLoadSaveShapeSession, kLoadSaveCubeSession, kPauseMenuArtFile, kPauseCubeFile}) {
    const std::string file = text(name);
    ASSERT_FALSE(file.empty()) << std::hex << name;
    EXPECT_TRUE(holds("FRONTEND/ART/" + file)) << file;
  }
  // The colour tables are whole cubes (the load and save screen stops on a short one).
  for (uint32_t name : {kLoadSaveCubeHub, kLoadSaveCubeSession, kOptCubeFile, kPauseCubeFile})
    EXPECT_EQ(files.at(upper("FRONTEND/ART/" + text(name))).size(), kLoadSaveCubeBytes) << text(name);
  // The in-race menu: opened by the race's timed event 0; its maps by track (and segment).
  EXPECT_EQ(word(kLinkTimedEventRoutines), kScrPauseMenu);
  for (uint32_t t = 0; t < kPauseTracks; ++t) {
    const std::string arg = text(word(kPauseMapNameArg + 4 * t));
    ASSERT_FALSE(arg.empty()) << t;
    for (uint32_t segment = 0; segment < (t < 3 ? 3u : 1u); ++segment) {
      char name[96];
      if (t < 3)
        std::snprintf(name, sizeof name, text(kPauseMapFormatOpenRoad).c_str(), arg.c_str(), static_cast<int>(segment + 1));
      else
        std::snprintf(name, sizeof name, text(kPauseMapFormatCircuit).c_str(), arg.c_str());
      const std::string file = std::string(name) + text(kPauseMapSuffix);
      EXPECT_LT(file.size(), 80u) << file;
      EXPECT_TRUE(holds("FRONTEND/ART/" + file)) << file;
    }
  }
  // Each outline's points fit before the next table (open-road tables lie 480 points apart, the
  // circuits' 128), and every track has some.
  auto count = [&](uint32_t address) { return static_cast<int16_t>(word(address) & 0xFFFF); };
  for (uint32_t i = 0; i < 9; ++i) {
    EXPECT_GT(count(kPauseOutlineCountA + 2 * i), 0) << i;
    EXPECT_LE(count(kPauseOutlineCountA + 2 * i), 480) << i;
  }
  for (uint32_t slot : kPauseOutlineCircuitSlot) {
    EXPECT_GT(count(kPauseOutlineCountB + 2 * slot), 0) << slot;
    EXPECT_LE(count(kPauseOutlineCountB + 2 * slot), 128) << slot;
  }
}

// The program's loader takes the generated program file, and every import the game's code calls
// through a slot of its own lands in that slot, bound to an emulated function.
class GeneratedCopyLoad : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_api_binding_reset();
  }
  void TearDown() override {
    emu_api_binding_reset();
    GuestTest::TearDown();
  }
};

TEST_F(GeneratedCopyLoad, TheProgramFileLoadsWithEveryImportInItsSlot) {
  GcFolder f("load");
  std::vector<uint8_t> program = generated_program_file(1);
  std::string path = (f.root / "KVR_WIN.EXE").string();
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(program.data()), static_cast<std::streamsize>(program.size()));
  }
  ASSERT_EQ(guest_program_load_from(path.c_str(), release_conversion_data(), routine_table()), 0)
      << guest_program_load_refusal();
  std::vector<GeneratedImportSlot> slots = generated_program_imports();
  std::set<std::string> names;
  for (const GeneratedImportSlot& s : slots) {
    SCOPED_TRACE(s.name);
    EXPECT_TRUE(names.insert(s.name).second) << "imported twice";
    EXPECT_EQ(guest_import_slot(s.name.c_str()), s.address);
    EXPECT_NE(guest_r32(s.address), 0u) << "slot not bound";
  }
  // The slots the game's code calls by address.
  for (const auto& [name, address] : std::vector<std::pair<const char*, uint32_t>>{
           {"CreateFileA", 0x5312E8}, {"ReadFile", 0x53136C}, {"MessageBoxA", 0x5311D8},
           {"DirectSoundCreate", 0x5313C8}, {"waveOutWrite", 0x531440}, {"_InitStick", 0x53169C}}) {
    EXPECT_EQ(guest_import_slot(name), address) << name;
  }
  // The tick rate the start-up hands to the tick service.
  EXPECT_EQ(guest_r32(0x4C6170), 100u);
}

// The frame dumps' interval: a picture presented after this long without a dump is dumped, as a
// menu's first picture after a key or a fade step after its screen had been still.
constexpr const char* kGcDumpEveryMs = "500";
// Past the last key, the run's limit: a run stuck on the way ends there.
constexpr const char* kGcRunSeconds = "180";
constexpr const char* kGcScreenRunSeconds = "220";

// The furthest stage of the path the generated copy holds files for today; the run must reach
// it. The copy feeds the whole path.
const std::string kGcFurthestFed = "exit";

// Why the run stopped where it did: its FATAL line or last dialog, or the run's time running out
// (the shell's exit with no end of the game's own before it).
std::string gc_why_stopped(const std::string& log) {
  const std::string stop = gc_stop_reason(log);
  if (stop != "no stop in the log") return stop;
  if (log.find("\nexit\n") != std::string::npos && log.find("\nExitProcess(") == std::string::npos)
    return "the run's time ran out";
  return stop;
}

// Where a stage's pictures can be on screen, on the host clock: the log's stage lines carry no
// time, but with KVR_DIAG the pump's statistics line every 2 s names the host clock in whole
// seconds. A stage began after the statistics line before its own (less a second for the rounding)
// and ended before the first statistics line after the next stage's line (or the game's end).
struct GcStageWindow {
  bool found = false;
  double from_ms = 0, to_ms = 1e12;
};
GcStageWindow gc_stage_window(const std::string& log, const std::string& stage) {
  GcStageWindow w;
  double last_stats_s = -1;
  enum { kBefore, kIn, kAfterNext } state = kBefore;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    double s = 0;
    if (std::sscanf(line.c_str(), "stats %lfs:", &s) == 1) {
      if (state == kAfterNext) {
        w.to_ms = (s + 1) * 1000;
        return w;
      }
      last_stats_s = s;
    } else if (state == kBefore && line == stage) {
      w.found = true;
      w.from_ms = last_stats_s < 0 ? 0 : (last_stats_s - 1) * 1000;
      state = kIn;
    } else if (state == kIn && (line.rfind("stage: ", 0) == 0 || line.rfind("ExitProcess(", 0) == 0)) {
      state = kAfterNext;
    }
  }
  return w;
}

// A stage's pictures as its screen draws them from the copy's stand-in art (a dump shows one of
// them), and the palette it fades in to.
struct GcStagePicture {
  std::string stage;  // the stage's log line
  std::vector<screenkit::Picture> pictures;
  framedumps::Palette palette;
  int32_t left_out = -1;  // an entry the picture marks what is not compared with
  // Shown still after a key: a dump shows it at the full level. Otherwise the stage's picture may
  // be dumped only while it fades in or out (a still screen presents nothing, and the fade's last
  // step in may come too soon after a dump of its first steps).
  bool still = false;
};

// Where play mode puts the pointer: on its first item's place, as the copy's image gives it.
constexpr int32_t kGcPlayModePointerX = 320;
constexpr int32_t kGcPlayModePointerY = static_cast<int32_t>((kPlayModeBands[0].top + kPlayModeBands[0].bottom) / 2);

// The picture of the copy's circuit (track 4).
constexpr const char* kGcTrackPicture = "coast";

// The menus' cursor with the mouse at (x, y), as the front end draws it from the copy's pointer
// file: its cursor image is a bitmap of the first pointer's size, drawn with its top-left corner
// on the mouse position, holding the pointer (`name`: "ptr1" normal, "ptr2" pressed) with its
// centre point on (-2, -2) over the transparent colour; the pointer's own transparent pixels (255)
// and what it leaves uncovered show the picture beneath.
void gc_paint_pointer(screenkit::Picture& p, int32_t x, int32_t y, const char* name = "ptr1") {
  const GeneratedScreenArt pointers = generated_menu_pointer_art(1);
  const shapefile::Image& first = pointers.named("ptr1");
  const shapefile::Image& pointer = pointers.named(name);
  for (int32_t r = 0; r < first.height; ++r)
    for (int32_t col = 0; col < first.width; ++col) {
      const int32_t sx = col + 2 + pointer.x_centre, sy = r + 2 + pointer.y_centre;
      if (sx < 0 || sy < 0 || sx >= pointer.width || sy >= pointer.height) continue;
      const uint32_t v = pointer.pixels[static_cast<size_t>(sy * pointer.width + sx)];
      if (v != 255) p.px[static_cast<size_t>(y + r) * 640 + x + col] = static_cast<uint8_t>(v);
    }
}

// The stand-in art's pixels are 1..254: 255 marks what is left out.
constexpr uint8_t kGcLeftOut = 255;

// The picture with the cursor painted at each place given, as it is and as a click's flash shows
// it (pressed).
std::vector<screenkit::Picture> gc_with_pointers(const screenkit::Picture& base,
                                                 const std::vector<std::array<int32_t, 2>>& places) {
  std::vector<screenkit::Picture> out;
  for (const std::array<int32_t, 2>& at : places)
    for (const char* pointer : {"ptr1", "ptr2"}) {
      screenkit::Picture p = base;
      gc_paint_pointer(p, at[0], at[1], pointer);
      out.push_back(p);
    }
  return out;
}

// The rows a results page's text line at `y` can touch are left out (the whole width): the
// page's texts (names, times, speeds, places and records) come from the race's outcome and the
// records table, so only the art around them is compared. The copy's menu font is 16 rows high
// and its texts are shadowed two rows down; the band is taken with room on both sides.
void gc_leave_out_text_rows(screenkit::Picture& p, std::initializer_list<int32_t> ys) {
  for (int32_t y : ys)
    for (int32_t r = std::max(0, y - 16); r < std::min(p.h, y + 20); ++r)
      std::fill_n(p.px.begin() + static_cast<std::ptrdiff_t>(r) * p.w, p.w, kGcLeftOut);
}

// The copy's image values by address, and a screen's pointer spot of an item from its two tables
// of 16-bit x and y.
std::map<uint32_t, uint8_t> gc_image(uint32_t seed) {
  std::map<uint32_t, uint8_t> image;
  for (const GeneratedImageValue& v : generated_image_values(seed))
    for (size_t i = 0; i < v.bytes.size(); ++i) image[v.address + static_cast<uint32_t>(i)] = v.bytes[i];
  return image;
}
std::array<int32_t, 2> gc_spot(const std::map<uint32_t, uint8_t>& image, uint32_t xs, uint32_t ys, uint32_t item) {
  auto i16 = [&](uint32_t at) {
    auto lo = image.find(at), hi = image.find(at + 1);
    const uint32_t v = (lo == image.end() ? 0u : lo->second) | (hi == image.end() ? 0u : hi->second) << 8;
    return static_cast<int32_t>(static_cast<int16_t>(v));
  };
  return {i16(xs + 2 * item), i16(ys + 2 * item)};
}

// A race frame: the HUD's lap label. The race's frames are drawn in the race palette, which the
// race set-up assembles from the loading picture's palette and the pieces its loaders register
// (the HUD palette for entries 0..47, the first 96 colours of the track's palette through the
// colour filter for 144..239, the fixed colours for 240..252, entry 255 grey), and the misc
// bank's pictures are converted to it by nearest colour over the usable entries; racepalette builds both from those rules and the copy's
// art. Of what a race frame shows, the lap label is painted from the copy's data and those rules
// alone: the readouts' labels are drawn at their own places whenever the readouts draw afresh,
// which they do every frame once the status strip is drawn (from race clock 361), and on a circuit
// the lap readout's label shows while no split difference is displayed. Not compared: the scene
// (the camera follows the car as the autopilot drives it), the readouts' digits, the rev needle
// and the road inset (they show the race's state), and the strip's own art, which the strip's clip
// keeps to the top rows where the copy's strip pictures are not placed.
framedumps::Palette gc_race_palette(uint32_t seed, const GeneratedRaceArt& art, std::array<bool, 256>* usable) {
  const std::map<uint32_t, uint8_t> image = gc_image(seed);
  auto byte = [&](uint32_t address) {
    auto it = image.find(address);
    return it == image.end() ? uint8_t{0} : it->second;
  };
  auto word = [&](uint32_t address) {
    uint32_t w = 0;
    for (uint32_t i = 0; i < 4; ++i) w |= static_cast<uint32_t>(byte(address + i)) << (8 * i);
    return w;
  };
  // The copy gives the cars of a head-to-head race no palette pieces and no colour entries.
  std::vector<uint8_t> colour_bytes;
  for (uint32_t slot = 0; slot < 2; ++slot) {
    EXPECT_EQ(word(kCarPaletteCount + 4 * slot), 0u) << "car slot " << slot << " has a palette piece";
    colour_bytes.push_back(static_cast<uint8_t>(word(kCarColourEntry + 4 * slot)));
  }
  const std::array<int32_t, 5> row = generated_backdrop_filter();
  // The backdrop rows hold the pull and the level in 1/256; the filter is set with them in 16.16.
  const racepalette::ColourFilter filter{row[0], row[1], row[2], row[3] * 256, row[4] * 256};
  racepalette::Triplets track = racepalette::six_bit(art.track_palette);
  racepalette::filter(track, filter);
  racepalette::Triplets fixed;
  for (uint32_t i = 0; i < 13; ++i)
    fixed.push_back({byte(kMiscColours + 3 * i), byte(kMiscColours + 3 * i + 1), byte(kMiscColours + 3 * i + 2)});
  const racepalette::Triplets hud = racepalette::six_bit(art.hud_palette);
  *usable = racepalette::usable_entries(kGeneratedRaceType, colour_bytes);
  return racepalette::display_palette(
      art.loading_palette,
      {{144, {track.begin(), track.begin() + 96}}, {0, {hud.begin(), hud.begin() + 48}}, {240, fixed}});
}

GcStagePicture gc_race_picture(uint32_t seed) {
  // The player's car is model 0 (the copy's settings leave the car choice at 0); the circuit's
  // file is the track name table's entry for the copy's track.
  const std::map<uint32_t, uint8_t> image = gc_image(seed);
  auto byte = [&](uint32_t address) {
    auto it = image.find(address);
    return it == image.end() ? uint8_t{0} : it->second;
  };
  auto word = [&](uint32_t address) {
    uint32_t w = 0;
    for (uint32_t i = 0; i < 4; ++i) w |= static_cast<uint32_t>(byte(address + i)) << (8 * i);
    return w;
  };
  auto text = [&](uint32_t at) {
    std::string t;
    for (; byte(at) != 0 && t.size() < 64; ++at) t.push_back(static_cast<char>(byte(at)));
    return t;
  };
  std::string track = text(word(kTrackNameTable + 4 * static_cast<uint32_t>(kGeneratedRaceTrack)));
  for (char& ch : track) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const GeneratedRaceArt art = generated_race_art(seed, 0, track);
  std::array<bool, 256> usable{};
  const framedumps::Palette palette = gc_race_palette(seed, art, &usable);
  const std::array<uint8_t, 256> map = racepalette::colour_map(racepalette::six_bit(art.misc.palette), palette, usable);
  screenkit::Picture p{640, 480, std::vector<uint8_t>(640 * 480, kGcLeftOut)};
  shapefile::Image label = art.misc.named(text(kHudLapLabelName).c_str());
  for (uint32_t& v : label.pixels) v = map[v & 0xFF];
  screenkit::paint_placed(p, label);
  return {"stage: race", {p}, palette, kGcLeftOut, true};
}

// Where the results pages put the pointer: on the leave button, as the copy's image gives it.
constexpr int32_t kGcResultsPointerX = 65, kGcResultsPointerY = 457;

// A rectangle of the picture left out (texts drawn from the run's settings and tables).
void gc_leave_out(screenkit::Picture& p, int32_t left, int32_t right, int32_t top, int32_t bottom) {
  for (int32_t y = std::max(0, top); y < std::min(p.h, bottom); ++y)
    for (int32_t x = std::max(0, left); x < std::min(p.w, right); ++x) p.px[static_cast<size_t>(y) * p.w + x] = kGcLeftOut;
}

// The screens' path: each screen's pictures as its full redraw draws them from the copy's art,
// with the cursor where the screen puts the pointer (the pump dumps a screen as it fades in and
// out, and when a key changes it). Left out only what the art does not give: texts drawn in the
// menu font from tables and settings, the volume sliders' bars, and the in-race menu's map, over
// which the cars' markers stand where the race left the cars.
std::vector<GcStagePicture> gc_screen_pictures(uint32_t seed) {
  std::vector<GcStagePicture> out;
  const std::map<uint32_t, uint8_t> image = gc_image(seed);
  const screenkit::Picture blank{640, 480, std::vector<uint8_t>(640 * 480, 0)};
  auto backed = [&](const GeneratedScreenArt& art) {
    screenkit::Picture p = blank;
    screenkit::paint_placed(p, art.named("back"));
    return p;
  };
  auto cc_pointer = [](uint32_t item) {
    const std::array<int16_t, 2> at = generated_control_central_pointer(item);
    return std::array<int32_t, 2>{at[0], at[1]};
  };
  {
    // The car showcase of car 0: its background and the lit shape of the button under the
    // pointer, which stays where Control Central's car panel put it (inside the third button's
    // hot spot); the cursor there.
    const GeneratedScreenArt art = generated_screens_art(seed, "FRONTEND/SHOW/512TR.QFS");
    screenkit::Picture p = backed(art);
    screenkit::paint_placed(p, art.named("sl2"));
    out.push_back({"stage: car showcase", gc_with_pointers(p, {cc_pointer(1)}), art.palette});
  }
  {
    // Track selection of the circuit: its background, the plain marker of the track's art
    // variant (1, as the start-up leaves every track's); the pointer stays where Control Central's track panel put it, on no item, so
    // nothing is lit. The distance and lap texts (from the copy's tables and the settings' laps,
    // drawn in the menu font) are left out.
    const GeneratedScreenArt art = generated_screens_art(seed, "FRONTEND/ART/TRACKSEL/COASTSEL.QFS");
    screenkit::Picture p = backed(art);
    screenkit::paint_placed(p, art.named("mp1"));
    gc_leave_out(p, 160, 330, 330, 386);
    out.push_back({"stage: track selection", gc_with_pointers(p, {cc_pointer(2)}), art.palette, kGcLeftOut});
  }
  {
    // The options hub: the pointer is put on item 0's spot, so item 0 is selected: its lit look
    // and lit value, the other two settings' plain values (the copy's settings hold 0 in each).
    // Down selects item 1 and puts the pointer on its spot.
    const GeneratedScreenArt art = generated_screens_art(seed, "FRONTEND/ART/OPTION/OPTIONS.QFS");
    GcStagePicture hub{"stage: options", {}, art.palette};
    for (uint32_t selected : {0u, 1u, 2u, 3u}) {
      screenkit::Picture p = backed(art);
      for (uint32_t i = 0; i < 3; ++i) {
        if (i == selected) screenkit::paint_placed(p, art.named(("ol" + std::to_string(i)).c_str()));
        screenkit::paint_placed(p, art.named(((i == selected ? "v" : "w") + std::to_string(i) + "0").c_str()));
      }
      if (selected >= 3) screenkit::paint_placed(p, art.named(("ol" + std::to_string(selected)).c_str()));
      for (const screenkit::Picture& q : gc_with_pointers(p, {gc_spot(image, kOptSpotX, kOptSpotY, selected)}))
        hub.pictures.push_back(q);
    }
    out.push_back(hub);
  }
  {
    // Audio settings: the pointer is put on row 0's spot, so row 0 (the music choice) is
    // selected: its highlight frame over its music picture, and the plain pictures of the speech,
    // the sound mode and the race sound rows for the settings' values (0 each). The volume sliders
    // are left out: their bars stand where the volumes the host's sound settings give put them.
    const GeneratedScreenArt art = generated_screens_art(seed, "FRONTEND/ART/OPTION/AUDIO.QFS");
    screenkit::Picture p = backed(art);
    for (const char* shape : {"mu0", "fl0", "sp0", "mp0", "rp0"}) screenkit::paint_placed(p, art.named(shape));
    gc_leave_out(p, 290, 510, 138, 262);
    out.push_back({"stage: audio settings", gc_with_pointers(p, {gc_spot(image, kAudSpotX, kAudSpotY, 0)}), art.palette,
                   kGcLeftOut});
  }
  {
    // Race options from the options: the pointer is put on row 0's spot, so row 0 is selected
    // (its lit look and lit value); rows 1 to 5 show their plain values, for the settings' values.
    const GeneratedScreenArt art = generated_screens_art(seed, "FRONTEND/ART/OPTION/GRAPHICS.QFS");
    screenkit::Picture p = backed(art);
    for (const char* shape : {"l0", "v00", "u10", "u20", "u30", "u40", "u50"}) screenkit::paint_placed(p, art.named(shape));
    out.push_back({"stage: race options",
                   gc_with_pointers(p, {gc_spot(image, kRaceOptionsAnchorX, kRaceOptionsAnchorY, 0)}), art.palette});
  }
  {
    // Key assignment: the pointer is put on item 0's spot, so the steering device row is
    // selected: its lit bar and the lit picture of its device, and the plain pictures of the
    // pedals' and the third control's devices (the keyboard, kind 0). The key names in the key
    // column are texts of the keyboard's names in the menu font, left out.
    const GeneratedScreenArt art = generated_screens_art(seed, "FRONTEND/ART/OPTION/CNTRLSET.QFS");
    screenkit::Picture p = backed(art);
    for (const char* shape : {"kl0", "e00", "d10", "d20"}) screenkit::paint_placed(p, art.named(shape));
    const KeyScreenSpot& keys = kKeyScreenKeyColumn;
    gc_leave_out(p, static_cast<int32_t>(keys.left), static_cast<int32_t>(keys.right), static_cast<int32_t>(keys.top),
                 static_cast<int32_t>(keys.bottom));
    out.push_back({"stage: key assignment",
                   gc_with_pointers(p, {gc_spot(image, kKeyScreenAnchorX, kKeyScreenAnchorY, 0)}), art.palette, kGcLeftOut});
  }
  {
    // Load and save from the options, with no event in progress and no linked play: it opens on
    // item 1 (highlighted, the pointer on its anchor), item 0 greyed.
    const GeneratedScreenArt art = generated_screens_art(seed, "FRONTEND/ART/OPTION/LOADSAVE.QFS");
    screenkit::Picture p = backed(art);
    for (const char* shape : {"sh1", "sg0"}) screenkit::paint_placed(p, art.named(shape));
    out.push_back({"stage: load and save",
                   gc_with_pointers(p, {gc_spot(image, kLoadSaveAnchors[0][0], kLoadSaveAnchors[0][1], 1)}), art.palette});
  }
  {
    // The in-race menu of a race that is not linked: its background, the solo panel, the map of
    // the circuit and the highlighted item with the pointer on its spot: item 0 (continue) as it
    // opens, item 5 (leave the race) after Up. The cars' markers stand on the map where the cars
    // are, so the map is left out.
    const GeneratedScreenArt art = generated_screens_art(seed, "FRONTEND/ART/CHECK/PAUSE.QFS");
    const shapefile::Image map = generated_pause_map(seed, "FRONTEND/ART/CHECK/LOOP2.QFS");
    GcStagePicture menu{"stage: in-race menu", {}, art.palette, kGcLeftOut};
    for (uint32_t item : {0u, 5u}) {
      screenkit::Picture p = backed(art);
      screenkit::paint_placed(p, art.named("solo"));
      screenkit::paint_placed(p, art.named(("ph" + std::to_string(item)).c_str()));
      gc_leave_out(p, map.x_pos, map.x_pos + map.width, map.y_pos, map.y_pos + map.height);
      for (const screenkit::Picture& q : gc_with_pointers(p, {gc_spot(image, kPauseItemX, kPauseItemY, item)}))
        menu.pictures.push_back(q);
    }
    out.push_back(menu);
  }
  return out;
}

std::vector<GcStagePicture> gc_stage_pictures(uint32_t seed) {
  std::vector<GcStagePicture> out;
  const screenkit::Picture blank{640, 480, std::vector<uint8_t>(640 * 480, 0)};
  {
    // The title: the whole-screen picture.
    const GeneratedScreenArt art = generated_title_art(seed);
    screenkit::Picture p = blank;
    screenkit::paint_placed(p, art.named("pict"));
    out.push_back({"stage: title", {p}, art.palette});
  }
  {
    // Play mode: its background and the first item highlighted, where the screen's pointer starts,
    // with the cursor there as it is and as the key's click flash shows it (pressed).
    const GeneratedScreenArt art = generated_play_mode_art(seed);
    screenkit::Picture base = blank;
    screenkit::paint_placed(base, art.named("back"));
    screenkit::paint_placed(base, art.named("h0"));
    GcStagePicture play{"stage: play mode", {}, art.palette, -1, true};
    for (const char* pointer : {"ptr1", "ptr2"}) {
      screenkit::Picture p = base;
      gc_paint_pointer(p, kGcPlayModePointerX, kGcPlayModePointerY, pointer);
      play.pictures.push_back(p);
    }
    out.push_back(play);
  }
  {
    // Control Central as the keys leave it, the car panel highlighted (where it starts), then the
    // race type panel (Down) and the race item (Down again): the background, the mark of a game
    // that is not linked, the pictures of the copy's settings (the circuit, car and opponent 0, a
    // head-to-head race), the item's highlight and the cursor. The pointer follows the item a moment
    // before the highlight does, so each highlight goes with the cursor on each of the three items.
    const GeneratedScreenArt art = generated_control_central_art(seed);
    screenkit::Picture base = blank;
    screenkit::paint_placed(base, art.named("back"));
    screenkit::paint_placed(base, art.named("lonl"));
    for (const char* picture : {kGcTrackPicture, "5121", "5122", "headhead"})
      screenkit::paint_placed(base, generated_control_central_picture(seed, picture));
    GcStagePicture cc{"stage: Control Central", {}, art.palette, -1, true};
    // The highlights of items 1, 3 and 4.
    for (const char* highlight : {"c1hl", "r3hl", "i4hl"}) {
      for (uint32_t pointer_item : {1u, 3u, 4u}) {
        screenkit::Picture p = base;
        screenkit::paint_placed(p, art.named(highlight));
        const std::array<int16_t, 2> at = generated_control_central_pointer(pointer_item);
        gc_paint_pointer(p, at[0], at[1]);
        cc.pictures.push_back(p);
      }
    }
    out.push_back(cc);
  }
  {
    // The race results page of the circuit: its background, the circuit's picture and the leave
    // button highlighted (the pointer starts on it); the lap times button is drawn only when it is
    // highlighted. The page fades in and stays still until Enter.
    const GeneratedScreenArt art = generated_results_page_art(seed, GeneratedResultsPage::kRace);
    screenkit::Picture p = blank;
    screenkit::paint_placed(p, art.named("back"));
    screenkit::paint_placed(p, art.named(generated_results_track_picture(kGeneratedRaceTrack).c_str()));
    screenkit::paint_placed(p, art.named("btnl"));
    gc_leave_out_text_rows(p, {90, 95, 110, 137, 157, 188, 208, 285, 375});
    out.push_back({"stage: results pages", gc_with_pointers(p, {{kGcResultsPointerX, kGcResultsPointerY}}), art.palette,
                   kGcLeftOut});
  }
  {
    // The track records page after it, in the same stage: its own background, the circuit's
    // picture and the leave button highlighted; its ten rows of the top ten and the top speed row
    // are texts.
    const GeneratedScreenArt art = generated_results_page_art(seed, GeneratedResultsPage::kRecords);
    screenkit::Picture p = blank;
    screenkit::paint_placed(p, art.named("back"));
    screenkit::paint_placed(p, art.named(generated_results_track_picture(kGeneratedRaceTrack).c_str()));
    screenkit::paint_placed(p, art.named("btnl"));
    for (int32_t row = 0; row < 10; ++row) gc_leave_out_text_rows(p, {130 + 21 * row});
    gc_leave_out_text_rows(p, {375});
    out.push_back({"stage: results pages", gc_with_pointers(p, {{kGcResultsPointerX, kGcResultsPointerY}}), art.palette,
                   kGcLeftOut});
  }
  {
    // The finish menu: its background with the first item (leave) highlighted as it fades in,
    // then, after Down, shown still: the menu draws the old item plain and the new one
    // highlighted, then draws itself again whole before it presents, so the presented picture is
    // the background with only the first replay item highlighted. The pointer is on the item's
    // place, as the copy's image gives it (the middle of its band).
    const GeneratedScreenArt art = generated_break_menu_art(seed, false);
    screenkit::Picture first = blank;
    screenkit::paint_placed(first, art.named("back"));
    screenkit::Picture second = first;
    screenkit::paint_placed(first, art.named("h0"));
    screenkit::paint_placed(second, art.named("h1"));
    // The pointer moves a moment before the highlight follows: each picture with the cursor on
    // either item.
    std::vector<std::array<int32_t, 2>> at;
    for (uint32_t item : {0u, 1u}) at.push_back({320, static_cast<int32_t>((kBreakBands[item].top + kBreakBands[item].bottom) / 2)});
    std::vector<screenkit::Picture> pictures = gc_with_pointers(first, at);
    for (screenkit::Picture& p : gc_with_pointers(second, at)) pictures.push_back(p);
    out.push_back({"stage: finish menu", pictures, art.palette, -1, true});
  }
  out.push_back(gc_race_picture(seed));
  return out;
}

// The dumps the run wrote while a stage was on screen show its picture: at least one of them is,
// pixel for pixel, the stage's picture presented through its palette at a fade level of the front
// end's fade in or out (the pump dumps presented pictures only, and a menu presents while it fades
// and when something on it changes). Where none does, the closest dump and its expected picture
// are written as BMP files.
void gc_expect_stage_dumps(const std::string& log, const std::vector<framedumps::Dump>& dumps,
                           const GcStagePicture& want) {
  SCOPED_TRACE(want.stage);
  const GcStageWindow window = gc_stage_window(log, want.stage);
  ASSERT_TRUE(window.found) << "no \"" << want.stage << "\" line in the log";
  const framedumps::Dump* best = nullptr;
  framedumps::FadeMatch best_match;
  bmpfile::Rgb24 best_picture;
  size_t best_kind = 0;  // which of the stage's pictures
  size_t in_window = 0;
  std::ostringstream seen;  // each dump's closest fade level and its differing pixels
  for (const framedumps::Dump& d : dumps) {
    if (d.host_ms < window.from_ms || d.host_ms > window.to_ms) continue;
    ++in_window;
    bmpfile::Rgb24 picture;
    std::string why;
    ASSERT_TRUE(bmpfile::read(d.path, &picture, &why)) << d.path << ": " << why;
    for (size_t k = 0; k < want.pictures.size(); ++k) {
      const framedumps::FadeMatch m = framedumps::match_fade(picture, want.pictures[k], want.palette, want.left_out);
      seen << " " << d.host_ms << " ms: " << m.differing << " at " << m.level << ";";
      const bool better = best == nullptr ||
                          (m.differing == 0 && (best_match.differing != 0 || m.level > best_match.level)) ||
                          (best_match.differing != 0 && m.differing < best_match.differing);
      if (better) {
        best = &d;
        best_match = m;
        best_kind = k;
        best_picture = picture;
      }
    }
  }
  ASSERT_NE(best, nullptr) << "no dump between " << window.from_ms << " and " << window.to_ms << " ms of " << dumps.size();
  if (best_match.differing == 0) {
    if (want.still) {
      EXPECT_EQ(best_match.level, framedumps::kFullLevel)
          << "the dumps show the stage's picture only while it fades: " << best->path;
    }
    std::printf("%s: dump %s shows the stage's picture %zu at fade level %d of 32 (%zu dumps in its time)\n",
                want.stage.c_str(), best->path.c_str(), best_kind + 1, best_match.level, in_window);
    return;
  }
  const bmpfile::Rgb24 expected = framedumps::presented(
      want.pictures[best_kind], framedumps::faded(want.palette, best_match.level), best_picture.w, best_picture.h);
  ADD_FAILURE() << "none of the " << in_window << " dumps between " << window.from_ms << " and " << window.to_ms
                << " ms shows the stage's picture; the closest, " << best->path << ", differs in "
                << best_match.differing << " pixels at fade level " << best_match.level << ": "
                << framedumps::write_both(want.stage, best_picture, expected) << "\npixels differing by dump:"
                << seen.str();
}

// The lines of the race step hook and of the autopilot (KVR_DIAG) that tell the race's state: the
// dashboard gear's changes and the player's car starting to move, with their race step counted from
// the race's first step, and the autopilot's own lines (the player's car's position, speed, trail
// and controls every 330 steps). `step` is the race step the line tells of.
struct GcStateLine {
  uint32_t step;
  std::string text;
};

// The state lines of the log's section that begins at the first stage line `begin` and ends at the
// next stage line (of the `nth` such section, 0 the first).
std::vector<GcStateLine> gc_state_lines(const std::string& log, const std::string& begin, size_t nth = 0) {
  std::vector<GcStateLine> lines;
  size_t at = log.find("\n" + begin + "\n");
  for (size_t n = 0; n < nth && at != std::string::npos; ++n) at = log.find("\n" + begin + "\n", at + 1);
  if (at == std::string::npos) return lines;
  at = log.find('\n', at + 1) + 1;
  long long first = -1;
  uint32_t step = 0;
  std::string last_gear;
  bool moved = false;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    if (line.rfind("stage: ", 0) == 0) break;
    long long n = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "race step %lld: %n", &n, &used) == 1 && used > 0) {
      if (first < 0) first = n;
      step = static_cast<uint32_t>(n - first + 1);
      const std::string what = line.substr(static_cast<size_t>(used));
      // After a second of real time without a step (a stall of the machine, not of the race) the
      // hook starts its diagnostics afresh and logs the same gear and the car's moving again.
      if (what.rfind("gear ", 0) == 0) {
        if (what == last_gear) continue;
        last_gear = what;
      } else if (what == "the player's car moves") {
        if (moved) continue;
        moved = true;
      }
      lines.push_back({step, "step " + std::to_string(step) + ": " + what});
    } else if (line.rfind("autopilot: ", 0) == 0) {
      unsigned k = 0;
      if (std::sscanf(line.c_str(), "autopilot: step %u at", &k) == 1) step = k;
      lines.push_back({step, line});
    }
  }
  return lines;
}

// The player's path, played by the program on the generated copy: every stage in order, from the
// start through a race the autopilot drives to its end, its results, the finish menu and the
// replay, back to Control Central and to the game's own quit with exit status 0; never a crash or
// an unbuilt routine; and the replay shows the race's own states step for step (KVR_DIAG's lines).
// Where the run stops short, the test names the stage it reached and why.
TEST(GeneratedCopyRun, TheProgramFollowsThePlayersPathAsFarAsTheCopysFilesGo) {
  std::string program = program_beside_tests();
  if (program.empty()) GTEST_SKIP() << "the program file is not built beside the tests";
  GcFolder f("run");
  std::string game = (f.root / "game").string();
  generated_copy_write(game, {1, CopyDamage::kNone});
  std::ofstream keys(f.root / "keys.txt");
  keys << gc_key_script();
  keys.close();
  int code = program_run(program, {game},
                         {{"KVR_USER_DIR", (f.root / "user").string()},
                          {"KVR_RUN_S", kGcRunSeconds},
                          {"KVR_KEYS", (f.root / "keys.txt").string()},
                          {"KVR_AUTOPILOT", "1"},
                          {"KVR_NOSOUND", "1"},
                          {"KVR_DIAG", "1"},
                          {"KVR_WIN_DUMP", kGcDumpEveryMs},
                          {"KVRPV_DIALOG_ANSWERS", "0,0,0"}});
  std::string log = gc_read(f.root / "user" / "kvrpv.log");
  size_t reached = gc_reached(log);
  ASSERT_GT(reached, 1u) << "the start-up did not load the generated program file\n" << gc_tail(log);
  EXPECT_THAT(log, ::testing::Not(HasSubstr("no recompiled function")));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("the game ended during its start")));
  const size_t fed = static_cast<size_t>(std::find(kGcPath.begin(), kGcPath.end(), kGcFurthestFed) - kGcPath.begin());
  if (reached < kGcPath.size()) {
    std::printf("the run reached \"%s\" and stopped before \"%s\": %s\n", kGcPath[reached - 1].c_str(),
                kGcPath[reached].c_str(), gc_why_stopped(log).c_str());
  }
  ASSERT_GT(reached, fed) << "the run reached \"" << kGcPath[reached - 1] << "\" and stopped before \""
                          << kGcPath[reached] << "\": " << gc_why_stopped(log) << " (exit code " << code << ")\n"
                          << gc_tail(log, 40);
  EXPECT_EQ(code, 0) << gc_tail(log);
  EXPECT_EQ(gc_stop_reason(log), "no stop in the log") << gc_tail(log);
  // The race ended by its own rules, not by the run's end: it wrote its replay (which the finish
  // menu played back), and the settings were saved in the user folder on the way out.
  EXPECT_TRUE(fs::is_regular_file(f.root / "user" / "gamedata" / "replay" / "replay"));
  const std::string config = gc_read(f.root / "user" / "gamedata" / "config" / "config.dat");
  EXPECT_EQ(config.size(), 24402u);
  EXPECT_EQ(config.substr(0, 7), std::string("Tester\0", 7));
  // What the stages showed, from the frame dumps.
  const std::vector<framedumps::Dump> dumps = framedumps::list((f.root / "user" / "frames").string());
  for (const GcStagePicture& want : gc_stage_pictures(1)) gc_expect_stage_dumps(log, dumps, want);

  // The replay runs the race again from its record: step for step, the same gear changes and the
  // same positions, speeds and controls of the player's car, as far as the replay was watched. (The
  // race itself is no fixed sequence of states from run to run: the game seeds its random numbers
  // with the time of day when it launches a race, and the keys reach it as the real clock paces
  // its frames. Its record is what makes it repeatable.)
  const std::vector<GcStateLine> race = gc_state_lines(log, "stage: race");
  const std::vector<GcStateLine> replay = gc_state_lines(log, "stage: replay");
  ASSERT_FALSE(race.empty()) << "no race step lines in the race\n" << gc_tail(log, 40);
  EXPECT_TRUE(std::any_of(race.begin(), race.end(), [](const GcStateLine& l) {
    return l.step >= 330 && l.text.rfind("autopilot: step ", 0) == 0;
  })) << "the race ran fewer than 330 steps";
  ASSERT_GE(replay.size(), 3u) << "the replay ran too few steps to compare";
  ASSERT_LE(replay.size(), race.size());
  for (size_t i = 0; i < replay.size(); ++i) EXPECT_EQ(replay[i].text, race[i].text) << "state line " << i;
}

// A replay of fixed bytes, the same in every build: written by the kit's replay writer for the
// copy's circuit (track 4, the head-to-head field of the player and one computer car), put in
// the user folder's replay folder under the name the copy's settings give, so that the saved-files
// list pre-selects it. (A race's own replay is no fixed file: the game seeds its random numbers
// with the time of day when it launches a race.)
std::vector<uint8_t> gc_fixed_replay() {
  ReplayFileSpec spec;
  spec.players = 1;
  spec.cars = 2;
  spec.track = kGeneratedRaceTrack;
  // The track's name as the event driver hands it to the launcher: the circuit's track file's.
  std::string track = fs::path(generated_copy_track_file()).stem().string();
  for (char& ch : track) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  spec.track_name = track;
  spec.recording_end = 27000;
  spec.playback_end = 27000;
  std::vector<uint8_t> file = replay_file_bytes(spec);
  // The race configuration as a single race on the copy's settings makes it, not the writer's
  // pattern: a head-to-head race of two laps that is not linked, between the player "Tester" with
  // the automatic gearbox and one computer car, both of car model 0; the computer driver's rank
  // and profile as the race set-up gives them, no profile (99) for the other racers.
  std::fill(file.begin(), file.begin() + kRaceConfigBytes, 0);
  replay_file_put32(file, kRcTrack, static_cast<uint32_t>(kGeneratedRaceTrack));
  std::copy(track.begin(), track.end(), file.begin() + kRcTrackName);
  replay_file_put32(file, kRcRaceType, static_cast<uint32_t>(kGeneratedRaceType));
  replay_file_put32(file, kRcRacingCars, 2);
  replay_file_put32(file, kRcPlayers, 1);
  replay_file_put32(file, kCarsInRace - kRaceConfig, 2);
  const std::string name = "Tester";
  std::copy(name.begin(), name.end(), file.begin() + kRcPlayerSetups + kPsName);
  replay_file_put32(file, kRcPlayerSetups + kPsSetting132, 1);
  replay_file_put32(file, kRcRanks, 7);
  replay_file_put32(file, kRcRanks + 4, 6);
  for (uint32_t i = 0; i < 9; ++i) replay_file_put32(file, kRcProfiles + 4 * i, i == 1 ? 2 : 99);
  // The cars' model values: car model 0, its file without the prefix.
  for (uint32_t i = 0; i < 2; ++i) replay_file_put32(file, kRcCars + 4 * i, 200);
  replay_file_put32(file, kRcSpeedLevel, 1);
  replay_file_put32(file, kRcFlagsClear4, 1);
  replay_file_put32(file, kRcLaps, 2);
  for (uint32_t t = 0; t < 9; ++t) replay_file_put32(file, kRcTrackWords + 4 * t, 1);
  // The timing records hold no lap or split times yet (the writer fills them with its pattern),
  // only the race positions.
  for (uint32_t r = 0; r < 9; ++r) {
    const uint32_t at = kReplayFileTimings + 466 * r;
    const uint32_t position = replay_file_position(r);
    std::fill(file.begin() + at, file.begin() + at + 466, 0);
    replay_file_put32(file, position, r < 2 ? r + 1 : 0);
  }
  // The cars' snapshots hold what a race at its start gives them, not the writer's pattern (a lap
  // count or an index of the pattern reaches past the race's tables): zero but for the fields the
  // writer sets (the input and motion routines, the car's number, its node), the player's car in
  // first gear (the copy's car has fewer gears than the writer's pattern reaches).
  auto plain_car = [&](uint32_t at, uint32_t bytes, bool player) {
    std::vector<uint8_t> kept(file.begin() + at, file.begin() + at + bytes);
    std::fill(file.begin() + at, file.begin() + at + bytes, 0);
    for (uint32_t k : {0u, 4u, 84u}) std::copy(kept.begin() + k, kept.begin() + k + 4, file.begin() + at + k);
    file[at + 11] = kept[11];
    if (player) file[at + kReplayFileGearByte] = 3;
  };
  for (uint32_t slot = 0; slot < kReplaySlots; ++slot) {
    plain_car(replay_file_player_car(0, slot), kRbPlayerCarBytes, true);
    plain_car(replay_file_other_car(slot, 0), kRbOtherCarBytes, false);
  }
  return file;
}

// The first race steps of a viewing whose state lines a hash covers: three of the autopilot's
// lines (every 330 steps) and the gear changes between.
constexpr uint32_t kGcReplayHashSteps = 990;

// FNV-1a over the state lines of the first `steps` steps, each line with its end.
uint64_t gc_state_hash(const std::vector<GcStateLine>& lines, uint32_t steps) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (const GcStateLine& l : lines) {
    if (l.step > steps) break;
    for (char ch : l.text + "\n") {
      h ^= static_cast<uint8_t>(ch);
      h *= 0x100000001B3ull;
    }
  }
  return h;
}

// The replay-viewing path: to Control Central (Enter, Enter), Down twice to the race item, Right
// to the options item and Enter; in the options Down six times to load and save and Enter; there,
// from its first item (load an event), Down three times to watching a replay and Enter opens the
// saved-files list on the pre-selected replay; Enter on it and Y to the question play it. Esc
// leaves the replay once it ran its steps; the same three keys watch it again and Esc leaves it;
// Esc leaves load and save, the options and Control Central, and Esc with Y at play mode quits.
// The menus' keys stand 3 s apart, Control Central's first 10 s after it opened: under Wine, or
// on a busy machine, a menu's moves and fades take longer.
inline constexpr GcKey kGcReplayKeys[] = {
    {20000, 13},    {24000, 13},                                                     // to Control Central
    {34000, 0x28},  {37000, 0x28},  {40000, 0x27},  {43000, 13},                     // the options
    {51000, 0x28},  {54000, 0x28},  {57000, 0x28},  {60000, 0x28},  {63000, 0x28},
    {66000, 0x28},  {69000, 13},                                                     // load and save
    {75000, 0x28},  {78000, 0x28},  {81000, 0x28},  {84000, 13},                     // the list
    {89000, 13},    {92000, 'Y'},                                                    // the replay
    {132000, 0x1B},                                                                  // left
    {141000, 13},   {146000, 13},   {149000, 'Y'},                                   // again
    {189000, 0x1B},                                                                  // left
    {195000, 0x1B}, {200000, 0x1B}, {205000, 0x1B}, {210000, 0x1B}, {213000, 'Y'}};  // the quit
constexpr const char* kGcReplayRunSeconds = "270";

// The program views one fixed replay from the load and save screen, twice: each viewing starts
// from the replay's snapshot and both show the same states step for step (KVR_DIAG's lines of the
// race step hook), the run ends by the game's own quit, and the hash of the first viewing's state
// lines (the hook's and the autopilot's) over its first steps is printed for the builds'
// comparison.
TEST(GeneratedCopyRun, TheProgramViewsAFixedReplayFromLoadAndSaveWithTheSameStatesEachTime) {
  std::string program = program_beside_tests();
  if (program.empty()) GTEST_SKIP() << "the program file is not built beside the tests";
  GcFolder f("replay");
  std::string game = (f.root / "game").string();
  generated_copy_write(game, {1, CopyDamage::kNone});
  const std::vector<uint8_t> replay = gc_fixed_replay();
  const fs::path replay_file = f.root / "user" / "gamedata" / "replay" / (std::string(kGeneratedReplayName) + ".RPL");
  fs::create_directories(replay_file.parent_path());
  {
    std::ofstream out(replay_file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(replay.data()), static_cast<std::streamsize>(replay.size()));
  }
  std::ofstream keys(f.root / "keys.txt");
  // Y is held 400 ms: the question's popup reads the keys between its slower passes under Wine,
  // where a press of 100 ms can go by between two of them.
  for (const GcKey& k : kGcReplayKeys) {
    const uint32_t held = k.key == 'Y' ? 400 : 100;
    keys << k.at_ms << " down " << k.key << "\n" << k.at_ms + held << " up " << k.key << "\n";
  }
  keys.close();
  int code = program_run(program, {game},
                         {{"KVR_USER_DIR", (f.root / "user").string()},
                          {"KVR_RUN_S", kGcReplayRunSeconds},
                          {"KVR_KEYS", (f.root / "keys.txt").string()},
                          {"KVR_AUTOPILOT", "1"},
                          {"KVR_NOSOUND", "1"},
                          {"KVR_DIAG", "1"},
                          {"KVRPV_DIALOG_ANSWERS", "0,0,0"}});
  std::string log = gc_read(f.root / "user" / "kvrpv.log");
  const std::vector<std::string> path = {"copy check", "program loaded", "stage: title sequence", "stage: title",
                                         "stage: play mode", "stage: Control Central", "stage: options",
                                         "stage: load and save", "stage: race", "stage: replay", "stage: race",
                                         "stage: replay", "stage: play mode", "quit", "exit"};
  const size_t reached = gc_reached(log, path);
  ASSERT_EQ(reached, path.size()) << "the run reached \"" << path[reached - 1] << "\" and stopped before \""
                                  << path[reached] << "\": " << gc_why_stopped(log) << " (exit code " << code
                                  << ")\n" << gc_tail(log, 40);
  EXPECT_EQ(code, 0) << gc_tail(log);
  EXPECT_EQ(gc_stop_reason(log), "no stop in the log") << gc_tail(log);
  EXPECT_THAT(log, ::testing::Not(HasSubstr("is not played"))) << gc_tail(log, 40);
  // Viewing reads the replay and writes nothing over it.
  EXPECT_EQ(gc_read(replay_file), std::string(replay.begin(), replay.end()));

  // The launcher runs each viewing as a race set up from the replay's configuration, then plays
  // it (the replay's stage line), back to load and save after.
  const std::vector<GcStateLine> first = gc_state_lines(log, "stage: replay", 0);
  const std::vector<GcStateLine> second = gc_state_lines(log, "stage: replay", 1);
  // The viewing starts from the replay's first snapshot, not from the grid: both cars stand where
  // the snapshot puts them (its positions are zero), where a race of this configuration starts
  // them on the circuit's grid, well away from the origin.
  EXPECT_THAT(log, HasSubstr("\nautopilot: race start, player car 0 of 2 at 0.0 0.0, opponent at 0.0 0.0\n"));
  auto ran = [](const std::vector<GcStateLine>& lines, uint32_t steps) {
    return std::any_of(lines.begin(), lines.end(), [&](const GcStateLine& l) {
      return l.step == steps && l.text.rfind("autopilot: step ", 0) == 0;
    });
  };
  ASSERT_TRUE(ran(first, kGcReplayHashSteps)) << "the first viewing ran fewer than " << kGcReplayHashSteps << " steps\n"
                                              << gc_tail(log, 40);
  // The race step hook's lines of each viewing, counted from its own first step: the same states
  // step for step. (The autopilot counts its steps from the first viewing's start on, so its lines
  // of the second stand at other counts.)
  auto hook_lines = [](const std::vector<GcStateLine>& lines) {
    std::vector<std::string> out;
    for (const GcStateLine& l : lines)
      if (l.step <= kGcReplayHashSteps && l.text.rfind("step ", 0) == 0) out.push_back(l.text);
    return out;
  };
  ASSERT_FALSE(hook_lines(first).empty()) << gc_tail(log, 40);
  EXPECT_EQ(hook_lines(second), hook_lines(first));
  std::printf("program replay state after %u steps: %016llx\n", kGcReplayHashSteps,
              static_cast<unsigned long long>(gc_state_hash(first, kGcReplayHashSteps)));
  std::fflush(stdout);
}

// The screens' path, played by the program on the generated copy: to Control Central, then each
// screen it opens and the options' screens, each opened and left; the race, its in-race menu and
// leaving the race from it; the results page and finish menu the game shows for the race left,
// back at Control Central, and the quit. The log's stage lines are exactly these, in this order;
// the run never stops, ends with exit status 0 and writes nothing into the game folder; and each
// screen's dumps show its picture painted from the copy's art (gc_screen_pictures).
const std::vector<std::string> kGcScreenStages = {
    "stage: title sequence", "stage: title",        "stage: play mode",      "stage: Control Central",
    "stage: car showcase",   "stage: track selection", "stage: options",    "stage: audio settings",
    "stage: race options",   "stage: key assignment", "stage: load and save", "stage: race",
    "stage: in-race menu",   "stage: results pages", "stage: finish menu",   "stage: Control Central",
    "stage: play mode"};

TEST(GeneratedCopyRun, TheProgramOpensAndLeavesEveryScreenOnTheScreensPath) {
  std::string program = program_beside_tests();
  if (program.empty()) GTEST_SKIP() << "the program file is not built beside the tests";
  GcFolder f("screens");
  std::string game = (f.root / "game").string();
  generated_copy_write(game, {1, CopyDamage::kNone});
  const std::map<std::string, std::string> before = gc_tree(f.root / "game");
  std::ofstream keys(f.root / "keys.txt");
  keys << gc_key_script_of(kGcScreenKeys);
  keys.close();
  int code = program_run(program, {game},
                         {{"KVR_USER_DIR", (f.root / "user").string()},
                          {"KVR_RUN_S", kGcScreenRunSeconds},
                          {"KVR_KEYS", (f.root / "keys.txt").string()},
                          {"KVR_AUTOPILOT", "1"},
                          {"KVR_NOSOUND", "1"},
                          {"KVR_DIAG", "1"},
                          {"KVR_WIN_DUMP", kGcDumpEveryMs},
                          {"KVRPV_DIALOG_ANSWERS", "0,0,0"}});
  std::string log = gc_read(f.root / "user" / "kvrpv.log");
  std::vector<std::string> path = {"copy check", "program loaded"};
  path.insert(path.end(), kGcScreenStages.begin(), kGcScreenStages.end());
  path.push_back("quit");
  path.push_back("exit");
  const size_t reached = gc_reached(log, path);
  ASSERT_EQ(reached, path.size()) << "the run reached \"" << path[reached - 1] << "\" and stopped before \""
                                  << path[reached] << "\": " << gc_why_stopped(log) << " (exit code " << code
                                  << ")\n" << gc_tail(log, 40);
  EXPECT_EQ(gc_stage_lines(log), kGcScreenStages) << gc_tail(log, 40);
  EXPECT_EQ(code, 0) << gc_tail(log);
  EXPECT_EQ(gc_stop_reason(log), "no stop in the log") << gc_tail(log);
  EXPECT_THAT(log, ::testing::Not(HasSubstr("unmapped")));
  EXPECT_EQ(gc_tree(f.root / "game"), before) << "the run wrote into the game folder";
  // What each screen showed, from the frame dumps (in the user folder, not the game's).
  const std::vector<framedumps::Dump> dumps = framedumps::list((f.root / "user" / "frames").string());
  for (const GcStagePicture& want : gc_screen_pictures(1)) gc_expect_stage_dumps(log, dumps, want);
}

// A damaged copy: one dialog naming the file and the log, a log line, a failure exit code, and
// nothing written into the game folder.
TEST(GeneratedCopyRun, ADamagedCopyEndsInOneDialogNamingTheFile) {
  std::string program = program_beside_tests();
  if (program.empty()) GTEST_SKIP() << "the program file is not built beside the tests";
  // The first damaged file the path opens, with no key pressed (the pointer's shape archive); the
  // other damages, and those met in the race with the path's keys, are run in damaged_copy_test.
  for (CopyDamage damage : {CopyDamage::kBadShapeCount}) {
    std::string file = generated_copy_damaged_file(damage);
    SCOPED_TRACE(file);
    GcFolder f("damaged");
    std::string game = (f.root / "game").string();
    generated_copy_write(game, {1, damage});
    std::map<std::string, std::string> before = gc_tree(f.root / "game");
    int code = program_run(program, {game},
                           {{"KVR_USER_DIR", (f.root / "user").string()},
                            {"KVR_RUN_S", "15"},
                            {"KVR_NOSOUND", "1"},
                            {"KVRPV_DIALOG_ANSWERS", "0,0,0"}});
    std::string log = gc_read(f.root / "user" / "kvrpv.log");
    EXPECT_NE(code, 0) << gc_tail(log);
    EXPECT_EQ(gc_tree(f.root / "game"), before) << "the run wrote into the game folder";
    size_t dialogs = 0;
    for (size_t at = log.find("\ndialog ("); at != std::string::npos; at = log.find("\ndialog (", at + 1)) ++dialogs;
    EXPECT_EQ(dialogs, 1u) << gc_tail(log);
    std::string log_path = (f.root / "user" / "kvrpv.log").make_preferred().string();
    // The game names its files in lower case.
    std::string name = fs::path(file).filename().string();
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    size_t dialog = log.find("\ndialog (");
    if (dialog == std::string::npos) {
      ADD_FAILURE() << "no dialog; the run stopped at: " << gc_stop_reason(log);
      continue;
    }
    std::string line = log.substr(dialog, log.find('\n', dialog + 1) - dialog);
    std::string lower = line;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_THAT(lower, HasSubstr(name)) << "the dialog names the file; the run stopped at: " << gc_stop_reason(log);
    EXPECT_THAT(line, HasSubstr(log_path));
  }
}

}  // namespace

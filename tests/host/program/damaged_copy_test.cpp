// The program on damaged generated copies: damage it meets before or at Control Central (a data
// folder not there, found by the copy check; a settings file that cannot be read, a folder in its
// place; a pointer shape archive whose count runs past its directory; the menus' sound bank of no
// bytes) and damage the player meets in the race (the circuit's track file cut short, a race sound
// bank of no bytes). Each ends in one dialog that names the damaged file and the log, a log line
// naming the file besides the dialog, an exit status other than 0, and nothing written into the
// game folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/program/player_path_keys.h"
#include "tests/kit/generated_copy.h"
#include "tests/kit/stand_in_copy.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string dc_read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string dc_lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Every entry under `root`: a file with its contents, a folder marked as one.
std::map<std::string, std::string> dc_entries(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).generic_string();
    entries[name] = e.is_directory() ? std::string("<folder>") : dc_read(e.path());
  }
  return entries;
}

struct DcFolder {
  explicit DcFolder(const std::string& name) {
    const size_t tree = std::hash<std::string>{}(fs::current_path().string());
    root = fs::temp_directory_path() / ("kvrpv-damaged-" + std::to_string(tree) + "-" + name);
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root);
  }
  ~DcFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

// The log's lines, each without its end.
std::vector<std::string> dc_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct DcCase {
  CopyDamage damage;
  const char* label;
  const char* stop;    // what the dialog says of the file
  bool sound;          // sound on, as a player has it (the banks are loaded only then)
  const char* met_in;  // the log's stage line the damage is met after; nullptr: at the start
};

// Writes the damaged copy, runs the program on it with `keys` as its key script ("" for none)
// and checks the end: one dialog naming the file and the log, a log line besides it naming the
// file, an exit status other than 0, the game folder as it was, and the damage met where the case
// says. A run the damage does not stop ends at its limit of `seconds` with status 0, which fails
// here.
void dc_run_and_check(const std::string& program, const DcCase& k, const std::string& keys, const char* seconds) {
  const char* stage = k.met_in;
  DcFolder f(k.label);
  const fs::path game = f.root / "game";
  generated_copy_write(game.string(), {1, k.damage});
  const std::map<std::string, std::string> before = dc_entries(game);
  std::vector<std::pair<std::string, std::string>> environment = {{"KVR_USER_DIR", (f.root / "user").string()},
                                                                  {"KVR_RUN_S", seconds},
                                                                  {"KVRPV_DIALOG_ANSWERS", "0,0,0"}};
  if (!k.sound) environment.push_back({"KVR_NOSOUND", "1"});
  if (!keys.empty()) {
    const fs::path script = f.root / "keys.txt";
    std::ofstream(script) << keys;
    environment.push_back({"KVR_KEYS", script.string()});
    environment.push_back({"KVR_AUTOPILOT", "1"});
  }
  const int code = program_run(program, {game.string()}, environment);
  const std::string log = dc_read(f.root / "user" / "kvrpv.log");
  ASSERT_FALSE(log.empty()) << "no log";
  EXPECT_NE(code, 0) << log;
  EXPECT_EQ(dc_entries(game), before) << "the run wrote into the game folder";

  const std::string file = dc_lower(fs::path(generated_copy_damaged_file(k.damage)).filename().string());
  const std::string log_path = (f.root / "user" / "kvrpv.log").make_preferred().string();
  std::vector<std::string> dialogs, naming;
  bool staged = stage == nullptr;
  bool dialog_after_stage = false;
  for (const std::string& line : dc_lines(log)) {
    if (line.rfind("dialog (", 0) == 0) {
      dialogs.push_back(line);
      dialog_after_stage = staged;
    } else if (stage != nullptr && line == stage) {
      staged = true;
    } else if (dc_lower(line).find(file) != std::string::npos) {
      naming.push_back(line);
    }
  }
  ASSERT_EQ(dialogs.size(), 1u) << log;
  EXPECT_TRUE(dialog_after_stage) << "the damage was not met after \"" << (stage ? stage : "") << "\"\n" << log;
  EXPECT_THAT(dc_lower(dialogs[0]), HasSubstr(file));
  EXPECT_THAT(dialogs[0], HasSubstr(k.stop));
  EXPECT_THAT(dialogs[0], HasSubstr("The log has the details: |     " + log_path));
  EXPECT_FALSE(naming.empty()) << "no log line besides the dialog names " << file << "\n" << log;
  // A stop in the game's code names the call's true return address, never text read as one.
  EXPECT_THAT(dialogs[0], ::testing::Not(HasSubstr("at 6e6f7266")));
  const size_t at = dialogs[0].find("returns to the game's code at ");
  if (at != std::string::npos) {
    const uint32_t address = static_cast<uint32_t>(std::stoul(dialogs[0].substr(at + 30, 8), nullptr, 16));
    EXPECT_GE(address, 0x401000u) << dialogs[0];
    EXPECT_LT(address, 0x4AD000u) << dialogs[0];
  }
}

TEST(DamagedCopyRun, EachDamageBeforeControlCentralEndsInOneDialogNamingTheFileAndTheLog) {
  const std::string program = program_beside_tests();
  if (program.empty()) GTEST_SKIP() << "the program file is not built beside the tests";
  const DcCase cases[] = {
      {CopyDamage::kMissingFolder, "missing-folder", "data files are missing", false, nullptr},
      {CopyDamage::kUnreadableConfig, "unreadable-config", "cannot be read", false, nullptr},
      {CopyDamage::kBadShapeCount, "bad-shape-count", "is damaged", false, nullptr},
      // Play mode loads the menus' bank as it opens, with no key pressed.
      {CopyDamage::kEmptyMenuBank, "empty-menu-bank", "is damaged: it is empty", true, "stage: play mode"},
  };
  // The first button of every dialog: for the copy check's dialog that is choosing another
  // folder, and the picker that follows, with no answer left for it, is cancelled, so the start
  // ends there (also where a real picker would wait for a player).
  for (const DcCase& k : cases) {
    SCOPED_TRACE(k.label);
    dc_run_and_check(program, k, "", "60");
  }
}

// The damages the player meets in the race: the path's keys take the program from the start
// through the menus to the race, which opens the damaged circuit's track file or its sound bank
// as it loads.
TEST(DamagedCopyRun, EachDamageMetInTheRaceEndsInOneDialogNamingTheFileAndTheLog) {
  const std::string program = program_beside_tests();
  if (program.empty()) GTEST_SKIP() << "the program file is not built beside the tests";
  const DcCase cases[] = {
      {CopyDamage::kTruncatedTrack, "truncated-track", "refused: the file ends inside", true, "stage: race"},
      {CopyDamage::kEmptyBank, "empty-bank", "is damaged: it is empty", true, "stage: race"},
  };
  const std::string keys = gc_key_script(kGcKeysToRace);
  // Past the race's start with room for a slow machine; the damage stops the run well before.
  const char* seconds = "90";
  for (const DcCase& k : cases) {
    SCOPED_TRACE(k.label);
    dc_run_and_check(program, k, keys, seconds);
  }
}

}  // namespace

// The program on damaged generated copies whose damage it meets before or at Control Central: a
// data folder not there (the copy check), a settings file that cannot be read (a folder in its
// place) and a pointer shape archive whose count runs past its directory. Each ends in one dialog
// that names the damaged file and the log, a log line naming the file besides the dialog, an exit
// status other than 0, and nothing written into the game folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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
  const char* stop;  // what the dialog says of the file
};

TEST(DamagedCopyRun, EachDamageBeforeControlCentralEndsInOneDialogNamingTheFileAndTheLog) {
  const std::string program = program_beside_tests();
  if (program.empty()) GTEST_SKIP() << "the program file is not built beside the tests";
  const DcCase cases[] = {
      {CopyDamage::kMissingFolder, "missing-folder", "data files are missing"},
      {CopyDamage::kUnreadableConfig, "unreadable-config", "cannot be read"},
      {CopyDamage::kBadShapeCount, "bad-shape-count", "is damaged"},
  };
  for (const DcCase& k : cases) {
    SCOPED_TRACE(k.label);
    DcFolder f(k.label);
    const fs::path game = f.root / "game";
    generated_copy_write(game.string(), {1, k.damage});
    const std::map<std::string, std::string> before = dc_entries(game);
    // The first button of every dialog: for the copy check's dialog that is choosing another
    // folder, and the picker that follows, with no answer left for it, is cancelled, so the start
    // ends there (also where a real picker would wait for a player).
    const int code = program_run(program, {game.string()},
                                 {{"KVR_USER_DIR", (f.root / "user").string()},
                                  {"KVR_RUN_S", "60"},
                                  {"KVR_NOSOUND", "1"},
                                  {"KVRPV_DIALOG_ANSWERS", "0,0,0"}});
    const std::string log = dc_read(f.root / "user" / "kvrpv.log");
    ASSERT_FALSE(log.empty()) << "no log";
    EXPECT_NE(code, 0) << log;
    EXPECT_EQ(dc_entries(game), before) << "the run wrote into the game folder";

    const std::string file = dc_lower(fs::path(generated_copy_damaged_file(k.damage)).filename().string());
    const std::string log_path = (f.root / "user" / "kvrpv.log").make_preferred().string();
    std::vector<std::string> dialogs, naming;
    for (const std::string& line : dc_lines(log)) {
      if (line.rfind("dialog (", 0) == 0) {
        dialogs.push_back(line);
      } else if (dc_lower(line).find(file) != std::string::npos) {
        naming.push_back(line);
      }
    }
    ASSERT_EQ(dialogs.size(), 1u) << log;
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
}

}  // namespace

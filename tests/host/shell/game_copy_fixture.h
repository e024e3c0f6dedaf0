/*
 * Builds a small game copy in two matching forms: a reference list in memory and the same files in
 * a temporary folder. A Fixture makes the contents first, derives sizes, CRC-32 values and program
 * digests from them, and points the list at its own strings and vectors. fill() then writes those
 * very contents, so a freshly filled folder agrees with the list until a test changes one side.
 */
#pragma once
// A small reference list for the game-copy check and a folder that matches it; tests take files
// away or change them.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/file.h"
#include <vector>

#include "host/shell/game_copy.h"
#include "host/shell/sha256.h"
#include "host/win32/crc32.h"
#include "tests/kit/temp_tree.h"

namespace game_copy_test {

inline std::string sha_of(const std::string& bytes) {
  Sha256 h;
  sha256_start(h);
  sha256_update(h, bytes.data(), bytes.size());
  uint8_t digest[32];
  sha256_finish(h, digest);
  // Two hex digits for each of the 32 digest bytes give 64 characters, and one more place holds
  // the terminator.
  char text[65];
  sha256_hex(digest, text);
  return text;
}

// A game path as the texts show it: backslashes become the host's separator.
inline std::string shown_path(std::string path) {
  for (char& ch : path) {
    if (ch == '\\') ch = kPlatformPathSeparator;
  }
  return path;
}

inline std::string program_bytes(char fill) { return std::string(kGameCopyProgramBytes, fill); }

struct Fixture {
  std::vector<std::string> names = {
      "FRONTEND/ART/A.QFS",      "FRONTEND/ART/B.QFS",      "FRONTEND/MOVIE/M1.TGV", "FRONTEND/MOVIE/M2.TGV",
      "FRONTEND/MOVIE/M3.TGV",   "FRONTEND/TOP.TXT",        "SIMDATA/CARSPECS/BY_Q&Z", "SIMDATA/MISC/X1",
      "SIMDATA/MISC/X2",         "SIMDATA/MISC/X3",         "SIMDATA/SOUNDBNK/S1.BNK", "SIMDATA/SOUNDBNK/S2.BNK",
      "SIMDATA/Z1/F1",           "SIMDATA/Z2/F2",           "SIMDATA/Z3/F3",         "SIMDATA/Z4/F4",
      "SIMDATA/Z5/F5",           "SIMDATA/Z6/F6",
  };
  std::vector<std::string> contents;
  std::vector<GameCopyReference> entries;
  std::vector<GameCopyReference> second;
  std::string second_content = "second accepted";
  std::string usa = sha_of(program_bytes('U'));
  std::string european = sha_of(program_bytes('E'));
  // Holds bare pointers into the members above, so a Fixture must stay where it was built: the
  // list of a copy would still point into the original. An entry changed in place shows through
  // the list.
  GameCopyReferenceList list{};

  Fixture() {
    for (size_t i = 0; i < names.size(); ++i) {
      // The filler grows by 37 bytes per index, so no two sizes are equal. FRONTEND/TOP.TXT at
      // index 5 gets 11 + 16 + 185 = 212 bytes.
      contents.push_back("content of " + names[i] + std::string(i * 37, 'x'));
      entries.push_back({names[i].c_str(), static_cast<uint32_t>(contents[i].size()),
                         emu_crc32(contents[i].data(), contents[i].size()), kGameCopySizeKnown | kGameCopyCrcKnown});
    }
    second.push_back({names[7].c_str(), static_cast<uint32_t>(second_content.size()),
                      emu_crc32(second_content.data(), second_content.size()), kGameCopySizeKnown | kGameCopyCrcKnown});
    list = {entries.data(), static_cast<uint32_t>(entries.size()), second.data(), 1, usa.c_str(), european.c_str()};
  }

  // The case of names on disc differs from the list's: the lookup ignores case.
  static std::string on_disc(const std::string& name) {
    std::string s = name;
    std::transform(s.begin(), s.end(), s.begin(), [](char ch) { return static_cast<char>(std::tolower(ch)); });
    return s;
  }

  void fill(const TempTree& tree, const std::string& folder, char program = 'U') const {
    tree.write(folder + "/KVR_WIN.EXE", program_bytes(program));
    for (size_t i = 0; i < names.size(); ++i) tree.write(folder + "/" + on_disc(names[i]), contents[i]);
  }
};

}  // namespace game_copy_test

#pragma once
// What the game-copy check compares a copy with: the program file's expected size and digests,
// the data files of an intact copy, and the six files with a second accepted content.
#include <cstdint>

constexpr uint32_t kGameCopyReferenceCount = 745;
constexpr uint32_t kGameCopySecondContentCount = 6;
constexpr uint32_t kGameCopyProgramBytes = 1069056;

enum : uint32_t {
  kGameCopySizeKnown = 1,  // the size below is the release's
  kGameCopyCrcKnown = 2,   // the CRC-32 below is the release's
};

struct GameCopyReference {
  const char* name;  // relative to the game folder, upper case, '/' separators
  uint32_t size;
  uint32_t crc32;  // standard reflected CRC-32 of the whole file
  uint32_t known;  // kGameCopy…Known bits; what is not known is not examined
};

// A reference list: the release's, or a test's. Entries sorted by name in byte order.
struct GameCopyReferenceList {
  const GameCopyReference* entries;
  uint32_t count;  // at most kGameCopyReferenceCount
  const GameCopyReference* second;
  uint32_t second_count;
  const char* usa_digest;       // SHA-256, 64 lower-case digits; empty: not known, not examined
  const char* european_digest;  // likewise
};

extern const GameCopyReference kGameCopyReferences[kGameCopyReferenceCount];
extern const GameCopyReference kGameCopySecondContents[kGameCopySecondContentCount];

// The release's list.
const GameCopyReferenceList& game_copy_release_list();

#pragma once
// The game-copy check: whether a folder holds the player's copy of the game (the right program
// file, every reference data file), whether the data files are intact (recorded in gamecopy.chk
// while the copy stays unchanged), and the texts that explain what is wrong.
#include <cstddef>
#include <cstdint>

#include "host/shell/game_copy_reference.h"

enum GameCopyStatus : int32_t {
  kGameCopyProgramUsable = 0,
  kGameCopyProgramMissing = 1,
  kGameCopyProgramOtherSize = 2,
  kGameCopyProgramOtherDigest = 3,
};

enum : uint32_t {
  kGameCopyNoFrontend = 1,
  kGameCopyNoSimdata = 2,
};

struct GameCopyReport {
  int32_t status;
  uint32_t program_size;
  char digest[65];  // empty when not computed
  uint32_t folder_flags;
  int32_t earlier_edition;  // the folder holds the earlier DOS edition's zrla.exe instead
  int32_t reference_count;
  int32_t missing_count;
  int32_t other_size_count;
  int32_t damaged_count;
  int32_t known;  // the damaged set came from gamecopy.chk
  uint32_t state_hash;
  uint8_t missing[kGameCopyReferenceCount];
  uint8_t damaged[kGameCopyReferenceCount];
  uint8_t present[kGameCopyReferenceCount];
};

// The list the check compares with; nullptr: the release's. Tests give their own.
void game_copy_set_list(const GameCopyReferenceList* list);
const GameCopyReferenceList& game_copy_list();

// Whether an upper-case '/' name is one of the reference files (the file system's missing-file
// memory asks).
bool game_copy_is_reference(const char* name);

// 0 when the folder passes (usable program, no file missing), else nonzero.
int32_t game_copy_check_folder(const char* folder, GameCopyReport& report);
// A failed folder that looks like a copy of the game (one worth offering to the player).
bool game_copy_is_candidate(const GameCopyReport& report);
// SHA-256 of a host file as 64 lower-case digits; an empty text when it cannot be opened.
void game_copy_sha256_file(const char* host_path, char text[65]);
// The damaged count, from the record at `record_path` (may be nullptr) when it matches the copy,
// else by reading the files.
int32_t game_copy_check_content(const char* folder, const char* record_path, GameCopyReport& report);
// Writes the record, unless the path is nullptr or the damaged set came from the record.
void game_copy_record_write(const char* record_path, const GameCopyReport& report);

void game_copy_problem_text(const GameCopyReport& report, const char* folder, char* text, size_t size);
void game_copy_damaged_text(const GameCopyReport& report, const char* folder, char* text, size_t size);
// 1 with the explanation of a game stop on a missing file, else 0 (nothing written).
int32_t game_copy_explain_stop(const char* message, const char* game_folder, char* text, size_t size);

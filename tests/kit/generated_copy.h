#pragma once
// A complete stand-in copy of the game, written from a seed: a 32-bit program file of the release's
// size whose image holds the program's import table (every function the emulated system offers,
// the slots the game's code calls by address at those addresses) and stand-in values at the
// addresses the game reads, and the FRONTEND, SIMDATA and GAMEDATA folders with every file of the
// release's list. The files the game opens on its way from the start to a race and back carry
// contents made by the kit's writers (one per format); the others stand at the list's size.
// The same seed gives the same bytes.
#include <cstdint>
#include <string>
#include <vector>

// Damage a copy can be written with: each stops the game's start at one named file.
enum class CopyDamage {
  kNone,
  kTruncatedTrack,     // a track file cut short
  kBadShapeCount,      // a shape archive whose image count runs past its end
  kMissingFolder,      // a whole data folder not there
  kUnreadableConfig,   // the game's configuration file is a folder, not a file
  kEmptyBank,          // a race sound bank of zero bytes
  kEmptyMenuBank,      // the front end's sound bank of zero bytes
};

struct GeneratedCopyOptions {
  uint32_t seed = 1;
  CopyDamage damage = CopyDamage::kNone;
};

// The damaged file (relative to the game folder, '/' separators) a damage names; "" for kNone.
const char* generated_copy_damaged_file(CopyDamage damage);

// The program file alone (kGameCopyProgramBytes bytes).
std::vector<uint8_t> generated_program_file(uint32_t seed);

// An import slot of the generated program: its guest address and the function's name.
struct GeneratedImportSlot {
  uint32_t address;
  std::string dll;
  std::string name;
};
std::vector<GeneratedImportSlot> generated_program_imports();

// Writes the copy into `folder` (made when missing; files already there are replaced).
void generated_copy_write(const std::string& folder, const GeneratedCopyOptions& options = {});

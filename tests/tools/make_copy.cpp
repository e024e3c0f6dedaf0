// Writes the generated copy of the game into a folder: make_copy FOLDER [SEED] [DAMAGE]
// DAMAGE: none, truncated-track, bad-shape-count, missing-folder, unreadable-config, empty-bank,
// empty-menu-bank.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "tests/kit/generated_copy.h"

// Turns the command line into a GeneratedCopyOptions and hands it to generated_copy_write, which
// does the writing. All arguments are checked first, so a usage mistake exits with 2 before that
// call, while an exception thrown by it exits with 1.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s FOLDER [SEED] [DAMAGE]\n", argv[0]);
    return 2;
  }
  GeneratedCopyOptions options;
  // Base 0 lets the prefix choose the radix: 16, 0x10 and 020 all give seed 16. Text that is not a
  // number gives 0 without an error.
  if (argc > 2) options.seed = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
  if (argc > 3) {
    struct Name {
      const char* text;
      CopyDamage damage;
    };
    const Name names[] = {{"none", CopyDamage::kNone},
                          {"truncated-track", CopyDamage::kTruncatedTrack},
                          {"bad-shape-count", CopyDamage::kBadShapeCount},
                          {"missing-folder", CopyDamage::kMissingFolder},
                          {"unreadable-config", CopyDamage::kUnreadableConfig},
                          {"empty-bank", CopyDamage::kEmptyBank},
                          {"empty-menu-bank", CopyDamage::kEmptyMenuBank}};
    // A separate flag is needed because "none" is a valid match too, so the damage value alone
    // cannot reveal an unknown name.
    bool found = false;
    for (const Name& n : names) {
      if (std::strcmp(n.text, argv[3]) == 0) {
        options.damage = n.damage;
        found = true;
      }
    }
    if (!found) {
      std::fprintf(stderr, "unknown damage: %s\n", argv[3]);
      return 2;
    }
  }
  try {
    generated_copy_write(argv[1], options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_copy: %s\n", e.what());
    return 1;
  }
  std::printf("game copy written in %s (seed %u)\n", argv[1], options.seed);
  return 0;
}

#pragma once
// What the player is told when the program has to stop the game (a fatal stop): the reason, the
// game's address it applies to, the game's own last stop message when it gave one, the copy and
// the log.
#include <cstdint>
#include <string>

// The dialog's text for a fatal stop with `message` at guest `address` (0: none known). `game_text`
// is the game's own stop message shown before (empty when none).
std::string host_fatal_dialog_text(const char* message, uint32_t address, const std::string& game_text,
                                   const std::string& game_folder, const std::string& log_path);

// Shows that text in the message dialog with the error icon and "OK" (the fatal stop's dialog,
// set by start-up through host_fatal_set_dialog).
void host_fatal_dialog(const char* message, uint32_t address);

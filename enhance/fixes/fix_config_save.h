#pragma once
// The game's settings block saved at exit: gamedata/config/config.dat in the user folder gets the
// 24402 bytes of the game's settings when a text entry ran during the run, no race is on and the
// file does not already hold them. The file is replaced through a temporary file, so a failed
// write keeps the settings the game saved last.

// Called once by the exit paths, after the game's threads are held.
void fix_game_config_save();

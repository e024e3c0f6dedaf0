#pragma once
// A stand-in for the player's copy of the game: every data file of the release's reference list
// (zero bytes, at the size the list knows for it, else empty) and a given program file as
// KVR_WIN.EXE. It passes the program's own game-copy check where the list knows no contents.
#include <cstdint>
#include <string>
#include <vector>

void stand_in_copy_write(const std::string& folder, const std::vector<uint8_t>& program);

// Runs a program with arguments (each given whole, no shell) with `environment` added to this
// process's environment; returns its exit code, or -1 when it could not be started.
int program_run(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::pair<std::string, std::string>>& environment);

// The file of the native program in the folder of the running test program ("kvrpv", or
// "kvrpv.exe" on Windows); empty when it is not there.
std::string program_beside_tests();

#pragma once
// The readers of the game's text data files (comment lines skipped, blank-separated tokens,
// decimal numbers in 16.16 or as integers) and of the start-up options file.
//
// Register arguments (eax, edx, ebx, ecx), result in eax; every other register is kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kCfgOpenDataFile = 0x429010;   // as the run-time fopen
constexpr uint32_t kCfgCloseDataFile = 0x429018;  // as the run-time fclose
constexpr uint32_t kCfgReadDataLine = 0x429020;   // eax = buffer, edx = size, ebx = stream
constexpr uint32_t kCfgSkipToken = 0x429050;      // eax = position; eax = next token
constexpr uint32_t kCfgCopyToken = 0x429098;      // eax = destination, edx = position
constexpr uint32_t kCfgReadFixed = 0x429134;      // eax = stream; eax = 16.16
constexpr uint32_t kCfgReadInt = 0x429178;        // eax = stream; eax = integer
constexpr uint32_t kCfgParseFixed = 0x431F38;     // eax = text; eax = 16.16
constexpr uint32_t kCfgReadStartupFlags = 0x432144;  // eax, edx, ebx, ecx = four int32 results

// Game data.
constexpr uint32_t kCfgFractionDivisors = 0x4BAE98;  // int32 table by digit count
constexpr uint32_t kCfgFractionDivisorCount = 10;
constexpr uint32_t kCfgOptionsFileMode = 0x4AF4B0;
constexpr uint32_t kCfgOptionsFileName = 0x4AF4B4;
constexpr uint32_t kCfgOptionSoundWord = 0x4AF4BC;   // first word: -1 when equal
constexpr uint32_t kCfgOptionMovieWord0 = 0x4AF4C8;  // second word: 0
constexpr uint32_t kCfgOptionMovieWord1 = 0x4AF4D0;  // second word: 1 (else 2)
constexpr uint32_t kCfgOptionLanguageWord = 0x4AF4DC;  // third word: 1 when equal
constexpr uint32_t kCfgOptionRemoteWord = 0x4AF4E4;    // fourth word: 0 when equal, else 1

// Bounds the callers' buffers hold: data lines are read with at most 127 characters, so a token
// of one has at most 127; the options line has 80 bytes and each word 20.
constexpr uint32_t kCfgTokenMax = 127;
constexpr uint32_t kCfgNumberLineBytes = 200;  // local line buffer of the number readers
constexpr uint32_t kCfgNumberLineRead = 99;    // fgets size they use
constexpr uint32_t kCfgOptionsLineBytes = 80;
constexpr uint32_t kCfgOptionsWordBytes = 20;

void cfg_open_data_file(GuestCpuState& c);
void cfg_close_data_file(GuestCpuState& c);
void cfg_read_data_line(GuestCpuState& c);
void cfg_skip_token(GuestCpuState& c);
void cfg_copy_token(GuestCpuState& c);
void cfg_read_fixed(GuestCpuState& c);
void cfg_read_int(GuestCpuState& c);
void cfg_parse_fixed(GuestCpuState& c);
void cfg_read_startup_flags(GuestCpuState& c);

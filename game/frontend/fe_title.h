#pragma once
// The title and attract sequence: the title picture, the recorded demonstration race, the intro
// movies, one movie played full screen around the display-mode switch, and the picture show.
#include <cstdint>

#include "host/runtime/routine.h"

constexpr uint32_t kFePlayMovie = 0x4419C0;       // eax = movie name; eax = 1
constexpr uint32_t kFeTitleSequence = 0x441ABC;   // (); eax = 1
constexpr uint32_t kFeShowPicture = 0x466F68;     // eax = name, dx = mode, bx = music flag; eax = stopped
constexpr uint32_t kFeSpeedTest = 0x4670E8;       // (); eax = ticks taken by 100 presented frames

// AttractState: four i16 words kept for the whole run.
constexpr uint32_t kAttractMiddleChosen = 0x4BC6A4;  // 1 once the middle intro movie was picked
constexpr uint32_t kAttractRanOnce = 0x4BC6A6;       // 1 once the first title sequence has run
constexpr uint32_t kAttractDemoCounter = 0x4BC6A8;   // demonstration race counter, 0..2
constexpr uint32_t kAttractMiddleCounter = 0x4BC6AA; // middle intro movie counter, 0..2

constexpr uint32_t kFeMoviePath = 0x509ECC;          // path of the movie being played
constexpr uint32_t kFeMoviePathBytes = 80;           // up to the movie player's palette at 0x509F1C
constexpr uint32_t kFeMovieFolder = 0x5243C8;        // PathTable record 7 (path_entry(7))

// Texts of the program file.
constexpr uint32_t kFeFormatMoviePath = 0x4AFDD0;    // folder, name
constexpr uint32_t kFeFormatReplayName = 0x4AFDD8;   // number 1..3
constexpr uint32_t kFeFormatReplayPath = 0x4AFDE8;   // replay name
constexpr uint32_t kFeFormatIntroFirst = 0x4AFDFC;   // folder
constexpr uint32_t kFeFormatIntroMiddle = 0x4AFE08;  // folder, number 1..3
constexpr uint32_t kFeFormatIntroLast = 0x4AFE18;    // folder
constexpr uint32_t kFeTitlePictureName = 0x4AFE24;
constexpr uint32_t kFePictureShapePalette = 0x4B18BC;  // 4-character shape name
constexpr uint32_t kFePictureShapeImage = 0x4B18C4;    // 4-character shape name
constexpr uint32_t kFeSpeedTestPictureName = 0x4B18CC;
constexpr uint32_t kFeSpeedTestFrames = 100;

// Picture show modes (dx) and waits.
constexpr int32_t kFePictureWait = 0;
constexpr int32_t kFePictureInPlace = 3;
constexpr uint32_t kFePictureTicks = 500;
constexpr uint32_t kFePictureTicksMusic = 300;
constexpr uint32_t kFeReplayNameBytes = 50;  // the RaceSettings replay name field
constexpr int16_t kFeReplayModeDemo = 3;

void fe_play_movie(GuestCpuState& c);
void fe_title_sequence(GuestCpuState& c);
void fe_show_picture(GuestCpuState& c);
void fe_present_speed_test(GuestCpuState& c);

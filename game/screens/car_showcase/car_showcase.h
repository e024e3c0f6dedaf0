#pragma once
// The car showcase and its four information pages: the chosen car's picture with buttons for its
// movie, the pages, the previous and next car and leaving; and the pages with their picture panels,
// the car's spoken commentary and the same car buttons. Both edit only the car choice.
//
// Each routine keeps ebx, ecx, edx, esi, edi and ebp and returns 1 in eax.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// ---- entry addresses ----
constexpr uint32_t kScrCarShowcase = 0x408724;  // ()
constexpr uint32_t kScrCarInfo1 = 0x407290;     // eax = page name (the pages at kCarPageMain, kCarPagePanels)
constexpr uint32_t kScrCarInfo2 = 0x406008;     // eax = page name (the pages at kCarPageSpecs, kCarPageDetails)

// Return addresses of the calls the host's hooks tell apart.
constexpr uint32_t kSiteShowcaseKey = 0x408F49;    // the showcase's menu key read
constexpr uint32_t kSiteShowcaseMusic = 0x40900E;  // the showcase's music start after the movie
constexpr uint32_t kSiteCarInfo1Key = 0x407C9A;    // scr_car_info_1's menu key read
constexpr uint32_t kSiteCarInfo2Key = 0x4069C5;    // scr_car_info_2's menu key read

// ---- shared ----
constexpr uint32_t kCarShowcaseNameBytes = 40;   // the name buffer of every routine
constexpr uint32_t kCarShowcaseCars = 8;         // the name tables cover car choices 0..7
constexpr uint32_t kCarShowcaseIdleTicks = 12000;
constexpr int16_t kCarShowcaseRepeatTicks = 26;
constexpr uint32_t kCarSoundMove = 71, kCarSoundPress = 72;
constexpr uint32_t kCarButtonsLeft = 1, kCarButtonsRight = 2;
constexpr uint32_t kCarShowFolderEntry = 18;     // the PathTable entry of the show folder
constexpr uint32_t kCarShapePalette = 0x4AD3E4;  // the palette shape of every file
constexpr uint32_t kCarShapeBackground = 0x4AD3F0;
// The bottom row: highlighted and normal pictures of the three buttons (opaque).
constexpr uint32_t kCarLeaveLit = 0x4AD420, kCarLeavePlain = 0x4AD44C;
constexpr uint32_t kCarPrevLit = 0x4AD410, kCarPrevPlain = 0x4AD43C;
constexpr uint32_t kCarNextLit = 0x4AD418, kCarNextPlain = 0x4AD444;

// The page names (short strings compared by contents).
constexpr uint32_t kCarPageMain = 0x4AD458;     // scr_car_info_1: no panel
constexpr uint32_t kCarPagePanels = 0x4AD45C;   // scr_car_info_1: upper and lower panel
constexpr uint32_t kCarPageSpecs = 0x4AD454;    // scr_car_info_2: one panel with second pictures
constexpr uint32_t kCarPageDetails = 0x4AD3EC;  // scr_car_info_2: one panel

// ---- the showcase ----
// Its tables by item 0..8 (i16 each) and the car's name part by car choice 0..7.
constexpr uint32_t kShowcaseUp = 0x405F4C;
constexpr uint32_t kShowcaseDown = 0x405F5E;
constexpr uint32_t kShowcaseLeft = 0x405F70;
constexpr uint32_t kShowcaseRight = 0x405F82;
constexpr uint32_t kShowcaseSpotX = 0x405F94;
constexpr uint32_t kShowcaseSpotY = 0x405FA6;
constexpr uint32_t kShowcaseNameParts = 0x405FB8;  // 8 guest pointers
constexpr uint32_t kShowcaseFilePattern = 0x4AD4B0;  // (show folder, name part)
constexpr uint32_t kShowcaseMoviePattern = 0x4AD50C;  // (name part)
constexpr uint32_t kShowcaseMusicAfterMovie = 0x4AD514;
constexpr uint32_t kShowcaseItems = 8;   // items 0..7; 8 is "none"
constexpr uint32_t kShowcaseNone = 8;
constexpr uint32_t kShowcaseItemMovie = 1, kShowcaseItemNext = 5, kShowcaseItemPrev = 6, kShowcaseItemLeave = 7;

// ---- the pages ----
// scr_car_info_2's tables (by selection 0..4, i16) and name tables.
constexpr uint32_t kCarInfo2SpotX = 0x405E90;
constexpr uint32_t kCarInfo2SpotY = 0x405E9A;
constexpr uint32_t kCarInfo2Up = 0x405EA4;
constexpr uint32_t kCarInfo2Down = 0x405EAE;
constexpr uint32_t kCarInfo2Stems = 0x405EB8;          // 8 guest pointers by car choice
constexpr uint32_t kCarInfo2SpecsPictures = 0x405ED8;  // 3 guest pointers by picture number
constexpr uint32_t kCarInfo2DetailsPictures = 0x405EE4;
constexpr uint32_t kCarInfo2SpecsSecond = 0x405EF0;
// scr_car_info_1's tables (by selection 0..5, i16) and stems.
constexpr uint32_t kCarInfo1SpotX = 0x405EFC;
constexpr uint32_t kCarInfo1SpotY = 0x405F08;
constexpr uint32_t kCarInfo1Up = 0x405F14;
constexpr uint32_t kCarInfo1Down = 0x405F20;
constexpr uint32_t kCarInfo1Stems = 0x405F2C;
// Names and patterns.
constexpr uint32_t kCarPageFilePattern = 0x4AD3D8;   // (show folder, stem, page name)
constexpr uint32_t kCarSpeechPattern = 0x4AD428;     // (stem, page name)
constexpr uint32_t kCarUpperPicturePattern = 0x4AD460;  // (picture number)
constexpr uint32_t kCarLowerPicturePattern = 0x4AD468;  // (picture number)
constexpr uint32_t kCarUpperFrameLit = 0x4AD470, kCarUpperFramePlain = 0x4AD4A0;
constexpr uint32_t kCarUpperArrowLeft = 0x4AD478, kCarUpperArrowRight = 0x4AD480;
constexpr uint32_t kCarLowerFrameLit = 0x4AD488, kCarLowerFramePlain = 0x4AD4A8;
constexpr uint32_t kCarLowerArrowLeft = 0x4AD490, kCarLowerArrowRight = 0x4AD498;
constexpr uint32_t kCarPanelFrameLit = 0x4AD3F8, kCarPanelFramePlain = 0x4AD434;
constexpr uint32_t kCarPanelArrowLeft = 0x4AD400, kCarPanelArrowRight = 0x4AD408;
constexpr int16_t kCarInfo1Pictures = 5;
constexpr int16_t kCarInfo2Pictures = 3;

// The car stepping of the showcase's buttons and of the pages' buttons: they differ in track 5,
// which the showcase keeps with tracks 1 and 4 (cars 3..5) and the pages with cars 6 and 7.
int16_t showcase_car_step(int16_t car, bool forward, int16_t race_type, int16_t track);
int16_t car_info_car_step(int16_t car, bool forward, int16_t race_type, int16_t track);

void scr_car_showcase(GuestCpuState& c);
void scr_car_info_1(GuestCpuState& c);
void scr_car_info_2(GuestCpuState& c);

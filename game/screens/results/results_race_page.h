#pragma once
// The race results page's data in the program image.
#include <cstdint>

constexpr uint32_t kRacePagePointerX = 0x45B68C;  // 2 x i16: left, right button
constexpr uint32_t kRacePagePointerY = 0x45B690;  // 2 x i16
constexpr uint32_t kRacePageShapeFile = 0x4B1584;
constexpr uint32_t kRacePageCubeFile = 0x4B1598;
constexpr uint32_t kRacePagePalette = 0x4B12D4;
constexpr uint32_t kRacePageBackground = 0x4B12DC;
constexpr uint32_t kRacePageTrackPictures[6] = {0x4B1258, 0x4B1260, 0x4B1288, 0x4B1270, 0x4B1278, 0x4B1280};  // tracks 3..8
constexpr uint32_t kRacePageLeftLit = 0x4B12FC, kRacePageLeftPlain = 0x4B1344;
constexpr uint32_t kRacePageRightLit = 0x4B15CC, kRacePageRightPlain = 0x4B15E4;
// Texts; of a pair the first serves when the language flag is set.
constexpr uint32_t kRacePageFaster = 0x4B1388;
constexpr uint32_t kRacePageSlower = 0x4B1390;
constexpr uint32_t kRacePageDnfFirst = 0x4B1374, kRacePageDnfSecond = 0x4B137C;
constexpr uint32_t kRacePagePlaceFormat = 0x4B1380;
constexpr uint32_t kRacePageLapsFirst = 0x4B15AC, kRacePageLapsSecond = 0x4B15BC;
constexpr uint32_t kRacePageRecordTitleFirst = 0x4B13B0, kRacePageRecordTitleSecond = 0x4B13BC;
constexpr uint32_t kRacePageRivalFormat = 0x4B15C8;
constexpr uint32_t kRacePageMarkType0First = 0x4B12E4, kRacePageMarkType0Second = 0x4B12EC;
constexpr uint32_t kRacePageMarkType1First = 0x4B12E8, kRacePageMarkType1Second = 0x4B12F4;
// Announcer clips: record news of both kinds, top speed only, best time only; then no record.
constexpr uint32_t kRacePageClipsLeader[3] = {0x4B1454, 0x4B1464, 0x4B1474};
constexpr uint32_t kRacePageClipLeaderPlain = 0x4B1494;
constexpr uint32_t kRacePageClipsAhead[3] = {0x4B14D4, 0x4B14E4, 0x4B14F4};
constexpr uint32_t kRacePageClipAheadPlain = 0x4B1514;
constexpr uint32_t kRacePageClipsRecord[3] = {0x4B15D4, 0x4B1564, 0x4B1574};
constexpr uint32_t kRacePageTextBytes = 40;
constexpr uint32_t kResultsRsSpeech = 114;  // RaceSettings +114: announcements on
constexpr uint32_t kRacePageIdleTicks = 12000;
constexpr uint32_t kRacePageRepeatTicks = 26;

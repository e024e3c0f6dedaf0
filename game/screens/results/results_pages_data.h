#pragma once
// The results pages' data in the program image: file, shape, text, format and clip names, and the
// pointer places of each page. Only the addresses are ours; the contents are the game's.
#include <cstdint>

// ---- shared by the pages ----
constexpr uint32_t kPagesPaletteShape = 0x4B12D4;   // first byte the palette kind, colours from +16
constexpr uint32_t kPagesBackground = 0x4B12DC;
constexpr uint32_t kPagesCubeFile = 0x4B12C0;       // the colour cube file of the records and standings pages
constexpr uint32_t kPagesButtonLit = 0x4B12FC;      // the leave button, highlighted
constexpr uint32_t kPagesButtonPlain = 0x4B1344;    // the leave button, plain
// The track pictures of the open-road tracks 0, 1 and 2.
constexpr uint32_t kPagesOpenRoadPictures[3] = {0x4B1240, 0x4B1248, 0x4B1250};
// Race-type words of the record rows: [language flag set][race type 0, 1].
constexpr uint32_t kPagesRaceTypeWordSet[2] = {0x4B12E4, 0x4B12E8};
constexpr uint32_t kPagesRaceTypeWordClear[2] = {0x4B12EC, 0x4B12F4};
// The summary and outcome pages' labels.
constexpr uint32_t kPagesOutTextSet = 0x4B1374, kPagesOutTextClear = 0x4B137C;
constexpr uint32_t kPagesPlaceFormat = 0x4B1380;    // one integer
constexpr uint32_t kPagesBetterLabel = 0x4B1388, kPagesWorseLabel = 0x4B1390;
constexpr uint32_t kPagesSegmentFormatSet = 0x4B1398, kPagesSegmentFormatClear = 0x4B13A4;  // one integer
constexpr uint32_t kPagesRecordHeadingSet = 0x4B13B0, kPagesRecordHeadingClear = 0x4B13BC;  // no argument

// The leave button's hot spot (left, right, top, bottom, inclusive).
constexpr uint32_t kPagesButtonLeft = 0, kPagesButtonRight = 130, kPagesButtonTop = 435, kPagesButtonBottom = 480;

// ---- track records page ----
constexpr uint32_t kRecordsShapeFile = 0x4B12AC;
constexpr uint32_t kRecordsPictureTable = 0x45B658;  // nine name pointers, one per track
constexpr uint32_t kRecordsPlaceX = 0x45B650;        // 2 x i16: the button, the middle of the screen
constexpr uint32_t kRecordsPlaceY = 0x45B654;
constexpr uint32_t kRecordsClips = 0x4B1304;         // four names 16 apart
constexpr uint32_t kRecordsClipStep = 16;

// ---- race outcome page ----
constexpr uint32_t kOutcomeShapeFile = 0x4B13FC;
constexpr uint32_t kOutcomeCubeFile = 0x4B1410;
constexpr uint32_t kOutcomePlaceX = 0x45B684;        // 2 x i16
constexpr uint32_t kOutcomePlaceY = 0x45B688;
constexpr uint32_t kOutcomeClips = 0x4B1424;         // 22 names 16 apart
constexpr uint32_t kOutcomeClipStep = 16;

// ---- race summary page ----
constexpr uint32_t kSummaryShapeFile = 0x4B134C;
constexpr uint32_t kSummaryCubeFile = 0x4B1360;
constexpr uint32_t kSummaryPlaceX = 0x45B67C;        // i16 x values; the first is the start point
constexpr uint32_t kSummaryPlaceY = 0x45B680;
constexpr uint32_t kSummaryClipTime = 0x4B13EC, kSummaryClipSpeed = 0x4B13DC, kSummaryClipBoth = 0x4B13CC;
constexpr uint32_t kSummarySpeedTypeWordClear = 0x4B13C8;  // race type 1 on the top-speed row, flag clear

// ---- lap times page ----
constexpr uint32_t kLapsShapeFile = 0x4B15EC;
constexpr uint32_t kLapsCubeFile = 0x4B1600;
constexpr uint32_t kLapsPanel = 0x4B1614;
// The track pictures of the lap tracks 3 to 8, by name.
constexpr uint32_t kLapsTrackPictures[6] = {0x4B1258, 0x4B1260, 0x4B1288, 0x4B1270, 0x4B1278, 0x4B1280};
constexpr uint32_t kLapsRightLit = 0x4B1628, kLapsRightPlain = 0x4B1640;
constexpr uint32_t kLapsNumberFormat = 0x4B1624;     // one integer
constexpr uint32_t kLapsJoinFormat = 0x4B161C;       // two texts
constexpr uint32_t kLapsClip = 0x4B1630;
constexpr uint32_t kLapsPlaceX = 0x45B694;           // 2 x i16: left button, right button
constexpr uint32_t kLapsPlaceY = 0x45B698;
constexpr uint32_t kLapsRightButtonLeft = 400, kLapsRightButtonRight = 640;
// The three formatters' texts.
constexpr uint32_t kTenthsFormat = 0x4B1290;         // whole part, tenths digit
constexpr uint32_t kScaledFormatSet = 0x4B129C;      // one integer, language flag set
constexpr uint32_t kScaledFormatClear = 0x4B12A4;    // one integer, language flag clear
constexpr uint32_t kScaledBlank = 0x4B1298;          // no values

// ---- series standings page ----
constexpr uint32_t kStandingsShapeTimes = 0x4B1648;
constexpr uint32_t kStandingsShapeComplete = 0x4B165C;
constexpr uint32_t kStandingsShapeOpen = 0x4B1670;
constexpr uint32_t kStandingsPictureTable = 0x45B6A4;  // nine name pointers, one per track
constexpr uint32_t kStandingsButtonLit = 0x4B1684, kStandingsButtonPlain = 0x4B1698;
constexpr uint32_t kStandingsSegmentLabel = 0x4B168C;
constexpr uint32_t kStandingsLapsFormatSet = 0x4B15AC, kStandingsLapsFormatClear = 0x4B15BC;  // one integer
constexpr uint32_t kStandingsPointsFormat = 0x4B1624;  // one integer
constexpr uint32_t kStandingsNoPoints = 0x4B1694;      // no argument
constexpr uint32_t kStandingsPlaceX = 0x45B69C;        // 2 x i16: the button, the middle of the screen
constexpr uint32_t kStandingsPlaceY = 0x45B6A0;

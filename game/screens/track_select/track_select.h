#pragma once
// The track selection screen and its track facts and records page: the entry addresses, the
// layout tables, texts and shape names they read in the game's image, and the shared rules of
// their track stepping (the lap count that goes with a race length and track, the car that goes
// with a track in race type 3).
#include <cstdint>

#include "host/runtime/cpu_state.h"

// ---- entry addresses ----
constexpr uint32_t kScrTrackSelect = 0x4687D0;  // () -> eax = 1
constexpr uint32_t kScrTrackFacts = 0x4676D8;   // () -> eax = 1 when the exit button ended it, else 0

// Return addresses of the menu-key reads (the key hook sees them).
constexpr uint32_t kSiteTrackSelectKey = 0x469534;
constexpr uint32_t kSiteTrackFactsKey = 0x468068;

// ---- game words the screens read ----
constexpr uint32_t kTrackArtVariants = 0x4FBAE0;  // RaceConfig +804: 9 x i32, by track (0, 1 or 2)
constexpr int32_t kTrackArtStandard = 1;          // the standard art; also what a bad variant counts as
constexpr int32_t kTrackArtVariantCount = 3;      // entries of the tables indexed by a variant

// ---- the track selection screen's tables (code section in front of the routine) ----
constexpr uint32_t kTsLitMarker = 0x46743C;    // 3 text pointers, by art variant
constexpr uint32_t kTsPlainMarker = 0x467448;  // 3 text pointers, by art variant
// Arrow tables, 10 x i16 by item: Up, Down, Left, Right; circuit tracks (3..8), then open-road ones.
constexpr uint32_t kTsMovesCircuit[4] = {0x467454, 0x467468, 0x46747C, 0x467490};
constexpr uint32_t kTsMovesOpenRoad[4] = {0x4674A4, 0x4674B8, 0x4674CC, 0x4674E0};
constexpr uint32_t kTsPointerX = 0x4674F4;       // 10 x i16, by item
constexpr uint32_t kTsPointerY = 0x467508;       // 10 x i16, by item
constexpr uint32_t kTsNameParts = 0x46751C;      // 9 text pointers, by track
constexpr uint32_t kTsSpeechClips = 0x467540;    // 9 text pointers, by track
constexpr uint32_t kTsOpenRoadMiles = 0x467564;  // 3 tracks x 4 text pointers
constexpr uint32_t kTsOtherVariant = 0x467594;   // 9 x i32, by track
constexpr uint32_t kTsCircuitMiles = 0x4675B8;   // 6 text pointers, tracks 3..8
constexpr uint32_t kTsOpenRoadKm = 0x4675D0;     // 3 tracks x 4 text pointers
constexpr uint32_t kTsCircuitKm = 0x467600;      // 6 text pointers, tracks 3..8
constexpr uint32_t kTsSegmentTop = 0x467618;     // 9 tracks x 3 x i16
constexpr uint32_t kTsSegmentBottom = 0x46764E;  // 9 tracks x 3 x i16
constexpr uint32_t kTsSegmentLeft = 0x467684;    // 9 x i16, by track
constexpr uint32_t kTsSegmentRight = 0x467696;   // 9 x i16, by track

// Texts and shape names of the image.
constexpr uint32_t kTrackPicturePath = 0x4B1BC4;   // (art folder, name part)
constexpr uint32_t kTrackCubeName = 0x4B1B4C;      // (name part)
constexpr uint32_t kTrackPaletteShape = 0x4B1B5C;
constexpr uint32_t kTrackBackgroundShape = 0x4B1B64;
constexpr uint32_t kTsLapPattern = 0x4B1BD8;       // (laps)
constexpr uint32_t kTsSegmentPatternA = 0x4B1BDC;  // (segment view)
constexpr uint32_t kTsSegmentPatternB = 0x4B1BE4;  // (segment view)
constexpr uint32_t kTsLitShapes[8] = {0x4B1B9C, 0x4B1BEC, 0x4B1BF4, 0x4B1BFC,
                                      0x4B1C04, 0x4B1C0C, 0x4B1C14, 0x4B1C1C};  // items 0..7
constexpr uint32_t kTsVariantLitShape = 0x4B1C24;  // item 9, before the lit marker

// The items (hover numbers) and their fixed hot spots (left, right, top, bottom, inclusive).
constexpr int16_t kTsItemLeave = 0, kTsItemPrevious = 1, kTsItemNext = 2, kTsItemFacts = 3;
constexpr int16_t kTsItemSegment1 = 4, kTsItemSegment3 = 6, kTsItemLength = 7, kTsItemNone = 8, kTsItemVariant = 9;
constexpr uint32_t kTsItemCount = 10;
struct TrackHotSpot {
  int16_t left, right, top, bottom;
};
constexpr TrackHotSpot kTsFixedSpots[4] = {{0, 130, 435, 480}, {200, 250, 435, 480}, {370, 420, 435, 480}, {480, 640, 435, 479}};
constexpr TrackHotSpot kTsLengthSpot = {0, 320, 350, 387};
constexpr TrackHotSpot kTsVariantSpot = {0, 320, 388, 416};

// Text positions.
constexpr int32_t kTsDistanceX = 200, kTsDistanceY = 339;
constexpr int32_t kTsOpenRoadTextX = 175, kTsOpenRoadTextY = 362;
constexpr int32_t kTsLapsX = 220, kTsLapsY = 363;

// The frame's buffers.
constexpr uint32_t kTrackTextBytes = 80;  // file paths and numbers
constexpr uint32_t kTsNameBytes = 8;      // the segment pictures' shape names

// ---- the facts page's tables ----
constexpr uint32_t kTfLeftMoves = 0x4673D0;   // 5 x i16, by item
constexpr uint32_t kTfRightMoves = 0x4673DA;  // 5 x i16, by item
constexpr uint32_t kTfPointerX = 0x4673E4;    // 5 x i16, by item
constexpr uint32_t kTfPointerY = 0x4673EE;    // 5 x i16, by item
constexpr uint32_t kTfNameParts = 0x4673F8;   // 9 text pointers, by track
constexpr uint32_t kTfCarNames = 0x46741C;    // 8 text pointers, by car
constexpr int32_t kTfCarNameCount = 8;
constexpr uint32_t kTfPictureName = 0x4B1B3C;  // (name part)
// Race-type labels (race types 0 and 1), by language.
constexpr uint32_t kTfLabelsSecond[2] = {0x4B1B6C, 0x4B1B70};  // language flag set
constexpr uint32_t kTfLabelsFirst[2] = {0x4B1B74, 0x4B1B7C};   // language flag clear
// Buttons: exit, previous track, next track, back.
constexpr int16_t kTfItemExit = 0, kTfItemPrevious = 1, kTfItemNext = 2, kTfItemBack = 3, kTfItemNone = 4;
constexpr TrackHotSpot kTfSpots[4] = {{0, 130, 435, 480}, {200, 250, 435, 480}, {370, 420, 435, 480}, {480, 640, 435, 479}};
constexpr uint32_t kTfPlainShapes[4] = {0x4B1BBC, 0x4B1BAC, 0x4B1BB4, 0x4B1BA4};
constexpr uint32_t kTfLitShapes[4] = {0x4B1B9C, 0x4B1B8C, 0x4B1B94, 0x4B1B84};
// Records rows.
constexpr int32_t kTfRowTop = 115, kTfRowStep = 22, kTfRows = 10, kTfTopSpeedY = 380;
constexpr int32_t kTfNameX = 8, kTfNameWidth = 270, kTfValueX = 280, kTfCarX = 480, kTfRaceTypeX = 590;

// ---- shared rules ----
constexpr uint32_t kTrackIdleTicks = 12000;
constexpr int16_t kTrackRepeatTicks = 26;
constexpr int16_t kTrackOpponentOfRaceType3 = 10;
constexpr int16_t kTrackTypeCarFollowsTrack = 3;  // race type 3: the car follows the track

// The lap count of a race length choice on a track: 2, 6, 12 on tracks 4..7, else 4, 8, 16.
int16_t track_laps_for(int16_t length, int16_t track);
// The track after `track` going forward or back over 8 tracks, or 9 while the bonus track is offered.
int16_t track_step(int16_t track, bool forward);
// An art variant as an index of the variant tables: a value outside 0..2 counts as 1.
int32_t track_art_index(int32_t variant);

void scr_track_select(GuestCpuState& c);
void scr_track_facts(GuestCpuState& c);

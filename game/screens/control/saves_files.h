#pragma once
// The saved-files list: a modal panel over the load and save screens that lists the replays or
// the saved race events of a game folder, plays one, loads one, or deletes one.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kScrSavedFiles = 0x42AE9C;  // eax = mode (low 16 bits); eax = 0 or 1

// The modes (eax).
constexpr uint32_t kSavedFilesPickReplay = 0, kSavedFilesDeleteReplay = 1, kSavedFilesLoadEvent = 2,
                   kSavedFilesDeleteEvent = 3;

// Words the callers set for the list.
constexpr uint32_t kSavedFilesArtSet = 0x4FA9AC;     // i16: 0 the first shape file, else the second
constexpr uint32_t kSavedFilesReplayText = 0x4BAD00;  // i16: which replay confirmation text

// The list's data in the program image.
constexpr uint32_t kSavedFilesAnchorX = 0x4291C0, kSavedFilesAnchorY = 0x4291DC;  // 14 x i16 each
constexpr uint32_t kSavedFilesShapeFirst = 0x4AF03C, kSavedFilesShapeSecond = 0x4AF028;
constexpr uint32_t kSavedFilesSeparator = 0x4AF050;   // between the current folder and the folder entry
constexpr uint32_t kSavedFilesEventPattern = 0x4AF054, kSavedFilesReplayPattern = 0x4AF05C;
constexpr uint32_t kSavedFilesReplayAfterDelete = 0x4AF12C;
constexpr uint32_t kSavedFilesEventCompare = 0x4AF064, kSavedFilesReplayCompare = 0x4AF06C;  // %s formats
constexpr uint32_t kSavedFilesBackground = 0x4AF074;
constexpr uint32_t kSavedFilesHighlightUp = 0x4AF07C, kSavedFilesHighlightDown = 0x4AF084,
                   kSavedFilesHighlightExit = 0x4AF08C;
constexpr uint32_t kSavedFilesStepFormat = 0x4AF094;  // %d: the animation step's picture
// Texts: (first language, second language); the second language's texts marked "format" are
// filled with character 148.
constexpr uint32_t kSavedFilesWatchFirst = 0x4AF1CC, kSavedFilesWatchSecond = 0x4AF1A0;
constexpr uint32_t kSavedFilesWatchOtherFirst = 0x4AF1B8, kSavedFilesWatchOtherSecond = 0x4AF18C;
constexpr uint32_t kSavedFilesDeleteReplayFirst = 0x4AF11C, kSavedFilesDeleteReplayFormat = 0x4AF104;
constexpr uint32_t kSavedFilesReservedFirst = 0x4AF0E8, kSavedFilesReservedFormat = 0x4AF0C0;
constexpr uint32_t kSavedFilesLoadFirst = 0x4AF144, kSavedFilesLoadSecond = 0x4AF134;
constexpr uint32_t kSavedFilesLoadedFirst = 0x4AF170, kSavedFilesLoadedSecond = 0x4AF150;
constexpr uint32_t kSavedFilesDeleteEventFirst = 0x4AF0B0, kSavedFilesDeleteEventFormat = 0x4AF09C;
constexpr uint32_t kSavedFilesTextCharacter = 148;

// Figures of the panel.
constexpr uint32_t kSavedFilesPanelWidth = 205, kSavedFilesPanelHeight = 262;
constexpr uint32_t kSavedFilesPanelX = 353, kSavedFilesPanelY = 108;
constexpr uint32_t kSavedFilesBandWidth = 640, kSavedFilesBandHeight = 200, kSavedFilesBandY = 210;
constexpr uint32_t kSavedFilesListMax = 99;           // names listed
constexpr uint32_t kSavedFilesRows = 10;
constexpr uint32_t kSavedFilesFolderBytes = 80;       // the current folder and the listed folder's path
constexpr uint32_t kSavedFilesReplayFolder = 8, kSavedFilesEventFolder = 1;  // PathTable entries
// Items: 0 scroll up, 1..10 the rows, 11 scroll down, 12 nothing, 13 the exit strip.
constexpr uint32_t kSavedFilesItemUp = 0, kSavedFilesItemDown = 11, kSavedFilesItemNone = 12,
                   kSavedFilesItemExit = 13;

void scr_saved_files(GuestCpuState& c);

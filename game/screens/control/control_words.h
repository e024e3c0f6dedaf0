#pragma once
// Control Central and the play mode screen: their entry addresses, and the words of the game's data
// they keep (the unlock words, the track choice's variant flags, the pictures they hold loaded and
// the typed codes' match positions). The flow, the fixes and the extra track use them from here.
#include <cstdint>

// ---- entry addresses ----
constexpr uint32_t kScrControlCentral = 0x432FF4;        // eax = 0 left, 2 idle time-out
constexpr uint32_t kScrPlayMode = 0x4376AC;              // eax = 0 Control Central, 1 quit, 2 title
constexpr uint32_t kScrControlRaceTypeStep = 0x432720;   // eax = key: 0x4D00 forward, else back
constexpr uint32_t kScrControlRelease = 0x432884;
constexpr uint32_t kScrControlRaceType = 0x432974;
constexpr uint32_t kScrControlOpponentNext = 0x432BC8;   // eax = highest value; eax kept
constexpr uint32_t kScrControlOpponentPrev = 0x432C0C;   // eax = highest value; eax kept
constexpr uint32_t kScrControlTrackNext = 0x432C40;
constexpr uint32_t kScrControlTrackAdvance = 0x432CD4;
constexpr uint32_t kScrControlTrackPrev = 0x432D48;
constexpr uint32_t kScrControlUnlocks = 0x432E48;
constexpr uint32_t kScrControlDropPlayer = 0x432E90;     // eax = linked player (i16)
constexpr uint32_t kScrControlCodeStep = 0x437258;       // eax = match position, edx = code; eax = 1 done

// ---- unlock words ----
constexpr uint32_t kMirroredUnlock = 0x4BAF0C;    // i32: mirrored variants offered
constexpr uint32_t kRallyUnlock = 0x4BAF10;       // i32: rally variants offered
constexpr uint32_t kTenthTrackWord = 0x4BAF14;    // i32: track 9 offered (the image's value)
constexpr uint32_t kBonusTrackWord = 0x4BAF18;    // i32: track 8 offered
constexpr uint32_t kBonusTrackOpener = 0x4BAF1C;  // i32: opens the bonus track for the race types
constexpr uint32_t kSpecialCarWord = 0x4C5CC4;    // i16: the car choice offers car 11

// ---- the track choice ----
constexpr uint32_t kMirroredFlag = 0x4FBAD8;  // i32: the chosen track is driven mirrored
constexpr uint32_t kRallyFlag = 0x4FBADC;     // i32: the chosen track is driven in rally mode
constexpr int32_t kTrackBonus = 8;
constexpr int32_t kTrackTenth = 9;
constexpr int16_t kRaceTypeOfBonusRules = 3;  // the race type that offers no variants

// ---- words of the settings routines ----
constexpr uint32_t kRsLinkedCars = 148;               // RaceSettings +148: i16 car of each linked player
constexpr uint32_t kLinkedOpponentPlayer = 0x4BAF20;  // i16: linked player whose car is the opponent
constexpr uint32_t kTrackDefaultCars = 0x4BAEF8;      // 9 x i16: the cars of race type 3
constexpr uint32_t kRaceTypePictureMark = 0x4C5CC2;   // i16
constexpr uint32_t kLinkedPlayerCount = 0x4F81D2;     // i16: players in the linked session
constexpr uint32_t kLinkedOpponentIsOwn = 0x4FAA56;   // i16: 0 when the opponent is a linked player's car

// Keys of the pictures Control Central keeps loaded (i16; kPictureKeyNone loads again) and their
// memory-manager blocks.
constexpr uint32_t kPictureKeyOpponent = 0x4BAFB4;
constexpr uint32_t kPictureKeyRaceType = 0x4BAFB6;
constexpr uint32_t kPictureKeyTrack = 0x4BAFB8;
constexpr uint32_t kPictureKeyCar = 0x4BAFBA;
constexpr uint32_t kPictureKeyMirrored = 0x4BAFBC;
constexpr uint32_t kPictureKeyRally = 0x4BAFBE;
constexpr int16_t kPictureKeyNone = 20;
constexpr uint32_t kBlockTrackPicture = 0x4BAFC0;
constexpr uint32_t kBlockRaceTypePicture = 0x4BAFC4;
constexpr uint32_t kBlockCarPicture = 0x4BAFC8;
constexpr uint32_t kBlockOpponentPicture = 0x4BAFCC;
constexpr uint32_t kBlockShapes = 0x4BAFD0;
constexpr uint32_t kBlockExtraA = 0x4BAFD4;
constexpr uint32_t kBlockExtraB = 0x4BAFD8;

// ---- typed codes: (match position, code) ----
struct TypedCode {
  uint32_t position;  // i32: letters matched so far
  uint32_t code;      // bytes: letters plus the stored offset, then 0
};
constexpr uint32_t kTypedCodeCount = 8;
constexpr TypedCode kTypedCodes[kTypedCodeCount] = {
    {0x4BAF90, 0x4BAF44}, {0x4BAF94, 0x4BAF4B}, {0x4BAF98, 0x4BAF54}, {0x4BAF9C, 0x4BAF5C},
    {0x4BAFA0, 0x4BAF68}, {0x4BAFA4, 0x4BAF73}, {0x4BAFA8, 0x4BAF79}, {0x4BAFB0, 0x4BAF85},
};
// The code Control Central never checks, which the extra track's hook steps beside the last one.
constexpr TypedCode kExtraTrackCode = {0x4BAFAC, 0x4BAF7F};
constexpr uint32_t kExtraTrackCodeLetters = 5;  // its letters, as they are spelt: K E S T O

#pragma once
// The choice of music: which of the game's twelve pieces the menus, the race and the outer loop
// play, from the player's music setting, started through the front-end music service. The
// choices are read from the program's own tables of code addresses.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "game/race/race_main.h"  // the pacing tick count

constexpr uint32_t kSndPlayMenuMusic = 0x4562E8;
constexpr uint32_t kSndPlayRaceMusic = 0x456244;
constexpr uint32_t kSndPlayMusicNumber = 0x45638C;

constexpr uint32_t kMusicNameTable = 0x4C55AC;  // 12 dwords: file-name addresses, two groups of six
constexpr uint32_t kMusicPieces = 12;
constexpr uint32_t kMusicSmallBuffers = 0x4C5CCA;  // i16: the music service's small-buffer flag

// The choice tables (game code) and the code addresses of their choices.
constexpr uint32_t kMenuMusicChoices = 0x4562AC;    // 15 dwords, by setting - 1
constexpr uint32_t kMenuMusicAll = 0x45630C;
constexpr uint32_t kMenuMusicFirstSix = 0x45631F;
constexpr uint32_t kMenuMusicSecondSix = 0x456332;
constexpr uint32_t kRaceMusicChoices = 0x456208;    // 15 dwords, by setting - 1
constexpr uint32_t kRaceMusicAll = 0x456261;
constexpr uint32_t kRaceMusicFirstSix = 0x45626D;
constexpr uint32_t kRaceMusicSecondSix = 0x456279;
constexpr uint32_t kRaceMusicFixed = 0x456288;      // the piece setting - 4
constexpr uint32_t kNumberMusicChoices = 0x45634C;  // 16 dwords, by setting
constexpr uint32_t kNumberMusicNone = 0x4563AE;
constexpr uint32_t kNumberMusicMod12 = 0x4563B5;
constexpr uint32_t kNumberMusicMod6 = 0x4563C5;
constexpr uint32_t kNumberMusicMod6Second = 0x4563D5;

void snd_play_menu_music(GuestCpuState& c);
void snd_play_race_music(GuestCpuState& c);
void snd_play_music_number(GuestCpuState& c);

// The choice of music by the player's music setting.
#include "game/sound/music/snd_music_choice.h"

#include "game/flow/flow_config.h"
#include "game/pending/race_sound.h"
#include "game/sound/sound_call.h"
#include "game/sound/sound_neighbours.h"

namespace {

int32_t music_setting() { return guest_rs16(rs(kRsMusicOn)); }

// Starts piece `piece` of the name table; a piece outside the table starts nothing.
void start_piece(GuestCpuState& c, int32_t piece, uint32_t self) {
  if (piece < 0 || piece >= static_cast<int32_t>(kMusicPieces)) return;
  snd_call(c, kFeMusicStart, self, guest_r32(kMusicNameTable + 4 * static_cast<uint32_t>(piece)));
}

int32_t random_below(GuestCpuState& c, uint32_t count, uint32_t self) {
  return as_signed(snd_call(c, kRandBelow, self, count));
}

// A choice the routine does not know is a jump into the game's code: the routine there returns
// to this routine's caller.
void jump(GuestCpuState& c, uint32_t target) { guest_dispatch(c, target); }

}  // namespace

void snd_play_menu_music(GuestCpuState& c) {
  guest_w16(kMusicSmallBuffers, 0);
  const int32_t s = music_setting();
  if (static_cast<uint32_t>(s - 1) > 14) {
    ret(c);
    return;
  }
  const uint32_t choice = guest_r32(kMenuMusicChoices + 4 * static_cast<uint32_t>(s - 1));
  uint32_t count = 0, first = 0;
  switch (choice) {
    case kMenuMusicAll: count = 12; break;
    case kMenuMusicFirstSix: count = 6; break;
    case kMenuMusicSecondSix: count = 6; first = 6; break;
    default: jump(c, choice); return;
  }
  {
    SndKeep keep(c);
    start_piece(c, static_cast<int32_t>(first) + random_below(c, count, kSndPlayMenuMusic), kSndPlayMenuMusic);
  }
  ret(c);
}

void snd_play_race_music(GuestCpuState& c) {
  const int32_t s = music_setting();
  // Settings outside 1..15 play nothing (0 is no music; others are outside the setting's range).
  if (static_cast<uint32_t>(s - 1) > 14) {
    ret(c);
    return;
  }
  const uint32_t choice = guest_r32(kRaceMusicChoices + 4 * static_cast<uint32_t>(s - 1));
  if (choice != kRaceMusicAll && choice != kRaceMusicFirstSix && choice != kRaceMusicSecondSix &&
      choice != kRaceMusicFixed) {
    jump(c, choice);
    return;
  }
  {
    SndKeep keep(c);
    int32_t piece = s - 4;
    if (choice == kRaceMusicAll) piece = random_below(c, 12, kSndPlayRaceMusic);
    if (choice == kRaceMusicFirstSix) piece = random_below(c, 6, kSndPlayRaceMusic);
    if (choice == kRaceMusicSecondSix) piece = random_below(c, 6, kSndPlayRaceMusic) + 6;
    start_piece(c, piece, kSndPlayRaceMusic);
  }
  ret(c);
}

void snd_play_music_number(GuestCpuState& c) {
  const int32_t n = guest_rs32(kMusicNumberCounter);
  const int32_t s = music_setting();
  if (s < 0 || s > 15) {
    ret(c);
    return;
  }
  const uint32_t choice = guest_r32(kNumberMusicChoices + 4 * static_cast<uint32_t>(s));
  int32_t piece;
  switch (choice) {
    case kNumberMusicNone: ret(c); return;
    case kNumberMusicMod12: piece = n % 12; break;
    case kNumberMusicMod6: piece = n % 6; break;
    case kNumberMusicMod6Second: piece = n % 6 + 6; break;
    default: jump(c, choice); return;
  }
  if (piece != 5) {
    SndKeep keep(c);
    start_piece(c, piece, kSndPlayMusicNumber);
  }
  ret(c);
}

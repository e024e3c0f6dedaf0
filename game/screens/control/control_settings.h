#pragma once
// Control Central's settings routines: race type, track choice with its variants, opponent word,
// the earned unlock level, the release of the screen's pictures, dropping a linked player and the
// typed codes. They work on guest memory only and take their arguments in registers; all keep
// ebx, ecx, esi, edi and ebp, and all but the code step keep edx.
#include <cstdint>

#include "host/runtime/cpu_state.h"

void scr_control_race_type_step(GuestCpuState& c);  // eax = 0x4D00 forward, else back
void scr_control_race_type(GuestCpuState& c);
void scr_control_release(GuestCpuState& c);
void scr_control_opponent_next(GuestCpuState& c);  // eax = highest value, kept
void scr_control_opponent_prev(GuestCpuState& c);  // eax = highest value, kept
void scr_control_track_next(GuestCpuState& c);
void scr_control_track_advance(GuestCpuState& c);
void scr_control_track_prev(GuestCpuState& c);
void scr_control_unlocks(GuestCpuState& c);
void scr_control_drop_player(GuestCpuState& c);  // eax = linked player (i16)
void scr_control_code_step(GuestCpuState& c);    // eax = match position, edx = code; eax = 1 done

// Texts of the race type step and the drop question.
constexpr uint32_t kMsgNewEventFirst = 0x4AF7E0;   // the event is given up for a new race type
constexpr uint32_t kMsgNewEventSecond = 0x4AF7CC;
constexpr uint32_t kMsgDropPlayerFirst = 0x4AF80C;
constexpr uint32_t kMsgDropPlayerPattern = 0x4AF7F4;  // second language: one character code
constexpr uint32_t kDropPlayerCharacter = 225;
constexpr uint32_t kDropPlayerTextBytes = 80;

// The typed codes' stored offset, read from the one code whose letters are known (the extra
// track's KESTO): false when that code is not stored as five letters with one offset and a zero.
bool control_code_offset(int32_t* offset);
void control_codes_reset();  // tests: the unknown-offset line may be logged again

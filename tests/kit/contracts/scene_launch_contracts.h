#pragma once
// Contracts of the scene's routines that the race launcher calls around a race and that its tests
// stand in for: the track's name, the track art's buffer and the race view's state.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// track_set_name (eax = name), held in the product's table by the extra track's hook
// extra_track_race_start: outside the extra track (not chosen, or not the rally on tr5) the hook
// names tr6 for the special rule and, without Arcade Mode, leaves the speed level; then the name is
// copied into the track's name buffer (92 bytes, the end included), a longer name cut at the
// buffer's end. Every register kept. The answer covers that state and fails the test on the extra
// track's race or with Arcade Mode on.
extern const RoutineContract kTrackSetNameContract;
void track_set_name_answer(GuestCpuState& c);

// track_alloc_art_buffer: no arguments; takes the art buffer from mem_alloc (the game data block
// name, 1451008 bytes, flags 0) and keeps it in the first art slot; eax = the buffer; ebx, esi,
// edi and ebp kept. The answer calls mem_alloc as the routine does.
extern const RoutineContract kTrackAllocArtBufferContract;
void track_alloc_art_buffer_answer(GuestCpuState& c);
// track_free_art_buffer: no arguments; a buffer in the first art slot is given back to mem_free
// and the slot cleared (with the track art file's host cache the buffer held, which the answer
// leaves to the routine); ebx, esi, edi and ebp kept. The answer calls mem_free as the routine does.
extern const RoutineContract kTrackFreeArtBufferContract;
void track_free_art_buffer_answer(GuestCpuState& c);

// view_get_state (eax = layout out, edx = view set out): writes the view set word at edx and the
// screen view's layout less its default layout at eax; eax = that layout offset; every other
// register kept.
extern const RoutineContract kViewGetStateContract;
void view_get_state_answer(GuestCpuState& c);
// The state view_get_state reads: the screen view's default and present layout, the view set.
void view_state_set(uint32_t default_layout, uint32_t layout, uint32_t view_set);

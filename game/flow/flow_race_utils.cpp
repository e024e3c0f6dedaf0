// Small routines around the race configuration: the seeding of the game's random generator, two
// accessors the track opening uses, and an in-place lower-casing of text.
#include "game/flow/flow_race_config.h"
#include "host/runtime/routine.h"

void seed_random(GuestCpuState& c) {
  const uint32_t s = c.eax;
  guest_w32(kRandomMultiplier, s | 1u);
  guest_w32(kRandomState, (3u * s) | 1u);
  c.eax = s | 1u;
  ret(c);
}

void game_get_race_mode(GuestCpuState& c) {
  c.eax = guest_r32(rc(kRcRaceType));
  ret(c);
}

void game_get_track_and_segment(GuestCpuState& c) {
  const auto track = static_cast<int32_t>(guest_r32(rc(kRcTrack)));
  guest_w32(c.eax, static_cast<uint32_t>(track));
  guest_w32(c.edx, track <= 2 ? guest_r32(rc(kRcSegment)) : 0);
  ret(c);
}

void game_lowercase_string(GuestCpuState& c) {
  for (uint32_t p = c.eax; guest_r8(p) != 0; ++p) {
    const uint8_t ch = guest_r8(p);
    if (ch >= 'A' && ch <= 'Z') guest_w8(p, ch + 0x20);
    guest_loop_tick();
  }
  ret(c);
}

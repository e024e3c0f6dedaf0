// The player panel of the find, host and join page: a heading and the names of the players of
// one found game, each line put on the screen as it is drawn.
#include "game/screens/link/link_neighbours.h"
#include "game/screens/link/link_screens.h"

namespace {
constexpr uint32_t kPlayersSelf = kLinkPlayersDraw;
constexpr uint32_t kPlayersX = 58, kPlayersHeadingY = 248, kPlayersFirstY = 275, kPlayersStep = 18;
}  // namespace

void link_players_draw(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t players = call_eax(c, kLinkListPlayers, kPlayersSelf, c.edx);
  call_eax(c, kTextSelectColour, kPlayersSelf, kLinkRed);
  const uint32_t heading = guest_r16(kLanguageFlag) != 0 ? kPlayersHeadingSecond : kPlayersHeadingFirst;
  call_regs(c, kTextDrawDirect, kPlayersSelf, heading, kPlayersX, kPlayersHeadingY);
  call_eax(c, kTextSelectColour, kPlayersSelf, kLinkBeige);
  if (players != 0) {
    const uint32_t entries = guest_r32(players + 2);
    if (entries != 0) {
      for (int32_t i = 0; i < guest_rs16(players); ++i) {
        call_regs(c, kTextDrawDirect, kPlayersSelf, entries + kPlayerEntryBytesShown * static_cast<uint32_t>(i), kPlayersX,
                  kPlayersFirstY + kPlayersStep * static_cast<uint32_t>(i));
        guest_loop_tick();
      }
    }
  }
  ret(c);
}

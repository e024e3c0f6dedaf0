#pragma once
// Routines the code calls that no component has built yet. In a run of the program a call to one
// of them stops it with "no recompiled function" at that address; tests stand in for them. The list
// shrinks as the components land: the wiring test fails for a listed routine that has a row.
#include <cstdint>

#include "game/link/session/sess_channel_entries.h"

struct NotBuiltRoutine {
  uint32_t address;
  const char* name;
};

inline constexpr NotBuiltRoutine kRoutinesNotBuilt[] = {
    // Front-end screens of the session flow.
    {0x40B648, "scr_checkpoint_menu"},
    {0x40C710, "scr_finish_menu"},
    {0x432E48, "scr_control_unlocks"},
    {0x432FF4, "scr_control_central"},
    {0x4376AC, "scr_play_mode"},
    {0x454B78, "scr_link_network"},
    // The link session: connections, the race-start handshake and the message layer.
    {0x410D80, "link_sync_race_start"},
    {0x4113AC, "link_read_modem_list"},
    {0x442514, "link_reset_connections"},
    {0x445E00, "link_send"},
    {0x446220, "link_leave_game"},
    {0x4463EC, "link_drop_player"},
    {0x4465E4, "link_send_player_list"},
    // The session channels, called by the session operations.
    {kSessOpenChannel, "sess_open_channel"},
    {kSessCloseChannel, "sess_close_channel"},
    {kSessChannelsVisit, "sess_channels_visit"},
    // The run-time library's round-toward-zero helper of the x87 conversions (fx_reciprocal).
    {0x4891AC, "the run-time's round-toward-zero helper"},
};

#pragma once
// Routines the code calls that no component has built yet. In a run of the program a call to one
// of them stops it with "no recompiled function" at that address; tests stand in for them. The list
// shrinks as the components land: the wiring test fails for a listed routine that has a row.
#include <cstdint>

struct NotBuiltRoutine {
  uint32_t address;
  const char* name;
};

inline constexpr NotBuiltRoutine kRoutinesNotBuilt[] = {
    // Front-end screens of the session flow.
    {0x40B648, "scr_checkpoint_menu"},
    {0x40C710, "scr_finish_menu"},
    {0x453000, "scr_link_modem"},
    // Screens Control Central opens.
    {0x408724, "scr_car_showcase"},
    {0x4687D0, "scr_track_select"},
    {0x444BB0, "scr_options"},
    {0x461540, "scr_series_standings"},
    {0x40A5D8, "scr_link_chat"},
    {0x454B78, "scr_link_network"},
    // The link session: connections, the race-start handshake and the message layer.
    {0x4113AC, "link_read_modem_list"},
    // The run-time library's round-toward-zero helper of the x87 conversions (fx_reciprocal).
    {0x4891AC, "the run-time's round-toward-zero helper"},
};

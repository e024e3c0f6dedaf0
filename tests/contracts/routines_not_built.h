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
    {0x432FF4, "scr_control_central"},
    {0x453000, "scr_link_modem"},
    {0x454B78, "scr_link_network"},
    // The link session: connections, the race-start handshake and the message layer.
    {0x4113AC, "link_read_modem_list"},
    // The session library's operations and channels (placed entries).
    {0xE14004, "sess_op_remove_player"},
    {0xE1401C, "sess_op_close_joins"},
    {0xE14014, "sess_op_open_channel"},
    {0xE14008, "sess_op_host"},
    {0xE1400C, "sess_op_join"},
    {0xE14010, "sess_op_enum_sessions"},
    {0xE14020, "sess_op_enum_players"},
    {0xE14024, "sess_same_address"},
    {0xE14028, "sess_op_close"},
    {0xE1402C, "sess_op_leave"},
    {0xE14030, "sess_op_init"},
    {0xE14034, "sess_op_enum_types"},
    {0xE15000, "sess_channels_init"},
    {0xE15004, "sess_channels_shutdown"},
    {0xE1500C, "sess_close_channel"},
    {0xE15010, "sess_send"},
    // The session channels the DirectPlay transport hands its channels to.
    {0xE15008, "sess_open_channel"},
    {0xE15014, "sess_receive_packet"},
    // The run-time library's round-toward-zero helper of the x87 conversions (fx_reciprocal).
    {0x4891AC, "the run-time's round-toward-zero helper"},
};

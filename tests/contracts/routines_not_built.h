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
    {0x432E48, "scr_control_unlocks"},
    {0x432FF4, "scr_control_central"},
    {0x4376AC, "scr_play_mode"},
    {0x454B78, "scr_link_network"},
    // The link session: set-up, waits, timed events and the control exchange.
    {0x4100EC, "link_init"},
    {0x41019C, "link_retire_player"},
    {0x410250, "link_mark_absent_players"},
    {0x410A70, "link_post_timed_event"},
    {0x410B04, "link_run_timed_events"},
    {0x410B5C, "link_clear_timed_events"},
    {0x410B7C, "link_start_wait"},
    {0x410C18, "link_wait_all_players"},
    {0x410D80, "link_sync_race_start"},
    {0x4113AC, "link_read_modem_list"},
    {0x4394DC, "link_tick_controls"},
    {0x4397F4, "link_wait_tick_controls"},
    {0x439C30, "link_send_player_setup"},
    {0x439C98, "link_collect_player_setups"},
    {0x439DE0, "link_send_race_setup"},
    {0x439EA0, "link_receive_race_setup"},
    {0x439F54, "link_copy_player_setup"},
    {0x442514, "link_reset_connections"},
    {0x446220, "link_leave_game"},
    // The developer screens and their hotkeys.
    {0x49290C, "dev_capture_screen"},
    {0x495E80, "heap_browser_screen"},
    {0x4A1D80, "dev_hotkeys_init"},
    // The run-time library's round-toward-zero helper of the x87 conversions (fx_reciprocal).
    {0x4891AC, "the run-time's round-toward-zero helper"},
};

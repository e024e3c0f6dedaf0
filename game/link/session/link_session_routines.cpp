/*
 * Ties the entry addresses of the link routines to the C++ functions that carry them out. Each row
 * holds a guest address, its function and the function's name as text, so a call by address such
 * as kLinkSendRaceSetup can be matched to link_send_race_setup. The table is constant data with no
 * state of its own, and its length is exported beside it.
 */
#include "game/link/session/link_session.h"
#include "host/runtime/routine_table.h"

// A const object at namespace scope has internal linkage by default in C++; extern makes the table
// visible to other source files.
extern const RoutineRow link_session_routines[] = {
    {kLinkInit, link_init, "link_init"},
    {kLinkRetirePlayer, link_retire_player, "link_retire_player"},
    {kLinkMarkAbsentPlayers, link_mark_absent_players, "link_mark_absent_players"},
    {kLinkOnRaceSettings, link_on_race_settings, "link_on_race_settings"},
    {kLinkSyncRaceSettings, link_sync_race_settings, "link_sync_race_settings"},
    {kLinkAnyPlayerInChat, link_any_player_in_chat, "link_any_player_in_chat"},
    {kLinkPostTimedEvent, link_post_timed_event, "link_post_timed_event"},
    {kLinkRunTimedEvents, link_run_timed_events, "link_run_timed_events"},
    {kLinkClearTimedEvents, link_clear_timed_events, "link_clear_timed_events"},
    {kLinkStartWait, link_start_wait, "link_start_wait"},
    {kLinkWaitExpired, link_wait_expired, "link_wait_expired"},
    {kLinkOnBarrier, link_on_barrier, "link_on_barrier"},
    {kLinkWaitAllPlayers, link_wait_all_players, "link_wait_all_players"},
    {kLinkTickControls, link_tick_controls, "link_tick_controls"},
    {kLinkRingPut, link_ring_put, "link_ring_put"},
    {kLinkWaitTickControls, link_wait_tick_controls, "link_wait_tick_controls"},
    {kLinkRingTake, link_ring_take, "link_ring_take"},
    {kLinkExchangeControls, link_exchange_controls, "link_exchange_controls"},
    {kLinkSendPlayerSetup, link_send_player_setup, "link_send_player_setup"},
    {kLinkCollectPlayerSetups, link_collect_player_setups, "link_collect_player_setups"},
    {kLinkSendRaceSetup, link_send_race_setup, "link_send_race_setup"},
    {kLinkReceiveRaceSetup, link_receive_race_setup, "link_receive_race_setup"},
    {kLinkCopyPlayerSetup, link_copy_player_setup, "link_copy_player_setup"},
};
// The header declares the array without a bound, so its users cannot apply sizeof to it. Counted
// here, the length follows when rows are added or removed.
extern const size_t link_session_routine_count = sizeof link_session_routines / sizeof link_session_routines[0];

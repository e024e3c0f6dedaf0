/*
 * Ties the numeric routine addresses used throughout the flow code to the host functions that
 * carry them out. Callers name a routine by its constant: map_choice, for instance, passes
 * kGameMapCarChoice to call, and the row here pairs that constant with game_map_car_choice. The
 * rows cover configuration and data file reading, race set-up, the main flow, and event and replay
 * saves. Nothing here runs or changes state; it is constant data with its length.
 */
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_saves.h"
#include "game/flow/flow_session.h"
#include "game/flow/flow_text.h"
#include "host/runtime/routine_table.h"

// A const at namespace scope is private to its file by default, so extern is what lets other files
// link to the table. A row needs the constant and the function to belong together, as a mismatched
// pair still compiles.
extern const RoutineRow flow_routines[] = {
    {kCfgLoadConfig, cfg_load_config, "cfg_load_config"},
    {kCfgDefaultConfig, cfg_default_config, "cfg_default_config"},
    {kCfgSaveConfig, cfg_save_config, "cfg_save_config"},
    {kCfgLoadPaths, cfg_load_paths, "cfg_load_paths"},
    {kCfgOpenDataFile, cfg_open_data_file, "cfg_open_data_file"},
    {kCfgCloseDataFile, cfg_close_data_file, "cfg_close_data_file"},
    {kCfgReadDataLine, cfg_read_data_line, "cfg_read_data_line"},
    {kCfgSkipToken, cfg_skip_token, "cfg_skip_token"},
    {kCfgCopyToken, cfg_copy_token, "cfg_copy_token"},
    {kCfgReadFixed, cfg_read_fixed, "cfg_read_fixed"},
    {kCfgReadInt, cfg_read_int, "cfg_read_int"},
    {kCfgParseFixed, cfg_parse_fixed, "cfg_parse_fixed"},
    {kCfgReadStartupFlags, cfg_read_startup_flags, "cfg_read_startup_flags"},
    {kGameConfigureRace, game_configure_race, "game_configure_race"},
    {kGameSetKeyBindings, game_set_key_bindings, "game_set_key_bindings"},
    {kGameTranslateKeyLayout, game_translate_key_layout, "game_translate_key_layout"},
    {kGameSetOpponentRanks, game_set_opponent_ranks, "game_set_opponent_ranks"},
    {kGameMapCarChoice, game_map_car_choice, "game_map_car_choice"},
    {kGameMapCarEntry, game_map_car_entry, "game_map_car_entry"},
    {kSeedRandom, seed_random, "seed_random"},
    {kGameGetRaceMode, game_get_race_mode, "game_get_race_mode"},
    {kGameGetTrackAndSegment, game_get_track_and_segment, "game_get_track_and_segment"},
    {kGameLowercaseString, game_lowercase_string, "game_lowercase_string"},
    {kGameMain, game_main, "game_main"},
    {kGameStartup, game_startup, "game_startup"},
    {kOuterLoop, outer_loop, "outer_loop"},
    {kGameTitlePicture, game_title_picture, "game_title_picture"},
    {kGameRunRace, game_run_race, "game_run_race"},
    {kGameExchangePlayerSetups, game_exchange_player_setups, "game_exchange_player_setups"},
    {kGameRunRaceEvent, game_run_race_event, "game_run_race_event"},
    {kGamePlayOutcomeMovie, game_play_outcome_movie, "game_play_outcome_movie"},
    {kGamePlayEventEndMovie, game_play_event_end_movie, "game_play_event_end_movie"},
    {kGameLoadEventFile, game_load_event_file, "game_load_event_file"},
    {kGameWriteEventFile, game_write_event_file, "game_write_event_file"},
    {kGameCopyFile, game_copy_file, "game_copy_file"},
    {kGameSaveEventDialog, game_save_event_dialog, "game_save_event_dialog"},
    {kGameSaveReplayDialog, game_save_replay_dialog, "game_save_replay_dialog"},
    {kGameDropReservedNames, game_drop_reserved_names, "game_drop_reserved_names"},
};
// Computed from the array, so added rows are counted without further edits; sizeof needs the
// complete array, which keeps this line below it.
extern const size_t flow_routine_count = sizeof flow_routines / sizeof flow_routines[0];

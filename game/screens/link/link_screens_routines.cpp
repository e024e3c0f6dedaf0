/*
 * Pairs the guest address of each link and modem screen entry with the host function that carries
 * it out and with a printable name, as one constant table and its row count.
 */
#include "game/screens/link/link_screens.h"
#include "host/runtime/routine_table.h"

// A const at namespace scope is private to its source file unless marked extern, here and on the
// count.
extern const RoutineRow link_screens_routines[] = {
    {kAddChatLine, add_chat_line, "add_chat_line"},
    {kScrLinkChat, scr_link_chat, "scr_link_chat"},
    {kLinkPlayersDraw, link_players_draw, "link_players_draw"},
    {kLinkGamesScreen, link_games_screen, "link_games_screen"},
    {kScrLinkNetwork, scr_link_network, "scr_link_network"},
    {kTextEntryBox, text_entry_box, "text_entry_box"},
    {kModemListScreen, modem_list_screen, "modem_list_screen"},
    {kModemSettingsScreen, modem_settings_screen, "modem_settings_screen"},
    {kScrLinkModem, scr_link_modem, "scr_link_modem"},
    {kModemFileLoad, modem_file_load, "modem_file_load"},
    {kModemFileWrite, modem_file_write, "modem_file_write"},
    {kModemFileSaveDialog, modem_file_save_dialog, "modem_file_save_dialog"},
    {kModemFileListScreen, modem_file_list_screen, "modem_file_list_screen"},
};
extern const size_t link_screens_routine_count = sizeof link_screens_routines / sizeof link_screens_routines[0];

#include "game/screens/link/link_screens.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow link_screens_routines[] = {
    {kAddChatLine, add_chat_line, "add_chat_line"},
    {kScrLinkChat, scr_link_chat, "scr_link_chat"},
    {kLinkPlayersDraw, link_players_draw, "link_players_draw"},
    {kLinkGamesScreen, link_games_screen, "link_games_screen"},
    {kScrLinkNetwork, scr_link_network, "scr_link_network"},
};
extern const size_t link_screens_routine_count = sizeof link_screens_routines / sizeof link_screens_routines[0];

/*
 * Ties each modem list and baud rate routine's constant to its function and name, and exports the
 * row count.
 */
#include "game/link/serial/serial_line.h"

extern const RoutineRow link_serial_routines[] = {
    {kLinkReadModemList, link_read_modem_list, "link_read_modem_list"},
    {kParseModemList, parse_modem_list, "parse_modem_list"},
    {kCheckBaudRate, check_baud_rate, "check_baud_rate"},
};
extern const size_t link_serial_routine_count = sizeof link_serial_routines / sizeof link_serial_routines[0];

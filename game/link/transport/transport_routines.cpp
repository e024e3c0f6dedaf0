/*
 * Binds the placed addresses of the packet lists, the network log and the registry append to the
 * host functions that carry them out. Each row joins an address constant from
 * transport_routines.h, its function and the function's name as text. The table holds no state and
 * runs nothing by itself.
 */
#include "game/link/transport/transport_routines.h"

#include "host/runtime/routine_table.h"

// `extern` gives the const array external linkage; without it the name would stay private to this
// file. An address must stand beside the function that reads its argument layout, because a
// swapped pair has the same types and still compiles.
extern const RoutineRow link_transport_routines[] = {
    {kXportListInit, xport_list_init, "xport_list_init"},
    {kXportListDestroy, xport_list_destroy, "xport_list_destroy"},
    {kXportListPushFront, xport_list_push_front, "xport_list_push_front"},
    {kXportListPushBack, xport_list_push_back, "xport_list_push_back"},
    {kXportListPopFront, xport_list_pop_front, "xport_list_pop_front"},
    {kXportListPopBack, xport_list_pop_back, "xport_list_pop_back"},
    {kXportListInsertSorted, xport_list_insert_sorted, "xport_list_insert_sorted"},
    {kXportListRemove, xport_list_remove, "xport_list_remove"},
    {kXportListCount, xport_list_count, "xport_list_count"},
    {kXportListIndexOf, xport_list_index_of, "xport_list_index_of"},
    {kXportListFirstKey, xport_list_first_key, "xport_list_first_key"},
    {kXportListFirstKeyOrZero, xport_list_first_key_or_zero, "xport_list_first_key_or_zero"},
    {kXportListItemAt, xport_list_item_at, "xport_list_item_at"},
    {kXportListFindMatch, xport_list_find_match, "xport_list_find_match"},
    {kXportListFindKey, xport_list_find_key, "xport_list_find_key"},
    {kXportListTakeMatch, xport_list_take_match, "xport_list_take_match"},
    {kXportListTakeAt, xport_list_take_at, "xport_list_take_at"},
    {kXportListTakeAfter, xport_list_take_after, "xport_list_take_after"},
    {kXportListTakeKey, xport_list_take_key, "xport_list_take_key"},
    {kXportListForEach, xport_list_for_each, "xport_list_for_each"},
    {kXportListForEachLocked, xport_list_for_each_locked, "xport_list_for_each_locked"},
    {kSysKeyIdentity, sys_key_identity, "sys_key_identity"},
    {kXportLog, xport_log, "xport_log"},
    {kXportLogDump, xport_log_dump, "xport_log_dump"},
    {kXportLogStart, xport_log_start, "xport_log_start"},
    {kXportRegistryAppend, xport_registry_append, "xport_registry_append"},
};
// Taken from the array itself, so a new row needs no second edit.
extern const size_t link_transport_routine_count = sizeof link_transport_routines / sizeof link_transport_routines[0];

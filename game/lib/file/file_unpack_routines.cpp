/*
 * Pairs each unpack routine's constant with its host function and name, and exports the row count,
 * derived from the table's own size.
 */
#include "game/lib/file/file_unpack.h"
#include "host/runtime/routine_table.h"

// Without extern a const array here would have internal linkage, hidden from other sources.
extern const RoutineRow file_unpack_routines[] = {
    {kUnpackData, unpack_data, "unpack_data"},
    {kUnpackDataFatal, unpack_data_fatal, "unpack_data_fatal"},
    {kUnpackDataTry, unpack_data_try, "unpack_data_try"},
    {kUnpackSize, unpack_size, "unpack_size"},
    {kUnpackBackref, unpack_backref, "unpack_backref"},
    {kUnpackHuffman, unpack_huffman, "unpack_huffman"},
    {kUnpackKindFExpand, unpack_kind_f_expand, "unpack_kind_f_expand"},
    {kUnpackKindF, unpack_kind_f, "unpack_kind_f"},
    {kUnpackKindJ, unpack_kind_j, "unpack_kind_j"},
};
extern const size_t file_unpack_routine_count = sizeof file_unpack_routines / sizeof file_unpack_routines[0];

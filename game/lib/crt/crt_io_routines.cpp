#include "game/flow/game_entry.h"
#include "game/lib/crt/crt_io.h"
#include "host/runtime/routine_table.h"

namespace {
// rt_exit's table form: the routine does not return, a table row needs a plain one.
void rt_exit_row(GuestCpuState& c) { rt_exit(c); }
}  // namespace

extern const RoutineRow crt_io_routines[] = {
    {kRtSprintf, rt_sprintf, "rt_sprintf"},
    {kRtFopen, rt_fopen, "rt_fopen"},
    {kRtFclose, rt_fclose, "rt_fclose"},
    {kRtFread, rt_fread, "rt_fread"},
    {kRtRemove, rt_remove, "rt_remove"},
    {kRtChdir, rt_chdir, "rt_chdir"},
    {kGameEntry, game_entry, "game_entry"},
    {kRtFwrite, rt_fwrite, "rt_fwrite"},
    {kRtGetcwd, rt_getcwd, "rt_getcwd"},
    {kRtDosGetdiskfree, rt_dos_getdiskfree, "rt_dos_getdiskfree"},
    {kRtExit, rt_exit_row, "rt_exit"},
};
extern const size_t crt_io_routine_count = sizeof crt_io_routines / sizeof crt_io_routines[0];

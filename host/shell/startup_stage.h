#pragma once
// The steps of the start-up by name, as each begins: "settings" (kvrpv.ini), "copy check" (the
// game folder), "content check" (gamecopy.chk and the copy's files), "window", "Direct3D",
// "loader". An observer sees each (tests stop the start-up in a given step).
using HostStartupStageObserver = void (*)(const char* stage);
void host_startup_set_stage_observer(HostStartupStageObserver observer);
void host_startup_stage(const char* stage);

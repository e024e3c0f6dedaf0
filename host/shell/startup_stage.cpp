/*
 * Passes each start-up step's name to a single replaceable observer; without one, nothing happens.
 */
#include "host/shell/startup_stage.h"

namespace {
HostStartupStageObserver g_stage_observer = nullptr;
}  // namespace

void host_startup_set_stage_observer(HostStartupStageObserver observer) { g_stage_observer = observer; }

void host_startup_stage(const char* stage) {
  if (g_stage_observer) g_stage_observer(stage);
}

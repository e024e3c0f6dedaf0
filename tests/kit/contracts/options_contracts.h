#pragma once
// Contracts of the routines the options screens call that their tests stand in for: the linked
// settings exchange, and the screens the options screens open that other components build.
#include "tests/kit/contract_fake.h"

// link_sync_race_settings: no arguments; outside linked play it returns at once and changes
// nothing; ecx, edx, ebx, esi, edi and ebp are kept.
extern const RoutineContract kLinkSyncRaceSettingsContract;

// The screens opened by the options hub and the session options menu: argument in eax, every
// other register kept; no result the callers use. Declared without cases until the screens are
// built (the race options screen returns eax = 1, the others nothing the callers read).
extern const RoutineContract kScrRaceOptionsContract;
extern const RoutineContract kScrKeyAssignmentContract;
extern const RoutineContract kScrLoadSaveContract;
extern const RoutineContract kScrLoadSaveSeriesContract;

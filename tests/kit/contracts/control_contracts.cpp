/*
 * Gives two contracts for routines that take control away from a menu or limit its mouse, each
 * with a single case. The race event is covered by its early way out, and the mouse area by its
 * register and stack behaviour alone.
 */
#include "tests/kit/contracts/control_contracts.h"

#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_session.h"
#include "game/lib/sys/sys_tick.h"
#include "game/sound/music/snd_music_choice.h"

namespace {
const ContractCase kRunRaceEventCases[] = {
    {"a track out of range ends the event before any race",
     [](GuestCpuState&) {
       guest_w16(rs(kRsTrack), 12);
       // The flag starts at 1 so that the answer's clearing of it can be seen.
       guest_w16(kEventRunning, 1);
       fake_routine(kTickService);
       fake_routine(kSndPlayMenuMusic);
     },
     [](GuestCpuState&) { guest_w16(kEventRunning, 0); },
     {{kEventRunning, 2}}},
};

}  // namespace

const RoutineContract kGameRunRaceEventContract = {kGameRunRaceEvent, "game_run_race_event", kCtCalleeSaved, 0, 0,
                                                   kRunRaceEventCases, 1};

namespace {
const ContractCase kMouseSetAreaCases[] = {
    {"the menu area", [](GuestCpuState& c) {
       // Arguments are pushed last first: y max 479, x max 639, y min 0, then x min 0 on top.
       push(c, 479);
       push(c, 639);
       push(c, 0);
       push(c, 0);
     },
     nullptr, {}},
};
}  // namespace
const RoutineContract kMouseSetAreaContract = {kMouseSetArea, "mouse_set_area", kCtAll, 0, 0, kMouseSetAreaCases, 1};

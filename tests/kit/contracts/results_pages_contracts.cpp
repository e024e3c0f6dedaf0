#include "tests/kit/contracts/results_pages_contracts.h"

#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/controls/controls_keys.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/sys/sys_mem.h"

namespace {
constexpr uint32_t kEcxAndUp = kCtEcx | kCtEsi | kCtEdi | kCtEbp;  // ebx and edx changed

// The sound is off: the speech routines do nothing.
void results_pages_sound_off(GuestCpuState& c) {
  guest_w16(kSoundOn, 0);
  c.eax = 0x4B1304;
}
const ContractCase kSoundOffCases[] = {{"the sound is off: nothing happens", results_pages_sound_off, nullptr, {}}};

// The music is off: nothing is buffered.
void results_pages_music_off(GuestCpuState&) {
  guest_w16(kSoundOn, 1);
  guest_w16(rs(kRsMusicOn), 0);
}
const ContractCase kMusicOffCases[] = {{"the music is off: nothing is buffered", results_pages_music_off, nullptr, {}}};

// Music held off by the remote flag: the pump does nothing.
void results_pages_music_held(GuestCpuState&) { guest_w16(kRemoteFlag, 1); }
const ContractCase kMusicHeldCases[] = {{"the music is held off: nothing is fed", results_pages_music_held, nullptr, {}}};

// No colour cube: nothing is freed and the pointer stays 0.
void results_pages_no_cube(GuestCpuState&) { guest_w32(kInverseCubePointer, 0); }
const ContractCase kNoCubeCases[] = {
    {"no cube: nothing is freed", results_pages_no_cube, nullptr, {{kInverseCubePointer, 4}}}};

constexpr RoutineContract no_case(uint32_t address, const char* name, uint32_t keeps, uint32_t answers,
                                  uint32_t pops = 0) {
  return {address, name, keeps, answers, pops, nullptr, 0};
}
}  // namespace

const RoutineContract kSortRaceResultsContract = no_case(0x45B6C8, "sort_race_results", kCtAllButEax, 0);
const RoutineContract kRaceViewedIsSeriesLeaderContract =
    no_case(0x45B73C, "race_viewed_is_series_leader", kCtAllButEax, kCtEax);
const RoutineContract kRaceRecordSegmentBestsContract =
    no_case(0x45BAD8, "race_record_segment_bests", kCtAllButEax, kCtEax);
const RoutineContract kRaceRecordTopTenContract = no_case(0x45BE50, "race_record_top_ten", kCtAllButEax, kCtEax);
const RoutineContract kRaceRecordTopSpeedContract = no_case(0x45C2D0, "race_record_top_speed", kCtAllButEax, kCtEax);

const RoutineContract kFontDrawStringAtContract = no_case(kFontDrawStringAt, "font_draw_string_at", kCtCalleeSaved, 0);
const RoutineContract kFontTextWidthContract = no_case(kFontTextWidth, "font_text_width", kCtCalleeSaved, kCtEax);
const RoutineContract kShapeDrawPlacedContract = no_case(kShapeDrawPlaced, "shape_draw_placed", kCtCalleeSaved, 0);
const RoutineContract kShapeDrawKeyedPlacedContract =
    no_case(kShapeDrawKeyedPlaced, "shape_draw_keyed_placed", kCtCalleeSaved, 0);
const RoutineContract kGfxBeginContract = no_case(kGfxBegin, "gfx_begin", kCtCalleeSaved, 0);
const RoutineContract kGfxBeginBackContract = no_case(kGfxBeginBack, "gfx_begin_back", kCtCalleeSaved, 0);
const RoutineContract kGfxVblankSyncContract = no_case(kGfxVblankSync, "gfx_vblank_sync", kCtCalleeSaved, 0);
const RoutineContract kGfxPresentContract = no_case(kGfxPresent, "gfx_present", kCtCalleeSaved, 0);
const RoutineContract kPalSetEntriesContract = no_case(kPalSetEntries, "pal_set_entries", kCtCalleeSaved, 0);
const RoutineContract kPalSetEntries6bitContract =
    no_case(kPalSetEntries6bit, "pal_set_entries_6bit", kCtCalleeSaved, 0);
const RoutineContract kPalBuildInverseCubeContract =
    no_case(kPalBuildInverseCube, "pal_build_inverse_cube", kCtCalleeSaved, 0);
const RoutineContract kPalFreeInverseCubeContract = {
    kPalFreeInverseCube, "pal_free_inverse_cube", kCtCalleeSaved, 0, 0, kNoCubeCases, 1};
const RoutineContract kMemFreeContract = no_case(kMemFree, "mem_free", kCtCalleeSaved, 0);
const RoutineContract kMouseMoveCursorContract = no_case(kMouseMoveCursor, "mouse_move_cursor", kCtCalleeSaved, 0);

const RoutineContract kFeLoadShapeFileContract = no_case(kFeLoadShapeFile, "fe_load_shape_file", kCtAllButEax, kCtEax);
const RoutineContract kFeLoadFileContract = no_case(kFeLoadFile, "fe_load_file", kCtAllButEax, kCtEax);
const RoutineContract kFeClearScreensContract = no_case(kFeClearScreens, "fe_clear_screens", kCtAllButEax, 0);
const RoutineContract kFeFadeInContract = no_case(kFeFadeIn, "fe_fade_in", kEcxAndUp, 0);
const RoutineContract kFeFadeOutContract = no_case(kFeFadeOut, "fe_fade_out", kCtEbx | kEcxAndUp, 0);
const RoutineContract kTextInitColoursContract = no_case(kTextInitColours, "text_init_colours", kCtAllButEax, 0);
const RoutineContract kTextDrawDirectContract = no_case(kTextDrawDirect, "text_draw_direct", kCtEcx | kCtEsi | kCtEdi | kCtEbp, 0);
const RoutineContract kFeMusicPrebufferContract = {
    kFeMusicPrebuffer, "fe_music_prebuffer", kCtAllButEax, 0, 0, kMusicOffCases, 1};
const RoutineContract kFeMusicPumpContract = {kFeMusicPump, "fe_music_pump", kCtAllButEax, 0, 0, kMusicHeldCases, 1};
const RoutineContract kFeSpeechPlayContract = {kFeSpeechPlay, "fe_speech_play", kCtAllButEax, 0, 0, kSoundOffCases, 1};
const RoutineContract kFeSpeechStartContract = {kFeSpeechStart, "fe_speech_start", kCtAll, 0, 0, kSoundOffCases, 1};
const RoutineContract kFeSpeechStopContract = {kFeSpeechStop, "fe_speech_stop", kCtAllButEax, 0, 0, kSoundOffCases, 1};
const RoutineContract kFeSpeechFreeContract = {kFeSpeechFree, "fe_speech_free", kCtAllButEax, 0, 0, kSoundOffCases, 1};
const RoutineContract kFeCursorDrawContract = no_case(kFeCursorDraw, "fe_cursor_draw", kCtAllButEax, 0);
const RoutineContract kFePointerPollContract = no_case(kFePointerPoll, "fe_pointer_poll", kCtAllButEax, kCtEax);
const RoutineContract kFeClickFeedbackContract = no_case(kFeClickFeedback, "fe_click_feedback", kCtEbx | kCtEcx | kCtEdx, 0);
const RoutineContract kMenuReadKeyContract = no_case(kMenuReadKey, "menu_read_key", kCtAllButEax, kCtEax);

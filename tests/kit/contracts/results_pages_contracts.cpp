/*
 * Contracts of the bookkeeping, graphics, sound, pointer and key routines that the results pages
 * call, with the cases that exercise them. A case's setup puts fakes in place of the routine's own
 * callees, plants the guest words it reads and passes arguments by stack or register; the answer
 * function then writes the expected eax or memory, and is null where neither is expected. Many
 * cases pick a path that ends early, such as sound off, no entries or no block found. The contract
 * tables at the end tie addresses, register masks and cases together.
 */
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
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/file/file_load.h"
#include "game/lib/r3d/r3d_raster.h"

namespace {
// Fits routines that take arguments in edx and ebx and do not restore them; eax is left out as
// well.
constexpr uint32_t kEcxAndUp = kCtEcx | kCtEsi | kCtEdi | kCtEbp;  // ebx and edx changed

// The sound is off: the speech routines do nothing.
void results_pages_sound_off(GuestCpuState& c) {
  guest_w16(kSoundOn, 0);
  // fe_speech_play takes its clip name in eax. The same setup serves fe_speech_start, whose mask
  // is kCtAll, so there this value has to survive the call.
  c.eax = 0x4B1304;
}
const ContractCase kSoundOffCases[] = {{"the sound is off: nothing happens", results_pages_sound_off, nullptr, {}}};

// The music is off: nothing is buffered.
void results_pages_music_off(GuestCpuState&) {
  // Sound is switched on so that the music switch alone stops the routine.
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


// ---- cases standing in for the routines' own callees ----
constexpr uint32_t kCaseText = 0x2100000;     // a text of the cases
constexpr uint32_t kCaseBlock = 0x2110000;    // what the loaders' stand-ins answer
constexpr uint32_t kCaseCube = 0x2120000;
constexpr uint32_t kCaseBitmap = 0x2130000;
constexpr uint32_t kCaseSlot = 0x4ACE80;      // a MouseRoutines routine of the cases

void fake_all(std::initializer_list<uint32_t> callees) {
  for (uint32_t a : callees) fake_routine(a);
}
void answers(uint32_t address, uint32_t eax) { fake_routine(address).eax = eax; }

const ContractCase kDrawStringCases[] = {
    {"a text at a place: the cursor set, the string drawn",
     [](GuestCpuState& c) {
       // Arguments are pushed last first, so the text ends up on top of the stack, followed by x =
       // 10 and y = 20.
       fake_all({kFontSetCursor, kFontDrawString});
       push(c, 20);
       push(c, 10);
       push(c, kCaseText);
     },
     nullptr, {}}};

void text_width_case(GuestCpuState& c) {
  fake_routine(kFontMeasureBox).body = [](GuestCpuState& m) { guest_w32(guest_r32(m.esp + 16), 40); };
  push(c, kCaseText);
}
const ContractCase kTextWidthCases[] = {
    {"the measured box's width", text_width_case, [](GuestCpuState& c) { c.eax = 40; }, {}}};

const ContractCase kShapeDrawCases[] = {
    {"a shape at its stored place",
     [](GuestCpuState& c) {
       // Both the plain and the keyed draw are faked because the plain and the keyed contract
       // share this case.
       fake_all({kShapeDrawImage, kShapeDrawKeyed});
       push(c, kCaseBlock);
     },
     nullptr, {}}};

const ContractCase kGfxBeginCases[] = {
    {"a bitmap whose surface does not lock",
     [](GuestCpuState& c) {
       // A lock that answers 0 ends the routine early, so no surface has to exist at kCaseBitmap.
       answers(kDispLock, 0);
       push(c, kCaseBitmap);
     },
     nullptr, {}}};
const ContractCase kGfxBeginBackCases[] = {
    {"the back buffer through gfx_begin", [](GuestCpuState&) { fake_all({kGfxBegin}); }, nullptr, {}}};
const ContractCase kVblankSyncCases[] = {
    {"a flip pending: waited for, then cleared",
     [](GuestCpuState&) {
       // The faked wait does not touch the pending flag, so its change from 1 to 0 has to come
       // from the routine itself.
       fake_all({kDispWaitVblank});
       guest_w32(kFlipPending, 1);
     },
     [](GuestCpuState&) { guest_w32(kFlipPending, 0); }, {{kFlipPending, 4}}}};
const ContractCase kPresentCases[] = {
    {"no back buffer: nothing flipped",
     [](GuestCpuState&) {
       fake_all({kGfxEnd});
       answers(kDispSurfaceLost, 0);
     },
     nullptr, {}}};
const ContractCase kSetEntriesCases[] = {
    {"no entries",
     [](GuestCpuState& c) {
       // Pushed in the order triplets, count, first. With a count of 0 no triplet is needed, so
       // the block is left unplanted and the same case suits both pal_set_entries and
       // pal_set_entries_6bit.
       push(c, kCaseBlock);
       push(c, 0);
       push(c, 0);
     },
     nullptr, {}}};
const ContractCase kBuildCubeCases[] = {
    {"the cube built from the palette",
     [](GuestCpuState&) {
       fake_all({kPalFreeInverseCube, kPalGetEntriesArgb});
       // The allocator's answer is what must end up in the cube pointer, which is why the watched
       // word is compared with kCaseCube.
       answers(kPalAllocInverseCube, kCaseCube);
     },
     [](GuestCpuState&) { guest_w32(kInverseCubePointer, kCaseCube); }, {{kInverseCubePointer, 4}}}};
const ContractCase kMemFreeCases[] = {
    {"no heap holds the block",
     [](GuestCpuState& c) {
       // With no heap mutex and a search that finds nothing, the block's address is passed in but
       // nothing has to lie there.
       guest_w32(kMemHeapMutexPtr, 0);
       answers(kMemFindBlock, 0);
       push(c, kCaseBlock);
     },
     nullptr, {}}};
const ContractCase kMoveCursorCases[] = {
    {"the system cursor moved",
     [](GuestCpuState& c) {
       fake_all({kGfxSaveContext, kGfxEnd, kWndSetCursorPos, kGfxRestoreContext});
       // y goes first and x second, since the arguments are (x, y): the pointer is sent to 320,
       // 240.
       push(c, 240);
       push(c, 320);
     },
     nullptr, {}}};

// Runs a load wrapper over a faked loader. The name is copied into guest memory with its zero,
// five letters and one terminator making the 6 bytes, and its address goes in eax. The wrapper
// must hand back the loader's own pointer, which loaded_answer expects.
void loader_case(GuestCpuState& c, uint32_t loader) {
  answers(loader, kCaseBlock);
  for (uint32_t i = 0; i < 6; ++i) guest_w8(kCaseText + i, static_cast<uint8_t>("A.SHP"[i]));
  c.eax = kCaseText;
}
void loaded_answer(GuestCpuState& c) { c.eax = kCaseBlock; }
const ContractCase kLoadShapeCases[] = {
    {"a file of the art folder", [](GuestCpuState& c) { loader_case(c, kShapeLoad); }, loaded_answer, {}}};
const ContractCase kLoadFileCases[] = {
    {"a file of the art folder", [](GuestCpuState& c) { loader_case(c, kFileLoad); }, loaded_answer, {}}};
const ContractCase kClearScreensCases[] = {
    {"both pages filled and shown",
     [](GuestCpuState&) { fake_all({kGfxBeginBack, kRasterFillClipRect, kGfxPresent}); }, nullptr, {}}};
// Shared by fade-in and fade-out, so the fakes cover the callees of both. First entry 0 and count
// 256 span the whole palette; ebx is the palette for fade-in and, for fade-out, a register that
// must come back unchanged.
void fade_case(GuestCpuState& c) {
  fake_all({kPalScaleEntries, kGfxVblankWait, kPalSetEntries, kPalGetEntries, kPalBuildInverseCube});
  c.eax = 0;
  c.edx = 256;
  c.ebx = kCaseBlock;
}
const ContractCase kFadeCases[] = {{"all 256 entries", fade_case, nullptr, {}}};
const ContractCase kTextInitCases[] = {
    {"the six colours built",
     [](GuestCpuState&) { fake_all({kFeMusicPump, kGfxRgbToPixel, kFontSetColours}); }, nullptr, {}}};
const ContractCase kTextDirectCases[] = {
    {"a text drawn through a temporary bitmap",
     [](GuestCpuState& c) {
       fake_all({kFontTextWidth, kGfxBegin, kShapeDrawAndPlace, kFontDrawStringAt, kShapeDraw, kGfxBeginBack,
                 kShapeDrawPlaced, kGfxPresent, kBmpDestroy, kCaseSlot});
       answers(kBmpCreate, kCaseBitmap);
       // The routine calls the mouse through a guest word that holds an address. Pointing that
       // word at the faked kCaseSlot keeps the call inside the test. The text itself is not
       // planted, as measuring and drawing are faked too.
       guest_w32(kMouseSlotHide2, kCaseSlot);
       guest_w32(kMenuScreenBitmap, kCaseBitmap);
       c.eax = kCaseText;
       c.edx = 100;
       c.ebx = 200;
     },
     nullptr, {}}};
const ContractCase kCursorDrawCases[] = {
    {"the cursor drawn: the pointer visible",
     [](GuestCpuState&) {
       fake_all({kGfxBeginScreen, kShapeDrawAndPlace, kShapeDrawKeyedCentred, kGfxEnd});
       guest_w16(kMenuPointerVisible, 0);
     },
     [](GuestCpuState&) { guest_w16(kMenuPointerVisible, 1); }, {{kMenuPointerVisible, 2}}}};
const ContractCase kPointerPollCases[] = {
    {"the poll routine's buttons",
     [](GuestCpuState&) {
       // The 2 travels from the faked poll routine, reached through the slot word, to the caller's
       // eax, so the case shows that the button state is passed on unchanged.
       answers(kCaseSlot, 2);
       guest_w32(kMouseSlotPoll, kCaseSlot);
       fake_all({kFeCursorUpdate});
     },
     [](GuestCpuState& c) { c.eax = 2; }, {}}};
const ContractCase kClickFeedbackCases[] = {
    {"20 ticks of the pressed image, then the idle deadline",
     [](GuestCpuState&) {
       fake_all({kFeCursorUpdate});
       fake_routine(kFeMusicPump).body = [](GuestCpuState&) { guest_w32(kTickCounter, guest_r32(kTickCounter) + 1); };
       guest_w32(kTickCounter, 100);
     },
     results_pages_click_answer, {{kTickCounter, 4}, {kTickDeadline, 4}}}};
const ContractCase kReadKeyCases[] = {
    {"no key held", [](GuestCpuState&) {}, [](GuestCpuState& c) { c.eax = 0; }, {}}};
}  // namespace

// The order matters: the counter is moved first and the deadline is then taken from the new value,
// so a start of 100 gives a counter of 120 and a deadline of 120 + kFeIdleTicks. Used as a fake's
// body, it spares a page test the wait.
void results_pages_click_answer(GuestCpuState&) {
  guest_w32(kTickCounter, guest_r32(kTickCounter) + kFeClickTicks);
  guest_w32(kTickDeadline, guest_r32(kTickCounter) + kFeIdleTicks);
}

namespace {
// Builds a contract whose case count N is deduced from the array, so it follows when cases are
// added. The zero after the answers is the number of stack bytes the routine pops: the caller
// removes the arguments.
template <size_t N>
constexpr RoutineContract cased(uint32_t address, const char* name, uint32_t keeps, uint32_t answers_,
                                const ContractCase (&cases)[N]) {
  return {address, name, keeps, answers_, 0, cases, N};
}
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

const RoutineContract kFontDrawStringAtContract = cased(kFontDrawStringAt, "font_draw_string_at", kCtCalleeSaved, 0, kDrawStringCases);
const RoutineContract kFontTextWidthContract = cased(kFontTextWidth, "font_text_width", kCtCalleeSaved, kCtEax, kTextWidthCases);
const RoutineContract kShapeDrawPlacedContract = cased(kShapeDrawPlaced, "shape_draw_placed", kCtCalleeSaved, 0, kShapeDrawCases);
const RoutineContract kShapeDrawKeyedPlacedContract =
    cased(kShapeDrawKeyedPlaced, "shape_draw_keyed_placed", kCtCalleeSaved, 0, kShapeDrawCases);
const RoutineContract kGfxBeginContract = cased(kGfxBegin, "gfx_begin", kCtCalleeSaved, 0, kGfxBeginCases);
const RoutineContract kGfxBeginBackContract = cased(kGfxBeginBack, "gfx_begin_back", kCtCalleeSaved, 0, kGfxBeginBackCases);
const RoutineContract kGfxVblankSyncContract = cased(kGfxVblankSync, "gfx_vblank_sync", kCtCalleeSaved, 0, kVblankSyncCases);
const RoutineContract kGfxPresentContract = cased(kGfxPresent, "gfx_present", kCtCalleeSaved, 0, kPresentCases);
const RoutineContract kPalSetEntriesContract = cased(kPalSetEntries, "pal_set_entries", kCtCalleeSaved, 0, kSetEntriesCases);
const RoutineContract kPalSetEntries6bitContract =
    cased(kPalSetEntries6bit, "pal_set_entries_6bit", kCtCalleeSaved, 0, kSetEntriesCases);
const RoutineContract kPalBuildInverseCubeContract =
    cased(kPalBuildInverseCube, "pal_build_inverse_cube", kCtCalleeSaved, 0, kBuildCubeCases);
// The count is written by hand here and in the music and speech contracts below. A second case in
// one of those arrays is not run until the 1 is raised, or cased() is used instead.
const RoutineContract kPalFreeInverseCubeContract = {
    kPalFreeInverseCube, "pal_free_inverse_cube", kCtCalleeSaved, 0, 0, kNoCubeCases, 1};
const RoutineContract kMemFreeContract = cased(kMemFree, "mem_free", kCtCalleeSaved, 0, kMemFreeCases);
const RoutineContract kMouseMoveCursorContract = cased(kMouseMoveCursor, "mouse_move_cursor", kCtCalleeSaved, 0, kMoveCursorCases);

const RoutineContract kFeLoadShapeFileContract = cased(kFeLoadShapeFile, "fe_load_shape_file", kCtAllButEax, kCtEax, kLoadShapeCases);
const RoutineContract kFeLoadFileContract = cased(kFeLoadFile, "fe_load_file", kCtAllButEax, kCtEax, kLoadFileCases);
const RoutineContract kFeClearScreensContract = cased(kFeClearScreens, "fe_clear_screens", kCtAllButEax, 0, kClearScreensCases);
const RoutineContract kFeFadeInContract = cased(kFeFadeIn, "fe_fade_in", kEcxAndUp, 0, kFadeCases);
// Unlike fade-in, this keeps ebx, since it takes no palette there.
const RoutineContract kFeFadeOutContract = cased(kFeFadeOut, "fe_fade_out", kCtEbx | kEcxAndUp, 0, kFadeCases);
const RoutineContract kTextInitColoursContract = cased(kTextInitColours, "text_init_colours", kCtAllButEax, 0, kTextInitCases);
const RoutineContract kTextDrawDirectContract = cased(kTextDrawDirect, "text_draw_direct", kCtEcx | kCtEsi | kCtEdi | kCtEbp, 0, kTextDirectCases);
const RoutineContract kFeMusicPrebufferContract = {
    kFeMusicPrebuffer, "fe_music_prebuffer", kCtAllButEax, 0, 0, kMusicOffCases, 1};
const RoutineContract kFeMusicPumpContract = {kFeMusicPump, "fe_music_pump", kCtAllButEax, 0, 0, kMusicHeldCases, 1};
const RoutineContract kFeSpeechPlayContract = {kFeSpeechPlay, "fe_speech_play", kCtAllButEax, 0, 0, kSoundOffCases, 1};
// The one mask here that includes eax: a caller may go on using eax after this call, which the
// other speech routines do not allow.
const RoutineContract kFeSpeechStartContract = {kFeSpeechStart, "fe_speech_start", kCtAll, 0, 0, kSoundOffCases, 1};
const RoutineContract kFeSpeechStopContract = {kFeSpeechStop, "fe_speech_stop", kCtAllButEax, 0, 0, kSoundOffCases, 1};
const RoutineContract kFeSpeechFreeContract = {kFeSpeechFree, "fe_speech_free", kCtAllButEax, 0, 0, kSoundOffCases, 1};
const RoutineContract kFeCursorDrawContract = cased(kFeCursorDraw, "fe_cursor_draw", kCtAllButEax, 0, kCursorDrawCases);
const RoutineContract kFePointerPollContract = cased(kFePointerPoll, "fe_pointer_poll", kCtAllButEax, kCtEax, kPointerPollCases);
const RoutineContract kFeClickFeedbackContract = cased(kFeClickFeedback, "fe_click_feedback", kCtAllButEax, 0, kClickFeedbackCases);
const RoutineContract kMenuReadKeyContract = cased(kMenuReadKey, "fix_menu_read_key", kCtAllButEax, kCtEax, kReadKeyCases);

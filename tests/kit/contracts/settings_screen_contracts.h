#pragma once
// Contracts of the graphics library's, the front-end toolkit's and the controls' routines that the
// settings screens' tests (race options, key assignment) stand in for: what each keeps, answers and
// removes. Cases run where the routine has a path that needs no display, file or sound device.
#include "tests/kit/contract_fake.h"

// Music: fe_music_pump and fe_music_prebuffer keep every register but eax and answer nothing a
// caller uses; with the music held off they do nothing.
extern const RoutineContract kFeMusicPumpContract;
extern const RoutineContract kFeMusicPrebufferContract;
// Shapes: (image), (image, x, y), (image, x, y), stack arguments the caller removes; the callee-
// saved registers kept.
extern const RoutineContract kShapeDrawPlacedContract;
extern const RoutineContract kShapeDrawContract;
extern const RoutineContract kShapeDrawAndPlaceContract;
// Drawing targets and presenting: gfx_begin (Bitmap), gfx_begin_back, gfx_present, gfx_vblank_sync.
extern const RoutineContract kGfxBeginContract;
extern const RoutineContract kGfxBeginBackContract;
extern const RoutineContract kGfxPresentContract;
extern const RoutineContract kGfxVblankSyncContract;
// Bitmaps: bmp_create (width, height, 0) answers the Bitmap in eax; bmp_destroy (Bitmap).
extern const RoutineContract kBmpCreateContract;
extern const RoutineContract kBmpDestroyContract;
// Memory: mem_free (data pointer), eax, ecx and edx not kept.
extern const RoutineContract kMemFreeContract;
// Palettes: pal_set_entries_6bit (first, count, triplets); pal_free_inverse_cube, which with no
// cube in force does nothing (ecx and edx kept); fe_fade_in (ax first, dx count, ebx palette)
// answers 1, fe_fade_out (ax first, dx count); fe_clear_screens.
extern const RoutineContract kPalSetEntries6bitContract;
extern const RoutineContract kPalFreeInverseCubeContract;
extern const RoutineContract kFeFadeInContract;
extern const RoutineContract kFeFadeOutContract;
extern const RoutineContract kFeClearScreensContract;
// Files: fe_load_shape_file and fe_load_file (eax name) answer the loaded block in eax and keep
// every other register.
extern const RoutineContract kFeLoadShapeFileContract;
extern const RoutineContract kFeLoadFileContract;
// Text: text_init_colours (every register but eax kept); text_draw_shadowed (eax text, edx x,
// ebx y; ebx, ecx, esi, edi, ebp kept); text_draw_direct (eax text, edx x, ebx y; ecx, esi, edi,
// ebp kept).
extern const RoutineContract kTextInitColoursContract;
extern const RoutineContract kTextDrawShadowedContract;
extern const RoutineContract kTextDrawDirectContract;
// The pointer: fe_cursor_draw (every register but eax kept); fe_pointer_poll answers the poll
// routine's buttons in eax (a case: the mouse where it was last drawn, so no cursor is redrawn);
// fe_click_feedback answers the new 12000-tick deadline in eax.
extern const RoutineContract kFeCursorDrawContract;
extern const RoutineContract kFePointerPollContract;
extern const RoutineContract kFeClickFeedbackContract;
// joy_calibration_screen (eax 1 from the key assignment screen): without a joystick it returns at
// once; every register but eax kept.
extern const RoutineContract kJoyCalibrationScreenContract;

// Answer helpers.
// The 20-tick wait (the tick counter moved on by 20, as the tick thread does meanwhile), then the
// deadline 12000 ticks on, in eax.
void fe_click_feedback_answer(GuestCpuState& c);
void fe_fade_in_answer(GuestCpuState& c);         // eax = 1, the cube built
void fe_cursor_draw_answer(GuestCpuState& c);     // the pointer-visible word set
// The shape's pixels taken: the position (x, y) recorded in its header.
void shape_draw_and_place_answer(GuestCpuState& c);

// The input mutex around the key ring: thread_lock_mutex and thread_unlock_mutex (handle), the
// callee-saved registers kept.
extern const RoutineContract kThreadLockMutexContract;
extern const RoutineContract kThreadUnlockMutexContract;
// mouse_move_cursor (x, y): moves the system cursor; the callee-saved registers kept.
extern const RoutineContract kMouseMoveCursorContract;
// link_sync_race_settings: outside linked play (link mode word 0) it returns at once; every
// register but eax kept.
extern const RoutineContract kLinkSyncRaceSettingsContract;
// Of the joystick calibration screen: gfx_set_clip (left, right, top, bottom) and shape_draw_keyed
// (image, x, y), the callee-saved registers kept; fe_disk_has_space (eax bytes) answers 1 when
// the current drive has room, 0 also when the drive cannot be asked.
extern const RoutineContract kGfxSetClipContract;
extern const RoutineContract kShapeDrawKeyedContract;
extern const RoutineContract kFeDiskHasSpaceContract;

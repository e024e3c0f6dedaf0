#pragma once
// Contracts of the front-end toolkit's routines that other components' tests stand in for: the
// fades, the pointer, the loaders, the front end's music and speech and its sounds. They keep every
// register but eax unless the contract says otherwise; each case runs the real routine with its own
// callees stood in for, or with the switch that makes it do nothing set.
#include "tests/kit/contract_fake.h"

// fe_play_sound: eax = the effect; with the front end's sound off it plays nothing, answers
// nothing and keeps every register but eax. A fake without an answer stands in for it.
extern const RoutineContract kFePlaySoundContract;

// Fades: fe_fade_in (ax first, dx count, ebx palette) answers in eax whether the inverse colour
// cube was built again (1) or not (0); fe_fade_out (ax first, dx count); both keep ebx, ecx, esi,
// edi and ebp. fe_clear_screens clears both pages.
extern const RoutineContract kFeFadeInContract;
extern const RoutineContract kFeFadeOutContract;
extern const RoutineContract kFeClearScreensContract;

// The pointer: fe_cursor_draw sets the pointer-visible word; fe_click_feedback shows the pressed
// cursor for 20 ticks, then answers the new idle deadline (12000 ticks on) in eax;
// fe_pointer_poll answers the poll routine's buttons in eax; fe_mouse_set_position (ax x, dx y)
// sets the mouse words and the remembered position.
extern const RoutineContract kFeCursorDrawContract;
extern const RoutineContract kFeCursorEraseContract;  // the pointer taken off the screen; no answer
extern const RoutineContract kFeClickFeedbackContract;
extern const RoutineContract kFePointerPollContract;
extern const RoutineContract kFeMouseSetPositionContract;

// Files: fe_load_file and fe_load_shape_file (eax name, in the art folder) answer the loaded block
// in eax; fe_disk_has_space (eax bytes) answers 1 when the current drive has room, 0 also when the
// drive cannot be asked.
extern const RoutineContract kFeLoadFileContract;
extern const RoutineContract kFeLoadShapeFileContract;
extern const RoutineContract kFeDiskHasSpaceContract;

// Music: with the music held off (the remote flag set) they do nothing.
extern const RoutineContract kFeMusicPumpContract;
extern const RoutineContract kFeMusicPrebufferContract;
extern const RoutineContract kFeMusicFadeOutContract;
extern const RoutineContract kFeMusicCloseContract;
// Speech (eax the clip's name for fe_speech_play): with the sound off nothing is queued.
extern const RoutineContract kFeSpeechPlayContract;
extern const RoutineContract kFeSpeechStartContract;
extern const RoutineContract kFeSpeechStopContract;
extern const RoutineContract kFeSpeechFreeContract;

// Answers.
void fe_fade_in_answer(GuestCpuState& c);             // eax = 1, the cube built
void fe_cursor_draw_answer(GuestCpuState& c);         // the pointer-visible word 1
// The idle deadline 12000 ticks after the tick counter as it stands (after the 20-tick wait,
// which the tick thread's ticks fill), in eax.
void fe_click_feedback_answer(GuestCpuState& c);
void fe_pointer_poll_answer(GuestCpuState& c);        // eax = the poll slot's answer
void fe_mouse_set_position_answer(GuestCpuState& c);  // the mouse words and the remembered position

// fix_menu_read_key: no arguments; answers the key held in eax (0 none); every other register kept.
extern const RoutineContract kMenuReadKeyContract;

// The on-screen text entries: eax = the buffer (edited in place), edx = the most characters,
// ebx = x, ecx = y; answer ax non-zero when accepted with Enter, 0 when left with Esc; ebx, esi,
// edi and ebp kept. fix_text_entry_edit (in the place of text_entry_run) and
// text_entry_modem_field take one 16-bit stack argument, the character-set flag, and remove it;
// text_entry_phone_number takes none.
extern const RoutineContract kTextEntryRunContract;
extern const RoutineContract kTextEntryModemFieldContract;
extern const RoutineContract kTextEntryPhoneNumberContract;

// Popups: menu_popup_message (eax text, edx time-out in ticks or -1: drawn, left on the screen and
// back at once) answers edx = -1 after a popup left at once, else 0 once the time-out, a key or a
// click ended it (the mouse-button word cleared on the way); ebx, ecx, esi, edi and ebp kept.
// menu_popup_choose (eax question) answers eax = 1 for the left answer (yes), 0 for the right one
// (no); every other register but eax kept.
extern const RoutineContract kMenuPopupMessageContract;
extern const RoutineContract kMenuPopupChooseContract;
void menu_popup_message_answer(GuestCpuState& c);  // as the popup leaves edx and the mouse buttons
// The screen helpers, register arguments, every register but eax kept unless said:
// fe_palette_clear (eax = 768-byte palette) zeroes it; fe_palette_load (eax palette, edx first
// entry, ebx count, ecx source; stack: the source kind, removed by the routine) copies the entries
// (esi, edi and ebp kept); fe_pointer_hide hides a visible pointer through the MouseRoutines slots;
// fe_pointer_wake shows the pointer again when the mouse moved or a button is held;
// fe_mouse_note_position remembers the mouse position; fe_mouse_in_rect (eax left, edx right, ebx
// top, ecx bottom) answers 1 when the cursor is inside, else 0 (ecx, esi, edi and ebp kept).
extern const RoutineContract kFePaletteClearContract;
extern const RoutineContract kFePaletteLoadContract;
extern const RoutineContract kFePointerHideContract;
extern const RoutineContract kFePointerWakeContract;
extern const RoutineContract kFeMouseNotePositionContract;
extern const RoutineContract kFeMouseInRectContract;
void fe_mouse_in_rect_answer(GuestCpuState& c);  // eax = the cursor words inside the rectangle

// More of the toolkit, every register but eax kept: fe_sounds_load and fe_sounds_free (with the
// sound off they register and free no bank); fe_blank_screen clears and presents the back buffer
// under a hidden pointer; fe_cursor_load (ax: 0 the menu cursors, else the race ones) loads the
// cursor file and builds the cursor bitmaps; menu_popup_draw (eax = message) draws the message box
// on the screen (menu_popup_choose: above).
extern const RoutineContract kFeSoundsLoadContract;
extern const RoutineContract kFeSoundsFreeContract;
extern const RoutineContract kFeBlankScreenContract;
extern const RoutineContract kFeCursorLoadContract;
extern const RoutineContract kMenuPopupDrawContract;
void menu_popup_choose_answer(GuestCpuState& c, uint32_t left);  // eax = 1 for the left answer
// menu_popup_text: eax = the text buffer (the player's name); the entry box drawn over the screen,
// the text edited there and the screen put back; eax = 1 when accepted with Enter (the eight code
// flag bytes cleared then), 0 when left with Esc; every other register kept.
extern const RoutineContract kMenuPopupTextContract;
void menu_popup_text_answer(GuestCpuState& c, uint32_t accepted);
// fe_music_start (eax = the music file's name; in the table the menu music fix's hook fix_music_start
// holds its address): with the music held off (the remote flag set) it
// does nothing; every register but eax kept.
extern const RoutineContract kFeMusicStartContract;

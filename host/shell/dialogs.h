#pragma once
// The program's dialogs as the shell uses them: the message dialog (titled "Torvo: Pelvar",
// pausing the game while it is open), the stop dialog for the game's message boxes, the folder
// picker for the game folder, and About.
#include <cstdint>
#include <string>

#include "platform/dialog.h"

// The program's window once it exists (dialogs pause the game only then).
void host_dialogs_set_window(void* window);
// The owner of the program's dialogs: the program's window once it exists, else none.
void* host_dialog_owner();
// The crash filter asks for dialogs that leave the pause alone.
void host_dialogs_set_no_pause(bool no_pause);

// The index of the button chosen; Enter chooses the first, Escape and closing the cancel index.
int32_t host_message_dialog(void* owner, int32_t icon, const char* text, const char* const* labels, int32_t count,
                            int32_t cancel_index);
// A failure or notice with the single button "OK".
void host_message_ok(void* owner, int32_t icon, const char* text);

// The game's MessageBoxA: explains a stop on a missing file or a fatal message; answers 1 (OK).
uint32_t host_stop_dialog(const char* caption, const char* text);
// Whether the game has shown a message box (the exit handler then shows no start-failure dialog).
bool host_game_message_shown();
// The game's latest stop message (a message box whose caption holds "Abort"), empty when none.
std::string host_game_stop_text();
// A fatal stop's dialog has told the player why the game ends (no start-failure dialog follows).
void host_stop_reported_set();
bool host_stop_reported();

// The folder picker for the game folder; true with the folder (at most 259 bytes) in `out`.
bool host_folder_picker(const char* start, char* out, size_t size);

void host_about_dialog();

// Queues the answers of an unattended run: a comma-separated list of button indexes (0 the first
// button) that answer the program's next dialogs in turn, as a player would click them. Anything
// that is not such a list queues nothing. Any list given (not empty) makes the run unattended: once
// its answers are used up, each message dialog takes its cancel answer, About closes and the folder
// picker is cancelled, so that no dialog waits for a player. Start-up reads it from
// KVRPV_DIALOG_ANSWERS.
void host_dialog_answers_queue(const char* list);

extern const char kHostLicenceText[];

void host_dialogs_reset();  // tests

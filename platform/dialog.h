#pragma once
// The program's dialogs: one message dialog with an icon and up to three buttons, the system's
// folder picker, and About. Each runs modally on the calling thread.
//
// Answers can be scripted (tests, automation): a queued answer dismisses the next dialog with it.
// Without a queued answer the headless backend answers the cancel index at once; the Windows
// backend does the same in an unattended run, and otherwise shows the dialog and waits for the
// player.
#include <cstddef>
#include <cstdint>

enum PlatformDialogIcon : int32_t {
  kPlatformIconInformation = 0,
  kPlatformIconWarning = 1,
  kPlatformIconError = 2,
};

constexpr int32_t kPlatformDialogButtons = 3;
constexpr size_t kPlatformFolderBytes = 260;  // a chosen folder: at most 259 bytes and a zero

struct PlatformMessageDialog {
  void* owner;                 // native window to centre over (when visible), or nullptr
  int32_t icon;                // PlatformDialogIcon
  const char* title;           // UTF-8
  const char* text;            // UTF-8, lines broken by LF
  const char* labels[kPlatformDialogButtons];
  int32_t count;               // 1..3
  int32_t cancel_index;        // answered for Escape and for closing the dialog
};

// The index of the button chosen (Enter chooses 0); the cancel index when no dialog can be made.
int32_t platform_message_dialog(const PlatformMessageDialog& dialog);

// The folder picker, opened at `start` when it names a folder (may be nullptr). True with the
// chosen folder's path (UTF-8) in `out`; false when cancelled or when no picker can be made.
bool platform_folder_picker(const char* start, const char* title, const char* ok_label, char* out, size_t size);

// The About dialog, with the program's licence texts.
void platform_about_dialog(void* owner, const char* title, const char* licences);

// Called with every message dialog before it is shown (tests read what the player would see).
using PlatformDialogObserver = void (*)(const PlatformMessageDialog& dialog);

// Scripted answers, used first in first out: platform_dialog_script_answer (a button index for the
// next message dialog), platform_dialog_script_folder (a folder, nullptr: cancel, for the next
// picker), platform_dialog_script_unattended (no player: each dialog with no answer queued takes
// its cancel answer), platform_dialog_script_clear and platform_dialog_set_observer, in
// dialog_script.h.

#include "platform/dialog_script.h"

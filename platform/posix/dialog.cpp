// Headless dialogs: they show nothing, tell the observer, and answer from the script or with the
// cancel index (the folder picker: cancelled).
#include "platform/dialog.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

int32_t platform_message_dialog(const PlatformMessageDialog& dialog) {
  int32_t answer = dialog_script_unattended_answer(dialog.cancel_index).value_or(dialog.cancel_index);
  if (PlatformDialogObserver observer = dialog_script_observer()) observer(dialog);
  if (answer < 0 || answer >= dialog.count) answer = dialog.cancel_index;
  // Without a screen the player reads the dialog on the terminal: its text, the buttons it offers
  // and the one taken.
  std::string buttons;
  for (int32_t i = 0; i < dialog.count && i < kPlatformDialogButtons; ++i) {
    if (i) buttons += " | ";
    buttons += dialog.labels[i] ? dialog.labels[i] : "";
  }
  std::fprintf(stderr, "[dialog: %s]\n%s\n[buttons: %s]\n[answer: %s]\n", dialog.title ? dialog.title : "",
               dialog.text ? dialog.text : "", buttons.c_str(),
               answer >= 0 && answer < dialog.count ? dialog.labels[answer] : "");
  return answer;
}

bool platform_folder_picker(const char*, const char* title, const char*, char* out, size_t size) {
  std::optional<std::optional<std::string>> scripted = dialog_script_next_folder();
  if (!scripted) {
    // This build has no picker of its own: say so, rather than end without a word.
    std::fprintf(stderr,
                 "[folder picker: %s]\nThis build has no folder picker; start it again with the game folder as "
                 "its argument.\n[answer: cancelled]\n",
                 title ? title : "");
    return false;
  }
  const std::optional<std::string>& folder = *scripted;
  if (!folder || size == 0 || folder->size() >= size) return false;
  std::memcpy(out, folder->c_str(), folder->size() + 1);
  return true;
}

// A queued answer closes About as it closes any dialog.
void platform_about_dialog(void*, const char*, const char*) { dialog_script_next_answer(); }

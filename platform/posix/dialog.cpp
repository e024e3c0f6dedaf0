// Headless dialogs: they show nothing, tell the observer, and answer from the script or with the
// cancel index (the folder picker: cancelled).
#include "platform/dialog.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace {

std::mutex g_lock;
std::deque<int32_t> g_answers;
std::deque<std::optional<std::string>> g_folders;
PlatformDialogObserver g_observer = nullptr;

}  // namespace

int32_t platform_message_dialog(const PlatformMessageDialog& dialog) {
  PlatformDialogObserver observer;
  int32_t answer = dialog.cancel_index;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    observer = g_observer;
    if (!g_answers.empty()) {
      answer = g_answers.front();
      g_answers.pop_front();
    }
  }
  if (observer) observer(dialog);
  if (answer < 0 || answer >= dialog.count) answer = dialog.cancel_index;
  // Without a screen the player reads the dialog on the terminal.
  std::fprintf(stderr, "[dialog: %s]\n%s\n[answer: %s]\n", dialog.title ? dialog.title : "",
               dialog.text ? dialog.text : "", answer >= 0 && answer < dialog.count ? dialog.labels[answer] : "");
  return answer;
}

bool platform_folder_picker(const char*, const char*, const char*, char* out, size_t size) {
  std::optional<std::string> folder;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_folders.empty()) return false;
    folder = g_folders.front();
    g_folders.pop_front();
  }
  if (!folder || size == 0 || folder->size() >= size) return false;
  std::memcpy(out, folder->c_str(), folder->size() + 1);
  return true;
}

void platform_about_dialog(void*, const char*, const char*) {}

void platform_dialog_script_answer(int32_t index) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_answers.push_back(index);
}

void platform_dialog_script_folder(const char* folder) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_folders.push_back(folder ? std::optional<std::string>(folder) : std::nullopt);
}

void platform_dialog_script_clear() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_answers.clear();
  g_folders.clear();
}

void platform_dialog_set_observer(PlatformDialogObserver observer) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_observer = observer;
}

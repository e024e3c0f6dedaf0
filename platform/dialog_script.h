#pragma once
// The dialogs' answer script and observer, kept the same way by both dialog backends.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dialog.h"

struct DialogScript {
  std::mutex lock;
  std::deque<int32_t> answers;
  std::deque<std::optional<std::string>> folders;
  PlatformDialogObserver observer = nullptr;
  bool unattended = false;  // no player: a dialog with no answer queued takes its cancel answer
};

inline DialogScript& dialog_script() {
  static DialogScript script;
  return script;
}

inline std::optional<int32_t> dialog_script_next_answer() {
  DialogScript& s = dialog_script();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.answers.empty()) return std::nullopt;
  int32_t a = s.answers.front();
  s.answers.pop_front();
  return a;
}

// The answer a message dialog takes without a player: the queued one, else in an unattended run
// `cancel_index` (its cancel or close button). nullopt: the player answers.
inline std::optional<int32_t> dialog_script_unattended_answer(int32_t cancel_index) {
  if (std::optional<int32_t> queued = dialog_script_next_answer()) return queued;
  DialogScript& s = dialog_script();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.unattended) return cancel_index;
  return std::nullopt;
}

inline bool dialog_script_unattended() {
  DialogScript& s = dialog_script();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.unattended;
}

// nullopt when no folder is queued; a queued cancel is an empty inner optional.
inline std::optional<std::optional<std::string>> dialog_script_next_folder() {
  DialogScript& s = dialog_script();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.folders.empty()) return std::nullopt;
  std::optional<std::string> f = s.folders.front();
  s.folders.pop_front();
  return f;
}

inline PlatformDialogObserver dialog_script_observer() {
  DialogScript& s = dialog_script();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.observer;
}

inline void platform_dialog_script_answer(int32_t index) {
  DialogScript& s = dialog_script();
  std::lock_guard<std::mutex> hold(s.lock);
  s.answers.push_back(index);
}

inline void platform_dialog_script_folder(const char* folder) {
  DialogScript& s = dialog_script();
  std::lock_guard<std::mutex> hold(s.lock);
  s.folders.push_back(folder ? std::optional<std::string>(folder) : std::nullopt);
}

// An unattended run: once its queued answers are used up, every message dialog takes its cancel
// answer, About closes and the folder picker counts as cancelled; no dialog waits for a player.
inline void platform_dialog_script_unattended() {
  DialogScript& s = dialog_script();
  std::lock_guard<std::mutex> hold(s.lock);
  s.unattended = true;
}

// Forgets the queued answers and folders and the unattended mark.
inline void platform_dialog_script_clear() {
  DialogScript& s = dialog_script();
  std::lock_guard<std::mutex> hold(s.lock);
  s.answers.clear();
  s.folders.clear();
  s.unattended = false;
}

inline void platform_dialog_set_observer(PlatformDialogObserver observer) {
  DialogScript& s = dialog_script();
  std::lock_guard<std::mutex> hold(s.lock);
  s.observer = observer;
}

#include "host/shell/dialogs.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <iterator>
#include <string>

#include "host/runtime/log.h"
#include "host/shell/game_copy.h"
#include "host/shell/game_folder_choice.h"
#include "host/config/host_folders.h"
#include "host/shell/host_pause.h"
#include "platform/dialog_script.h"

namespace {

void* g_window = nullptr;
bool g_no_pause = false;
bool g_game_message_shown = false;
std::atomic<bool> g_stop_reported{false};
std::mutex g_stop_text_lock;
std::string g_stop_text;

constexpr size_t kStopTextBytes = 4096;

// Pauses the game for a dialog's life while the program's window exists. Error dialogs do not:
// each comes before the end of the run (a start that cannot go on, a stop, a crash), so the
// window's title must not promise a game that goes on after "(paused)".
class DialogPause {
 public:
  explicit DialogPause(int32_t icon = kPlatformIconInformation)
      : active_(g_window != nullptr && !g_no_pause && icon != kPlatformIconError) {
    if (active_) host_pause_add(kPauseDialog);
  }
  ~DialogPause() {
    if (active_) host_pause_remove(kPauseDialog);
  }
  DialogPause(const DialogPause&) = delete;
  DialogPause& operator=(const DialogPause&) = delete;

 private:
  bool active_;
};

// Every dialog leaves its text and the answer in the log: a run that ends at a question (the
// player quits) still shows why, and an unattended run shows what it was asked.
void dialogs_log_answer(const PlatformMessageDialog& d, int32_t answer) {
  static const char* const kIconNames[] = {"information", "warning", "error"};
  const char* icon = d.icon >= 0 && d.icon <= 2 ? kIconNames[d.icon] : "message";
  std::string flat;
  for (const char* p = d.text; *p; ++p) {
    if (*p == '\r') continue;
    if (*p == '\n') {
      flat += " | ";
    } else {
      flat += *p;
    }
  }
  host_log("dialog (%s): %s", icon, flat.c_str());
  const char* label = answer >= 0 && answer < d.count ? d.labels[answer] : "(closed)";
  host_log("dialog answer: %s", label);
}

}  // namespace

const char kHostLicenceText[] =
    "kvrpv 1.6.0 runs your own copy of Torvo: Pelvar. It contains no part of the game: the game's files "
    "come from your copy.\n\n"
    "The Windows program is built with the GNU compiler collection and the MinGW-w64 tool chain and includes "
    "their run-time libraries:\n\n"
    "- the GCC run-time libraries (libgcc, libstdc++), under the GNU General Public License version 3 with the "
    "GCC Runtime Library Exception, which allows them in programs under any licence;\n\n"
    "- the MinGW-w64 run-time and winpthreads, under the MIT licence and the Zope Public License: Permission is "
    "hereby granted, free of charge, to any person obtaining a copy of this software and associated documentation "
    "files, to deal in the Software without restriction, including without limitation the rights to use, copy, "
    "modify, merge, publish, distribute, sublicense, and/or sell copies of the Software, subject to the condition "
    "that the copyright notices and this permission notice are included in all copies or substantial portions of "
    "the Software. THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND.\n";

void host_dialogs_set_window(void* window) { g_window = window; }
void host_dialogs_set_no_pause(bool no_pause) { g_no_pause = no_pause; }
void* host_dialog_owner() { return g_window; }

int32_t host_message_dialog(void* owner, int32_t icon, const char* text, const char* const* labels, int32_t count,
                            int32_t cancel_index) {
  PlatformMessageDialog d{};
  d.owner = owner;
  d.icon = icon;
  d.title = "Torvo: Pelvar";
  d.text = text ? text : "";
  if (count < 1) count = 1;
  if (count > kPlatformDialogButtons) count = kPlatformDialogButtons;
  for (int32_t i = 0; i < count; ++i) d.labels[i] = labels[i];
  d.count = count;
  d.cancel_index = cancel_index;
  int32_t answer;
  {
    DialogPause pause(icon);
    answer = platform_message_dialog(d);
  }
  dialogs_log_answer(d, answer);
  return answer;
}

void host_message_ok(void* owner, int32_t icon, const char* text) {
  const char* ok[] = {"OK"};
  host_message_dialog(owner, icon, text, ok, 1, 0);
}

uint32_t host_stop_dialog(const char* caption, const char* text) {
  g_game_message_shown = true;
  const char* message = text ? text : "";
  char explained[kStopTextBytes];
  if (game_copy_explain_stop(message, host_game_folder(), explained, sizeof explained)) {
    std::string shown = std::string(explained) + "\n\nThe log has the details:\n    " +
                        host_path_join(host_user_folder(), "kvrpv.log");
    host_message_ok(g_window, kPlatformIconError, shown.c_str());
  } else if (caption && std::strstr(caption, "Abort")) {
    {
      std::lock_guard<std::mutex> hold(g_stop_text_lock);
      g_stop_text = message;
    }
    std::string stop = std::string("The game stopped with this message:\n\n    ") + message +
                       "\n\nYour copy of the game:\n    " + host_game_folder() + "\n\nThe log has the details:\n    " +
                       host_path_join(host_user_folder(), "kvrpv.log");
    host_message_ok(g_window, kPlatformIconError, stop.c_str());
  } else {
    host_message_ok(g_window, kPlatformIconInformation, message);
  }
  return 1;
}

bool host_game_message_shown() { return g_game_message_shown; }

std::string host_game_stop_text() {
  std::lock_guard<std::mutex> hold(g_stop_text_lock);
  return g_stop_text;
}

void host_stop_reported_set() { g_stop_reported.store(true); }
bool host_stop_reported() { return g_stop_reported.load(); }

bool host_folder_picker(const char* start, char* out, size_t size) {
  // GAMEDATA is not asked for: the check knows no file of it, and many copies have none.
  bool picked = platform_folder_picker(start, "The folder with KVR_WIN.EXE, FRONTEND and SIMDATA", "Use this folder",
                                       out, size);
  host_log("folder picker: %s", picked ? out : "cancelled");
  return picked;
}

void host_about_dialog() {
  DialogPause pause;
  platform_about_dialog(g_window, "About Torvo: Pelvar v1.6.0", kHostLicenceText);
}

void host_dialog_answers_queue(const char* list) {
  if (!list || !*list) return;
  // Whoever gave the list is not there to answer what it does not: once it is used up, each
  // dialog takes its cancel answer, as a player who closes it would.
  platform_dialog_script_unattended();
  int32_t answers[kPlatformDialogButtons * 8];
  int32_t count = 0;
  bool listed = false;
  for (const char* p = list;;) {
    if (*p < '0' || *p >= '0' + kPlatformDialogButtons || count == static_cast<int32_t>(std::size(answers))) break;
    answers[count++] = *p++ - '0';
    if (*p == 0) {
      listed = true;
      break;
    }
    if (*p++ != ',') break;
  }
  if (!listed) {
    host_log("dialog answers: \"%s\" is not a list of button indexes; each dialog takes its cancel answer", list);
    return;
  }
  for (int32_t i = 0; i < count; ++i) platform_dialog_script_answer(answers[i]);
}

void host_dialogs_reset() {
  g_window = nullptr;
  g_no_pause = false;
  g_game_message_shown = false;
  g_stop_reported.store(false);
  std::lock_guard<std::mutex> hold(g_stop_text_lock);
  g_stop_text.clear();
}

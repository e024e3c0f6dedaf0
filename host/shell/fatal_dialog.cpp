/*
 * Builds and shows the error dialog for a fatal stop. The raw message is searched for known words
 * to find a plain explanation, then joined with the guest address, the game's own last message,
 * the game folder and the log path. Building the text is separate from showing it: the text
 * function works from its arguments alone, while the showing function collects the current values
 * from the shell.
 */
#include "host/shell/fatal_dialog.h"

#include <cstdio>
#include <cstring>

#include "host/config/host_folders.h"
#include "host/shell/dialogs.h"
#include "host/shell/game_folder_choice.h"

namespace {

// A plain sentence for the kinds of stop the player can act on, found by a word of the message.
struct FatalReasonText {
  const char* word;
  const char* explanation;
};
// Order matters: the first entry whose word occurs in the message wins, so a message holding both
// "damaged" and "cannot be read" gets the "damaged" text. The search is case-sensitive, and
// rewording a stop message elsewhere can lose its explanation.
constexpr FatalReasonText kFatalReasons[] = {
    {"unmapped address", "The game's code went to a place this program has no routine for: that part of the "
                         "game is not built into this version yet, or the program file is not the release it expects."},
    {"no recompiled function", "The game's code went to a place this program has no routine for: that part of the "
                               "game is not built into this version yet, or the program file is not the release it "
                               "expects."},
    {"empty stub", "The game called a system function this program does not provide yet."},
    {"not implemented", "The game's code used a processor instruction this program does not provide yet."},
    {"trap at", "The game's code met a processor fault (such as a division by zero)."},
    {"damaged", "A file of your copy of the game is damaged or is not the one this release has."},
    {"refused", "A file of your copy of the game is damaged or is not the one this release has."},
    {"cannot be read", "A file the game needs is there but cannot be read: a folder stands in its place, or this "
                       "user may not read it. It is left as it is; mend it or move it away."},
    {"exhausted", "The program ran out of room for the game."},
    {"table full", "The program ran out of room for the game."},
    {"out of memory", "The program ran out of memory for the game."},
    {"cannot allocate", "The program ran out of memory for the game."},
};

const char* fatal_explanation(const char* message) {
  for (const FatalReasonText& r : kFatalReasons) {
    if (std::strstr(message, r.word)) return r.explanation;
  }
  return nullptr;
}

}  // namespace

std::string host_fatal_dialog_text(const char* message, uint32_t address, const std::string& game_text,
                                   const std::string& game_folder, const std::string& log_path) {
  std::string text = "The game had to be stopped:\n\n    ";
  text += message && *message ? message : "(no reason given)";
  text += "\n\n";
  // The null test guards strstr, which needs a real string. An empty message passes it but
  // contains none of the words, so it gets no explanation either.
  if (const char* why = message ? fatal_explanation(message) : nullptr) {
    text += why;
    text += "\n\n";
  }
  if (address != 0) {
    char where[96];
    std::snprintf(where, sizeof where, "It happened in a call that returns to the game's code at %08x.\n\n", address);
    text += where;
  }
  if (!game_text.empty()) text += "The game's own message before it stopped:\n    " + game_text + "\n\n";
  if (!game_folder.empty()) text += "Your copy of the game:\n    " + game_folder + "\n\n";
  text += "The log has the details:\n    " + log_path;
  return text;
}

void host_fatal_dialog(const char* message, uint32_t address) {
  // Set before the dialog opens, so the stop already counts as reported while the player is still
  // reading, and no start-failure dialog follows it.
  host_stop_reported_set();
  std::string text = host_fatal_dialog_text(message, address, host_game_stop_text(), host_game_folder(),
                                            host_path_join(host_user_folder(), "kvrpv.log"));
  host_message_ok(host_dialog_owner(), kPlatformIconError, text.c_str());
}

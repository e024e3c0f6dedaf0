/*
 * Settles which folder the game is started from, asking the player when no candidate passes the
 * folder check or when the content turns out damaged. The first complete candidate is taken;
 * failing that, the first that looks like a copy is offered with its problems, and otherwise the
 * player is asked to pick. offer() turns a report into a dialog and an answer, and pick() repeats
 * picker, check and offer until a folder is accepted or the player quits. The report travels with
 * the folder, so the content check and its record work on the folder finally chosen.
 */
#include "host/shell/game_folder_choice.h"

#include <memory>
#include <vector>

#include "host/runtime/log.h"
#include "host/shell/dialogs.h"
#include "host/shell/startup_stage.h"
#include "host/config/host_folders.h"
#include "host/config/host_settings.h"
#include "platform/file.h"

namespace {

constexpr size_t kDialogTextBytes = 16384;
const char kLabelChooseAnother[] = "Choose another folder...";
const char kLabelStartAnyway[] = "Start anyway";
const char kLabelQuit[] = "Quit";

enum class Answer { kAccept, kChoose, kQuit };

// Every dialog that reports a problem of the copy ends by naming the log, which lists every file.
std::string log_named() { return "\n\nThe log has the details:\n    " + host_path_join(host_user_folder(), "kvrpv.log"); }

// Problems for which "Start anyway" is not offered. Missing data files, or a program of the right
// size with another digest, do not count as such.
bool serious(const GameCopyReport& r) {
  return r.status == kGameCopyProgramMissing || r.status == kGameCopyProgramOtherSize || r.folder_flags != 0;
}

// Offers a folder that failed its check, with its problem text.
Answer offer(const std::string& folder, const GameCopyReport& report, bool picker_mode) {
  std::vector<char> text(kDialogTextBytes);
  game_copy_problem_text(report, folder.c_str(), text.data(), text.size());
  std::string shown = text.data();
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  // picker_mode also withholds "Start anyway": it is set when the player is replacing a copy found
  // damaged.
  if (serious(report) || picker_mode) {
    shown += log_named();
    // The dialog's result is read as the index of the label, so the order here and the test on the
    // result belong together. A result other than 0 is taken as quitting.
    const char* labels[] = {kLabelChooseAnother, kLabelQuit};
    return host_message_dialog(nullptr, kPlatformIconWarning, shown.c_str(), labels, 2, 1) == 0 ? Answer::kChoose
                                                                                               : Answer::kQuit;
  }
  shown += "\n\nStarting it anyway may end in an error later in the game." + log_named();
  const char* labels[] = {kLabelChooseAnother, kLabelStartAnyway, kLabelQuit};
  int32_t r = host_message_dialog(nullptr, kPlatformIconWarning, shown.c_str(), labels, 3, 2);
  if (r == 0) return Answer::kChoose;
  if (r == 1) {
    host_log("game copy %s: started on the player's word", folder.c_str());
    return Answer::kAccept;
  }
  return Answer::kQuit;
}

// The picker, first at `start`, until a folder is accepted (true) or the player quits.
bool pick(std::string start, bool picker_mode, std::string* folder, GameCopyReport& report) {
  for (;;) {
    char picked[kPlatformFolderBytes] = {};
    if (!host_folder_picker(start.c_str(), picked, sizeof picked)) return false;
    std::string candidate = picked;
    if (game_copy_check_folder(candidate.c_str(), report) == 0) {
      *folder = candidate;
      return true;
    }
    switch (offer(candidate, report, picker_mode)) {
      case Answer::kAccept:
        *folder = candidate;
        return true;
      case Answer::kChoose:
        start = candidate;
        break;
      case Answer::kQuit:
        return false;
    }
  }
}

void count_entry(const char*, void* user) { ++*static_cast<int*>(user); }

// What is wrong with the folder named on the command line when it does not look like a copy of
// the game: the player typed it, so the question names it and says why it is not used.
std::string argument_problem(const std::string& folder) {
  // The cases run from no folder at all to a readable one with something in it. The last sentence
  // holds because the caller comes here only after the argument showed neither the program nor the
  // two folders.
  PlatformFileStatus status{};
  std::string why;
  if (!platform_file_stat(folder.c_str(), &status) || !status.exists) {
    why = "does not exist.";
  } else if (!status.is_folder) {
    why = "is a file, not a folder.";
  } else {
    int entries = 0;
    if (!platform_folder_list(folder.c_str(), count_entry, &entries)) {
      why = "cannot be read.";
    } else if (entries == 0) {
      why = "is empty.";
    } else {
      why = "holds neither KVR_WIN.EXE nor the FRONTEND and SIMDATA folders.";
    }
  }
  return "The folder given on the command line\n    " + folder + "\n" + why + "\n\n";
}

void remember(const std::string& folder) {
  host_settings().game = folder.substr(0, kSettingsGameChars);
  host_settings_write();
}

}  // namespace

// No separator is added after an existing one, whichever of the two kinds it is, and an empty
// folder gives the bare name instead of a path from the root.
std::string host_path_join(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  char last = folder.back();
  if (last == '/' || last == '\\') return folder + name;
  return folder + kPlatformPathSeparator + name;
}

bool host_choose_game_folder(const GameFolderCandidates& c, std::string* folder, GameCopyReport& report) {
  std::vector<std::string> candidates = {c.argument, c.remembered, c.program, host_path_join(c.program, "GAME")};
  // One report per candidate, under the same index, as the second pass needs them again. They
  // start zeroed, and that of an empty candidate stays so.
  auto reports = std::make_unique<GameCopyReport[]>(candidates.size());
  bool found = false;
  // A complete copy later in the order wins over a faulty one before it, without a question.
  for (size_t i = 0; i < candidates.size() && !found; ++i) {
    if (candidates[i].empty()) continue;
    if (game_copy_check_folder(candidates[i].c_str(), reports[i]) == 0) {
      *folder = candidates[i];
      report = reports[i];
      found = true;
    }
  }

  if (!found) {
    size_t offered = candidates.size();
    for (size_t i = 0; i < candidates.size(); ++i) {
      // The test for an empty name is needed because the zeroed report of a skipped candidate
      // would pass as a copy.
      if (!candidates[i].empty() && game_copy_is_candidate(reports[i])) {
        offered = i;
        break;
      }
    }
    std::string start = c.program;
    if (offered < candidates.size()) {
      Answer a = offer(candidates[offered], reports[offered], false);
      if (a == Answer::kQuit) return false;
      if (a == Answer::kAccept) {
        *folder = candidates[offered];
        report = reports[offered];
      } else if (!pick(candidates[offered], false, folder, report)) {
        return false;
      }
    } else {
      const char* labels[] = {"Choose the folder...", kLabelQuit};
      std::string question = c.argument.empty() ? std::string() : argument_problem(c.argument);
      question +=
          "This program needs the files of your own copy of Torvo: Pelvar.\r\n\r\nChoose the folder that holds "
          "KVR_WIN.EXE together with the FRONTEND and SIMDATA folders (GAMEDATA too, if your copy has it): the "
          "game's CD or a complete copy of "
          "it. The choice is remembered.\r\n\r\n(This is not asked when those files are next to this program or in "
          "a folder named GAME next to it.)";
      if (host_message_dialog(nullptr, kPlatformIconInformation, question.c_str(), labels, 2, 1) != 0) {
        return false;
      }
      if (!pick(start, false, folder, report)) return false;
    }
    // Reached only when the player took part; a candidate that passed by itself leaves the
    // settings alone.
    remember(*folder);
  }

  host_startup_stage("content check");
  std::string record = host_path_join(host_user_folder(), "gamecopy.chk");
  // Runs again for a newly picked folder. It ends when nothing is damaged, when report.known is
  // set, or when the player starts anyway; quitting returns before the record is written.
  for (;;) {
    int32_t damaged = game_copy_check_content(folder->c_str(), record.c_str(), report);
    if (damaged == 0 || report.known) break;
    std::vector<char> text(kDialogTextBytes);
    game_copy_damaged_text(report, folder->c_str(), text.data(), text.size());
    std::string shown = std::string(text.data()) +
                        "\nStarting it anyway is possible; this is then not asked again for this copy." + log_named();
    const char* labels[] = {kLabelChooseAnother, kLabelStartAnyway, kLabelQuit};
    int32_t r = host_message_dialog(nullptr, kPlatformIconWarning, shown.c_str(), labels, 3, 2);
    if (r == 1) {
      host_log("game copy %s: started with damaged files on the player's word", folder->c_str());
      break;
    }
    if (r != 0) return false;
    if (!pick(*folder, true, folder, report)) return false;
    remember(*folder);
  }
  game_copy_record_write(record.c_str(), report);
  return true;
}

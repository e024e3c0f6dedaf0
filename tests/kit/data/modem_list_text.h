#pragma once
// Writes the modem list text file as the game reads it: entries, each an entry keyword line
// followed by key=value lines (name, initialisation command, dial prefix, serial speed), with
// optional comment and blank lines, indentation before the keys and CR LF line ends. The five
// keywords are the caller's (they are texts of the game's data).
#include <string>
#include <vector>

struct ModemListText {
  struct Keywords {
    std::string entry, name, init, dial, speed;
  };
  struct Entry {
    std::string name, init, dial, speed;  // an empty speed text leaves the speed line out
  };
  Keywords keys;
  std::vector<Entry> entries;
  bool comments = true;  // a comment line and a blank line before every entry
  bool indent = false;   // blanks and a tab before every key line
  bool crlf = false;

  std::string text() const;
};

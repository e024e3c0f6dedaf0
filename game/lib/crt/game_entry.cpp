// The run-time start-up: sets up the run-time's state and the argument vector from the command
// line, calls game_main with the argument count and vector, and exits with what it returns.
#include "game/flow/game_entry.h"

#include <string>
#include <vector>

#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/win32/process_calls.h"

namespace {
constexpr uint32_t kArgumentMax = 64;
constexpr uint32_t kArgumentRoom = 16;  // each word gets at least this many bytes (game_main
                                        // writes a 7-byte name over argv[0])

// Splits a command line as the run-time does: blanks separate words, double quotes group them.
std::vector<std::string> split_command_line(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size() && words.size() < kArgumentMax) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string w;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '"') quoted = !quoted;
      else w.push_back(line[i]);
      ++i;
    }
    words.push_back(w);
  }
  if (words.empty()) words.push_back(kGuestModuleFileName);
  return words;
}
}  // namespace

void game_entry(GuestCpuState& c) {
  crt_io_reset();
  uint32_t line = GetCommandLineA(0);
  std::vector<std::string> words = split_command_line(line ? crt_guest_text(line, 4096) : std::string());
  auto argc = static_cast<uint32_t>(words.size());
  uint32_t argv = guest_misc_alloc(4 * (argc + 1));
  for (uint32_t i = 0; i < argc; ++i) {
    auto length = static_cast<uint32_t>(words[i].size() + 1);
    uint32_t text = guest_misc_alloc(length < kArgumentRoom ? kArgumentRoom : length);
    for (uint32_t k = 0; k < (length < kArgumentRoom ? kArgumentRoom : length); ++k) guest_w8(text + k, 0);
    guest_write(text, words[i].c_str(), length);
    guest_w32(argv + 4 * i, text);
  }
  guest_w32(argv + 4 * argc, 0);
  guest_w32(kRtArgumentVector, argv);

  c.eax = argc;
  c.edx = argv;
  call(c, kGameMain, kGameEntry);
  call(c, kRtExit, kGameEntry);  // eax: game_main's result as the exit status
  ret(c);                               // only if exit came back
}

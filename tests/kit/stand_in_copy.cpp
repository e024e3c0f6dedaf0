/*
 * Writes a folder of placeholder data files with a program file among them, and finds and runs
 * another program, waiting for it to end. Running has one form for Windows and one for POSIX
 * systems; each hands the extra environment to the child and brings back its exit code.
 */
#include "tests/kit/stand_in_copy.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "host/shell/game_copy_reference.h"
#include "platform/process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

void stand_in_copy_write(const std::string& folder, const std::vector<uint8_t>& program) {
  fs::path root = fs::path(folder);
  for (const GameCopyReference& r : kGameCopyReferences) {
    fs::path file = root / fs::path(r.name);
    fs::create_directories(file.parent_path());
    { std::ofstream out(file, std::ios::binary | std::ios::trunc); }
    // The stream's own block has closed the file by now, and growing an empty file fills it with
    // zero bytes. Where the size is not known the file stays empty.
    if (r.known & kGameCopySizeKnown) fs::resize_file(file, r.size);
  }
  // Written after the list's files, so the given bytes win even if the list has an entry of this
  // name.
  std::ofstream out(root / "KVR_WIN.EXE", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(program.data()), static_cast<std::streamsize>(program.size()));
  if (!out) throw std::runtime_error("cannot write the stand-in program file in " + folder);
}

std::string program_beside_tests() {
  fs::path self = fs::path(platform_process_program_path());
#ifdef _WIN32
  fs::path program = self.parent_path() / "kvrpv.exe";
#else
  fs::path program = self.parent_path() / "kvrpv";
#endif
  std::error_code ec;
  return fs::is_regular_file(program, ec) ? program.string() : std::string();
}

#ifdef _WIN32
namespace {
// The length -1 makes n count the closing zero, which is dropped at the end: "abc" gives n = 4 and
// a final size of 3. A failed conversion gives an empty string.
std::wstring wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  w.resize(w.size() - 1);
  return w;
}
std::wstring quoted(const std::wstring& s) { return L"\"" + s + L"\""; }
}  // namespace

int program_run(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::pair<std::string, std::string>>& environment) {
  // The child gets no environment block of its own and inherits this process's, so the variables
  // must be set before it is created.
  for (const auto& [name, value] : environment) SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
  std::wstring line = quoted(wide(program));
  for (const std::string& a : arguments) line += L" " + quoted(wide(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  BOOL made = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  for (const auto& [name, value] : environment) SetEnvironmentVariableW(wide(name).c_str(), nullptr);
  if (!made) return -1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}
#else
int program_run(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::pair<std::string, std::string>>& environment) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // The "=" keeps longer names apart: a new PATH replaces the entry PATH=... but leaves
    // PATHEXT=... alone.
    for (const auto& kv : environment) replaced = replaced || entry.rfind(kv.first + "=", 0) == 0;
    if (!replaced) env_text.push_back(entry);
  }
  for (const auto& [name, value] : environment) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers lead into env_text's strings, so env_text must not change from here until the
  // spawn.
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by signal 9 gives 128 + 9 = 137, as shells report it.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}
#endif

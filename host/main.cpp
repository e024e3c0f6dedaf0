// Program entry. The start-up sequence grows here; for now it sets up the log and reports what
// the player's game folder lacks.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "host/runtime/log.h"

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : ".";
  struct stat st {};
  std::string exe = folder + "/KVR_WIN.EXE";
  if (stat(exe.c_str(), &st) != 0) {
    host_log("game copy: %s not found", exe.c_str());
    std::fprintf(stderr, "kvrpv needs your own copy of the game: KVR_WIN.EXE was not found in %s\n", folder.c_str());
    return 1;
  }
  host_log("game copy: %s found (%lld bytes); the program loader is not part of this build yet", exe.c_str(),
           static_cast<long long>(st.st_size));
  return 1;
}

// The movie's file from the name the game gives: checked before it becomes part of a path, so
// that no name reaches outside the program's VIDEO folder or names a device.
#include <cctype>
#include <cstring>

#include "devices/movie/movie_player.h"
#include "platform/file.h"

namespace {
constexpr size_t kMaxNameBytes = 79;
constexpr size_t kMaxProgramPath = 259;
constexpr size_t kMaxMoviePath = 323;

bool equal_folded(const char* a, size_t n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9 name devices on Windows whatever extension follows.
bool reserved_device(const char* name) {
  size_t n = std::strcspn(name, ".");
  while (n > 0 && name[n - 1] == ' ') --n;
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : kDevices) {
    if (equal_folded(name, n, device)) return true;
  }
  if (n == 4 && std::isdigit(static_cast<unsigned char>(name[3])) &&
      (equal_folded(name, 3, "COM") || equal_folded(name, 3, "LPT"))) {
    return true;
  }
  return false;
}
}  // namespace

bool movie_name_acceptable(const char* name) {
  if (!name) return false;
  size_t n = strnlen(name, kMaxNameBytes + 1);
  if (n == 0 || n > kMaxNameBytes) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (std::strchr("\\/:<>\"|?*", c)) return false;
  }
  if (std::strstr(name, "..")) return false;
  return !reserved_device(name);
}

std::string movie_path_for(const char* name, const std::string& program_path) {
  if (!movie_name_acceptable(name)) return {};
  if (program_path.empty() || program_path.size() > kMaxProgramPath) return {};
  size_t cut = program_path.find_last_of("\\/");
  if (cut == std::string::npos) return {};
  std::string path = program_path.substr(0, cut + 1);
  path += "VIDEO";
  path += kPlatformPathSeparator;
  path += name;
  path += ".mp4";
  if (path.size() > kMaxMoviePath) return {};
  return path;
}

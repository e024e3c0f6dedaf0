// Names that become file names in the save and replay folders. They come from the player and
// from saved files, so each is confined to its folder before any path is made of it.
#include <cstring>
#include <string>

#include "game/flow/flow_session.h"
#include "game/lib/crt/crt_format.h"
#include "host/win32/file_system.h"

bool flow_save_name_ok(uint32_t name, uint32_t max_chars) {
  const std::string text = crt_guest_text(name, max_chars + 1);
  if (text.empty() || text.size() > max_chars) return false;
  if (text.find("..") != std::string::npos) return false;
  for (unsigned char ch : text) {
    if (ch < 0x20 || ch == 0x7F || std::strchr("/\\:*?\"<>|", ch) != nullptr) return false;
  }
  std::string lower;
  for (unsigned char ch : text) lower.push_back(static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 0x20 : ch));
  return emu_path_host_safe(lower.c_str());
}

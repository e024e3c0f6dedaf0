// Saves that replace a file through a temporary copy. The game's own calls have no rename: the
// rename goes to the guest file system's user folder directly, where the file layer's writes land,
// so it stays inside that folder as every write does.
#include "game/flow/flow_file_replace.h"

#include <cstring>
#include <string>

#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "game/lib/crt/crt_format.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/win32/file_system.h"
#include "platform/file.h"

namespace {
bool user_target_of(uint32_t guest_name, char* host_path, size_t size) {
  const std::string text = crt_guest_text(guest_name, kEmuGuestPathSize - 1);
  char normalised[kEmuGuestPathSize];
  if (!emu_path_normalise(text.c_str(), normalised, sizeof normalised)) return false;
  return emu_path_user_target(normalised, host_path, size) != 0;
}
// The size of a file as the file layer opens it; 0xFFFFFFFF when it does not open.
uint32_t written_size(GuestCpuState& c, uint32_t name, uint32_t caller) {
  GuestFrame frame(c, 12);
  const uint32_t handle = frame.at(0), offset = frame.at(4), size = frame.at(8);
  guest_w32(handle, 0);
  guest_w32(size, 0);
  call_args(c, kFileTryOpen, caller, {name, handle, offset, size});
  const uint32_t h = guest_r32(handle);
  if (h == 0) return 0xFFFFFFFFu;
  call_args(c, kFileClose, caller, {h});
  return guest_r32(size);
}
}  // namespace

bool flow_temporary_name(uint32_t name, uint32_t out, uint32_t out_bytes) {
  const std::string text = crt_guest_text(name, out_bytes);
  if (text.size() + kFlowTemporarySuffixBytes + 1 > out_bytes) return false;
  const std::string temporary = text + kFlowTemporarySuffix;
  guest_write(out, temporary.c_str(), static_cast<uint32_t>(temporary.size() + 1));
  return true;
}

bool flow_file_rename_over(uint32_t from, uint32_t to) {
  char host_from[kEmuHostPathSize], host_to[kEmuHostPathSize];
  if (!user_target_of(from, host_from, sizeof host_from) || !user_target_of(to, host_to, sizeof host_to)) return false;
  const bool renamed = platform_file_rename(host_from, host_to);
  emu_dir_cache_clear();
  return renamed;
}

uint32_t flow_save_replacing(GuestCpuState& c, uint32_t name, uint32_t data, uint32_t count, uint32_t caller) {
  GuestFrame frame(c, kCfgNameBufferBytes);
  const uint32_t temporary = frame.at(0);
  if (!flow_temporary_name(name, temporary, kCfgNameBufferBytes)) {
    host_log("saves: the name \"%s\" is too long to save under", crt_guest_text(name, 80).c_str());
    return 0;
  }
  const uint32_t written = call_args(c, kFileSave, caller, {temporary, data, count});
  // The file layer does not report a short write: the copy's size tells.
  if (written == 1 && written_size(c, temporary, caller) == count) {
    if (flow_file_rename_over(temporary, name)) return 1;
    host_log("saves: \"%s\" could not replace the old file", crt_guest_text(name, 80).c_str());
  } else if (written == 1) {
    host_log("saves: \"%s\" was written short: the old file is kept", crt_guest_text(name, 80).c_str());
  }
  c.eax = temporary;
  call(c, kRtRemove, caller);
  return 0;
}

// The front-end file loaders.
#include "game/frontend/fe_loaders.h"

#include "game/flow/flow_config.h"
#include "game/frontend/fe_palette.h"
#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/file/file_load.h"
#include "game/lib/gfx/gfx_shape.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

constexpr uint32_t kFeLoaderTextLimit = 4096;  // longest text measured for a path

// Formats the path of `name` into a frame of the caller and runs `load` with its address.
template <typename Load>
uint32_t fe_loader_with_path(GuestCpuState& c, uint32_t name, uint32_t self, Load load) {
  const FePath path = fe_path_measure(kFePathFormat, path_entry(5), name);
  GuestFrame frame(c, path.bytes);
  call_args(c, kRtSprintf, self, {frame.at(0), kFePathFormat, path_entry(5), name});
  return load(frame.at(0));
}

}  // namespace

FePath fe_path_measure(uint32_t format, uint32_t folder, uint32_t name) {
  const size_t format_bytes = crt_guest_text(format, kFeLoaderTextLimit).size();
  const size_t folder_bytes = crt_guest_text(folder, kFeLoaderTextLimit).size();
  const std::string shown = name != 0 ? crt_guest_text(name, kFeLoaderTextLimit) : std::string();
  // Every conversion of the path formats is a string: the result is never longer than the format
  // and the two strings together.
  const size_t need = format_bytes + folder_bytes + shown.size() + 1;
  uint32_t bytes = kFePathBuffer;
  if (need > bytes) bytes = static_cast<uint32_t>((need + 3) & ~size_t{3});
  return {bytes, shown};
}

void fe_load_file(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  const uint32_t data = fe_loader_with_path(c, c.eax, kFeLoadFile, [&](uint32_t path) {
    return call_args(c, kFileLoad, kFeLoadFile, {path, kFeLoadFileFlags});
  });
  ret_eax(c, data);
}

void fe_load_shape_file(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  const uint32_t data = fe_loader_with_path(c, c.eax, kFeLoadShapeFile, [&](uint32_t path) {
    return call_args(c, kShapeLoad, kFeLoadShapeFile, {path, 0});
  });
  ret_eax(c, data);
}

void fe_try_load_packed_file(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  const uint32_t data = fe_loader_with_path(c, c.eax, kFeTryLoadPackedFile, [&](uint32_t path) {
    return call_args(c, kFileTryLoadPacked, kFeTryLoadPackedFile, {path, 0});
  });
  ret_eax(c, data);
}

// Saving the settings block as the settings file: when the drive has room, a copy of the block is
// written through a temporary file that then replaces the old one.
#include "game/flow/flow_config.h"
#include "game/flow/flow_file_replace.h"
#include "game/flow/flow_neighbours.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

void cfg_save_config(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kCfgSaveConfig;
  c.eax = kGameConfigBytes;
  call(c, kFeDiskHasSpace, self);
  if (c.eax == 0) {
    // Nothing is written: the settings file keeps what it held.
    host_log("config: no room on the drive for config.dat (%u bytes): the old file is kept", kGameConfigBytes);
    ret(c);
    return;
  }
  GuestFrame frame(c, kCfgNameBufferBytes);
  const uint32_t name = frame.at(0);
  call_args(c, kRtSprintf, self, {name, kCfgFileNameFormat, path_entry(0)});
  const uint32_t block = call_args(c, kMemAlloc, self, {kCfgBlockName, kGameConfigBytes, 0});
  for (uint32_t i = 0; i < kGameConfigBytes; ++i) guest_w8(block + i, guest_r8(kGameConfig + i));
  const uint32_t size = call_args(c, kMemBlockSize, self, {block});
  c.eax = flow_save_replacing(c, name, block, size, self);
  call_args(c, kMemFree, self, {block});
  ret(c);
}

#pragma once
// The front-end file loaders: a bare file name is loaded from the front-end art folder (the
// folder put in front of it through the program's path format). Register arguments; every
// register but eax is kept.
#include <cstdint>
#include <string>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kFeLoadFile = 0x466C00;            // eax = name; eax = data
constexpr uint32_t kFeLoadShapeFile = 0x466C34;       // eax = name; eax = shape archive
constexpr uint32_t kFeTryLoadPackedFile = 0x466C68;   // eax = name; eax = data or 0

constexpr uint32_t kFePathFormat = 0x4B16A8;          // game text: folder, then name
constexpr uint32_t kFePathBuffer = 80;                // the loaders' path buffer
constexpr uint32_t kFeLoadFileFlags = 0x20;

// A path formatted on the guest stack from a format, the front-end art folder and a name: the
// buffer is the loaders' 80 bytes, larger when the texts could format longer.
struct FePath {
  uint32_t bytes;     // frame size to reserve
  std::string shown;  // the name for log lines
};
FePath fe_path_measure(uint32_t format, uint32_t folder, uint32_t name);

void fe_load_file(GuestCpuState& c);
void fe_load_shape_file(GuestCpuState& c);
void fe_try_load_packed_file(GuestCpuState& c);

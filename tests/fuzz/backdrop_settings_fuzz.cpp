// libFuzzer target for the backdrop settings reader: the input (after one byte choosing the art
// variant, the layout set and the file option) is the track's settings file in a temporary game
// folder, read by the game's own routine through the run-time's streams. A refusal of the file
// is the specified end of a damaged file; any other stop is a finding. After a run the panel
// extents and colours must lie in their ranges, and nothing but the settings may be written.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "game/flow/flow_text.h"
#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_backdrop_neighbours.h"
#include "host/runtime/routine_components.h"
#include "host/win32/file_system.h"
#include "host/win32/handles.h"
#include "tests/fuzz/file_reader_guest.h"

namespace {
using namespace fuzz_reader;

constexpr uint32_t kFuzzTrackName = 0x05940000;
std::string g_game;

ImageBaseline& baseline() {
  static ImageBaseline b;
  return b;
}

// The colour filter takes one stack argument and removes it.
void filter_set(GuestCpuState& c) { ret(c, 4); }

void setup() {
  static bool made = false;
  if (made) return;
  make_guest();
  enter_rows(flow_routines, flow_routine_count);
  enter_rows(scene_backdrop_routines, scene_backdrop_routine_count);
  dispatch_table_set(kRtSprintf, rt_sprintf);
  dispatch_table_set(kRtAtoi, rt_atoi);
  dispatch_table_set(kRtStrcmp, rt_strcmp);
  dispatch_table_set(kRtStricmp, rt_stricmp);
  dispatch_table_set(kRtFopen, rt_fopen);
  dispatch_table_set(kRtFclose, rt_fclose);
  dispatch_table_set(kFeColourFilterSet, filter_set);
  char root[] = "/tmp/kvrpv-fuzz-backdrop-XXXXXX";
  if (!mkdtemp(root)) std::abort();
  g_game = std::string(root) + "/game";
  const std::string user = std::string(root) + "/user";
  if (std::system(("mkdir -p '" + g_game + "/simdata/misc' '" + user + "'").c_str()) != 0) std::abort();
  emu_handles_reset();
  emu_fs_reset();
  emu_fs_set_game_folder(g_game.c_str());
  emu_fs_set_user_folder(user.c_str());
  crt_io_reset();
  uint32_t p = 1;
  for (uint32_t d = 0; d < 10; ++d, p *= 10) guest_w32(kCfgFractionDivisors + 4 * d, p);
  put_text(kBackdropNameFormat, "%s%s.bd");
  put_text(kBackdropOpenMode, "r");
  put_text(kMiscFolder, "simdata/misc/");
  put_text(kBackdropRowNamePairs, "t01");
  put_text(kFuzzTrackName, "t01");
  for (uint32_t i = 0; i < kBackdropValues * kBackdropRowCount; ++i) guest_w32(kBackdropRows + 4 * i, i % 31);
  baseline().take();
  made = true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size > 8192) return 0;
  Input in{data, size};
  const uint8_t mode = in.byte();
  const std::vector<uint8_t> file = in.rest();
  baseline().restore();
  {
    std::ofstream out(g_game + "/simdata/misc/t01.bd", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  emu_dir_cache_clear();
  guest_w32(kRaceTrackWord, mode % 3);
  guest_w32(kLayoutSet, (mode >> 2) & 1);
  guest_w32(kBackdropFileOption, (mode & 8) ? 0 : 1);
  const ImageBaseline& before = image_at_run_start();
  GuestCpuState& c = fresh_cpu();
  bool refused = false;
  try {
    c.eax = kFuzzTrackName;
    call(c, kSceneLoadBackdropSettings, kCaller);
  } catch (const Stop& stop) {
    if (stop.message.find("backdrop settings file") == std::string::npos)
      finding(("a stop in the backdrop settings reader: " + stop.message).c_str());
    refused = true;
    crt_stream_close_all(c);
    c.esp = kStackTop;
  }
  check_stack(c);
  if (!refused) {
    const int32_t drop = static_cast<int32_t>(guest_r32(kPanelDrop)), half = static_cast<int32_t>(guest_r32(kPanelHalfHeight));
    if (drop < -480 || drop > 480 || half < -480 || half > 480) finding("a panel extent out of its range", kPanelDrop);
    if (guest_r32(kBdColourA) > 0x7FFF || guest_r32(kBdColourB) > 0x7FFF) finding("a colour out of 15 bits", kBdColourA);
  }
  check_image_writes(before, {{0x4FCCF0, 0x88}});
  return 0;
}

// libFuzzer target for the modem list reader: the input (after one byte choosing the count of
// entries already started) is the modem list file in a temporary game folder, read by the game's
// own routine through the run-time's streams. Afterwards the count and the current entry must lie
// within the table, every text field must end within its 40 bytes, and nothing but the table, the
// count and the current entry may be written.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "game/flow/flow_config.h"
#include "game/link/serial/serial_line.h"
#include "host/win32/file_system.h"
#include "host/win32/handles.h"
#include "tests/fuzz/file_reader_guest.h"

namespace {
using namespace fuzz_reader;

std::string g_game;

ImageBaseline& baseline() {
  static ImageBaseline b;
  return b;
}

void setup() {
  static bool made = false;
  if (made) return;
  make_guest();
  enter_rows(link_serial_routines, link_serial_routine_count);
  dispatch_table_set(kRtSprintf, rt_sprintf);
  dispatch_table_set(kRtAtoi, rt_atoi);
  dispatch_table_set(kRtStrcmp, rt_strcmp);
  dispatch_table_set(kRtStrncpy, rt_strncpy);
  dispatch_table_set(kRtFopen, rt_fopen);
  dispatch_table_set(kRtFclose, rt_fclose);
  char root[] = "/tmp/kvrpv-fuzz-modem-XXXXXX";
  if (!mkdtemp(root)) std::abort();
  g_game = std::string(root) + "/game";
  const std::string user = std::string(root) + "/user";
  if (std::system(("mkdir -p '" + g_game + "/modem' '" + user + "'").c_str()) != 0) std::abort();
  emu_handles_reset();
  emu_fs_reset();
  emu_fs_set_game_folder(g_game.c_str());
  emu_fs_set_user_folder(user.c_str());
  crt_io_reset();
  link_serial_stand_in_write();
  put_text(kModemListNameFormat, "%smodems.txt");
  put_text(kModemListOpenMode, "r");
  put_text(path_entry(kModemListFolderEntry), "modem/");
  baseline().take();
  made = true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size > 16384) return 0;
  Input in{data, size};
  const uint8_t start = in.byte();
  const std::vector<uint8_t> file = in.rest();
  baseline().restore();
  {
    std::ofstream out(g_game + "/modem/modems.txt", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  emu_dir_cache_clear();
  const uint32_t count = start % kModemEntryCapacity;
  guest_w32(kModemCount, count);
  guest_w32(kModemCurrent, count == 0 ? 0 : count - 1);
  const ImageBaseline& before = image_at_run_start();
  GuestCpuState& c = fresh_cpu();
  try {
    call(c, kLinkReadModemList, kCaller);
  } catch (const Stop& stop) {
    finding(("a stop in the modem list reader: " + stop.message).c_str());
  }
  check_stack(c);
  if (guest_r32(kModemCount) > kModemEntryCapacity) finding("modem count beyond the table", kModemCount);
  if (guest_r32(kModemCurrent) >= kModemEntryCapacity) finding("current modem beyond the table", kModemCurrent);
  for (uint32_t i = 0; i < kModemEntryCapacity; ++i) {
    for (uint32_t f : {kModemEntryName, kModemEntryInit, kModemEntryDial}) {
      const uint32_t at = modem_entry(i) + f;
      bool ended = false;
      for (uint32_t b = 0; b < kModemTextBytes && !ended; ++b) ended = guest_r8(at + b) == 0;
      if (!ended && guest_r8(at) != before.bytes[at - kImageStart]) finding("a modem text without its zero", at);
    }
  }
  check_image_writes(before, {{kModemEntries, kModemEntryBytes * kModemEntryCapacity}, {kModemCount, 4}});
  return 0;
}

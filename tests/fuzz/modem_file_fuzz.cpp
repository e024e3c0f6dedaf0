// libFuzzer target for the modem folder file loader: the input is a listed file's bytes (any size),
// read by the game's own routine over a file layer held here. Afterwards the number to dial must
// end within its 40 bytes, and nothing but those 40 bytes may be written; every file is closed and
// every block given back.
#include "game/flow/flow_config.h"
#include "game/link/serial/serial_line.h"
#include "game/screens/link/link_screens.h"
#include "host/runtime/routine_components.h"
#include "tests/fuzz/file_reader_guest.h"

namespace {
using namespace fuzz_reader;

constexpr uint32_t kNumber = kLinkSettings + kLsNumber;
constexpr uint32_t kListedName = 0x05A00000;

ImageBaseline& baseline() {
  static ImageBaseline b;
  return b;
}

void setup() {
  static bool made = false;
  if (made) return;
  make_guest();
  enter_rows(link_screens_routines, link_screens_routine_count);
  dispatch_table_set(kRtSprintf, rt_sprintf);
  enter_file_and_memory_fakes();
  put_text(kMfListedPattern, "%s");
  put_text(kMfLoadBlockName, "ld");
  put_text(kListedName, "HOME.MDM");
  put_text(kNumber, "OLD NUMBER");
  baseline().take();
  made = true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size > 4096) return 0;
  baseline().restore();
  files().files.clear();
  files().files["HOME.MDM"] = std::vector<uint8_t>(data, data + size);
  const ImageBaseline& before = image_at_run_start();
  GuestCpuState& c = fresh_cpu();
  c.eax = kListedName;
  try {
    call(c, kModemFileLoad, kCaller);
  } catch (const Stop& stop) {
    finding(("a stop in the modem file loader: " + stop.message).c_str());
  }
  check_stack(c);
  check_files_and_memory();
  bool ended = false;
  for (uint32_t b = 0; b < kModemFileBytes && !ended; ++b) ended = guest_r8(kNumber + b) == 0;
  if (!ended) finding("a number to dial without its zero", kNumber);
  check_image_writes(before, {{kNumber, kModemFileBytes}});
  return 0;
}

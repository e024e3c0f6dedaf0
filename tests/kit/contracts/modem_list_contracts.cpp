/*
 * Models the modem list's reader on a machine where the list cannot be opened. The answer formats
 * the file name in a guest stack frame and calls the open routine by its address, so whatever
 * stands there sees the same name and mode the real reader would pass. The cases put a recording
 * fake there and compare its record, since the reader itself answers nothing.
 */
#include "tests/kit/contracts/modem_list_contracts.h"

#include <gtest/gtest.h>

#include "game/flow/flow_config.h"
#include "game/lib/crt/crt_io.h"
#include "game/link/serial/serial_line.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void link_read_modem_list_answer(GuestCpuState& c) {
  GuestFrame frame(c, 2 * kModemListLineBytes);
  const uint32_t name = frame.at(0);
  call_args(c, kRtSprintf, kLinkReadModemList, {name, kModemListNameFormat, path_entry(kModemListFolderEntry)});
  // The open routine takes the name in eax and the mode in edx, not on the stack, so both must be
  // set just before the call.
  c.eax = name;
  c.edx = kModemListOpenMode;
  call(c, kRtFopen, kLinkReadModemList);
  // A stream here would mean reading and parsing lines, which this answer does not do, so the test
  // fails instead.
  EXPECT_EQ(c.eax, 0u) << "link_read_modem_list's stand-in covers a machine without the modem list";
}

namespace {
constexpr uint32_t kMlCtOpened = 0x213F000;  // the opens: a count, the name's first bytes, the mode
void ml_ct_case(GuestCpuState& c, const char* folder) {
  // The real formatter runs, so the recorded name is truly built from the format and folder.
  dispatch_table_set(kRtSprintf, rt_sprintf);
  // Records the call count, the first 12 bytes of the name and the mode, then answers 0 for a
  // failed open. For the folder link/ the recorded bytes are link/modem.l.
  fake_routine(kRtFopen).body = [](GuestCpuState& g) {
    guest_w32(kMlCtOpened, guest_r32(kMlCtOpened) + 1);
    for (uint32_t i = 0; i < 12; ++i) guest_w8(kMlCtOpened + 4 + i, guest_r8(g.eax + i));
    guest_w32(kMlCtOpened + 16, g.edx);
    g.eax = 0;
  };
  guest_string_write(kModemListNameFormat, "%smodem.lst");
  guest_string_write(kModemListOpenMode, "r");
  guest_string_write(path_entry(kModemListFolderEntry), folder);
  c.eax = 0xF1;
  c.ecx = 0xF2;
  c.edx = 0xF3;
}
#define ML_CT_WORDS {{kMlCtOpened}, {kMlCtOpened + 4}, {kMlCtOpened + 8}, {kMlCtOpened + 12}, {kMlCtOpened + 16}}
const ContractCase kModemListCases[] = {
    {"no list in the folder", [](GuestCpuState& c) { ml_ct_case(c, "link/"); }, link_read_modem_list_answer,
     ML_CT_WORDS},
    {"no folder", [](GuestCpuState& c) { ml_ct_case(c, ""); }, link_read_modem_list_answer, ML_CT_WORDS},
};
#undef ML_CT_WORDS
}  // namespace

const RoutineContract kLinkReadModemListContract = {kLinkReadModemList, "link_read_modem_list", kCtCalleeSaved, 0, 0,
                                                    kModemListCases,
                                                    sizeof kModemListCases / sizeof kModemListCases[0]};

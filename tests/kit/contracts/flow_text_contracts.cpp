/*
 * Describes five text data readers as contracts: which registers a call keeps, which it answers
 * in, and cases that exercise it. A case's first function prepares registers and guest memory, its
 * second writes the expected result through one of the shared answer functions, and the cases that
 * open a real stream end by closing it. Streams come from a host file rewritten for each case and
 * opened by the run-time's own fopen, so the line and number readers work on real text.
 */
#include "tests/kit/contracts/flow_text_contracts.h"

#include <cstring>
#include <string>

#include "game/flow/flow_text.h"
#include "game/lib/crt/crt_io.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/shell/guest_wiring.h"
#include "host/win32/file_system.h"
#include "tests/kit/temp_tree.h"

void cfg_open_data_file_answer(GuestCpuState& c, uint32_t stream) { c.eax = stream; }
// 0xFFFFFFFF is the -1 of the run-time's fclose held in an unsigned register.
void cfg_close_data_file_answer(GuestCpuState& c, bool was_open) { c.eax = was_open ? 0 : 0xFFFFFFFFu; }
// On entry eax is still the buffer and edx its size. When a line is given eax is left alone,
// because the buffer's address is also the answer; at the end of the file only eax changes and the
// buffer is not written.
void cfg_read_data_line_answer(GuestCpuState& c, const char* line) {
  if (line == nullptr) {
    c.eax = 0;
    return;
  }
  // A size of 0 is tested first, since 0 - 1 would wrap to 0xFFFFFFFF and let the whole line
  // through. With size 6, "123456789\n" is cut to the 5 characters "12345".
  const uint32_t room = c.edx == 0 ? 0 : c.edx - 1;
  const std::string text = std::string(line).substr(0, room);
  // The added 1 copies the NUL too, so the cut line above fills exactly 6 bytes.
  guest_write(c.eax, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}
// Serves both number readers. The cast keeps the two's complement bits, so -0x8000 goes into eax
// as 0xFFFF8000.
void cfg_read_number_answer(GuestCpuState& c, int32_t value) { c.eax = static_cast<uint32_t>(value); }

namespace {
constexpr uint32_t kCfgCtName = 0x2A30000;
constexpr uint32_t kCfgCtMode = 0x2A30100;
constexpr uint32_t kCfgCtBuffer = 0x2A31000;
constexpr uint32_t kCfgCtStandInStream = 0x2A32000;  // what the stand-in fopen answers

// A real run-time stream over a host file of `text` in the game folder (of one tree for the
// process), opened by the run-time's fopen.
uint32_t cfg_ct_stream(GuestCpuState& c, const char* text) {
  static TempTree tree("cfgct");
  crt_io_reset();
  emu_fs_reset();
  host_file_hooks_install();
  tree.write("game/drv.txt", text);
  emu_fs_set_game_folder(tree.text("game").c_str());
  guest_string_write(kCfgCtName, "drv.txt");
  guest_string_write(kCfgCtMode, "r");
  // The open uses eax, edx and the stack, so the whole register state is put back afterwards, esp
  // included. The stream is read out of eax before that, and callers place it in the register
  // their reader expects.
  const GuestCpuState keep = c;
  c.eax = kCfgCtName;
  c.edx = kCfgCtMode;
  push(c, kKitEntryAddress);  // the run-time's own fopen, whether or not the product's table is bound
  rt_fopen(c);
  const uint32_t stream = c.eax;
  EXPECT_NE(stream, 0u) << "the case's data file is not open";
  c = keep;
  return stream;
}

// Closes the case's stream and its host file (the case's finish).
void cfg_ct_close_streams(GuestCpuState& c) { crt_stream_close_all(c); }

void cfg_ct_open(GuestCpuState& c, bool found) {
  // Only the successful case stands in for fopen. The failing one goes through to the real fopen
  // with a folder that does not exist, so its 0 is a genuine failure.
  guest_string_write(kCfgCtName, found ? "params.txt" : "no such folder/params.txt");
  guest_string_write(kCfgCtMode, "r");
  if (found) fake_routine(kRtFopen).eax = kCfgCtStandInStream;
  c.eax = kCfgCtName;
  c.edx = kCfgCtMode;
}
const ContractCase kCfgOpenCases[] = {
    {"a file opened: the stream", [](GuestCpuState& c) { cfg_ct_open(c, true); },
     [](GuestCpuState& c) { cfg_open_data_file_answer(c, kCfgCtStandInStream); }, {}},
    {"a file that cannot be opened: 0", [](GuestCpuState& c) { cfg_ct_open(c, false); },
     [](GuestCpuState& c) { cfg_open_data_file_answer(c, 0); }, {}},
};

const ContractCase kCfgCloseCases[] = {
    {"an open stream: 0", [](GuestCpuState& c) { c.eax = cfg_ct_stream(c, "1\n"); },
     [](GuestCpuState& c) { cfg_close_data_file_answer(c, true); }, {}, cfg_ct_close_streams},
    {"a stream that is not open: -1", [](GuestCpuState& c) { c.eax = kCfgCtStandInStream; },
     [](GuestCpuState& c) { cfg_close_data_file_answer(c, false); }, {}, cfg_ct_close_streams},
};

// Holds one line for each reason to skip: "#", CR and LF. The line wanted starts with a space,
// which does not make it a comment.
constexpr const char* kCfgCtLines = "# drivers\n\r\n\n 21 lines\n";
void cfg_ct_line(GuestCpuState& c, const char* text, uint32_t size) {
  // The filler makes unwritten bytes visible: " 21 lines\n" takes bytes 0 to 9 and its NUL byte
  // 10, so a missing NUL would still read 0xEE.
  for (uint32_t i = 0; i < 16; i += 4) guest_w32(kCfgCtBuffer + i, 0xEEEEEEEEu);
  c.ebx = cfg_ct_stream(c, text);
  c.eax = kCfgCtBuffer;
  c.edx = size;
}
// The words cover the line given and its end; at the end of the file the buffer holds the last
// comment read, which no caller reads.
const ContractCase kCfgReadDataLineCases[] = {
    {"the first line that is not a comment", [](GuestCpuState& c) { cfg_ct_line(c, kCfgCtLines, 127); },
     [](GuestCpuState& c) { cfg_read_data_line_answer(c, " 21 lines\n"); },
     {{kCfgCtBuffer}, {kCfgCtBuffer + 4}, {kCfgCtBuffer + 8, 2}, {kCfgCtBuffer + 10, 1}}, cfg_ct_close_streams},
    {"a line longer than the buffer: its start", [](GuestCpuState& c) { cfg_ct_line(c, "# c\n123456789\n", 6); },
     [](GuestCpuState& c) { cfg_read_data_line_answer(c, "123456789\n"); }, {{kCfgCtBuffer}, {kCfgCtBuffer + 4}}, cfg_ct_close_streams},
    {"comments to the end of the file: 0", [](GuestCpuState& c) { cfg_ct_line(c, "#a\n#b\n", 127); },
     [](GuestCpuState& c) { cfg_read_data_line_answer(c, nullptr); }, {}, cfg_ct_close_streams},
};

// The stream on a file of numbers; the fraction divisors (game data) are 10 to the digit count.
void cfg_ct_number(GuestCpuState& c, const char* text) {
  // The table is indexed by the number of fraction digits: 1, 10, 100 and so on, so the two digits
  // of 4.25 select 100.
  uint32_t p = 1;
  for (uint32_t d = 0; d < kCfgFractionDivisorCount; ++d, p *= 10) guest_w32(kCfgFractionDivisors + 4 * d, p);
  c.eax = cfg_ct_stream(c, text);
}
// In 16.16 the value is multiplied by 65536: 4.25 gives 278528, or 0x44000, and -0.5 gives -32768,
// or -0x8000.
const ContractCase kCfgReadFixedCases[] = {
    {"4.25 after a comment", [](GuestCpuState& c) { cfg_ct_number(c, "# grip\n4.25\n"); },
     [](GuestCpuState& c) { cfg_read_number_answer(c, 0x44000); }, {}, cfg_ct_close_streams},
    {"-0.5", [](GuestCpuState& c) { cfg_ct_number(c, "-0.5\n"); },
     [](GuestCpuState& c) { cfg_read_number_answer(c, -0x8000); }, {}, cfg_ct_close_streams},
    {"the end of the file: 0", [](GuestCpuState& c) { cfg_ct_number(c, "#only\n"); },
     [](GuestCpuState& c) { cfg_read_number_answer(c, 0); }, {}, cfg_ct_close_streams},
};
const ContractCase kCfgReadIntCases[] = {
    {"401 after an empty line", [](GuestCpuState& c) { cfg_ct_number(c, "\n401\n"); },
     [](GuestCpuState& c) { cfg_read_number_answer(c, 401); }, {}, cfg_ct_close_streams},
    {"the end of the file: 0", [](GuestCpuState& c) { cfg_ct_number(c, ""); },
     [](GuestCpuState& c) { cfg_read_number_answer(c, 0); }, {}, cfg_ct_close_streams},
};
// Expands to two initialisers, the array and its length; it needs a real array, as a pointer would
// give a wrong count.
#define CFG_CT(name) name, sizeof name / sizeof name[0]
}  // namespace

const RoutineContract kCfgOpenDataFileContract = {kCfgOpenDataFile, "cfg_open_data_file", kCtCalleeSaved, kCtEax, 0,
                                                  CFG_CT(kCfgOpenCases)};
const RoutineContract kCfgCloseDataFileContract = {kCfgCloseDataFile, "cfg_close_data_file", kCtCalleeSaved, kCtEax,
                                                   0, CFG_CT(kCfgCloseCases)};
const RoutineContract kCfgReadDataLineContract = {kCfgReadDataLine, "cfg_read_data_line", kCtAllButEax, kCtEax, 0,
                                                  CFG_CT(kCfgReadDataLineCases)};
const RoutineContract kCfgReadFixedContract = {kCfgReadFixed, "cfg_read_fixed", kCtAllButEax, kCtEax, 0,
                                               CFG_CT(kCfgReadFixedCases)};
const RoutineContract kCfgReadIntContract = {kCfgReadInt, "cfg_read_int", kCtAllButEax, kCtEax, 0,
                                             CFG_CT(kCfgReadIntCases)};

// libFuzzer target for the text data readers and the start-up options file: the input (after a
// mode byte and a line size) is a file in a temporary game folder, read through the run-time's
// streams as the game reads its data files: value lines, their tokens copied and skipped, their
// numbers parsed; or numbers read line by line; or the options line. Every buffer the readers
// write is fenced; a divide error is the specified end of a fraction longer than the divisor
// table and is accepted, any other stop is a finding.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_text.h"
#include "host/win32/file_system.h"
#include "host/win32/handles.h"
#include "host/runtime/routine_components.h"
#include "tests/fuzz/file_reader_guest.h"

namespace {
using namespace fuzz_reader;

constexpr uint32_t kFence = 256;
constexpr uint8_t kFenceByte = 0xC3;
constexpr uint32_t kLine = 0x05900000;    // line buffer of the data-line reader
constexpr uint32_t kToken = 0x05910000;   // token destination
constexpr uint32_t kNumber = 0x05920000;  // a token copied for the number parser
constexpr uint32_t kResults = 0x05930000;  // the four options results
constexpr uint32_t kLineBytes = 128, kTokenBytes = kCfgTokenMax + 1, kResultBytes = 16;
constexpr uint32_t kNames = 0x05940000;
constexpr uint32_t kMode = kNames, kDataName = kNames + 0x10;
constexpr uint32_t kMaxReads = 200;  // calls per input, so that a reader that stops advancing ends

std::string g_game;

ImageBaseline& baseline() {
  static ImageBaseline b;
  return b;
}

void fence(uint32_t at, uint32_t bytes) {
  for (uint32_t i = 0; i < kFence; ++i) {
    guest_w8(at - kFence + i, kFenceByte);
    guest_w8(at + bytes + i, kFenceByte);
  }
}
void check_fence(uint32_t at, uint32_t bytes) {
  for (uint32_t i = 0; i < kFence; ++i)
    if (guest_r8(at - kFence + i) != kFenceByte || guest_r8(at + bytes + i) != kFenceByte)
      finding("a reader wrote outside its buffer", at);
}

void setup() {
  static bool made = false;
  if (made) return;
  make_guest();
  enter_rows(flow_routines, flow_routine_count);
  dispatch_table_set(kRtSprintf, rt_sprintf);
  dispatch_table_set(kRtAtoi, rt_atoi);
  dispatch_table_set(kRtStrcmp, rt_strcmp);
  dispatch_table_set(kRtFopen, rt_fopen);
  dispatch_table_set(kRtFclose, rt_fclose);
  char root[] = "/tmp/kvrpv-fuzz-text-XXXXXX";
  if (!mkdtemp(root)) std::abort();
  g_game = std::string(root) + "/game";
  const std::string user = std::string(root) + "/user";
  if (std::system(("mkdir -p '" + g_game + "' '" + user + "'").c_str()) != 0) std::abort();
  emu_handles_reset();
  emu_fs_reset();
  emu_fs_set_game_folder(g_game.c_str());
  emu_fs_set_user_folder(user.c_str());
  crt_io_reset();
  // Divisors by digit count: 10 to the count, for the ten counts the table holds.
  uint32_t p = 1;
  for (uint32_t d = 0; d < 10; ++d, p *= 10) guest_w32(kCfgFractionDivisors + 4 * d, p);
  put_text(kMode, "r");
  put_text(kDataName, "data.txt");
  put_text(kCfgOptionsFileMode, "r");
  put_text(kCfgOptionsFileName, "opt.txt");  // the name has 8 bytes before the keywords
  put_text(kCfgOptionSoundWord, "sound");
  put_text(kCfgOptionMovieWord0, "movie0");
  put_text(kCfgOptionMovieWord1, "movie1");
  put_text(kCfgOptionLanguageWord, "de");
  put_text(kCfgOptionRemoteWord, "local");
  baseline().take();
  made = true;
}

void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(g_game + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t call_reg(uint32_t address, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
  GuestCpuState& c = *guest_running;
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  c.ecx = ecx;
  call(c, address, kCaller);
  if (c.esp != kStackTop) finding("esp not balanced", address);
  return c.eax;
}

// A text (up to its NUL) as the parser's input, in a fenced buffer of its own.
uint32_t parse_copy(uint32_t text) {
  uint32_t n = 0;
  while (n + 1 < kTokenBytes && guest_r8(text + n) != 0) {
    guest_w8(kNumber + n, guest_r8(text + n));
    ++n;
  }
  guest_w8(kNumber + n, 0);
  return call_reg(kCfgParseFixed, kNumber);
}

void data_lines(uint8_t line_size) {
  const uint32_t size = 1 + line_size % kLineBytes;
  const uint32_t stream = call_reg(kCfgOpenDataFile, kDataName, kMode);
  if (stream == 0) finding("the data file could not be opened");
  for (uint32_t reads = 0; reads < kMaxReads; ++reads) {
    if (call_reg(kCfgReadDataLine, kLine, size, stream) == 0) break;
    bool ended = false;
    for (uint32_t i = 0; i < size && !ended; ++i) ended = guest_r8(kLine + i) == 0;
    if (!ended) finding("a data line with no end in its buffer", kLine);
    // Its tokens, one after another, each copied, skipped and parsed as a number.
    uint32_t p = kLine;
    for (uint32_t t = 0; t < kLineBytes; ++t) {
      const uint32_t behind = call_reg(kCfgCopyToken, kToken, p);
      const uint32_t next = call_reg(kCfgSkipToken, p);
      if (behind < p || behind >= kLine + size || next < behind || next >= kLine + size)
        finding("a token reader left the line", behind);
      parse_copy(kToken);
      if (guest_r8(next) == 0 || next == p) break;
      p = next;
    }
  }
  call_reg(kCfgCloseDataFile, stream);
}

void number_lines(uint8_t pattern) {
  const uint32_t stream = call_reg(kCfgOpenDataFile, kDataName, kMode);
  if (stream == 0) finding("the data file could not be opened");
  for (uint32_t reads = 0; reads < 24; ++reads)
    call_reg((pattern >> (reads % 8)) & 1 ? kCfgReadInt : kCfgReadFixed, stream);
  call_reg(kCfgCloseDataFile, stream);
}

void options_line() {
  for (uint32_t i = 0; i < kResultBytes; ++i) guest_w8(kResults + i, 0x77);
  call_reg(kCfgReadStartupFlags, kResults, kResults + 4, kResults + 8, kResults + 12);
  const int32_t sound = static_cast<int32_t>(guest_r32(kResults)), movie = static_cast<int32_t>(guest_r32(kResults + 4));
  const uint32_t language = guest_r32(kResults + 8), remote = guest_r32(kResults + 12);
  if ((sound != 0 && sound != -1) || movie < 0 || movie > 2 || language > 1 || remote > 1)
    finding("an options result out of its range", kResults);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size > 8192) return 0;
  Input in{data, size};
  const uint8_t mode = in.byte() % 3, option = in.byte();
  const std::vector<uint8_t> file = in.rest();
  baseline().restore();
  write_file(mode == 2 ? "opt.txt" : "data.txt", file);
  emu_dir_cache_clear();
  fence(kLine, kLineBytes);
  fence(kToken, kTokenBytes);
  fence(kNumber, kTokenBytes);
  fence(kResults, kResultBytes);
  GuestCpuState& c = fresh_cpu();
  try {
    if (mode == 0) data_lines(option);
    if (mode == 1) number_lines(option);
    if (mode == 2) options_line();
  } catch (const Stop& stop) {
    if (stop.message.find("divide error") == std::string::npos)
      finding(("a stop in a text reader: " + stop.message).c_str());
    crt_stream_close_all(c);
    c.esp = kStackTop;
  }
  check_stack(c);
  check_fence(kLine, kLineBytes);
  check_fence(kToken, kTokenBytes);
  check_fence(kNumber, kTokenBytes);
  check_fence(kResults, kResultBytes);
  check_image_writes(baseline(), {});
  return 0;
}

// The fatal-error routine, the debugger and console printers and the library error word.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/win32/process_calls.h"
#include "tests/game/lib/sys/diag/diag_fixture.h"
#include "tests/kit/captured_log.h"

namespace {
using diag_test::DiagTest;
using Events = std::vector<std::string>;

// Each test writes its format and argument texts into guest memory at these fixed addresses, calls
// one guest routine, and compares the ordered list of recorded events with the expected one, so a
// changed order fails just as a missing call does. The fatal-error tests follow the path from
// shut-down to box or debugger to process exit, with the under-way flag deciding whether a call
// does anything. The printer tests pin where a text is cut, and the error-word tests what is
// stored against what is read back.
constexpr uint32_t kFormat = 0x4B1000;
// The short texts stand 0x100 bytes apart, so each must stay under 256 characters or it overwrites
// the next one.
constexpr uint32_t kSecondFormat = 0x4B1100;
constexpr uint32_t kName = 0x4B1200;
// A 700-character text at kFormat would run to 0x4B12BC, across both of its neighbours, hence the
// separate area.
constexpr uint32_t kLong = 0x5000000;    // long argument texts
constexpr uint32_t kBuffer = 0x5100000;  // text buffers handed in

// The host C library's formatting of the same format and values: the oracle for the texts.
template <typename... T>
std::string host_format(const char* format, T... values) {
  // snprintf cuts at 1023 characters, so an expected text longer than that would be silently
  // shortened. The value types must match the format, since they pass through C varargs.
  char out[1024];
  std::snprintf(out, sizeof out, format, values...);
  return out;
}

class DiagFatalTest : public DiagTest {};

TEST_F(DiagFatalTest, FormatsTheGuestValuesShowsTheBoxThenEndsWithCodeZero) {
  guest_string_write(kFormat, "block %d of %s at %08x (%c)");
  guest_string_write(kName, "heap");
  // Every argument is one 32-bit word: -3 travels as its bit pattern, and %s takes the guest
  // address of the text, not a host pointer.
  call_checked(kDiagFatal, {kFormat, static_cast<uint32_t>(-3), kName, 0x52FBBC, 'x'});
  const std::string text = host_format("block %d of %s at %08x (%c)", -3, "heap", 0x52FBBCu, 'x');
  EXPECT_EQ(events, (Events{"tick_stop", "disp_shutdown", "ShowCursor(1)", "MessageBoxA(0," + text + ",Stop,11030)",
                            "ExitProcess(0)"}));
  // The flag is still set at the end: the routine does not clear it on its way out.
  EXPECT_EQ(guest_r32(kDiagFatalUnderWay), 1u);
}

TEST_F(DiagFatalTest, AZeroFormatShowsAnEmptyBox) {
  // The zero is the format's address, not an empty text in memory; the box text between the two
  // commas is then empty.
  call_checked(kDiagFatal, {0});
  EXPECT_EQ(events, (Events{"tick_stop", "disp_shutdown", "ShowCursor(1)", "MessageBoxA(0,,Stop,11030)",
                            "ExitProcess(0)"}));
}

TEST_F(DiagFatalTest, TheDebuggerSwitchSendsTheTextToTheDebuggerInsteadOfTheBox) {
  guest_w32(kDiagDebuggerStop, 1);
  guest_string_write(kFormat, "lost %u");
  call_checked(kDiagFatal, {kFormat, 42});
  // The process exit still follows the break, so a debugger that continues does not return to the
  // game.
  EXPECT_EQ(events, (Events{"tick_stop", "disp_shutdown", "ShowCursor(1)", "OutputDebugStringA(lost 42)", "DebugBreak",
                            "ExitProcess(0)"}));
  EXPECT_TRUE(message_box->calls.empty());
}

TEST_F(DiagFatalTest, ACallWhileAStopIsUnderWayReturnsAtOnceDoingNothing) {
  guest_w32(kDiagFatalUnderWay, 1);
  guest_string_write(kFormat, "again");
  call_checked(kDiagFatal, {kFormat});
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(guest_r32(kDiagFatalUnderWay), 1u);
}

TEST_F(DiagFatalTest, AFailureInsideTheShutDownReturnsAndTheFirstMessageIsShown) {
  guest_string_write(kFormat, "first %d");
  guest_string_write(kSecondFormat, "second %d");
  bool second_returned = false;
  // The nested call runs while the display shuts down. It can only return quietly if the flag was
  // set before that step; otherwise the list would hold a second stop sequence.
  inside_shutdown = [&](GuestCpuState& c) {
    call_args(c, kDiagFatal, kDispShutdown, {kSecondFormat, 2});
    second_returned = true;
  };
  call_checked(kDiagFatal, {kFormat, 1});
  EXPECT_TRUE(second_returned);
  EXPECT_EQ(events, (Events{"tick_stop", "disp_shutdown", "ShowCursor(1)", "MessageBoxA(0,first 1,Stop,11030)",
                            "ExitProcess(0)"}));
}

TEST_F(DiagFatalTest, TextsLongerThan511CharactersAreCut) {
  const std::string long_text(700, 'q');
  guest_string_write(kLong, long_text.c_str());
  guest_string_write(kFormat, "<%s>");
  call_checked(kDiagFatal, {kFormat, kLong});
  ASSERT_EQ(message_box->calls.size(), 1u);
  // The full text would be 702 characters. The 511 kept are the "<" and 510 of the q's, so the
  // closing ">" is lost.
  EXPECT_EQ(crt_guest_text(message_box->calls[0][1]), "<" + long_text.substr(0, 510));
}

TEST_F(DiagFatalTest, TheRealExitProcessEndsTheThreadWithCodeZero) {
  CapturedLog log;
  const uint32_t real_exit = guest_stub_create("ExitProcess", 1, ExitProcess);
  const uint32_t slot = guest_import_slot("ExitProcess");
  ASSERT_NE(slot, 0u);
  // Replacing the import slot sends the guest's call to the real function, which is why the event
  // list below ends at the box and the exit is looked for in the log.
  guest_w32(slot, real_exit);
  guest_string_write(kFormat, "bad %s");
  guest_string_write(kName, "thing");
  // Stays false only if control never comes back from the fatal routine to the guest code that
  // called it.
  bool came_back = false;
  run_guest([&](GuestCpuState& c) {
    call_args(c, kDiagFatal, kKitEntryAddress, {kFormat, kName});
    came_back = true;
  });
  EXPECT_FALSE(came_back);
  EXPECT_EQ(log.count_containing("ExitProcess(0)"), 1u);
  EXPECT_EQ(events, (Events{"tick_stop", "disp_shutdown", "ShowCursor(1)", "MessageBoxA(0,bad thing,Stop,11030)"}));
}

TEST_F(DiagFatalTest, AProgramWithoutTheImportIsAClearStop) {
  bind_imports({debug_string, debug_break, std_handle}, {show_cursor});  // no ExitProcess
  EXPECT_EQ(fatal_message_of([&] { call_routine(kDiagFatal, {0}); }), "the game's program has no import ExitProcess");
}

class DiagPrintTest : public DiagTest {};

TEST_F(DiagPrintTest, DebuggerPrintfFormatsAndWritesOneDebuggerLine) {
  guest_string_write(kFormat, "%s=%5.2f|%-4x|");
  guest_string_write(kName, "speed");
  const double v = 12.345;
  // A double takes two argument words, low half first, so the one %f uses up both before %-4x
  // reads 0xAB, printed as "ab" and two spaces.
  uint32_t words[2];
  std::memcpy(words, &v, 8);
  call_checked(kDiagDebuggerPrintf, {kFormat, kName, words[0], words[1], 0xAB});
  EXPECT_EQ(events, (Events{"OutputDebugStringA(" + host_format("%s=%5.2f|%-4x|", "speed", v, 0xABu) + ")"}));
}

TEST_F(DiagPrintTest, DebuggerLinesAreCutAt511) {
  const std::string long_text(600, 'd');
  guest_string_write(kLong, long_text.c_str());
  guest_string_write(kFormat, "%s");
  call_checked(kDiagDebuggerPrintf, {kFormat, kLong});
  EXPECT_EQ(events, (Events{"OutputDebugStringA(" + long_text.substr(0, 511) + ")"}));
}

TEST_F(DiagPrintTest, ConsolePrintfPrintsThroughTheConsoleFormatOnStandardOutput) {
  guest_string_write(kFormat, "mode %dx%d");
  call_checked(kDiagConsolePrintf, {kFormat, 640, 480});
  // The angle brackets come from the console format, not from the format given here; -11 is the
  // standard output handle's number.
  EXPECT_EQ(events, (Events{"GetStdHandle(-11)", "WriteFile(21,<mode 640x480>)"}));
}

TEST_F(DiagPrintTest, ConsoleLinesAreCutAt255BeforeTheConsoleFormat) {
  const std::string long_text(300, 'c');
  guest_string_write(kLong, long_text.c_str());
  guest_string_write(kFormat, "%s");
  call_checked(kDiagConsolePrintf, {kFormat, kLong});
  // The 300 characters are cut to 255 first and wrapped afterwards, so both brackets survive and
  // 257 characters are written.
  EXPECT_EQ(events, (Events{"GetStdHandle(-11)", "WriteFile(21,<" + long_text.substr(0, 255) + ">)"}));
}

class DiagErrorWordTest : public DiagTest {};

struct ErrorCase {
  uint32_t code;
  uint32_t low;
  bool io_pending;
};

// The second column is the code's low 16 bits: 0x12340005 gives 5, and 0x000103E5 gives 0x03E5,
// which is 997.
const ErrorCase kErrorCases[] = {
    {0, 0, false},
    {5, 5, false},
    {0x12340005, 5, false},            // the high half is stored but not read back
    {997, 997, true},                  // ERROR_IO_PENDING
    {0x000103E5, 997, false},          // only the whole word 997 breaks
    {0x887601C2, 0x01C2, false},       // an interface result reaches messages as its low half
    {0xFFFFFFFF, 0xFFFF, false},
};

TEST_F(DiagErrorWordTest, SetErrorStoresAllBitsAndLastErrorReadsTheLowHalf) {
  for (const ErrorCase& e : kErrorCases) {
    SCOPED_TRACE(e.code);
    // All cases share one fixture, so events of the case before would otherwise be counted again.
    events.clear();
    EXPECT_EQ(call_checked(kDiagSetError, {e.code}), e.code);
    EXPECT_EQ(guest_r32(kDiagErrorWord), e.code);
    EXPECT_EQ(events, (e.io_pending ? Events{"OutputDebugStringA(io pending)", "DebugBreak"} : Events{}));
    // Fills the return register with a known pattern: a routine that set only its low 16 bits
    // would return 0xDEAD0005 for code 5.
    cpu.eax = 0xDEADBEEF;
    EXPECT_EQ(call_checked(kDiagLastError, {0}), e.low);
  }
}

TEST_F(DiagErrorWordTest, TakeOsErrorStoresWhatGetLastErrorSays) {
  for (const ErrorCase& e : kErrorCases) {
    SCOPED_TRACE(e.code);
    events.clear();
    os_error = e.code;
    EXPECT_EQ(call_checked(kDiagTakeOsError, {}), e.code);
    EXPECT_EQ(guest_r32(kDiagErrorWord), e.code);
    // The OS error is fetched before the pending check, so GetLastError comes first in either
    // case.
    Events want{"GetLastError"};
    if (e.io_pending) want.insert(want.end(), {"OutputDebugStringA(io pending)", "DebugBreak"});
    EXPECT_EQ(events, want);
  }
}

TEST_F(DiagErrorWordTest, LastErrorWithABufferWritesTheNumberAndStillReturnsIt) {
  guest_w32(kDiagErrorWord, 0xABCD1234);
  // The fill value makes any byte written beyond the text visible.
  std::vector<uint8_t> fill(32, 0xEE);
  guest_write(kBuffer, fill.data(), 32);
  EXPECT_EQ(call_checked(kDiagLastError, {kBuffer}), 0x1234u);
  // 0x1234 is 4660, so "error 4660" takes bytes 0 to 9, the terminator byte 10, and byte 11 must
  // keep its fill.
  EXPECT_EQ(crt_guest_text(kBuffer), host_format("error %u", 0x1234u));
  EXPECT_EQ(guest_r8(kBuffer + 11), 0xEEu);  // nothing past the terminator
  EXPECT_EQ(guest_r32(kDiagErrorWord), 0xABCD1234u);
}

}  // namespace

// The game's main routine and its start-up: session globals, the options file, the memory checks
// and heap budget, the game library, the display, the folder table, what every menu screen needs,
// the race pacing thread and the link layer; then the outer loop and the orderly exit.
#include "game/flow/flow_main.h"

#include "game/flow/flow_calls.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_text.h"
#include "game/screens/control/control_words.h"  // Control Central's race type picture mark
#include "game/lib/crt/crt_format.h"
#include "host/runtime/log.h"

namespace {
// Takes the game from its first instruction to the exit routine. game_main presets the session
// words, lets game_startup replace some of them with the start-up flags, adds the pacing thread
// and timer callback, runs the outer loop and then takes these down again. game_startup goes in
// dependency order: memory checks, heap, library, display, folders, then menu resources. Failed
// memory checks report to the player and go through flow_call_exit, whose target is read from
// guest memory.
constexpr uint32_t kMainNameBytes = 7;
constexpr uint32_t kMessageBytes = 512;
constexpr uint32_t kPathBytes = 256;
constexpr uint32_t kMainPaletteBytes = 768;

// The seven bytes go over the program's name only when the name's own text has room for them.
void copy_name_over_argv0(uint32_t argv) {
  const uint32_t argv0 = argv != 0 ? guest_r32(argv) : 0;
  // Six characters are the least that pass: a name of 5 gives 5 + 1 = 6, below 7, and is left
  // alone, while 6 gives 7 and has room for all seven bytes.
  if (argv0 == 0 || crt_guest_text(argv0, kMainNameBytes).size() + 1 < kMainNameBytes) {
    host_log("flow: the program's name has no room for the game's name: left as it is");
    return;
  }
  for (uint32_t i = 0; i < kMainNameBytes; ++i) guest_w8(argv0 + i, guest_r8(kMainNameSource + i));
}

bool second_language() { return guest_rs16(kLanguageFlag) != 0; }

// Formats a message into `buffer` with the game's sprintf; returns the length.
uint32_t format(GuestCpuState& c, uint32_t buffer, std::initializer_list<uint32_t> pattern_and_values) {
  const uint32_t* first = pattern_and_values.begin();
  // Values are pushed last to first and the buffer after them, so the buffer ends up as sprintf's
  // first stack argument. The caller removes them all: a pattern with one value takes 4 * 3 = 12
  // bytes off.
  for (size_t i = pattern_and_values.size(); i-- > 0;) push(c, first[i]);
  push(c, buffer);
  call(c, kRtSprintf, kGameStartup);
  c.esp += 4 * static_cast<uint32_t>(pattern_and_values.size() + 1);
  return c.eax;
}

void fatal(GuestCpuState& c, uint32_t text) {
  call_args(c, kDiagFatal, kGameStartup, {text});
  flow_call_exit(c, kGameStartup);
}
}  // namespace

// A figure of 0xC0000000 would turn negative when cast to int32_t and fail the low-memory check;
// held to 0x7FFFFFFF it passes.
uint32_t flow_memory_figure(uint32_t bytes) { return bytes > 0x7FFFFFFFu ? 0x7FFFFFFFu : bytes; }

// Passes exit status 0 in eax. Callers still follow it with their own return sequence, so the
// guest stack stays balanced if the routine comes back.
void flow_call_exit(GuestCpuState& c, uint32_t caller) {
  c.eax = 0;
  call(c, guest_r32(kFlowExitRoutineWord), caller);
}

void game_main(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kGameMain;
  const uint32_t argv = c.edx;
  guest_w32(kLinkModeWord, 0);
  // The 32-bit width matters: the write also covers kSoundOn, two bytes further on.
  guest_w32(kEventRunning, 0);
  guest_w16(kLanguageFlag, 0);
  guest_w16(kMovieSetting, 2);
  guest_w32(kDeveloperFlag, 0);
  guest_w32(kClearedWord4c6284, 0);
  // Level 2 holds during the early start-up; game_startup lowers it to 0 unless kDeveloperFlag is
  // set.
  guest_w32(kDebugTextLevel, 2);
  guest_w16(kSoundFlagWord, 0);
  guest_w16(kSoundCapability, 1);
  guest_w16(kRaceTypePictureMark, 0);
  call_regs(c, kMemFillWords, self, rc(kRcTrackWords), 1, 0, 9);
  call(c, kDiagTextClear, self);
  copy_name_over_argv0(argv);
  // Must follow the presets above, because the start-up flags overwrite the sound, movie and
  // language words among them.
  call(c, kGameStartup, self);
  call_args(c, kThreadCreate, self, {kRacePacingThread, 0, 1, 0xFFFFFFFFu, kRacePacingThreadRecord});
  call_args(c, kTickAddCallback, self, {kRaceTimerCallback});
  call(c, kLinkInit, self);
  call(c, kOuterLoop, self);
  call(c, kFfClose, self);
  // If the game ends while muted, the kept volumes go back into the settings, so these do not end
  // up holding the muted values.
  if (guest_r16(kMuteFlag) != 0) {
    guest_w32(kMusicVolumeSetting, guest_r32(kMutedMusicVolume));
    guest_w16(kVolumeSetting, guest_r16(kMutedVolume));
    guest_w16(kMuteFlag, 0);
  }
  // Taken down in the reverse of the order they were set up: the timer callback goes before the
  // pacing thread.
  call_args(c, kTickRemoveCallback, self, {kRaceTimerCallback});
  call_args(c, kThreadTerminate, self, {kRacePacingThreadRecord});
  flow_call_exit(c, self);
  ret(c);
}

void game_startup(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kGameStartup;
  // The frame holds four flag words (16 bytes), the message, the path and a palette of 256 * 3 =
  // 768 bytes, one after another; the offsets below depend on this order.
  GuestFrame frame(c, 16 + kMessageBytes + kPathBytes + kMainPaletteBytes);
  const uint32_t options = frame.at(0);
  const uint32_t message = frame.at(16);
  const uint32_t path = message + kMessageBytes;
  const uint32_t palette = path + kPathBytes;

  call_regs(c, kCfgReadStartupFlags, self, options, options + 4, options + 8, options + 12);
  const uint32_t sound = guest_r32(options);
  // kSoundOn is reduced to 0 or 1, while kSoundFlagWord keeps the low 16 bits of the flag as read.
  guest_w16(kSoundOn, sound != 0 ? 1 : 0);
  guest_w16(kSoundFlagWord, sound);
  guest_w16(kMovieSetting, guest_r32(options + 4));
  guest_w16(kLanguageFlag, guest_r32(options + 8));
  guest_w16(kRemoteFlag, guest_r32(options + 12));

  // More than 2 GB reads as negative in the game's signed checks: the figures are held to 31 bits.
  call(c, kSysAvailableMemory, self);
  const auto available = static_cast<int32_t>(flow_memory_figure(c.eax));
  call(c, kSysUsablePhysicalMemory, self);
  const auto usable = static_cast<int32_t>(flow_memory_figure(c.eax));

  if (available <= kLeastAvailable - 1) {
    // The shortfall in kilobytes, rounded up so that it is never shown as 0: with 7,000,000 bytes
    // available, 500,000 / 1024 = 488, plus 1 gives 489.
    const uint32_t kb = static_cast<uint32_t>(kLeastAvailable - available) / 1024 + 1;
    uint32_t n;
    if (second_language()) {
      n = format(c, message, {kMsgLowMemorySecond, kb, kSecondLanguageMark});
      // The tail is written at message + n, over the terminator of the first part, so the two read
      // as one text.
      format(c, message + n, {kMsgLowMemorySecondTail, kSecondLanguageMark});
    } else {
      n = format(c, message, {kMsgLowMemoryFirst, kb});
      format(c, message + n, {kMsgLowMemoryFirstTail});
    }
    call_eax(c, kSysWarnLowMemory, self, message);
    flow_call_exit(c, self);
    ret(c);
    return;
  }

  // The budget stays between kLeastAvailable and kHeapBudgetCap: 5,000,000 usable gives 7,500,000,
  // 12,000,000 is kept, and 64,000,000 gives 16,000,000.
  const int32_t first = usable <= kLeastAvailable ? kLeastAvailable : usable;
  const int32_t budget = first < kHeapBudgetCap ? first : kHeapBudgetCap;
  c.eax = static_cast<uint32_t>(first);
  c.edx = static_cast<uint32_t>(budget);
  guest_w32(kMemInitResult, call_args(c, kMemInit, self, {kHeapRecords, static_cast<uint32_t>(budget), 0, 0, 0}));
  guest_w32(kSysScreenBits, 8);

  guest_w32(kMemFigureFirst, call_args(c, kMemLargestFree, self, {0}));
  const uint32_t largest = call_args(c, kMemLargestFree, self, {0});
  guest_w32(kMemFigureSecond, largest);
  // Tests the largest single free block, not the total. The second language's text states the
  // shortfall: a block of 5,000,000 lacks 200,000 bytes and shows 196. The first language's text
  // is passed on without formatting.
  if (static_cast<int32_t>(largest) <= kLeastLargestFree - 1) {
    uint32_t text = kMsgHeapFirst;
    if (second_language()) {
      const uint32_t kb = static_cast<uint32_t>(kLeastLargestFree - static_cast<int32_t>(largest)) / 1024 + 1;
      format(c, message, {kMsgHeapSecond, kb, kSecondLanguageMark, kSecondLanguageMark});
      text = message;
    }
    fatal(c, text);
    ret(c);
    return;
  }

  call(c, kSysInit, self);
  if (guest_r32(kDispModeWord) == 0) call_args(c, kDiagFatal, self, {kMsgNoScreen});
  call_args(c, kDispSetMode, self, {320, 200, 8});
  // The last mode set is the one that stays; the menu bitmap and the pointer's start at 320, 240
  // are laid out for 640 by 480.
  call_args(c, kDispSetMode, self, {640, 480, 8});
  call(c, kCursorInit, self);
  // The result of kCursorInit is kept here and decides at the end of start-up whether the menu
  // pointer is shown.
  guest_w16(kMouseAvailable, c.eax);
  if (guest_r32(kDeveloperFlag) == 0) guest_w32(kDebugTextLevel, 0);
  guest_w32(kKeyCtrlEscExit, 1);
  if (guest_r32(kInverseCubePointer) != 0) guest_w32(kInverseCubePointer, 0);

  // Loads the folder table first, since path_entry(7) is needed for the speed test file below.
  call(c, kCfgLoadPaths, self);
  call(c, kFePointerLoadMenu, self);
  call_regs(c, kFeCursorLoad, self, 0, 0, 0, kShapeDrawKeyed);
  guest_w32(kPointerSpriteDrawer, kShapeDrawKeyed);
  call_eax(c, kFePaletteClear, self, palette);
  call_args(c, kPalSetEntries6bit, self, {0, 256, palette});
  call_regs(c, kFeMouseSetPosition, self, 320, 240);
  const uint32_t font = call_eax(c, kFeLoadFile, self, kFrontEndFontName);
  guest_w32(kMenuFontData, font);
  c.eax = font;
  call_args(c, kFontSet, self, {font});
  guest_w32(kMenuScreenBitmap, call_args(c, kBmpCreate, self, {640, 480, 0}));
  guest_w16(kMusicVolumeSetting, 100);
  call_eax(c, kJoyInit, self, 100);
  call(c, kFeSoundOpen, self);
  call(c, kLinkReadModemList, self);
  call(c, kKeyNumLockOff, self);

  // The drive speed is probed on a file in the movie folder, in normal mode only. A missing file
  // is treated as fatal.
  if (guest_r16(kRemoteFlag) == 0) {
    format(c, path, {kSpeedTestPattern, path_entry(7)});
    c.eax = path;
    if (call_args(c, kFileExists, self, {path}) != 0) {
      c.eax = path;
      call_args(c, kStreamProbeDriveSpeed, self, {path, path});
    } else {
      fatal(c, second_language() ? kMsgNoSpeedFileSecond : kMsgNoSpeedFileFirst);
    }
  }
  // The deadline must be set before the wait, which takes no length of its own.
  call_args(c, kTickSetDeadline, self, {kStartupWait});
  call(c, kTickWaitDeadline, self);
  guest_w16(kMenuPointerVisible, guest_r16(kMouseAvailable) != 0 ? 1 : 0);
  guest_w16(kMenuMouseButtons, 0);
  ret(c);
}

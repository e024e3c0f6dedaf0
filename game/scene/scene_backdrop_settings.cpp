// The track's backdrop settings: read from the track's settings text file when the developer
// option is on, else copied from the built-in row chosen by the track's name; then the panel
// extents for the low-resolution layout, the panel texture alternation, the colour filter of the
// track's art variant, and a fresh ring record for the first frame.
//
// The settings file is outside input: a file that ends before its last value line, a colour
// component outside 0..31 or a panel extent outside -480..480 lines is refused with one logged
// stop naming the file.
#include <cstdio>
#include <string>

#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_backdrop_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {

constexpr uint32_t kBdSelf = kSceneLoadBackdropSettings;

// Where value i (0-based) of a row or of the file goes; the colours (values 9..14) are packed.
constexpr uint32_t kBackdropTargets[kBackdropValues] = {
    kBdValue1, kBdRingCentreY, kBdValue3, kBdRingCentreZ, kBdValue5, kBdRingEnable, kBdValue7, kBdRingRadius,
    kBdColourA, kBdColourA, kBdColourA, kBdColourB, kBdColourB, kBdColourB, kRingModeFlag, kPanelDrop,
    kPanelHalfHeight, kBdFilterA, kBdFilterB, kBdFilterC, kBdFilterD, kBdFilterE,
    kBdFilterA + 4, kBdFilterB + 4, kBdFilterC + 4, kBdFilterD + 4, kBdFilterE + 4,
    kBdFilterA + 8, kBdFilterB + 8, kBdFilterC + 8, kBdFilterD + 8, kBdFilterE + 8, kBdAlternationValue};
bool backdrop_shifted_by_8(uint32_t i) { return i == 21 || i == 26 || i == 31; }
uint32_t backdrop_colour(int32_t a, int32_t b, int32_t c) {
  return (x86_u32(a) << 10) | (x86_u32(b) << 5) | x86_u32(c);
}

// Frame of the reader: the file name, one value line, one token.
constexpr uint32_t kBdNameBytes = 256;
constexpr uint32_t kBdLineAt = kBdNameBytes;
constexpr uint32_t kBdLineBytes = kBackdropLineBytes + 1;
constexpr uint32_t kBdTokenAt = kBdLineAt + kBdLineBytes;
constexpr uint32_t kBdTokenBytes = kCfgTokenMax + 1;
constexpr uint32_t kBdFrameBytes = kBdTokenAt + kBdTokenBytes;
constexpr uint32_t kBdPathEntryBytes = 80;
constexpr uint32_t kBdTrackNameMax = 64;   // longer names are no track's
constexpr uint32_t kBdFormatMax = 32;

// Length of the text at `a`, or `limit` when it has no end within it.
uint32_t backdrop_text_length(uint32_t a, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && guest_r8(a + n) != 0) ++n;
  return n;
}
std::string backdrop_text(uint32_t a, uint32_t limit) {
  std::string s;
  for (uint32_t n = 0; n < limit && guest_r8(a + n) != 0; ++n) s += static_cast<char>(guest_r8(a + n));
  return s;
}

[[noreturn]] void backdrop_refuse(uint32_t name, const char* what) {
  host_fatal("track: backdrop settings file %s refused: %s", backdrop_text(name, kBdNameBytes).c_str(), what);
}

uint32_t backdrop_call(GuestCpuState& c, uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0) {
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  call(c, target, kBdSelf);
  return c.eax;
}

class BackdropFileReader {
 public:
  BackdropFileReader(GuestCpuState& c, uint32_t frame, uint32_t stream) : c_(c), frame_(frame), stream_(stream) {}
  uint32_t line() const { return frame_ + kBdLineAt; }
  void next_line(uint32_t value) {
    if (backdrop_call(c_, kCfgReadDataLine, line(), kBackdropLineBytes, stream_) == 0) {
      backdrop_call(c_, kCfgCloseDataFile, stream_);
      const std::string what = "it ends before value line " + std::to_string(value);
      backdrop_refuse(frame_, what.c_str());
    }
  }
  int32_t token_at(uint32_t p) {
    backdrop_call(c_, kCfgCopyToken, frame_ + kBdTokenAt, p);
    return x86_i32(backdrop_call(c_, kRtAtoi, frame_ + kBdTokenAt));
  }
  // Three numbers of one line, packed as a colour.
  uint32_t colour_line(uint32_t value) {
    next_line(value);
    uint32_t p = line();
    while (guest_r8(p) == ' ' || guest_r8(p) == '\t' || guest_r8(p) == '\n') ++p;
    int32_t v[3];
    for (uint32_t k = 0; k < 3; ++k) {
      if (k > 0) p = backdrop_call(c_, kCfgSkipToken, p);
      v[k] = token_at(p);
      if (v[k] < 0 || v[k] > 31) {
        backdrop_call(c_, kCfgCloseDataFile, stream_);
        backdrop_refuse(frame_, "a colour component outside 0..31");
      }
    }
    return backdrop_colour(v[0], v[1], v[2]);
  }
  void check_extent(int32_t v) {
    if (v < -480 || v > 480) {
      backdrop_call(c_, kCfgCloseDataFile, stream_);
      backdrop_refuse(frame_, "a panel extent outside -480..480 lines");
    }
  }
  void read_all() {
    for (uint32_t i = 0; i < 8; ++i) {
      next_line(i + 1);
      guest_w32(kBackdropTargets[i], backdrop_call(c_, kCfgParseFixed, line()));
    }
    guest_w32(kBdColourA, colour_line(9));
    guest_w32(kBdColourB, colour_line(10));
    for (uint32_t i = 14; i < kBackdropValues; ++i) {
      next_line(i - 3);
      const int32_t v = x86_i32(backdrop_call(c_, kRtAtoi, line()));
      if (kBackdropTargets[i] == kPanelDrop || kBackdropTargets[i] == kPanelHalfHeight) check_extent(v);
      guest_w32(kBackdropTargets[i], backdrop_shifted_by_8(i) ? x86_u32(v) << 8 : x86_u32(v));
    }
    if (guest_r32(kBdAlternationValue) != 0) guest_w32(kRingModeFlag, 1);
  }

 private:
  GuestCpuState& c_;
  uint32_t frame_, stream_;
};

void backdrop_copy_row(uint32_t row) {
  for (uint32_t i = 0; i < kBackdropValues; ++i) {
    const uint32_t v = guest_r32(row + 4 * i);
    if (i >= 8 && i < 14) continue;
    guest_w32(kBackdropTargets[i], i < 8 ? v << 16 : (backdrop_shifted_by_8(i) ? v << 8 : v));
  }
  const auto at = [&](uint32_t i) { return guest_rs32(row + 4 * i); };
  guest_w32(kBdColourA, backdrop_colour(at(8), at(9), at(10)));
  guest_w32(kBdColourB, backdrop_colour(at(11), at(12), at(13)));
}

// The built-in row for the track's name; the last match wins. A name no row knows takes row 0,
// the first track's look, and says so in the log.
void backdrop_select_row(GuestCpuState& c, uint32_t track_name) {
  int32_t chosen = -1;
  for (uint32_t k = 0; k < kBackdropRowCount; ++k) {
    if (k < 9) {
      const uint32_t first = kBackdropRowNamePairs + 8 * k, second = first + 4;
      if (backdrop_call(c, kRtStrcmp, track_name, first) == 0 || backdrop_call(c, kRtStrcmp, track_name, second) == 0)
        chosen = static_cast<int32_t>(k);
    } else if (backdrop_call(c, kRtStricmp, track_name, kBackdropRowNames + 4 * (k - 9)) == 0) {
      chosen = static_cast<int32_t>(k);
    }
  }
  if (chosen < 0) {
    host_log("track: no backdrop row for track %s; the first row is used",
             backdrop_text(track_name, kBdTrackNameMax).c_str());
    chosen = 0;
  }
  backdrop_copy_row(kBackdropRows + kBackdropRowBytes * static_cast<uint32_t>(chosen));
}

}  // namespace

void scene_load_backdrop_settings(GuestCpuState& c) {
  {
    KeepAllRegisters keep(c);
    const uint32_t track_name = c.eax;
    const int32_t variant = guest_rs32(kRaceTrackWord);
    GuestFrame frame(c, kBdFrameBytes);
    const uint32_t name = frame.at(0);
    // The file name is formatted only when its parts fit the name buffer.
    const bool name_fits = backdrop_text_length(kMiscFolder, kBdPathEntryBytes) < kBdPathEntryBytes &&
                           backdrop_text_length(track_name, kBdTrackNameMax) < kBdTrackNameMax &&
                           backdrop_text_length(kBackdropNameFormat, kBdFormatMax) < kBdFormatMax;
    uint32_t stream = 0;
    if (name_fits) {
      call_args(c, kRtSprintf, kBdSelf, {name, kBackdropNameFormat, kMiscFolder, track_name});
      stream = backdrop_call(c, kCfgOpenDataFile, name, kBackdropOpenMode);
    } else {
      host_log("track: the backdrop settings file name of track %s is too long; built-in settings used",
               backdrop_text(track_name, kBdTrackNameMax).c_str());
    }
    if (guest_r32(kBackdropFileOption) != 0 && stream != 0 && variant != 1) {
      BackdropFileReader(c, name, stream).read_all();
      backdrop_call(c, kCfgCloseDataFile, stream);
    } else {
      if (name_fits) backdrop_call(c, kCfgCloseDataFile, stream);
      backdrop_select_row(c, track_name);
    }
    if (guest_r32(kLayoutSet) == 0) {
      guest_w32(kPanelHalfHeight, x86_u32(x86_i32(guest_r32(kPanelHalfHeight) * 200u) / 480));
      guest_w32(kPanelDrop, x86_u32(x86_i32(guest_r32(kPanelDrop) * 200u) / 480));
    }
    const bool alternate = variant != 1 || guest_r8(track_name) == 't';
    guest_w32(kPanelAlternation, alternate ? guest_r32(kBdAlternationValue) : 0);
    const uint32_t v = x86_u32(variant) * 4;
    c.eax = guest_r32(kBdFilterA + v);
    c.edx = guest_r32(kBdFilterB + v);
    c.ebx = guest_r32(kBdFilterC + v);
    c.ecx = guest_r32(kBdFilterD + v);
    call_stdcall(c, kFeColourFilterSet, kBdSelf, {guest_r32(kBdFilterE + v)});
    guest_w32(kBackdropRing, 0);
  }
  ret(c);
}

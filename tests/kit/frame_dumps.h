#pragma once
// The program's frame dumps (KVR_WIN_DUMP): the files the pump names "w<counter>_<host ms>.bmp" in
// the user folder's "frames" folder, and what a dump must show: an 8-bit picture of the stand-in
// art presented by the presenter over its CPU reference pipeline at the dump's size (so the scaling
// and letterbox are the presenter's own), through the screen's palette at one of the front end's
// fade levels.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/kit/bmp_file.h"
#include "tests/kit/screen_kit.h"

namespace framedumps {

struct Dump {
  uint32_t counter = 0;
  uint32_t host_ms = 0;  // the host clock when the dump was asked for
  std::string path;
};
// The dumps in `frames_folder`, in counter order; files of other names are left out.
std::vector<Dump> list(const std::string& frames_folder);

using Palette = std::vector<std::array<uint8_t, 3>>;  // 256 entries of red, green, blue

constexpr int32_t kFullLevel = 32;
// The palette at a fade level (0..32), as the front end's fades scale every component.
Palette faded(const Palette& palette, int32_t level);

// The 8-bit picture presented through `palette` by the presenter on the reference pipeline in a
// window of w x h pixels, read back.
bmpfile::Rgb24 presented(const screenkit::Picture& picture, const Palette& palette, int32_t w, int32_t h);

// How a dump compares with a picture: the fade level of `palette` (even levels 2..32) whose
// presented picture differs from the dump in the fewest pixels, and that count. Pixels of the
// picture of entry `left_out` (when 0..255) are not compared where they are presented.
struct FadeMatch {
  int32_t level = -1;
  size_t differing = SIZE_MAX;
};
FadeMatch match_fade(const bmpfile::Rgb24& dump, const screenkit::Picture& picture, const Palette& palette,
                     int32_t left_out = -1);

// Writes both pictures as BMP files into the test's temporary folder; answers a line naming them.
std::string write_both(const std::string& what, const bmpfile::Rgb24& dump, const bmpfile::Rgb24& expected);

}  // namespace framedumps

/*
 * Finds frame dumps on disk and works out which fade level of a known 8-bit picture a dump shows.
 * match_fade presents the picture once in marker colours to learn which palette entry lands on
 * which pixel, then compares the dump with the palette scaled by faded, level by level, without
 * presenting again. presented drives a presenter and a reference pipeline whose state is global,
 * so it resets both before it starts, and two calls must not overlap.
 */
#include "tests/kit/frame_dumps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "devices/present/presenter.h"
#include "platform/reference/gpu_reference.h"

namespace framedumps {

std::vector<Dump> list(const std::string& frames_folder) {
  std::vector<Dump> dumps;
  std::error_code ec;
  // With the error code given, a folder that cannot be opened yields an empty list instead of an
  // exception.
  for (const auto& e : std::filesystem::directory_iterator(frames_folder, ec)) {
    const std::string name = e.path().filename().string();
    unsigned counter = 0, ms = 0;
    char tail[8] = {};
    // The length test pins the zero-padded form, since sscanf alone would take shorter numbers:
    // "w0012_0034567.bmp" has 17 characters and gives counter 12 and 34567 ms.
    if (name.size() == 17 && std::sscanf(name.c_str(), "w%4u_%7u%4s", &counter, &ms, tail) == 3 &&
        std::string(tail) == ".bmp")
      dumps.push_back({counter, ms, e.path().string()});
  }
  std::sort(dumps.begin(), dumps.end(), [](const Dump& a, const Dump& b) { return a.counter < b.counter; });
  return dumps;
}

// Level 32 leaves a component as it is, because the shift by 5 divides by 32; level 16 turns 255
// into 4080 >> 5 = 127, rounding down.
Palette faded(const Palette& palette, int32_t level) {
  Palette out = palette;
  for (auto& rgb : out)
    for (uint8_t& v : rgb) v = static_cast<uint8_t>((static_cast<uint32_t>(level) * v) >> 5);
  return out;
}

bmpfile::Rgb24 presented(const screenkit::Picture& picture, const Palette& palette, int32_t w, int32_t h) {
  present_reset();
  gpu_ref_reset();
  present_set_gpu(present_gpu_reference());
  gpu_ref_set_window_size(w, h);
  int token = 0;
  bmpfile::Rgb24 out;
  if (present_init(&token) != 1) {
    ADD_FAILURE() << "the presenter did not start on the reference pipeline";
    return out;
  }
  std::vector<uint8_t> flat;
  for (const auto& rgb : palette) flat.insert(flat.end(), rgb.begin(), rgb.end());
  present_indexed_frame(picture.px.data(), picture.w, picture.h, static_cast<uint32_t>(picture.w), flat.data());
  std::vector<uint8_t> back(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  int32_t bw = 0, bh = 0;
  if (!gpu_ref_read_back_buffer(back.data(), back.size(), &bw, &bh) || bw != w || bh != h) {
    ADD_FAILURE() << "the reference back buffer could not be read at " << w << "x" << h;
    present_reset();
    gpu_ref_reset();
    return out;
  }
  out.w = w;
  out.h = h;
  out.bgr.resize(static_cast<size_t>(w) * h * 3);
  // The back buffer has four bytes a pixel and the result three, so the fourth byte is dropped.
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
    for (int k = 0; k < 3; ++k) out.bgr[3 * i + k] = back[4 * i + k];
  present_reset();
  gpu_ref_reset();
  return out;
}

FadeMatch match_fade(const bmpfile::Rgb24& dump, const screenkit::Picture& picture, const Palette& palette,
                     int32_t left_out) {
  // The entry each presented pixel shows: the picture presented through colours that tell the
  // entries apart (red is the entry).
  Palette telling(256);
  // Entry 7 becomes red 7, green 248, blue 8. Green and blue follow from red, which lets the loop
  // below recognise an entry; a black pixel fails the test, as its green would have to be 255.
  for (uint32_t i = 0; i < 256; ++i)
    telling[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(1 + i % 254)};
  const bmpfile::Rgb24 entries = presented(picture, telling, dump.w, dump.h);
  FadeMatch best;
  if (entries.w != dump.w || entries.h != dump.h) return best;
  const size_t pixels = static_cast<size_t>(dump.w) * dump.h;
  // Brightest first with a strict comparison below, so on a tie the higher level wins.
  for (int32_t level = 32; level >= 2; level -= 2) {
    const Palette p = faded(palette, level);
    size_t differing = 0;
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* e = &entries.bgr[3 * i];
      const uint8_t* d = &dump.bgr[3 * i];
      // A pixel of no entry's colour lies outside the picture: its colour is the presenter's own.
      const bool entry = e[1] == 255 - e[2] && e[0] == 1 + e[2] % 254;
      if (entry && e[2] == left_out) continue;
      const std::array<uint8_t, 3> want = entry ? p[e[2]] : std::array<uint8_t, 3>{e[2], e[1], e[0]};
      if (d[2] != want[0] || d[1] != want[1] || d[0] != want[2]) ++differing;
    }
    if (differing < best.differing) best = {level, differing};
    if (differing == 0) break;
  }
  return best;
}

std::string write_both(const std::string& what, const bmpfile::Rgb24& dump, const bmpfile::Rgb24& expected) {
  std::string tag = what;
  // The cast matters: isalnum is undefined for negative char values.
  for (char& ch : tag) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  const std::string got = ::testing::TempDir() + tag + "_dump.bmp";
  const std::string want = ::testing::TempDir() + tag + "_expected.bmp";
  bmpfile::write(got, dump);
  bmpfile::write(want, expected);
  return "the dump " + got + ", expected " + want;
}

}  // namespace framedumps

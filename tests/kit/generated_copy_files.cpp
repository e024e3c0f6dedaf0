#include "tests/kit/generated_copy_files.h"

#include <cstring>

#include "game/lib/gfx/gfx_bitmap.h"
#include "tests/kit/synthetic_pe.h"

namespace {

std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return out;
}

}  // namespace

std::vector<GeneratedImageValue> generated_image_values(uint32_t) {
  std::vector<GeneratedImageValue> values;
  // The link code's table of message receive routines and the modem and serial-cable transport
  // descriptors, as the kit's synthetic program file holds them.
  std::vector<uint8_t> kinds;
  for (uint32_t h : kSyntheticKindHandlers) {
    std::vector<uint8_t> w = words({h});
    kinds.insert(kinds.end(), w.begin(), w.end());
  }
  values.push_back({kSyntheticKindTable, kinds});
  for (uint32_t d = 0; d < 2; ++d) {
    std::vector<uint8_t> desc;
    for (uint32_t i = 0; i < 10; ++i) {
      std::vector<uint8_t> w = words({i < 7 ? kSyntheticLineRoutines + 0x10 * (7 * d + i) : 0u});
      desc.insert(desc.end(), w.begin(), w.end());
    }
    values.push_back({d == 0 ? kSyntheticModemDescriptor : kSyntheticSerDescriptor, desc});
  }
  auto u32 = [&](uint32_t address, uint32_t value) { values.push_back({address, words({value})}); };
  u32(0x4C6170, 100);  // the tick service's rate, ticks a second
  auto text = [&](uint32_t address, const char* t) {
    std::vector<uint8_t> bytes(t, t + std::strlen(t) + 1);
    values.push_back({address, bytes});
  };
  u32(0x4F3930, 0x8000);  // the page pool's size in words
  text(kBmpNameFormat, "bitmap %dx%dx%d");
  return values;
}

std::map<std::string, std::vector<uint8_t>> generated_copy_files(uint32_t) {
  std::map<std::string, std::vector<uint8_t>> files;
  return files;
}

const char* generated_copy_track_file() { return "SIMDATA/NTRACKFM/TR1_000.FRD"; }
const char* generated_copy_shape_file() { return "FRONTEND/ART/TITLE.QFS"; }
const char* generated_copy_config_file() { return "GAMEDATA/CONFIG/CONFIG.DAT"; }
const char* generated_copy_bank_file() { return "SIMDATA/SOUNDBNK/SW.BNK"; }

#pragma once
// Fixture for shape archives, conversion and drawing: the graphics library's fixture with the
// shape routines registered too, a fake packed-file loader that hands out the files a test lays
// down (written by the shape-file writer) as named blocks of the fake memory manager, the game's
// conversion tables written from a plan of steps, and the converter's static words.
#include <map>

#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_shape_neighbours.h"
#include "host/runtime/routine_components.h"
#include "tests/game/lib/gfx/gfx_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/mem_handle_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/data/shape_archive_writer.h"
#include "tests/kit/contracts/file_load_contracts.h"
#include "tests/kit/contracts/sys_mem_contracts.h"

namespace shapetest {

// The six formats in the class order the tables use here: deliberately not the order of their
// codes, so code that takes a class for a format index shows.
constexpr uint8_t kClassFormats[6] = {0x7F, 0x7B, 0x7D, 0x7A, 0x78, 0x7E};
constexpr uint32_t kKey16 = 0;       // PixelKey16
constexpr uint32_t kBlack16 = 0x21;  // PixelBlack16

// The one converter of each direct step, by source and target format.
struct Step {
  uint8_t from, to;
  uint32_t converter;
};
inline constexpr Step kDirectSteps[] = {
    {0x7A, 0x7A, kShapeRowCopy4},    {0x7A, 0x7B, kShapeConv4To8},    {0x7B, 0x7A, kShapeConv8To4},
    {0x7B, 0x7B, kShapeRowCopy8},    {0x7B, 0x7F, kShapeConv8To24},   {0x7B, 0x7D, kShapeConv8To32},
    {0x7B, 0x78, kShapeConv8To16},   {0x7B, 0x7E, kShapeConv8To16},   {0x78, 0x78, kShapeRowCopy16},
    {0x7E, 0x7E, kShapeRowCopy16b},  {0x78, 0x7B, kShapeConv16To8},   {0x78, 0x7F, kShapeConv16To24},
    {0x78, 0x7D, kShapeConv16To32},  {0x78, 0x7E, kShapeConv16To15},  {0x7E, 0x78, kShapeConv15To16},
    {0x7F, 0x7F, kShapeRowCopy24},   {0x7F, 0x7D, kShapeConv24To32},  {0x7D, 0x7F, kShapeConv32To24},
    {0x7D, 0x7D, kShapeRowCopy32},   {0x7D, 0x78, kShapeConv32To16},  {0x7D, 0x7E, kShapeConv32To15},
};

// The intermediate format of a pair no single converter does.
inline uint8_t via(uint8_t from, uint8_t to) {
  for (const Step& s : kDirectSteps) {
    if (s.from == from && s.to == to) return to;
  }
  switch (from) {
    case 0x7A: return 0x7B;  // 4 bits: through 8
    case 0x7E: return 0x78;  // 15 bits: through 16
    case 0x78: return 0x7B;  // 16 bits to 4: through 8
    case 0x7F: return 0x7D;  // 24 bits: through 32
    default: return 0x78;    // 32 bits to 4 or 8: through 16
  }
}

inline uint32_t converter_of(uint8_t from, uint8_t to) {
  for (const Step& s : kDirectSteps) {
    if (s.from == from && s.to == to) return s.converter;
  }
  return 0;
}

inline int class_of(uint8_t code) {
  for (int k = 0; k < 6; ++k) {
    if (kClassFormats[k] == code) return k;
  }
  return -1;
}

}  // namespace shapetest

class ShapeTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    install_routines(gfx_shape_routines, gfx_shape_routine_count);
    write_conversion_tables();
    guest_w32(kPixelKey16, shapetest::kKey16);
    guest_w32(kPixelBlack16, shapetest::kBlack16);
    guest_w32(kConvertPalette, kShadowPalette);
    listed_fake(kMemPutBe, mem_put_be_answer);
    contract_fake(kMemHandleSizeContract, [this](GuestCpuState& c) {
      c.eax = 0;
      for (const auto& b : blocks) {
        if (b.data == guest_r32(arg<0>(c))) c.eax = b.size;
      }
    });
    contract_fake(kMemFreeHandleContract, [this](GuestCpuState& c) { free_data(guest_r32(arg<0>(c))); });
    // The first block of the name that was handed back to the cache is taken again.
    reclaim = &contract_fake(kMemReclaimNamedContract, [this](GuestCpuState& c) {
      uint32_t record = 0;
      const std::string name = guest_c_string(arg<0>(c));
      for (size_t i = 0; i < blocks.size() && record == 0; ++i) {
        const uint32_t r = gfxtest::kHandles + kBlockRecordBytes * static_cast<uint32_t>(i);
        if (!blocks[i].freed && blocks[i].name == name && (guest_r32(r + kBlockFlags) & kMemFlagCached) != 0) record = r;
      }
      mem_reclaim_named_answer(c, record);
    });
    // The test's files are not packed; a missing one with fatal set is the loader's stop.
    loader = &contract_fake(kFileLoadPackedHandleExContract, [this](GuestCpuState& c) {
      const std::string name = guest_c_string(arg<0>(c));
      auto it = files.find(name);
      if (it == files.end()) {
        if (arg<2>(c) != 0) throw FatalStop{"no file " + name};
        file_load_packed_handle_ex_answer(c, 0);
        return;
      }
      file_load_packed_handle_ex_answer(c, new_block(name, it->second));
    });
  }

  // A block of the fake memory manager holding `bytes`; answers its record.
  uint32_t new_block(const std::string& name, const std::string& bytes) {
    gfxtest::Block b{name, heap_next, static_cast<uint32_t>(bytes.size()), 0, false};
    heap_next = (heap_next + b.size + 64 + 15) & ~15u;
    guest_write(b.data, bytes.data(), bytes.size());
    const uint32_t record = gfxtest::kHandles + kBlockRecordBytes * static_cast<uint32_t>(blocks.size());
    guest_w32(record, b.data);
    blocks.push_back(b);
    return record;
  }

  // Hands a block back to the memory manager's cache, movable, so that a load of its name takes it
  // back in its own record.
  static void cache_block(uint32_t record) {
    guest_w32(record + kBlockFlags, guest_r32(record + kBlockFlags) | kMemFlagCached | kMemFlagMovable);
  }

  void free_data(uint32_t data) {
    for (auto& b : blocks) {
      if (b.data == data && !b.freed) {
        b.freed = true;
        return;
      }
    }
    ADD_FAILURE() << "free of " << std::hex << data << ", which is no block";
  }

  // The step and converter tables of the plan above, and PixelFormatBits of the 0x68 aliases.
  static void write_conversion_tables() {
    using namespace shapetest;
    for (int s = 0; s < 6; ++s) {
      for (int t = 0; t < 6; ++t) {
        const uint8_t step = via(kClassFormats[s], kClassFormats[t]);
        guest_w8(kFormatStepTable + 6 * s + t, step);
        guest_w32(kFormatConverterTable + 4 * (6 * s + t), converter_of(kClassFormats[s], step));
      }
    }
    for (uint8_t code : kClassFormats) {
      guest_w8(kPixelFormatBits + (code & 0x7F) - 0x10, guest_r8(kPixelFormatBits + (code & 0x7F)));
    }
  }

  // A zero-ended text in scratch memory.
  uint32_t text(const std::string& s) {
    const uint32_t a = scratch(static_cast<uint32_t>(s.size()) + 1);
    guest_write(a, s.c_str(), s.size() + 1);
    return a;
  }

  // An image written by the shape-file writer, placed in scratch memory.
  uint32_t place_image(const shapefile::Image& image) {
    const std::vector<uint8_t> bytes = shapefile::image_bytes(image);
    const uint32_t a = scratch(static_cast<uint32_t>(bytes.size()) + 64);
    guest_write(a, bytes.data(), bytes.size());
    return a;
  }

  std::map<std::string, std::string> files;  // what the fake file loader finds, by name
  FakeRoutine* loader = nullptr;
  FakeRoutine* reclaim = nullptr;
};

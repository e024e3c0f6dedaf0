#pragma once
// Kit of the HUD set-up, keys and release tests: the real memory manager on a test heap (with its
// heap walker), the real shape lookup, stand-in dash shape files written by the shape-file writer
// and served by a file_load stand-in that allocates real named blocks, and the name tables of the
// game image filled with test names.
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/race/hud/hud_keys.h"
#include "game/race/hud/hud_release.h"
#include "game/race/hud/hud_setup.h"
#include "game/race/hud/hud_setup_neighbours.h"
#include "game/race/hud/hud_state.h"
#include "tests/game/lib/sys/mem/mem_fixture.h"
#include "tests/kit/contracts/race_misc_art_contracts.h"
#include "tests/kit/data/shape_archive_writer.h"
#include "tests/kit/contracts/file_load_contracts.h"

extern const RoutineRow race_hud_setup_routines[];
extern const size_t race_hud_setup_routine_count;
extern const RoutineRow race_hud_routines[];
extern const size_t race_hud_routine_count;
extern const RoutineRow gfx_shape_routines[];
extern const size_t gfx_shape_routine_count;

namespace hudsetup {

constexpr uint32_t kCaller = 0x401234;
constexpr uint32_t kNames = 0x3100000;      // test shape names, 8 bytes apart
constexpr uint32_t kCar = 0x3200000;        // the local player's car record
constexpr uint32_t kRunBlock = 0x3300000;   // what the container stand-in hands out
constexpr uint32_t kCarName = 0x3400000;
constexpr uint32_t kPalettePicture = 0x3500000;

using Points = std::vector<std::array<int32_t, 2>>;

// A stand-in dash file: which optional pictures are left out, and the point records' contents.
struct DashFile {
  bool tall = true;
  std::set<std::string> leave_out;            // names of pictures not written
  uint8_t palette_type = shapefile::kPalette8bit;  // of the palette record; 0: no palette record
  uint8_t palette_value = 0xFF;               // every palette byte
  Points dash_points, left_points, right_points, gate_points;
  int left_count = -1;                        // point count byte of the left dial (-1: the points')
  bool gate_last_short = false;               // the gate, written last, claims 9 points but has 2
  int16_t shift = 0;                          // added to every picture's position
};

class HudSetupKit : public memtest::MemTest {
 protected:
  void SetUp() override {
    MemTest::SetUp();
    fatal_throws = true;
    make_heap(0x400000);
    install_routines(gfx_shape_routines, gfx_shape_routine_count);
    install_routines(race_hud_routines, race_hud_routine_count);
    install_routines(race_hud_setup_routines, race_hud_setup_routine_count);

    guest_string_write(kPathTable + kPathEntryBytes * 16, "dash\\");
    guest_string_write(kHudFileEndingTall, "h.fsh");
    guest_string_write(kHudFileEndingSmall, "l.fsh");
    guest_string_write(kHudRunlistFormatTall, "%s%sh.run");
    guest_string_write(kHudRunlistFormatSmall, "%s%sl.run");
    name_at(kHudPaletteName, "hpal");
    name_at(kHudDashImageName, "dash");
    name_at(kHudLeftDialName, "ldia");
    name_at(kHudRightDialName, "rdia");
    for (uint32_t k = 0; k < 4; ++k) name_at(kHudRadarNames + 8 * k, "rad" + std::to_string(k));
    name_at(kHudGearGateName, "gate");
    name_at(kHudGearGateIdleName, "idle");
    uint32_t next = kNames;
    auto pointer = [&](uint32_t slot, const std::string& name) {
      name_at(next, name);
      guest_w32(slot, next);
      next += 8;
    };
    for (uint32_t t = 0; t < 6; ++t) {
      for (uint32_t i = 0; i < 6; ++i) pointer(kHudFrameNamesTall + kHudFrameNamesTallBytes * t + 4 * i, frame_name(true, t, i));
      for (uint32_t i = 0; i < 7; ++i) pointer(kHudFrameNamesSmall + kHudFrameNamesSmallBytes * t + 4 * i, frame_name(false, t, i));
    }
    for (uint32_t k = 0; k < 11; ++k) pointer(kHudSpeedDigitNames + 4 * k, digit_name(k));
    for (uint32_t k = 0; k < 4; ++k) pointer(kHudKnobNames + 4 * k, "knb" + std::to_string(k));

    guest_string_write(kCarName, "zeta");
    guest_w32(kCarTable + 4 * 0, kCar);
    guest_w32(kLocalPlayerIndex, 0);
    guest_w32(kRaceHighResolution, 1);

    file_load_ = &contract_fake(kFileLoadContract, [this](GuestCpuState& c) {
      const std::string name = text_of(arg<0>(c));
      loaded.push_back(name);
      auto it = files.find(name);
      if (it == files.end()) throw FatalStop{"missing file " + name};  // the loader's stop
      const uint32_t data = call_args(c, kMemAlloc, kFileLoad, {arg<0>(c), static_cast<uint32_t>(it->second.size()), 0});
      std::memcpy(guest_ptr(data), it->second.data(), it->second.size());
      file_load_answer(c, data);
    });
    // The dash container as loaded and relocated: its four run lists' addresses in its slots.
    guest_w32(kRunBlock, 0x77777777);
    guest_w32(kRunBlock + 4, 4);
    for (uint32_t k = 0; k < 4; ++k) guest_w32(kRunBlock + 8 + 4 * k, kRunBlock + 0x100 * (k + 1));
    container_ = &contract_fake(kContainerLoadFileContract, [this](GuestCpuState& c) {
      runlist_names.push_back(text_of(c.eax));
      container_load_file_answer(c, runlists_present ? kRunBlock : 0);
    });
    slot_ = &contract_fake(kContainerSlotContract, [](GuestCpuState& c) {
      EXPECT_EQ(c.eax, kRunBlock);
      container_slot_answer(c);
    });
  }

  static void name_at(uint32_t a, const std::string& name) {
    char buf[8] = {};
    std::memcpy(buf, name.data(), std::min<size_t>(name.size(), 4));
    guest_write(a, buf, 8);
  }
  static std::string text_of(uint32_t a) { return reinterpret_cast<const char*>(guest_ptr(a)); }
  static std::string frame_name(bool tall, uint32_t t, uint32_t i) {
    return std::string(tall ? "f" : "s") + std::to_string(t) + "_" + std::to_string(i);
  }
  static std::string digit_name(uint32_t k) { return "sd" + std::string(k < 10 ? "0" : "") + std::to_string(k); }

  // Every picture of a dash file, each with its own size and place so that no two look alike.
  std::vector<std::string> picture_names(const DashFile& f) const {
    std::vector<std::string> v = {"dash", "ldia", "rdia", "rad0", "rad1", "rad2", "rad3", "idle"};
    for (uint32_t t = 0; t < 6; ++t) {
      for (uint32_t i = 0; i < (f.tall ? 6u : 7u); ++i) v.push_back(frame_name(f.tall, t, i));
    }
    for (uint32_t k = 0; k < 11; ++k) v.push_back(digit_name(k));
    for (uint32_t k = 0; k < 4; ++k) v.push_back("knb" + std::to_string(k));
    return v;
  }
  static shapefile::Image picture(const std::string& name, int n, int16_t shift) {
    shapefile::Image im;
    std::memcpy(im.name.data(), name.data(), 4);
    im.width = static_cast<int16_t>(4 + n % 5);
    im.height = static_cast<int16_t>(3 + n % 3);
    im.x_centre = static_cast<int16_t>(n % 7);
    im.y_centre = static_cast<int16_t>(n % 4);
    im.x_pos = static_cast<int16_t>(10 * n + shift);
    im.y_pos = static_cast<int16_t>(5 * n + 1 + shift);
    im.pixels.assign(static_cast<size_t>(im.width * im.height), static_cast<uint32_t>(n));
    return im;
  }
  static Points default_points(uint32_t n, int32_t seed) {
    Points p;
    for (uint32_t k = 0; k < n; ++k) p.push_back({seed + 3 * static_cast<int32_t>(k) - 7, seed - 2 * static_cast<int32_t>(k)});
    return p;
  }

  // The file's bytes; `images` keeps the pictures written, by name, for the expectations.
  std::string dash_bytes(DashFile f) {
    if (f.dash_points.empty()) f.dash_points = default_points(10, 40);
    if (f.left_points.empty()) f.left_points = default_points(8, -5);
    if (f.right_points.empty()) f.right_points = default_points(14, 20);
    if (f.gate_points.empty()) f.gate_points = default_points(9, 60);
    images.clear();
    std::vector<shapefile::Image> v;
    int n = 0;
    for (const std::string& name : picture_names(f)) {
      ++n;
      if (f.leave_out.count(name) != 0) continue;
      shapefile::Image im = picture(name, n, f.shift);
      if (name == "dash") {
        if (f.palette_type == 0) {
          std::vector<std::array<uint8_t, 3>> pal(256, {f.palette_value, 1, 2});
          im.attached.push_back(shapefile::palette_block(0x2A, pal));
        }
        im.attached.push_back(shapefile::point_block(f.dash_points));
      }
      if (name == "ldia") {
        im.attached.push_back(f.left_count < 0 ? shapefile::point_block(f.left_points)
                                               : shapefile::point_block(f.left_points, static_cast<uint8_t>(f.left_count)));
      }
      if (name == "rdia") im.attached.push_back(shapefile::point_block(f.right_points));
      v.push_back(im);
    }
    if (f.palette_type != 0) {
      shapefile::Image pal = picture("hpal", 99, 0);
      pal.width = 768;
      pal.height = 1;
      pal.pixels.assign(768, f.palette_value);
      v.push_back(pal);
    }
    shapefile::Image gate = picture("gate", 77, f.shift);
    if (f.gate_last_short) {
      gate.attached.push_back(shapefile::point_block({{1, 2}, {3, 4}}, 9));
    } else {
      gate.attached.push_back(shapefile::point_block(f.gate_points));
    }
    v.push_back(gate);
    std::string bytes = shapefile::archive_bytes(v);
    for (size_t k = 0; k < v.size(); ++k) {
      const std::string name(v[k].name.data(), 4);
      images[name] = {shapefile::image_offset(bytes, static_cast<uint32_t>(k)), v[k]};
      if (name == "hpal") bytes[shapefile::image_offset(bytes, static_cast<uint32_t>(k))] = static_cast<char>(f.palette_type);
    }
    dash = f;
    return bytes;
  }
  void put_dash(const DashFile& f, const std::string& car = "zeta") {
    files["dash\\" + car + (f.tall ? "h.fsh" : "l.fsh")] = dash_bytes(f);
    guest_w32(kRaceHighResolution, f.tall ? 1 : 0);
  }

  // The loaded bank's address of a picture written into the file.
  uint32_t shape(const std::string& name) const { return guest_r32(kHudShapeBank) + images.at(name).offset; }
  // A point of a picture's record on the screen, by the point rule.
  std::array<int32_t, 2> screen(const std::string& name, const std::array<int32_t, 2>& p) const {
    const shapefile::Image& im = images.at(name).image;
    return {p[0] + im.x_centre + im.x_pos, p[1] + im.y_centre + im.y_pos};
  }
  static std::array<int32_t, 2> point_at(uint32_t table, uint32_t k) {
    return {guest_rs32(table + 8 * k), guest_rs32(table + 8 * k + 4)};
  }

  uint32_t load(uint32_t first, uint32_t name = kCarName) {
    GuestCpuState& c = *guest_running;
    c.eax = name;
    c.edx = first;
    c.ebx = 0xB0B0B0B0;
    c.ecx = 0xC0C0C0C0;
    c.esi = 0x51515151;
    const uint32_t esp = c.esp;
    call(c, kLoadCarHudShapes, kCaller);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.edx, first);
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(c.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(c.esi, 0x51515151u);
    return c.eax;
  }
  // A register routine with no arguments; checks that it keeps every register but eax.
  uint32_t run(uint32_t address) {
    GuestCpuState& c = *guest_running;
    c.edx = 0xD0D0D0D0;
    c.ebx = 0xB0B0B0B0;
    c.ecx = 0xC0C0C0C0;
    c.esi = 0x51515151;
    const uint32_t esp = c.esp;
    call(c, address, kCaller);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.edx, 0xD0D0D0D0u);
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(c.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(c.esi, 0x51515151u);
    return c.eax;
  }

  struct Written {
    uint32_t offset;
    shapefile::Image image;
  };
  std::map<std::string, Written> images;
  DashFile dash;
  std::map<std::string, std::string> files;
  std::vector<std::string> loaded, runlist_names;
  bool runlists_present = true;
  FakeRoutine *file_load_ = nullptr, *container_ = nullptr, *slot_ = nullptr;
};

}  // namespace hudsetup

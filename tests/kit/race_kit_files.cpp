#include "tests/kit/race_kit_files.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "game/flow/flow_config.h"
#include "game/flow/flow_fixed.h"
#include "game/race/race_cars.h"
#include "game/scene/scene_track.h"
#include "host/runtime/guest_memory.h"
#include "game/car/car_body.h"
#include "game/race/hud/hud_setup.h"
#include "game/race/hud/hud_setup_neighbours.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_race.h"
#include "tests/kit/data/car_data_file.h"
#include "tests/kit/data/car_model_file.h"
#include "tests/kit/data/model_file_writer.h"
#include "tests/kit/data/qfs_pack.h"
#include "tests/kit/data/shape_archive_writer.h"
#include "tests/kit/data/track_files.h"

namespace {

std::vector<uint8_t> race_kit_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Texts the kit's tables point at: past every address the game reads in its image.
constexpr uint32_t kRaceKitTextPool = 0x5B8000;
// The car model names the name table gives, by name index.
constexpr uint32_t kRaceKitModelNames = 16;
// The car data names the car data table gives, by car model (the twelve models of the game).
constexpr uint32_t kRaceKitDataNames = 12;
std::string race_kit_model_name(uint32_t m) { return "car" + std::to_string(m); }

std::vector<std::array<uint8_t, 3>> race_kit_palette(uint32_t seed) {
  std::vector<std::array<uint8_t, 3>> p(256);
  for (uint32_t i = 0; i < 256; ++i) {
    p[i] = {static_cast<uint8_t>(i >> 2), static_cast<uint8_t>(((i * 7) + seed) & 0x3F), static_cast<uint8_t>((255 - i) >> 2)};
  }
  return p;
}

shapefile::Image race_kit_image(const char* name, int16_t w, int16_t h, uint32_t seed) {
  shapefile::Image im;
  std::memcpy(im.name.data(), name, 4);
  im.format = shapefile::kFormat8;
  im.width = w;
  im.height = h;
  uint32_t x = seed * 2654435761u + 1;
  for (int32_t i = 0; i < w * h; ++i) {
    x = x * 1103515245u + 12345u;
    im.pixels.push_back(1 + (x >> 16) % 250);
  }
  return im;
}

// A loading picture: the full-screen "pict" with its 6-bit palette attached.
std::string race_kit_loading_picture(uint32_t seed) {
  shapefile::Image pict = race_kit_image("pict", 640, 480, seed);
  pict.attached.push_back(shapefile::palette_block(shapefile::kPalette6bit, race_kit_palette(seed)));
  return shapefile::archive_bytes({pict});
}

// A car model: a box of the car's size (1/256 world units) with the groups, lamps, dials and named
// points the race looks up by name.
model_file::Model race_kit_car_model() {
  model_file::Model m = model_file::cube(0x40);
  const int32_t xs[2] = {-0x1C0, 0x1C0}, ys[2] = {0x40, 0x180}, zs[2] = {-0x400, 0x400};
  for (size_t i = 0; i < m.vertices.size(); ++i) {
    m.vertices[i].x = m.vertices[i].x < 0 ? xs[0] : xs[1];
    m.vertices[i].y = m.vertices[i].y < 0 ? ys[0] : ys[1];
    m.vertices[i].z = m.vertices[i].z < 0 ? zs[0] : zs[1];
  }
  m.groups.push_back({"body", {0, 1}});
  m.groups.push_back({"whel", {2}});
  m.groups.push_back({"glas", {3, 4, 5}});
  for (const char* n : {"lmpf", "lmpr", "lwa", "lwb", "lwc", "lwd"}) m.materials.push_back({n, "tx", 0x808080});
  m.morphs.push_back({"need", {1}, 0});
  m.morphs.push_back({"dial", {2}, 0});
  m.names1 = {{"eye", 3}, {"v0a", 0}, {"v0b", 1}, {"v1a", 2}, {"v1b", 3}, {"v2a", 4}, {"v2b", 5}, {"v3a", 6}, {"v3b", 7}};
  m.names2 = {{"n0", 11}, {"n1", 12}, {"n2", 13}, {"n3", 14}};
  return m;
}

std::string race_kit_model_bytes(const model_file::Model& m) {
  std::vector<uint8_t> b = model_file::write(m);
  // The car's measure walks the count in the model's word +20: the vertex count.
  const auto n = static_cast<uint32_t>(m.vertices.size());
  for (uint32_t k = 0; k < 4; ++k) b[20 + k] = static_cast<uint8_t>(n >> (8 * k));
  return std::string(b.begin(), b.end());
}

// A car's shape archive: its texture and its palette shapes (768 colour bytes after the header).
std::string race_kit_car_archive(const std::vector<std::string>& palettes, uint32_t seed) {
  std::vector<shapefile::Image> images;
  shapefile::Image picture = race_kit_image("tx  ", 8, 8, seed);
  images.push_back(picture);
  for (const std::string& n : palettes) {
    shapefile::Image pal;
    for (size_t k = 0; k < 4; ++k) pal.name[k] = k < n.size() ? n[k] : ' ';
    pal.width = 768;
    pal.height = 1;
    for (uint32_t k = 0; k < 768; ++k) pal.pixels.push_back(((k * 7 + seed) & 0xFF) >> 2);
    images.push_back(pal);
  }
  std::string bytes = shapefile::archive_bytes(images);
  for (uint32_t i = 1; i < images.size(); ++i) {
    bytes[shapefile::image_offset(bytes, i)] = static_cast<char>(car_model::kPaletteType8Bit);
  }
  return bytes;
}

std::string race_kit_packed(const std::string& data) {
  QfsPackOptions options;
  options.references = false;
  return qfs_pack(data, options);
}

// The dash file's pictures (the tall layout's): the dashboard, its dials, radar, frames of the
// six steering tables, the speed digits and the gear knob frames, the HUD palette and the gate.
std::string race_kit_frame_name(uint32_t t, uint32_t i) { return "f" + std::to_string(t) + "_" + std::to_string(i); }
std::string race_kit_digit_name(uint32_t k) { return "sd" + std::string(k < 10 ? "0" : "") + std::to_string(k); }

std::vector<std::array<int32_t, 2>> race_kit_points(uint32_t n, int32_t seed) {
  std::vector<std::array<int32_t, 2>> p;
  for (uint32_t k = 0; k < n; ++k) p.push_back({seed + 3 * static_cast<int32_t>(k) + 20, seed + 2 * static_cast<int32_t>(k) + 10});
  return p;
}

std::string race_kit_dash_file(uint32_t seed) {
  std::vector<std::string> names = {"dash", "ldia", "rdia", "rad0", "rad1", "rad2", "rad3", "idle"};
  for (uint32_t t = 0; t < 6; ++t) {
    for (uint32_t i = 0; i < 6; ++i) names.push_back(race_kit_frame_name(t, i));
  }
  for (uint32_t k = 0; k < 11; ++k) names.push_back(race_kit_digit_name(k));
  for (uint32_t k = 0; k < 4; ++k) names.push_back("knb" + std::to_string(k));
  std::vector<shapefile::Image> images;
  int n = 0;
  for (const std::string& name : names) {
    ++n;
    shapefile::Image im = race_kit_image(name.c_str(), static_cast<int16_t>(4 + n % 5), static_cast<int16_t>(3 + n % 3),
                                         seed + static_cast<uint32_t>(n));
    im.x_centre = static_cast<int16_t>(n % 3);
    im.y_centre = static_cast<int16_t>(n % 2);
    im.x_pos = static_cast<int16_t>(8 * n);
    im.y_pos = static_cast<int16_t>(400 + n % 60);
    if (name == "dash") im.attached.push_back(shapefile::point_block(race_kit_points(10, 40)));
    if (name == "ldia") im.attached.push_back(shapefile::point_block(race_kit_points(8, 5)));
    if (name == "rdia") im.attached.push_back(shapefile::point_block(race_kit_points(14, 20)));
    images.push_back(im);
  }
  shapefile::Image pal = race_kit_image("hpal", 768, 1, seed);
  const std::vector<std::array<uint8_t, 3>> colours = race_kit_palette(seed);
  for (uint32_t k = 0; k < 768; ++k) pal.pixels[k] = static_cast<uint32_t>(colours[k / 3][k % 3] << 2);
  images.push_back(pal);
  shapefile::Image gate = race_kit_image("gate", 6, 6, seed + 77);
  gate.x_pos = 300;
  gate.y_pos = 420;
  gate.attached.push_back(shapefile::point_block(race_kit_points(9, 60)));
  images.push_back(gate);
  std::string bytes = shapefile::archive_bytes(images);
  bytes[shapefile::image_offset(bytes, static_cast<uint32_t>(images.size() - 2))] = static_cast<char>(shapefile::kPalette8bit);
  return bytes;
}

// The particle art: its base shape, four smoke and four spark frames, and its palette shape.
std::string race_kit_particle_art(uint32_t seed) {
  std::vector<shapefile::Image> images = {race_kit_image("pbas", 8, 8, seed)};
  for (uint32_t k = 0; k < 4; ++k) {
    images.push_back(race_kit_image(("smk" + std::to_string(k)).c_str(), 6, 6, seed + 1 + k));
    images.push_back(race_kit_image(("spk" + std::to_string(k)).c_str(), 3, 3, seed + 5 + k));
  }
  shapefile::Image pal = race_kit_image("!pal", 768, 1, seed);
  const std::vector<std::array<uint8_t, 3>> colours = race_kit_palette(seed);
  for (uint32_t k = 0; k < 768; ++k) pal.pixels[k] = colours[k / 3][k % 3];
  images.push_back(pal);
  return shapefile::archive_bytes(images);
}

}  // namespace

std::map<std::string, std::vector<uint8_t>> race_kit_files(const RaceKitOptions& options) {
  std::map<std::string, std::vector<uint8_t>> files;
  TrackFileWriter circuit = TrackFileWriter::closed(64, 400);
  // Four track-side objects of two types, two of them objects a car can hit.
  circuit.types.push_back({});
  circuit.types.push_back({0, 4, 1, 1, 0x20000, 0, 0x30000});
  for (int32_t k = 0; k < 4; ++k) {
    TrackObjectSpec o;
    o.node = 20 + 60 * k;
    o.type = static_cast<uint8_t>(k % 2);
    o.dx = static_cast<int16_t>(k % 2 == 0 ? 0x1800 : -0x1800);
    circuit.objects.push_back(o);
  }
  circuit.hit_objects = 2;
  files[std::string("SIMDATA/MISC/") + kRaceKitTrackName + ".TRK"] = race_kit_bytes(circuit.bytes());
  // Every car model's files: its data, its models and their art, its body data.
  for (uint32_t m = 0; m < kRaceKitModelNames; ++m) {
    const std::string name = race_kit_model_name(m);
    std::vector<uint8_t> data = car_data_file::image(options.seed + m);
    car_data_file::seal(data);
    files["SIMDATA/CARSPECS/" + name + ".PBS"] = race_kit_bytes(race_kit_packed(std::string(data.begin(), data.end())));
    const model_file::Model model = race_kit_car_model();
    const std::string fam = car_model_file::container_bytes(
        {race_kit_model_bytes(model), race_kit_car_archive({"!pal", "!pa2"}, options.seed + m),
         race_kit_model_bytes(model), race_kit_car_archive({"!pal"}, options.seed + m + 1)});
    files["SIMDATA/CARFAMS/" + name + ".FAM"] = race_kit_bytes(fam);
    files["SIMDATA/CARFAMS/L_" + name + ".FAM"] = race_kit_bytes(fam);
    files["SIMDATA/CARFAMS/" + name + ".BDY"] = race_kit_bytes(race_kit_packed(std::string(600, '\x42')));
    files["SIMDATA/DASH/" + name + "H.FSH"] = race_kit_bytes(race_kit_dash_file(options.seed + m));
  }
  files["SIMDATA/MISC/PARTS.FSH"] = race_kit_bytes(race_kit_particle_art(options.seed));
  // The loading pictures of every car model.
  for (uint32_t m = 0; m < kRaceKitModelNames; ++m) {
    for (uint32_t k = 0; k < kLoadingPictures; ++k) {
      files["SIMDATA/SLIDES/" + race_kit_model_name(m) + "_L" + std::to_string(k) + ".FSH"] =
          race_kit_bytes(race_kit_loading_picture(options.seed + 16 * m + k));
    }
  }
  return files;
}

std::vector<GeneratedImageValue> race_kit_image_values(const RaceKitOptions&) {
  std::vector<GeneratedImageValue> values;
  auto text = [&](uint32_t address, const char* t) {
    values.push_back({address, std::vector<uint8_t>(t, t + std::strlen(t) + 1)});
  };
  uint32_t pool = kRaceKitTextPool;
  // A text of the kit's pool; answers its address.
  auto pooled = [&](const std::string& t) {
    const uint32_t at = pool;
    values.push_back({at, std::vector<uint8_t>(t.begin(), t.end())});
    values.back().bytes.push_back(0);
    pool += (static_cast<uint32_t>(t.size()) + 4) & ~3u;
    return at;
  };
  auto u32 = [&](uint32_t address, uint32_t v) {
    values.push_back({address, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                static_cast<uint8_t>(v >> 24)}});
  };
  text(kTrackFileNameFormat, "%s%s.trk");
  text(kObjectHitFlagsName, "hit");
  // The reciprocal's x87 instructions: -(F / (I - F)) from the integer part I on top and the
  // fraction F beneath it, then the store of the chopped result.
  auto code = [&](uint32_t address, std::initializer_list<uint8_t> bytes) { values.push_back({address, bytes}); };
  code(kFxReciprocalX87[0], {0xDF, 0x2C, 0x24});                          // fild qword [esp]
  code(kFxReciprocalX87[1], {0xDF, 0xAC, 0x24, 0x08, 0x00, 0x00, 0x00});  // fild qword [esp+8]
  code(kFxReciprocalX87[2], {0xD9, 0xC0});                                // fld st(0)
  code(kFxReciprocalX87[3], {0xD9, 0xCA});                                // fxch st(2)
  code(kFxReciprocalX87[4], {0xDE, 0xE1});                                // fsubrp st(1), st
  code(kFxReciprocalX87[5], {0xDE, 0xF9});                                // fdivp st(1), st
  code(kFxReciprocalX87[6], {0xD9, 0xE0});                                // fchs
  code(kFxReciprocalStore, {0xDB, 0x1C, 0x24});                           // fistp dword [esp]
  // The cars' names and their loading pictures.
  for (uint32_t m = 0; m < kRaceKitModelNames; ++m) u32(car_model::kNames + 4 * m, pooled(race_kit_model_name(m)));
  // The car records, car data and car models.
  text(race_car::kBlockName, "car");
  text(car_data::kExtension, ".pbs");
  for (uint32_t m = 0; m < kRaceKitDataNames; ++m) u32(car_data::kCarNames + 4 * m, pooled(race_kit_model_name(m)));
  text(car_model::kPrefix, "l_");
  text(car_model::kExtension, ".fam");
  text(car_model::kBodyExtension, ".bdy");
  text(kObjectModelPaletteName, "!pal");
  text(car_model::kSecondPaletteShape, "!pa2");
  const char* groups[4] = {"body", "whel", "glas", "lamp"};
  for (uint32_t g = 0; g < 4; ++g) text(car_model::kGroupNames[g], groups[g]);
  text(car_model::kLightName1, "lmpf");
  text(car_model::kLightName2, "lmpr");
  for (uint32_t k = 0; k < 4; ++k) u32(car_model::kLightNames + 4 * k, pooled(std::string("lw") + static_cast<char>('a' + k)));
  text(car_model::kEntryName1, "dial");
  text(car_model::kEntryName2, "need");
  text(car_model::kVertexName, "eye");
  for (uint32_t k = 0; k < 4; ++k) u32(car_model::kValueNames + 4 * k, pooled("n" + std::to_string(k)));
  for (uint32_t k = 0; k < 8; ++k) {
    u32(car_model::kValueVertexNames + 4 * k, pooled("v" + std::to_string(k / 2) + static_cast<char>('a' + k % 2)));
  }
  // The dash file's names (eight bytes each, four of them the name).
  auto name8 = [&](uint32_t address, const std::string& n) {
    std::vector<uint8_t> b(8, 0);
    std::memcpy(b.data(), n.data(), std::min<size_t>(n.size(), 4));
    values.push_back({address, b});
  };
  auto name_pointer = [&](uint32_t slot, const std::string& n) {
    const uint32_t at = pool;
    name8(at, n);
    pool += 8;
    u32(slot, at);
  };
  text(kHudFileEndingTall, "h.fsh");
  text(kHudFileEndingSmall, "l.fsh");
  text(kHudRunlistFormatTall, "%s%sh.run");
  text(kHudRunlistFormatSmall, "%s%sl.run");
  name8(kHudPaletteName, "hpal");
  name8(kHudDashImageName, "dash");
  name8(kHudLeftDialName, "ldia");
  name8(kHudRightDialName, "rdia");
  for (uint32_t k = 0; k < 4; ++k) name8(kHudRadarNames + 8 * k, "rad" + std::to_string(k));
  name8(kHudGearGateName, "gate");
  name8(kHudGearGateIdleName, "idle");
  for (uint32_t t = 0; t < 6; ++t) {
    for (uint32_t i = 0; i < 6; ++i) name_pointer(kHudFrameNamesTall + kHudFrameNamesTallBytes * t + 4 * i, race_kit_frame_name(t, i));
    for (uint32_t i = 0; i < 7; ++i) {
      name_pointer(kHudFrameNamesSmall + kHudFrameNamesSmallBytes * t + 4 * i, "s" + std::to_string(t) + "_" + std::to_string(i));
    }
  }
  for (uint32_t k = 0; k < 11; ++k) name_pointer(kHudSpeedDigitNames + 4 * k, race_kit_digit_name(k));
  for (uint32_t k = 0; k < 4; ++k) name_pointer(kHudKnobNames + 4 * k, "knb" + std::to_string(k));
  text(kPicturePathFormat, "%s%s%s%d.fsh");
  // The particle art.
  text(kParticleArtFileName, "parts.fsh");
  name8(kParticleBaseShapeName, "pbas");
  name8(kParticlePaletteShapeName, "!pal");
  for (uint32_t k = 0; k < 4; ++k) {
    name_pointer(kParticleSmokeNames + 4 * k, "smk" + std::to_string(k));
    name_pointer(kParticleSparkNames + 4 * k, "spk" + std::to_string(k));
  }
  text(kPicturePathText, "_l");
  text(kPictureShapeName, "pict");
  return values;
}

void race_kit_configure(const RaceKitOptions& options) {
  guest_w16(rs(kRsRaceType), 1);
  guest_w16(rs(kRsTrack), static_cast<uint16_t>(options.track));
  guest_w16(rs(kRsSegment), 0);
  guest_w16(rs(kRsLaps), static_cast<uint16_t>(options.laps));
  guest_w16(rs(kRsReplayMode), 0);
  guest_w16(rs(kRsMusicOn), 0);
  guest_w16(rs(kRsResolution), 0);
}

#include "tests/kit/race_kit_files.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>

#include "game/flow/flow_config.h"
#include "game/flow/flow_fixed.h"
#include "game/flow/flow_session.h"
#include "game/flow/flow_text.h"
#include "game/race/race_cars.h"
#include "game/screens/control/control_words.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_view.h"
#include "host/runtime/guest_memory.h"
#include "game/car/car_body.h"
#include "game/car/car_driver.h"
#include "game/car/car_spec.h"
#include "game/car/car_plan.h"
#include "game/race/hud/hud_frame.h"
#include "game/race/hud/hud_keys.h"
#include "game/race/hud/hud_readouts.h"
#include "game/race/hud/hud_release.h"
#include "game/race/hud/hud_setup.h"
#include "game/race/race_misc_art.h"
#include "game/race/replay/vcr.h"
#include "game/race/hud/hud_setup_neighbours.h"
#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_draw.h"
#include "host/runtime/track_tables.h"
#include "game/scene/scene_race.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_view.h"
#include "tests/kit/data/art_container_writer.h"
#include "tests/kit/data/car_body_data.h"
#include "tests/kit/data/car_data_file.h"
#include "tests/kit/data/car_drivetrain_values.h"
#include "tests/kit/data/car_model_file.h"
#include "tests/kit/data/car_spec_text.h"
#include "tests/kit/data/model_file_writer.h"
#include "tests/kit/data/qfs_pack.h"
#include "tests/kit/data/shape_archive_writer.h"
#include "tests/kit/data/track_files.h"

namespace {

// Columns of the widened race view picture (the race view bitmap's width).
constexpr uint32_t kRaceKitWideColumns = 848;

// The circuit's racing speed, metres per second.
constexpr uint8_t kRaceKitRacingSpeed = 45;

std::vector<uint8_t> race_kit_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Texts the kit's tables point at: past every address the game reads in its image.
constexpr uint32_t kRaceKitTextPool = 0x5B8000;
// The car model names the name table gives, by name index: the sixteen of the racing cars and
// the police car (index 12), then the twelve traffic models (16 + model).
constexpr uint32_t kRaceKitModelNames = 28;
// The models whose car a player may drive, each with its loading pictures.
constexpr uint32_t kRaceKitPlayerModels = 16;
// An open-road track's segments: chunks of road by segment (each finish 181 nodes before its
// road's end), of three lengths, so that each segment's race takes its own time.
constexpr uint32_t kRaceKitSegments = 3;
constexpr uint32_t kRaceKitSegmentChunks[kRaceKitSegments] = {64, 80, 96};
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

// A palette shape: 768 colour bytes (8-bit components) under `name`.
shapefile::Image race_kit_palette_shape(const char* name, uint32_t seed) {
  shapefile::Image pal = race_kit_image(name, 768, 1, seed);
  const std::vector<std::array<uint8_t, 3>> colours = race_kit_palette(seed);
  for (uint32_t k = 0; k < 768; ++k) pal.pixels[k] = static_cast<uint32_t>(colours[k / 3][k % 3] << 2);
  return pal;
}

std::vector<uint8_t> race_kit_archive_bytes(const std::vector<shapefile::Image>& images) {
  std::string bytes = shapefile::archive_bytes(images);
  for (uint32_t i = 0; i < images.size(); ++i) {
    if (images[i].name[0] == '!') bytes[shapefile::image_offset(bytes, i)] = static_cast<char>(shapefile::kPalette8bit);
  }
  return race_kit_bytes(bytes);
}

// The track art file: a container of the texture set (one shape file: the palette and a texture
// for every group and letter), the object textures (one file), the extra art with its palette,
// and the object models.
std::string race_kit_track_art(uint32_t seed) {
  using art_container::container;
  using art_container::leaf;
  std::vector<shapefile::Image> textures = {race_kit_palette_shape("!pal", seed)};
  for (uint32_t g = 0; g < kTrackTextureGroups; ++g) {
    for (uint32_t k = 0; k < 3; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "%02u%c0", static_cast<unsigned>(g), static_cast<char>('A' + k));
      textures.push_back(race_kit_image(name, 32, 32, seed + 3 * g + k));
    }
  }
  std::vector<shapefile::Image> objects;
  for (uint32_t i = 0; i < 4; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "O%03u", static_cast<unsigned>(i));
    objects.push_back(race_kit_image(name, 16, 16, seed + 200 + i));
  }
  shapefile::Image sky = race_kit_image("sky0", 512, 96, seed + 400);
  sky.y_centre = 80;
  std::vector<shapefile::Image> extra = {race_kit_palette_shape("!pal", seed + 1), race_kit_image("PICT", 8, 8, seed), sky};
  // An object model: the model and its shape archive (the palette and the cube's six textures).
  std::vector<shapefile::Image> model_art = {race_kit_palette_shape("!pal", seed + 2)};
  for (uint32_t f = 0; f < 6; ++f) model_art.push_back(race_kit_image(("t" + std::to_string(f)).c_str(), 8, 8, seed + 300 + f));
  const art_container::ItemPtr model =
      container({leaf(model_file::write(model_file::cube(0x10000))), leaf(race_kit_archive_bytes(model_art))});
  const art_container::ItemPtr root = container({
      container({leaf(race_kit_archive_bytes(textures)), nullptr}),
      container({leaf(race_kit_archive_bytes(objects)), nullptr}),
      leaf(race_kit_archive_bytes(extra)),
      container({model, container({leaf(model_file::write(model_file::cube(0x8000))), leaf(race_kit_archive_bytes(model_art))}),
                 nullptr}),
  });
  const std::vector<uint8_t> bytes = art_container::write(root).bytes;
  return std::string(bytes.begin(), bytes.end());
}

// The misc bank's names: the single pictures (8 bytes apart from their table) and the name
// tables of the VCR panel, faces, digits and the replay overlay, each with the entries the race
// looks up.
struct RaceKitNameTable {
  uint32_t table;
  uint32_t first, count;
};
const RaceKitNameTable kRaceKitMiscTables[] = {
    {kMiscVcrFirstNames, 1, 8},     {kMiscVcrPressedNames, 1, 8},  {kMiscVcrSelectedNames, 1, 8},
    {kMiscCameraFaceNames, 0, 16},  {kMiscSpeedFaceNames, 0, 3},   {kMiscSpeedFaceLitNames, 0, 3},
    {kMiscClockDigitNames, 0, 11},  {kMiscReadoutDigitNames, 0, 15}, {kMiscSpeedDigitNames, 0, 11},
    {kOverlayNormalNames, 1, kOverlayButtons}, {kOverlaySelectedNames, 1, kOverlayButtons},
    {kOverlayPressedNames, 1, kOverlayButtons}, {kOverlayFaceNames, 1, 5}, {kOverlayFaceLitNames, 1, 5},
    {kOverlayGlyphNames, 0, kOverlayGlyphCount},
};
const uint32_t kRaceKitMiscSingles[] = {kOverlayBackground1Name, kOverlayBackground2Name, kOverlayNameBoxName,
                                        kOverlayButton1HeldName};
// The HUD frame's pictures in the misc bank, by the address of their name.
const uint32_t kRaceKitHudNames[] = {
    kHudTileName,          kHudBorderTopName,       kHudBorderLeftName,      kHudBorderBottomName,
    kHudBorderRightName,   kHudCornerBottomRightName, kHudCornerTopLeftName, kHudCornerTopRightName,
    kHudCornerBottomLeftName, kHudInsetBackgroundName, kHudInsetDotName,     kHudInsetDownLabelName,
    kHudInsetUpLabelName,  kHudStripBackgroundName, kHudRecordTitleName,     kHudLapTitleName,
    kHudRaceTypeTitleName, kHudRaceTypeTitleOtherName, kHudDistanceLabelName, kHudLapLabelName,
    kHudGapLabelName,      kHudNoticePictureName};
std::string race_kit_hud_name(uint32_t i) { return "hf" + std::to_string(i); }
std::string race_kit_misc_name(uint32_t table, uint32_t i) { return "m" + std::to_string(table) + "_" + std::to_string(i); }
std::string race_kit_misc_single(uint32_t i) { return "ms" + std::to_string(i); }

std::vector<std::string> race_kit_misc_names() {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < kMiscSingleShapeCount + 4; ++i) names.push_back(race_kit_misc_single(i));
  for (uint32_t i = 0; i < std::size(kRaceKitHudNames); ++i) names.push_back(race_kit_hud_name(i));
  for (uint32_t i = 0; i < 8; ++i) names.push_back("ht" + std::to_string(i));
  for (uint32_t t = 0; t < std::size(kRaceKitMiscTables); ++t) {
    for (uint32_t i = 0; i < kRaceKitMiscTables[t].count; ++i) names.push_back(race_kit_misc_name(t, kRaceKitMiscTables[t].first + i));
  }
  return names;
}

// The misc bank: its palette, every picture it is searched for, and the left dial.
std::string race_kit_misc_bank(uint32_t seed) {
  std::vector<shapefile::Image> images = {race_kit_palette_shape("!pal", seed)};
  uint32_t n = 0;
  for (const std::string& name : race_kit_misc_names()) {
    // The background tiles cover the screen in one piece.
    const bool tile = (name[0] == 'h' && name[1] == 't') || name == race_kit_hud_name(0);
    shapefile::Image im = race_kit_image(name.c_str(), static_cast<int16_t>(tile ? 640 : 6 + n % 5),
                                         static_cast<int16_t>(tile ? 448 : 5 + n % 4), seed + n);
    im.x_pos = static_cast<int16_t>(10 + 7 * (n % 80));
    im.y_pos = static_cast<int16_t>(20 + 3 * (n % 50));
    images.push_back(im);
    ++n;
  }
  images.push_back(race_kit_image("ldia", 8, 8, seed + 999));
  const std::vector<uint8_t> b = race_kit_archive_bytes(images);
  return std::string(b.begin(), b.end());
}

// A run list copying a `width` x `height` picture row by row onto a target of the same width; the
// picture is the `width` columns from `source_left` of a source image `source_width` wide.
std::vector<uint8_t> race_kit_run_list(uint32_t width, uint32_t height, uint32_t source_width = 0,
                                       uint32_t source_left = 0) {
  if (source_width == 0) source_width = width;
  std::vector<uint8_t> b(20, 0);
  auto put16 = [&](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const uint32_t groups = (width * height + 0xFFFF) >> 16;
  b[8] = static_cast<uint8_t>(groups);
  // The column offsets the blit prepares: as many as the longest run has pixels (a longer run
  // would read offsets some earlier drawing left in the table).
  b[10] = static_cast<uint8_t>(width);
  b[11] = static_cast<uint8_t>(width >> 8);
  b[12] = 0;
  b[14] = 1;  // one source pixel a pixel
  for (uint32_t g = 0; g < groups; ++g) {
    std::vector<uint32_t> rows;
    for (uint32_t r = 0; r < height; ++r) {
      if ((r * width) >> 16 == g) rows.push_back(r);
    }
    put16(static_cast<uint32_t>(rows.size()));
    for (uint32_t r : rows) {
      put32(r * source_width + source_left);
      put16((r * width) & 0xFFFF);
      put16(width);
    }
  }
  return b;
}

// The circuit's chunk speeds: racing, pursuit and traffic speeds a car can hold round its bends.
void race_kit_circuit_speeds(TrackFileWriter& circuit) {
  for (auto& s : circuit.speeds) s = {kRaceKitRacingSpeed, 40, 25};
}

// The road's drawing data of the game's image, for a circuit whose cross-sections hold a centre
// point, five points to the left edge (1..5) and five to the right edge (6..10): every chunk kind
// gets point lists and road polygons. A near kind takes all eleven points of its four
// cross-sections and has two polygons a cross-section, the left and the right half of the road
// up to the next cross-section (the next chunk's first, for the last); a far kind takes the first
// cross-section only and has the two halves up to the next chunk's. Each pair of polygons spans
// the nodes between its cross-sections, so the walk draws the objects and cars standing there
// after the road beyond them. Polygon corners 0 and 3 lie on the far edge, 1 and 2 on the near
// one, as the track quad drawer takes them. All surfaces are surface 0 with one whole-texture tile.
void race_kit_road_values(std::vector<GeneratedImageValue>& values, uint32_t& pool) {
  auto u32_bytes = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (uint32_t k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  // The one texture tile: no tiling shift, tile 0, no variant offset.
  const uint32_t tile = pool;
  values.push_back({tile, std::vector<uint8_t>(12, 0)});
  pool += 12;
  constexpr uint32_t kKinds = 30;
  std::array<bool, kKinds> far{};
  for (uint32_t r = 0; r < kTrackKindRows; ++r) far[track_kind_rows[r].c] = true;
  std::vector<uint8_t> kinds(kChunkKindBytes * kKinds, 0);
  std::vector<uint8_t> polygons;
  auto polygon = [&](uint32_t far_first, uint32_t near_first, uint32_t outer, uint32_t inner, uint8_t nodes) {
    std::vector<uint8_t> p(kTrackPolygonBytes, 0);
    p[kTpCorners + 0] = static_cast<uint8_t>(far_first + outer);
    p[kTpCorners + 1] = static_cast<uint8_t>(near_first + outer);
    p[kTpCorners + 2] = static_cast<uint8_t>(near_first + inner);
    p[kTpCorners + 3] = static_cast<uint8_t>(far_first + inner);
    u32_bytes(p, kTpTile, tile);
    p[kTpNodes] = nodes;
    polygons.insert(polygons.end(), p.begin(), p.end());
  };
  for (uint32_t k = 0; k < kKinds; ++k) {
    const size_t at = kChunkKindBytes * k;
    const uint32_t sections = far[k] ? 1 : 4;
    size_t list = at + kChunkKindLists;
    for (uint32_t r = 0; r < 4; ++r) {
      if (r < sections) {
        for (uint8_t j = 0; j <= 10; ++j) kinds[list++] = j;
      }
      kinds[list++] = 255;
    }
    u32_bytes(kinds, at + kCkPoints, 11 * sections);
    u32_bytes(kinds, at + kCkPolygons, 2 * sections);
    u32_bytes(kinds, at + kCkFirstPolygon, static_cast<uint32_t>(polygons.size() / kTrackPolygonBytes));
    // Left half (the edge point 5 to the centre), then the right half (the centre to the edge
    // point 10), nearest first; the left one carries the nodes the pair spans.
    for (uint32_t r = 0; r < sections; ++r) {
      polygon(11 * (r + 1), 11 * r, 5, 0, static_cast<uint8_t>(far[k] ? 4 : 1));
      polygon(11 * (r + 1), 11 * r, 0, 10, 0);
    }
  }
  values.push_back({kChunkKinds, kinds});
  values.push_back({kTrackPolygons, polygons});
  // The far kind of every road class, for the mirror's far list.
  std::vector<uint8_t> far_kinds(kFarKindRowBytes * kTrackKindRows, 0);
  for (uint32_t r = 0; r < kTrackKindRows; ++r) u32_bytes(far_kinds, kFarKindRowBytes * r, track_kind_rows[r].c);
  values.push_back({kFarKindTable, far_kinds});
  // The view-point preparation's near depth (half a world unit) and the limits that hold the
  // nearest points inside the view (lateral and vertical, 16 world units), unshifted.
  std::vector<uint8_t> near(16, 0);
  u32_bytes(near, 0, 0x8000);
  u32_bytes(near, kNearLateralLimit - kNearDepthUnshifted, 0x100000);
  u32_bytes(near, kNearVerticalLimit - kNearDepthUnshifted, 0x100000);
  values.push_back({kNearDepthUnshifted, near});
}

// With the road drawn: large upright panels beside the road, every 16 nodes round the circuit,
// alternately left and right of it, so that the view ahead always holds some near ones. Each
// stands across the road's direction, turned by a few 1/256 turns (one node of the 256-node circle
// each) toward the road behind it: a camera 2t nodes before a panel turned by t sees it face on,
// as the line between them halves the arc. One-quad panels (drawn as two triangles) stand on the
// left, two-quad signs (a face and a side wing, drawn as quads) on the right. The panels stand
// well beyond the road's edge, where no car reaches them; sorted among the circuit's objects by
// node, the first of them take the places the hit flags cover.
void race_kit_road_panels(TrackFileWriter& circuit) {
  constexpr uint8_t kPanelTurn = 4;            // faces a camera 8 nodes before it
  constexpr int32_t kPanelHalfWidth = 10;      // world units
  constexpr int32_t kPanelClearance = 2;       // world units between the road's edge and a panel
  const uint8_t billboard = static_cast<uint8_t>(circuit.types.size());
  // Object textures 0 and 1 (four words each: one a distance variant), and texture 2 on the wing.
  circuit.types.push_back({0, 4, 0, 0, 2 * kPanelHalfWidth << 16, 0, 14 << 16});
  circuit.types.push_back({0, 6, 4, 8, 2 * kPanelHalfWidth << 16, 6 << 16, 14 << 16});
  const uint32_t nodes = static_cast<uint32_t>(circuit.nodes.size());
  std::vector<TrackObjectSpec> panels;
  for (uint32_t n = 8, k = 0; n < nodes; n += 16, ++k) {
    const TrackNodeSpec& here = circuit.nodes[n];
    const TrackNodeSpec& next = circuit.nodes[(n + 1) % nodes];
    const double dx = static_cast<double>(next.x) - here.x, dz = static_cast<double>(next.z) - here.z;
    const double length = std::sqrt(dx * dx + dz * dz);
    const double lx = -dz / length, lz = dx / length;  // to the left of the road's direction
    const bool left = k % 2 == 0;
    const double edge = (left ? here.left : here.right) / 8.0;
    const double side = (left ? 1.0 : -1.0) * (edge + kPanelClearance + kPanelHalfWidth);
    TrackObjectSpec o;
    o.node = static_cast<int32_t>(n);
    o.type = static_cast<uint8_t>(billboard + k % 2);
    o.turn = kPanelTurn;
    o.dx = static_cast<int16_t>(std::lround(lx * side * 256.0));
    o.dz = static_cast<int16_t>(std::lround(lz * side * 256.0));
    panels.push_back(o);
  }
  circuit.objects.insert(circuit.objects.end(), panels.begin(), panels.end());
  std::stable_sort(circuit.objects.begin(), circuit.objects.end(),
                   [](const TrackObjectSpec& a, const TrackObjectSpec& b) { return a.node < b.node; });
}

}  // namespace

std::vector<std::string> race_kit_car_data_files() {
  std::vector<std::string> names;
  for (uint32_t m = 0; m < kRaceKitDataNames; ++m) names.push_back("SIMDATA/CARSPECS/" + race_kit_model_name(m) + ".PBS");
  return names;
}

std::string race_kit_pack(const std::string& data) { return race_kit_packed(data); }

uint32_t race_kit_segment_last_node(uint32_t segment) {
  return 4 * kRaceKitSegmentChunks[segment % kRaceKitSegments] - 181;
}

std::vector<std::string> race_kit_segment_names(const RaceKitOptions& options) {
  if (options.track > 2) return {};
  // The copy's text of the track, from its track name table.
  std::map<uint32_t, std::vector<uint8_t>> image;
  for (const GeneratedImageValue& v : generated_image_values(options.seed)) image[v.address] = v.bytes;
  const auto slot = image.find(kTrackNameTable + 4 * options.track);
  if (slot == image.end() || slot->second.size() < 4) return {};
  uint32_t at = 0;
  for (uint32_t k = 0; k < 4; ++k) at |= static_cast<uint32_t>(slot->second[k]) << (8 * k);
  const auto text = image.find(at);
  if (text == image.end()) return {};
  const std::string track(reinterpret_cast<const char*>(text->second.data()));
  std::vector<std::string> names;
  for (uint32_t s = 1; s <= kRaceKitSegments; ++s) names.push_back(track + std::to_string(s));
  return names;
}

std::map<std::string, std::vector<uint8_t>> race_kit_files(const RaceKitOptions& options) {
  std::map<std::string, std::vector<uint8_t>> files;
  TrackFileWriter circuit = TrackFileWriter::closed(64, 400);
  // Each node's heading along the road to the next node, the direction (sin h, cos h) of the
  // 14-bit angle h: the circle's nodes run counter-clockwise, so the heading falls.
  const uint32_t nodes = static_cast<uint32_t>(circuit.nodes.size());
  for (uint32_t n = 0; n < nodes; ++n) {
    circuit.nodes[n].heading = static_cast<int16_t>((16384 - 16384 * n / nodes) & 0x3FFF);
    // Two lanes each side (the low nibble is the lane count the drivers' lane width is looked up
    // by) on a road of width class 4: lanes of 2 world units, as the grid's two places need.
    circuit.nodes[n].raw[4] = 0x22;
    circuit.nodes[n].camera1 = 4 << 3;
  }
  // Each chunk's road cross-sections: at every node its centre point, then five points stepping to
  // the left edge and five to the right edge (offsets in 1/128 world units, the first of each
  // side from the centre, the others from the point before).
  for (uint32_t c = 0; c < circuit.chunks.size(); ++c) {
    for (uint32_t r = 0; r < 4; ++r) {
      const uint32_t n = 4 * c + r;
      const TrackNodeSpec& here = circuit.nodes[n % nodes];
      const TrackNodeSpec& next = circuit.nodes[(n + 1) % nodes];
      const double dx = next.x - here.x, dz = next.z - here.z;
      const double length = std::sqrt(dx * dx + dz * dz);
      const double lx = -dz / length, lz = dx / length;  // to the left of the road's direction
      const double left = here.left / 8.0 * 128.0 / 5.0, right = here.right / 8.0 * 128.0 / 5.0;
      for (uint32_t j = 1; j < 11; ++j) {
        const double step = j <= 5 ? left : -right;
        circuit.chunks[c].points[r][j][0] = static_cast<int16_t>(std::lround(lx * step));
        circuit.chunks[c].points[r][j][2] = static_cast<int16_t>(std::lround(lz * step));
      }
    }
  }
  // Each node's lateral direction, a unit vector in 1.15 to the positive (right) side of the road,
  // square to its direction to the next node: the drivers' lateral offsets, the road frame the
  // computer cars are placed in and the camera's side vector are taken along it.
  for (uint32_t n = 0; options.lateral_rows && n < nodes; ++n) {
    const TrackNodeSpec& here = circuit.nodes[n];
    const TrackNodeSpec& next = circuit.nodes[(n + 1) % nodes];
    const double dx = static_cast<double>(next.x) - here.x, dz = static_cast<double>(next.z) - here.z;
    const double length = std::sqrt(dx * dx + dz * dz);
    const int16_t side[3] = {static_cast<int16_t>(std::lround(32767.0 * dz / length)), 0,
                             static_cast<int16_t>(std::lround(-32767.0 * dx / length))};
    for (uint32_t k = 0; k < 3; ++k) {
      circuit.nodes[n].raw[28 + 2 * k] = static_cast<uint8_t>(static_cast<uint16_t>(side[k]));
      circuit.nodes[n].raw[29 + 2 * k] = static_cast<uint8_t>(static_cast<uint16_t>(side[k]) >> 8);
    }
  }
  race_kit_circuit_speeds(circuit);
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
  if (options.road_drawn) race_kit_road_panels(circuit);
  files[std::string("SIMDATA/MISC/") + kRaceKitTrackName + ".TRK"] = race_kit_bytes(circuit.bytes());
  // On an open-road track, its three segments under the names the event driver forms from the
  // copy's track text and the segment number, each with its art.
  if (options.track <= 2) {
    const std::vector<uint8_t> road_art = race_kit_bytes(race_kit_track_art(options.seed + 7));
    const std::vector<std::string> names = race_kit_segment_names(options);
    for (uint32_t s = 0; s < names.size(); ++s) {
      const TrackFileWriter road =
          TrackFileWriter::drivable_open_road(kRaceKitSegmentChunks[s], {kRaceKitRacingSpeed, 40, 25});
      std::string upper = names[s];
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      files["SIMDATA/MISC/" + upper + ".TRK"] = race_kit_bytes(road.bytes());
      files["SIMDATA/ETRACKFM/V_" + upper + ".ART"] = road_art;
      files["SIMDATA/NTRACKFM/N_" + upper + ".ART"] = road_art;
      files["SIMDATA/NTRACKFM/M_" + upper + ".ART"] = road_art;
    }
  }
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
    const std::vector<uint8_t> body = car_body_data::image(car_body_data::drivable());
    files["SIMDATA/CARFAMS/" + name + ".BDY"] = race_kit_bytes(race_kit_packed(std::string(body.begin(), body.end())));
    files["SIMDATA/DASH/" + name + "H.FSH"] = race_kit_bytes(race_kit_dash_file(options.seed + m));
    // With the road drawn, the in-car view shows the scene: the dash's run lists (the windscreen
    // masks) copy the race view's 640 columns, the middle of its widened picture, onto the screen.
    if (options.road_drawn) {
      std::vector<art_container::ItemPtr> masks;
      for (uint32_t k = 0; k < kHudRunlistCount; ++k) {
        masks.push_back(art_container::leaf(race_kit_run_list(640, 480, kRaceKitWideColumns, (kRaceKitWideColumns - 640) / 2)));
      }
      files["SIMDATA/DASH/" + name + "H.RUN"] = art_container::write(art_container::container(masks)).bytes;
    }
  }
  const std::vector<uint8_t> art = race_kit_bytes(race_kit_track_art(options.seed));
  files[std::string("SIMDATA/ETRACKFM/V_") + kRaceKitTrackName + ".ART"] = art;
  files[std::string("SIMDATA/NTRACKFM/N_") + kRaceKitTrackName + ".ART"] = art;
  files[std::string("SIMDATA/NTRACKFM/M_") + kRaceKitTrackName + ".ART"] = art;
  CarSpecDescription spec = car_spec_drivable();
  // With the road drawn, the in-car view's windows sit where the view's centre row is the
  // screen's (the value less 108 moves them down).
  if (options.road_drawn) spec.item49 = 108;
  files[kRaceKitSpecText] = race_kit_bytes(car_spec_text(spec));
  files["SIMDATA/MISC/ART640.FSH"] = race_kit_bytes(race_kit_misc_bank(options.seed));
  {
    std::vector<art_container::ItemPtr> lists;
    for (uint32_t k = 0; k < kMiscRunlistRows * kMiscRunlistColumns; ++k) {
      lists.push_back(art_container::leaf(race_kit_run_list(640, 480)));
      files["SIMDATA/MISC/RUN" + std::to_string(k / kMiscRunlistColumns) + std::to_string(k % kMiscRunlistColumns)] =
          race_kit_run_list(640, 480);
    }
    files["SIMDATA/MISC/CONT640"] = art_container::write(art_container::container(lists)).bytes;
  }
  files["SIMDATA/MISC/PARTS.FSH"] = race_kit_bytes(race_kit_particle_art(options.seed));
  files["SIMDATA/CARFAMS/CPAL.FSH"] = race_kit_archive_bytes({race_kit_palette_shape("!pal", options.seed + 3)});
  // The loading pictures of every car model a player drives.
  for (uint32_t m = 0; m < kRaceKitPlayerModels; ++m) {
    for (uint32_t k = 0; k < kLoadingPictures; ++k) {
      files["SIMDATA/SLIDES/" + race_kit_model_name(m) + "_L" + std::to_string(k) + ".FSH"] =
          race_kit_bytes(race_kit_loading_picture(options.seed + 16 * m + k));
    }
  }
  return files;
}

std::vector<GeneratedImageValue> race_kit_image_values(const RaceKitOptions& options) {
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
  // Shape names: eight bytes each, the first four the name.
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
  if (options.road_drawn) race_kit_road_values(values, pool);
  text(kTrackFileNameFormat, "%s%s.trk");
  text(kObjectHitFlagsName, "hit");
  // The track art file's names and the names of the shapes in it.
  text(kArtFileFormat, "%sn_%s.art");
  text(kArtFileFormatMirrored, "%sm_%s.art");
  text(kArtFileFormatRally, "%sr_%s.art");
  text(kArtFileFormatVariant, "%sv_%s.art");
  text(kArtPaletteName, "!pal");
  name8(kBackdropShapeName, "sky0");
  text(kArtFallbackPictureName, "PICT");
  text(kArtTextureNameFormat, "%02d%c0");
  text(kArtAlternativeNameFormat, "X%d_0");
  text(kArtFileTextureNameFormat, "T%c_0");
  text(kArtObjectNameFormat, "O%03d");
  text(kArtObjectShapeName, "OBJ1");
  // The cars' names and their loading pictures.
  for (uint32_t m = 0; m < kRaceKitModelNames; ++m) u32(car_model::kNames + 4 * m, pooled(race_kit_model_name(m)));
  // The car records, car data and car models.
  text(race_car::kBlockName, "car");
  text(kCarSpecOpenMode, "r");
  // The text readers' fraction divisors, by digit count: powers of ten.
  for (uint32_t d = 0, p = 1; d < kCfgFractionDivisorCount; ++d, p *= 10) u32(kCfgFractionDivisors + 4 * d, p);
  text(car_data::kExtension, ".pbs");
  for (uint32_t m = 0; m < kRaceKitDataNames; ++m) u32(car_data::kCarNames + 4 * m, pooled(race_kit_model_name(m)));
  text(car_model::kPrefix, "l_");
  text(car_model::kExtension, ".fam");
  text(car_model::kBodyExtension, ".bdy");
  text(kObjectModelPaletteName, "!pal");
  // The cars' palette file of the series race types, in the car models' folder.
  text(kCarPaletteFileFormat, "%scpal.fsh");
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
  // The view descriptors (the main, the screen and the rear view), their layouts and windows for
  // both race screen sizes, and the drawn heights by car model.
  const uint32_t fovs[3] = {60, 60, 50};
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t d = kViewDescriptors + kViewDescriptorBytes * k;
    u32(d + kVdFov, fovs[k]);
    for (uint32_t at = 4; at < kViewDescriptorBytes; at += 4) u32(d + at, at == kVdDefaultLayout ? (k == 2 ? 1 : 0) : at == kVdLayout ? 0xFFFFFFFFu : 0);
  }
  for (uint32_t set = 0; set < 2; ++set) {
    const int32_t width = set == 1 ? 640 : 320, height = set == 1 ? 480 : 200;
    for (uint32_t i = 0; i < 7; ++i) {
      const uint32_t l = kViewLayouts + kViewLayoutSetBytes * set + kViewLayoutBytes * i;
      for (uint32_t at = 0; at < kViewLayoutBytes; at += 4) {
        uint32_t v = 0;
        if (at == kVlNext) v = 0xFFFFFFFFu;
        if (at >= kVlWindows && at < kVlWindows + 16) v = i == 1 ? 1 : 0;
        if (at == kVlWidest) v = 10000;
        // The view rectangle the HUD frames.
        if (at == kHudViewRectWidth) v = static_cast<uint32_t>(width);
        if (at == kHudViewRectHeight) v = static_cast<uint32_t>(height);
        u32(l + at, v);
      }
    }
    for (uint32_t j = 0; j < kViewWindowsPerSet; ++j) {
      const uint32_t w = kViewWindows + kViewWindowSetBytes * set + kViewWindowBytes * j;
      const bool rear = j == 1;
      const int32_t ww = rear ? width / 4 : width, wh = rear ? height / 8 : height;
      const int32_t left = rear ? (width - ww) / 2 : 0, top = rear ? height / 48 : 0;
      const int32_t fields[10] = {0, 0x10000, 0, 0, ww, wh, left, top, ww, wh};
      for (uint32_t f = 0; f < 10; ++f) u32(w + 4 * f, static_cast<uint32_t>(fields[f]));
    }
    for (uint32_t m = 0; m < 12; ++m) {
      const uint32_t row = kModelViewHeights + kModelViewHeightsSetBytes * set + kModelViewHeightsRowBytes * m;
      u32(row, static_cast<uint32_t>(height));
      u32(row + 4, 0);
      u32(row + 8, 0);
    }
  }
  // The computer drivers: the profile row rules (code addresses compared as values), the letter
  // rows and four profiles.
  const uint32_t type_rules[4] = {kAiRowRuleTimeTrial, kAiRowRuleFlags, kAiRowRuleSameModel, kAiRowRuleByModel};
  for (uint32_t k = 0; k < 4; ++k) u32(kAiRowRulesByRaceType + 4 * k, type_rules[k]);
  const uint32_t model_rules[8] = {kAiRowRuleModelA, kAiRowRuleModelB, kAiRowRuleModelC, kAiRowRuleModelC,
                                   kAiRowRuleModelA, kAiRowRuleModelB, kAiRowRuleModelC, kAiRowRuleModelC};
  for (uint32_t k = 0; k < 8; ++k) u32(kAiRowRulesByModel + 4 * k, model_rules[k]);
  {
    std::vector<uint8_t> letters(8 * 7);
    for (size_t k = 0; k < letters.size(); ++k) letters[k] = static_cast<uint8_t>('A' + k % 4);
    values.push_back({kAiProfileLetters, letters});
    std::vector<uint8_t> profiles(kAiProfileBytes * 4, 0);
    auto put = [&](uint32_t p, uint32_t at, int32_t v) {
      for (uint32_t b = 0; b < 4; ++b) profiles[kAiProfileBytes * p + at + b] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b));
    };
    for (uint32_t p = 0; p < 4; ++p) {
      for (uint32_t k = 0; k < 21; ++k) put(p, ai_profile::kSpeedLadder + 4 * k, 0xE000 + 0x400 * static_cast<int32_t>(k + p));
      put(p, ai_profile::kSpeedFactor, 0xF000 + 0x400 * static_cast<int32_t>(p));
      put(p, ai_profile::kCurvatureFactor, 0x10000);
      put(p, ai_profile::kBlockReach, 0);
      put(p, ai_profile::kBlockBehind, 0);
      put(p, ai_profile::kLateralRateCap, 0x8000);
      put(p, ai_profile::kLateralRateGain, 0x4000);
      put(p, ai_profile::kOncomingLookAhead, 10);
      put(p, ai_profile::kBiasChance, 100);
    }
    values.push_back({kAiProfileTable, profiles});
  }
  // The misc art: its bank, palette, run list files and the names of its pictures.
  text(kMiscBankNameTall, "art640.fsh");
  text(kMiscBankNameSmall, "art320.fsh");
  text(kMiscBankNameLangTall, "art640g.fsh");
  text(kMiscBankNameLangSmall, "art320g.fsh");
  text(kMiscPaletteName, "!pal");
  text(kMiscContainerFormatTall, "%scont640");
  text(kMiscContainerFormatSmall, "%scont320");
  text(kMiscRunlistFormatTall, "%srun%d%d");
  text(kMiscRunlistFormatSmall, "%srn%d%d");
  for (uint32_t i = 0; i < kMiscSingleShapeCount; ++i) name8(kMiscSingleShapeNames + 8 * i, race_kit_misc_single(i));
  for (uint32_t i = 0; i < 4; ++i) name8(kRaceKitMiscSingles[i], race_kit_misc_single(kMiscSingleShapeCount + i));
  for (uint32_t i = 0; i < std::size(kRaceKitHudNames); ++i) name8(kRaceKitHudNames[i], race_kit_hud_name(i));
  for (uint32_t i = 0; i < 4; ++i) {
    name_pointer(kHudTileNameTable + 4 * i, "ht" + std::to_string(i));
    name_pointer(kHudInsetTileNames + 4 * i, "ht" + std::to_string(4 + i));
  }
  for (uint32_t t = 0; t < std::size(kRaceKitMiscTables); ++t) {
    const RaceKitNameTable& n = kRaceKitMiscTables[t];
    for (uint32_t i = n.first; i < n.first + n.count; ++i) name_pointer(n.table + 4 * i, race_kit_misc_name(t, i));
  }
  // The computer cars' yaw factor rules by speed band (code addresses compared as values).
  const uint32_t yaw_rules[12] = {0x46FC83, 0x46FC8A, 0x46FC91, 0x46FC91, 0x46FC98, 0x46FC98,
                                  0x46FC9F, 0x46FC9F, 0x46FCA6, 0x46FCA6, 0x46FCAD, 0x46FCAD};
  for (uint32_t k = 0; k < 12; ++k) u32(kAiYawFactorRules + 4 * k, yaw_rules[k]);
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
  // The traffic's speed factors by the player's car model: traffic drives at the road's racing
  // speed, so the racers do not run up behind it.
  for (uint32_t m = 0; m < 8; ++m) u32(kAiModelSpeedFactors + 4 * m, 0x10000);
  // The open-road tracks' speed factors (by track + 3 x segment, both race modes' tables): the
  // chunks keep the speeds the file gives. The last node of each segment, where the map draws its
  // finish line.
  for (uint32_t k = 0; k < 9; ++k) {
    u32(kSpeedFactors + 4 * k, 0x10000);
    u32(kSpeedFactorsMode3 + 4 * k, 0x10000);
  }
  for (uint32_t k = 0; k < 9; ++k) {
    const uint32_t last = race_kit_segment_last_node(k % kRaceKitSegments);
    values.push_back({kHudSegmentLastNode + 2 * k, {static_cast<uint8_t>(last), static_cast<uint8_t>(last >> 8)}});
  }
  // The two-body collision's back-off speed, when the race asks for one.
  if (options.backoff_min_speed != 0) u32(kBackoffMinSpeed, static_cast<uint32_t>(options.backoff_min_speed));
  // The drivetrain's wheel-speed decay by gear, so that driven wheels that ran ahead of the car
  // come back to its speed.
  {
    car_drivetrain_values::ImageTable decay = car_drivetrain_values::wheel_speed_decay_table();
    values.push_back({decay.address, std::move(decay.bytes)});
  }
  return values;
}

void race_kit_configure(const RaceKitOptions& options) {
  // The controls: steering, pedals and gears on the keyboard, on the arrow keys, A and Z, space
  // for the handbrake.
  const uint16_t key_words[10] = {0x4B00, 0x4D00, 0x4800, 0x5000, 0x0041, 0x005A, 0x0020, 0x0043, 0x0048, 0x004D};
  for (uint32_t k = 0; k < 3; ++k) guest_w16(kControlSettings + 2 * k, 0);
  for (uint32_t k = 0; k < 10; ++k) guest_w16(kControlSettings + 6 + 2 * k, key_words[k]);
  guest_w16(rs(kRsRaceType), static_cast<uint16_t>(options.race_type));
  guest_w16(rs(kRsTrack), static_cast<uint16_t>(options.track));
  guest_w16(rs(kRsSegment), static_cast<uint16_t>(options.segment));
  guest_w16(rs(kRsLaps), static_cast<uint16_t>(options.laps));
  guest_w16(rs(kRsReplayMode), options.replay.empty() ? 0 : 1);
  if (!options.replay.empty()) {
    for (uint32_t i = 0; i < 50; ++i)
      guest_w8(rs(kRsReplayName) + i, i < 49 && i < options.replay.size() ? static_cast<uint8_t>(options.replay[i]) : 0);
  }
  guest_w32(kMirroredFlag, options.mirrored ? 1 : 0);
  guest_w16(rs(kRsMusicOn), 0);
  guest_w16(rs(kRsResolution), 0);
  guest_w16(rs(kRsSetting132), options.automatic ? 1 : 0);
  // The settings saved into the event record, as the event driver saves them before each race:
  // the in-race menu takes the race's settings from there and writes them back when it closes.
  guest_write(kEsRaceSettings, guest_ptr(kRaceSettings), kRaceSettingsBytes);
  guest_write(kEsControlSettings, guest_ptr(kControlSettings), kControlSettingsBytes);
}

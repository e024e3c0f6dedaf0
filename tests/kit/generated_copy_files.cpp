#include "tests/kit/generated_copy_files.h"

#include <array>
#include <cmath>
#include <random>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/frontend/fe_cursor.h"
#include "game/flow/flow_fixed.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_palette.h"
#include "game/frontend/fe_title.h"
#include "game/frontend/fe_sound.h"
#include "game/screens/control/play_mode.h"
#include "game/screens/car_showcase/car_showcase.h"
#include "game/screens/options/options.h"
#include "game/screens/pause_menu/pause_menu.h"
#include "game/link/session/link_session.h"
#include "game/screens/control/load_save.h"
#include "game/screens/control/saves_files.h"
#include "game/screens/key_assignment/key_assignment.h"
#include "game/screens/race_options/race_options.h"
#include "game/screens/track_select/track_select.h"
#include "game/screens/control/control_central.h"
#include "game/screens/control/control_words.h"
#include "game/screens/options/options.h"
#include "game/screens/results/results_break_menu.h"
#include "game/screens/results/results_entries.h"
#include "game/screens/results/results_pages_data.h"
#include "game/screens/results/results_race_page.h"
#include "game/frontend/fe_format.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_rows.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d.h"
#include "game/lib/sys/sys_start.h"
#include "game/sound/music/snd_music_choice.h"
#include "game/lib/sys/sys_util.h"
#include "game/lib/file/file_archive.h"
#include "game/lib/file/file_probe.h"
#include "game/lib/file/file_raw.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/file/file_stream.h"
#include "game/sound/movie/snd_movie.h"
#include "game/sound/effects/sfx_channels.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_saves.h"
#include "game/flow/flow_text.h"
#include "game/race/replay/replay.h"
#include "game/race/race_cars.h"
#include "game/race/race_results.h"
#include "game/race/hud/hud_setup.h"
#include "game/race/hud/hud_state.h"
#include "game/race/hud/hud_frame.h"
#include "game/race/hud/hud_keys.h"
#include "game/race/hud/hud_readouts.h"
#include "game/race/race_misc_art.h"
#include "game/race/replay/vcr.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_race.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_view.h"
#include "game/car/car_spec.h"
#include "game/car/car_body.h"
#include "game/car/car_neighbours.h"
#include "game/controls/controls_drive.h"
#include "game/controls/controls_ff.h"
#include "game/car/car_driver.h"
#include "game/controls/controls_joy.h"
#include "game/scene/scene_backdrop.h"
#include "game/dev/dev_heap.h"
#include "game/lib/sys/sys_wnd.h"
#include "host/win32/environment_files.h"
#include "host/shell/game_copy_reference.h"
#include "tests/kit/data/art_container_writer.h"
#include "tests/kit/data/car_body_data.h"
#include "tests/kit/data/car_data_file.h"
#include "tests/kit/data/car_drivetrain_values.h"
#include "tests/kit/data/car_model_file.h"
#include "tests/kit/data/model_file_writer.h"
#include "tests/kit/data/font_writer.h"
#include "tests/kit/data/game_saves.h"
#include "tests/kit/data/qfs_pack.h"
#include "tests/kit/data/shape_archive_writer.h"
#include "tests/kit/data/sound_bank_writer.h"
#include "tests/kit/data/track_files.h"
#include "tests/kit/synthetic_pe.h"

namespace {

std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return out;
}

// A grey ramp palette with the seed's tint, as 256 (r, g, b) triplets.
std::vector<std::array<uint8_t, 3>> ramp_palette(uint32_t seed) {
  std::vector<std::array<uint8_t, 3>> p(256);
  for (uint32_t i = 0; i < 256; ++i) {
    p[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>((i + seed) & 0xFF), static_cast<uint8_t>(255 - i)};
  }
  return p;
}

shapefile::Image shape_image(const char* name, int16_t width, int16_t height, uint32_t seed) {
  shapefile::Image im;
  std::memcpy(im.name.data(), name, 4);
  im.format = shapefile::kFormat8;
  im.width = width;
  im.height = height;
  std::mt19937 rng(seed);
  for (int32_t i = 0; i < width * height; ++i) im.pixels.push_back(1 + rng() % 254);
  return im;
}

// The keyboard's translation tables (plain, Shift, Caps Lock, Ctrl, Alt; 91 bytes each, by scan
// code): a US layout. Keys without a character answer 0x80 + their scan code; the modifiers 0.
std::vector<uint8_t> key_tables() {
  const char* plain = "\0\x1b" "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ";
  const char* shift = "\0\x1b" "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ";
  constexpr uint32_t kCharKeys = 0x3A;  // scan codes 0 .. 0x39 carry characters
  std::vector<uint8_t> t(5 * 91, 0);
  for (uint32_t table = 0; table < 5; ++table) {
    for (uint32_t scan = 1; scan < 91; ++scan) {
      uint8_t v;
      if (scan < kCharKeys) {
        char p = plain[scan], u = shift[scan];
        bool letter = p >= 'a' && p <= 'z';
        switch (table) {
          case 0: v = static_cast<uint8_t>(p); break;
          case 1: v = static_cast<uint8_t>(u); break;
          case 2: v = static_cast<uint8_t>(letter ? u : p); break;
          case 3: v = static_cast<uint8_t>(letter ? p - 'a' + 1 : 0); break;
          default: v = 0; break;
        }
      } else {
        v = (scan == 0x3A || scan == 0x45 || scan == 0x46) ? 0 : static_cast<uint8_t>(0x80 | scan);
        if (table != 0) v = 0;
      }
      t[table * 91 + scan] = v;
    }
  }
  return t;
}

// Packs a shape file as the game's packed files are (literal runs only: the packer's search for
// references takes minutes on a full-screen picture).
std::string packed(const std::string& data) {
  QfsPackOptions options;
  options.references = false;
  return qfs_pack(data, options);
}

// A palette shape: type 0x24 (8-bit components), 256 entries.
shapefile::Image palette_shape(uint32_t seed) {
  shapefile::Image palette = shape_image("!pal", 256, 3, seed);
  std::vector<std::array<uint8_t, 3>> ramp = ramp_palette(seed);
  for (uint32_t i = 0; i < 768; ++i) palette.pixels[i] = ramp[i / 3][i % 3];
  return palette;
}

// An archive whose first image is a palette shape: written as an 8-bit image of 768 bytes, then
// given the palette's type and size.
std::string with_palette_type(std::string archive) {
  const uint32_t at = shapefile::image_offset(archive, 0);
  archive[at] = static_cast<char>(shapefile::kPalette8bit);
  archive[at + 4] = 0;  // 256 entries
  archive[at + 5] = 1;
  archive[at + 6] = 1;  // one row
  archive[at + 7] = 0;
  return archive;
}

// A full-screen picture's shapes: the palette and a 640 x 480 image named "pict".
std::vector<shapefile::Image> picture_images(uint32_t seed) {
  return {palette_shape(seed), shape_image("pict", 640, 480, seed + 1)};
}

// A full-screen picture, packed.
std::string picture_file(uint32_t seed) {
  return packed(with_palette_type(shapefile::archive_bytes(picture_images(seed), "SHPI", true)));
}

// A menu screen's file: the palette, a full-screen background named "back", then the named images
// at their places.
struct PlacedImage {
  std::string name;
  int16_t x, y, width, height;
};
std::vector<shapefile::Image> screen_images(uint32_t seed, const std::vector<PlacedImage>& placed) {
  std::vector<shapefile::Image> images = {palette_shape(seed), shape_image("back", 640, 480, seed + 1)};
  for (const PlacedImage& p : placed) {
    char name[5] = {};
    std::memcpy(name, p.name.c_str(), p.name.size() < 4 ? p.name.size() : 4);
    shapefile::Image im = shape_image(name, p.width, p.height, seed + static_cast<uint32_t>(images.size()));
    im.x_pos = p.x;
    im.y_pos = p.y;
    images.push_back(im);
  }
  return images;
}
std::string screen_file(uint32_t seed, const std::vector<PlacedImage>& placed) {
  return packed(with_palette_type(shapefile::archive_bytes(screen_images(seed, placed), "SHPI", true)));
}

// The play mode screen's bands: each item's highlighted ("h0".."h3") and plain ("n0".."n3")
// picture, the screen's width, at the item's band.
std::vector<PlacedImage> play_mode_bands() {
  std::vector<PlacedImage> bands;
  for (uint32_t i = 0; i < 4; ++i) {
    const PlayModeBand& b = kPlayModeBands[i];
    const int16_t height = static_cast<int16_t>(b.bottom - b.top);
    bands.push_back({"h" + std::to_string(i), 0, static_cast<int16_t>(b.top), 640, height});
    bands.push_back({"n" + std::to_string(i), 0, static_cast<int16_t>(b.top), 640, height});
  }
  return bands;
}

// The mouse pointer file: the palette as an image of 768 bytes, then the three pointers.
std::vector<shapefile::Image> pointer_images(uint32_t seed) {
  std::vector<shapefile::Image> images = {palette_shape(seed)};
  for (const char* n : {"ptr1", "ptr2", "ptr3"}) images.push_back(shape_image(n, 16, 16, seed + images.size()));
  return images;
}
std::string pointer_archive(uint32_t seed) { return shapefile::archive_bytes(pointer_images(seed), "SHPI", true); }

// ---- Control Central ----

// The files of its pictures (under the front-end art folder, without the ending): the plain,
// mirrored and rally tracks, the cars, the opponents and the race types.
const char* const kCcTrackPictures[kCcTrackNameCount] = {"alpine", "avalley", "bsienna", "city", "coast",
                                                          "lvegas", "springs", "tpolis", "vridge", "valleyr"};
const char* const kCcCarPictures[8] = {"5121", "9111", "nsx1", "rx71", "sup1", "vet1", "vip1", "war1"};
const char* const kCcOpponentPictures[8] = {"5122", "9112", "nsx2", "rx72", "sup2", "vet2", "vip2", "war2"};
const char* const kCcRaceTypePictures[kCcRaceTypeNameCount] = {"single", "headhead", "tourny", "nomercy", "slew"};
const char* const kCcGroupPictures[3] = {"tourny1", "tourny2", "tourny3"};

// Car words 8..11 show the pictures of cars 0..3 again.
const char* cc_car_picture(uint32_t i) { return kCcCarPictures[i % 8]; }
const char* cc_opponent_picture(uint32_t i) { return kCcOpponentPictures[i % 8]; }
std::string cc_track_picture(uint32_t i, char variant) {
  std::string name = kCcTrackPictures[i];
  if (variant != 0) name += variant;
  return name;
}

// The shapes of the main art the screen names by address, with the four-letter name each has and
// where it is drawn (the items' hot spots).
struct CcArtShape {
  uint32_t address;
  const char* name;
  int16_t x, y, width, height;
};
const CcArtShape kCcArtShapes[] = {
    {kCcRaceBlocked, "rblk", 0, 442, 112, 24},  {kCcLinkedOnly, "lonl", 363, 440, 75, 31},
    {kCcChatMark, "chat", 363, 440, 75, 31},    {kCcPanelFree, "pfre", 339, 97, 287, 122},
    {kCcPanelNetwork, "pnet", 339, 97, 287, 122}, {kCcPanelOther, "poth", 339, 97, 287, 122},
    {kCcSeriesMark, "sers", 339, 252, 40, 20},  {kCcRaceItem, "race", 0, 442, 112, 24},
    {0x4AF928, "o0hl", 339, 97, 287, 122},      {0x4AF930, "o0lf", 341, 145, 22, 24},
    {0x4AF938, "o0rt", 605, 145, 19, 24},       {0x4AF940, "kfre", 337, 219, 187, 28},
    {0x4AF948, "knet", 337, 219, 187, 28},      {0x4AF950, "koth", 337, 219, 187, 28},
    {0x4AF958, "c1hl", 19, 112, 312, 171},      {0x4AF960, "c1lf", 21, 186, 20, 24},
    {0x4AF968, "c1rt", 310, 186, 20, 24},       {0x4AF970, "t2hl", 339, 252, 211, 132},
    {0x4AF978, "t2lf", 341, 305, 20, 30},       {0x4AF980, "t2rt", 527, 305, 22, 30},
    {0x4AF988, "r3hl", 90, 314, 243, 71},       {0x4AF990, "r3lf", 92, 340, 16, 26},
    {0x4AF998, "r3rt", 310, 340, 16, 26},       {0x4AF9A0, "i4hl", 0, 442, 112, 24},
    {0x4AF9A8, "i5hl", 165, 442, 129, 24},      {0x4AF9B0, "i7hl", 504, 442, 136, 24},
};
// Where each picture stands: track, car, opponent and race type.
constexpr int16_t kCcPictureAt[4][4] = {{350, 262, 190, 110}, {30, 122, 290, 150}, {350, 107, 250, 100},
                                        {100, 320, 220, 60}};
// The pointer position of each item, inside its hot spot.
constexpr int16_t kCcItemAtX[kCcItemCount] = {480, 170, 440, 210, 56, 229, 400, 571, 320, 430};
constexpr int16_t kCcItemAtY[kCcItemCount] = {150, 200, 320, 350, 453, 453, 455, 453, 240, 232};

// The blocks each item's entry of the code-address tables names: the highlight drawings, the
// accept actions (options on item 5, leave on item 7), and the moves of the four arrow keys
// between the panels and along the bottom row.
constexpr uint32_t kCcHighlightBlocks[kCcItemCount] = {0x434595, 0x43466A, 0x4346DB, 0x43474D, 0x4347B5,
                                                       0x4347C3, 0x4347D0, 0x4347DE, 0x4347FB, 0x434607};
constexpr uint32_t kCcHighlight2Blocks[kCcItemCount] = {0x434C88, 0x434C88, 0x434C88, 0x434C88, 0x434C04,
                                                        0x434C20, 0x434C12, 0x434C2E, 0x434C88, 0x434C3C};
constexpr uint32_t kCcAcceptBlocks[kCcItemCount] = {0x435215, 0x43561F, 0x435A0D, 0x4358C2, 0x435DF6,
                                                    0x435B3E, 0x435CF7, 0x435C7C, 0x4360BC, 0x43518C};
constexpr uint32_t kCcUpBlocks[kCcItemCount] = {0x436285, 0x43648E, 0x436237, 0x43635C, 0x43644E,
                                                0x4363BD, 0x43664C, 0x436A9C, 0x436FD0, 0x4363F1};
constexpr uint32_t kCcDownBlocks[kCcItemCount] = {0x43641C, 0x436312, 0x43645D, 0x436687, 0x43635C,
                                                  0x436308, 0x4365F7, 0x436B5F, 0x436FD0, 0x436237};
constexpr uint32_t kCcRightBlocks[9] = {0x4366F1, 0x436868, 0x43698D, 0x43658A, 0x436A9C,
                                        0x436ABA, 0x436BA5, 0x436FD0, 0x436FD0};
constexpr uint32_t kCcLeftBlocks[9] = {0x436BED, 0x436D5F, 0x436E7B, 0x436A2F, 0x436BA5,
                                       0x436AEA, 0x4369FD, 0x43664C, 0x436FD0};

// The letters of the typed codes (the stand-in copy's own, but for the one whose letters the
// program knows), each stored plus kCcCodeOffset.
constexpr int kCcCodeOffset = 3;
const char* const kCcCodeLetters[kTypedCodeCount] = {"QWERTY", "ASDFG", "ZXCVB", "POIUYTREW", "MNBVCXZ",
                                                     "LKJHG", "UYTRE", "GHJKLMNOP"};

// Stand-in names the screen's tables point at, in a page of their own.
// Where the stand-in texts and constants the image's tables point at lie: a stretch of the code
// section that no routine reads as data (the routines are the program's own, and the game never
// writes its code). The memory past the game's data is no place for them: from 0x560000 on it
// holds the scene's point buffers, which every race frame overwrites.
constexpr uint32_t kStandInPool = 0x417800;
constexpr uint32_t kCcNameArea = kStandInPool;  // 0x400 bytes

// ---- the race ----

// The dashboard's shapes named by address, with their places and point records.
struct HudArtShape {
  uint32_t address;
  const char* name;
  int16_t x, y, width, height;
  uint32_t points;  // points of its point record; 0: none
};
const HudArtShape kHudArtShapes[] = {
    {kHudDashImageName, "dash", 0, 380, 640, 100, kHudDashPointCount},
    {kHudLeftDialName, "dill", 40, 390, 120, 80, 14},
    {kHudRightDialName, "dirr", 480, 390, 120, 80, 14},
    {kHudRadarNames, "rad0", 280, 390, 40, 40, 0},
    {kHudRadarNames + 8, "rad1", 280, 390, 40, 40, 0},
    {kHudRadarNames + 16, "rad2", 280, 390, 40, 40, 0},
    {kHudRadarNames + 24, "rad3", 280, 390, 40, 40, 0},
    {kHudGearGateName, "gate", 330, 400, 60, 60, kHudGatePointCount},
    {kHudGearGateIdleName, "gidl", 330, 400, 60, 60, 0},
};

// A dashboard file: the HUD palette, the named shapes, the steering frames of the layout, the
// speed digits and the gear knobs.
std::string dash_file(uint32_t seed, bool tall) {
  std::vector<shapefile::Image> images = {palette_shape(seed)};
  uint32_t n = 1;
  auto add = [&](const std::string& name, int16_t x, int16_t y, int16_t w, int16_t h, uint32_t points) {
    char four[5] = {};
    std::memcpy(four, name.c_str(), name.size() < 4 ? name.size() : 4);
    shapefile::Image im = shape_image(four, w, h, seed + n++);
    im.x_pos = x;
    im.y_pos = y;
    if (points != 0) {
      std::vector<std::array<int32_t, 2>> list;
      for (uint32_t k = 0; k < points; ++k) list.push_back({static_cast<int32_t>(4 * k + 2), static_cast<int32_t>(3 * k + 1)});
      im.attached.push_back(shapefile::point_block(list));
    }
    images.push_back(im);
  };
  for (const HudArtShape& h : kHudArtShapes) add(h.name, h.x, h.y, h.width, h.height, h.points);
  for (uint32_t t = 0; t < 6; ++t) {
    const uint32_t levels = tall ? kHudSteerLevels - 1 : kHudSteerLevels;
    for (uint32_t i = 0; i < levels; ++i)
      add((tall ? "ft" : "fs") + std::to_string(t) + static_cast<char>('a' + i), 200, 380, 240, 100, 0);
  }
  for (uint32_t i = 0; i < 11; ++i) add("sd" + std::string(1, static_cast<char>('a' + i)), 500, 420, 12, 16, 0);
  for (uint32_t i = 0; i < kHudKnobCapacity; ++i)
    add("kn" + std::string(1, static_cast<char>('a' + i)), 340, 410, 16, 16, 0);
  return with_palette_type(shapefile::archive_bytes(images, "SHPI", true));
}

// The car models' names (their files and slides carry them), by model.
const char* const kRaceModelNames[9] = {"ansx", "czr1", "dviper", "f512tr", "ldiabl", "mrx7", "p911", "tsupra", "traffc"};
constexpr uint32_t kRaceNameArea = kStandInPool + 0x400;  // 0x500 bytes: names the race's tables point at

// A car's model: a box the car's size with the named groups, lights, entries and vertices the race
// looks up, one material per face.
const char* const kCarGroupNames[4] = {"grp1", "grp2", "grp3", "grp4"};
const char* const kCarLightNames[4] = {"whl1", "whl2", "whl3", "whl4"};
const char* const kCarValueNames[4] = {"val1", "val2", "val3", "val4"};
const char* const kCarValueVertexNames[8] = {"vv1a", "vv1b", "vv2a", "vv2b", "vv3a", "vv3b", "vv4a", "vv4b"};

model_file::Model car_model(uint32_t seed) {
  model_file::Model m = model_file::cube(0x8000 + static_cast<int32_t>(seed % 8) * 0x400);
  // The two light materials and the four wheel materials after the faces' own.
  for (const char* n : {"lfront", "lrear"}) m.materials.push_back({n, "t0", 0xFFFFFF});
  for (const char* n : kCarLightNames) m.materials.push_back({n, "t1", 0x202020});
  for (uint32_t g = 0; g < 4; ++g) m.groups.push_back({kCarGroupNames[g], {g, g + 2}});
  m.morphs.push_back({"entry1", {0, 1}, 0});
  m.morphs.push_back({"entry2", {2, 3}, 0});
  m.names1.push_back({"refv", 0});
  for (uint32_t k = 0; k < 8; ++k) m.names1.push_back({kCarValueVertexNames[k], static_cast<int32_t>(k)});
  for (uint32_t k = 0; k < 4; ++k) m.names2.push_back({kCarValueNames[k], static_cast<int32_t>(10 * k)});
  return m;
}

// The art of a car model: its palettes and the faces' textures.
std::string car_art(uint32_t seed) {
  std::vector<shapefile::Image> images = {palette_shape(seed)};
  shapefile::Image second = palette_shape(seed + 1);
  std::memcpy(second.name.data(), "pal2", 4);
  images.push_back(second);
  for (uint32_t f = 0; f < 6; ++f) {
    const std::string n = "t" + std::to_string(f);
    char four[5] = {};
    std::memcpy(four, n.c_str(), n.size());
    images.push_back(shape_image(four, 16, 16, seed + 2 + f));
  }
  std::string archive = shapefile::archive_bytes(images, "SHPI", true);
  for (uint32_t k = 0; k < 2; ++k) {
    const uint32_t at = shapefile::image_offset(archive, k);
    archive[at] = static_cast<char>(shapefile::kPalette8bit);
    archive[at + 4] = 0;
    archive[at + 5] = 1;
    archive[at + 6] = 1;
    archive[at + 7] = 0;
  }
  return archive;
}

// A car model file: the detailed model and its art, the low model and its art.
std::string car_model_container(uint32_t seed) {
  auto text_of = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
  return car_model_file::container_bytes({text_of(model_file::write(car_model(seed))), car_art(seed),
                                          text_of(model_file::write(car_model(seed + 1))), car_art(seed + 8)});
}

void race_values(std::vector<GeneratedImageValue>& values) {
  auto text = [&](uint32_t address, const std::string& t) {
    values.push_back({address, std::vector<uint8_t>(t.begin(), t.end())});
    values.back().bytes.push_back(0);
  };
  auto u32 = [&](uint32_t address, uint32_t value) { values.push_back({address, words({value})}); };
  uint32_t at = kRaceNameArea;
  auto car_model_name_at = [](uint32_t m) {
    uint32_t a = kRaceNameArea;
    for (uint32_t k = 0; k < m; ++k) a += static_cast<uint32_t>(std::strlen(kRaceModelNames[k])) + 1;
    return a;
  };
  for (uint32_t m = 0; m < 9; ++m) {
    text(at, kRaceModelNames[m]);
    u32(car_model::kNames + 4 * m, at);
    at += static_cast<uint32_t>(std::strlen(kRaceModelNames[m])) + 1;
  }
  text(race_car::kBlockName, "car");
  // The series race's opponents by the player's car model: the car choice's jump table, its three
  // groups in turn.
  for (uint32_t m = 0; m < 8; ++m) {
    const uint32_t groups[3] = {kCarGroupA, kCarGroupB, kCarGroupC};
    u32(kCarGroupJumpTable + 4 * m, groups[m % 3]);
  }
  // The car data files: the models' names in the car data folder, with their ending.
  for (uint32_t m = 0; m < 9; ++m) u32(car_data::kCarNames + 4 * m, car_model_name_at(m));
  text(car_data::kExtension, ".pbs");
  uint32_t names = kRaceNameArea + 0x200;  // the tables' names after the models' own
  // The car models: the model names by model value (the plain names, the traffic car, and again
  // for the values from 100), the files' prefix and endings, the named parts and palettes.
  u32(car_model::kNames + 4 * 12, car_model_name_at(8));
  for (uint32_t m = 0; m < 9; ++m) u32(car_model::kNames + 4 * (16 + m), car_model_name_at(m));
  text(car_model::kPrefix, "m");
  text(car_model::kExtension, ".cfm");
  text(car_model::kBodyExtension, ".pdn");
  text(kObjectModelPaletteName, "!pal");
  text(car_model::kSecondPaletteShape, "pal2");
  for (uint32_t g = 0; g < 4; ++g) text(car_model::kGroupNames[g], kCarGroupNames[g]);
  text(car_model::kLightName1, "lfront");
  text(car_model::kLightName2, "lrear");
  text(car_model::kEntryName1, "entry1");
  text(car_model::kEntryName2, "entry2");
  text(car_model::kVertexName, "refv");
  auto pointers = [&](uint32_t table, const char* const* list, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
      text(names, list[k]);
      u32(table + 4 * k, names);
      names += static_cast<uint32_t>(std::strlen(list[k])) + 1;
    }
  };
  pointers(car_model::kLightNames, kCarLightNames, 4);
  pointers(car_model::kValueNames, kCarValueNames, 4);
  pointers(car_model::kValueVertexNames, kCarValueVertexNames, 8);
  // The dashboard: the two layouts' file endings and run-list names, its shapes' names and the
  // name tables of its steering frames, speed digits and gear knobs.
  text(kHudPaletteName, "!pal");
  text(kHudFileEndingTall, "dh.fsh");
  text(kHudFileEndingSmall, "dl.fsh");
  text(kHudRunlistFormatTall, "%s%sdh.fmm");
  text(kHudRunlistFormatSmall, "%s%sdl.fmm");
  for (const HudArtShape& h : kHudArtShapes) text(h.address, h.name);
  auto name_table = [&](uint32_t table, uint32_t n, const std::string& prefix) {
    for (uint32_t i = 0; i < n; ++i) {
      const std::string name = prefix + static_cast<char>('a' + i);
      text(names, name);
      u32(table + 4 * i, names);
      names += static_cast<uint32_t>(name.size()) + 1;
    }
  };
  for (uint32_t t = 0; t < 6; ++t) {
    name_table(kHudFrameNamesTall + kHudFrameNamesTallBytes * t, kHudSteerLevels - 1, "ft" + std::to_string(t));
    name_table(kHudFrameNamesSmall + kHudFrameNamesSmallBytes * t, kHudSteerLevels, "fs" + std::to_string(t));
  }
  name_table(kHudSpeedDigitNames, 11, "sd");
  name_table(kHudKnobNames, kHudKnobCapacity, "kn");
  // The loading picture: slides folder, model name, "s", the picture's number.
  text(kPicturePathText, "s");
  text(kPicturePathFormat, "%s%s%s%d.qfs");
  text(kPictureShapeName, "pict");
}

// ---- the race's misc art ----

// Where the misc bank's names stand: names written in place at an address, and name tables
// whose entries point at names in a page of their own.
constexpr uint32_t kMiscNameArea = kStandInPool + 0x900;  // 0x400 bytes
struct MiscNamedShape {
  uint32_t address;  // the name in place, or the table entry that points at it
  bool pointer;
  std::string name;
  int16_t width, height;
};

std::string misc_index_name(const char* prefix, uint32_t i) {
  char n[8];
  std::snprintf(n, sizeof n, "%s%02u", prefix, i % 100);
  return n;
}

// Every shape the race finds in the misc bank by name: the single shapes, the replay panels'
// buttons and faces, the digit sets, the overlay panel's art, and the frame's tiles, borders,
// inset art and labels.
std::vector<MiscNamedShape> misc_named_shapes() {
  std::vector<MiscNamedShape> shapes;
  const char* const singles[kMiscSingleShapeCount] = {"vcrb", "unus", "revd", "held", "secn", "paus", "wait",
                                                      "sl0o", "sl0n", "sl1o", "sl1n", "slgo", "test"};
  for (uint32_t i = 0; i < kMiscSingleShapeCount; ++i) {
    const bool picture = i == 0 || i == 5 || i == 6 || i == 12;
    shapes.push_back({kMiscSingleShapeNames + 8 * i, false, singles[i], static_cast<int16_t>(picture ? 160 : 64),
                      static_cast<int16_t>(picture ? 64 : 48)});
  }
  auto table = [&](uint32_t address, uint32_t first, uint32_t last, const char* prefix, int16_t w, int16_t h) {
    for (uint32_t i = first; i <= last; ++i) shapes.push_back({address + 4 * i, true, misc_index_name(prefix, i), w, h});
  };
  table(kMiscVcrFirstNames, 1, kMiscVcrButtonCount, "vf", 24, 16);
  table(kMiscVcrSelectedNames, 1, kMiscVcrButtonCount, "vs", 24, 16);
  table(kMiscVcrPressedNames, 1, kMiscVcrButtonCount, "vp", 24, 16);
  table(kMiscCameraFaceNames, 0, 15, "cf", 16, 16);
  table(kMiscSpeedFaceNames, 0, 2, "sf", 16, 16);
  table(kMiscSpeedFaceLitNames, 0, 2, "sl", 16, 16);
  table(kMiscClockDigitNames, 0, 10, "cd", 12, 16);
  table(kMiscReadoutDigitNames, 0, 14, "rd", 12, 16);
  table(kMiscSpeedDigitNames, 0, 10, "pd", 12, 16);
  for (const auto& [address, name] : std::vector<std::pair<uint32_t, const char*>>{
           {kOverlayBackground1Name, "ovb1"}, {kOverlayBackground2Name, "ovb2"}, {kOverlayNameBoxName, "ovnb"},
           {kOverlayButton1HeldName, "ovh1"}})
    shapes.push_back({address, false, name, 96, 32});
  table(kOverlayNormalNames, 1, kOverlayButtons, "on", 24, 16);
  table(kOverlaySelectedNames, 1, kOverlayButtons, "os", 24, 16);
  table(kOverlayPressedNames, 1, kOverlayButtons, "op", 24, 16);
  table(kOverlayFaceNames, 1, 5, "of", 16, 16);
  table(kOverlayFaceLitNames, 1, 5, "ol", 16, 16);
  table(kOverlayGlyphNames, 0, kOverlayGlyphCount - 1, "og", 8, 8);
  for (const auto& [address, name] : std::vector<std::pair<uint32_t, const char*>>{
           {kHudTileName, "tile"},
           {kHudBorderTopName, "brdt"},
           {kHudBorderLeftName, "brdl"},
           {kHudBorderBottomName, "brdb"},
           {kHudBorderRightName, "brdr"},
           {kHudCornerBottomRightName, "crbr"},
           {kHudCornerTopLeftName, "crtl"},
           {kHudCornerTopRightName, "crtr"},
           {kHudCornerBottomLeftName, "crbl"},
           {kHudInsetBackgroundName, "insb"},
           {kHudInsetDotName, "insd"},
           {kHudInsetDownLabelName, "insl"},
           {kHudInsetUpLabelName, "insu"},
           {kHudDistanceLabelName, "ldst"},
           {kHudLapLabelName, "llap"},
           {kHudGapLabelName, "lgap"}})
    shapes.push_back({address, false, name, 32, 32});
  // The status strip above the view: its background and titles.
  for (const auto& [address, name] : std::vector<std::pair<uint32_t, const char*>>{
           {kHudStripBackgroundName, "strp"},
           {kHudRecordTitleName, "rect"},
           {kHudLapTitleName, "lapt"},
           {kHudRaceTypeTitleName, "rtt0"},
           {kHudRaceTypeTitleOtherName, "rtt1"}})
    shapes.push_back({address, false, name, 96, 16});
  // The left dial, drawn from the misc bank over a window without a dashboard.
  shapes.push_back({kHudLeftDialName, false, "dill", 120, 80});
  return shapes;
}

void misc_art_values(std::vector<GeneratedImageValue>& values) {
  auto text = [&](uint32_t address, const std::string& t) {
    values.push_back({address, std::vector<uint8_t>(t.begin(), t.end())});
    values.back().bytes.push_back(0);
  };
  // The banks of both layouts, with and without the language's own, and their palette; the
  // view window's container and run-list files.
  text(kMiscBankNameLangTall, "maskhig.fsh");
  text(kMiscBankNameLangSmall, "masklog.fsh");
  text(kMiscBankNameTall, "maskhi.fsh");
  text(kMiscBankNameSmall, "masklo.fsh");
  text(kMiscPaletteName, "!pal");
  text(kMiscContainerFormatTall, "%smaskhi.mmb");
  text(kMiscContainerFormatSmall, "%smasklo.mmb");
  text(kMiscRunlistFormatTall, "%smaskhi.b%d%d");
  text(kMiscRunlistFormatSmall, "%smasklo.b%d%d");
  uint32_t at = kMiscNameArea;
  for (const MiscNamedShape& s : misc_named_shapes()) {
    if (!s.pointer) {
      if (s.address != kHudLeftDialName) text(s.address, s.name);  // the dashboard's name
      continue;
    }
    text(at, s.name);
    values.push_back({s.address, words({at})});
    at += static_cast<uint32_t>(s.name.size()) + 1;
  }
  // The background tiles' table: two sequences in alternate columns, both naming the tile (32
  // rows tall: 15 of them fill the screen).
  for (uint32_t k = 0; k < 2 * 15; ++k) values.push_back({kHudTileNameTable + 4 * k, words({kHudTileName})});
  // And the inset area's tiles, as many rows.
  for (uint32_t k = 0; k < 2 * 15; ++k) values.push_back({kHudInsetTileNames + 4 * k, words({kHudTileName})});
}

// The misc bank's images: its palette, then every named shape, spread over the screen.
std::vector<shapefile::Image> misc_images(uint32_t seed) {
  std::vector<shapefile::Image> images = {palette_shape(seed)};
  std::set<std::string> seen;
  uint32_t n = 0;
  for (const MiscNamedShape& s : misc_named_shapes()) {
    if (!seen.insert(s.name).second) continue;
    shapefile::Image im = shape_image(s.name.c_str(), s.width, s.height, seed + 1 + n);
    im.x_pos = static_cast<int16_t>((40 * n) % 560);
    im.y_pos = static_cast<int16_t>((16 * ((40 * n) / 560)) % 400);
    images.push_back(im);
    ++n;
  }
  return images;
}

// The misc bank.
std::string misc_bank(uint32_t seed) {
  return with_palette_type(shapefile::archive_bytes(misc_images(seed), "SHPI", true));
}

// The palette of a car model's loading pictures, in 6-bit components.
std::vector<std::array<uint8_t, 3>> loading_palette(uint32_t seed, uint32_t model) {
  std::vector<std::array<uint8_t, 3>> six = ramp_palette(seed + model);
  for (auto& rgb : six)
    for (uint8_t& v : rgb) v = static_cast<uint8_t>(v >> 2);
  return six;
}

// A view window run list: one group whose runs copy the scene's first rows as they are.
std::string misc_run_list(uint32_t rows, uint32_t width) {
  std::string list(kRunListFirstGroup + 2 + 8 * rows, '\0');
  auto put16 = [&](size_t at, uint32_t v) {
    list[at] = static_cast<char>(v);
    list[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v);
    put16(at + 2, v >> 16);
  };
  put16(kRunListGroups, 1);
  put16(kRunListPrepared, width);  // the column offsets the blit prepares: as many as the longest run
  put32(kRunListStep, 0x10000);
  put16(kRunListFirstGroup, rows);
  for (uint32_t r = 0; r < rows; ++r) {
    const size_t run = kRunListFirstGroup + 2 + 8 * r;
    put32(run, r * width);
    put16(run + 4, r * width);
    put16(run + 6, width);
  }
  return list;
}

// The cars' particle art: its palette, the base shape, and four frames of smoke and of sparks.
const char* const kParticleSmokeFrameNames[4] = {"smk0", "smk1", "smk2", "smk3"};
const char* const kParticleSparkFrameNames[4] = {"spk0", "spk1", "spk2", "spk3"};
constexpr uint32_t kParticleNameArea = kStandInPool + 0xD00;  // 0x40 bytes

void particle_values(std::vector<GeneratedImageValue>& values) {
  auto text = [&](uint32_t address, const std::string& t) {
    values.push_back({address, std::vector<uint8_t>(t.begin(), t.end())});
    values.back().bytes.push_back(0);
  };
  text(kParticleArtFileName, "smoke.qfs");
  text(kParticleBaseShapeName, "base");
  text(kParticlePaletteShapeName, "!pal");
  uint32_t at = kParticleNameArea;
  for (uint32_t k = 0; k < 4; ++k) {
    for (const auto& [table, name] : {std::pair{kParticleSmokeNames, kParticleSmokeFrameNames[k]},
                                      std::pair{kParticleSparkNames, kParticleSparkFrameNames[k]}}) {
      text(at, name);
      values.push_back({table + 4 * k, words({at})});
      at += static_cast<uint32_t>(std::strlen(name)) + 1;
    }
  }
}

// ---- the race's sound banks ----

// The four banks a race loads from the race sound folder: the viewed car's own (the same for
// every model), the other car's, the track's (another for track 7) and the fixed one, each with
// the effects the race plays from it.
constexpr uint32_t kRaceSoundNameArea = kStandInPool + 0xFC0;  // 0x40 bytes
struct RaceSoundBank {
  const char* name;  // as the game names it
  const char* file;  // as the copy holds it
  std::vector<uint32_t> effects;
};
const std::vector<RaceSoundBank>& race_sound_banks() {
  static const std::vector<RaceSoundBank> banks = {
      {"911_sw.bnk", "SIMDATA/SOUNDBNK/911_SW.BNK", {1, 2, 3, 38, 39, 40, 41, 42, 43}},
      {"o911mb.bnk", "SIMDATA/SOUNDBNK/O911MB.BNK", {48, 50, 52, 54, 56, 58, 67, 69}},
      {"coll_sw.bnk", "SIMDATA/SOUNDBNK/COLL_SW.BNK", {32, 33, 34, 35, 36, 37, 62, 80, 98, 100}},
      {"collsw3d.bnk", "SIMDATA/SOUNDBNK/COLLSW3D.BNK", {32, 33, 34, 35, 36, 37, 61, 80, 98, 100}},
      {"traffc.bnk", "SIMDATA/SOUNDBNK/TRAFFC.BNK", {44, 45, 46, 47}},
  };
  return banks;
}

void race_sound_values(std::vector<GeneratedImageValue>& values) {
  auto text = [&](uint32_t address, const std::string& t) {
    values.push_back({address, std::vector<uint8_t>(t.begin(), t.end())});
    values.back().bytes.push_back(0);
  };
  const std::vector<RaceSoundBank>& banks = race_sound_banks();
  uint32_t names[4];
  uint32_t at = kRaceSoundNameArea;
  for (uint32_t b = 0; b < 4; ++b) {
    names[b] = at;
    text(at, banks[b].name);
    at += static_cast<uint32_t>(std::strlen(banks[b].name)) + 1;
  }
  for (uint32_t m = 0; m < kSfxCarModels; ++m) {
    values.push_back({kSfxOwnCarBankNames + 4 * m, words({names[0]})});
    values.push_back({kSfxOtherCarBankNames + kSfxOtherCarBankNameBytes * m, words({names[1]})});
  }
  values.push_back({kSfxTrackBankName, words({names[2]})});
  values.push_back({kSfxTrack7BankName, words({names[3]})});
  text(kSfxFixedBankName, banks[4].name);
}

std::vector<uint8_t> race_sound_bank(const RaceSoundBank& bank) {
  std::vector<BankEffectSpec> effects;
  for (uint32_t id : bank.effects) {
    BankEffectSpec e;
    e.id = id;
    e.sample.rate = 11025;
    for (uint32_t i = 0; i < 256; ++i) e.sample.data.push_back(static_cast<uint8_t>(128 + ((i * (id + 3)) % 48)));
    effects.push_back(e);
  }
  return sound_bank_bytes(effects);
}

std::string particle_art(uint32_t seed) {
  std::vector<shapefile::Image> images = {palette_shape(seed), shape_image("base", 16, 16, seed + 1)};
  for (uint32_t k = 0; k < 4; ++k) {
    images.push_back(shape_image(kParticleSmokeFrameNames[k], static_cast<int16_t>(8 + 4 * k), static_cast<int16_t>(8 + 4 * k), seed + 2 + k));
    images.push_back(shape_image(kParticleSparkFrameNames[k], 4, 4, seed + 6 + k));
  }
  return packed(with_palette_type(shapefile::archive_bytes(images, "SHPI", true)));
}

// ---- the tracks ----

// The nine tracks' texts: the three tracks of segments ("al" gives al1 to al3) and the circuits.
const char* const kRaceTrackTexts[9] = {"al", "cl", "cy", "tr1", "tr2", "tr3", "tr4", "tr5", "tr6"};
constexpr uint32_t kTrackTextArea = kStandInPool + 0xD40;  // 0x40 bytes
// Every track file of the copy: the segments of the first three tracks and the seven circuits.
std::vector<std::string> race_track_files() {
  std::vector<std::string> names;
  for (const char* t : {"AL", "CL", "CY"})
    for (int segment = 1; segment <= 3; ++segment) names.push_back(std::string(t) + std::to_string(segment));
  for (int n = 1; n <= 7; ++n) names.push_back("TR" + std::to_string(n));
  return names;
}
constexpr uint32_t kTrackFileBytes = 257448;  // the release's size of the first track

void track_values(std::vector<GeneratedImageValue>& values) {
  auto text = [&](uint32_t address, const std::string& t) {
    values.push_back({address, std::vector<uint8_t>(t.begin(), t.end())});
    values.back().bytes.push_back(0);
  };
  uint32_t at = kTrackTextArea;
  for (uint32_t t = 0; t < 9; ++t) {
    text(at, kRaceTrackTexts[t]);
    values.push_back({kTrackNameTable + 4 * t, words({at})});
    at += static_cast<uint32_t>(std::strlen(kRaceTrackTexts[t])) + 1;
  }
  text(kEventSegmentPattern, "%s%d");
  text(kTrackFileNameFormat, "%s%s.tri");
}

// A track file: a circuit of 64 chunks, its spare object records filling it to the release's size.
std::string race_track_file(uint32_t seed) {
  TrackFileWriter w = TrackFileWriter::closed(64, 320 + static_cast<int32_t>(seed % 16));
  w.hit_objects = static_cast<uint32_t>(w.objects.size());  // both track-side objects can be hit
  const size_t bytes = w.bytes().size();
  w.object_padding_records = static_cast<uint32_t>((kTrackFileBytes - bytes) / 16);
  return w.bytes();
}

// A circuit's file: a short circuit cars race round, its four track-side objects beside the road
// (two of them objects a car can hit), its spare object records filling it to the release's size.
constexpr uint32_t kCircuitChunks = 16;
constexpr int32_t kCircuitRadius = 100;           // world units
constexpr uint8_t kCircuitRacingSpeed = 25;       // metres per second, as a car holds it round the bend
std::string race_circuit_file(uint32_t seed) {
  TrackFileWriter w = TrackFileWriter::drivable_circuit(kCircuitChunks, kCircuitRadius + static_cast<int32_t>(seed % 4),
                                                        {kCircuitRacingSpeed, 20, 15});
  w.types = {{}, {0, 4, 1, 1, 0x20000, 0, 0x30000}};
  w.objects.clear();
  const int32_t nodes = static_cast<int32_t>(w.nodes.size());
  for (int32_t k = 0; k < 4; ++k) {
    TrackObjectSpec o;
    o.node = 5 + nodes / 4 * k;
    o.type = static_cast<uint8_t>(k % 2);
    o.dx = static_cast<int16_t>(k % 2 == 0 ? 0x1800 : -0x1800);
    w.objects.push_back(o);
  }
  w.hit_objects = 2;
  const size_t bytes = w.bytes().size();
  w.object_padding_records = static_cast<uint32_t>((kTrackFileBytes - bytes) / 16);
  return w.bytes();
}

// The built-in backdrop rows: every row's colour filter, for each of the three art variants, is
// the one that leaves the track's colours as they are (red, green and blue factors 256/256, no
// pull toward the brightest channel, level 1.0); the row's other values stay 0. A filter of zeros
// would turn every colour the track, its objects and the cars bring to the race palette black.
void backdrop_row_values(std::vector<GeneratedImageValue>& values) {
  // The values a row holds for one art variant's filter: the three factors, the pull and the level
  // (in 1/256, the reader makes it 16.16).
  constexpr uint32_t kFirstFilterValue = 17, kFilterValues = 5;
  const std::array<int32_t, kFilterValues> kVariantFilter = generated_backdrop_filter();
  std::vector<uint8_t> rows(kBackdropRowBytes * kBackdropRowCount, 0);
  for (uint32_t r = 0; r < kBackdropRowCount; ++r) {
    for (uint32_t v = 0; v < 3; ++v) {
      for (uint32_t f = 0; f < kFilterValues; ++f) {
        const size_t at = kBackdropRowBytes * r + 4 * (kFirstFilterValue + kFilterValues * v + f);
        for (uint32_t b = 0; b < 4; ++b)
          rows[at + b] = static_cast<uint8_t>(static_cast<uint32_t>(kVariantFilter[f]) >> (8 * b));
      }
    }
  }
  values.push_back({kBackdropRows, rows});
}

// The track art's names: the palette, the road textures (group, letter; the last character
// counts the variants), the alternative textures, and the object textures by number.
void track_art_values(std::vector<GeneratedImageValue>& values) {
  auto text = [&](uint32_t address, const std::string& t) {
    values.push_back({address, std::vector<uint8_t>(t.begin(), t.end())});
    values.back().bytes.push_back(0);
  };
  text(kArtFileFormat, "%s%s_r01.fam");
  text(kArtFileFormatMirrored, "%s%s_m01.fam");
  text(kArtFileFormatRally, "%s%s_t01.fam");
  text(kArtFileFormatVariant, "%s%s_001.fam");
  text(kArtPaletteName, "!pal");
  text(kArtFallbackPictureName, "pict");
  text(kArtTextureNameFormat, "%02d%c0");
  text(kArtAlternativeNameFormat, "x%d00");
  text(kArtFileTextureNameFormat, "0%c00");
  text(kArtObjectNameFormat, "o%03d");
  text(kArtObjectShapeName, "obj0");
  text(kBackdropShapeName, "hrzn");
  backdrop_row_values(values);
}

// A track's art file: the road textures (one file: every group's three textures), the object
// textures (one file), the extra art with its palette and horizon, and no object models.
std::string track_art(uint32_t seed) {
  auto archive_leaf = [](std::vector<shapefile::Image> images) {
    const std::string a = with_palette_type(shapefile::archive_bytes(images, "SHPI", true));
    return art_container::leaf(std::vector<uint8_t>(a.begin(), a.end()));
  };
  std::vector<shapefile::Image> road = {palette_shape(seed)};
  for (uint32_t g = 0; g < kTrackTextureGroups; ++g) {
    for (char letter : {'A', 'B', 'C'}) {
      char name[8];
      std::snprintf(name, sizeof name, "%02u%c0", g, letter);
      road.push_back(shape_image(name, 64, 64, seed + 1 + static_cast<uint32_t>(road.size())));
    }
  }
  std::vector<shapefile::Image> objects = {palette_shape(seed + 1)};
  for (uint32_t i = 0; i < kObjectTextureCount; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "o%03u", i);
    objects.push_back(shape_image(name, 32, 32, seed + 200 + i));
  }
  // The extra art: its palette and the horizon the flat backdrop wraps round the view.
  std::vector<shapefile::Image> extra = {palette_shape(seed + 2), shape_image("hrzn", 512, 64, seed + 300)};
  const art_container::ItemPtr root = art_container::container(
      {art_container::container({archive_leaf(road), nullptr}), art_container::container({archive_leaf(objects), nullptr}),
       archive_leaf(extra), art_container::container({nullptr})});
  const std::vector<uint8_t> bytes = art_container::write(root).bytes;
  return std::string(bytes.begin(), bytes.end());
}

// The race's views: two layout sets (320 x 200 and 640 x 480), each with its chain of windows
// (the whole screen, then narrower ones about the centre, the last the rear view's) and its
// layouts (each naming a window for every view set; the last the rear view's), the three view
// descriptors (the car's view, the screen's and the rear view) with their fields of view, and the
// drawn heights by car model.
void view_values(std::vector<GeneratedImageValue>& values) {
  auto u32 = [&](uint32_t address, uint32_t value) { values.push_back({address, words({value})}); };
  constexpr uint32_t kLayoutsPerSet = kViewLayoutSetBytes / kViewLayoutBytes;
  constexpr uint32_t kRearWindow = kViewWindowsPerSet - 1;
  for (uint32_t set = 0; set < 2; ++set) {
    const int32_t width = set == 0 ? 320 : 640, height = set == 0 ? 200 : 480;
    for (uint32_t w = 0; w < kViewWindowsPerSet; ++w) {
      const uint32_t at = kViewWindows + kViewWindowSetBytes * set + kViewWindowBytes * w;
      int32_t ww = width - (width / 20) * static_cast<int32_t>(w), wh = height - (height / 20) * static_cast<int32_t>(w);
      int32_t x = (width - ww) / 2, y = (height - wh) / 2;
      if (w == kRearWindow) ww = width / 3, wh = height / 8, x = width / 3, y = height / 40;
      u32(at + kVwNext, w + 1 < kRearWindow ? w + 1 : w);  // the chain ends on itself
      u32(at + kVwVerticalScale, static_cast<uint32_t>(320 * height / width));
      u32(at + kVwX, static_cast<uint32_t>(x));
      u32(at + kVwY, static_cast<uint32_t>(y));
      u32(at + kVwWidth, static_cast<uint32_t>(ww));
      u32(at + kVwHeight, static_cast<uint32_t>(wh));
      u32(at + kVwLeft, 0);
      u32(at + kVwTop, 0);
      u32(at + kVwDrawnWidth, static_cast<uint32_t>(ww));
      u32(at + kVwDrawnHeight, static_cast<uint32_t>(wh));
    }
    for (uint32_t l = 0; l < kLayoutsPerSet; ++l) {
      const uint32_t at = kViewLayouts + kViewLayoutSetBytes * set + kViewLayoutBytes * l;
      const bool rear = l + 1 == kLayoutsPerSet;
      u32(at + kVlNext, rear || l + 2 == kLayoutsPerSet ? 0xFFFFFFFFu : l + 1);
      const uint32_t window = rear ? kRearWindow : 2 * l;
      for (uint32_t v = 0; v < 3; ++v) u32(at + kVlWindows + 4 * v, window);
      u32(at + kVlWidest, static_cast<uint32_t>(width - (width / 20) * static_cast<int32_t>(window)));
    }
    for (uint32_t m = 0; m < kModelViewHeightsSetBytes / kModelViewHeightsRowBytes; ++m)
      u32(kModelViewHeights + kModelViewHeightsSetBytes * set + kModelViewHeightsRowBytes * m, static_cast<uint32_t>(height));
  }
  for (uint32_t d = 0; d < 3; ++d) {
    const uint32_t at = kViewDescriptors + kViewDescriptorBytes * d;
    u32(at + kVdFov, d == 2 ? 60 : 90);
    u32(at + kVdNearDepth, 0x10000);
    u32(at + kVdDefaultLayout, d == 2 ? kLayoutsPerSet - 1 : 0);
  }
}

// The computer drivers' profile row rules: a rule for each race type and, for the rule by car
// model, one for each model.
void driver_values(std::vector<GeneratedImageValue>& values) {
  auto u32 = [&](uint32_t address, uint32_t value) { values.push_back({address, words({value})}); };
  const uint32_t by_type[4] = {kAiRowRuleByModel, kAiRowRuleSameModel, kAiRowRuleFlags, kAiRowRuleTimeTrial};
  for (uint32_t t = 0; t < 4; ++t) u32(kAiRowRulesByRaceType + 4 * t, by_type[t]);
  const uint32_t by_model[3] = {kAiRowRuleModelA, kAiRowRuleModelB, kAiRowRuleModelC};
  for (uint32_t m = 0; m < 8; ++m) u32(kAiRowRulesByModel + 4 * m, by_model[m % 3]);
  // The yaw factor rules by speed band (code addresses compared as values): from full yaw at a
  // standstill down to a third at speed.
  const uint32_t yaw_rules[12] = {0x46FC83, 0x46FC8A, 0x46FC91, 0x46FC91, 0x46FC98, 0x46FC98,
                                  0x46FC9F, 0x46FC9F, 0x46FCA6, 0x46FCA6, 0x46FCAD, 0x46FCAD};
  for (uint32_t k = 0; k < 12; ++k) u32(kAiYawFactorRules + 4 * k, yaw_rules[k]);
  // The profile letters of the grid slots, seven rows, and the four profiles they name: speed
  // ladders a little under and over the leading human car's pace, no blocking.
  std::vector<uint8_t> letters(kAiProfileLetterColumns * 7);
  for (size_t k = 0; k < letters.size(); ++k) letters[k] = static_cast<uint8_t>('A' + k % 4);
  values.push_back({kAiProfileLetters, letters});
  std::vector<uint8_t> profiles(kAiProfileBytes * 4, 0);
  auto put = [&](uint32_t p, uint32_t at, int32_t v) {
    for (uint32_t b = 0; b < 4; ++b)
      profiles[kAiProfileBytes * p + at + b] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b));
  };
  for (uint32_t p = 0; p < 4; ++p) {
    for (uint32_t k = 0; k < 21; ++k) put(p, ai_profile::kSpeedLadder + 4 * k, 0xE000 + 0x400 * static_cast<int32_t>(k + p));
    put(p, ai_profile::kSpeedFactor, 0xF000 + 0x400 * static_cast<int32_t>(p));
    put(p, ai_profile::kCurvatureFactor, 0x10000);
    put(p, ai_profile::kLateralRateCap, 0x8000);
    put(p, ai_profile::kLateralRateGain, 0x4000);
    put(p, ai_profile::kOncomingLookAhead, 10);
    put(p, ai_profile::kBiasChance, 100);
  }
  values.push_back({kAiProfileTable, profiles});
}

constexpr uint32_t kX87ConstantArea = kStandInPool + 0xF80;  // the reciprocal's two constants
// The values the player's car is driven by: the wheel's angle for each proportional steering
// offset (in proportion, full lock, 27.0, at 32) and the road guidance's shift counts by speed
// (the road takes 1/32 of the motion across it each step, at every speed; the rally table as
// long as the plain one).
void driving_values(std::vector<GeneratedImageValue>& values) {
  constexpr uint8_t kGuidanceShift = 5;
  std::vector<uint8_t> table(4 * 33);
  for (uint32_t k = 0; k <= 32; ++k) {
    const uint32_t angle = 27 * 0x10000 * k / 32;
    for (uint32_t b = 0; b < 4; ++b) table[4 * k + b] = static_cast<uint8_t>(angle >> (8 * b));
  }
  values.push_back({kSteerTable, table});
  // The ground kinds' wheel vibrations (code addresses compared as values): none on the plain
  // road, then a weak side-to-side shake, a stronger one, and a shake both ways.
  const uint32_t grounds[4] = {kFfGroundNone, kFfGroundWeakX, kFfGroundX, kFfGroundXY};
  for (uint32_t k = 0; k < 4; ++k) values.push_back({kFfGroundTable + 4 * k, words({grounds[k]})});
  for (const uint32_t at : {kGuidanceShifts, kGuidanceShiftsRally}) {
    std::vector<uint8_t> shifts(kGuidanceShiftsRally - kGuidanceShifts, 0);
    for (uint32_t k = 0; k < shifts.size(); k += 4) shifts[k] = kGuidanceShift;
    values.push_back({at, shifts});
  }
  // The drivetrain's wheel-speed decay by gear, by which the driven wheels come back to the car's
  // speed (without it the engine brakes on and the car never finishes a lap).
  car_drivetrain_values::ImageTable decay = car_drivetrain_values::wheel_speed_decay_table();
  values.push_back({decay.address, std::move(decay.bytes)});
}

void x87_program_values(std::vector<GeneratedImageValue>& values) {
  for (GeneratedImageValue& v : generated_reciprocal_program(kX87ConstantArea)) values.push_back(std::move(v));
}

void control_central_values(std::vector<GeneratedImageValue>& values) {
  auto text = [&](uint32_t address, const std::string& t) {
    values.push_back({address, std::vector<uint8_t>(t.begin(), t.end() + 0)});
    values.back().bytes.push_back(0);
  };
  auto u32 = [&](uint32_t address, uint32_t value) { values.push_back({address, words({value})}); };
  auto i16 = [&](uint32_t address, int16_t v) {
    values.push_back({address, {static_cast<uint8_t>(v), static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8)}});
  };
  // The ending the shape loader gives a file name without one.
  text(kCcNameArea, ".fsh");
  u32(kShapeFileExtension, kCcNameArea);
  text(kCcMainArt, "control/central.qfs");
  text(kCcLinkedArt, "control/ani.qfs");
  text(kCcCubeFile, "control/central.inv");
  // Its palette and background shapes are named by the play mode screen's own strings.
  text(kCcPictureShape, "pict");
  for (const CcArtShape& s : kCcArtShapes) text(s.address, s.name);
  text(kCcBarBackground, "bar!");
  text(kCcPicturePattern, "%s%s");
  text(kCcPicturePattern2, "%s%s");
  text(kCcPictureEnding, ".qfs");
  for (uint32_t g = 0; g < 3; ++g) text(kCcGroupPatterns[g], std::string("%scontrol/") + kCcGroupPictures[g]);
  text(kCcIntroPattern, "in%d");
  // The front end's sound bank (the menus' effects), in the sound bank folder.
  text(kFeFormatBank, "%sfront_mw.bnk");
  text(kCcNoDrivingNotice, "WATCH");
  text(kCcShowcaseMusic, "show.mus");
  // The name tables: pointers to names laid one after another.
  uint32_t at = kCcNameArea + 8;
  auto name_table = [&](uint32_t table, uint32_t n, auto name_of) {
    for (uint32_t i = 0; i < n; ++i) {
      const std::string name = "control/" + std::string(name_of(i));
      text(at, name);
      u32(table + 4 * i, at);
      at += static_cast<uint32_t>(name.size()) + 1;
    }
  };
  name_table(kCcTrackNames, kCcTrackNameCount, [](uint32_t i) { return cc_track_picture(i, 0); });
  name_table(kCcMirroredNames, kCcVariantNameCount, [](uint32_t i) { return cc_track_picture(i, 'm'); });
  name_table(kCcRallyNames, kCcVariantNameCount, [](uint32_t i) { return cc_track_picture(i, 'r'); });
  name_table(kCcCarNames, kCcCarNameCount, [](uint32_t i) { return std::string(cc_car_picture(i)); });
  name_table(kCcOpponentNames, kCcCarNameCount, [](uint32_t i) { return std::string(cc_opponent_picture(i)); });
  name_table(kCcRaceTypeNames, kCcRaceTypeNameCount, [](uint32_t i) { return std::string(kCcRaceTypePictures[i]); });
  // The player bar's frame colours and columns.
  for (uint32_t i = 0; i < kCcBarPlayers; ++i) u32(kCcBarColours + 4 * i, 0x40 + i);
  for (uint32_t i = 0; i < 4; ++i) {
    u32(kCcBarLeft + 4 * i, 160 * i + 4);
    u32(kCcBarWidth + 4 * i, 150);
  }
  for (uint32_t i = 0; i < kCcItemCount; ++i) {
    i16(kCcItemX + 2 * i, kCcItemAtX[i]);
    i16(kCcItemY + 2 * i, kCcItemAtY[i]);
    u32(kCcHighlightTable + 4 * i, kCcHighlightBlocks[i]);
    u32(kCcHighlight2Table + 4 * i, kCcHighlight2Blocks[i]);
    u32(kCcAcceptTable + 4 * i, kCcAcceptBlocks[i]);
    u32(kCcUpTable + 4 * i, kCcUpBlocks[i]);
    u32(kCcDownTable + 4 * i, kCcDownBlocks[i]);
  }
  for (uint32_t i = 0; i < 9; ++i) {
    u32(kCcRightTable + 4 * i, kCcRightBlocks[i]);
    u32(kCcLeftTable + 4 * i, kCcLeftBlocks[i]);
  }
  // The cars of the series race type, by track.
  for (uint32_t t = 0; t < 10; ++t) i16(kTrackDefaultCars + 2 * t, static_cast<int16_t>(t < 3 ? t : t % 8));
  // The picture keys start as "nothing loaded", so the first composition loads every picture.
  for (uint32_t key : {kPictureKeyOpponent, kPictureKeyRaceType, kPictureKeyTrack, kPictureKeyCar,
                       kPictureKeyMirrored, kPictureKeyRally})
    i16(key, -1);
  auto code = [&](uint32_t address, const char* letters) {
    std::string stored;
    for (const char* l = letters; *l; ++l) stored.push_back(static_cast<char>(*l + kCcCodeOffset));
    text(address, stored);
  };
  for (uint32_t i = 0; i < kTypedCodeCount; ++i) code(kTypedCodes[i].code, kCcCodeLetters[i]);
  code(kExtraTrackCode.code, "KESTO");
}

// ---- after the race: the results pages and the race-break menus ----

constexpr uint32_t kResultsNameArea = kStandInPool + 0xD80;  // 0x200 bytes: the car names the pages write, the pictures' names

// The pictures of the nine tracks on the pages (open-road tracks 0..2, then the circuits).
std::string results_track_picture(uint32_t t) { return "trk" + std::to_string(t); }

// The leave button's hot spot, as its pictures are placed, and the race results page's lap times
// button.
constexpr int16_t kResultsButtonAt[4] = {0, 435, 130, 45};
constexpr int16_t kResultsRightButtonAt[4] = {400, 435, 240, 45};

// The session options' items as the screen tests the pointer against them (left, right, top,
// bottom).
struct SessionItemSpot {
  int16_t left, right, top, bottom;
};
constexpr SessionItemSpot kSessionItemSpots[kSesItemCount] = {
    {0, 640, 0, 155}, {0, 640, 157, 233}, {0, 640, 235, 310}, {0, 640, 312, 420}, {0, 321, 422, 480}, {323, 640, 422, 479},
};

void results_values(std::vector<GeneratedImageValue>& values) {
  auto text = [&](uint32_t address, const std::string& t) {
    values.push_back({address, std::vector<uint8_t>(t.begin(), t.end())});
    values.back().bytes.push_back(0);
  };
  auto i16 = [&](uint32_t address, int16_t v) {
    values.push_back({address, {static_cast<uint8_t>(v), static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8)}});
  };
  // The pages' shared pictures and words.
  text(kPagesPaletteShape, "!pal");
  text(kPagesBackground, "back");
  text(kPagesButtonLit, "btnl");
  text(kPagesButtonPlain, "btnp");
  for (uint32_t t = 0; t < 3; ++t) text(kPagesOpenRoadPictures[t], results_track_picture(t));
  for (uint32_t t = 0; t < 6; ++t) text(kRacePageTrackPictures[t], results_track_picture(3 + t));
  text(kPagesRaceTypeWordSet[0], "TT");
  text(kPagesRaceTypeWordSet[1], "HH");
  text(kPagesRaceTypeWordClear[0], "TT");
  text(kPagesRaceTypeWordClear[1], "HH");
  text(kPagesOutTextSet, "out");
  text(kPagesOutTextClear, "out");
  text(kPagesPlaceFormat, "%d.");
  text(kPagesBetterLabel, "ahead");
  text(kPagesWorseLabel, "behind");
  text(kPagesSegmentFormatSet, "Seg %d");
  text(kPagesSegmentFormatClear, "Leg %d");
  text(kPagesRecordHeadingSet, "Record");
  text(kPagesRecordHeadingClear, "Record");
  text(kSummarySpeedTypeWordClear, "sp");
  // The summary page after an open-road segment and the race results page after a circuit.
  text(kSummaryShapeFile, "stats/standseg.qfs");
  text(kSummaryCubeFile, "stats/standseg.inv");
  i16(kSummaryPlaceX, 65);
  i16(kSummaryPlaceY, 457);
  text(kRacePageShapeFile, "stats/standtrk.qfs");
  text(kRacePageCubeFile, "stats/standtrk.inv");
  // The times and speeds the pages print.
  text(kFeFormatKmh, "%d.%d%c");
  text(kFeFormatBlank, "--");
  text(kFeFormatMph, "%d.%d mph");
  text(kFeFormatMinutes, "%d:%02d.%d");
  text(kFeFormatSeconds, "%d.%d");
  // The car names by car choice.
  uint32_t at = kResultsNameArea;
  for (uint32_t i = 0; i < kCarNameCount; ++i) {
    const std::string name = "Car " + std::to_string(i);
    text(at, name);
    values.push_back({kCarNameTable + 4 * i, words({at})});
    at += static_cast<uint32_t>(name.size()) + 1;
  }
  // The race results page after a circuit: the pointer's place on its two buttons (leave, and the
  // lap times), the lap times button's pictures and the laps line.
  i16(kRacePagePointerX, static_cast<int16_t>(kResultsButtonAt[0] + kResultsButtonAt[2] / 2));
  i16(kRacePagePointerX + 2, static_cast<int16_t>(kResultsRightButtonAt[0] + kResultsRightButtonAt[2] / 2));
  for (uint32_t i = 0; i < 2; ++i) i16(kRacePagePointerY + 2 * i, static_cast<int16_t>(kResultsButtonAt[1] + kResultsButtonAt[3] / 2));
  text(kRacePageRightLit, "btrl");
  text(kRacePageRightPlain, "btrp");
  text(kRacePageLapsFirst, "%d laps");
  text(kRacePageLapsSecond, "%d laps");
  text(kRacePageRivalFormat, "%s");
  // The track records page after it: its files, the pointer's place on the leave button and in the
  // middle of the screen, and each track's picture.
  text(kRecordsShapeFile, "stats/standbst.qfs");
  text(kPagesCubeFile, "stats/standbst.inv");
  i16(kRecordsPlaceX, static_cast<int16_t>(kResultsButtonAt[0] + kResultsButtonAt[2] / 2));
  i16(kRecordsPlaceY, static_cast<int16_t>(kResultsButtonAt[1] + kResultsButtonAt[3] / 2));
  i16(kRecordsPlaceX + 2, 320);
  i16(kRecordsPlaceY + 2, 240);
  for (uint32_t t = 0; t < 9; ++t) {
    const std::string name = results_track_picture(t);
    text(at, name);
    values.push_back({kRecordsPictureTable + 4 * t, words({at})});
    at += static_cast<uint32_t>(name.size()) + 1;
  }
  // The lap times page from the race results page: the race results page's file (its lap times
  // button stands where the lap times page's right button goes), the laps panel, the lap rows'
  // formats and the pointer's place on its two buttons.
  text(kLapsShapeFile, "stats/standtrk.qfs");
  text(kLapsCubeFile, "stats/standtrk.inv");
  text(kLapsPanel, "lpnl");
  text(kLapsJoinFormat, "%s %s");
  text(kLapsNumberFormat, "%d");  // also the series standings page's points
  text(kLapsRightLit, "btrl");
  text(kLapsRightPlain, "btrp");
  i16(kLapsPlaceX, static_cast<int16_t>(kResultsButtonAt[0] + kResultsButtonAt[2] / 2));
  i16(kLapsPlaceX + 2, static_cast<int16_t>(kResultsRightButtonAt[0] + kResultsRightButtonAt[2] / 2));
  for (uint32_t i = 0; i < 2; ++i) i16(kLapsPlaceY + 2 * i, static_cast<int16_t>(kResultsButtonAt[1] + kResultsButtonAt[3] / 2));
  // The series standings page: a file per mode and series state, its button, the segment label,
  // the text in place of the race points, the pointer's place on the button and in the middle of
  // the screen, and the track pictures' names by track.
  text(kStandingsShapeTimes, "stats/sgmtstnd.qfs");
  text(kStandingsShapeComplete, "stats/finstnd.qfs");
  text(kStandingsShapeOpen, "stats/trmtstnd.qfs");
  text(kStandingsButtonLit, "sbtl");
  text(kStandingsSegmentLabel, "sseg");
  text(kStandingsNoPoints, "-");
  text(kStandingsButtonPlain, "sbtp");
  i16(kStandingsPlaceX, static_cast<int16_t>(kResultsButtonAt[0] + kResultsButtonAt[2] / 2));
  i16(kStandingsPlaceY, static_cast<int16_t>(kResultsButtonAt[1] + kResultsButtonAt[3] / 2));
  i16(kStandingsPlaceX + 2, 320);
  i16(kStandingsPlaceY + 2, 240);
  for (uint32_t t = 0; t < 9; ++t)
    values.push_back({kStandingsPictureTable + 4 * t, words({t < 3 ? kPagesOpenRoadPictures[t] : kRacePageTrackPictures[t - 3]})});
  // The series: the points of each finishing place and the computer drivers' names.
  for (uint32_t p = 0; p < 8; ++p) values.push_back({kSeriesPointsTable + 4 * p, words({kGeneratedPlacePoints[p]})});
  for (uint32_t k = 1; k < 8; ++k) text(kDriverNames + 8 * (k - 1), kGeneratedDriverNames[k - 1]);
  // The session options from the finish menu: its file, the palette and background, the cover of
  // the items linked play leaves out, each item's pictures and the pointer's place on each item.
  text(kSesShapeFile, "check/chkopts.qfs");
  text(kSesCubeFile, "check/chkopts.inv");
  text(kSesPaletteShape, "!pal");
  text(kSesBackground, "back");
  text(kSesLinkCover, "scov");
  for (uint32_t i = 0; i < kSesItemCount; ++i) {
    const SessionItemSpot& s = kSessionItemSpots[i];
    text(kSesItemLit + 8 * i, "sh" + std::to_string(i));
    text(kSesItemPlain + 8 * i, "sn" + std::to_string(i));
    i16(kSesSpotX + 2 * i, static_cast<int16_t>((s.left + s.right) / 2));
    i16(kSesSpotY + 2 * i, static_cast<int16_t>((s.top + s.bottom) / 2));
  }
  // The race-break menus: files, pictures, the pointer's place on each item and the replay name.
  text(kFinishShapeFile, "check/finmenu.qfs");
  text(kFinishCubeFile, "check/finmenu.inv");
  text(kCheckpointShapeFile, "check/chkmenu.qfs");
  text(kCheckpointCubeFile, "check/chkmenu.inv");
  text(kBreakPalettePicture, "!pal");
  text(kBreakBackground, "back");
  for (uint32_t i = 0; i < 3; ++i) text(kBreakLinkOverlays[i], "lnk" + std::to_string(i));
  text(kBreakChatIndicator, "chat");
  for (uint32_t i = 0; i < 7; ++i) {
    if (i == 5) continue;  // the chat item's pictures are the indicator and the first overlay
    text(kBreakHighlighted[i], "h" + std::to_string(i));
    text(kBreakPlain[i], "n" + std::to_string(i));
  }
  text(kBreakReplayName, "replay");
  // The replay file every race writes into the replay folder, and its reading back for the
  // finish menu's replays: the same fixed name.
  text(kReplayFileFormat, "%s%s");
  text(kReplayFileName, "replay");
  // The same file as the replay save's copy reads it: the replay folder (the folder table's
  // entry 8) and the fixed name.
  text(kReplayLastFileName, "gamedata/replay/replay");
  text(kReplayWriteMode, "wb");
  text(kReplayReadMode, "rb");
  text(kReplayPathPattern, "%s%s");
  // The VCR play button's codes by its cycle counter: play, then the three slow rates.
  for (uint32_t i = 0; i < 4; ++i) values.push_back({kVcrPlayCodes + 4 * i, words({kVcrPlay + i})});
  for (uint32_t i = 0; i < kCheckpointItemCount; ++i) {
    const int16_t y = static_cast<int16_t>((kBreakBands[i].top + kBreakBands[i].bottom) / 2);
    i16(kCheckpointAnchorX + 2 * i, 320);
    i16(kCheckpointAnchorY + 2 * i, y);
    if (i < kFinishItemCount) {
      i16(kFinishAnchorX + 2 * i, 320);
      i16(kFinishAnchorY + 2 * i, y);
    }
  }
  text(kCheckpointQuitFirst, "End event?");
  text(kCheckpointQuitSecond, "End?");
  // The exit the game's orderly end calls through its word: the run-time's exit.
  values.push_back({kFlowExitRoutineWord, words({kRtExit})});
}

// A results page's file: the palette, the background, the leave button and the tracks' pictures.
std::vector<PlacedImage> results_page_shapes(bool lap_times_button) {
  std::vector<PlacedImage> placed;
  for (const char* n : {"btnl", "btnp"}) placed.push_back({n, kResultsButtonAt[0], kResultsButtonAt[1], kResultsButtonAt[2], kResultsButtonAt[3]});
  if (lap_times_button) {
    for (const char* n : {"btrl", "btrp"})
      placed.push_back({n, kResultsRightButtonAt[0], kResultsRightButtonAt[1], kResultsRightButtonAt[2], kResultsRightButtonAt[3]});
    placed.push_back({"lpnl", 0, 100, 400, 300});  // the lap times page's panel
  }
  for (uint32_t t = 0; t < 9; ++t) placed.push_back({results_track_picture(t), 20, 240, 160, 60});
  return placed;
}
// Each page's and menu's art is made from the copy's seed plus its own offset.
constexpr uint32_t kResultsSeedSummary = 700, kResultsSeedRace = 701, kBreakSeedFinish = 702, kBreakSeedCheckpoint = 703,
                   kResultsSeedRecords = 704;
std::string results_page_art(uint32_t seed, bool lap_times_button = false) {
  return screen_file(seed, results_page_shapes(lap_times_button));
}

// The series standings page's file: the palette, the background, its button, the segment label
// and the tracks' pictures.
std::string standings_page_art(uint32_t seed) {
  std::vector<PlacedImage> placed;
  for (const char* n : {"sbtl", "sbtp"}) placed.push_back({n, kResultsButtonAt[0], kResultsButtonAt[1], kResultsButtonAt[2], kResultsButtonAt[3]});
  placed.push_back({"sseg", 8, 60, 120, 24});
  for (uint32_t t = 0; t < 9; ++t) placed.push_back({results_track_picture(t), 20, 100, 160, 60});
  return screen_file(seed, placed);
}

// The session options' file: the palette, the background, the link cover and both pictures of
// every item where the pointer finds it.
std::string session_options_art(uint32_t seed) {
  std::vector<PlacedImage> placed;
  for (uint32_t i = 0; i < kSesItemCount; ++i) {
    const SessionItemSpot& s = kSessionItemSpots[i];
    const auto w = static_cast<int16_t>(s.right - s.left), h = static_cast<int16_t>(s.bottom - s.top);
    placed.push_back({"sh" + std::to_string(i), s.left, s.top, w, h});
    placed.push_back({"sn" + std::to_string(i), s.left, s.top, w, h});
  }
  placed.push_back({"scov", 0, 157, 640, 76});
  return screen_file(seed, placed);
}

// A race-break menu's file: the palette, the background and both pictures of every item's band.
std::vector<PlacedImage> break_menu_shapes() {
  std::vector<PlacedImage> placed;
  for (uint32_t i = 0; i < 7; ++i) {
    const int16_t top = static_cast<int16_t>(kBreakBands[i].top);
    const int16_t height = static_cast<int16_t>(kBreakBands[i].bottom - kBreakBands[i].top);
    const std::string h = i == 5 ? "chat" : "h" + std::to_string(i), n = i == 5 ? "lnk0" : "n" + std::to_string(i);
    placed.push_back({h, 0, top, 640, height});
    placed.push_back({n, 0, top, 640, height});
  }
  for (const char* n : {"lnk1", "lnk2"}) placed.push_back({n, 0, 0, 64, 32});
  return placed;
}
std::string break_menu_art(uint32_t seed) { return screen_file(seed, break_menu_shapes()); }

// The main art: the palette, the background, and every shape the screen draws by name.
std::vector<PlacedImage> control_central_shapes() {
  std::vector<PlacedImage> placed;
  for (const CcArtShape& s : kCcArtShapes) placed.push_back({s.name, s.x, s.y, s.width, s.height});
  return placed;
}
std::string control_central_art(uint32_t seed) { return screen_file(seed, control_central_shapes()); }

// Control Central's pictures in the order the copy holds them, each with its kind (track, car,
// opponent, race type): the plain tracks, each variant's mirrored and rally tracks, the cars and
// opponents, the series' opponent groups and the race types.
std::vector<std::pair<std::string, uint32_t>> cc_pictures() {
  std::vector<std::pair<std::string, uint32_t>> list;
  for (uint32_t t = 0; t < kCcTrackNameCount; ++t) list.push_back({cc_track_picture(t, 0), 0});
  for (uint32_t t = 0; t < kCcVariantNameCount; ++t) {
    list.push_back({cc_track_picture(t, 'm'), 0});
    list.push_back({cc_track_picture(t, 'r'), 0});
  }
  for (uint32_t i = 0; i < 8; ++i) {
    list.push_back({kCcCarPictures[i], 1});
    list.push_back({kCcOpponentPictures[i], 2});
  }
  for (const char* g : kCcGroupPictures) list.push_back({g, 2});
  for (const char* r : kCcRaceTypePictures) list.push_back({r, 3});
  return list;
}

// The n-th picture of Control Central: its one shape "pict", placed where its kind stands.
shapefile::Image cc_picture_image(uint32_t seed, uint32_t n, uint32_t kind) {
  const int16_t* at = kCcPictureAt[kind];
  shapefile::Image im = shape_image("pict", at[2], at[3], seed + 1000 + n);
  im.x_pos = at[0];
  im.y_pos = at[1];
  return im;
}

// The precomputed nearest-colour table of a palette: 32768 cells, five bits a component.
std::vector<uint8_t> inverse_cube_file(const std::vector<std::array<uint8_t, 3>>& palette) {
  std::vector<uint8_t> cube(32768);
  for (uint32_t cell = 0; cell < 32768; ++cell) {
    const int r = static_cast<int>(((cell >> 10) & 31) << 3) + 4, g = static_cast<int>(((cell >> 5) & 31) << 3) + 4,
              b = static_cast<int>((cell & 31) << 3) + 4;
    uint32_t best = 0;
    int best_d = 1 << 30;
    for (uint32_t i = 0; i < 256; ++i) {
      const int dr = r - palette[i][0], dg = g - palette[i][1], db = b - palette[i][2];
      const int d = dr * dr + dg * dg + db * db;
      if (d < best_d) {
        best_d = d;
        best = i;
      }
    }
    cube[cell] = static_cast<uint8_t>(best);
  }
  return cube;
}


// ---- the screens Control Central opens ----

// Where the names of the screens' tables lie (0x800 bytes past the other stand-in names).
constexpr uint32_t kScreensNameArea = kStandInPool + 0x1000;

// The car showcase: one file per car in the show folder, named by the car's name part, holding
// the palette, the background and each button's lit and plain shape at its hot spot.
const char* const kShowcaseNames[kCarShowcaseCars] = {"512tr", "911", "diablo", "nsx", "rx7", "supra", "vette", "viper"};
struct ShowcaseButton {
  uint32_t lit, plain;  // the addresses of the shapes' names
  int16_t left, right, top, bottom;
};
constexpr ShowcaseButton kShowcaseButtons[kShowcaseItems] = {
    {0x4AD4C4, 0x4AD4EC, 451, 615, 246, 366}, {0x4AD4BC, 0x4AD4E4, 308, 444, 209, 321},
    {0x4AD4CC, 0x4AD4F4, 134, 300, 164, 281}, {0x4AD4D4, 0x4AD4FC, 308, 530, 78, 203},
    {0x4AD4DC, 0x4AD504, 82, 335, 326, 412},  {kCarNextLit, kCarNextPlain, 360, 420, 430, 479},
    {kCarPrevLit, kCarPrevPlain, 200, 260, 430, 479}, {kCarLeaveLit, kCarLeavePlain, 0, 130, 430, 479},
};
std::string showcase_shape_name(uint32_t item, bool lit) { return std::string(lit ? "sl" : "sp") + std::to_string(item); }

std::vector<PlacedImage> showcase_buttons() {
  std::vector<PlacedImage> placed;
  for (uint32_t i = 0; i < kShowcaseItems; ++i) {
    const ShowcaseButton& b = kShowcaseButtons[i];
    for (bool lit : {true, false})
      placed.push_back({showcase_shape_name(i, lit), b.left, b.top, static_cast<int16_t>(b.right - b.left),
                        static_cast<int16_t>(b.bottom - b.top)});
  }
  return placed;
}

// Track selection: one picture and colour table per track in the track selection folder, holding
// the palette, the background, each item's lit shape at its hot spot and the art markers.
const char* const kTrackSelectNames[9] = {"alpsel", "autsel", "brunsel", "citysel", "coastsel",
                                          "lostsel", "rustsel", "tropsel", "vertsel"};
constexpr TrackHotSpot kTrackSelectSpots[kTsItemCount] = {
    kTsFixedSpots[0], kTsFixedSpots[1], kTsFixedSpots[2], kTsFixedSpots[3], {0, 15, 0, 15}, {16, 31, 0, 15},
    {32, 47, 0, 15},  kTsLengthSpot,    {0, 0, 0, 0},     kTsVariantSpot};
std::string track_select_lit(uint32_t item) { return "tl" + std::to_string(item); }
std::string track_select_marker(uint32_t variant, bool lit) { return std::string(lit ? "ml" : "mp") + std::to_string(variant); }

std::vector<PlacedImage> track_select_shapes() {
  std::vector<PlacedImage> placed;
  for (uint32_t i = 0; i < kTsItemCount; ++i) {
    if (i == static_cast<uint32_t>(kTsItemNone)) continue;
    const TrackHotSpot& s = kTrackSelectSpots[i];
    placed.push_back({track_select_lit(i), s.left, s.top, static_cast<int16_t>(s.right - s.left),
                      static_cast<int16_t>(s.bottom - s.top)});
  }
  for (uint32_t v = 0; v < static_cast<uint32_t>(kTrackArtVariantCount); ++v)
    for (bool lit : {true, false}) placed.push_back({track_select_marker(v, lit), 330, 388, 40, 28});
  return placed;
}

// The options hub: its items' bands (as the screen's hot spots lie), each item's lit and plain
// shape across its band, and the value shapes of the three settings changed in place.
constexpr int16_t kOptionBands[kOptItemCount][4] = {
    {0, 640, 0, 133},   {0, 640, 134, 167}, {0, 640, 168, 203}, {0, 640, 204, 236}, {0, 640, 237, 270},
    {0, 640, 271, 306}, {0, 640, 307, 341}, {0, 640, 342, 388}, {0, 321, 389, 479}, {323, 640, 389, 479}};
constexpr uint32_t kOptionValueCounts[3] = {2, 3, 3};
std::string option_item(uint32_t item, bool lit) { return std::string(lit ? "ol" : "op") + std::to_string(item); }
std::string option_value(uint32_t item, uint32_t value, bool lit) {
  return std::string(lit ? "v" : "w") + std::to_string(item) + std::to_string(value);
}

std::vector<PlacedImage> option_shapes() {
  std::vector<PlacedImage> placed;
  for (uint32_t i = 0; i < kOptItemCount; ++i) {
    const int16_t* b = kOptionBands[i];
    for (bool lit : {true, false})
      placed.push_back({option_item(i, lit), b[0], b[2], static_cast<int16_t>(b[1] - b[0]), static_cast<int16_t>(b[3] - b[2])});
  }
  for (uint32_t i = 0; i < 3; ++i)
    for (uint32_t v = 0; v < kOptionValueCounts[i]; ++v)
      for (bool lit : {true, false})
        placed.push_back({option_value(i, v, lit), 400, static_cast<int16_t>(kOptionBands[i][2] + 4), 200, 24});
  placed.push_back({"link", 0, 0, 640, 40});
  return placed;
}

// The audio settings: each row's lit frame across its band, the plain frames, the value shapes
// of the music choice, the speech, the sound mode and the race sound option, and the sliders'
// pieces (drawn into the slider's own bitmap).
constexpr int16_t kAudioBands[kAudRowCount][4] = {
    {0, 640, 0, 137},   {0, 640, 138, 179}, {0, 640, 180, 222}, {0, 640, 223, 265}, {0, 640, 266, 309},
    {0, 640, 310, 350}, {0, 640, 351, 397}, {0, 321, 398, 479}, {323, 640, 398, 479}};
std::string audio_name(const char* kind, uint32_t n) { return kind + std::to_string(n); }

std::vector<PlacedImage> audio_shapes() {
  std::vector<PlacedImage> placed;
  for (uint32_t row = 0; row < kAudRowCount; ++row) {
    const int16_t* b = kAudioBands[row];
    const int16_t w = static_cast<int16_t>(b[1] - b[0]), h = static_cast<int16_t>(b[3] - b[2]);
    placed.push_back({audio_name("fl", row), b[0], b[2], w, h});
    placed.push_back({audio_name("fp", row), b[0], b[2], w, h});
  }
  // Values: music (16), speech (2 lit, 2 plain), mode (3 lit, 3 plain, 3 locked), race sound.
  for (uint32_t v = 0; v < 16; ++v) placed.push_back({audio_name("mu", v), 400, 40, 200, 40});
  for (uint32_t v = 0; v < 2; ++v) {
    placed.push_back({audio_name("sl", v), 400, 272, 200, 30});
    placed.push_back({audio_name("sp", v), 400, 272, 200, 30});
    placed.push_back({audio_name("rl", v), 400, 357, 200, 30});
    placed.push_back({audio_name("rp", v), 400, 357, 200, 30});
  }
  for (uint32_t v = 0; v < 3; ++v) {
    placed.push_back({audio_name("ml", v), 400, 315, 200, 30});
    placed.push_back({audio_name("mp", v), 400, 315, 200, 30});
    placed.push_back({audio_name("mk", v), 400, 315, 200, 30});
  }
  placed.push_back({"mcov", 0, 310, 640, 40});
  placed.push_back({"rcov", 0, 351, 640, 46});
  for (uint32_t i = 0; i < 3; ++i) {
    placed.push_back({audio_name("bl", i), 0, 0, static_cast<int16_t>(kAudSliderWidth), static_cast<int16_t>(kAudSliderHeight)});
    placed.push_back({audio_name("bp", i), 0, 0, static_cast<int16_t>(kAudSliderWidth), static_cast<int16_t>(kAudSliderHeight)});
  }
  placed.push_back({"bar", 0, 0, 190, 17});
  return placed;
}

// Race options: each row's lit and plain look across its band, its values' pictures and the
// cover of the locked row.
std::string race_option(const char* kind, uint32_t row, uint32_t value = 0) {
  return kind + std::to_string(row) + (kind[0] == 'v' || kind[0] == 'u' || kind[0] == 'k' ? std::to_string(value) : "");
}

std::vector<PlacedImage> race_option_shapes() {
  std::vector<PlacedImage> placed;
  for (uint32_t row = 0; row < kRaceOptionsItems; ++row) {
    const RaceOptionsSpot& b = kRaceOptionsSpots[row];
    const int16_t w = static_cast<int16_t>(b.right - b.left), h = static_cast<int16_t>(b.bottom - b.top);
    placed.push_back({race_option("l", row), static_cast<int16_t>(b.left), static_cast<int16_t>(b.top), w, h});
    placed.push_back({race_option("p", row), static_cast<int16_t>(b.left), static_cast<int16_t>(b.top), w, h});
    if (row >= kRaceOptionsRows) continue;
    for (uint32_t v = 0; v < kRaceOptionsValueEntries[row]; ++v) {
      const int16_t y = static_cast<int16_t>(b.top + 8);
      placed.push_back({race_option("v", row, v), 400, y, 200, 30});
      placed.push_back({race_option("u", row, v), 400, y, 200, 30});
    }
  }
  for (uint32_t v = 0; v < 2; ++v) placed.push_back({race_option("k", 0, v), 400, 8, 200, 30});
  placed.push_back({"cov", 0, 0, 640, 140});
  return placed;
}

// Key assignment: each item's lit and plain bar across its band, the key rows' labels, the
// device pictures of the three device rows by device kind, and the markers of a binding.
std::string key_screen(const char* kind, uint32_t a, uint32_t b = 10) {
  return kind + std::to_string(a) + (b < 10 ? std::to_string(b) : "");
}

std::vector<PlacedImage> key_screen_shapes() {
  std::vector<PlacedImage> placed;
  for (uint32_t i = 0; i < kKeyScreenItems; ++i) {
    const KeyScreenSpot& b = kKeyScreenSpots[i];
    const int16_t w = static_cast<int16_t>(b.right - b.left), h = static_cast<int16_t>(b.bottom - b.top);
    placed.push_back({key_screen("kl", i), static_cast<int16_t>(b.left), static_cast<int16_t>(b.top), w, h});
    placed.push_back({key_screen("kp", i), static_cast<int16_t>(b.left), static_cast<int16_t>(b.top), w, h});
    if (i < 3) {
      for (uint32_t k = 0; k < kKeyScreenDeviceKinds; ++k) {
        placed.push_back({key_screen("d", i, k), 20, static_cast<int16_t>(b.top + 4), 200, 28});
        placed.push_back({key_screen("e", i, k), 20, static_cast<int16_t>(b.top + 4), 200, 28});
      }
    } else if (i < kKeyScreenFields) {
      placed.push_back({key_screen("ll", i), 20, static_cast<int16_t>(b.top + 4), 200, 28});
      placed.push_back({key_screen("lp", i), 20, static_cast<int16_t>(b.top + 4), 200, 28});
    }
  }
  for (const char* marker : {"ma0", "ma1", "ma2", "mb0", "mb1", "mb2", "mone"}) placed.push_back({marker, 380, 100, 16, 16});
  return placed;
}

// Load and save: each item's highlighted, plain and greyed look across its band (the first
// layout's bands), and the items' pointer anchors of both layouts.
constexpr int16_t kLoadSaveBands[2][8][2] = {
    {{0, 135}, {140, 175}, {180, 215}, {220, 255}, {260, 295}, {300, 335}, {340, 400}, {410, 479}},
    {{0, 135}, {140, 175}, {180, 215}, {220, 280}, {285, 320}, {325, 360}, {365, 420}, {430, 479}}};
// The action of each item (watching either kind of replay is one action).
constexpr uint32_t kLoadSaveItemAction[8] = {0, 1, 2, 3, 4, 4, 5, 6};
constexpr uint32_t kLoadSaveGreyedItem[4] = {0, 1, 4, 5};

// The saved-files list: its pointer anchors' rows (scroll up, the ten rows, scroll down, none,
// the exit strip), and its art: the panel's background, the three highlights and the opening
// and closing animation's steps, each at the panel's place on the screen.
constexpr uint32_t kSavedFilesItems = 14;
constexpr int16_t kSavedFilesAnchorYs[kSavedFilesItems] = {120, 145, 166, 187, 208, 229, 250,
                                                           271, 292, 313, 334, 358, 0,   240};
std::vector<PlacedImage> saved_files_shapes() {
  std::vector<PlacedImage> placed = {{"svbk", 353, 108, 205, 262}, {"hiup", 430, 112, 40, 16},
                                     {"hidn", 430, 350, 40, 16},   {"hiex", 525, 232, 20, 40}};
  for (uint32_t k = 1; k <= 8; ++k) placed.push_back({"a0" + std::to_string(k), 353, 108, 205, 262});
  return placed;
}

std::vector<PlacedImage> load_save_shapes() {
  std::vector<PlacedImage> placed;
  for (uint32_t i = 0; i < 8; ++i) {
    const int16_t top = kLoadSaveBands[0][i][0], h = static_cast<int16_t>(kLoadSaveBands[0][i][1] - top);
    placed.push_back({"sh" + std::to_string(i), 0, top, 640, h});
    placed.push_back({"sn" + std::to_string(i), 0, top, 640, h});
  }
  for (uint32_t g = 0; g < 4; ++g) {
    const int16_t* b = kLoadSaveBands[0][kLoadSaveGreyedItem[g]];
    placed.push_back({"sg" + std::to_string(g), 0, b[0], 640, static_cast<int16_t>(b[1] - b[0])});
  }
  return placed;
}

// The in-race menu: its art (the background, the panel, each item's plain and highlighted look
// across its band, the cars' markers), one map picture per track and segment in the checkpoint
// folder, and the tracks' outlines: a ring of points the map's markers follow.
constexpr int16_t kPauseBands[kPauseItemCount][2] = {{0, 140}, {152, 190}, {197, 236}, {247, 283}, {293, 329}, {339, 479}};
const char* const kPauseMapNames[kPauseTracks] = {"check/al", "check/cl", "check/cy", "check/loop1", "check/loop2",
                                                  "check/loop3", "check/loop6", "check/loop7", "check/loopx"};
constexpr uint32_t kPauseOutlineRing = 64;   // points of each track's outline
constexpr int32_t kPauseOutlineRadius = 600;  // in the tables' units
// The outline tables' room, up to the next table.
constexpr uint32_t kPauseOutlineRoomOpenRoad = 480, kPauseOutlineRoomCircuit = 128;

std::vector<PlacedImage> pause_shapes() {
  std::vector<PlacedImage> placed;
  for (uint32_t i = 0; i < kPauseItemCount; ++i) {
    const int16_t top = kPauseBands[i][0], h = static_cast<int16_t>(kPauseBands[i][1] - top);
    placed.push_back({"ph" + std::to_string(i), 0, top, 300, h});
    placed.push_back({"pp" + std::to_string(i), 0, top, 300, h});
  }
  placed.push_back({"solo", 0, 0, 300, 40});
  placed.push_back({"link", 0, 0, 300, 40});
  placed.push_back({"chat", 0, 293, 300, 36});
  placed.push_back({"view", 0, 0, 12, 12});
  placed.push_back({"last", 0, 0, 12, 12});
  for (uint32_t car = 0; car < kPauseCars; ++car) placed.push_back({"car" + std::to_string(car), 0, 0, 8, 8});
  return placed;
}

// An in-race menu's map picture.
shapefile::Image pause_map(uint32_t map_seed) {
  shapefile::Image map = shape_image("map", 240, 240, map_seed);
  map.x_pos = 350;
  map.y_pos = 120;
  return map;
}

void screens_values(std::vector<GeneratedImageValue>& values) {
  auto text = [&](uint32_t address, const std::string& t) {
    values.push_back({address, std::vector<uint8_t>(t.begin(), t.end())});
    values.back().bytes.push_back(0);
  };
  auto i16 = [&](uint32_t address, int16_t v) {
    values.push_back({address, {static_cast<uint8_t>(v), static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8)}});
  };
  uint32_t at = kScreensNameArea;
  // A name laid in the area, its address in the table's entry.
  auto pointed = [&](uint32_t entry, const std::string& name) {
    text(at, name);
    values.push_back({entry, words({at})});
    at += static_cast<uint32_t>(name.size() + 1);
  };
  // The car showcase.
  text(kShowcaseFilePattern, "%s%s.qfs");
  text(kShowcaseMoviePattern, "%s.tgv");
  text(kShowcaseMusicAfterMovie, "show.mus");
  text(kCarShapePalette, "!pal");
  text(kCarShapeBackground, "back");
  for (uint32_t car = 0; car < kCarShowcaseCars; ++car) pointed(kShowcaseNameParts + 4 * car, kShowcaseNames[car]);
  for (uint32_t i = 0; i < kShowcaseItems; ++i) {
    const ShowcaseButton& b = kShowcaseButtons[i];
    text(b.lit, showcase_shape_name(i, true));
    text(b.plain, showcase_shape_name(i, false));
    i16(kShowcaseSpotX + 2 * i, static_cast<int16_t>((b.left + b.right) / 2));
    i16(kShowcaseSpotY + 2 * i, static_cast<int16_t>((b.top + b.bottom) / 2));
  }
  // The arrows step through the buttons in their order; from no button they go to the movie's.
  for (uint32_t i = 0; i <= kShowcaseItems; ++i) {
    const int16_t next = static_cast<int16_t>(i == kShowcaseItems ? kShowcaseItemMovie : (i + 1) % kShowcaseItems);
    const int16_t previous =
        static_cast<int16_t>(i == kShowcaseItems ? kShowcaseItemMovie : (i + kShowcaseItems - 1) % kShowcaseItems);
    i16(kShowcaseRight + 2 * i, next);
    i16(kShowcaseDown + 2 * i, next);
    i16(kShowcaseLeft + 2 * i, previous);
    i16(kShowcaseUp + 2 * i, previous);
  }
  // Track selection: on a circuit the arrows step along the bottom row and up to the race
  // length; the segments' spots stand at the top left, out of the way.
  text(kTrackPicturePath, "%stracksel/%s.qfs");
  text(kTrackCubeName, "tracksel/%s.inv");
  text(kTrackPaletteShape, "!pal");
  text(kTrackBackgroundShape, "back");
  text(kTsLapPattern, "%d");
  text(kTsSegmentPatternA, "sa%d");
  text(kTsSegmentPatternB, "sb%d");
  for (uint32_t i = 0; i < 8; ++i) text(kTsLitShapes[i], track_select_lit(i));
  text(kTsVariantLitShape, track_select_lit(kTsItemVariant));
  for (uint32_t v = 0; v < static_cast<uint32_t>(kTrackArtVariantCount); ++v) {
    pointed(kTsLitMarker + 4 * v, track_select_marker(v, true));
    pointed(kTsPlainMarker + 4 * v, track_select_marker(v, false));
  }
  const char* const speech[9] = {"alpine.qxs", "alpine.qxs", "alpine.qxs", "city.qxs", "coastal.qxs",
                                 "city.qxs",   "coastal.qxs", "city.qxs", "coastal.qxs"};
  for (uint32_t t = 0; t < 9; ++t) {
    pointed(kTsNameParts + 4 * t, kTrackSelectNames[t]);
    pointed(kTsSpeechClips + 4 * t, speech[t]);
    values.push_back({kTsOtherVariant + 4 * t, words({2})});
    i16(kTsSegmentLeft + 2 * t, 0);
    i16(kTsSegmentRight + 2 * t, 47);
    for (uint32_t k = 0; k < 3; ++k) {
      i16(kTsSegmentTop + 2 * (3 * t + k), 0);
      i16(kTsSegmentBottom + 2 * (3 * t + k), 15);
    }
  }
  for (uint32_t t = 0; t < 6; ++t) {
    pointed(kTsCircuitMiles + 4 * t, std::to_string(2 + t) + " mi");
    pointed(kTsCircuitKm + 4 * t, std::to_string(3 + t) + " km");
  }
  for (uint32_t k = 0; k < 12; ++k) {
    pointed(kTsOpenRoadMiles + 4 * k, std::to_string(10 + k) + " mi");
    pointed(kTsOpenRoadKm + 4 * k, std::to_string(16 + k) + " km");
  }
  for (uint32_t i = 0; i < kTsItemCount; ++i) {
    const TrackHotSpot& s = kTrackSelectSpots[i];
    i16(kTsPointerX + 2 * i, static_cast<int16_t>((s.left + s.right) / 2));
    i16(kTsPointerY + 2 * i, static_cast<int16_t>((s.top + s.bottom) / 2));
    const bool bottom = i <= static_cast<uint32_t>(kTsItemFacts);
    const int16_t up = bottom ? kTsItemLength : kTsItemLeave;
    const int16_t right = bottom ? static_cast<int16_t>((i + 1) % 4) : static_cast<int16_t>(i);
    const int16_t left = bottom ? static_cast<int16_t>((i + 3) % 4) : static_cast<int16_t>(i);
    for (uint32_t table : {kTsMovesCircuit[0], kTsMovesOpenRoad[0], kTsMovesCircuit[1], kTsMovesOpenRoad[1]})
      i16(table + 2 * i, up);
    for (uint32_t table : {kTsMovesCircuit[2], kTsMovesOpenRoad[2]}) i16(table + 2 * i, left);
    for (uint32_t table : {kTsMovesCircuit[3], kTsMovesOpenRoad[3]}) i16(table + 2 * i, right);
  }
  // The options hub.
  text(kOptShapeFile, "option/options.qfs");
  text(kOptCubeFile, "option/options.inv");
  text(kOptPaletteShape, "!pal");
  text(kOptBackground, "back");
  text(kOptLinkOverlay, "link");
  text(kOptCreditsMusic, "credits.mus");
  for (uint32_t i = 0; i < kOptItemCount; ++i) {
    text(kOptItemLit + 8 * i, option_item(i, true));
    text(kOptItemPlain + 8 * i, option_item(i, false));
    const int16_t* b = kOptionBands[i];
    i16(kOptSpotX + 2 * i, static_cast<int16_t>((b[0] + b[1]) / 2));
    i16(kOptSpotY + 2 * i, static_cast<int16_t>((b[2] + b[3]) / 2));
  }
  const uint32_t value_lit[3] = {kOptValueLit0, kOptValueLit1, kOptValueLit2};
  const uint32_t value_plain[3] = {kOptValuePlain0, kOptValuePlain1, kOptValuePlain2};
  for (uint32_t i = 0; i < 3; ++i) {
    for (uint32_t v = 0; v < kOptionValueCounts[i]; ++v) {
      pointed(value_lit[i] + 4 * v, option_value(i, v, true));
      pointed(value_plain[i] + 4 * v, option_value(i, v, false));
    }
  }
  // The audio settings.
  text(kAudShapeFile, "option/audio.qfs");
  text(kAudCubeFile, "option/audio.inv");
  text(kAudPaletteShape, "!pal");
  text(kAudBackground, "back");
  for (uint32_t i = 0; i < 3; ++i) {
    text(kAudSliderBackLit[i], audio_name("bl", i));
    text(kAudSliderBackPlain[i], audio_name("bp", i));
    text(kAudFramePlainTop[i], audio_name("fp", i));
  }
  text(kAudSliderBar, "bar");
  for (uint32_t row = 0; row < kAudRowCount; ++row) text(kAudFrameLit + 8 * row, audio_name("fl", row));
  for (uint32_t k = 0; k < 5; ++k) text(kAudFramePlainLow + 8 * k, audio_name("fp", 4 + k));
  text(kAudModeCover, "mcov");
  text(kAudRaceSoundCover, "rcov");
  text(kAudLinkMessagePattern, "%c");
  text(kAudLinkMessageFirst, "Linked");
  text(kAudReopenSecond, "Sound again");
  text(kAudReopenFirst, "Sound again");
  text(kAudPauseMusic, "pause.mus");
  for (uint32_t v = 0; v < 16; ++v) pointed(kAudMusicTable + 4 * v, audio_name("mu", v));
  for (uint32_t v = 0; v < 2; ++v) {
    pointed(kAudSpeechLit + 4 * v, audio_name("sl", v));
    pointed(kAudSpeechPlain + 4 * v, audio_name("sp", v));
    pointed(kAudRaceSoundLit + 4 * v, audio_name("rl", v));
    pointed(kAudRaceSoundPlain + 4 * v, audio_name("rp", v));
  }
  for (uint32_t v = 0; v < 3; ++v) {
    pointed(kAudModeLit + 4 * v, audio_name("ml", v));
    pointed(kAudModePlain + 4 * v, audio_name("mp", v));
    pointed(kAudModeLocked + 4 * v, audio_name("mk", v));
  }
  for (uint32_t row = 0; row < kAudRowCount; ++row) {
    const int16_t* b = kAudioBands[row];
    i16(kAudSpotX + 2 * row, static_cast<int16_t>((b[0] + b[1]) / 2));
    i16(kAudSpotY + 2 * row, static_cast<int16_t>((b[2] + b[3]) / 2));
  }
  // Race options, from the menus and from a race event.
  text(kRaceOptionsShapes, "option/graphics.qfs");
  text(kRaceOptionsCube, "option/graphics.inv");
  text(kRaceOptionsEventShapes, "check/graphics.qfs");
  text(kRaceOptionsEventCube, "check/graphics.inv");
  text(kRaceOptionsPalette, "!pal");
  text(kRaceOptionsBackground, "back");
  text(kRaceOptionsCover, "cov");
  for (uint32_t row = 0; row < kRaceOptionsItems; ++row) {
    text(kRaceOptionsLit + kRaceOptionsNameStride * row, race_option("l", row));
    text(kRaceOptionsPlain + kRaceOptionsNameStride * row, race_option("p", row));
    const RaceOptionsSpot& b = kRaceOptionsSpots[row];
    i16(kRaceOptionsAnchorX + 2 * row, static_cast<int16_t>((b.left + b.right) / 2));
    i16(kRaceOptionsAnchorY + 2 * row, static_cast<int16_t>((b.top + b.bottom) / 2));
    if (row >= kRaceOptionsRows) continue;
    for (uint32_t v = 0; v < kRaceOptionsValueEntries[row]; ++v) {
      pointed(kRaceOptionsLitValues[row] + 4 * v, race_option("v", row, v));
      pointed(kRaceOptionsPlainValues[row] + 4 * v, race_option("u", row, v));
    }
  }
  for (uint32_t v = 0; v < 2; ++v) pointed(kRaceOptionsLockedValues + 4 * v, race_option("k", 0, v));
  // Key assignment, from the options hub and from the race session's menu.
  text(kKeyScreenShapes, "option/cntrlset.qfs");
  text(kKeyScreenCube, "option/cntrlset.inv");
  text(kKeyScreenSessionShapes, "check/chconset.qfs");
  text(kKeyScreenSessionCube, "check/chconset.inv");
  text(kKeyScreenPalette, "!pal");
  text(kKeyScreenBackground, "back");
  text(kKeyScreenTwoKeys, "%s %s");
  text(kKeyScreenOneText, "%s");
  for (uint32_t i = 0; i < kKeyScreenItems; ++i) {
    text(kKeyScreenLitBar[i], key_screen("kl", i));
    text(kKeyScreenBar[i], key_screen("kp", i));
    const KeyScreenSpot& b = kKeyScreenSpots[i];
    i16(kKeyScreenAnchorX + 2 * i, static_cast<int16_t>((b.left + b.right) / 2));
    i16(kKeyScreenAnchorY + 2 * i, static_cast<int16_t>((b.top + b.bottom) / 2));
  }
  for (uint32_t r = 0; r < 3; ++r) {
    text(kKeyScreenLitLabel[r], key_screen("ll", 3 + r));
    text(kKeyScreenLabel[r], key_screen("lp", 3 + r));
    text(kKeyScreenFirstMarker[r], key_screen("ma", r));
    text(kKeyScreenSecondMarker[r], key_screen("mb", r));
    for (uint32_t k = 0; k < kKeyScreenDeviceKinds; ++k) {
      pointed(kKeyScreenDeviceArt[r] + 4 * k, key_screen("d", r, k));
      pointed(kKeyScreenDeviceArtLit[r] + 4 * k, key_screen("e", r, k));
    }
  }
  text(kKeyScreenOneMarker, "mone");
  text(kKeyScreenPrompt, "?");
  text(kKeyScreenFirstKey, "%s");
  text(kKeyScreenWarning, "Taken");
  text(kKeyScreenWarningEnd, "!");
  for (uint32_t k = 0; k < kKeyScreenDeviceKinds; ++k) {
    text(kKeyScreenDeviceNames + k * kKeyScreenDeviceNameBytes, "Device " + std::to_string(k));
    text(kKeyScreenDeviceNamesSecond + k * kKeyScreenDeviceNameBytes, "Geraet " + std::to_string(k));
  }
  // The names of the keys without a character of their own, and the format of those with one.
  const std::pair<uint32_t, const char*> key_names[] = {
      {0x4B1740, "Back"}, {0x4B174C, "Tab"},  {0x4B16DC, "Enter"}, {0x4B175C, "Space"}, {0x4B1774, "Home"},
      {0x4B1790, "Up"},   {0x4B1780, "PgUp"}, {0x4B179C, "Left"},  {0x4B1750, "Mid"},   {0x4B17A4, "Right"},
      {0x4B177C, "End"},  {0x4B1794, "Down"}, {0x4B1788, "PgDn"},  {0x4B1764, "Ins"},   {0x4B176C, "Del"}};
  for (const auto& [address, name] : key_names) text(address, name);
  text(kKeyNameCharFormat, "%c");
  // Load and save, from the options hub and from the race session's menu.
  text(kLoadSaveShapeHub, "option/loadsave.qfs");
  text(kLoadSaveCubeHub, "option/loadsave.inv");
  text(kLoadSaveShapeSession, "check/loadsave.qfs");
  text(kLoadSaveCubeSession, "check/loadsave.inv");
  text(kLoadSavePalette, "!pal");
  text(kLoadSaveBackground, "back");
  for (uint32_t i = 0; i < 8; ++i) {
    text(kLoadSaveHighlighted + 8 * i, "sh" + std::to_string(i));
    // The plain looks: the first item's stands after the second's, the others follow on.
    text(i == 0 ? kLoadSavePlain0 : i == 1 ? kLoadSavePlain1 : kLoadSavePlain1 + 8 * i, "sn" + std::to_string(i));
    values.push_back({kLoadSaveActions + 4 * i, words({kLoadSaveActionCode[kLoadSaveItemAction[i]]})});
    values.push_back({kLoadSaveSeriesActions + 4 * i, words({kLoadSaveSeriesActionCode[kLoadSaveItemAction[i]]})});
    for (uint32_t layout = 0; layout < 2; ++layout) {
      const int16_t y = static_cast<int16_t>((kLoadSaveBands[layout][i][0] + kLoadSaveBands[layout][i][1]) / 2);
      for (const auto& anchors : {kLoadSaveAnchors[layout], kLoadSaveSeriesAnchors[layout]}) {
        i16(anchors[0] + 2 * i, 320);
        i16(anchors[1] + 2 * i, y);
      }
    }
  }
  for (uint32_t g = 0; g < 4; ++g) text(kLoadSaveGreyed[g], "sg" + std::to_string(g));
  // The saved-files list the load and save screens open: its two shape files (one per art set),
  // the folder separator, the file patterns and the names compared for the pre-selection (replays
  // end in ".rpl", events in ".sav"; a search gives names in capitals), its pictures, the copy format, the confirmation texts and
  // the four reserved replay names (each within its room before the next), and each item's
  // pointer anchor (the rows' in their hot spots, the exit strip's on it).
  text(kSavedFilesShapeFirst, "option/loadanim.qfs");
  text(kSavedFilesShapeSecond, "check/loadanim.qfs");
  text(kSavedFilesSeparator, "\\");
  text(kSavedFilesEventPattern, "*.sav");
  text(kSavedFilesReplayPattern, "*.rpl");
  text(kSavedFilesReplayAfterDelete, "*.rpl");
  text(kSavedFilesEventCompare, "%s.SAV");
  text(kSavedFilesReplayCompare, "%s.RPL");
  text(kSavedFilesBackground, "svbk");
  text(kSavedFilesHighlightUp, "hiup");
  text(kSavedFilesHighlightDown, "hidn");
  text(kSavedFilesHighlightExit, "hiex");
  text(kSavedFilesStepFormat, "a%02d");
  text(kEventLoadPattern, "%s");
  text(kSavedFilesWatchFirst, "Watch it?");
  text(kSavedFilesWatchSecond, "Watch it?");
  text(kSavedFilesWatchOtherFirst, "Watch the car?");
  text(kSavedFilesWatchOtherSecond, "Watch the car?");
  text(kSavedFilesDeleteReplayFirst, "Delete it?");
  text(kSavedFilesDeleteReplayFormat, "Delete%c");
  text(kSavedFilesReservedFirst, "This replay stays");
  text(kSavedFilesReservedFormat, "Stays%c");
  text(kSavedFilesLoadFirst, "Load it?");
  text(kSavedFilesLoadSecond, "Load it?");
  text(kSavedFilesLoadedFirst, "Event loaded");
  text(kSavedFilesLoadedSecond, "Event loaded");
  text(kSavedFilesDeleteEventFirst, "Delete it?");
  text(kSavedFilesDeleteEventFormat, "Delete%c");
  for (uint32_t r = 0; r < 4; ++r) text(kListReservedNames[r], "demo" + std::to_string(r + 1) + ".rpl");
  for (uint32_t i = 0; i < kSavedFilesItems; ++i) {
    i16(kSavedFilesAnchorX + 2 * i, i == kSavedFilesItemExit ? 545 : 450);
    i16(kSavedFilesAnchorY + 2 * i, kSavedFilesAnchorYs[i]);
  }
  // The in-race menu: the race's timed event 0 opens it.
  values.push_back({kLinkTimedEventRoutines, words({kScrPauseMenu})});
  text(kPauseMusicName, "pause.mus");
  text(kPauseMapFormatOpenRoad, "%s%d");
  text(kPauseMapFormatCircuit, "%s");
  text(kPauseMapSuffix, ".qfs");
  text(kPauseMenuArtFile, "check/pause.qfs");
  text(kPauseCubeFile, "check/pause.inv");
  text(kPausePaletteShape, "!pal");
  text(kPauseBackgroundShape, "back");
  text(kPauseMapShape, "map");
  text(kPauseSoloPanelShape, "solo");
  text(kPauseLinkedPanelShape, "link");
  text(kPauseChatShape, "chat");
  text(kPauseViewedCarShape, "view");
  text(kPauseEighthCarShape, "last");
  text(kPauseLeaveQuestionSecond, "Leave race?");
  text(kPauseLeaveQuestionFirst, "Leave race?");
  text(kPauseLinkMessageAB, "Link lost");
  text(kPauseLinkMessageA, "Link lost");
  text(kPauseLinkMessageB, "No answer");
  text(kPauseLinkMessageCSecond, "Waiting");
  text(kPauseLinkMessageC, "Waiting");
  for (uint32_t i = 0; i < kPauseItemCount; ++i) {
    // Item 4's highlight is the chat indicator.
    if (kPauseHighlightShapes[i] != kPauseChatShape) text(kPauseHighlightShapes[i], "ph" + std::to_string(i));
    text(kPausePlainShapes[i], "pp" + std::to_string(i));
    values.push_back({kPausePlainTable + 4 * i, words({kPausePlainCases[i]})});
    values.push_back({kPauseHighlightTable + 4 * i, words({kPauseHighlightCases[i]})});
    i16(kPauseItemX + 2 * i, 150);
    i16(kPauseItemY + 2 * i, static_cast<int16_t>((kPauseBands[i][0] + kPauseBands[i][1]) / 2));
  }
  for (uint32_t car = 0; car < kPauseCars; ++car) pointed(kPauseCarMarkerNames + 4 * car, "car" + std::to_string(car));
  for (uint32_t t = 0; t < kPauseTracks; ++t) pointed(kPauseMapNameArg + 4 * t, kPauseMapNames[t]);
  for (uint32_t i = 0; i < kPauseMapOrigins; ++i) {
    i16(kPauseMapOriginX + 2 * i, 470);
    i16(kPauseMapOriginY + 2 * i, 240);
  }
  // The outlines: a ring of points on every track (counts by open-road track and segment, and by
  // circuit slot).
  auto ring = [&](uint32_t table, uint32_t room) {
    std::vector<uint8_t> points;
    for (uint32_t k = 0; k < kPauseOutlineRing && k < room; ++k) {
      const double a = 2 * 3.14159265358979323846 * k / kPauseOutlineRing;
      const int16_t x = static_cast<int16_t>(std::lround(kPauseOutlineRadius * std::cos(a)));
      const int16_t y = static_cast<int16_t>(std::lround(kPauseOutlineRadius * std::sin(a)));
      for (int16_t v : {x, y}) {
        points.push_back(static_cast<uint8_t>(v));
        points.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
      }
    }
    values.push_back({table, points});
  };
  for (uint32_t t = 0; t < 3; ++t) {
    for (uint32_t slot = 0; slot < 3; ++slot) {
      ring(kPauseOutlineOpenRoad[t][slot], kPauseOutlineRoomOpenRoad);
      i16(kPauseOutlineCountA + 2 * (3 * t + slot), static_cast<int16_t>(kPauseOutlineRing));
    }
  }
  for (uint32_t t = 0; t < 6; ++t) ring(kPauseOutlineCircuit[t], kPauseOutlineRoomCircuit);
  for (uint32_t slot = 0; slot < 7; ++slot) i16(kPauseOutlineCountB + 2 * slot, static_cast<int16_t>(kPauseOutlineRing));
}

void screens_files(uint32_t seed, std::map<std::string, std::vector<uint8_t>>& files) {
  auto bytes_of = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  for (uint32_t car = 0; car < kCarShowcaseCars; ++car) {
    std::string upper = kShowcaseNames[car];
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    files["FRONTEND/SHOW/" + upper + ".QFS"] = bytes_of(screen_file(seed + 800 + car, showcase_buttons()));
  }
  for (uint32_t t = 0; t < 9; ++t) {
    std::string upper = kTrackSelectNames[t];
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    files["FRONTEND/ART/TRACKSEL/" + upper + ".QFS"] = bytes_of(screen_file(seed + 810 + t, track_select_shapes()));
    files["FRONTEND/ART/TRACKSEL/" + upper + ".INV"] = inverse_cube_file(ramp_palette(seed + 810 + t));
  }
  files["FRONTEND/ART/OPTION/OPTIONS.QFS"] = bytes_of(screen_file(seed + 820, option_shapes()));
  files["FRONTEND/ART/OPTION/OPTIONS.INV"] = inverse_cube_file(ramp_palette(seed + 820));
  files["FRONTEND/ART/OPTION/AUDIO.QFS"] = bytes_of(screen_file(seed + 821, audio_shapes()));
  files["FRONTEND/ART/OPTION/AUDIO.INV"] = inverse_cube_file(ramp_palette(seed + 821));
  files["FRONTEND/ART/OPTION/GRAPHICS.QFS"] = bytes_of(screen_file(seed + 822, race_option_shapes()));
  files["FRONTEND/ART/OPTION/GRAPHICS.INV"] = inverse_cube_file(ramp_palette(seed + 822));
  files["FRONTEND/ART/CHECK/GRAPHICS.QFS"] = bytes_of(screen_file(seed + 823, race_option_shapes()));
  files["FRONTEND/ART/CHECK/GRAPHICS.INV"] = inverse_cube_file(ramp_palette(seed + 823));
  files["FRONTEND/ART/OPTION/CNTRLSET.QFS"] = bytes_of(screen_file(seed + 824, key_screen_shapes()));
  files["FRONTEND/ART/OPTION/CNTRLSET.INV"] = inverse_cube_file(ramp_palette(seed + 824));
  files["FRONTEND/ART/CHECK/CHCONSET.QFS"] = bytes_of(screen_file(seed + 825, key_screen_shapes()));
  files["FRONTEND/ART/CHECK/CHCONSET.INV"] = inverse_cube_file(ramp_palette(seed + 825));
  files["FRONTEND/ART/OPTION/LOADSAVE.QFS"] = bytes_of(screen_file(seed + 826, load_save_shapes()));
  files["FRONTEND/ART/OPTION/LOADSAVE.INV"] = inverse_cube_file(ramp_palette(seed + 826));
  files["FRONTEND/ART/CHECK/LOADSAVE.QFS"] = bytes_of(screen_file(seed + 827, load_save_shapes()));
  files["FRONTEND/ART/CHECK/LOADSAVE.INV"] = inverse_cube_file(ramp_palette(seed + 827));
  files["FRONTEND/ART/OPTION/LOADANIM.QFS"] = bytes_of(screen_file(seed + 940, saved_files_shapes()));
  files["FRONTEND/ART/CHECK/LOADANIM.QFS"] = bytes_of(screen_file(seed + 941, saved_files_shapes()));
  files["FRONTEND/ART/CHECK/PAUSE.QFS"] = bytes_of(screen_file(seed + 828, pause_shapes()));
  files["FRONTEND/ART/CHECK/PAUSE.INV"] = inverse_cube_file(ramp_palette(seed + 828));
  // The maps: the open-road tracks' by segment, the circuits' one each.
  uint32_t map_seed = seed + 830;
  auto map_file = [&](const std::string& name) {
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::vector<uint8_t> file = bytes_of(packed(shapefile::archive_bytes({pause_map(map_seed++)}, "SHPI", true)));
    // A map whose size the release's list knows fills it (the packed data's end is the picture's).
    const std::string relative = "FRONTEND/ART/" + upper + ".QFS";
    for (const GameCopyReference& r : kGameCopyReferences) {
      if (relative == r.name && (r.known & kGameCopySizeKnown) != 0) {
        if (file.size() > r.size) throw std::logic_error("the map " + relative + " is larger than the release's");
        file.resize(r.size, 0);
      }
    }
    files[relative] = file;
  };
  for (uint32_t t = 0; t < kPauseTracks; ++t) {
    if (t < 3) {
      for (uint32_t segment = 1; segment <= 3; ++segment) map_file(kPauseMapNames[t] + std::to_string(segment));
    } else {
      map_file(kPauseMapNames[t]);
    }
  }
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
  // The checked blocks' name and guard patterns.
  text(kMemCheckedName, "checked");
  u32(kMemCheckedFrontGuard, 0x46524F4E);
  u32(kMemCheckedBackGuard, 0x4241434B);
  u32(kMemCheckedFreedMark, 0x46524545);
  // The font tags and the default font (printable ASCII, one bit a pixel, 6 by 8).
  const char* const tags[5] = {"FNTA", "FNTB", "FNTC", "FNTD", "FNTE"};
  for (uint32_t i = 0; i < 5; ++i) values.push_back({kFontTags[i], std::vector<uint8_t>(tags[i], tags[i] + 4)});
  fontfile::Font font = fontfile::gap_free_font(32, 127, 6, 8, 1);
  font.line_step1 = 8;
  font.line_step2 = 1;
  values.push_back({kSysDefaultFont, fontfile::font_bytes(font)});
  // The quarter-wave sine table, 16.16.
  std::vector<uint8_t> sine;
  for (uint32_t k = 0; k <= 256; ++k) {
    std::vector<uint8_t> w = words({static_cast<uint32_t>(std::lround(std::sin(k * 3.14159265358979323846 / 512.0) * 65536.0))});
    sine.insert(sine.end(), w.begin(), w.end());
  }
  values.push_back({kSineTable, sine});
  // The arctangent tables: atan(k / 256) for k = 0..256, in 1024ths of a turn (bytes) and in
  // 65536ths (words).
  std::vector<uint8_t> atan_bytes, atan_words;
  for (uint32_t k = 0; k <= 256; ++k) {
    const double turns = std::atan(k / 256.0) / (2 * 3.14159265358979323846);
    atan_bytes.push_back(static_cast<uint8_t>(std::lround(turns * 1024.0)));
    std::vector<uint8_t> w = words({static_cast<uint32_t>(std::lround(turns * 65536.0))});
    atan_words.insert(atan_words.end(), w.begin(), w.end());
  }
  values.push_back({kAtanByteTable, atan_bytes});
  values.push_back({kAtanTable, atan_words});
  // The bits per pixel of the bitmap and shape image format codes, at their codes' low 7 bits.
  std::vector<uint8_t> format_bits(128, 0);
  const std::pair<uint8_t, uint8_t> code_bits[] = {{0x78, 16}, {0x79, 1}, {0x7A, 4}, {0x7B, 8},
                                                   {0x7D, 32}, {0x7E, 15}, {0x7F, 24}};
  for (const auto& [code, bits] : code_bits) format_bits[code & 0x7F] = bits;
  values.push_back({kPixelFormatBits, format_bits});
  // The folder table's file and, should it be missing, the folders' own formats.
  text(kPathsFileNameFormat, "gamedata/config/paths.dat");
  text(kPathsBlockName, "paths");
  const std::pair<uint32_t, uint32_t> folder_formats[] = {
      {0, 0x4AEC68},  {1, 0x4AEC7C},  {8, 0x4AEC90},  {6, 0x4AECA4},  {7, 0x4AECB4},  {4, 0x4AECC4},
      {3, 0x4AECD4},  {15, 0x4AECE8}, {9, 0x4AECFC},  {13, 0x4AED0C}, {14, 0x4AED20}, {2, 0x4AED34},
      {5, 0x4AED48},  {18, 0x4AED58}, {12, 0x4AED68}, {10, 0x4AED7C}, {16, 0x4AED90}, {2, 0x4AEDA0},
      {5, 0x4AEDB4},  {18, 0x4AEDC4}, {12, 0x4AEDD4}, {10, 0x4AEDE4}, {16, 0x4AEDF8}, {11, 0x4AEE08}};
  for (const auto& [entry, format] : folder_formats) text(format, kPathsDatFolders[entry]);
  // The mouse pointer files: their paths, the palette's shape name and the pointers' names.
  text(kFePointerMenuFormat, "%smouse.fsh");
  text(kFePointerRaceFormat, "%sgmouse.fsh");
  text(kFePointerPaletteName, "!pal");
  text(kFePointerNameList, "ptr1ptr2ptr3");
  text(kCursorFormatMenus, "%smouse.fsh");
  text(kCursorFormatRace, "%sgmouse.fsh");
  text(kCursorNameList, "ptr1ptr2ptr3");
  // The draw-mode records: a row routine per target depth, no override, the conversion mode.
  auto draw_mode = [&](uint32_t address, std::array<uint32_t, 5> rows, uint8_t conversion) {
    std::vector<uint8_t> r = words({rows[0], rows[1], rows[2], rows[3], rows[4], 0});
    r.push_back(conversion);
    values.push_back({address, r});
  };
  draw_mode(kDefaultDrawMode, {kShapeRowCopy4, kShapeRowCopy8, kShapeRowCopy16, kShapeRowCopy24, kShapeRowCopy32}, 1);
  draw_mode(kKeyedDrawMode, {kShapeRowKeyed4, kShapeRowKeyed8, kShapeRowKeyed16, kShapeRowKeyed24, kShapeRowKeyed32}, 1);
  draw_mode(kCaptureDrawMode, {kGfxRowGrab4, kGfxRowGrab8, kGfxRowGrab16, kGfxRowGrab24, kGfxRowGrab32}, 3);
  draw_mode(kSolidDrawMode, {kGfxRowNop, kRasterSolidRow8, kRasterSolidRow16, kRasterSolidRow24, kRasterSolidRow32}, 3);
  draw_mode(kXorDrawMode, {kGfxRowNop, kGfxRowXor8, kGfxRowXor16, kGfxRowXor24, kGfxRowXor32}, 3);
  u32(kRelockPixels, 0x10000);
  // Block names for the memory manager (three letters: every one has room for four bytes).
  text(kProbeBufferName, "b00");
  text(kMemDefaultName, "b01");
  text(kMemGapName, "b02");
  text(kMemHeapName, "b03");
  text(kMemResizeTempName, "b04");
  text(kStreamBlockName, "b05");
  text(kStreamChannelName, "b06");
  text(kTgvBlockName, "b07");
  text(kCfgBlockName, "b08");
  text(kEventBlockName, "b09");
  text(kReplayBufferName, "b10");
  text(kReplayCopyBlockName, "b11");
  text(kTrackHeaderBlockName, "b12");
  text(kTrackObjectBlockName, "b13");
  text(kTrackRecordBlockName, "b14");
  text(kTrackRingBlockName, "b15");
  text(kTrackArtBlockName, "b16");
  text(kObjectBlockName, "b17");
  text(kModelWorkName, "b18");
  text(kShadeTableName, "b19");
  text(kEffectsBlockName, "b20");
  text(kParticleBlendBlockName, "b21");
  text(kCarSpecBlockName, "b22");
  text(kJoyCalBlockName, "b23");
  text(kBackdropRingName, "b24");
  text(kHbArenaName, "b25");
  text(kObjectHitFlagsName, "b26");
  // The memory manager's stop messages.
  text(kMemMsgArenaFailed, "memory: no arena");
  text(kMemMsgPoolEmpty, "memory: no free record");
  text(kMemMsgMergeNoRecord, "memory: no record to merge");
  text(kMemMsgNotInitialised, "memory: %d bytes asked before start");
  text(kMemMsgBadSize, "memory: bad size %d (largest %d)");
  text(kMemMsgEmptyName, "memory: empty name (%d)");
  text(kMemMsgNoHeap, "memory: no heap %x");
  text(kMemMsgBadHead, "memory: bad head %d %x");
  text(kMemMsgNoRoomBottom, "memory: no room for %s (%d, largest %d)");
  text(kMemMsgNoRoomTop, "memory: no room on top for %s (%d, largest %d)");
  text(kMemHeadNameFormat, "H%s");
  text(kMemTailNameFormat, "T%s");
  text(kConvertBlockName, "c%d");
  text(kWndClassName, "kvr");
  // The fatal message box's caption and the file layer's messages for a file it cannot open.
  text(kDiagFatalCaption, "Abort");
  text(kFileMsgNotFound, "Cannot open the file %s (error %d)");
  text(kFileRawMsgOpenFailed, "Cannot open the file %s");
  text(kShapeFindMsgMissing, "Cannot find the shape %s");
  // The front end's path format, its font and the movie the drive speed is measured on.
  text(kFePathFormat, "%s%s");
  text(kFrontEndFontName, "main24.ffn");
  text(kSpeedTestPattern, "%svette.tgv");
  values.push_back({kKeyTables, key_tables()});
  // The music choice tables: every setting plays all pieces; the numbered piece is silence.
  for (uint32_t i = 0; i < 15; ++i) {
    u32(kMenuMusicChoices + 4 * i, kMenuMusicAll);
    u32(kRaceMusicChoices + 4 * i, kRaceMusicAll);
  }
  for (uint32_t i = 0; i < 16; ++i) u32(kNumberMusicChoices + 4 * i, kNumberMusicNone);
  // The play mode screen: its file, shapes and the pointer positions of its four bands.
  text(kPlayModeShapeFile, "control/gamemode.qfs");
  text(kPlayModePalettePicture, "!pal");
  text(kPlayModeBackground, "back");
  for (uint32_t i = 0; i < 4; ++i) {
    const char high[] = {'h', static_cast<char>('0' + i), 0};
    const char normal[] = {'n', static_cast<char>('0' + i), 0};
    text(kPlayModeHighlighted[i], high);
    text(kPlayModeNormal[i], normal);
    const int16_t y = static_cast<int16_t>((kPlayModeBands[i].top + kPlayModeBands[i].bottom) / 2);
    values.push_back({kPlayModeItemX + 2 * i, {64, 1}});  // 320
    values.push_back({kPlayModeItemY + 2 * i, {static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8)}});
  }
  // The start-up options file the host writes in the user folder, and its keywords: sound on
  // when the first word is the one the host writes; the movie, language and remote words as
  // they come out with the host's line (the movies, the first language, no remote player).
  text(kCfgOptionsFileMode, "r");
  text(kCfgOptionsFileName, "kvr.cfg");
  text(kCfgOptionSoundWord, "YESSOUND");
  text(kCfgOptionMovieWord0, "VIDEO");
  text(kCfgOptionMovieWord1, "NOVIDEO");
  text(kCfgOptionLanguageWord, "SECOND");
  text(kCfgOptionRemoteWord, "NOREMOTE");
  // The settings file.
  text(kCfgFileNameFormat, "%sconfig.dat");
  text(kTitlePictureName, "title.qfs");
  // The title picture and the shapes every full-screen picture holds.
  text(kFeTitlePictureName, "title.qfs");
  text(kFePictureShapePalette, "!pal");
  text(kFePictureShapeImage, "pict");
  control_central_values(values);
  race_values(values);
  misc_art_values(values);
  particle_values(values);
  race_sound_values(values);
  track_values(values);
  track_art_values(values);
  view_values(values);
  driver_values(values);
  driving_values(values);
  x87_program_values(values);
  results_values(values);
  screens_values(values);
  return values;
}

std::map<std::string, std::vector<uint8_t>> generated_copy_files(uint32_t seed) {
  std::map<std::string, std::vector<uint8_t>> files;
  auto bytes_of = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  files["FRONTEND/ART/MOUSE.FSH"] = bytes_of(pointer_archive(seed));
  files["FRONTEND/ART/GMOUSE.FSH"] = bytes_of(pointer_archive(seed + 1));
  fontfile::Font menu_font = fontfile::gap_free_font(32, 127, 10, 16, 4);
  menu_font.line_step1 = 16;
  menu_font.line_step2 = 2;
  files["FRONTEND/ART/MAIN24.FFN"] = fontfile::font_bytes(menu_font);
  files["FRONTEND/ART/TITLE.QFS"] = bytes_of(picture_file(seed + 2));
  files["FRONTEND/ART/CONTROL/GAMEMODE.QFS"] = bytes_of(screen_file(seed + 3, play_mode_bands()));
  // The front end's sound bank: a short click for each of the menus' effects.
  {
    std::vector<BankEffectSpec> effects;
    for (uint32_t id : {71u, 72u, 73u}) {
      BankEffectSpec e;
      e.id = id;
      e.sample.rate = 11025;
      for (uint32_t i = 0; i < 256; ++i) e.sample.data.push_back(static_cast<uint8_t>(128 + ((i * (id - 60)) % 64)));
      effects.push_back(e);
    }
    files["SIMDATA/SOUNDBNK/FRONT_MW.BNK"] = sound_bank_bytes(effects);
  }
  for (const RaceSoundBank& bank : race_sound_banks()) files[bank.file] = race_sound_bank(bank);
  // The car models, plain and lighter ("m"), and their body data, packed.
  for (uint32_t m = 0; m < 9; ++m) {
    std::string upper = kRaceModelNames[m];
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    files["SIMDATA/CARFAMS/" + upper + ".CFM"] = bytes_of(car_model_container(seed + 300 + 4 * m));
    files["SIMDATA/CARFAMS/M" + upper + ".CFM"] = bytes_of(car_model_container(seed + 302 + 4 * m));
    // A body a computer driver can race with, in a file of the release's size: the spare bytes
    // are not 0, as a dword 0 near a file's end reads as the image's check trailer tag.
    std::vector<uint8_t> body = car_body_data::image(car_body_data::drivable());
    body.resize(512, 0x42);
    files["SIMDATA/CARFAMS/" + upper + ".PDN"] = bytes_of(packed(std::string(body.begin(), body.end())));
  }
  // The dashboards of each model, in both layouts.
  for (uint32_t m = 0; m < 9; ++m) {
    std::string upper = kRaceModelNames[m];
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    files["SIMDATA/DASH/" + upper + "DH.FSH"] = bytes_of(dash_file(seed + 200 + m, true));
    files["SIMDATA/DASH/" + upper + "DL.FSH"] = bytes_of(dash_file(seed + 220 + m, false));
  }
  // The car data of each model, a car that drives, packed as the release's are.
  for (uint32_t m = 0; m < 9; ++m) {
    std::string upper = kRaceModelNames[m];
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::vector<uint8_t> data = car_data_file::drivable_image();
    files["SIMDATA/CARSPECS/" + upper + ".PBS"] = bytes_of(packed(std::string(data.begin(), data.end())));
  }
  // The race's loading pictures: a full-screen picture with its palette attached, seven a model.
  for (uint32_t m = 0; m < 9; ++m) {
    for (uint32_t k = 0; k < kLoadingPictures; ++k) {
      std::string upper = kRaceModelNames[m];
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      shapefile::Image im = shape_image("pict", 640, 480, seed + 40 + 8 * m + k);
      im.attached.push_back(shapefile::palette_block(shapefile::kPalette6bit, loading_palette(seed, m)));
      files["SIMDATA/SLIDES/" + upper + "S" + std::to_string(k) + ".QFS"] =
          bytes_of(packed(shapefile::archive_bytes({im}, "SHPI", true)));
    }
  }
  // The race's misc art in both layouts and their view window run lists, in a container and
  // in files of their own.
  for (const char* layout : {"HI", "LO"}) {
    const std::string base = std::string("SIMDATA/MISC/MASK") + layout;
    const uint32_t width = layout[0] == 'H' ? 640 : 320;
    files[base + ".FSH"] = bytes_of(misc_bank(seed + 500));
    files[base + "G.FSH"] = bytes_of(misc_bank(seed + 501));
    std::vector<std::string> lists;
    for (uint32_t r = 0; r < kMiscRunlistRows; ++r) {
      for (uint32_t col = 0; col < kMiscRunlistColumns; ++col) {
        const std::string list = misc_run_list(4 + 4 * r + col, width);
        lists.push_back(list);
        files[base + ".B" + std::to_string(r) + std::to_string(col)] = bytes_of(list);
      }
    }
    files[base + ".MMB"] = bytes_of(car_model_file::container_bytes(lists));
  }
  files["SIMDATA/MISC/SMOKE.QFS"] = bytes_of(particle_art(seed + 520));
  // The tracks.
  uint32_t track_seed = seed + 600;
  for (const std::string& t : race_track_files()) {
    const bool circuit = t.rfind("TR", 0) == 0;
    files["SIMDATA/MISC/" + t + ".TRI"] = bytes_of(circuit ? race_circuit_file(track_seed) : race_track_file(track_seed));
    ++track_seed;
  }
  // The tracks' art: plain, mirrored and rally, and the other variant's in its own folder.
  for (const std::string& t : race_track_files()) {
    for (const char* ending : {"_R01.FAM", "_M01.FAM", "_T01.FAM"})
      files["SIMDATA/NTRACKFM/" + t + ending] = bytes_of(track_art(track_seed++));
    files["SIMDATA/ETRACKFM/" + t + "_001.FAM"] = bytes_of(track_art(track_seed++));
  }
  // Control Central: its art, its colour table and its pictures.
  files["FRONTEND/ART/CONTROL/CENTRAL.QFS"] = bytes_of(control_central_art(seed + 4));
  files["FRONTEND/ART/CONTROL/CENTRAL.INV"] = inverse_cube_file(ramp_palette(seed + 4));
  uint32_t n = 0;
  for (const auto& [name, kind] : cc_pictures()) {
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    files["FRONTEND/ART/CONTROL/" + upper + ".QFS"] =
        bytes_of(packed(shapefile::archive_bytes({cc_picture_image(seed, n++, kind)}, "SHPI", true)));
  }
  // After the race: the results pages' and the race-break menus' art with their colour tables.
  files["FRONTEND/ART/STATS/STANDSEG.QFS"] = bytes_of(results_page_art(seed + kResultsSeedSummary));
  files["FRONTEND/ART/STATS/STANDSEG.INV"] = inverse_cube_file(ramp_palette(seed + kResultsSeedSummary));
  files["FRONTEND/ART/STATS/STANDTRK.QFS"] = bytes_of(results_page_art(seed + kResultsSeedRace, true));
  files["FRONTEND/ART/STATS/STANDTRK.INV"] = inverse_cube_file(ramp_palette(seed + kResultsSeedRace));
  files["FRONTEND/ART/STATS/STANDBST.QFS"] = bytes_of(results_page_art(seed + kResultsSeedRecords));
  files["FRONTEND/ART/STATS/STANDBST.INV"] = inverse_cube_file(ramp_palette(seed + kResultsSeedRecords));
  files["FRONTEND/ART/STATS/SGMTSTND.QFS"] = bytes_of(standings_page_art(seed + 705));
  files["FRONTEND/ART/STATS/FINSTND.QFS"] = bytes_of(standings_page_art(seed + 706));
  files["FRONTEND/ART/STATS/TRMTSTND.QFS"] = bytes_of(standings_page_art(seed + 707));
  files["FRONTEND/ART/CHECK/CHKOPTS.QFS"] = bytes_of(session_options_art(seed + 708));
  files["FRONTEND/ART/CHECK/CHKOPTS.INV"] = inverse_cube_file(ramp_palette(seed + 708));
  files["FRONTEND/ART/CHECK/FINMENU.QFS"] = bytes_of(break_menu_art(seed + kBreakSeedFinish));
  files["FRONTEND/ART/CHECK/FINMENU.INV"] = inverse_cube_file(ramp_palette(seed + kBreakSeedFinish));
  files["FRONTEND/ART/CHECK/CHKMENU.QFS"] = bytes_of(break_menu_art(seed + kBreakSeedCheckpoint));
  files["FRONTEND/ART/CHECK/CHKMENU.INV"] = inverse_cube_file(ramp_palette(seed + kBreakSeedCheckpoint));
  // The settings: a head-to-head race (the player and one computer car) on the first of the short
  // circuits, whose laps Control Central sets to two, driven on the keyboard: steering, pedals
  // and gears on the arrow keys, A and Z, space for the handbrake.
  ConfigDatWriter config;
  // The automatic gearbox (+132 on), so that the car shifts up as the autopilot drives it.
  config.player_name("Tester")
      .race_word(kRsRaceType, kGeneratedRaceType)
      .race_word(kRsTrack, kGeneratedRaceTrack)
      .race_word(kRsSetting132, 1)
      .race_text(kRsReplayName, kGeneratedReplayName);
  const uint16_t key_words[10] = {0x4B00, 0x4D00, 0x4800, 0x5000, 0x0041, 0x005A, 0x0020, 0x0043, 0x0048, 0x004D};
  for (uint32_t k = 0; k < 10; ++k) config.control_word(3 + k, key_words[k]);
  files["GAMEDATA/CONFIG/CONFIG.DAT"] = bytes_of(config.bytes());
  screens_files(seed, files);
  return files;
}

// The track file of the circuit the race on the player's path runs on.
const char* generated_copy_track_file() { return "SIMDATA/MISC/TR2.TRI"; }
const char* generated_copy_shape_file() { return "FRONTEND/ART/MOUSE.FSH"; }
const char* generated_copy_config_file() { return "GAMEDATA/CONFIG/CONFIG.DAT"; }
// The viewed car's own bank, which that race loads first.
const char* generated_copy_bank_file() { return "SIMDATA/SOUNDBNK/911_SW.BNK"; }
// The menus' bank, which play mode loads.
const char* generated_copy_menu_bank_file() { return "SIMDATA/SOUNDBNK/FRONT_MW.BNK"; }

std::vector<GeneratedImageValue> generated_reciprocal_program(uint32_t constants) {
  std::vector<GeneratedImageValue> values;
  auto bytes = [&](uint32_t address, std::initializer_list<uint8_t> b) { values.push_back({address, b}); };
  auto with_address = [&](uint32_t address, uint8_t op, uint8_t modrm, uint32_t operand) {
    values.push_back({address, {op, modrm, static_cast<uint8_t>(operand), static_cast<uint8_t>(operand >> 8),
                                static_cast<uint8_t>(operand >> 16), static_cast<uint8_t>(operand >> 24)}});
  };
  const float k16 = 65536.0f, k32 = 4294967296.0f;
  std::vector<uint8_t> words(8);
  std::memcpy(words.data(), &k16, 4);
  std::memcpy(words.data() + 4, &k32, 4);
  values.push_back({constants, words});
  bytes(kFxReciprocalX87[0], {0xDF, 0x2C, 0x24});                    // fild qword [esp]
  with_address(kFxReciprocalX87[1], 0xD8, 0x0D, constants);          // fmul dword [65536]
  bytes(kFxReciprocalX87[2], {0xDF, 0x2C, 0x24});                    // fild qword [esp]
  bytes(kFxReciprocalX87[3], {0xDE, 0xC1});                          // faddp st(1), st
  bytes(kFxReciprocalX87[4], {0xD9, 0xE8});                          // fld1
  bytes(kFxReciprocalX87[5], {0xDE, 0xF1});                          // fdivrp st(1), st
  with_address(kFxReciprocalX87[6], 0xD8, 0x0D, constants + 4);      // fmul dword [2^32]
  bytes(kFxReciprocalStore, {0xDB, 0x1C, 0x24});                     // fistp dword [esp]
  return values;
}

GeneratedScreenArt generated_title_art(uint32_t seed) {
  std::vector<shapefile::Image> images = picture_images(seed + 2);
  return {ramp_palette(seed + 2), {images.begin() + 1, images.end()}};
}

GeneratedScreenArt generated_control_central_art(uint32_t seed) {
  std::vector<shapefile::Image> images = screen_images(seed + 4, control_central_shapes());
  return {ramp_palette(seed + 4), {images.begin() + 1, images.end()}};
}

std::array<int16_t, 2> generated_control_central_pointer(uint32_t item) {
  return {kCcItemAtX[item % kCcItemCount], kCcItemAtY[item % kCcItemCount]};
}

shapefile::Image generated_control_central_picture(uint32_t seed, const std::string& name) {
  uint32_t n = 0;
  for (const auto& [file, kind] : cc_pictures()) {
    if (file == name) return cc_picture_image(seed, n, kind);
    ++n;
  }
  throw std::out_of_range("no picture " + name);
}

GeneratedScreenArt generated_menu_pointer_art(uint32_t seed) {
  std::vector<shapefile::Image> images = pointer_images(seed);
  return {ramp_palette(seed), {images.begin() + 1, images.end()}};
}

GeneratedScreenArt generated_play_mode_art(uint32_t seed) {
  std::vector<shapefile::Image> images = screen_images(seed + 3, play_mode_bands());
  return {ramp_palette(seed + 3), {images.begin() + 1, images.end()}};
}

GeneratedScreenArt generated_results_page_art(uint32_t seed, GeneratedResultsPage page) {
  const uint32_t offset = page == GeneratedResultsPage::kSummary ? kResultsSeedSummary
                          : page == GeneratedResultsPage::kRace  ? kResultsSeedRace
                                                                 : kResultsSeedRecords;
  std::vector<shapefile::Image> images =
      screen_images(seed + offset, results_page_shapes(page == GeneratedResultsPage::kRace));
  return {ramp_palette(seed + offset), {images.begin() + 1, images.end()}};
}

std::string generated_results_track_picture(uint32_t track) { return results_track_picture(track); }

GeneratedScreenArt generated_break_menu_art(uint32_t seed, bool checkpoint) {
  const uint32_t offset = checkpoint ? kBreakSeedCheckpoint : kBreakSeedFinish;
  std::vector<shapefile::Image> images = screen_images(seed + offset, break_menu_shapes());
  return {ramp_palette(seed + offset), {images.begin() + 1, images.end()}};
}

GeneratedScreenArt generated_screens_art(uint32_t seed, const std::string& file) {
  auto art = [](uint32_t s, const std::vector<PlacedImage>& placed) {
    std::vector<shapefile::Image> images = screen_images(s, placed);
    return GeneratedScreenArt{ramp_palette(s), {images.begin() + 1, images.end()}};
  };
  auto upper = [](std::string n) {
    for (char& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return n;
  };
  for (uint32_t car = 0; car < kCarShowcaseCars; ++car)
    if (file == "FRONTEND/SHOW/" + upper(kShowcaseNames[car]) + ".QFS") return art(seed + 800 + car, showcase_buttons());
  for (uint32_t t = 0; t < 9; ++t)
    if (file == "FRONTEND/ART/TRACKSEL/" + upper(kTrackSelectNames[t]) + ".QFS")
      return art(seed + 810 + t, track_select_shapes());
  const std::pair<const char*, std::pair<uint32_t, std::vector<PlacedImage> (*)()>> fixed[] = {
      {"FRONTEND/ART/OPTION/OPTIONS.QFS", {820, option_shapes}},  {"FRONTEND/ART/OPTION/AUDIO.QFS", {821, audio_shapes}},
      {"FRONTEND/ART/OPTION/GRAPHICS.QFS", {822, race_option_shapes}}, {"FRONTEND/ART/CHECK/GRAPHICS.QFS", {823, race_option_shapes}},
      {"FRONTEND/ART/OPTION/CNTRLSET.QFS", {824, key_screen_shapes}}, {"FRONTEND/ART/CHECK/CHCONSET.QFS", {825, key_screen_shapes}},
      {"FRONTEND/ART/OPTION/LOADSAVE.QFS", {826, load_save_shapes}}, {"FRONTEND/ART/CHECK/LOADSAVE.QFS", {827, load_save_shapes}},
      {"FRONTEND/ART/CHECK/PAUSE.QFS", {828, pause_shapes}}};
  for (const auto& [name, how] : fixed)
    if (file == name) return art(seed + how.first, how.second());
  throw std::out_of_range("no screen file " + file);
}

shapefile::Image generated_pause_map(uint32_t seed, const std::string& file) {
  uint32_t map_seed = seed + 830;
  for (uint32_t t = 0; t < kPauseTracks; ++t) {
    for (uint32_t segment = 1; segment <= (t < 3 ? 3u : 1u); ++segment) {
      std::string name = std::string(kPauseMapNames[t]) + (t < 3 ? std::to_string(segment) : "");
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (file == "FRONTEND/ART/" + name + ".QFS") {
        return pause_map(map_seed);
      }
      ++map_seed;
    }
  }
  throw std::out_of_range("no map file " + file);
}

std::array<int32_t, 5> generated_backdrop_filter() { return {256, 256, 256, 0, 256}; }

GeneratedRaceArt generated_race_art(uint32_t seed, uint32_t model, const std::string& track_file) {
  GeneratedRaceArt art;
  std::vector<shapefile::Image> images = misc_images(seed + 500);
  art.misc = {ramp_palette(seed + 500), {images.begin() + 1, images.end()}};
  art.loading_palette = loading_palette(seed, model % 9);
  art.hud_palette = ramp_palette(seed + 200 + model % 9);
  // The tracks' art seeds, in the order generated_copy_files gives them.
  uint32_t track_seed = seed + 600 + static_cast<uint32_t>(race_track_files().size());
  for (const std::string& t : race_track_files()) {
    if (t == track_file) {
      art.track_palette = ramp_palette(track_seed);
      return art;
    }
    track_seed += 4;
  }
  throw std::out_of_range("no track file " + track_file);
}

const shapefile::Image& GeneratedScreenArt::named(const char* name) const {
  std::array<char, 4> key{};
  for (size_t i = 0; i < 4 && name[i] != 0; ++i) key[i] = name[i];
  for (const shapefile::Image& im : images)
    if (im.name == key) return im;
  throw std::out_of_range(std::string("no image named ") + name);
}

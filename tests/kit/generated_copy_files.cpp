#include "tests/kit/generated_copy_files.h"

#include <array>
#include <cmath>
#include <random>
#include <cstring>

#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/frontend/fe_cursor.h"
#include "game/flow/flow_main.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_palette.h"
#include "game/frontend/fe_title.h"
#include "game/screens/control/play_mode.h"
#include "game/lib/gfx/gfx_bitmap.h"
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
#include "game/flow/flow_saves.h"
#include "game/race/replay/replay.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_race.h"
#include "game/scene/scene_cars.h"
#include "game/car/car_spec.h"
#include "game/controls/controls_joy.h"
#include "game/scene/scene_backdrop.h"
#include "game/dev/dev_heap.h"
#include "game/lib/sys/sys_wnd.h"
#include "host/win32/environment_files.h"
#include "tests/kit/data/font_writer.h"
#include "tests/kit/data/game_saves.h"
#include "tests/kit/data/qfs_pack.h"
#include "tests/kit/data/shape_archive_writer.h"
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

// A full-screen picture (palette and a 640 x 480 image named "pict"), packed.
std::string picture_file(uint32_t seed) {
  std::vector<shapefile::Image> images = {palette_shape(seed), shape_image("pict", 640, 480, seed + 1)};
  return packed(with_palette_type(shapefile::archive_bytes(images, "SHPI", true)));
}

// A menu screen's file: the palette, a full-screen background named "back", then the named images
// at their places.
struct PlacedImage {
  std::string name;
  int16_t x, y, width, height;
};
std::string screen_file(uint32_t seed, const std::vector<PlacedImage>& placed) {
  std::vector<shapefile::Image> images = {palette_shape(seed), shape_image("back", 640, 480, seed + 1)};
  for (const PlacedImage& p : placed) {
    char name[5] = {};
    std::memcpy(name, p.name.c_str(), p.name.size() < 4 ? p.name.size() : 4);
    shapefile::Image im = shape_image(name, p.width, p.height, seed + static_cast<uint32_t>(images.size()));
    im.x_pos = p.x;
    im.y_pos = p.y;
    images.push_back(im);
  }
  return packed(with_palette_type(shapefile::archive_bytes(images, "SHPI", true)));
}

// The mouse pointer file: the palette as an image of 768 bytes, then the three pointers.
std::string pointer_archive(uint32_t seed) {
  std::vector<shapefile::Image> images = {palette_shape(seed)};
  for (const char* n : {"ptr1", "ptr2", "ptr3"}) images.push_back(shape_image(n, 16, 16, seed + images.size()));
  return shapefile::archive_bytes(images, "SHPI", true);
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
  text(kMemHeadNameFormat, "H%s");
  text(kMemTailNameFormat, "T%s");
  text(kConvertBlockName, "c%d");
  text(kWndClassName, "kvr");
  // The fatal message box's caption and the file layer's messages for a file it cannot open.
  text(kDiagFatalCaption, "Abort");
  text(kFileMsgNotFound, "Cannot open the file %s (error %d)");
  text(kFileRawMsgOpenFailed, "Cannot open the file %s");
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
  // The settings file.
  text(kCfgFileNameFormat, "%sconfig.dat");
  text(kTitlePictureName, "title.qfs");
  // The title picture and the shapes every full-screen picture holds.
  text(kFeTitlePictureName, "title.qfs");
  text(kFePictureShapePalette, "!pal");
  text(kFePictureShapeImage, "pict");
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
  std::vector<PlacedImage> bands;
  for (uint32_t i = 0; i < 4; ++i) {
    const PlayModeBand& b = kPlayModeBands[i];
    const int16_t height = static_cast<int16_t>(b.bottom - b.top);
    bands.push_back({"h" + std::to_string(i), 0, static_cast<int16_t>(b.top), 640, height});
    bands.push_back({"n" + std::to_string(i), 0, static_cast<int16_t>(b.top), 640, height});
  }
  files["FRONTEND/ART/CONTROL/GAMEMODE.QFS"] = bytes_of(screen_file(seed + 3, bands));
  files["GAMEDATA/CONFIG/CONFIG.DAT"] = bytes_of(ConfigDatWriter().player_name("Tester").bytes());
  return files;
}

const char* generated_copy_track_file() { return "SIMDATA/NTRACKFM/AL1_R01.FAM"; }
const char* generated_copy_shape_file() { return "FRONTEND/ART/MOUSE.FSH"; }
const char* generated_copy_config_file() { return "GAMEDATA/CONFIG/CONFIG.DAT"; }
const char* generated_copy_bank_file() { return "SIMDATA/SOUNDBNK/911_SW.BNK"; }

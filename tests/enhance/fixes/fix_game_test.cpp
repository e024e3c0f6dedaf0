// The small game fixes around the track stream, the audio stream and the shape loader: the open
// road's streaming window, stream markers passed as blocks, the file log's untagged chunks, and
// the km/h label put into the dashboard masks from stand-in mask files in a game folder.
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "enhance/fixes/fix_game.h"
#include "game/frontend/fe_format.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_track_records.h"
#include "game/sound/stream/snd_stream.h"
#include "host/win32/file_system.h"
#include "tests/game/lib/file/load/file_load_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/data/shape_archive_writer.h"

namespace {

// The file-log switch of this process's environment.
void fix_file_log_switch(bool on) {
#ifdef _WIN32
  _putenv_s("KVR_FILELOG", on ? "1" : "");
#else
  if (on) {
    setenv("KVR_FILELOG", "1", 1);
  } else {
    unsetenv("KVR_FILELOG");
  }
#endif
  emu_fs_reset();
}

constexpr uint32_t kRoadHeader = 0x5200000;

class FixTrackWindowTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(scene_track_routines, scene_track_routine_count);
    install_routines(fixes_routines, fixes_routine_count);
  }
  // An open road of `chunks` chunk records, the game's window of 62 (kept 67, 60 drawn), the ring
  // head a window ahead of the camera so that the game's keeper fetches nothing.
  static void open_road(uint32_t chunks, int32_t camera, int32_t expected_window) {
    guest_w32(kTsCircuit, 0);
    guest_w32(kTsHeader, kRoadHeader);
    guest_w32(kRoadHeader + kThRecordBlockBytes, chunks * 288);
    guest_w32(kTsChunkCount, 1024);
    guest_w32(kTsChunkMask, 1023);
    guest_w32(kTsWindow, 62);
    guest_w32(kTsKept, 67);
    guest_w32(kTsDrawn, 60);
    guest_w32(kTsHead, static_cast<uint32_t>(camera + expected_window) & 1023);
  }
  void keep_window(int32_t camera) {
    cpu.eax = static_cast<uint32_t>(camera);
    cpu.ebx = 0xB0B0B0B0;
    const uint32_t esp = cpu.esp;
    call(cpu, kTrackStreamWindow, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
  }
  CapturedLog log_;
};

TEST_F(FixTrackWindowTest, OpenRoadWindowsNearTheEnd) {
  const struct {
    uint32_t chunks;
    int32_t camera;
    int32_t window, drawn;
    bool changed;
  } rows[] = {
      {600, 500, 62, 60, false},  // far from the end: the game's own window
      {600, 560, 39, 37, true},
      {600, 590, 30, 28, true},
      {600, 599, 30, 28, true},
      {600, 700, 30, 28, true},   // past the last chunk: the fewest chunks, not the most
      {600, 537, 62, 60, false},
      {600, 538, 61, 59, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.camera);
    open_road(r.chunks, r.camera, r.window);
    keep_window(r.camera);
    EXPECT_EQ(guest_rs32(kTsWindow), r.window);
    EXPECT_EQ(guest_rs32(kTsKept), r.window + 5);
    EXPECT_EQ(guest_rs32(kTsDrawn), r.drawn);
  }
  EXPECT_EQ(log_.count_containing("open road: "), 1u) << "one line a run";
  EXPECT_TRUE(log_.has("open road: streaming stops at its last chunk 599 (camera at 560)"));
}

TEST_F(FixTrackWindowTest, ACircuitKeepsTheGamesWindow) {
  open_road(600, 590, 62);
  guest_w32(kTsCircuit, 1);
  keep_window(590);
  EXPECT_EQ(guest_rs32(kTsWindow), 62);
  EXPECT_EQ(guest_rs32(kTsDrawn), 60);
  EXPECT_EQ(log_.count_containing("open road: "), 0u);
}

TEST_F(FixTrackWindowTest, StreamMarkersAreRefusedWithOneLine) {
  install_routines(snd_stream_routines, snd_stream_routine_count);
  install_routines(fixes_routines, fixes_routine_count);
  for (const uint32_t marker : {0xFFFFFFFFu, 0u, 0xFFFEu, 0xFFFFFFFDu, 0xFFFFFFFu}) {
    SCOPED_TRACE(marker);
    cpu.eax = marker;
    cpu.ecx = 0xC0C0C0C0;
    const uint32_t esp = cpu.esp;
    call(cpu, kSndStreamFeedBlock, kKitEntryAddress);
    EXPECT_EQ(cpu.eax, 0xFFFFFFFFu);
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(cpu.esp, esp);
  }
  EXPECT_EQ(log_.count_containing("sound: stream marker"), 1u);
  EXPECT_TRUE(log_.has("sound: stream marker ffffffff passed as a block, left out"));
}

TEST_F(FixTrackWindowTest, TheFileLogNamesTheFirstSixChunksThatAreNotTrackChunks) {
  constexpr uint32_t kRecords = 0x5210000;
  guest_w32(kTsCircuit, 1);
  guest_w32(kTsChunkCount, 16);
  guest_w32(kTsChunkMask, 15);
  guest_w32(kTsHeader, kRoadHeader);
  guest_w32(kTsRecordBlock, kRecords);
  guest_w32(kRoadHeader + kThRecordBlockBytes, 16 * kChunkRecordBytes);
  for (uint32_t n = 0; n < 16; ++n) {
    guest_w32(kRoadHeader + kThChunkOffsets + 4 * n, n * kChunkRecordBytes);
    guest_w32(kRecords + n * kChunkRecordBytes, 0x4B4E554A);  // "JUNK"
  }
  auto wait = [&](uint32_t n) {
    cpu.eax = n;
    // The game's wait stops on a record that is not a track chunk.
    EXPECT_EQ(fatal_message_of([&] { call(cpu, kTrackWaitChunk, kKitEntryAddress); }).find("no TRKD record") !=
                  std::string::npos,
              true);
    cpu.esp = 0x10FFFF0;
  };
  wait(1);
  EXPECT_EQ(log_.count_containing("track: chunk"), 0u) << "without the file log";
  fix_file_log_switch(true);
  for (uint32_t n = 0; n < 9; ++n) wait(n + 16);  // the chunk number is taken under the mask
  fix_file_log_switch(false);
  EXPECT_EQ(log_.count_containing("track: chunk"), 6u);
  EXPECT_TRUE(log_.has("track: chunk 0 record is tagged 4b4e554a, not TRKD"));
  EXPECT_TRUE(log_.has("track: chunk 5 record is tagged 4b4e554a, not TRKD"));
}

// --- km/h labels --------------------------------------------------------------------------------

constexpr uint32_t kMaskNames = 0x5300000;

shapefile::Image mask_image(const char* name, int16_t w, int16_t h, uint32_t fill) {
  shapefile::Image im;
  for (int i = 0; i < 4; ++i) im.name[i] = name[i];
  im.width = w;
  im.height = h;
  im.pixels.assign(static_cast<size_t>(w) * h, fill);
  return im;
}

class FixKmhLabelTest : public FileLoadTest {
 protected:
  void SetUp() override {
    FileLoadTest::SetUp();
    install_routines(gfx_shape_routines, gfx_shape_routine_count);
    install_routines(fixes_routines, fixes_routine_count);
    guest_w16(kSpeedUnitKmh, 1);
  }
  // The game's mask: a dial, the MILES label and a needle.
  std::string game_mask(const std::string& name) {
    const std::string bytes =
        shapefile::archive_bytes({mask_image("dial", 8, 4, 1), mask_image("mile", 6, 2, 2), mask_image("nedl", 2, 2, 3)});
    put(name, bytes);
    return bytes;
  }
  // A file of the game folder's simdata/misc, seen by the next look-up.
  void put(const std::string& name, const std::string& bytes) {
    file("simdata/misc/" + name, bytes);
    emu_dir_cache_clear();
  }
  // A label file: its mile shape is the km/h label.
  std::string label_file(const std::string& name, int16_t w = 5, int16_t h = 3) {
    const std::string bytes =
        shapefile::archive_bytes({mask_image("rim ", 4, 4, 7), mask_image("mile", w, h, 9), mask_image("last", 2, 2, 8)});
    put(name, bytes);
    return bytes;
  }
  // Loads `name` with the game's shape loader (in the fix's place); the archive's address.
  uint32_t load(const std::string& path) {
    const uint32_t at = kMaskNames + 0x100 * static_cast<uint32_t>(loads_++);
    guest_string_write(at, path.c_str());
    call_routine(kShapeLoad, {at, 0});
    return cpu.eax;
  }
  static uint32_t mile_offset(uint32_t archive) { return guest_r32(archive + 16 + 8 * 1 + 4); }
  int loads_ = 0;
  CapturedLog log_;
};

TEST_F(FixKmhLabelTest, TheLabelOfTheLabelFileTakesThePlaceOfMiles) {
  for (const auto& [mask, label] : {std::pair<std::string, std::string>{"maskhi.fsh", "maskhig.fsh"},
                                    {"MaskLo.FSH", "masklog.fsh"}}) {
    SCOPED_TRACE(mask);
    const std::string game = game_mask(mask);
    const std::string bytes = label_file(label, static_cast<int16_t>(4 + loads_), 3);
    const uint32_t archive = load("simdata\\misc\\" + mask);
    ASSERT_NE(archive, 0u);
    EXPECT_EQ(archive + mile_offset(archive), kKmhLabelArea);
    const uint32_t d = shapefile::image_offset(bytes, 1), e = shapefile::image_offset(bytes, 2);
    std::vector<uint8_t> area(e - d);
    guest_read(kKmhLabelArea, area.data(), e - d);
    EXPECT_EQ(std::string(area.begin(), area.end()), bytes.substr(d, e - d));
    // The other shapes stay where the game loaded them.
    EXPECT_EQ(guest_r32(archive + 16 + 4), shapefile::image_offset(game, 0));
    EXPECT_EQ(guest_r32(archive + 16 + 16 + 4), shapefile::image_offset(game, 2));
  }
  EXPECT_EQ(log_.count_containing("km/h: "), 0u);
}

TEST_F(FixKmhLabelTest, WithoutKmhOrForOtherFilesTheLoaderAnswersUntouched) {
  game_mask("maskhi.fsh");
  label_file("maskhig.fsh");
  game_mask("other.fsh");
  guest_w16(kSpeedUnitKmh, 0);
  uint32_t archive = load("simdata/misc/maskhi.fsh");
  EXPECT_NE(archive + mile_offset(archive), kKmhLabelArea);
  guest_w16(kSpeedUnitKmh, 1);
  archive = load("simdata/misc/other.fsh");
  EXPECT_NE(archive + mile_offset(archive), kKmhLabelArea);
  EXPECT_EQ(log_.count_containing("km/h: "), 0u);
}

TEST_F(FixKmhLabelTest, AMissingOrUnusableLabelFileKeepsMiles) {
  game_mask("maskhi.fsh");
  uint32_t archive = load("simdata/misc/maskhi.fsh");
  EXPECT_NE(archive + mile_offset(archive), kKmhLabelArea);
  EXPECT_TRUE(log_.has("km/h: maskhig.fsh is missing, the label stays MILES"));
  const std::vector<std::pair<const char*, std::string>> unusable = {
      {"not a shape archive", std::string(64, 'x')},
      {"no mile entry", shapefile::archive_bytes({mask_image("rim ", 4, 4, 7)})},
      {"a label over 4096 bytes", shapefile::archive_bytes({mask_image("mile", 80, 60, 9)})},
      {"a directory past the file", std::string("SHPI\0\0\0\0\x09\0\0\0GIMX", 16)},
  };
  for (const auto& [what, bytes] : unusable) {
    SCOPED_TRACE(what);
    put("masklog.fsh", bytes);
    game_mask("masklo.fsh");
    const size_t lines = log_.count_containing("km/h: no label in masklog.fsh");
    archive = load("simdata/misc/masklo.fsh");
    EXPECT_NE(archive + mile_offset(archive), kKmhLabelArea);
    EXPECT_EQ(log_.count_containing("km/h: no label in masklog.fsh"), lines + 1);
  }
}

}  // namespace

// Every car's models, read from stand-in car model files (containers of two models and their
// shape archives) and body data files through the game's file layer, loaders and 3D library:
// names by model value, palettes, objects, the mirrored track, the named groups, lights, entries
// and vertices, the measured size against a reference, and the stops for files that cannot be
// used. The container loader is stood in for through its contract by a fake that loads the file
// and relocates its slots by the container rules.
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "game/car/car_spec.h"
#include "game/lib/r3d/r3d.h"
#include "game/race/race_cars.h"
#include "game/race/race_cars_neighbours.h"
#include "tests/game/lib/file/load/file_load_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/race_misc_art_contracts.h"
#include "tests/kit/data/car_model_file.h"
#include "tests/kit/data/model_file_writer.h"
#include "tests/kit/data/shape_archive_writer.h"
#include "tests/kit/contracts/fe_palette_contracts.h"
#include "tests/kit/contracts/car_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/contracts/race_contracts.h"

using namespace file_load_test;

namespace {

constexpr uint32_t kModelsTexts = 0x05600000;
constexpr uint32_t kModelsRecords = 0x05700000;  // car records, 0x1000 apart
constexpr const char* kModelsFolder = "simdata/carfams/";
constexpr uint32_t kModelsBindImage = 0x7100;      // what the fake texture binding gives material k: + k

struct ModelsVertex {
  int32_t x, y, z;
};
// The main model's vertices: the origin lies outside the vertices in y, so it widens the extent.
const std::vector<ModelsVertex> kModelsMainVertices = {
    {-30, 4, -100}, {50, 4, -100}, {50, 40, -100}, {-30, 40, -100},
    {-30, 4, 20},   {50, 4, 20},   {50, 40, 20},   {-30, 40, 20},
};

model_file::Model models_model(bool main, bool with_group1 = true, bool with_lights = true) {
  model_file::Model m = model_file::cube(0x40);
  if (main) {
    for (size_t i = 0; i < m.vertices.size(); ++i)
      m.vertices[i] = {kModelsMainVertices[i].x, kModelsMainVertices[i].y, kModelsMainVertices[i].z};
  }
  m.polygons[1].flags = kPolyReversed;  // a polygon that starts reversed
  if (with_group1) m.groups.push_back({"body", {0, 1}});
  m.groups.push_back({"wheel", {2}});
  m.groups.push_back({"glass", {3, 4, 5}});
  if (with_lights) {
    for (const char* n : {"lamp1", "lamp2", "la", "lb", "lc", "ld"}) m.materials.push_back({n, "tx", 0x808080});
  }
  m.morphs.push_back({"needle", {1}, 0});
  m.morphs.push_back({"dial", {2}, 0});
  m.names1 = {{"eye", 3}, {"v0a", 0}, {"v0b", 1}, {"v1a", 2}, {"v1b", 3}, {"v2a", 4}, {"v2b", 5}, {"v3a", 6}, {"v3b", 7}};
  m.names2 = {{"n0", 11}, {"n1", -1}, {"n2", 13}, {"n3", 14}};
  return m;
}

std::string models_model_bytes(const model_file::Model& m) {
  std::vector<uint8_t> b = model_file::write(m);
  // The car's measure walks the count in the model's word +20: here the vertex count.
  const auto n = static_cast<uint32_t>(m.vertices.size());
  for (uint32_t k = 0; k < 4; ++k) b[20 + k] = static_cast<uint8_t>(n >> (8 * k));
  return std::string(b.begin(), b.end());
}

// A shape archive with a picture and the palette shapes named `names`, of type `type`: the
// colours are 768 bytes after a 16-byte header.
std::string models_archive(uint8_t type, const std::vector<std::string>& names, uint8_t seed) {
  std::vector<shapefile::Image> images;
  shapefile::Image picture;
  picture.name = {'t', 'x', ' ', ' '};
  picture.width = 2;
  picture.height = 2;
  picture.pixels = {1, 2, 3, 4};
  images.push_back(picture);
  for (const std::string& n : names) {
    shapefile::Image pal;
    for (size_t k = 0; k < 4; ++k) pal.name[k] = k < n.size() ? n[k] : ' ';
    pal.width = 768;
    pal.height = 1;
    for (uint32_t k = 0; k < 768; ++k) pal.pixels.push_back((k * 7 + seed) & 0xFF);
    images.push_back(pal);
  }
  std::string bytes = shapefile::archive_bytes(images);
  for (uint32_t i = 1; i < images.size(); ++i) bytes[shapefile::image_offset(bytes, i)] = static_cast<char>(type);
  return bytes;
}

class CarModelsTest : public FileLoadTest {
 protected:
  void SetUp() override {
    FileLoadTest::SetUp();
    install_routines(race_cars_routines, race_cars_routine_count);
    install_routines(r3d_routines, r3d_routine_count);
    install_routines(gfx_shape_routines, gfx_shape_routine_count);
    // A model inside a container is no block of its own.
    block_size->body = [this](GuestCpuState& c) {
      const int i = index_of_data(arg<0>(c));
      c.eax = i < 0 ? 0 : size_of(static_cast<size_t>(i));
    };
    // An 8-bit context whose palette the test picks (beyond the contract's direct-colour cases).
    listed_fake(kGfxRgbToPixel, [](GuestCpuState& c) { c.eax = arg<0>(c) & 0xFF; });
    // (Beyond its contract: every material takes a marked image; no archive is searched.)
    bind = &contract_fake(kObj3dBindTexturesContract, [](GuestCpuState& c) {
      const uint32_t object = arg<0>(c);
      for (uint32_t k = 0; k < guest_r32(object + kObjMaterialCount); ++k)
        guest_w32(guest_r32(object + kObjMaterials) + kObjMatBytes * k + kObjMatImage, kModelsBindImage + k);
      c.eax = guest_r32(object + kObjMaterialCount);
    });
    fe_colour_filter_identity();
    filter = &contract_fake(kFeColourFilterPictureContract, fe_colour_filter_picture_identity_answer);
    container = &contract_fake(kContainerLoadFileContract, [](GuestCpuState& c) {
      // The file loaded through file_try_load and its slots relocated by the container rules.
      const uint32_t data = call_args(c, kFileTryLoad, kContainerLoadFile, {c.eax, 0});
      if (data != 0) {
        uint32_t last = 0;
        for (uint32_t n = 0; n < guest_r32(data + 4); ++n) {
          const uint32_t offset = guest_r32(data + 8 + 4 * n);
          if (offset != 0) last = data + offset;
          guest_w32(data + 8 + 4 * n, last);
        }
      }
      container_load_file_answer(c, data);
    });
    text_table(car_model::kNames, {"", "", "", "", "", "", "", "", "", "", "", "", "police", "", "", "",
                                   "zephyr", "", "", "", "", "talon"});
    guest_w32(car_model::kNames + 4 * 50, text("vortex"));
    guest_string_write(path_entry(car_model::kFolderEntry), kModelsFolder);
    guest_string_write(car_model::kPrefix, "l_");
    guest_string_write(car_model::kExtension, ".fam");
    guest_string_write(car_model::kBodyExtension, ".bdy");
    guest_string_write(kObjectModelPaletteName, "!pal");
    guest_string_write(car_model::kSecondPaletteShape, "!pa2");
    const char* groups[4] = {"body", "wheel", "glass", "lamps"};
    for (uint32_t g = 0; g < 4; ++g) guest_string_write(car_model::kGroupNames[g], groups[g]);
    guest_string_write(car_model::kLightName1, "lamp1");
    guest_string_write(car_model::kLightName2, "lamp2");
    text_table(car_model::kLightNames, {"la", "lb", "lc", "ld"});
    guest_string_write(car_model::kEntryName1, "dial");
    guest_string_write(car_model::kEntryName2, "needle");
    guest_string_write(car_model::kVertexName, "eye");
    text_table(car_model::kValueNames, {"n0", "n1", "n2", "n3"});
    text_table(car_model::kValueVertexNames, {"v0a", "v0b", "v1a", "v1b", "v2a", "v2b", "v3a", "v3b"});
    guest_string_write(kObjectBlockName, "obj3d");
  }

  uint32_t text(const std::string& s) {
    const uint32_t at = next_text;
    guest_string_write(at, s.c_str());
    next_text += static_cast<uint32_t>(s.size()) + 1;
    return at;
  }
  void text_table(uint32_t table, const std::vector<std::string>& names) {
    for (uint32_t k = 0; k < names.size(); ++k) guest_w32(table + 4 * k, text(names[k]));
  }

  // The car model file and body data file of `name` (prefix included for the model file).
  void car_files(const std::string& model_name, const std::string& body_name, uint8_t palette_type = 0x24,
                 bool with_group1 = true, bool with_lights = true) {
    main_model = models_model(true, with_group1, with_lights);
    const std::string fam = car_model_file::container_bytes(
        {models_model_bytes(main_model), models_archive(palette_type, {"!pal", "!pa2"}, 3),
         models_model_bytes(models_model(false)), models_archive(palette_type, {"!pal"}, 9)});
    file(std::string(kModelsFolder) + model_name + ".fam", fam);
    fams[model_name] = fam;
    file(std::string(kModelsFolder) + body_name + ".bdy", pack(std::string(600, '\x42')));
  }

  uint32_t car_record(uint32_t n, int32_t value, uint8_t flags = 0) {
    const uint32_t car = kModelsRecords + 0x1000 * n;
    for (uint32_t k = 0; k < race_car::kBytes; ++k) guest_w8(car + k, 0xCD);
    guest_w32(car + car::kCarNumber, n);
    guest_w8(car + car::kFlags372, flags);
    guest_w32(car + car::kCarModel, 77);
    guest_w32(kCarTable + 4 * n, car);
    guest_w32(kRaceCarModels + 4 * n, static_cast<uint32_t>(value));
    return car;
  }

  FakeRoutine *bind = nullptr, *filter = nullptr, *container = nullptr;
  uint32_t next_text = kModelsTexts;
  model_file::Model main_model;
  std::map<std::string, std::string> fams;
};

TEST_F(CarModelsTest, ATableOfModelValuesLoadsTheirFilesAndFields) {
  struct Case {
    int32_t value;
    const char* model_file;
    const char* body_file;
    uint32_t model_word;  // CarRecord +1162 afterwards (77 unchanged)
    bool lights;
    int32_t value_after;
  };
  const Case cases[] = {
      {5, "talon", "talon", 77, false, 5},        {150, "l_vortex", "vortex", 50, false, 150},
      {250, "vortex", "vortex", 50, true, 250},   {416, "police", "police", 77, true, 16},
      {0, "zephyr", "zephyr", 77, false, 0},
  };
  for (const Case& k : cases) car_files(k.model_file, k.body_file);
  guest_w32(kLocalPlayerIndex, 0);
  for (uint32_t n = 0; n < 5; ++n) {
    const Case& k = cases[n];
    SCOPED_TRACE(k.model_file);
    filter->calls.clear();
    const uint32_t car = car_record(n, k.value);
    run_regs(kCarLoadModel, car);
    EXPECT_EQ(guest_r32(car + car::kCarModel), k.model_word);
    EXPECT_EQ(guest_rs32(kRaceCarModels + 4 * n), k.value_after);

    // The container and its slots, where the writer put them.
    const std::string& fam = fams.at(k.model_file);
    const uint32_t data = guest_r32(car + car::kContainer);
    ASSERT_GE(index_of_data(data), 0) << "the container is the loaded file's block";
    EXPECT_EQ(guest_r32(car + car::kMainModel), data + car_model_file::item_offset(fam, 0));
    EXPECT_EQ(guest_r32(car + car::kMainArchive), data + car_model_file::item_offset(fam, 1));
    EXPECT_EQ(guest_r32(car + car::kSecondModel), data + car_model_file::item_offset(fam, 2));
    EXPECT_EQ(guest_r32(car + car::kSecondArchive), data + car_model_file::item_offset(fam, 3));

    // Palettes: 16 bytes into their shapes, turned from 8-bit to 6-bit, each filtered once.
    const uint32_t main_archive = data + car_model_file::item_offset(fam, 1);
    const std::string archive = fam.substr(car_model_file::item_offset(fam, 1));
    const uint32_t pal = main_archive + shapefile::image_offset(archive, 1);
    EXPECT_EQ(guest_r32(car + car::kMainPalette), pal + 16);
    EXPECT_EQ(guest_r32(car + car::kSecondPalette), main_archive + shapefile::image_offset(archive, 2) + 16);
    for (uint32_t b = 0; b < 768; b += 97) EXPECT_EQ(guest_r8(pal + 16 + b), ((b * 7 + 3) & 0xFF) >> 2) << b;
    ASSERT_EQ(filter->calls.size(), 3u);
    EXPECT_EQ(filter->calls[0].regs.eax, pal);

    // Objects of both models, with their textures bound.
    const uint32_t object = guest_r32(car + car::kDetailedObject);
    EXPECT_EQ(guest_r32(object + kObjModel), guest_r32(car + car::kMainModel));
    EXPECT_EQ(guest_r32(guest_r32(car + car::kLowObject) + kObjModel), guest_r32(car + car::kSecondModel));

    // Groups in the order the model holds them; the missing fourth is 999 with no polygons.
    struct Group {
      uint32_t field;
      int32_t index;
      std::vector<uint32_t> polygons;
    };
    const Group groups[] = {{car::kGroup1, 0, {0, 1}}, {car::kGroup2, 1, {2}}, {car::kGroup3, 2, {3, 4, 5}},
                            {car::kGroup4, 999, {}}};
    for (const Group& g : groups) {
      EXPECT_EQ(guest_rs32(car + g.field), g.index) << g.field;
      EXPECT_EQ(guest_r32(car + g.field + 4), g.polygons.size()) << g.field;
      for (uint32_t i = 0; i < g.polygons.size(); ++i)
        EXPECT_EQ(guest_r32(guest_r32(car + g.field + 8) + 4 * i), g.polygons[i]) << g.field;
    }

    // The size from the vertices, the origin included.
    int32_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (const ModelsVertex& v : kModelsMainVertices) {
      const int32_t xyz[3] = {v.x, v.y, v.z};
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], xyz[a]);
        hi[a] = std::max(hi[a], xyz[a]);
      }
    }
    EXPECT_EQ(guest_rs32(car + car::kMeasuredWidth), (hi[0] - lo[0]) * 512);
    EXPECT_EQ(guest_rs32(car + car::kMeasuredHeight), (hi[1] - lo[1]) * 512);
    EXPECT_EQ(guest_rs32(car + car::kMeasuredLength), (hi[2] - lo[2]) * 512);

    // Lights of the full cars: the colour values of materials 3..6 (the cube's six faces come
    // first, then lamp1, lamp2, la .. ld), and the last one on both lamps.
    if (k.lights) {
      EXPECT_EQ(guest_r32(car + car::kFrontMaterial), 6u);
      EXPECT_EQ(guest_r32(car + car::kRearMaterial), 7u);
      for (uint32_t l = 0; l < 4; ++l) EXPECT_EQ(guest_r32(car + car::kWheelImages + 4 * l), kModelsBindImage + 8 + l);
      const uint32_t materials = guest_r32(object + kObjMaterials);
      EXPECT_EQ(guest_r32(materials + kObjMatBytes * 6 + kObjMatImage), kModelsBindImage + 11);
      EXPECT_EQ(guest_r32(materials + kObjMatBytes * 7 + kObjMatImage), kModelsBindImage + 11);
      EXPECT_EQ(guest_r32(car + car::kFrontImage), 3u);
      EXPECT_EQ(guest_r32(car + car::kRearImage), 3u);
    } else {
      EXPECT_EQ(guest_r32(car + car::kFrontMaterial), 0xCDCDCDCDu);
      EXPECT_EQ(guest_r32(car + car::kFrontImage), 0xCDCDCDCDu);
    }

    // Only the local player's car (car 0) looks up its entries, values and vertices.
    if (n == 0) {
      EXPECT_EQ(guest_rs32(car + car::kFrontPartA), 1);
      EXPECT_EQ(guest_rs32(car + car::kFrontPartB), 0);
      EXPECT_EQ(guest_rs32(car + car::kReferenceVertex), 3);
      const int32_t values[4] = {11, -1, 13, 14};
      for (uint32_t v = 0; v < 4; ++v) {
        EXPECT_EQ(guest_rs32(car + car::kNamedValues + 4 * v), values[v]);
        EXPECT_EQ(guest_r32(car + car::kNamedValueVertices + 8 * v), 2 * v);
        EXPECT_EQ(guest_r32(car + car::kNamedValueVertices + 8 * v + 4), 2 * v + 1);
      }
    } else {
      for (uint32_t at = car::kFrontPartA; at < car::kMeasuredLength; at += 4)
        EXPECT_EQ(guest_r32(car + at), 0xCDCDCDCDu) << at;
    }

    // The body data of the car number, unpacked.
    const uint32_t body = guest_r32(kCarBodyDataTable + 4 * n);
    ASSERT_GE(index_of_data(body), 0);
    EXPECT_EQ(bytes_at(body, 600), std::string(600, '\x42'));
    EXPECT_EQ(guest_r32(kViewNearDepth), 30u);
  }
}

TEST_F(CarModelsTest, AFurtherCarOnAMirroredTrack) {
  car_files("talon", "talon", shapefile::kPalette6bit);
  guest_w32(kRaceMirroredFlag, 1);
  guest_w32(kLocalPlayerIndex, 0);
  car_record(0, 5);
  const uint32_t car = car_record(1, 5, race_car::kFlagFurther);
  run_regs(kCarLoadModel, car);
  // No second palette for a further car; the 6-bit colours are left as they are.
  EXPECT_EQ(guest_r32(car + car::kSecondPalette), 0xCDCDCDCDu);
  const uint32_t pal = guest_r32(car + car::kMainPalette);
  for (uint32_t b = 0; b < 768; b += 101) EXPECT_EQ(guest_r8(pal + b), (b * 7 + 3) & 0xFF) << b;
  EXPECT_EQ(filter->calls.size(), 3u) << "the second palette is filtered all the same";
  // Every polygon of both models has its reversed bit turned over once.
  for (uint32_t field : {car::kMainModel, car::kSecondModel}) {
    const uint32_t model = guest_r32(car + field);
    for (uint32_t p = 0; p < guest_r32(model + kModelPolygonCount); ++p) {
      const bool was = p == 1;  // both models start with polygon 1 reversed
      const uint32_t flags = guest_r32(guest_r32(model + kModelPolygons) + kModelPolygonBytes * p);
      EXPECT_EQ((flags & kPolyReversed) != 0, !was) << field << " polygon " << p;
    }
  }
}

TEST_F(CarModelsTest, FilesThatCannotBeUsedStopNamingThem) {
  text_table(car_model::kNames + 4 * 22, {"ghost", "nobody", "broken", "bare", "dim"});
  car_files("nobody", "none");
  car_files("bare", "bare", 0x24, false);
  car_files("dim", "dim", 0x24, true, false);
  std::string broken = car_model_file::container_bytes({models_model_bytes(models_model(true)),
                                                        models_archive(0x24, {"!pal", "!pa2"}, 1),
                                                        models_model_bytes(models_model(false)),
                                                        models_archive(0x24, {"!pal"}, 2)});
  const uint32_t past = static_cast<uint32_t>(broken.size()) + 64;
  for (uint32_t k = 0; k < 4; ++k) broken[8 + 4 * 2 + k] = static_cast<char>(past >> (8 * k));
  file(std::string(kModelsFolder) + "broken.fam", broken);
  struct Case {
    int32_t value;
    const char* message;
  };
  const Case cases[] = {
      {6, "race: car model file \"simdata/carfams/ghost.fam\" is missing"},
      {7, "race: body data file \"simdata/carfams/nobody.bdy\" is missing"},
      {8, "race: car model file \"simdata/carfams/broken.fam\" is damaged: slot 2 lies outside it"},
      {9, "race: car model file \"simdata/carfams/bare.fam\" lacks the group \"body\""},
      {226, "race: car model file \"simdata/carfams/dim.fam\" lacks the name \"lamp1\""},
  };
  guest_w32(kLocalPlayerIndex, 5);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    const uint32_t car = car_record(0, k.value);
    const std::string message = fatal_message_of([&] { run_regs(kCarLoadModel, car); });
    EXPECT_EQ(message.rfind(k.message, 0), 0u) << message;
  }
}

TEST_F(CarModelsTest, AWholeRaceIsBuiltAndReleasedToTheLastBlock) {
  // Two player cars with car data, an opponent and a further car, each with its model files.
  car_files("talon", "talon");
  car_files("zephyr", "zephyr");
  guest_string_write(race_car::kBlockName, "carrec");
  guest_string_write(path_entry(car_data::kFolderEntry), "simdata/carspecs/");
  guest_string_write(car_data::kExtension, ".pbs");
  guest_w32(car_data::kCarNames + 4 * 3, text("talon"));
  std::vector<uint8_t> spec(car_data::kBytes, 1);
  spec[spec::kGearCount] = 8;  // the gear count's word is 8
  spec[spec::kGearCount + 1] = spec[spec::kGearCount + 2] = spec[spec::kGearCount + 3] = 0;
  const uint32_t sum = 1880 - 3 + 7;
  spec[1908] = static_cast<uint8_t>(sum & 0xFF);
  spec[1909] = static_cast<uint8_t>(sum >> 8);
  spec[1910] = spec[1911] = 0;
  file("simdata/carspecs/talon.pbs", pack(std::string(spec.begin(), spec.end())));
  for (uint32_t a : {kRaceResetState, kRaceShowLoadingPicture, kLoadCarHudShapes}) fake_routine(a);
  contract_fake(kRaceSortCarOrderContract, race_sort_car_order_answer);
  contract_fake(kCarInitBodyContract, car_init_body_answer);
  contract_fake(kVecLengthContract, vec_length_answer);
  contract_fake(kCarPrepareSpecCurveContract, car_prepare_spec_curve_answer);
  contract_fake(kCarDeriveSpecConstantsContract, car_derive_spec_constants_answer);
  guest_w32(kCarsInRace, 4);
  guest_w32(kPlayerCount, 2);
  guest_w32(kRacingCars, 3);
  guest_w32(rc(kRcOpenRoadSolo), 1);
  guest_w32(kLocalPlayerIndex, 1);
  for (uint32_t p = 0; p < 2; ++p) guest_w32(player_setup(p) + kPsCar, 3);
  const int32_t values[4] = {221, 221, 200, 200};  // talon, talon, zephyr, zephyr
  for (uint32_t n = 0; n < 4; ++n) guest_w32(kRaceCarModels + 4 * n, static_cast<uint32_t>(values[n]));
  guest_w32(car_model::kNames + 4 * 0, text("zephyr"));

  const int before = live_blocks();
  run_regs(kRaceSetupCars, 0);
  for (uint32_t n = 0; n < 4; ++n) {
    const uint32_t car = guest_r32(kCarTable + 4 * n);
    EXPECT_EQ(guest_r32(car + car::kCarNumber), n);
    EXPECT_EQ(guest_r32(car + car::kActiveFlags), 7u);
    EXPECT_NE(guest_r32(car + car::kDetailedObject), 0u);
  }
  // The further car's flags stood before its model was loaded: it keeps no second palette.
  constexpr uint32_t kFreshWord = 0x01010101u * file_load_test::kFresh;
  for (uint32_t n = 0; n < 4; ++n)
    EXPECT_EQ(guest_r32(guest_r32(kCarTable + 4 * n) + car::kSecondPalette) == kFreshWord, n == 3) << n;
  run_regs(kRaceReleaseCars, 0);
  // The body data stays for the scene's race end, which frees it.
  EXPECT_EQ(live_blocks(), before + 4);
  for (uint32_t n = 0; n < 4; ++n) run(kMemFree, {guest_r32(kCarBodyDataTable + 4 * n)});
  EXPECT_EQ(live_blocks(), before);
}

TEST_F(CarModelsTest, AGroupPastTheEighthCountsAsMissing) {
  // "glass" stands ninth (index 8), "lamps" is not there: both give 999 with no polygons.
  main_model = models_model(true);
  main_model.groups = {{"body", {0}}, {"wheel", {1}}};
  for (int k = 0; k < 6; ++k) main_model.groups.push_back({"g" + std::to_string(k), {2}});
  main_model.groups.push_back({"glass", {3, 4}});
  const std::string fam = car_model_file::container_bytes(
      {models_model_bytes(main_model), models_archive(0x22, {"!pal", "!pa2"}, 3), models_model_bytes(models_model(false)),
       models_archive(0x22, {"!pal"}, 9)});
  file(std::string(kModelsFolder) + "talon.fam", fam);
  file(std::string(kModelsFolder) + "talon.bdy", pack(std::string(600, '\x01')));
  guest_w32(kLocalPlayerIndex, 3);
  const uint32_t car = car_record(0, 5);
  run_regs(kCarLoadModel, car);
  EXPECT_EQ(guest_rs32(car + car::kGroup1), 0);
  EXPECT_EQ(guest_r32(car + car::kGroup1 + 4), 1u);
  EXPECT_EQ(guest_rs32(car + car::kGroup2), 1);
  for (uint32_t field : {car::kGroup3, car::kGroup4}) {
    EXPECT_EQ(guest_rs32(car + field), 999) << field;
    EXPECT_EQ(guest_r32(car + field + 4), 0u) << field;
  }
}

}  // namespace

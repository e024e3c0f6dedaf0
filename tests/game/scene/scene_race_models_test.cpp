// Object models loaded from the track art (model data prepared, palette in 6-bit colours,
// filter and remap registration, the 3D object with its textures, polygons turned on a mirrored
// track), the refusal of a 31st model and of damaged models, and the race scene objects' set-up
// and teardown with the memory manager left as before.
#include <array>

#include "game/lib/gfx/gfx_shape.h"
#include "tests/game/scene/scene_race_fixture.h"
#include "tests/kit/contracts/fe_palette_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/data/model_file_writer.h"
#include "tests/kit/data/shape_archive_writer.h"

namespace {

using art_container::container;
using art_container::ItemPtr;
using art_container::leaf;

std::vector<uint8_t> race_models_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Copies at most four characters of the name, so "t0" fills the first two bytes of the name field
// and leaves the rest alone. The fill of 8 bytes has to match width times height, 4 x 2.
shapefile::Image race_models_image(const char* name, uint8_t fill) {
  shapefile::Image im;
  std::memcpy(im.name.data(), name, std::min<size_t>(4, std::strlen(name)));
  im.width = 4;
  im.height = 2;
  im.pixels.assign(8, fill);
  return im;
}

// A shape archive holding the palette (type byte `palette_type`, 768 colour bytes i % 256) and
// the cube's six textures t0..t5.
std::vector<uint8_t> race_models_archive(uint8_t palette_type) {
  std::vector<shapefile::Image> images;
  shapefile::Image pal;
  std::memcpy(pal.name.data(), race_scene_test::kPaletteName, 4);
  // The palette travels as an ordinary image: 256 x 3 gives 768 pixels, one for each colour byte.
  // The loop below wraps at 256, so byte 256 is 0 again and byte 300 is 44.
  pal.width = 256;
  pal.height = 3;
  for (uint32_t i = 0; i < 768; ++i) pal.pixels.push_back(i & 0xFF);
  images.push_back(pal);
  // The textures follow the palette, so texture t is directory entry t + 1. The material check in
  // the first test counts on this order.
  for (int f = 0; f < 6; ++f) images.push_back(race_models_image(("t" + std::to_string(f)).c_str(), static_cast<uint8_t>(f)));
  std::string a = shapefile::archive_bytes(images);
  // The type byte is the first byte of the palette's image. It is patched in the finished archive,
  // at the offset the writer reports for image 0, which leaves the other images untouched.
  a[shapefile::image_offset(a, 0)] = static_cast<char>(palette_type);
  return race_models_bytes(a);
}

// Used both for the file's models and for working out their layout in the mirrored test, so the
// two agree on where the polygons lie. Polygon 0 gets flags 0x1010 and polygon 1 gets 0x1210.
model_file::Model race_models_cube() {
  model_file::Model m = model_file::cube();
  // Facing bits mixed, other flag bits set, so that only bit 9 may change.
  for (size_t i = 0; i < m.polygons.size(); ++i) m.polygons[i].flags = (i % 2 ? 0x200u : 0u) | 0x1010u;
  return m;
}

class ObjectModelTest : public RaceSceneTest {
 protected:
  void SetUp() override {
    RaceSceneTest::SetUp();
    install_routines(r3d_routines, r3d_routine_count);
    dispatch_table_set(kShapeFind, shape_find);
    dispatch_table_set(kShapeFindOrNull, shape_find_or_null);
    contract_fake_eax(kGfxRgbToPixelContract, 7);  // a palette context whose every colour is entry 7
    // The bytes are copied at the moment of the call, not just the address. That lets a test tell
    // that the change to 6-bit colours came before the filter, which a look at memory afterwards
    // could not show.
    filter = &contract_fake(kFeColourFilterApplyContract, [this](GuestCpuState& c) {
      // The palette as the filter saw it.
      filtered.emplace_back(768);
      guest_read(c.ebx, filtered.back().data(), 768);
    });
    remap = &contract_fake(kFeRemapListAddContract, fe_remap_list_add_answer);
    skid_reset = &fake_routine(kSceneResetSkidMarks);
    guest_w32(kArtContainerSlot, 0);
    // art_with_models appends to this list. Without the clear, a second row would find nodes of
    // the previous tree at index 0, and looking them up in the new file's offsets would throw.
    model_items.clear();
    filtered.clear();
  }

  // The art file: three art sets and a model container of `n` models (all alike).
  art_container::Written art_with_models(uint32_t n, uint8_t palette_type = 0x24) {
    std::vector<ItemPtr> models;
    for (uint32_t i = 0; i < n; ++i) {
      // A model is a container of two leaves: entry 0 is the model data and entry 1 the shape
      // archive. The tests reach both through entries[0] and entries[1].
      models.push_back(container({leaf(model_file::write(race_models_cube())), leaf(race_models_archive(palette_type))}));
      model_items.push_back(models.back());
    }
    models.push_back(nullptr);
    // The model container has to be entry 3, behind the three art sets. The sets are four-byte
    // leaves because these tests look at nothing inside them.
    ItemPtr root = container({leaf({1, 2, 3, 4}), leaf({5, 6, 7, 8}), leaf({9, 9, 9, 9}), container(models)});
    return art_container::write(root);
  }
  uint32_t load(const art_container::Written& w) {
    serve(w);
    // The returned address is the base for w.offset: buffer plus a node's offset is where that
    // node lies in guest memory after the load.
    const uint32_t buffer = alloc_art_buffer();
    call_regs(kTrackContainerPrepare, 1, 0);
    return buffer;
  }
  // Address of record n in the table. The index is not checked, and the test of the 31st model
  // uses the same sum with 30 to reach the word just past the table.
  static uint32_t record(uint32_t n) { return kTrackObjectModels + kTrackObjectModelBytes * n; }

  FakeRoutine* filter = nullptr;
  FakeRoutine* remap = nullptr;
  FakeRoutine* skid_reset = nullptr;
  std::vector<std::vector<uint8_t>> filtered;
  std::vector<ItemPtr> model_items;
};

TEST_F(ObjectModelTest, AModelBecomesARecordWithItsPaletteObjectAndTextures) {
  struct Row {
    uint8_t type;
    bool shifted;
  };
  // The framework has already run SetUp before the body and runs TearDown after it, so the pairs
  // in this loop come on top of those. Both must therefore stand being repeated.
  for (const Row r : {Row{0x24, true}, Row{0x22, false}}) {
    SetUp();
    const art_container::Written w = art_with_models(2, r.type);
    const uint32_t buffer = load(w);
    for (uint32_t n = 0; n < 2; ++n) {
      const uint32_t sub = buffer + w.offset.at(model_items[n].get());
      const uint32_t model = buffer + w.offset.at(model_items[n]->entries[0].get());
      const uint32_t archive = buffer + w.offset.at(model_items[n]->entries[1].get());
      // A container's entry addresses start 8 bytes in, so sub + 8 is entry 0. In the file it held
      // an offset; after the preparation it holds the model's guest address.
      EXPECT_EQ(guest_r32(sub + 8), model);
      EXPECT_EQ(guest_r32(record(n) + kTomArchive), archive);
      EXPECT_EQ(guest_r32(record(n) + kTomModel), model);
      // The archive's directory starts at +16 with 8 bytes an entry, and an entry's second word is
      // the shape's offset from the archive's start. The palette is entry 0, so its offset is read
      // at +20, and its colours begin 16 bytes into the shape.
      const uint32_t shape = archive + guest_r32(archive + 16 + 4);
      const uint32_t palette = guest_r32(record(n) + kTomPalette);
      EXPECT_EQ(palette, shape + 16);
      for (uint32_t i = 0; i < 768; ++i) {
        // Type 0x24 has its colours divided by four and type 0x22 keeps them. Byte 200 becomes 50
        // in the first case and stays 200 in the second; 255 becomes 63.
        const uint8_t want = r.shifted ? static_cast<uint8_t>((i & 0xFF) >> 2) : static_cast<uint8_t>(i & 0xFF);
        ASSERT_EQ(guest_r8(palette + i), want) << "type " << int(r.type) << " byte " << i;
        ASSERT_EQ(filtered[n][i], want);
      }
      const FakeCall& f = filter->calls[n];
      EXPECT_EQ(f.regs.eax, 0u);
      EXPECT_EQ(f.regs.edx, 256u);
      EXPECT_EQ(f.regs.ebx, palette);
      EXPECT_EQ(f.regs.ecx, 250u);
      const FakeCall& m = remap->calls[n];
      EXPECT_EQ(m.regs.eax, archive);
      EXPECT_EQ(m.regs.edx, palette);
      EXPECT_EQ(m.regs.ebx, 0u);
      // The object: of this model, prepared (table offsets now addresses), with its textures.
      const uint32_t object = guest_r32(record(n) + kTomObject);
      EXPECT_EQ(guest_r32(object + kObjModel), model);
      // The two models are alike but lie in the file as separate leaves, so each has one object of
      // its own. A count of 2 would mean that both records were given the same model.
      EXPECT_EQ(guest_r32(model + kModelInstances), 1u);
      // A table offset still counted from the model's start would be a small number. Being greater
      // than the model's own address shows that the base was added.
      EXPECT_GT(guest_r32(model + kModelPolygons), model);
      for (uint32_t t = 0; t < 6; ++t) {
        const uint32_t image = guest_r32(guest_r32(object + kObjMaterials) + kObjMatBytes * t + kObjMatImage);
        EXPECT_EQ(image, archive + guest_r32(archive + 16 + 8 * (t + 1) + 4)) << "material " << t;
      }
      // Not mirrored: the facing bits as modelled.
      for (uint32_t p = 0; p < 6; ++p) EXPECT_EQ(guest_r16(guest_r32(model + kModelPolygons) + 12 * p) & 0x200, p % 2 ? 0x200 : 0);
    }
    EXPECT_TRUE(heap_ok());
    EXPECT_EQ(fatal_count(), 0u);
    TearDown();
  }
}

TEST_F(ObjectModelTest, OnAMirroredTrackEachPolygonTurnsOnce) {
  guest_w32(kMirroredTrack, 1);
  const art_container::Written w = art_with_models(3);
  const uint32_t buffer = load(w);
  std::vector<uint8_t> file_bytes = w.bytes;
  for (uint32_t n = 0; n < 3; ++n) {
    const uint32_t model = buffer + w.offset.at(model_items[n]->entries[0].get());
    const uint32_t polygons = guest_r32(model + kModelPolygons);
    model_file::Layout layout;
    // Written a second time just to learn where the polygon table lies inside the model data. The
    // bytes are the same as in the art file, so the layout holds for each of the three models.
    model_file::write(race_models_cube(), &layout);
    for (uint32_t p = 0; p < 6; ++p) {
      uint16_t before = 0;
      // The flags before the load come from the file's bytes, because the copy in guest memory has
      // been changed by then. A polygon takes 12 bytes and its flags are the first two.
      std::memcpy(&before, &file_bytes[w.offset.at(model_items[n]->entries[0].get()) + layout.polygons + 12 * p], 2);
      // Polygon 0 goes from 0x1010 to 0x1210 and polygon 1 from 0x1210 to 0x1010. A second turn
      // would restore the old value, so the exclusive-or also catches polygons turned twice.
      EXPECT_EQ(guest_r16(polygons + 12 * p), before ^ 0x200) << "model " << n << " polygon " << p;
    }
  }
}

TEST_F(ObjectModelTest, TheThirtyFirstModelIsRefusedNamingTheFile) {
  const art_container::Written thirty = art_with_models(30);
  load(thirty);
  for (uint32_t n = 0; n < 30; ++n) EXPECT_NE(guest_r32(record(n) + kTomObject), 0u) << n;
  TearDown();
  SetUp();
  // Placed after SetUp and before the load, so a write of a 31st record would show as a changed
  // word.
  guest_w32(kTrackObjectModels + 30 * kTrackObjectModelBytes, 0xABCDEF01u);  // the word after the table
  const art_container::Written more = art_with_models(31);
  const std::string msg = fatal_message_of([&] { load(more); });
  EXPECT_NE(msg.find("gamedata/p11/A_road7.art"), std::string::npos) << msg;
  EXPECT_NE(msg.find("more than 30 object models"), std::string::npos) << msg;
  EXPECT_EQ(guest_r32(kTrackObjectModels + 30 * kTrackObjectModelBytes), 0xABCDEF01u);
  // The refusal comes at the 31st model itself: the thirty before it have already been registered
  // when the loading stops.
  EXPECT_EQ(remap->calls.size(), 30u);
}

TEST_F(ObjectModelTest, DamagedModelsAndArtAreRefusedNamingTheFile) {
  struct Row {
    const char* what;
    // A function, not a finished tree, so that the damaged bytes are built when the row runs. The
    // lambdas hold good_model and good_archive by reference, which is sound because both outlive
    // the loop.
    std::function<ItemPtr()> models;  // the model container
    const char* message;
  };
  const auto good_model = [] { return leaf(model_file::write(race_models_cube())); };
  const auto good_archive = [] { return leaf(race_models_archive(0x24)); };
  const Row rows[] = {
      {"a model container of one entry", [&] { return container({container({good_model()}), nullptr}); },
       "is not a container of model data and shapes"},
      {"a model that is a leaf", [&] { return container({good_model(), nullptr}); },
       "is not a container of model data and shapes"},
      {"model data with a polygon table past the file",
       [&] {
         std::vector<uint8_t> m = model_file::write(race_models_cube());
         const uint32_t far = 0x100000;
         // Overwrites the polygon table's offset with 0x100000, far beyond the few bytes of a
         // cube. This row asks for no more than the file's name in the message.
         std::memcpy(&m[model_file::kPolygons], &far, 4);
         return container({container({leaf(m), good_archive()}), nullptr});
       },
       "gamedata/p11/A_road7.art"},
      {"no model data and no archive", [&] { return container({container({nullptr, nullptr}), nullptr}); },
       "has no model data"},
      {"a shape archive whose directory runs past the file",
       [&] {
         std::vector<uint8_t> a = race_models_archive(0x24);
         const uint32_t count = 0x10000;
         // The word at +8 is the number of directory entries. 0x10000 entries of 8 bytes would
         // need 512 KB, and this archive holds little more than the palette and six tiny textures.
         std::memcpy(&a[8], &count, 4);
         return container({container({good_model(), leaf(a)}), nullptr});
       },
       "count larger than the directory"},
  };
  for (const Row& r : rows) {
    SetUp();
    const ItemPtr root = container({leaf({1, 2, 3, 4}), leaf({5, 6, 7, 8}), leaf({9, 9, 9, 9}), r.models()});
    const std::string msg = fatal_message_of([&] { load(art_container::write(root)); });
    EXPECT_NE(msg.find("A_road7.art"), std::string::npos) << r.what << ": " << msg;
    EXPECT_NE(msg.find(r.message), std::string::npos) << r.what << ": " << msg;
    TearDown();
  }
}

TEST_F(ObjectModelTest, ATopLevelWithoutItsModelContainerIsRefused) {
  struct Row {
    const char* what;
    ItemPtr root;
    const char* message;
  };
  const Row rows[] = {
      {"not a container", leaf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), "not a resource container"},
      {"an empty file over a buffer that held a tree", nullptr, "not a resource container"},
      {"three entries", container({leaf({1, 2, 3, 4}), leaf({5, 6, 7, 8}), leaf({9, 9, 9, 9})}), "fewer than four"},
      {"entry 3 a leaf", container({leaf({1, 2, 3, 4}), leaf({5, 6, 7, 8}), leaf({9, 9, 9, 9}), leaf({1, 1, 1, 1})}),
       "entry 3 is not the container"},
      {"entry 3 empty", container({leaf({1, 2, 3, 4}), leaf({5, 6, 7, 8}), leaf({9, 9, 9, 9}), nullptr}),
       "entry 3 is not the container"},
      {"a model container of count -1, whose entries stay offsets",
       container({leaf({1, 2, 3, 4}), leaf({5, 6, 7, 8}), leaf({9, 9, 9, 9}), [] {
                    ItemPtr m = container({leaf({1, 1, 1, 1}), nullptr});
                    // The count is falsified on the node after the tree is built, so the writer
                    // still lays out the real entries while the header claims 0xFFFFFFFF, which is
                    // -1 as a signed number.
                    m->count = 0xFFFFFFFFu;
                    return m;
                  }()}),
       "entry 3 is not the container"},
  };
  for (const Row& r : rows) {
    SetUp();
    art_container::Written w;
    if (r.root) {
      w = art_container::write(r.root);
    } else {
      // The buffer still holds a sound tree from before; the file read now gives no bytes.
      serve(art_with_models(1));
      const uint32_t buffer = alloc_art_buffer();
      // The sound file is written straight into the buffer, which is then freed, so the next
      // allocation can meet the old tree in its memory. The empty file must be refused even so,
      // not read as what was left there.
      guest_write(buffer, art_file.data(), static_cast<uint32_t>(art_file.size()));
      call_routine(kTrackFreeArtBuffer);
    }
    const std::string msg = fatal_message_of([&] { load(w); });
    EXPECT_NE(msg.find("A_road7.art"), std::string::npos) << r.what << ": " << msg;
    EXPECT_NE(msg.find(r.message), std::string::npos) << r.what << ": " << msg;
    TearDown();
  }
}

class ObjectModelSceneTest : public ObjectModelTest {
 protected:
  void SetUp() override {
    ObjectModelTest::SetUp();
    guest_w32(kCarsInRace, 3);
  }
  void give_cars_blocks(uint32_t cars) {
    // Puts the address of a fresh 300-byte block in each of the first `cars` slots. Slots beyond
    // that stay as they were, which is how a test gets a car without a block.
    for (uint32_t i = 0; i < cars; ++i) guest_w32(kCarBodyDataTable + 4 * i, call_routine(kMemAlloc, {text("body"), 300, 0}));
  }
};

TEST_F(ObjectModelSceneTest, SetUpAndTeardownLeaveTheHeapAsBefore) {
  const race_scene_test::HeapStats before = heap_stats();
  // Fills the records with a value that is not 0, so that the zeros checked after the set-up can
  // come from nothing but the set-up.
  for (uint32_t n = 0; n < kTrackObjectModelCount; ++n) guest_w32(record(n) + kTomArchive, 0x1234);
  cpu.ebx = 0x11;
  cpu.ecx = 0x22;
  cpu.edx = 0x33;
  call_routine(kSceneRaceObjectsInit);
  EXPECT_EQ(cpu.ebx, 0x11u);
  EXPECT_EQ(cpu.ecx, 0x22u);
  EXPECT_EQ(cpu.edx, 0x33u);
  const uint32_t effects = guest_r32(kEffectsBuffer);
  ASSERT_EQ(blocks(0).size(), 1u);
  EXPECT_EQ(rec(blocks(0)[0], kBlockData), effects);
  EXPECT_EQ(rec(blocks(0)[0], kBlockSize), kEffectsBufferBytes);
  EXPECT_EQ(name_of(blocks(0)[0]), "effects");
  for (uint32_t n = 0; n < kTrackObjectModelCount; ++n) EXPECT_EQ(guest_r32(record(n) + kTomArchive), 0u);
  EXPECT_EQ(skid_reset->calls.size(), 1u);
  // A race's worth: the art, four models, the cars' blocks and the set-up block.
  load(art_with_models(4));
  give_cars_blocks(3);
  guest_w32(kCarPaletteFile, call_routine(kMemAlloc, {text("setup"), 100, 0}));
  cpu.ebx = 0x11;
  cpu.edx = 0x33;
  call_routine(kSceneRaceObjectsFree);
  EXPECT_EQ(cpu.ebx, 0x11u);
  EXPECT_EQ(cpu.edx, 0x33u);
  // The art buffer has a free routine of its own, separate from the scene objects' teardown. The
  // heap can match the earlier figures only after both have run, and the models lie inside this
  // buffer, so it goes last.
  call_routine(kTrackFreeArtBuffer);
  EXPECT_EQ(heap_stats(), before);
  EXPECT_TRUE(heap_ok());
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(guest_r32(kCarBodyDataTable + 4 * i), 0u);
  EXPECT_EQ(guest_r32(kCarPaletteFile), 0u);
  EXPECT_EQ(guest_r32(kEffectsBuffer), effects);  // kept until the next race start replaces it
}

TEST_F(ObjectModelSceneTest, TeardownSkipsEmptyRecordsAndMissingBlocks) {
  call_routine(kSceneRaceObjectsInit);
  load(art_with_models(2));
  // A record emptied since: its object of an earlier race is not destroyed again.
  const uint32_t object1 = guest_r32(record(1) + kTomObject);
  // A record counts as empty by its archive word alone. The object word is left set on purpose, to
  // show that the teardown does not go by it.
  guest_w32(record(1) + kTomArchive, 0);
  const uint32_t model1 = guest_r32(object1 + kObjModel);
  give_cars_blocks(2);  // three cars, the third without a block
  const race_scene_test::HeapStats with_race = heap_stats();
  call_routine(kSceneRaceObjectsFree);
  // Freed: the effects buffer, object 0 and two car blocks; object 1 stays.
  EXPECT_EQ(heap_stats().blocks, with_race.blocks - 4);
  // Destroying object 1 would have lowered its model's instance count, so the 1 confirms that the
  // object was passed over.
  EXPECT_EQ(guest_r32(model1 + kModelInstances), 1u);
  EXPECT_EQ(guest_r32(kCarBodyDataTable + 8), 0u);
  EXPECT_TRUE(heap_ok());
  EXPECT_EQ(fatal_count(), 0u);
  for (const memtest::FatalReport& f : fatals()) ADD_FAILURE() << "fatal report " << std::hex << f.message << " " << (f.values.empty() ? 0 : f.values[0]);
}

}  // namespace

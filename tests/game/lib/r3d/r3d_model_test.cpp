// Models written by the model-file writer: preparation, loading by name, release, the look-ups
// by name and the refusal of damaged files.
#include "game/lib/r3d/r3d_model_check.h"
#include "tests/game/lib/r3d/r3d_fixture.h"
#include "tests/kit/data/model_file_writer.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/file_load_contracts.h"

using namespace r3d_test;
namespace mf = model_file;

namespace {
constexpr uint32_t kObj = kScratch;          // a stand-in instance: its first word is the model
constexpr uint32_t kName = kScratch + 0x100;
constexpr uint32_t kModelOut = kScratch + 0x200;

// Later tests lean on these numbers. The cube has points 0 to 7 and polygons 0 to 5, so 8 and 6
// are the first bad indices. "Wheel" moves points 1 and 2 by the displacements stored at vertices
// 6 and 7. "LONGNAME9" has nine characters on purpose, one more than a look-up compares.
mf::Model sample() {
  mf::Model m = mf::cube();
  m.polygons[1].textures = {0, 1, 2, 3};
  m.polygons[1].flags = kPolyTextured;
  m.morphs = {{"Wheel", {1, 2}, 6}, {"doorLeft", {3}, 7}};
  m.groups = {{"body", {0, 1, 2}}, {"LONGNAME9", {5}}};
  m.names1 = {{"nose", 4}, {"tail", 7}};
  m.names2 = {{"light", 123}};
  return m;
}

// Runs the loader against a map of paths to file bytes instead of a disk, and keeps one pretend
// instance whose model the name look-ups search. Tests fill the map, call load, then inspect the
// recorded paths and the returned block.
class R3dModelTest : public R3dTest {
 protected:
  void SetUp() override {
    R3dTest::SetUp();
    // The path is recorded before the look-up, so failed loads show up too. A hit is copied into a
    // new guest block, so preparation, which rewrites offsets as addresses, leaves the stored
    // bytes reusable. A miss answers 0.
    contract_fake(kFileTryLoadContract, [this](GuestCpuState& c) {
      const std::string path = read_text(arg<0>(c));
      paths.push_back(path);
      auto it = files.find(path);
      c.eax = it == files.end() ? 0 : place_block(it->second);
    });
    guest_w32(kModelWorkName, 0x6B726F77);  // "work"
    write_text(kModelExtension, ".MDL");
  }
  // Also makes the new model the one that kObj refers to, so a later find searches the model
  // prepared last. The optional layout receives the file offsets the writer chose.
  uint32_t prepared(const mf::Model& m, mf::Layout* layout = nullptr) {
    const uint32_t model = place_block(mf::write(m, layout));
    call_routine(kObj3dPrepareModel, {model, 0x20});
    guest_w32(kObj, model);
    return model;
  }
  // This routine takes its arguments in registers: the name's address in eax and zero in edx. The
  // result comes back in eax, 0 when nothing was loaded.
  uint32_t load(const std::string& name) {
    write_text(kName, name);
    cpu.eax = kName;
    cpu.edx = 0;
    call_routine(kObj3dLoadModel);
    return cpu.eax;
  }
  // Needs an earlier prepared(), since kObj must already hold a model address. The signed result
  // lets -1 stand for a name that was not found.
  int32_t find(uint32_t entry, const std::string& name) {
    write_text(kName, name);
    return static_cast<int32_t>(call_routine(entry, {kObj, kName}));
  }
  // Keyed by the exact path the loader composes, including letter case; a path without an entry
  // behaves as a file that does not exist.
  std::map<std::string, std::vector<uint8_t>> files;
  // Grows with each request for a file, so tests clear it before a load whose request they want to
  // see alone.
  std::vector<std::string> paths;
};

TEST_F(R3dModelTest, PreparationMakesOffsetsAddresses) {
  mf::Layout l;
  const mf::Model m = sample();
  // Done by hand rather than through prepared(), because the instance count must be spoiled
  // between placing and preparing the file to show that preparation resets it to zero.
  const uint32_t model = place_block(mf::write(m, &l));
  guest_w32(model + kModelInstances, 99);
  call_routine(kObj3dPrepareModel, {model, 0x20});
  struct Row {
    uint32_t field, offset;
  } rows[] = {{kModelVertices, l.vertices}, {kModelTexCoords, l.texture_points}, {kModelPolygons, l.polygons},
              {kModelMaterials, l.materials}, {kModelMorphs, l.morphs},        {kModelGroups, l.groups},
              {kModelIndexList, l.index_list}, {kModelNames1, l.names1},       {kModelNames2, l.names2},
              {kModelExtra, l.extra}};
  // The writer stores offsets from the start of the file, so the address expected after
  // preparation is the block's address plus that offset.
  for (const Row& r : rows) EXPECT_EQ(guest_r32(model + r.field), model + r.offset) << r.field;
  EXPECT_EQ(guest_r32(model + kModelInstances), 0u);
  EXPECT_EQ(guest_r32(model + kModelWork), 0u);  // no extra records: no working block
  for (size_t p = 0; p < m.polygons.size(); ++p) {
    const uint32_t record = model + l.polygons + kModelPolygonBytes * static_cast<uint32_t>(p);
    // A polygon's list positions count 4-byte entries of the index list, not bytes, hence the
    // factor of 4. The texture list is converted in the same way as the vertex list.
    EXPECT_EQ(guest_r32(record + kPolyVertexList), model + l.index_list + 4 * l.polygon_vertex_position[p]);
    EXPECT_EQ(guest_r32(record + kPolyTextureList), model + l.index_list + 4 * l.polygon_texture_position[p]);
  }
  // Polygon 0 of the cube uses entries 0 to 3, so polygon 1 starts at entry 4.
  EXPECT_EQ(l.polygon_vertex_position[1], 4u);
  // A polygon stored at entry 5 points 20 bytes into the index list.
  mf::Model shifted = sample();
  // The five points of the new first polygon fill entries 0 to 4. The old first polygon moves to
  // record 1 and starts at entry 5, that is 5 * 4 = 20 bytes in.
  shifted.polygons.insert(shifted.polygons.begin(), mf::Polygon{0x100, {0, 1, 2, 3, 4}, {}, -1, 0});
  const uint32_t model2 = prepared(shifted, &l);
  EXPECT_EQ(guest_r32(guest_r32(model2 + kModelPolygons) + kModelPolygonBytes + kPolyVertexList),
            guest_r32(model2 + kModelIndexList) + 20);
}

TEST_F(R3dModelTest, ExtraRecordsGetAWorkingBlockFreedWithTheModel) {
  mf::Model m = sample();
  m.extra_count = 3;
  const uint32_t model = prepared(m);
  const uint32_t work = guest_r32(model + kModelWork);
  ASSERT_NE(work, 0u);
  // The model's field leads to a word that in turn holds the block's address, so two reads are
  // needed to reach the block.
  EXPECT_TRUE(live(guest_r32(work)));
  // A record takes 36 bytes of working space, so three need 108.
  EXPECT_EQ(block_size(guest_r32(work)), 3u * 36);
  EXPECT_EQ(block_name(guest_r32(work)), "work");
  call_routine(kObj3dFreeModel, {model});
  EXPECT_FALSE(live(guest_r32(work)));
  EXPECT_FALSE(live(model));
  // Without extra records the working field is 0, and release has to cope with that as well.
  const uint32_t plain = prepared(sample());
  call_routine(kObj3dFreeModel, {plain});
  EXPECT_FALSE(live(plain));
}

TEST_F(R3dModelTest, LoadingComposesThePathFromFolderNameAndExtension) {
  files["models/CAR.MDL"] = mf::write(sample());
  // This file exists under its full path so that the last row can tell the difference: cutting at
  // the folder's dot asks for "dir.MDL" and finds nothing, though the wanted file is there.
  files["dir.v2/x.MDL"] = mf::write(sample());
  struct Row {
    std::string folder, name, path;
    bool found;
  } rows[] = {{"models/", "CAR", "models/CAR.MDL", true},
              {"models/", "CAR.FAM", "models/CAR.MDL", true},  // its own extension is dropped
              {"models/", "missing", "models/missing.MDL", false},
              {"dir.v2/", "x", "dir.MDL", false}};              // the first dot is in the folder
  for (const Row& r : rows) {
    write_text(kScratch + 0x300, r.folder);
    call_routine(kObj3dSetModelFolder, {kScratch + 0x300});
    paths.clear();
    const uint32_t model = load(r.name);
    ASSERT_EQ(paths.size(), 1u) << r.name;
    EXPECT_EQ(paths[0], r.path);
    EXPECT_EQ(model != 0, r.found) << r.path;
    if (model != 0) {
      // The vertex table comes directly after the header. A file that was loaded but not prepared
      // would still hold the bare offset here, without the block's address.
      EXPECT_EQ(guest_r32(model + kModelVertices), model + mf::kHeaderBytes) << "prepared";
    }
  }
}

TEST_F(R3dModelTest, FolderIsCutAtFortyAndLongPathsAreNotLoaded) {
  // Five characters more than the folder field holds, so the copy has to be cut.
  const std::string long_folder(45, 'f');
  write_text(kScratch + 0x300, long_folder);
  guest_w8(kModelFolder + 40, 'Z');  // just past the folder
  call_routine(kObj3dSetModelFolder, {kScratch + 0x300});
  EXPECT_EQ(guest_r8(kModelFolder + 39), 'f');
  EXPECT_EQ(guest_r8(kModelFolder + 40), 'Z');  // strncpy wrote 40 characters and no terminator
  paths.clear();
  EXPECT_EQ(load(std::string(36, 'n')), 0u);  // 40 + 36 + 4 + 1 > 80
  // The length is tested before the file is asked for, so a refused path leaves no request behind.
  EXPECT_TRUE(paths.empty());
  write_text(kScratch + 0x300, "m/");
  call_routine(kObj3dSetModelFolder, {kScratch + 0x300});
  // Exactly 80 bytes with the terminator, the longest path that is still accepted; the refused one
  // above needs 81.
  files["m/" + std::string(73, 'n') + ".MDL"] = mf::write(sample());  // 2 + 73 + 4 + 1 = 80
  EXPECT_NE(load(std::string(73, 'n')), 0u);
}

TEST_F(R3dModelTest, LookUpsByNameIgnoreCaseAndStopAtEightCharacters) {
  prepared(sample());
  // Materials, groups and named entries answer with their position in the table, while the vertex
  // and value look-ups answer with the stored number: "Tail" is second in its table but gives 7. A
  // shorter name is no match for a longer one, so "long" fails. "nose" fails as a value because it
  // lives in the other name table.
  struct Row {
    uint32_t entry;
    std::string name;
    int32_t expected;
  } rows[] = {
      {kObj3dFindMaterial, "FACE2", 2},       {kObj3dFindMaterial, "face9", -1},
      {kObj3dFindGroup, "BODY", 0},           {kObj3dFindGroup, "longname", 1},  // 9th character ignored
      {kObj3dFindGroup, "longnameX", 1},      {kObj3dFindGroup, "long", -1},
      {kObj3dFindNamedEntry, "wheel", 0},     {kObj3dFindNamedEntry, "DOORLEFT", 1},
      {kObj3dFindVertex, "Tail", 7},          {kObj3dFindVertex, "wing", -1},
      {kObj3dFindNamedValue, "LIGHT", 123},   {kObj3dFindNamedValue, "nose", -1},
  };
  for (const Row& r : rows) EXPECT_EQ(find(r.entry, r.name), r.expected) << r.name;
  // With no groups at all the search must end at once with -1. Preparing this model also replaces
  // the one the rows above used.
  mf::Model empty = sample();
  empty.groups.clear();
  prepared(empty);
  EXPECT_EQ(find(kObj3dFindGroup, "body"), -1);
}

TEST_F(R3dModelTest, GroupAnswersItsCountAndList) {
  const uint32_t model = prepared(sample());
  // The list address comes back twice, as the return value and through the second output; the
  // first output receives the count.
  const uint32_t list = call_routine(kObj3dGetGroup, {kObj, 0, kModelOut, kModelOut + 4});
  EXPECT_EQ(guest_r32(kModelOut), 3u);
  EXPECT_EQ(guest_r32(kModelOut + 4), list);
  EXPECT_EQ(get_words(list, 3), (std::vector<int32_t>{0, 1, 2}));
  // The polygons' own lists come first in the index list, so a group's list cannot sit at its
  // start.
  EXPECT_GT(list, guest_r32(model + kModelIndexList));
}

// Damage: each row breaks one field of a sound file; the load ends in one logged stop naming the
// file and nothing outside the block is read or written.
TEST_F(R3dModelTest, DamagedFilesAreRefusedNamingTheFile) {
  mf::Layout l;
  const std::vector<uint8_t> good = mf::write(sample(), &l);
  // Overwrites one 32-bit word and keeps the length, so a row breaks a value rather than the
  // file's size. memcpy is used because the byte buffer is not a word array.
  auto set = [](std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  // The index list runs to the end of the file, so this counts its entries. Starting a four-point
  // list at list_end - 2 leaves two entries and must be refused. Entry list_end - 1 is the last
  // group's polygon.
  const uint32_t poly0 = l.polygons, list_end = static_cast<uint32_t>((good.size() - l.index_list) / 4);
  struct Row {
    const char* what;
    // Several values aim at 32-bit arithmetic: 0x40000000 vertices of 12 bytes make 3 * 2^32,
    // which wraps to 0, and a table at 0xFFFFFFF0 ends past 2^32. Others miss by one: with eight
    // points, index 8 is bad, and "Wheel" starting its two displacements at 7 would need vertex 8.
    std::function<void(std::vector<uint8_t>&)> damage;
    // Part of the expected message. It shows that the intended check stopped the load and not an
    // earlier one that happened to dislike the same file.
    const char* reason;
  } rows[] = {
      {"short", [](auto& b) { b.resize(100); }, "shorter than a model header"},
      {"vertex count", [&](auto& b) { set(b, mf::kVertexCount, 0x40000000); }, "vertex table"},
      {"polygon offset", [&](auto& b) { set(b, mf::kPolygons, 0xFFFFFFF0); }, "polygon table"},
      {"material count", [&](auto& b) { set(b, mf::kMaterialCount, 1000); }, "material table"},
      {"group offset", [&](auto& b) { set(b, mf::kGroups, static_cast<uint32_t>(b.size())); }, "polygon groups"},
      {"extra count", [&](auto& b) { set(b, mf::kExtraCount, 0x08000000); }, "extra records"},
      {"index list", [&](auto& b) { set(b, mf::kIndexList, static_cast<uint32_t>(b.size()) + 4); }, "index list"},
      {"point", [&](auto& b) { set(b, l.index_list + 4 * 2, 8); }, "names a point"},
      {"vertex list", [&](auto& b) { set(b, poly0 + 4, list_end - 2); }, "vertex list runs past"},
      {"material", [&](auto& b) { set(b, poly0, 0x00070004); }, "material that does not exist"},
      {"link", [&](auto& b) {
         set(b, poly0, 0x00000804);
         set(b, l.index_list + 16, 6);
       }, "links a polygon"},
      {"texture point", [&](auto& b) { set(b, l.index_list + 4 * l.polygon_texture_position[1], 4000); }, "texture point"},
      {"morph list", [&](auto& b) { set(b, l.morphs + 12, list_end); }, "morph set's list"},
      {"morph displacement", [&](auto& b) { set(b, l.morphs + 16, 7); }, "displacements"},
      {"group polygon", [&](auto& b) { set(b, l.index_list + 4 * (list_end - 1), 6); }, "names a polygon"},
      {"group length", [&](auto& b) { set(b, l.groups + 20, 7); }, "longer than the polygon table"},
      {"named point", [&](auto& b) { set(b, l.names1 + 8, 8); }, "named point"},
      {"names over materials", [&](auto& b) { set(b, mf::kNames2, l.materials); }, "overlap"},
      {"extra records over vertices", [&](auto& b) {
         set(b, mf::kExtraCount, 1);
         set(b, mf::kExtra, l.vertices);
       }, "overlap"},
      {"names in the header", [&](auto& b) { set(b, mf::kNames2, 60); }, "overlap"},
      {"line reaching past its points", [&](auto& b) {
         set(b, poly0, 0x00000002);
         set(b, l.index_list + 8, 9);
       }, "names a point"},
  };
  write_text(kScratch + 0x300, "m/");
  call_routine(kObj3dSetModelFolder, {kScratch + 0x300});
  for (const Row& r : rows) {
    // Starts from the sound bytes again, so damage from one row cannot hide or cause the failure
    // of the next.
    std::vector<uint8_t> bad = good;
    r.damage(bad);
    files["m/BAD.MDL"] = bad;
    const std::string message = fatal_message_of([&] { load("BAD"); });
    EXPECT_NE(message.find("m/BAD.MDL"), std::string::npos) << r.what << ": " << message;
    EXPECT_NE(message.find(r.reason), std::string::npos) << r.what << ": " << message;
  }
  // The unbroken bytes load after all those stops, so the refusals came from the damage and left
  // the loader usable.
  files["m/GOOD.MDL"] = good;
  EXPECT_NE(load("GOOD"), 0u);
  // The preparation is the one check of a model in a block of its own: prepared directly, a
  // damaged model is refused as its load is.
  std::vector<uint8_t> short_model = good;
  short_model.resize(100);
  const uint32_t alone = place_block(short_model);
  const std::string direct = fatal_message_of([&] { call_routine(kObj3dPrepareModel, {alone, 0}); });
  EXPECT_NE(direct.find("shorter than a model header"), std::string::npos) << direct;
  // A model part inside a larger block (no block of its own) is checked by its loader.
  const uint32_t part = place_block(std::vector<uint8_t>(good.size() + 64, 0)) + 32;
  guest_write(part, good.data(), static_cast<uint32_t>(good.size()));
  EXPECT_EQ(r3d_model_damage(part, static_cast<uint32_t>(good.size())), nullptr);
  // Eight bytes less cuts off the last two index entries, which the last lists still use. A
  // non-null answer means damage.
  EXPECT_NE(r3d_model_damage(part, static_cast<uint32_t>(good.size()) - 8), nullptr);
}

}  // namespace

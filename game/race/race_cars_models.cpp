// Every car's models: the car model file (a container of two models and their shape archives)
// loaded and checked, both models prepared and made into objects, the palettes, the mirrored
// track, the named groups, lights, entries and vertices, the car's measured size, and the body
// data file.
#include <algorithm>

#include "game/lib/r3d/r3d_model_check.h"
#include "game/race/race_cars_internal.h"
#include "host/runtime/arith.h"
#include "host/runtime/log.h"

namespace {

constexpr uint32_t kModelsSelf = kCarLoadModel;
constexpr uint32_t kModelsContainerTag = 0x77777777;
constexpr uint32_t kModelsSlots = 4;
// The body data that the car body set-up reads: up to its sound variant word.
constexpr uint32_t kModelsBodyDataBytes = 460;

// The loaded container as the checks need it: its guest address and size bound every address taken
// from it, and its name goes into the stop messages.
struct ModelsFile {
  std::string name;
  uint32_t block = 0;
  uint32_t bytes = 0;
};

// The address an object look-up answers for `name`; a missing one (-1) stops when `needed`.
int32_t models_find(GuestCpuState& c, uint32_t routine, uint32_t object, uint32_t name, const ModelsFile& file,
                    bool needed) {
  // The answer is signed: -1 means not found and is handed back unless the caller needs the name.
  const auto found = x86_i32(call_args(c, routine, kModelsSelf, {object, name}));
  if (found == -1 && needed)
    race_cars_file_stop("car model file", file.name, "lacks the name \"" + race_cars_text(name) + "\"");
  return found;
}

// The palette shape `name` of `archive`: its entry, whose 768 colour bytes must lie in the file.
uint32_t models_palette_entry(GuestCpuState& c, uint32_t archive, uint32_t name, const ModelsFile& file) {
  const uint32_t entry = call_args(c, kShapeFind, kModelsSelf, {archive, name});
  if (!race_cars_inside(file.block, file.bytes, entry, kShapeHeaderBytes + car_model::kPaletteBytes))
    race_cars_file_stop("car model file", file.name,
                        "is damaged: the palette \"" + race_cars_text(name) + "\" runs past its end");
  return entry;
}

// Turns 8-bit colour components into 6-bit ones in place, 255 becoming 63. The type byte is not
// changed, so a second call on the same entry would shift again and make that 63 a 15.
void models_to_6bit(uint32_t entry) {
  if (guest_r8(entry) != car_model::kPaletteType8Bit) return;
  for (uint32_t k = 0; k < car_model::kPaletteBytes; ++k) {
    const uint32_t at = entry + kShapeHeaderBytes + k;
    guest_w8(at, static_cast<uint8_t>(guest_r8(at) >> 2));
  }
}

void models_filter(GuestCpuState& c, uint32_t entry) {
  c.eax = entry;
  call(c, kFeColourFilterPicture, kModelsSelf);
}

// The container's four slots, each inside the file: two models (checked before they are
// prepared) and two shape archives.
void models_check_container(const ModelsFile& file) {
  // The block starts with the tag, then the slot count, then one address per slot from byte 8 on.
  // The size test comes first so that none of these 24 bytes is read from a shorter block.
  const uint32_t base = file.block;
  if (file.bytes < 8 + 4 * kModelsSlots || guest_r32(base) != kModelsContainerTag ||
      guest_r32(base + 4) < kModelsSlots)
    race_cars_file_stop("car model file", file.name, "is damaged: not a container of two models and their art");
  for (uint32_t n = 0; n < kModelsSlots; ++n) {
    // The slot word is used as a guest address, not as an offset from the block.
    const uint32_t item = guest_r32(base + 8 + 4 * n);
    if (!race_cars_inside(base, file.bytes, item, 16))
      race_cars_file_stop("car model file", file.name, "is damaged: slot " + std::to_string(n) + " lies outside it");
    // What is left of the file from the item on, the limit for its own check. A block at 0x1000 of
    // 0x800 bytes with an item at 0x1200 leaves 0x600. The test above keeps this from going below
    // zero.
    const uint32_t rest = base + file.bytes - item;
    // Even slots hold the models, odd slots the shape archives that go with them.
    if (n % 2 == 0) {
      r3d_model_check_or_stop(item, rest, file.name.c_str());
    } else {
      const char* damage = guest_r32(item) == kShapeMagicSHPI ? shape_archive_damage(item, rest) : "no shape magic";
      if (damage != nullptr)
        race_cars_file_stop("car model file", file.name, std::string("is damaged: art of slot ") + std::to_string(n) +
                                                             ": " + damage);
    }
  }
}

// Flips the mirror bit of the model's polygons in place, so it must run once per model: a second
// pass would undo the first.
void models_mirror(uint32_t object) {
  const uint32_t model = guest_r32(object + kObjModel);
  // The smaller of the two counts bounds the walk, so a larger list count in the object cannot
  // lead past the model's polygon table.
  const uint32_t count = std::min(guest_r32(object + kObjListCount), guest_r32(model + kModelPolygonCount));
  const uint32_t polygons = guest_r32(model + kModelPolygons);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t at = polygons + kModelPolygonBytes * k + kPolyFlags;
    guest_w32(at, guest_r32(at) ^ car_model::kMirrorBit);
    guest_loop_tick();
  }
}

}  // namespace

// Expects the car record in eax, with its car number set and the car's value already stored by
// race_choose_cars. The work runs in a fixed order: the file is checked before its models are
// prepared, the objects are made from prepared models, and the groups, size, materials and
// vertices are then looked up in the detailed object.
void car_load_model(GuestCpuState& c) {
  KeepAllButEax keep(c);
  using namespace race_car;
  using namespace car_model;
  const uint32_t car = c.eax;
  const uint32_t n = guest_r32(car + car::kCarNumber);
  // The car number indexes the value table here and the body data table at the end, so it is
  // checked before either is touched.
  if (n >= kCarTableEntries) host_fatal("race: car model of car number %u", n);
  const uint32_t value_at = kRaceCarModels + 4 * n;
  const auto m = x86_i32(guest_r32(value_at));

  // The value's hundreds choose the name: 3 gives name 19, 103 gives name 3 with the prefix, 203
  // gives name 3 without it, and 400 gives name 12. Only the ranges from 100 to 399 write the car
  // record's model field; the others leave it as it was.
  int32_t name_index = m + 16;
  bool prefixed = false;
  if (m >= 100 && m < 200) {
    name_index = m - 100;
    prefixed = true;
    guest_w32(car + car::kCarModel, x86_u32(m - 100));
  } else if (m >= 200 && m < 400) {
    name_index = m - 200;
    guest_w32(car + car::kCarModel, x86_u32(m - 200));
  } else if (m >= 400) {
    name_index = 12;
    // The stored value loses its 400, but `m` keeps it, so the material set-up for values from 200
    // on still runs for this car.
    guest_w32(value_at, x86_u32(m - 400));
  }
  const uint32_t name = guest_r32(kNames + 4 * x86_u32(name_index));

  ModelsFile file;
  {
    // The path lives on the guest stack only within this block, so its text is copied into
    // file.name for later messages.
    RaceCarsPath path = prefixed ? RaceCarsPath(c, {path_entry(kFolderEntry), kPrefix, name, kExtension})
                                 : RaceCarsPath(c, {path_entry(kFolderEntry), name, kExtension});
    file.name = path.text();
    c.eax = path.address();
    c.edx = 0;
    call(c, kContainerLoadFile, kModelsSelf);
  }
  file.block = c.eax;
  if (file.block == 0) race_cars_file_stop("car model file", file.name, "is missing or cannot be read");
  file.bytes = call_args(c, kMemBlockSize, kModelsSelf, {file.block});
  models_check_container(file);
  const auto slot = [&](uint32_t k) { return guest_r32(file.block + 8 + 4 * k); };

  // This address, like the model, archive and palette addresses below, points into the loaded
  // file, so the block must stay loaded as long as the car uses them.
  guest_w32(car + car::kContainer, file.block);
  guest_w32(car + car::kMainModel, slot(0));
  guest_w32(car + car::kMainArchive, slot(1));
  call_args(c, kObj3dPrepareModel, kModelsSelf, {slot(0), 0});

  const uint32_t main_entry = models_palette_entry(c, slot(1), kObjectModelPaletteName, file);
  guest_w32(car + car::kMainPalette, main_entry + kShapeHeaderBytes);
  // The components are reduced to 6 bits before the colour filter runs, the same order that
  // race_build_car_palette keeps for its palette file.
  models_to_6bit(main_entry);
  models_filter(c, main_entry);

  const uint32_t second_entry = models_palette_entry(c, slot(1), kSecondPaletteShape, file);
  // A car with this flag gets no second palette address, and its palette is not reduced to 6 bits.
  // The type 0 and 1 branch of race_build_car_palette skips such cars before it would read the
  // field.
  if ((guest_r8(car + car::kFlags372) & kFlagFurther) == 0) {
    guest_w32(car + car::kSecondPalette, second_entry + kShapeHeaderBytes);
    models_to_6bit(second_entry);
  }
  models_filter(c, second_entry);

  guest_w32(car + car::kSecondModel, slot(2));
  guest_w32(car + car::kSecondArchive, slot(3));
  call_args(c, kObj3dPrepareModel, kModelsSelf, {slot(2), 0});
  // The same palette name is looked up again, now in the second model's archive. This is not the
  // second palette stored above, which comes from the first archive.
  const uint32_t other_entry = models_palette_entry(c, slot(3), kObjectModelPaletteName, file);
  guest_w32(car + car::kSecondPaletteOfModel, other_entry + kShapeHeaderBytes);
  models_to_6bit(other_entry);
  models_filter(c, other_entry);

  // Each row holds three field offsets in the car record: the model to read, where to store the
  // object made from it, and the archive with its textures.
  const uint32_t objects[2][3] = {{car::kMainModel, car::kDetailedObject, car::kMainArchive}, {car::kSecondModel, car::kLowObject, car::kSecondArchive}};
  for (const auto& o : objects) {
    c.eax = guest_r32(car + o[0]);
    c.edx = 0;
    c.ebx = 0;  // no options
    call(c, kObj3dCreate, kModelsSelf);
    const uint32_t object = c.eax;
    guest_w32(car + o[1], object);
    const uint32_t archive = guest_r32(car + o[2]);
    if (archive != 0) {
      c.eax = object;
      c.ebx = archive;
      call_args(c, kObj3dBindTextures, kModelsSelf, {object, archive});
    }
  }
  // Mirroring waits until both objects exist, because it reaches the polygons through the object
  // and uses the object's list count.
  if (guest_r32(kRaceMirroredFlag) != 0) {
    models_mirror(guest_r32(car + car::kDetailedObject));
    models_mirror(guest_r32(car + car::kLowObject));
  }

  const uint32_t object = guest_r32(car + car::kDetailedObject);
  // Each group field heads three words: the index, then two words at +4 and +8 that the group
  // look-up fills.
  const uint32_t group_fields[4] = {car::kGroup1, car::kGroup2, car::kGroup3, car::kGroup4};
  for (uint32_t g = 0; g < 4; ++g) {
    const uint32_t field = car + group_fields[g];
    // A missing group does not stop here; the range test below decides, and it treats an index
    // above 7 like a missing one.
    const int32_t index = models_find(c, kObj3dFindGroup, object, kGroupNames[g], file, false);
    guest_w32(field, x86_u32(index));
    if (index >= 0 && index <= 7) {
      call_args(c, kObj3dGetGroup, kModelsSelf, {object, x86_u32(index), field + 4, field + 8});
    } else if (g < 2) {
      // The car renderer draws groups 1 and 2 of every car: without them it has nothing to draw.
      race_cars_file_stop("car model file", file.name, "lacks the group \"" + race_cars_text(kGroupNames[g]) + "\"");
    } else {
      // Groups 3 and 4 are optional. The marker and a zero at +4 replace what the look-up
      // answered; the word at +8 is not written.
      guest_w32(field, x86_u32(kGroupMissing));
      guest_w32(field + 4, 0);
    }
  }

  // Measuring reads the main model and the detailed object from the car record, so both fields
  // must be filled by now.
  c.eax = car;
  call(c, kCarMeasureModel, kModelsSelf);

  // Holds for values from 200 on, the police car's 400 included. Cars below that keep these fields
  // unset, and their files need not have the named materials.
  if (m >= 200) {
    guest_w32(car + car::kFrontMaterial, x86_u32(models_find(c, kObj3dFindMaterial, object, kLightName1, file, true)));
    guest_w32(car + car::kRearMaterial, x86_u32(models_find(c, kObj3dFindMaterial, object, kLightName2, file, true)));
    for (uint32_t k = 0; k < 4; ++k) {
      const auto index = x86_u32(models_find(c, kObj3dFindMaterial, object, guest_r32(kLightNames + 4 * k), file, true));
      // The index found selects a material record in the object's table, and that record's image
      // is copied into the car.
      const uint32_t record = guest_r32(object + kObjMaterials) + kObjMatBytes * index;
      guest_w32(car + car::kWheelImages + 4 * k, guest_r32(record + kObjMatImage));
    }
    // Offset 12 is the fourth image, index 3; the same 3 is noted below for both materials. All
    // four images are read before either material is given a new one.
    const uint32_t colour = guest_r32(car + car::kWheelImages + 12);
    call_args(c, kObj3dSetMaterialImage, kModelsSelf, {object, guest_r32(car + car::kFrontMaterial), colour});
    guest_w32(car + car::kFrontImage, 3);
    call_args(c, kObj3dSetMaterialImage, kModelsSelf, {object, guest_r32(car + car::kRearMaterial), colour});
    guest_w32(car + car::kRearImage, 3);
  }

  // Only the local player's car needs these names, so another car's file may lack them without a
  // stop.
  if (race_cars_local_car() == car) {
    guest_w32(car + car::kFrontPartA, x86_u32(models_find(c, kObj3dFindNamedEntry, object, kEntryName1, file, true)));
    guest_w32(car + car::kFrontPartB, x86_u32(models_find(c, kObj3dFindNamedEntry, object, kEntryName2, file, true)));
    guest_w32(car + car::kReferenceVertex, x86_u32(models_find(c, kObj3dFindVertex, object, kVertexName, file, true)));
    for (uint32_t k = 0; k < 4; ++k) {
      // A named value may be -1 itself: it is kept as found.
      guest_w32(car + car::kNamedValues + 4 * k,
                x86_u32(models_find(c, kObj3dFindNamedValue, object, guest_r32(kValueNames + 4 * k), file, false)));
      for (uint32_t l = 0; l < 2; ++l) {
        // Names and results share one layout, two vertices for each value: k = 2 and l = 1 read
        // name 5 and fill byte 20 of the car's table.
        const uint32_t vertex_name = guest_r32(kValueVertexNames + 4 * (2 * k + l));
        guest_w32(car + car::kNamedValueVertices + 8 * k + 4 * l,
                  x86_u32(models_find(c, kObj3dFindVertex, object, vertex_name, file, true)));
      }
    }
  }

  // With the flag set, the car's body data table entry is left as it stands.
  if (guest_r32(kBodyDataOverrideFlag) == 0) {
    // The prefix is not used here, so the values 103 and 203 share one body data file.
    RaceCarsPath body(c, {path_entry(kFolderEntry), name, kBodyExtension});
    const uint32_t block = call_args(c, kFileTryLoadPacked, kModelsSelf, {body.address(), 0});
    if (block == 0) race_cars_file_stop("body data file", body.text(), "is missing or cannot be read");
    const uint32_t size = call_args(c, kMemBlockSize, kModelsSelf, {block});
    if (size < kModelsBodyDataBytes)
      race_cars_file_stop("body data file", body.text(),
                          "is damaged: " + std::to_string(size) + " bytes, at least " +
                              std::to_string(kModelsBodyDataBytes) + " expected");
    // The block enters the table only after the size test, so a short file is never left there.
    guest_w32(kCarBodyDataTable + 4 * n, block);
  }
  guest_w32(kViewNearDepth, 30);  // the 3D library's setting the car models set
  ret(c);
}

// Takes the car record in eax and sizes the car by the box around its vertices.
void car_measure_model(GuestCpuState& c) {
  KeepAllButEax keep(c);
  using namespace race_car;
  const uint32_t car = c.eax;
  const uint32_t model = guest_r32(car + car::kMainModel);
  const uint32_t object = guest_r32(car + car::kDetailedObject);
  // The count the car measures is the model's word +20; the object holds no more vertices than
  // the model's own count, so the walk stops there.
  const uint32_t count = std::min(guest_r32(model + 20), guest_r32(model + kModelVertexCount));
  const uint32_t vertices = guest_r32(object + kObjVertices);
  // The box starts at the origin and so always includes it: vertices from 10 to 30 on an axis
  // measure 30, not 20.
  int32_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (uint32_t k = 0; k < count; ++k) {
    for (uint32_t a = 0; a < 3; ++a) {
      // A vertex is three signed words of 4 bytes, 12 bytes in all.
      const int32_t v = guest_rs32(vertices + 12 * k + 4 * a);
      lo[a] = std::min(lo[a], v);
      hi[a] = std::max(hi[a], v);
    }
    guest_loop_tick();
  }
  // The difference is formed unsigned and shifted by 9: a box from -10 to 30 gives 40 << 9 =
  // 20480. A difference of 2^23 or more loses its top bits.
  const auto extent = [&](uint32_t a) { return (x86_u32(hi[a]) - x86_u32(lo[a])) << 9; };
  guest_w32(car + car::kMeasuredHeight, extent(1));
  guest_w32(car + car::kMeasuredWidth, extent(0));
  guest_w32(car + car::kMeasuredLength, extent(2));
  ret(c);
}

// The track-side object models and the race scene objects: each model sub-container of the track
// art turned into a record of the object model table (model data prepared in place, palette in
// 6-bit colours through the race's colour filter, the archive registered for remapping, the 3D
// object created with its textures, polygons turned on a mirrored track), and the effects buffer,
// the empty table and the tyre-mark ring at race start, freed again at race end.
//
// The table holds kTrackObjectModelCount records: a model container with more models is refused
// with one logged stop naming the art file, as is a model whose data, archive or palette is not
// sound inside the file (checked again after the model's preparation, which writes in place). At
// race end a per-car block that is already 0 is skipped instead of
// being handed to the memory manager.
#include <string>

#include "game/scene/scene_race.h"
#include "game/scene/scene_race_internal.h"
#include "game/scene/scene_race_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"


namespace {

constexpr uint32_t kModelsPaletteBytes = 768;
constexpr uint32_t kModelsPaletteColours = 16;  // the colours' offset from the palette shape
constexpr uint8_t kModelsPalette8Bit = 0x24;    // '$': 8-bit components
constexpr uint32_t kModelsPolygonBytes = 12;
constexpr uint32_t kModelsCarSlots = 9;         // the per-car model buffer table

uint32_t models_record(uint32_t n) { return kTrackObjectModels + kTrackObjectModelBytes * n; }

}  // namespace

void load_object_model(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kLoadObjectModel;
  const uint32_t sub = c.eax, n = c.edx;
  const scene_race::ArtBounds b = scene_race::art_bounds_of(c, sub, self);
  if (n >= kTrackObjectModelCount)
    scene_race::refuse_art_file(b.name, "it holds more than %u object models", kTrackObjectModelCount);
  // The model's sub-container: entry 0 the model data, entry 1 the shape archive, inside the file.
  if (sub < b.start + 8 || static_cast<uint64_t>(sub) + 8 > b.end || guest_r32(sub - 8) != kContainerTag ||
      guest_r32(sub - 4) == 0 || guest_r32(sub - 4) == 0xFFFFFFFFu)
    scene_race::refuse_art_file(b.name, "object model %u is not a container of model data and shapes", n);
  const uint32_t model = guest_r32(sub), archive = guest_r32(sub + 4);
  if (model == 0 || model < b.start || model >= b.end) scene_race::refuse_art_file(b.name, "object model %u has no model data", n);
  r3d_model_check_or_stop(model, b.end - model, b.name.c_str());
  const auto check_archive = [&] {
    if (archive == 0 || archive < b.start || archive >= b.end)
      scene_race::refuse_art_file(b.name, "object model %u has no shape archive", n);
    if (const char* damage = shape_archive_damage(archive, b.end - archive))
      scene_race::refuse_art_file(b.name, "the shapes of object model %u: %s", n, damage);
  };
  check_archive();
  const uint32_t rec = models_record(n);
  // 1, 2. The model data prepared in place; the archive.
  c.eax = model;
  c.edx = 0;
  call_args(c, kObj3dPrepareModel, self, {model, 0});
  guest_w32(rec + kTomModel, model);
  guest_w32(rec + kTomArchive, archive);
  check_archive();  // again: the preparation writes the model's tables, which may hold the shapes
  // 3, 4. The palette, in 6-bit components.
  uint32_t shape = call_args(c, kShapeFind, self, {archive, kObjectModelPaletteName});
  if (static_cast<uint64_t>(shape) + kModelsPaletteColours + kModelsPaletteBytes > b.end)
    scene_race::refuse_art_file(b.name, "the palette of object model %u runs past the file", n);
  const uint32_t palette = shape + kModelsPaletteColours;
  // The colours turned in place must leave the shape directory and the model's header alone.
  const uint64_t directory_end = uint64_t{archive} + 16 + 8ull * guest_r32(archive + 8);
  const auto overlaps = [&](uint64_t from, uint64_t to) { return palette < to && from < uint64_t{palette} + kModelsPaletteBytes; };
  if (overlaps(archive, directory_end) || overlaps(model, uint64_t{model} + kModelHeaderBytes))
    scene_race::refuse_art_file(b.name, "the palette of object model %u overlaps its shape directory or model", n);
  guest_w32(rec + kTomPalette, palette);
  shape = call_args(c, kShapeFind, self, {archive, kObjectModelPaletteName});
  if (guest_r8(shape) == kModelsPalette8Bit) {
    for (uint32_t i = 0; i < kModelsPaletteBytes; ++i) guest_w8(palette + i, static_cast<uint8_t>(guest_r8(palette + i) >> 2));
  }
  // 5, 6. The race's colour filter; the archive remapped to the race palette.
  scene_race::race_call(c, kFeColourFilterApply, self, 0, 256, palette, 250);
  scene_race::race_call(c, kFeRemapListAdd, self, archive, palette, 0);
  // 7, 8. The 3D object and its textures.
  const uint32_t object = scene_race::race_call(c, kObj3dCreate, self, model, 0, 0);
  guest_w32(rec + kTomObject, object);
  if (archive != 0) {
    c.eax = object;
    c.edx = archive;
    call_args(c, kObj3dBindTextures, self, {object, archive});
  }
  // 9. On a mirrored track every polygon faces the other way.
  if (guest_r32(kMirroredTrack) != 0) {
    const uint32_t polygons = guest_r32(model + kModelPolygons);
    const uint32_t count = guest_r32(object + kObjListCount);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t p = polygons + kModelsPolygonBytes * i;
      guest_w16(p, static_cast<uint16_t>(guest_r16(p) ^ kPolygonFacingFlag));
      guest_loop_tick();
    }
  }
  ret(c);
}

void scene_race_objects_init(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  constexpr uint32_t self = kSceneRaceObjectsInit;
  const uint32_t buffer = call_args(c, kMemAlloc, self, {kEffectsBlockName, kEffectsBufferBytes, 0});
  guest_w32(kEffectsBuffer, buffer);
  for (uint32_t n = 0; n < kTrackObjectModelCount; ++n) guest_w32(models_record(n) + kTomArchive, 0);
  call(c, kSceneResetSkidMarks, self);
  ret(c);
}

void scene_free_object_models(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  for (uint32_t n = 0; n < kTrackObjectModelCount; ++n) {
    const uint32_t rec = models_record(n);
    if (guest_r32(rec + kTomArchive) != 0) call_args(c, kObj3dDestroy, kSceneFreeObjectModels, {guest_r32(rec + kTomObject)});
  }
  ret(c);
}

void scene_race_objects_free(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  constexpr uint32_t self = kSceneRaceObjectsFree;
  call_args(c, kMemFree, self, {guest_r32(kEffectsBuffer)});
  call(c, kSceneFreeObjectModels, self);
  const uint32_t cars = guest_r32(kCarsInRace);
  for (uint32_t i = 0; i < cars && i < kModelsCarSlots; ++i) {
    const uint32_t slot = kCarBodyDataTable + 4 * i;
    if (guest_r32(slot) != 0) call_args(c, kMemFree, self, {guest_r32(slot)});
    guest_w32(slot, 0);
  }
  if (guest_r32(kCarPaletteFile) != 0) {
    call_args(c, kMemFree, self, {guest_r32(kCarPaletteFile)});
    guest_w32(kCarPaletteFile, 0);
  }
  ret(c);
}

// Damage checks of stored models. A stored model's table fields are byte offsets from its start
// and its polygons' lists are entry numbers in the index list, which runs to the end of the block.
#include "game/lib/r3d/r3d_model_check.h"

#include <cstdio>
#include <cstring>

#include "game/lib/r3d/r3d.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"

namespace {

// Decides whether a stored model can be followed without leaving its block, and answers the first
// problem found as text. r3d_model_damage tests the size, then the extent of the tables, then the
// records of polygons, morph sets and groups, and last whether tables overlap. The record checks
// also measure how far the texture points and the index list are really used, and the overlap test
// needs those two ends, so it comes after them. It has to run before obj3d_prepare_model, which
// turns the offsets read here into addresses. A ring of file names supplies the model's name for
// messages.
struct Stored {
  uint32_t base;
  uint64_t size;
  uint32_t field(uint32_t offset) const { return guest_r32(base + offset); }
  // A table of `count` records of `bytes` each at the offset held in `field_offset`.
  bool table_fits(uint32_t field_offset, uint32_t count, uint32_t bytes) const {
    // Summed in 64 bits: offset 0xFFFFFFF0 with two 12-byte records gives 0x100000008, where 32
    // bits would wrap to 8 and seem to fit.
    return uint64_t{field(field_offset)} + uint64_t{count} * bytes <= size;
  }
};

struct IndexList {
  uint32_t address;
  uint64_t entries;
  // Mutable because the record checks hold the list by const reference. No length for the list is
  // read from the header, so this mark serves as its end in the overlap test.
  mutable uint64_t used = 0;  // entries up to the last one any record reaches
  // With 10 entries, position 8 takes a count of 2 and raises `used` to 10; a count of 3 fails. An
  // empty range at position 10 passes and leaves `used` alone.
  bool range_fits(uint32_t position, uint64_t count) const {
    if (uint64_t{position} + count > entries) return false;
    if (count != 0 && uint64_t{position} + count > used) used = uint64_t{position} + count;
    return true;
  }
  // Does no range test of its own: callers pass the position through range_fits first.
  uint32_t at(uint32_t position) const { return guest_r32(address + 4 * position); }
};

// Byte range [start, end) of the file a table takes.
struct Extent {
  uint64_t start, end;
  const char* what;
};

// Expects the polygon table itself to have been found inside the block. Raises `texture_end` to
// the end of the furthest texture point a polygon names.
const char* check_polygons(const Stored& m, const IndexList& list, uint64_t& texture_end) {
  const uint32_t vertices = m.field(kModelVertexCount), polygons = m.field(kModelPolygonCount);
  const uint32_t materials = m.field(kModelMaterialCount);
  const uint32_t table = m.base + m.field(kModelPolygons);
  const uint32_t coords = m.field(kModelTexCoords);
  for (uint32_t p = 0; p < polygons; ++p) {
    const uint32_t record = table + kModelPolygonBytes * p;
    const uint32_t flags = guest_r32(record + kPolyFlags), position = guest_r32(record + kPolyVertexList);
    const uint32_t count = flags & kPolyCountMask;
    const bool linked = (flags & kPolyLinked) != 0;
    // The material number is bits 16 to 23 of the flags: 0x00050000 names material 5, which needs
    // at least six materials. With no materials, a model can have no polygons.
    if (((flags >> 16) & 255u) >= materials) return "a polygon names a material that does not exist";
    // The depth key reads two vertex indices and the facing test three, whatever the count.
    const uint32_t least = (flags & (kPolyNoFacing | kPolyNoFacing2)) != 0 ? 2 : 3;
    // The larger of the two, so a one-point polygon with a facing test is checked for three
    // entries and a five-point one for five.
    const uint32_t read = count > least ? count : least;
    // A linked polygon keeps one more entry straight after its `count` vertices; `read` is never
    // below `count`, so one extra entry covers it.
    if (!list.range_fits(position, uint64_t{read} + (linked ? 1 : 0)))
      return "a polygon's vertex list runs past the end of the file";
    // Every index those reads reach must name a point.
    for (uint32_t i = 0; i < read; ++i) {
      if (list.at(position + i) >= vertices) return "a polygon names a point that does not exist";
    }
    // The link is found at `count`, not at `read`. With two vertices and a facing test, entry 2 is
    // both the third vertex index and the link, and has to pass both tests.
    if (linked && list.at(position + count) >= polygons) return "a polygon links a polygon that does not exist";
    if ((flags & kPolyTextured) != 0 && count >= 3) {
      const uint32_t texture = guest_r32(record + kPolyTextureList);
      if (!list.range_fits(texture, count)) return "a polygon's texture list runs past the end of the file";
      for (uint32_t i = 0; i < count; ++i) {
        // One past the last byte of the point, counted from the model's start and in 64 bits,
        // since the index comes straight from the file.
        const uint64_t end = uint64_t{coords} + uint64_t{list.at(texture + i)} * kTexturePointBytes + kTexturePointBytes;
        if (end > m.size) return "a polygon names a texture point outside the file";
        if (end > texture_end) texture_end = end;
      }
    }
  }
  return nullptr;
}

// A morph set pairs listed vertices with displacements, and the displacements are themselves
// `count` consecutive records of the vertex table, from `first` on.
const char* check_morphs(const Stored& m, const IndexList& list) {
  const uint32_t vertices = m.field(kModelVertexCount);
  const uint32_t table = m.base + m.field(kModelMorphs);
  for (uint32_t s = 0; s < m.field(kModelMorphCount); ++s) {
    const uint32_t record = table + kMorphBytes * s;
    const uint32_t count = guest_r32(record + kMorphCount), position = guest_r32(record + kMorphList);
    const uint32_t first = guest_r32(record + kMorphFirst);
    if (!list.range_fits(position, count)) return "a morph set's list runs past the end of the file";
    // With 100 vertices, first 90 and count 10 just fit; first 91 does not.
    if (uint64_t{first} + count > vertices) return "a morph set's displacements lie outside the vertex table";
    for (uint32_t i = 0; i < count; ++i) {
      if (list.at(position + i) >= vertices) return "a morph set names a point that does not exist";
    }
  }
  return nullptr;
}

const char* check_groups(const Stored& m, const IndexList& list) {
  const uint32_t polygons = m.field(kModelPolygonCount);
  const uint32_t table = m.base + m.field(kModelGroups);
  for (uint32_t g = 0; g < m.field(kModelGroupCount); ++g) {
    const uint32_t record = table + kGroupBytes * g;
    const uint32_t position = guest_r32(record + kGroupList), count = guest_r32(record + kGroupCount);
    // obj3d_create gives an instance's polygon list one entry per polygon, so a longer group,
    // possible only with repeats, would not fit there.
    if (count > polygons) return "a polygon group is longer than the polygon table";
    if (!list.range_fits(position, count)) return "a polygon group runs past the end of the file";
    for (uint32_t i = 0; i < count; ++i) {
      if (list.at(position + i) >= polygons) return "a polygon group names a polygon that does not exist";
    }
  }
  return nullptr;
}

// An entry with an empty name is free.
struct NameEntry {
  uint32_t model;
  char name[80];
};
constexpr uint32_t kNameCapacity = 64;
NameEntry g_names[kNameCapacity];
// Slot the next name goes into; once the table has gone round, it holds the oldest name.
uint32_t g_name_next = 0;

}  // namespace

const char* r3d_model_damage(uint32_t model, uint32_t size) {
  // Comes first because the reads below need the whole header to be there.
  if (size < kModelHeaderBytes) return "the file is shorter than a model header";
  const Stored m{model, size};
  const uint32_t vertices = m.field(kModelVertexCount), polygons = m.field(kModelPolygonCount);
  if (!m.table_fits(kModelVertices, vertices, kVec3Bytes)) return "the vertex table lies outside the file";
  // A count of 0 tests only the start; the end of the texture points is found from the polygons
  // that use them.
  if (!m.table_fits(kModelTexCoords, 0, 1)) return "the texture point table lies outside the file";
  if (!m.table_fits(kModelPolygons, polygons, kModelPolygonBytes)) return "the polygon table lies outside the file";
  if (!m.table_fits(kModelMaterials, m.field(kModelMaterialCount), kMaterialBytes))
    return "the material table lies outside the file";
  if (!m.table_fits(kModelMorphs, m.field(kModelMorphCount), kMorphBytes)) return "the morph sets lie outside the file";
  if (!m.table_fits(kModelGroups, m.field(kModelGroupCount), kGroupBytes))
    return "the polygon groups lie outside the file";
  if (!m.table_fits(kModelNames1, m.field(kModelNames1Count), kNamedValueBytes))
    return "the first name table lies outside the file";
  if (!m.table_fits(kModelNames2, m.field(kModelNames2Count), kNamedValueBytes))
    return "the second name table lies outside the file";
  if (!m.table_fits(kModelExtra, m.field(kModelExtraCount), kExtraRecordBytes))
    return "the extra records lie outside the file";
  if (!m.table_fits(kModelIndexList, 0, 1)) return "the index list lies outside the file";
  // The test above keeps the offset within the size, so the subtraction cannot wrap. A tail of
  // under 4 bytes is dropped: 10 bytes give 2 entries.
  const IndexList list{model + m.field(kModelIndexList), (m.size - m.field(kModelIndexList)) / 4};
  const uint32_t names = model + m.field(kModelNames1);
  for (uint32_t i = 0; i < m.field(kModelNames1Count); ++i) {
    if (guest_r32(names + kNamedValueBytes * i + kNamedValue) >= vertices)
      return "a named point does not exist";
  }
  // Starts at the table's own offset, so a model without textured polygons gets an empty extent.
  uint64_t texture_end = m.field(kModelTexCoords);
  if (const char* why = check_polygons(m, list, texture_end)) return why;
  if (const char* why = check_morphs(m, list)) return why;
  if (const char* why = check_groups(m, list)) return why;
  // Preparation rewrites the header and the polygons' list fields, and drawing rewrites polygon
  // flags and (through morph sets) vertices: no table may share bytes with another, so what was
  // checked stays as it was checked.
  auto table = [&](uint32_t field, uint32_t count, uint32_t bytes, const char* what) {
    return Extent{m.field(field), m.field(field) + uint64_t{count} * bytes, what};
  };
  Extent extents[] = {
      {0, kModelHeaderBytes, "header"},
      table(kModelVertices, vertices, kVec3Bytes, "vertex table"),
      {m.field(kModelTexCoords), texture_end, "texture points"},
      table(kModelPolygons, polygons, kModelPolygonBytes, "polygon table"),
      table(kModelMaterials, m.field(kModelMaterialCount), kMaterialBytes, "materials"),
      table(kModelMorphs, m.field(kModelMorphCount), kMorphBytes, "morph sets"),
      table(kModelGroups, m.field(kModelGroupCount), kGroupBytes, "polygon groups"),
      table(kModelNames1, m.field(kModelNames1Count), kNamedValueBytes, "first name table"),
      table(kModelNames2, m.field(kModelNames2Count), kNamedValueBytes, "second name table"),
      table(kModelExtra, m.field(kModelExtraCount), kExtraRecordBytes, "extra records"),
      {m.field(kModelIndexList), m.field(kModelIndexList) + 4 * list.used, "index list"},
  };
  for (const Extent& a : extents) {
    for (const Extent& b : extents) {
      // Comparing addresses takes each pair once and never a table with itself. Empty extents are
      // passed over, and ends are exclusive, so [0, 64) and [64, 100) may touch.
      if (&a < &b && a.start < a.end && b.start < b.end && a.start < b.end && b.start < a.end)
        return "two tables of the file overlap";
    }
  }
  return nullptr;
}

void r3d_model_check_or_stop(uint32_t model, uint32_t size, const char* name) {
  const char* why = r3d_model_damage(model, size);
  if (why == nullptr) return;
  char label[96];
  if (name != nullptr && name[0] != 0) {
    std::snprintf(label, sizeof label, "%s", name);
  } else {
    std::snprintf(label, sizeof label, "at %08X", model);
  }
  host_fatal("r3d: damaged model %s: %s", label, why);
}

// Free entries have model 0, so the name test keeps a query for 0 from matching them. The pointer
// leads into the table and its text changes when the slot is reused.
const char* r3d_model_name(uint32_t model) {
  for (const NameEntry& e : g_names) {
    if (e.model == model && e.name[0] != 0) return e.name;
  }
  return "";
}

void r3d_model_name_set(uint32_t model, const char* name) {
  // Dropping the old entry first keeps a model to one name.
  r3d_model_name_forget(model);
  NameEntry& e = g_names[g_name_next];
  g_name_next = (g_name_next + 1) % kNameCapacity;
  e.model = model;
  // Names of 80 characters or more are cut to 79 and the ending zero.
  std::snprintf(e.name, sizeof e.name, "%s", name);
}

// Called on release, so that a later block at the same address does not report the old name.
void r3d_model_name_forget(uint32_t model) {
  for (NameEntry& e : g_names) {
    if (e.model == model) e = NameEntry{};
  }
}

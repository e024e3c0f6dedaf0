/*
 * Turns a model description into the bytes of a model file. write first gathers the index list in
 * memory, since the polygon, morph and group records hold positions in it, then appends the tables
 * and the list behind a reserved header. Each table's offset is noted in a Layout as it is
 * reached, and the header is patched from those at the end. cube supplies a small model to write.
 */
#include "tests/kit/data/model_file_writer.h"

#include <cstring>

namespace model_file {
namespace {

// A growing little-endian buffer: u32 and name append, while put_u32 overwrites four bytes that
// must already exist.
struct Out {
  std::vector<uint8_t> bytes;
  uint32_t at() const { return static_cast<uint32_t>(bytes.size()); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Takes exactly width bytes: longer names are cut, shorter ones filled with zeros, and a name of
  // full width has no terminator.
  void name(const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  void put_u32(uint32_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

}  // namespace

std::vector<uint8_t> write(const Model& m, Layout* layout) {
  Out out;
  // Reserves the header so that table offsets count from the start of the file. Fields not patched
  // below, such as kInstances and kWork, stay zero.
  out.bytes.assign(kHeaderBytes, 0);
  Layout l{};

  // The index list: per polygon its vertex indices, then its link when linked, then its texture
  // indices; then every morph set's and group's indices.
  std::vector<uint32_t> list;
  for (const Polygon& p : m.polygons) {
    l.polygon_vertex_position.push_back(static_cast<uint32_t>(list.size()));
    list.insert(list.end(), p.vertices.begin(), p.vertices.end());
    // The link sits right after the vertices. A first polygon with 4 vertices, a link and 4
    // texture indices has its vertices at 0, link at 4 and textures at 5; the next polygon starts
    // at 9.
    if (p.link >= 0) list.push_back(static_cast<uint32_t>(p.link));
    l.polygon_texture_position.push_back(p.textures.empty() ? 0 : static_cast<uint32_t>(list.size()));
    list.insert(list.end(), p.textures.begin(), p.textures.end());
  }
  std::vector<uint32_t> morph_position, group_position;
  for (const MorphSet& s : m.morphs) {
    morph_position.push_back(static_cast<uint32_t>(list.size()));
    list.insert(list.end(), s.vertices.begin(), s.vertices.end());
  }
  for (const Group& g : m.groups) {
    group_position.push_back(static_cast<uint32_t>(list.size()));
    list.insert(list.end(), g.polygons.begin(), g.polygons.end());
  }

  l.vertices = out.at();
  for (const Vertex& v : m.vertices) {
    out.u32(static_cast<uint32_t>(v.x));
    out.u32(static_cast<uint32_t>(v.y));
    out.u32(static_cast<uint32_t>(v.z));
  }
  l.texture_points = out.at();
  for (const TexturePoint& t : m.texture_points) {
    out.u32(static_cast<uint32_t>(t.u));
    out.u32(static_cast<uint32_t>(t.v));
  }
  l.polygons = out.at();
  for (size_t i = 0; i < m.polygons.size(); ++i) {
    const Polygon& p = m.polygons[i];
    // Clears the count, link and material bits of the given flags and sets them from the other
    // fields, so these win. Four vertices, material 2 and no link give 0x00020004. Only three bits
    // hold the count, so a polygon can have at most 7 vertices.
    uint32_t flags = (p.flags & ~0x00FF0807u) | static_cast<uint32_t>(p.vertices.size() & 7u) |
                     (p.material & 255u) << 16 | (p.link >= 0 ? 0x800u : 0u);
    out.u32(flags);
    out.u32(l.polygon_vertex_position[i]);
    out.u32(l.polygon_texture_position[i]);
  }
  l.materials = out.at();
  for (const Material& mat : m.materials) {
    out.name(mat.name, 8);
    out.name(mat.texture, 4);
    out.u32(mat.colour);
    out.u32(0);
  }
  l.morphs = out.at();
  for (size_t i = 0; i < m.morphs.size(); ++i) {
    out.name(m.morphs[i].name, 8);
    out.u32(static_cast<uint32_t>(m.morphs[i].vertices.size()));
    out.u32(morph_position[i]);
    out.u32(m.morphs[i].first_displacement);
  }
  l.groups = out.at();
  for (size_t i = 0; i < m.groups.size(); ++i) {
    out.name(m.groups[i].name, 8);
    out.u32(0);
    out.u32(0);
    out.u32(group_position[i]);
    out.u32(static_cast<uint32_t>(m.groups[i].polygons.size()));
    out.u32(0);
  }
  l.names1 = out.at();
  for (const Named& n : m.names1) {
    out.name(n.name, 8);
    out.u32(static_cast<uint32_t>(n.value));
  }
  l.names2 = out.at();
  for (const Named& n : m.names2) {
    out.name(n.name, 8);
    out.u32(static_cast<uint32_t>(n.value));
  }
  // An empty table still gets an offset, equal to the start of what follows. For the cube, the
  // morph sets, groups, name tables, extra records and index list all start at 432.
  l.extra = out.at();
  out.bytes.resize(out.bytes.size() + 36 * size_t{m.extra_count}, 0);
  l.index_list = out.at();
  for (uint32_t v : list) out.u32(v);

  out.put_u32(kVertexCount, static_cast<uint32_t>(m.vertices.size()));
  out.put_u32(kVertices, l.vertices);
  out.put_u32(kTexturePoints, l.texture_points);
  out.put_u32(kPolygonCount, static_cast<uint32_t>(m.polygons.size()));
  out.put_u32(kPolygons, l.polygons);
  out.put_u32(kMaterialCount, static_cast<uint32_t>(m.materials.size()));
  out.put_u32(kMaterials, l.materials);
  out.put_u32(kMorphCount, static_cast<uint32_t>(m.morphs.size()));
  out.put_u32(kMorphs, l.morphs);
  out.put_u32(kGroupCount, static_cast<uint32_t>(m.groups.size()));
  out.put_u32(kGroups, l.groups);
  out.put_u32(kIndexList, l.index_list);
  out.put_u32(kNames1Count, static_cast<uint32_t>(m.names1.size()));
  out.put_u32(kNames1, l.names1);
  out.put_u32(kNames2Count, static_cast<uint32_t>(m.names2.size()));
  out.put_u32(kNames2, l.names2);
  out.put_u32(kExtraCount, m.extra_count);
  out.put_u32(kExtra, l.extra);
  if (layout != nullptr) *layout = l;
  return out.bytes;
}

Model cube(int32_t h) {
  Model m;
  // Bits 0, 1 and 2 of the index choose the sign of x, y and z: vertex 5 is (h, -h, h).
  for (int i = 0; i < 8; ++i) m.vertices.push_back({i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
  m.texture_points = {{0, 0}, {15, 0}, {15, 15}, {0, 15}};
  // Each face listed counter-clockwise seen from outside (x right, y up).
  const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (uint32_t f = 0; f < 6; ++f) {
    Polygon p{};
    p.vertices.assign(faces[f], faces[f] + 4);
    // Face f uses material f, so the material pushed below must stay in step with the polygon.
    // Texture indices are left empty, so the four texture points are written but no face refers to
    // them.
    p.material = f;
    m.polygons.push_back(p);
    m.materials.push_back({"face" + std::to_string(f), "t" + std::to_string(f), 0x102030u * (f + 1)});
  }
  return m;
}

}  // namespace model_file

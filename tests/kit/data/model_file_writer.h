#pragma once
// Writer of the game's 3D model files: a 112-byte header whose table fields hold byte offsets
// from the start of the file, the tables (vertices, texture points, polygons, materials, morph
// sets, polygon groups, two name tables, extra records) and the index list, which the polygons,
// morph sets and groups point into by entry number and which runs to the end of the file.
#include <cstdint>
#include <string>
#include <vector>

namespace model_file {

struct Vertex {
  int32_t x, y, z;
};
struct TexturePoint {
  int32_t u, v;
};
struct Polygon {
  uint32_t flags;                  // the vertex count (bits 0..2) is taken from `vertices`
  std::vector<uint32_t> vertices;  // vertex indices
  std::vector<uint32_t> textures;  // texture point indices (empty: the list points at entry 0)
  int32_t link = -1;               // index of the linked polygon (sets flag 0x800), or -1
  uint32_t material = 0;           // bits 16..23
};
struct Material {
  std::string name;          // up to 8 characters
  std::string texture;       // up to 4 characters
  uint32_t colour = 0;       // 0x00RRGGBB
};
struct MorphSet {
  std::string name;
  std::vector<uint32_t> vertices;  // vertex indices moved
  uint32_t first_displacement = 0; // vertex table index of the first displacement
};
struct Group {
  std::string name;
  std::vector<uint32_t> polygons;
};
struct Named {
  std::string name;
  int32_t value;
};

struct Model {
  std::vector<Vertex> vertices;
  std::vector<TexturePoint> texture_points;
  std::vector<Polygon> polygons;
  std::vector<Material> materials;
  std::vector<MorphSet> morphs;
  std::vector<Group> groups;
  std::vector<Named> names1;  // values are vertex indices
  std::vector<Named> names2;
  uint32_t extra_count = 0;
};

// Where the writer put each table (byte offsets in the file), for tests that damage a file.
struct Layout {
  uint32_t vertices, texture_points, polygons, materials, morphs, groups, names1, names2, extra;
  uint32_t index_list;
  std::vector<uint32_t> polygon_vertex_position;  // entry numbers in the index list
  std::vector<uint32_t> polygon_texture_position;
};

// Header field offsets.
constexpr uint32_t kInstances = 12, kVertexCount = 16, kVertices = 24, kTexturePoints = 32;
constexpr uint32_t kPolygonCount = 36, kPolygons = 40, kMaterialCount = 56, kMaterials = 60;
constexpr uint32_t kMorphCount = 64, kMorphs = 68, kGroupCount = 72, kGroups = 76, kIndexList = 80;
constexpr uint32_t kNames1Count = 84, kNames1 = 88, kNames2Count = 92, kNames2 = 96;
constexpr uint32_t kExtraCount = 100, kExtra = 104, kWork = 108, kHeaderBytes = 112;

std::vector<uint8_t> write(const Model& model, Layout* layout = nullptr);

// A unit cube: 8 vertices, 6 quadrilaterals facing outward, one material each.
Model cube(int32_t half = 0x10000);

}  // namespace model_file

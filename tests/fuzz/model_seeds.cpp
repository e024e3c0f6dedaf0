// Writes a seed corpus for the model reader's fuzz target: models from the model-file writer.
#include <cstdio>
#include <string>

#include "tests/kit/data/model_file_writer.h"

namespace {
void write(const std::string& folder, int n, const std::vector<uint8_t>& b) {
  const std::string path = folder + "/seed" + std::to_string(n);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  namespace mf = model_file;
  int n = 0;
  mf::Model cube = mf::cube();
  write(argv[1], n++, mf::write(cube));
  // Seed 0 is already written, so the same cube is changed in place: seed 1 is that cube plus
  // textures, a link, a morph, groups, names and an extra count.
  cube.polygons[1].flags = 0x80;
  cube.polygons[1].textures = {0, 1, 2, 3};
  cube.polygons[2].link = 3;
  cube.morphs = {{"wheel", {1, 2}, 6}};
  cube.groups = {{"body", {0, 1, 2}}, {"rear", {5}}};
  cube.names1 = {{"nose", 4}};
  cube.names2 = {{"light", 9}};
  cube.extra_count = 2;
  write(argv[1], n++, mf::write(cube));
  mf::Model strip;
  for (uint32_t i = 0; i < 12; ++i) strip.vertices.push_back({static_cast<int32_t>(i) << 16, 0, 0x40000});
  // Ten triangles share the twelve vertices, each starting one vertex further on, so polygon 9
  // uses 9, 10 and 11, the last one. Each polygon links to the next, and -1 ends the chain at
  // polygon 9.
  for (uint32_t p = 0; p < 10; ++p) strip.polygons.push_back({0x100, {p, p + 1, p + 2}, {}, p + 1 < 10 ? static_cast<int32_t>(p + 1) : -1, 0});
  strip.materials.push_back({"flat", "", 0x44});
  write(argv[1], n++, mf::write(strip));
  return 0;
}

// Writes seed corpora for the track art fuzz targets: art files from the container writer with
// models from the model writer and shape archives from the shape writer (folder 1), and the
// model sub-containers alone (folder 2).
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/kit/data/art_container_writer.h"
#include "tests/kit/data/model_file_writer.h"
#include "tests/kit/data/shape_archive_writer.h"

namespace {

void write(const std::string& folder, int n, const std::vector<uint8_t>& b) {
  const std::string path = folder + "/seed" + std::to_string(n);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}

std::vector<uint8_t> archive(uint8_t palette_type) {
  std::vector<shapefile::Image> images;
  shapefile::Image pal;
  std::memcpy(pal.name.data(), "!pal", 4);
  pal.width = 256;
  pal.height = 3;
  pal.pixels.assign(768, 0x3F);
  images.push_back(pal);
  for (int f = 0; f < 6; ++f) {
    shapefile::Image t;
    t.name = {'t', static_cast<char>('0' + f), 0, 0};
    t.width = 4;
    t.height = 2;
    t.pixels.assign(8, static_cast<uint32_t>(f));
    images.push_back(t);
  }
  std::string a = shapefile::archive_bytes(images);
  a[shapefile::image_offset(a, 0)] = static_cast<char>(palette_type);
  return std::vector<uint8_t>(a.begin(), a.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  using namespace art_container;
  int n = 0, m = 0;
  model_file::Model cube = model_file::cube();
  for (uint8_t type : {uint8_t{0x24}, uint8_t{0x22}}) {
    for (uint32_t models : {1u, 3u}) {
      std::vector<ItemPtr> list;
      for (uint32_t i = 0; i < models; ++i) list.push_back(container({leaf(model_file::write(cube)), leaf(archive(type))}));
      list.push_back(nullptr);
      const ItemPtr root = container({leaf({1, 2, 3, 4}), container({leaf({5, 6, 7, 8}), nullptr}), leaf({9, 9, 9, 9}),
                                      container(list)});
      write(argv[1], n++, art_container::write(root).bytes);
    }
    // The model container alone, as the second target wraps it.
    write(argv[2], m++, art_container::write(container({leaf(model_file::write(cube)), leaf(archive(type))})).bytes);
  }
  return 0;
}

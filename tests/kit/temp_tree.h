#pragma once
// A folder of its own under the host's temporary folder, with helpers to fill and read it; removed
// with everything in it when the test ends.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

class TempTree {
 public:
  explicit TempTree(const char* tag = "fs") {
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
      root_ = std::filesystem::temp_directory_path() / ("kvrpv-" + std::string(tag) + "-" + std::to_string(rd()));
      if (std::filesystem::create_directory(root_)) break;
    }
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // '/' separated texts for the file system under test.
  std::string text(const std::string& rel = "") const {
    return rel.empty() ? root_.generic_string() : (root_ / rel).generic_string();
  }

  void write(const std::string& rel, const std::string& bytes) const {
    std::filesystem::path p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void folder(const std::string& rel) const { std::filesystem::create_directories(root_ / rel); }
  std::string read(const std::string& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(root_ / rel); }

 private:
  std::filesystem::path root_;
};

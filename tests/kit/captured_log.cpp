/*
 * Points the host log at a folder of its own and answers each query by reading kvrpv.log there
 * again from disk. Nothing is kept between calls, so a later query sees what has reached the file
 * since, and a log that cannot be opened reads as empty.
 */
#include "tests/kit/captured_log.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "host/runtime/log.h"

namespace fs = std::filesystem;

CapturedLog::CapturedLog() {
  std::random_device random;
  for (;;) {
    fs::path p = fs::temp_directory_path() / ("kvrpv-capture-" + std::to_string(random()));
    std::error_code ec;
    // A name already taken makes this return false with no error set, so the loop draws another
    // number; only a real error throws.
    if (fs::create_directory(p, ec)) {
      folder_ = p.string();
      break;
    }
    if (ec) throw std::runtime_error("cannot make a log folder: " + ec.message());
  }
  host_log_set_folder(folder_);
}

CapturedLog::~CapturedLog() {
  // The log leaves the folder before it is deleted, and the error-code overload keeps the
  // destructor from throwing.
  host_log_set_folder("");
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

std::vector<std::string> CapturedLog::lines() const {
  std::ifstream in(fs::path(folder_) / "kvrpv.log", std::ios::binary);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

bool CapturedLog::has(const std::string& line) const {
  auto all = lines();
  return std::find(all.begin(), all.end(), line) != all.end();
}

size_t CapturedLog::count_containing(const std::string& text) const {
  auto all = lines();
  return static_cast<size_t>(std::count_if(all.begin(), all.end(),
                                           [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

std::string CapturedLog::text() const {
  std::ifstream in(fs::path(folder_) / "kvrpv.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int CapturedLog::count(const std::string& needle) const {
  std::string t = text();
  int n = 0;
  if (needle.empty()) return 0;
  // Advancing by one counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
  return n;
}

// Writes the seed corpus of the modem folder file fuzz target into the given folder: records
// from the kit's writer, and a longer, a shorter and an unended file.
#include <cstdio>
#include <string>

#include "tests/kit/data/modem_file_record.h"

namespace {
void write(const std::string& folder, int n, const std::string& body) {
  const std::string path = folder + "/seed" + std::to_string(n);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string folder = argv[1];
  int n = 0;
  write(folder, n++, modem_file_record("555-0100"));
  write(folder, n++, modem_file_record("9,%d%s"));
  write(folder, n++, modem_file_record("1234") + "TAIL");
  write(folder, n++, "42");
  write(folder, n++, std::string(40, '8'));
  return 0;
}

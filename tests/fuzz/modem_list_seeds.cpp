// Writes the seed corpus of the modem list fuzz target into the given folder: list files from the
// kit's writer, each behind the byte that chooses the count of entries already started.
#include <cstdio>
#include <string>

#include "tests/kit/data/modem_list_text.h"

namespace {
void write(const std::string& folder, int n, unsigned char start, const std::string& body) {
  const std::string path = folder + "/seed" + std::to_string(n);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fputc(start, f);
    std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string folder = argv[1];
  ModemListText w;
  w.keys = {"MODEM", "NAME", "INIT", "DIAL", "BAUD"};
  w.entries = {{"Generic Hayes", "AT&F", "ATDT", "19200"}, {"Pocket 14.4", "ATZ S0=0", "ATDP", "14400"}};
  int n = 0;
  write(folder, n++, 0, w.text());
  w.indent = true;
  w.crlf = true;
  write(folder, n++, 37, w.text());
  w.comments = false;
  w.entries.push_back({std::string(60, 'N'), std::string(90, 'I'), "ATD", " 57600"});
  write(folder, n++, 5, w.text());
  for (int i = 0; i < 42; ++i) w.entries.push_back({"m" + std::to_string(i), "AT", "ATDT", "9600"});
  write(folder, n++, 0, w.text());
  write(folder, n++, 0, w.text().substr(0, 200));  // cut short
  return 0;
}

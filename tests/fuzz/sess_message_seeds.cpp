// Writes a seed corpus for the session message fuzz target: a host taking a search, a join, a
// repeated join, player questions and pings; a member getting its answers and pings; a searcher
// getting descriptions.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
std::string be(uint32_t v) {
  std::string s;
  for (int i = 3; i >= 0; --i) s += static_cast<char>(v >> (8 * i));
  return s;
}
// One message: kind index (0 srv .. 11 dat), sender, body.
std::string msg(uint8_t kind, uint8_t from, const std::string& body) {
  return std::string{static_cast<char>(kind), static_cast<char>(from), static_cast<char>(body.size())} + body;
}
std::string pad(std::string s, size_t n) {
  s.resize(n, '\0');
  return s;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string root = argv[1];
  const std::string key = "KEY-0123456789ABCDEF-0123456789ABCDEF";
  const std::string player = pad(pad("", 20) + "data", 72) + pad("name", 20);
  std::vector<std::string> seeds;
  // Host of an open session, 4 players.
  seeds.push_back(std::string{0, 2, 7, 0} + msg(0, 3, key + '\0') + msg(3, 3, pad(be(9) + "pw", 20) + player) +
                  msg(3, 3, pad(be(9) + "pw", 20) + player) + msg(5, 4, be(1) + be(0xFFFFFFFF)) +
                  msg(5, 4, be(2) + be(0)) + msg(5, 4, be(3) + be(7)) + msg(8, 3, "") + msg(9, 3, "") +
                  msg(2, 5, pad(be(4), 76)) + msg(11, 3, "frame"));
  // A closed host.
  seeds.push_back(std::string{1, 6, 7, 0} + msg(0, 3, key + '\0') + msg(3, 2, pad(be(9), 112)) +
                  msg(5, 2, be(1) + be(0)));
  // A member during a player listing.
  seeds.push_back(std::string{2, 4, 7, 2} + msg(1, 1, pad(be(5) + be(3), 76)) +
                  msg(6, 1, be(5) + be(0xFFFFFFFF) + player) + msg(7, 1, be(5) + be(2)) + msg(8, 1, "") +
                  msg(4, 1, be(5) + be(1) + be(0)) + msg(10, 1, ""));
  // A searcher.
  seeds.push_back(std::string{3, 2, 1, 1} + msg(1, 2, pad(be(0) + be(1) + "Race", 76)) +
                  msg(1, 3, pad(be(0) + be(0xFFFFFFFF), 76)) + msg(1, 4, be(0)));
  int n = 0;
  for (const std::string& s : seeds) {
    const std::string path = root + "/seed" + std::to_string(n++);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(s.data(), 1, s.size(), f);
      std::fclose(f);
    }
  }
  return 0;
}

// Greedy LZ packing into the track module's packed format. Each reference takes the smallest of
// the three reference commands that can carry its length and distance; literals go in runs of
// four to 112, the last zero to three of a run riding in the next command.
#include "tests/kit/data/qfs_pack.h"

#include <algorithm>

namespace {

struct Match {
  uint32_t length = 0, distance = 0;
};

// The command kind that carries a reference (2, 3 or 4 command bytes), 0 for none.
int kind_for(uint32_t length, uint32_t distance) {
  if (length >= 3 && length <= 10 && distance <= 1024) return 2;
  if (length >= 4 && length <= 67 && distance <= 16384) return 3;
  if (length >= 5 && length <= 1028 && distance <= 131072) return 4;
  return 0;
}

// The longest match that some command can carry (the nearest of equal length).
Match best_match(const std::string& d, size_t pos, const QfsPackOptions& o) {
  Match best;
  const size_t reach = std::min<size_t>(pos, o.max_distance);
  const size_t limit = std::min<size_t>(d.size() - pos, std::min<uint32_t>(o.max_length, 1028));
  int best_score = 0;
  for (size_t dist = 1; dist <= reach; ++dist) {
    size_t n = 0;
    while (n < limit && d[pos + n] == d[pos + n - dist]) ++n;  // may overlap: a run
    const uint32_t len = static_cast<uint32_t>(n);
    const uint32_t distance = static_cast<uint32_t>(dist);
    if (kind_for(len, distance) == 0) continue;
    const int score = static_cast<int>(len) * 4 - kind_for(len, distance);
    if (score > best_score) {
      best_score = score;
      best = {len, distance};
    }
    if (len == limit) break;
  }
  return best;
}

void put_literal_runs(std::string& out, const std::string& d, size_t& lit, size_t end) {
  while (end - lit >= 4) {
    const size_t n = std::min<size_t>((end - lit) & ~size_t{3}, 112);
    out.push_back(static_cast<char>(0xE0 + n / 4 - 1));
    out.append(d, lit, n);
    lit += n;
  }
}

}  // namespace

std::string qfs_pack(const std::string& d, const QfsPackOptions& o) {
  std::string out;
  out.push_back(static_cast<char>(o.extended_header ? 0x11 : 0x10));
  out.push_back(static_cast<char>(0xFB));
  if (o.extended_header) out.append("\x01\x02\x03", 3);
  const uint32_t size = static_cast<uint32_t>(d.size());
  out.push_back(static_cast<char>(size >> 16));
  out.push_back(static_cast<char>(size >> 8));
  out.push_back(static_cast<char>(size));
  size_t pos = 0, lit = 0;
  while (pos < d.size()) {
    const Match m = o.references ? best_match(d, pos, o) : Match{};
    if (m.length == 0) {
      ++pos;
      continue;
    }
    put_literal_runs(out, d, lit, pos);
    const uint32_t l = static_cast<uint32_t>(pos - lit);  // 0..3 literals ride along
    const uint32_t len = m.length, dist = m.distance - 1;
    switch (kind_for(len, m.distance)) {
      case 2:
        out.push_back(static_cast<char>(((dist >> 3) & 0x60) | ((len - 3) << 2) | l));
        out.push_back(static_cast<char>(dist & 0xFF));
        break;
      case 3:
        out.push_back(static_cast<char>(0x80 | (len - 4)));
        out.push_back(static_cast<char>((l << 6) | (dist >> 8)));
        out.push_back(static_cast<char>(dist & 0xFF));
        break;
      default:
        out.push_back(static_cast<char>(0xC0 | ((dist >> 12) & 0x10) | (((len - 5) >> 6) & 0x0C) | l));
        out.push_back(static_cast<char>((dist >> 8) & 0xFF));
        out.push_back(static_cast<char>(dist & 0xFF));
        out.push_back(static_cast<char>((len - 5) & 0xFF));
        break;
    }
    out.append(d, lit, l);
    pos += len;
    lit = pos;
  }
  put_literal_runs(out, d, lit, d.size());
  out.push_back(static_cast<char>(0xFC + (d.size() - lit)));
  out.append(d, lit, d.size() - lit);
  return out;
}

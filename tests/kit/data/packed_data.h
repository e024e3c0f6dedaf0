#pragma once
// Encoders for every packed kind, written from the format alone, so that decoding what they make
// must give back their input. Each takes a seed for its free choices (which command class, which
// byte gets a short code, where a run is cut), so one input is packed many different ways.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

using Bytes = std::vector<uint8_t>;

// ---- header -------------------------------------------------------------------------------

// kind (bit 0 decides the form), marker, size; an extended header carries three junk bytes first.
inline Bytes packed_header(uint8_t kind, uint8_t marker, uint32_t size, bool extended, std::mt19937& rng) {
  Bytes h{kind, marker};
  if (extended) {
    for (int i = 0; i < 3; ++i) h.push_back(static_cast<uint8_t>(rng()));
  }
  h.push_back(static_cast<uint8_t>(size >> 16));
  h.push_back(static_cast<uint8_t>(size >> 8));
  h.push_back(static_cast<uint8_t>(size));
  return h;
}

// ---- kind 0x10: back-references ----------------------------------------------------------

struct BackrefOptions {
  uint32_t seed = 1;
  bool extended = false;          // kind 0x11 with three junk bytes
  uint8_t marker = 0xFB;
  bool random_class = true;       // any command class that fits, not just the smallest
  uint32_t skip_match_percent = 0;  // matches turned down (kept as literals)
  uint32_t chain = 48;            // earlier positions tried per hash
};

inline Bytes encode_backref(const Bytes& data, const BackrefOptions& o = {}) {
  std::mt19937 rng(o.seed);
  Bytes out = packed_header(o.extended ? 0x11 : 0x10, o.marker, static_cast<uint32_t>(data.size()), o.extended, rng);
  const size_t n = data.size();
  std::unordered_map<uint32_t, std::vector<uint32_t>> seen;
  auto key_at = [&](size_t p) {
    return (static_cast<uint32_t>(data[p]) << 16) | (static_cast<uint32_t>(data[p + 1]) << 8) | data[p + 2];
  };
  auto remember = [&](size_t p) {
    if (p + 3 <= n) seen[key_at(p)].push_back(static_cast<uint32_t>(p));
  };
  auto fits = [](size_t len, size_t d, int cls) {
    if (cls == 2) return len >= 3 && len <= 10 && d <= 1024;
    if (cls == 3) return len >= 4 && len <= 67 && d <= 16384;
    return len >= 5 && len <= 1028 && d <= 131072;
  };
  size_t pending_from = 0;  // literals not yet emitted start here
  auto flush_runs = [&](size_t upto) {  // literal-only commands until at most 3 remain
    while (upto - pending_from > 3) {
      size_t k = std::min<size_t>(112, (upto - pending_from) / 4 * 4);
      if (o.random_class && k > 4 && rng() % 3 == 0) k = 4 * (1 + rng() % (k / 4));
      out.push_back(static_cast<uint8_t>(0xE0 | (k / 4 - 1)));
      out.insert(out.end(), data.begin() + static_cast<long>(pending_from),
                 data.begin() + static_cast<long>(pending_from + k));
      pending_from += k;
    }
  };
  size_t p = 0;
  while (p < n) {
    size_t best_len = 0, best_d = 0;
    if (p + 3 <= n) {
      auto it = seen.find(key_at(p));
      if (it != seen.end()) {
        const auto& list = it->second;
        size_t tried = 0;
        for (size_t i = list.size(); i-- > 0 && tried < o.chain; ++tried) {
          const size_t q = list[i];
          const size_t d = p - q;
          if (d > 131072) break;
          size_t len = 0;
          while (p + len < n && len < 1028 && data[q + len] == data[p + len]) ++len;  // may overlap p
          // The shortest length each distance range can carry.
          const size_t least = d <= 1024 ? 3 : (d <= 16384 ? 4 : 5);
          if (len >= least && len > best_len) {
            best_len = len;
            best_d = d;
          }
        }
      }
    }
    if (best_len >= 3 && o.skip_match_percent != 0 && rng() % 100 < o.skip_match_percent) best_len = 0;
    if (best_len < 3) {
      remember(p);
      ++p;
      continue;
    }
    flush_runs(p);
    const uint32_t lit = static_cast<uint32_t>(p - pending_from);
    std::vector<int> classes;
    for (int cls = 2; cls <= 4; ++cls) {
      if (fits(best_len, best_d, cls)) classes.push_back(cls);
    }
    const int cls = o.random_class ? classes[rng() % classes.size()] : classes.front();
    const uint32_t dd = static_cast<uint32_t>(best_d - 1);
    if (cls == 2) {
      out.push_back(static_cast<uint8_t>(((dd >> 8) << 5) | ((best_len - 3) << 2) | lit));
      out.push_back(static_cast<uint8_t>(dd));
    } else if (cls == 3) {
      out.push_back(static_cast<uint8_t>(0x80 | (best_len - 4)));
      out.push_back(static_cast<uint8_t>((lit << 6) | (dd >> 8)));
      out.push_back(static_cast<uint8_t>(dd));
    } else {
      const uint32_t ll = static_cast<uint32_t>(best_len - 5);
      out.push_back(static_cast<uint8_t>(0xC0 | ((dd >> 16) << 4) | ((ll >> 8) << 2) | lit));
      out.push_back(static_cast<uint8_t>(dd >> 8));
      out.push_back(static_cast<uint8_t>(dd));
      out.push_back(static_cast<uint8_t>(ll));
    }
    out.insert(out.end(), data.begin() + static_cast<long>(pending_from), data.begin() + static_cast<long>(p));
    for (size_t i = 0; i < best_len; ++i) remember(p + i);
    p += best_len;
    pending_from = p;
  }
  flush_runs(n);
  out.push_back(static_cast<uint8_t>(0xFC | (n - pending_from)));
  out.insert(out.end(), data.begin() + static_cast<long>(pending_from), data.end());
  return out;
}

// ---- kinds 0x30, 0x32, 0x34: Huffman codes with escapes ------------------------------------

class BitWriter {
 public:
  void put(uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) put_bit((value >> i) & 1u);
  }
  void put_bit(uint32_t bit) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0x80u >> (used_ % 8)));
    ++used_;
  }
  // n = floor(log2 number) >= 2: n - 2 zero bits, a one bit, the n bits below the top one.
  void put_number(uint32_t number) {
    uint32_t n = 31;
    while (((number >> n) & 1u) == 0) --n;
    for (uint32_t i = 2; i < n; ++i) put_bit(0);
    put_bit(1);
    put(number - (1u << n), n);
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  uint64_t used_ = 0;
};

struct HuffmanOptions {
  uint32_t seed = 1;
  uint8_t kind = 0x30;           // 0x30, 0x32 or 0x34
  bool extended = false;
  uint8_t marker = 0xFB;
  int escape = -1;               // -1: a random value
  bool skewed = false;           // long codes, up to 16 bits
  uint32_t min_run = 3;          // shorter repeats are coded byte by byte
  uint32_t max_run = 0xFFFFFF;   // longer repeats are cut into several runs
  uint32_t literal_percent = 0;  // coded bytes sent in the literal form anyway
  uint32_t drop_percent = 0;     // byte values left without a code (always literal)
  bool wrap_steps = false;       // symbol steps that go round the free values more than once
  uint32_t pad = 4;              // junk bytes after the stream
};

// The bytes the decoder must produce before its running sums: differences of the wanted output.
inline Bytes huffman_undo_sums(const Bytes& want, uint8_t kind, uint8_t marker) {
  if (marker != 0xFB || want.size() < 2 || kind == 0x30) return want;
  Bytes first(want.size());  // first differences
  first[0] = want[0];
  for (size_t i = 1; i < want.size(); ++i) first[i] = static_cast<uint8_t>(want[i] - want[i - 1]);
  if (kind == 0x32) return first;
  Bytes second(want.size());
  second[0] = want[0];
  second[1] = static_cast<uint8_t>(first[1] - want[0]);
  for (size_t i = 2; i < want.size(); ++i) second[i] = static_cast<uint8_t>(first[i] - first[i - 1]);
  return second;
}

inline Bytes encode_huffman(const Bytes& want, const HuffmanOptions& o = {}) {
  std::mt19937 rng(o.seed);
  const Bytes data = huffman_undo_sums(want, o.kind, o.marker);
  Bytes out = packed_header(static_cast<uint8_t>(o.kind | (o.extended ? 1 : 0)), o.marker,
                            static_cast<uint32_t>(want.size()), o.extended, rng);
  const uint8_t escape = static_cast<uint8_t>(o.escape >= 0 ? o.escape : static_cast<int>(rng() & 0xFF));

  // Alphabet: the escape and the values present, less those left to the literal form.
  std::array<uint64_t, 256> freq{};
  for (uint8_t b : data) ++freq[b];
  std::vector<uint8_t> alphabet{escape};
  for (int v = 0; v < 256; ++v) {
    if (v == escape || freq[v] == 0) continue;
    if (o.drop_percent != 0 && rng() % 100 < o.drop_percent) continue;
    alphabet.push_back(static_cast<uint8_t>(v));
  }
  while (alphabet.size() < 2) {
    const uint8_t v = static_cast<uint8_t>(rng());
    if (std::find(alphabet.begin(), alphabet.end(), v) == alphabet.end()) alphabet.push_back(v);
  }
  // A complete code: split leaves until there is one per symbol.
  std::vector<uint32_t> leaves{0};
  while (leaves.size() < alphabet.size()) {
    size_t pick = 0;
    if (o.skewed) {
      std::vector<size_t> open;
      for (size_t k = 0; k < leaves.size(); ++k) {
        if (leaves[k] < 16) open.push_back(k);
      }
      pick = (rng() % 4 != 0 && leaves.back() < 16) ? leaves.size() - 1 : open[rng() % open.size()];
    } else {
      pick = static_cast<size_t>(std::min_element(leaves.begin(), leaves.end()) - leaves.begin());
    }
    const uint32_t l = leaves[pick] + 1;
    leaves[pick] = l;
    leaves.push_back(l);
  }
  std::sort(leaves.begin(), leaves.end());
  // Most frequent symbols get the shortest codes; ties in a random order.
  std::shuffle(alphabet.begin(), alphabet.end(), rng);
  std::stable_sort(alphabet.begin(), alphabet.end(), [&](uint8_t a, uint8_t b) { return freq[a] > freq[b]; });
  const uint32_t longest = leaves.back();
  std::vector<uint32_t> count(longest + 1, 0);
  std::map<uint32_t, std::vector<uint8_t>> by_length;
  for (size_t i = 0; i < alphabet.size(); ++i) {
    ++count[leaves[i]];
    by_length[leaves[i]].push_back(alphabet[i]);
  }
  std::array<uint32_t, 256> code_of{}, length_of{};
  std::vector<uint8_t> list;
  uint32_t next = 0;
  for (uint32_t l = 1; l <= longest; ++l) {
    next *= 2;
    auto& group = by_length[l];
    std::shuffle(group.begin(), group.end(), rng);  // list order inside one length is free
    for (uint8_t s : group) {
      code_of[s] = next++;
      length_of[s] = l;
      list.push_back(s);
    }
  }

  BitWriter w;
  w.put(escape, 8);
  for (uint32_t l = 1; l <= longest; ++l) w.put_number(count[l] + 4);
  std::array<bool, 256> used{};
  int previous = 255;
  for (size_t i = 0; i < list.size(); ++i) {
    uint32_t step = 0;
    for (int v = (previous + 1) & 255; v != list[i]; v = (v + 1) & 255) {
      if (!used[v]) ++step;
    }
    if (o.wrap_steps && rng() % 2 == 0) step += static_cast<uint32_t>(256 - i) * (1 + rng() % 3);
    w.put_number(step + 4);
    used[list[i]] = true;
    previous = list[i];
  }
  auto put_code = [&](uint8_t s) { w.put(code_of[s], length_of[s]); };
  std::array<bool, 256> coded{};
  for (uint8_t s : list) coded[s] = true;
  size_t i = 0;
  while (i < data.size()) {
    const uint8_t b = data[i];
    if (coded[b] && b != escape && !(o.literal_percent != 0 && rng() % 100 < o.literal_percent)) {
      put_code(b);
    } else {
      put_code(escape);
      w.put_number(4);
      w.put_bit(0);
      w.put(b, 8);
    }
    ++i;
    size_t r = 0;
    while (i + r < data.size() && data[i + r] == b && r < o.max_run) ++r;
    if (r >= o.min_run) {
      put_code(escape);
      w.put_number(static_cast<uint32_t>(r + 4));
      i += r;
    }
  }
  put_code(escape);
  w.put_number(4);
  w.put_bit(1);
  out.insert(out.end(), w.bytes().begin(), w.bytes().end());
  for (uint32_t k = 0; k < o.pad; ++k) out.push_back(static_cast<uint8_t>(rng()));
  return out;
}

// ---- kind 0x46: byte pairs ---------------------------------------------------------------

struct PairOptions {
  uint32_t seed = 1;
  uint8_t marker = 0xFB;
  bool extended = false;     // kind 0x47 (extended only with marker 0xFB)
  int escape = -1;           // -1: a random value that is not 0
  uint32_t max_pairs = 255;
  uint32_t min_count = 2;    // a pair must occur this often to get a code
};

inline Bytes encode_pairs(const Bytes& data, const PairOptions& o = {}) {
  std::mt19937 rng(o.seed);
  Bytes out = packed_header(o.extended ? 0x47 : 0x46, o.marker, static_cast<uint32_t>(data.size()),
                            o.extended && o.marker == 0xFB, rng);
  const uint8_t escape = static_cast<uint8_t>(o.escape >= 0 ? o.escape : 1 + static_cast<int>(rng() % 255));
  std::array<bool, 256> present{}, is_code{}, in_pair{};
  for (uint8_t b : data) present[b] = true;
  // Tokens: 0..255 literal bytes, 256 + c the code c.
  std::vector<uint32_t> tokens(data.begin(), data.end());
  struct Pair { uint8_t code; uint32_t first, second; };
  std::vector<Pair> pairs;
  auto plain = [&](uint32_t t) { return t >= 256 || (t != escape && !is_code[t]); };
  std::vector<uint32_t> counts(512 * 512, 0);  // by first token * 512 + second token
  std::vector<uint32_t> touched;
  while (pairs.size() < o.max_pairs) {
    for (uint32_t at : touched) counts[at] = 0;
    touched.clear();
    std::pair<uint32_t, uint32_t> best{};
    uint32_t best_count = 0;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
      if (!plain(tokens[i]) || !plain(tokens[i + 1])) continue;
      const uint32_t at = tokens[i] * 512 + tokens[i + 1];
      if (counts[at] == 0) touched.push_back(at);
      const uint32_t k = ++counts[at];
      if (k > best_count || (k == best_count && rng() % 2 == 0)) {
        best = {tokens[i], tokens[i + 1]};
        best_count = k;
      }
    }
    if (best_count < o.min_count) break;
    // A code: never 0 (it could not be escaped), the escape, a code already, or a literal inside
    // a pair; values absent from the data first.
    std::vector<uint8_t> free_values, taken_values;
    for (int v = 1; v < 256; ++v) {
      if (v == escape || is_code[v] || in_pair[v]) continue;
      if (best.first == static_cast<uint32_t>(v) || best.second == static_cast<uint32_t>(v)) continue;
      (present[v] ? taken_values : free_values).push_back(static_cast<uint8_t>(v));
    }
    const auto& from = !free_values.empty() ? free_values : taken_values;
    if (from.empty()) break;
    const uint8_t code = from[rng() % from.size()];
    is_code[code] = true;
    for (uint32_t t : {best.first, best.second}) {
      if (t < 256) in_pair[t] = true;
    }
    pairs.push_back({code, best.first, best.second});
    std::vector<uint32_t> next;
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (i + 1 < tokens.size() && tokens[i] == best.first && tokens[i + 1] == best.second &&
          plain(tokens[i]) && plain(tokens[i + 1])) {
        next.push_back(256u + code);
        ++i;
      } else {
        next.push_back(tokens[i]);
      }
    }
    tokens.swap(next);
  }
  out.push_back(escape);
  out.push_back(static_cast<uint8_t>(pairs.size()));
  auto byte_of = [](uint32_t t) { return static_cast<uint8_t>(t >= 256 ? t - 256 : t); };
  for (const Pair& p : pairs) {
    out.push_back(p.code);
    out.push_back(byte_of(p.first));
    out.push_back(byte_of(p.second));
  }
  for (uint32_t t : tokens) {
    if (t >= 256) {
      out.push_back(byte_of(t));
    } else if (t == escape || is_code[t]) {
      out.push_back(escape);
      out.push_back(static_cast<uint8_t>(t));
    } else {
      out.push_back(static_cast<uint8_t>(t));
    }
  }
  out.push_back(escape);
  out.push_back(0);
  return out;
}

// ---- kind 0x4A: runs ----------------------------------------------------------------------

enum class RunClass { kLiteral, kNewFill, kRepeatedFill, kNibble };

struct RunOptions {
  uint32_t seed = 1;
  // The handler each class (control >> 6) reaches, as the game's table lists them.
  std::array<RunClass, 4> table{RunClass::kLiteral, RunClass::kNewFill, RunClass::kRepeatedFill, RunClass::kNibble};
  uint32_t min_fill = 3;
  uint32_t min_nibbles = 4;
  uint8_t marker = 0xFB;
};

inline Bytes encode_runs(const Bytes& data, const RunOptions& o = {}) {
  std::mt19937 rng(o.seed);
  Bytes out = packed_header(0x4A, o.marker, static_cast<uint32_t>(data.size()), false, rng);
  auto control = [&](RunClass k, size_t n) {
    for (uint32_t cls = 0; cls < 4; ++cls) {
      if (o.table[cls] == k) return static_cast<uint8_t>((cls << 6) | n);
    }
    return static_cast<uint8_t>(0xFF);  // the table lacks it: never asked for, see below
  };
  auto has = [&](RunClass k) { return std::find(o.table.begin(), o.table.end(), k) != o.table.end(); };
  int fill = 0;  // the decoder starts with 0
  size_t p = 0;
  size_t literal_from = 0;
  auto flush = [&](size_t upto) {
    while (literal_from < upto) {
      const size_t n = std::min<size_t>(63, upto - literal_from);
      out.push_back(control(RunClass::kLiteral, n));
      out.insert(out.end(), data.begin() + static_cast<long>(literal_from),
                 data.begin() + static_cast<long>(literal_from + n));
      literal_from += n;
    }
  };
  while (p < data.size()) {
    const size_t cap = 1 + rng() % 63;  // runs are cut at random lengths, at most 63
    size_t same = 1;
    while (p + same < data.size() && same < cap && data[p + same] == data[p]) ++same;
    size_t nib = 1;
    while (p + nib < data.size() && nib < cap && (data[p + nib] & 0xF0) == (data[p] & 0xF0)) ++nib;
    if (same >= o.min_fill && (has(RunClass::kNewFill) || (fill == data[p] && has(RunClass::kRepeatedFill)))) {
      flush(p);
      if (fill == data[p] && has(RunClass::kRepeatedFill)) {
        out.push_back(control(RunClass::kRepeatedFill, same));
      } else {
        out.push_back(control(RunClass::kNewFill, same));
        out.push_back(data[p]);
        fill = data[p];
      }
      p += same;
      literal_from = p;
    } else if (nib >= o.min_nibbles && has(RunClass::kNibble)) {
      flush(p);
      out.push_back(control(RunClass::kNibble, nib));
      out.push_back(data[p]);
      for (size_t i = 1; i < nib; i += 2) {
        const uint8_t hi = data[p + i] & 0x0F;
        const uint8_t lo = i + 1 < nib ? (data[p + i + 1] & 0x0F) : static_cast<uint8_t>(rng() & 0x0F);
        out.push_back(static_cast<uint8_t>((hi << 4) | lo));
      }
      p += nib;
      literal_from = p;
    } else {
      ++p;
    }
  }
  flush(data.size());
  return out;
}

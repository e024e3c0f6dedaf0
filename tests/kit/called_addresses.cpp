/*
 * Reads C++ sources as token streams and lists the guest code addresses that call helpers are
 * given by constant name. `called_addresses_scan` first works out the constants' values, then
 * grows the set of call helpers by the wrappers around them, and last looks at the calls; that
 * pass needs both results complete. `routine_table_names` takes the registered and the defined
 * routine tables from the same kind of tokens. Matching is by token pattern, without scopes or
 * types, so one constant name may carry several values from different places.
 */
#include "tests/kit/called_addresses.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "host/runtime/guest_memory.h"

namespace {

struct ScanToken {
  std::string text;
  bool word;  // identifier or number
};

// Identifiers, numbers and single punctuation characters; comments, strings and preprocessor
// lines are left out.
std::vector<ScanToken> scan_tokens(const std::string& s) {
  std::vector<ScanToken> out;
  size_t i = 0;
  const size_t n = s.size();
  bool line_start = true;
  while (i < n) {
    const char ch = s[i];
    if (ch == '\n') {
      line_start = true;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(ch))) {
      ++i;
      continue;
    }
    // Leading blanks keep `line_start` set, so an indented directive is found too. A backslash
    // takes the next character with it, so a newline right behind one does not end the directive.
    if (line_start && ch == '#') {  // a directive, with its continuation lines
      while (i < n && s[i] != '\n') i += (s[i] == '\\' && i + 1 < n) ? 2 : 1;
      continue;
    }
    line_start = false;
    if (ch == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (ch == '/' && i + 1 < n && s[i + 1] == '*') {
      const size_t end = s.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
      continue;
    }
    if (ch == '"' || ch == '\'') {
      // The R has already gone out as a word token. Backslashes and quotes mean nothing in here,
      // so the end is found by the full closer: for R"x(a"b)x" that is )x", and the quote after a
      // is passed over.
      if (ch == '"' && i > 0 && s[i - 1] == 'R') {  // raw string R"d(...)d"
        const size_t open = s.find('(', i);
        const std::string close = ")" + s.substr(i + 1, open - i - 1) + "\"";
        const size_t end = s.find(close, open);
        i = end == std::string::npos ? n : end + close.size();
        continue;
      }
      // Stepping over two characters at a backslash keeps an escaped quote from ending the
      // literal. The literal leaves no token behind: f("a", b) is seen as f ( , b ).
      ++i;
      while (i < n && s[i] != ch) i += s[i] == '\\' ? 2 : 1;
      ++i;
      continue;
    }
    // The digit separator belongs to the word, so 0x40'1000 stays one token instead of opening a
    // character literal.
    if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') {
      size_t j = i;
      while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '\'')) ++j;
      out.push_back({s.substr(i, j - i), true});
      i = j;
      continue;
    }
    out.push_back({std::string(1, ch), false});
    ++i;
  }
  return out;
}

bool scan_is_constant(const std::string& t) { return t.size() > 1 && t[0] == 'k' && std::isupper(static_cast<unsigned char>(t[1])); }

// Base 0 lets the prefix choose: 0x40'1000u gives 0x401000 and 010 gives 8. A suffix other than u,
// a fraction or a value above 32 bits is refused, and `value` is then left alone.
bool scan_literal(const std::string& t, uint32_t& value) {
  std::string digits;
  for (char ch : t)
    if (ch != '\'') digits += ch;
  while (!digits.empty() && (digits.back() == 'u' || digits.back() == 'U')) digits.pop_back();
  if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits[0]))) return false;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(digits.c_str(), &end, 0);
  if (*end != 0 || v > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// Works out a constant's expression: literals, constants with one known value, + - *, brackets
// and `placed_routine(block, index)`. False when any piece is something else or not known yet.
class ScanEvaluator {
 public:
  // Both arguments are kept by reference and must outlive the evaluator.
  ScanEvaluator(const std::vector<ScanToken>& t, const std::map<std::string, std::set<uint32_t>>& values)
      : t_(t), values_(values) {}
  // The end check refuses an expression with tokens left over: in `kBase | 4` the sum stops at the
  // bar.
  bool run(uint32_t& out) { return sum(out) && at_ == t_.size(); }

 private:
  bool is(const char* text) const { return at_ < t_.size() && t_[at_].text == text; }
  // Recursive descent: `sum` calls `product`, which calls `factor`, so * binds tighter than + and
  // -. Operators of one level work from the left, 10 - 3 - 2 giving 5, and results wrap at 32 bits
  // as the constants' own type does. There is no unary minus.
  bool sum(uint32_t& out) {
    if (!product(out)) return false;
    while (is("+") || is("-")) {
      const bool plus = is("+");
      ++at_;
      uint32_t rhs = 0;
      if (!product(rhs)) return false;
      out = plus ? out + rhs : out - rhs;
    }
    return true;
  }
  bool product(uint32_t& out) {
    if (!factor(out)) return false;
    while (is("*")) {
      ++at_;
      uint32_t rhs = 0;
      if (!factor(rhs)) return false;
      out *= rhs;
    }
    return true;
  }
  // On success `at_` stands on the first token after the factor. After a failure its position has
  // no meaning, because the callers give up as well.
  bool factor(uint32_t& out) {
    if (at_ >= t_.size()) return false;
    const std::string& word = t_[at_].text;
    if (word == "(") {
      ++at_;
      if (!sum(out) || !is(")")) return false;
      ++at_;
      return true;
    }
    if (word == "placed_routine") {
      ++at_;
      uint32_t block = 0, index = 0;
      if (!is("(")) return false;
      ++at_;
      if (!sum(block) || !is(",")) return false;
      ++at_;
      if (!sum(index) || !is(")")) return false;
      ++at_;
      // Routines lie 4 bytes apart: block 0x401000 with index 3 gives 0x40100C.
      out = block + 4 * index;
      return true;
    }
    if (scan_literal(word, out)) {
      ++at_;
      return true;
    }
    if (!scan_is_constant(word)) return false;
    const auto v = values_.find(word);
    // A name with two values is ambiguous in arithmetic, so it fails here instead of one being
    // picked.
    if (v == values_.end() || v->second.size() != 1) return false;
    out = *v->second.begin();
    ++at_;
    return true;
  }

  const std::vector<ScanToken>& t_;
  const std::map<std::string, std::set<uint32_t>>& values_;
  size_t at_ = 0;
};

bool scan_evaluate(const std::vector<ScanToken>& t, const std::map<std::string, std::set<uint32_t>>& values,
                   uint32_t& out) {
  return ScanEvaluator(t, values).run(out);
}

struct ScanFile {
  std::string path;
  std::vector<ScanToken> tokens;
};

// The index of the token closing the bracket opened at `open`, or the end.
size_t scan_match(const std::vector<ScanToken>& t, size_t open) {
  const std::string o = t[open].text;
  const std::string c = o == "(" ? ")" : o == "{" ? "}" : "]";
  // Counts just the kind of bracket it started on. For ( a , ( b ) ) the depth runs 1, 2, 1, 0 and
  // the result is index 6.
  int depth = 0;
  for (size_t i = open; i < t.size(); ++i) {
    if (!t[i].word && t[i].text == o) ++depth;
    if (!t[i].word && t[i].text == c && --depth == 0) return i;
  }
  return t.size();
}

// At t[i] = name and t[i+1] = "(": the second argument when it is a single identifier, else "".
std::string scan_second_argument(const std::vector<ScanToken>& t, size_t i) {
  // In `call(c, kTick)` the closing bracket is t[i + 5], hence the bound. A first argument of
  // several tokens, such as `*cpu`, gives "".
  if (i + 5 >= t.size() || t[i + 1].text != "(") return {};
  if (!t[i + 2].word || t[i + 3].text != ",") return {};
  if (!t[i + 4].word) return {};
  const std::string& after = t[i + 5].text;
  if (t[i + 5].word || (after != "," && after != ")")) return {};
  return t[i + 4].text;
}

// At t[i] = name and t[i+1] = "(": the third argument when the second and third are single
// identifiers, else "".
std::string scan_third_argument(const std::vector<ScanToken>& t, size_t i) {
  // The second-argument test comes first because it also proves that t[i + 5] exists.
  if (scan_second_argument(t, i).empty() || t[i + 5].text != "," || i + 7 >= t.size()) return {};
  if (!t[i + 6].word || t[i + 7].word || (t[i + 7].text != "," && t[i + 7].text != ")")) return {};
  return t[i + 6].text;
}

// Functions `name(GuestCpuState& c, uint32_t p, ...) { ... }` whose body passes p as the target
// of a call of `callers`.
void scan_wrappers(const ScanFile& f, const std::set<std::string>& callers, std::set<std::string>& wrappers) {
  const std::vector<ScanToken>& t = f.tokens;
  // t[i + 8] is the parameter's name when `const` stands before its type, the furthest token the
  // header match reads directly.
  for (size_t i = 0; i + 8 < t.size(); ++i) {
    if (!t[i].word || t[i + 1].text != "(" || t[i + 2].text != "GuestCpuState" || t[i + 3].text != "&") continue;
    size_t k = i + 5;  // after the register record's name
    if (t[i + 4].word == false || k >= t.size() || t[k].text != ",") continue;
    ++k;
    if (t[k].text == "const") ++k;
    if (k + 1 >= t.size() || t[k].text != "uint32_t" || !t[k + 1].word) continue;
    const std::string param = t[k + 1].text;
    const size_t close = scan_match(t, i + 1);
    // A declaration has no body to search and is passed over.
    if (close + 1 >= t.size() || t[close + 1].text != "{") continue;
    const size_t body_end = scan_match(t, close + 1);
    for (size_t j = close + 2; j < body_end; ++j) {
      // The link is the parameter's name as text: `run(GuestCpuState& c, uint32_t target)` becomes
      // a wrapper when its body holds `call(c, target)`.
      if (t[j].word && callers.count(t[j].text) && scan_second_argument(t, j) == param) {
        wrappers.insert(t[i].text);
        break;
      }
    }
  }
}

std::vector<ScanFile> scan_read(const std::string& root, const std::vector<std::string>& folders) {
  namespace fs = std::filesystem;
  std::vector<ScanFile> files;
  for (const std::string& folder : folders) {
    const fs::path top = fs::path(root) / folder;
    // A missing folder adds no files and raises no error; a wrong root therefore shows up as a low
    // or zero file count.
    if (!fs::exists(top)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top)) {
      if (!e.is_regular_file()) continue;
      const std::string ext = e.path().extension().string();
      if (ext != ".h" && ext != ".cpp" && ext != ".inc") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      files.push_back({fs::relative(e.path(), root).generic_string(), scan_tokens(ss.str())});
    }
  }
  // Directory iteration has no set order. Sorting makes the results repeatable and decides which
  // file is named for an address called from several.
  std::sort(files.begin(), files.end(), [](const ScanFile& a, const ScanFile& b) { return a.path < b.path; });
  return files;
}

}  // namespace

RoutineTableNames routine_table_names(const std::string& root, const std::vector<std::string>& folders) {
  RoutineTableNames names;
  const std::string suffix = "_routines";
  for (const ScanFile& f : scan_read(root, folders)) {
    const std::vector<ScanToken>& t = f.tokens;
    // This comparison relies on `scan_read` giving paths relative to the root with forward
    // slashes.
    const bool list = f.path == "host/runtime/routine_components.inc";
    for (size_t i = 0; i + 3 < t.size(); ++i) {
      if (list && (t[i].text == "KVRPV_ROUTINES" || t[i].text == "KVRPV_HOOKS") && t[i + 1].text == "(" &&
          t[i + 3].text == ")")
        names.registered.push_back(t[i + 2].text);
      const std::string& n = t[i + 1].text;
      // Matches `const RoutineRow x_routines[]`, recorded as x. A semicolon straight after the
      // brackets marks a declaration, which does not count as a definition.
      if (t[i].text == "RoutineRow" && n.size() > suffix.size() &&
          n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0 && t[i + 2].text == "[" &&
          t[i + 3].text == "]" && i > 0 && t[i - 1].text == "const" && (i + 4 >= t.size() || t[i + 4].text != ";")) {
        // The two lists grow together, so one index means the same table in both.
        names.defined_names.push_back(n.substr(0, n.size() - suffix.size()));
        names.defined.push_back(names.defined_names.back() + " (" + f.path + ")");
      }
    }
  }
  return names;
}

std::string kit_source_root() {
#ifdef KVRPV_SOURCE_DIR
  return KVRPV_SOURCE_DIR;
#else
  return ".";
#endif
}

CalledAddressScan called_addresses_scan(const std::string& root, const std::vector<std::string>& folders) {
  CalledAddressScan scan;
  const std::vector<ScanFile> files = scan_read(root, folders);
  scan.files = files.size();

  // Constants with a value the scan can work out: `constexpr uint32_t kName = expression;`, where
  // the expression is made of literals, other such constants, + - * and brackets, and the placed
  // routine helper `placed_routine(block, index)`.
  std::map<std::string, std::set<uint32_t>> values;
  // Holds a name even when its value cannot be worked out, so the call pass can report it as
  // unresolved.
  std::set<std::string> defined;
  std::vector<std::pair<std::string, std::vector<ScanToken>>> expressions;
  for (const ScanFile& f : files) {
    const std::vector<ScanToken>& t = f.tokens;
    for (size_t i = 0; i + 4 < t.size(); ++i) {
      if (t[i].text != "uint32_t" || !scan_is_constant(t[i + 1].text) || t[i + 2].text != "=") continue;
      // Without this, a plain variable or a default argument with a constant-like name would count
      // as a constant.
      if (i == 0 || (t[i - 1].text != "constexpr" && t[i - 1].text != "const")) continue;
      defined.insert(t[i + 1].text);
      // A brace before the semicolon means an initializer the evaluator cannot read. The
      // expression is dropped, but the name stays in `defined`.
      size_t end = i + 3;
      while (end < t.size() && t[end].text != ";" && t[end].text != "{" && t[end].text != "}") ++end;
      if (end >= t.size() || t[end].text != ";") continue;
      expressions.emplace_back(t[i + 1].text, std::vector<ScanToken>(t.begin() + i + 3, t.begin() + end));
    }
  }
  // Each round works out the expressions whose names are known by then, through chains of names.
  for (size_t round = 0; round < 8; ++round) {
    // With kA = kB + 4 listed before kB = 0x401000, round one finds kB, round two finds kA as
    // 0x401004, and round three adds nothing and ends the loop. Values found earlier in a round
    // already serve later expressions, so names listed in order of use need no extra rounds.
    bool grew = false;
    for (const auto& [name, expression] : expressions) {
      if (expression.size() == 1 && scan_is_constant(expression[0].text)) {  // an alias takes every value
        const auto other = values.find(expression[0].text);
        if (other == values.end()) continue;
        const std::set<uint32_t> copy = other->second;
        for (uint32_t v : copy) grew |= values[name].insert(v).second;
        continue;
      }
      uint32_t v = 0;
      if (!scan_evaluate(expression, values, v)) continue;
      // `second` is true just for a value not yet in the set, so repeated evaluation does not keep
      // the rounds going.
      grew |= values[name].insert(v).second;
    }
    if (!grew) break;
  }

  // The call helpers and, to a fixed point, the wrappers around them.
  std::set<std::string> callers = {"call", "call_args", "call_stdcall", "guest_dispatch"};
  std::set<std::string> wrappers;
  // Take `outer` calling `inner`, which calls `guest_dispatch`. The first pass adds `inner`,
  // raising the count from 4 to 5, the second adds `outer`, and the third adds nothing, which ends
  // the loop. Starting `before` at 0 keeps the first pass from ending it.
  for (size_t before = 0;;) {
    for (const ScanFile& f : files) scan_wrappers(f, callers, wrappers);
    callers.insert(wrappers.begin(), wrappers.end());
    if (callers.size() == before) break;
    before = callers.size();
  }
  scan.wrappers.assign(wrappers.begin(), wrappers.end());

  // Keyed by address and name, so one address under two constants gives two entries. `emplace`
  // keeps the first file met, which is the first in path order.
  std::map<std::pair<uint32_t, std::string>, std::string> found;
  std::set<std::string> unresolved;
  for (const ScanFile& f : files) {
    const std::vector<ScanToken>& t = f.tokens;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
      if (!t[i].word || !callers.count(t[i].text)) continue;
      const std::string target = scan_second_argument(t, i);
      if (!scan_is_constant(target)) continue;
      const auto v = values.find(target);
      if (v == values.end()) {
        // A name outside `defined` has no matching uint32_t definition in the scanned files and is
        // skipped without a report.
        if (defined.count(target)) unresolved.insert(target);
        continue;
      }
      for (uint32_t a : v->second) {
        // Both ranges exclude their end. A constant with several values is judged value by value,
        // so one may be listed while another, outside the code, is dropped.
        const bool in_code = a >= kGuestCodeStart && a < kGuestCodeEnd;
        const bool placed = a >= kGuestPlacedCodeStart && a < kGuestPlacedCodeEnd;
        if (!in_code && !placed) continue;
        found.emplace(std::make_pair(a, target), f.path);
        // The third argument is taken as the return address when it is a constant with known
        // values. Unlike `found`, `returns` gets an entry per call, so repeats stay in, and its
        // addresses are not range-checked.
        const std::string from = scan_third_argument(t, i);
        const auto r = values.find(from);
        if (scan_is_constant(from) && r != values.end())
          for (uint32_t ra : r->second) scan.returns.push_back({a, ra, from, f.path});
      }
    }
  }
  // The map's order makes `called` come out sorted by address, then by name.
  for (const auto& [key, file] : found) scan.called.push_back({key.first, key.second, file});
  scan.unresolved.assign(unresolved.begin(), unresolved.end());
  return scan;
}

/*
 * Turns the text of a key script into a fixed table of timed entries and hands them out one at a
 * time as the clock passes them. Loading reads the file into memory up to a bound, and parsing
 * walks the text token by token, three tokens to an entry. The first malformed entry ends the
 * reading, but the entries before it stay valid. The script of the run lives in one static object,
 * which loading and resetting empty first.
 */
#include "host/shell/key_script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/runtime/log.h"
#include "platform/file.h"

namespace {

KeyScript g_script{};

constexpr size_t kShownChars = 24;  // how much of a bad token a log line shows

struct Cursor {
  const char* p;
  const char* end;
  uint32_t line;
};

// Points into the script text and is not terminated, so it is valid only as long as that text is.
struct Token {
  const char* start;
  size_t length;
  uint32_t line;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The next white-space separated token; false at the end of the text.
bool next_token(Cursor& c, Token* t) {
  while (c.p < c.end && is_space(*c.p)) {
    if (*c.p == '\n') ++c.line;
    ++c.p;
  }
  // Newlines were counted while skipping, so the token gets the line it starts on. A token
  // returned from here has at least one character.
  if (c.p == c.end) return false;
  t->start = c.p;
  t->line = c.line;
  while (c.p < c.end && !is_space(*c.p)) ++c.p;
  t->length = static_cast<size_t>(c.p - t->start);
  return true;
}

// A token as a log line can show it: printable ASCII only, cut short when long.
std::string shown(const Token& t) {
  std::string s;
  for (size_t i = 0; i < t.length && i < kShownChars; ++i) {
    unsigned char ch = static_cast<unsigned char>(t.start[i]);
    // Quotes are replaced too, because the log lines put the token between quotes.
    s += (ch >= 0x20 && ch < 0x7F && ch != '"') ? static_cast<char>(ch) : '?';
  }
  if (t.length > kShownChars) s += "...";
  return s;
}

// Copies a token into a terminated buffer for the C conversions; false when it is too long.
bool token_text(const Token& t, char (&buffer)[kKeyScriptTokenChars + 1]) {
  if (t.length > kKeyScriptTokenChars) return false;
  std::memcpy(buffer, t.start, t.length);
  buffer[t.length] = '\0';
  return true;
}

bool parse_time(const Token& t, double* out) {
  char buffer[kKeyScriptTokenChars + 1];
  if (!token_text(t, buffer)) return false;
  char* end = nullptr;
  double v = std::strtod(buffer, &end);
  // The whole token must be consumed, so "12ms" fails, and the finite check refuses "inf", "nan"
  // and an overflow such as "1e999".
  if (end != buffer + t.length || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// A number in C notation that fits 32 bits, signed or not; kept as its 32-bit pattern.
bool parse_number(const Token& t, int32_t* out) {
  char buffer[kKeyScriptTokenChars + 1];
  if (!token_text(t, buffer)) return false;
  char* end = nullptr;
  // strtoll sets errno only on failure, so an old ERANGE has to be cleared first.
  errno = 0;
  long long v = std::strtoll(buffer, &end, 0);
  if (end != buffer + t.length || errno == ERANGE) return false;
  // The range joins signed and unsigned 32-bit values: "0xFFFFFFFF" and "-1" are both accepted and
  // both end up as -1.
  if (v < -2147483648LL || v > 4294967295LL) return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

// Only the first character counts, and case matters: "down" and "d" mean key down, while "D" falls
// to key up.
uint8_t kind_of(char first) {
  switch (first) {
    case 'd': return kKeyScriptKeyDown;
    case 's': return kKeyScriptSteering;
    case 'e': return kKeyScriptEnhanced;
    case 'w': return kKeyScriptWidescreen;
    default: return kKeyScriptKeyUp;
  }
}

void log_stop(const char* name, uint32_t line, const std::string& what) {
  host_log("key script: %s line %u: %s; reading stops here", name, line, what.c_str());
}

}  // namespace

uint32_t key_script_parse(const char* text, size_t size, const char* name, KeyScript* script) {
  *script = KeyScript{};
  Cursor c{text, text + size, 1};
  Token t{};
  while (next_token(c, &t)) {
    // Tested only once another token has been found, so a file with exactly 512 entries logs
    // nothing and the 513th triggers the message.
    if (script->count == kKeyScriptEntries) {
      host_log("key script: %s line %u: more than %u entries; the rest is left out", name, t.line, kKeyScriptEntries);
      break;
    }
    KeyScriptEntry e{};
    if (!parse_time(t, &e.time)) {
      log_stop(name, t.line, "\"" + shown(t) + "\" is not a time in milliseconds");
      break;
    }
    Token word{};
    if (!next_token(c, &word)) {
      log_stop(name, t.line, "the entry has a time but no word and number");
      break;
    }
    if (word.length > kKeyScriptWordChars) {
      log_stop(name, word.line, "the word \"" + shown(word) + "\" is longer than 11 characters");
      break;
    }
    Token number{};
    if (!next_token(c, &number)) {
      log_stop(name, word.line, "the entry has a time and a word but no number");
      break;
    }
    if (!parse_number(number, &e.value)) {
      log_stop(name, number.line, "\"" + shown(number) + "\" is not a 32-bit number");
      break;
    }
    e.kind = kind_of(word.start[0]);
    // For example 0x141 gives key 0x41, while `value` keeps the full number.
    e.key = static_cast<uint8_t>(static_cast<uint32_t>(e.value) & 0xFF);
    // Entries are kept in file order, never sorted; an earlier time is only reported.
    if (script->count > 0) {
      double before = script->entries[script->count - 1].time;
      if (e.time < before) {
        host_log("key script: %s line %u: time %g is before the time of the entry before (%g); "
                 "it plays right after that one",
                 name, t.line, e.time, before);
      }
    }
    script->entries[script->count++] = e;
  }
  return script->count;
}

KeyScript& key_script() { return g_script; }

void key_script_load(const char* path) {
  // Emptied before anything can fail, so an earlier script never survives a failed load.
  g_script = KeyScript{};
  if (!path || !path[0]) return;
  PlatformFile* f = platform_file_open(path, kPlatformFileRead);
  if (!f) return;
  // One byte more than the bound tells whether the file goes on beyond it.
  std::vector<char> text(kKeyScriptFileBytes + 1);
  size_t got = 0;
  // A read may return less than asked for, so reading goes on until it returns 0 or the buffer is
  // full.
  while (got < text.size()) {
    size_t n = platform_file_read(f, text.data() + got, text.size() - got);
    if (n == 0) break;
    got += n;
  }
  platform_file_close(f);
  if (got > kKeyScriptFileBytes) {
    host_log("key script: %s: longer than %u bytes; only the first %u are read", path,
             static_cast<unsigned>(kKeyScriptFileBytes), static_cast<unsigned>(kKeyScriptFileBytes));
    // The text is cut back to just after its last newline. If there is none within the bound,
    // nothing is left and the script stays empty.
    got = kKeyScriptFileBytes;
    // A line cut at the bound could still read as an entry with a shorter number.
    while (got > 0 && text[got - 1] != '\n') --got;
  }
  key_script_parse(text.data(), got, path, &g_script);
}

// Gives at most one entry per call, so a caller calls again until it gets nullptr. Only the entry
// at the front is tested: with times 500 and 300, both wait until 500 and then come out in that
// order. The pointer refers to the script's own array and holds until the script is emptied or
// reloaded.
const KeyScriptEntry* key_script_next_due(KeyScript* script, double now_ms) {
  if (script->next >= script->count) return nullptr;
  const KeyScriptEntry* e = &script->entries[script->next];
  if (now_ms < e->time) return nullptr;
  ++script->next;
  return e;
}

void key_script_reset() { g_script = KeyScript{}; }

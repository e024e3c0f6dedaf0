// The formatter: C printf conversions d i u o x X c s e E f g G % with flags - + space # 0,
// width and precision (also from '*'), and the h, l and L modifiers. A double is two argument
// words; L takes the same 8-byte double (the run-time's long double is a double). %n consumes
// its pointer word and writes nothing. An unknown conversion is copied as it stands and consumes
// no argument.
#include "game/lib/crt/crt_format.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/runtime/guest_memory.h"
#include "host/runtime/scheduler.h"

namespace {

void sink_put(CrtFormatSink& sink, char ch) {
  if (sink.guest_dest) {
    uint32_t at = sink.guest_dest + sink.length;
    if (at >= sink.guest_dest && at < kGuestMemorySize) guest_w8(at, static_cast<uint8_t>(ch));
  } else {
    sink.text.push_back(ch);
  }
  ++sink.length;
}

void sink_repeat(CrtFormatSink& sink, char ch, int32_t n) {
  for (int32_t i = 0; i < n; ++i) sink_put(sink, ch);
}

void sink_bytes(CrtFormatSink& sink, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) sink_put(sink, s[i]);
}

// Reads the next format byte; 0 at the end of guest memory.
uint8_t format_byte(uint32_t at) { return at < kGuestMemorySize ? guest_r8(at) : 0; }

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int32_t width = 0;
  int32_t precision = -1;  // -1: none
  char modifier = 0;       // 'h', 'l', 'L' or 0
};

uint32_t next_word(uint32_t& args) {
  uint32_t w = args < kGuestMemorySize - 3 ? guest_r32(args) : 0;
  args += 4;
  return w;
}

int32_t clamp_field(int64_t v) { return v > kCrtFormatFieldLimit ? kCrtFormatFieldLimit : static_cast<int32_t>(v); }

// Writes `body` (digits or text) with a sign/prefix, padded to the width.
void emit_padded(CrtFormatSink& sink, const Spec& s, const std::string& prefix, const std::string& body,
                 bool zero_pad) {
  int64_t len = static_cast<int64_t>(prefix.size() + body.size());
  int32_t pad = s.width > len ? static_cast<int32_t>(s.width - len) : 0;
  if (!s.left && !zero_pad) sink_repeat(sink, ' ', pad);
  sink_bytes(sink, prefix.data(), prefix.size());
  if (!s.left && zero_pad) sink_repeat(sink, '0', pad);
  sink_bytes(sink, body.data(), body.size());
  if (s.left) sink_repeat(sink, ' ', pad);
}

void emit_integer(CrtFormatSink& sink, const Spec& s, char conv, uint32_t word) {
  bool is_signed = conv == 'd' || conv == 'i';
  bool negative = false;
  uint32_t magnitude;
  if (s.modifier == 'h') word = is_signed ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word)))
                                          : (word & 0xFFFFu);
  if (is_signed && (word & 0x80000000u)) {
    negative = true;
    magnitude = 0u - word;
  } else {
    magnitude = word;
  }
  uint32_t base = (conv == 'o') ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  const char* digits = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string body;
  for (uint32_t v = magnitude; v != 0; v /= base) body.insert(body.begin(), digits[v % base]);
  int32_t precision = s.precision < 0 ? 1 : s.precision;
  if (static_cast<int32_t>(body.size()) < precision)
    body.insert(0, static_cast<size_t>(precision - static_cast<int32_t>(body.size())), '0');
  std::string prefix;
  if (is_signed) {
    if (negative) prefix = "-";
    else if (s.plus) prefix = "+";
    else if (s.space) prefix = " ";
  }
  if (s.alt) {
    if (conv == 'o' && (body.empty() || body[0] != '0')) body.insert(body.begin(), '0');
    if ((conv == 'x' || conv == 'X') && magnitude != 0) prefix = conv == 'x' ? "0x" : "0X";
  }
  emit_padded(sink, s, prefix, body, s.zero && !s.left && s.precision < 0);
}

// Floating conversions: the digits come from the host's conversion of one double under a format
// we build from the parsed flags only.
void emit_float(CrtFormatSink& sink, const Spec& s, char conv, double value) {
  char format[16];
  size_t n = 0;
  format[n++] = '%';
  if (s.left) format[n++] = '-';
  if (s.plus) format[n++] = '+';
  if (s.space) format[n++] = ' ';
  if (s.alt) format[n++] = '#';
  if (s.zero) format[n++] = '0';
  format[n++] = '*';
  format[n++] = '.';
  format[n++] = '*';
  format[n++] = conv;
  format[n] = 0;
  int precision = s.precision < 0 ? 6 : s.precision;
  int need = std::snprintf(nullptr, 0, format, static_cast<int>(s.width), precision, value);
  if (need <= 0) return;
  std::vector<char> out(static_cast<size_t>(need) + 1);
  std::snprintf(out.data(), out.size(), format, static_cast<int>(s.width), precision, value);
  sink_bytes(sink, out.data(), static_cast<size_t>(need));
}

}  // namespace

std::string crt_guest_text(uint32_t address, uint32_t limit) {
  std::string s;
  for (uint32_t at = address; at < kGuestMemorySize && s.size() < limit; ++at) {
    char ch = static_cast<char>(guest_r8(at));
    if (ch == 0) break;
    s.push_back(ch);
  }
  return s;
}

uint32_t crt_format(CrtFormatSink& sink, uint32_t format, uint32_t args) {
  uint32_t at = format;
  while (true) {
    uint8_t ch = format_byte(at);
    if (ch == 0) break;
    guest_loop_tick();
    if (ch != '%') {
      sink_put(sink, static_cast<char>(ch));
      ++at;
      continue;
    }
    uint32_t spec_start = at;
    ++at;
    Spec s;
    for (;; ++at) {
      uint8_t f = format_byte(at);
      if (f == '-') s.left = true;
      else if (f == '+') s.plus = true;
      else if (f == ' ') s.space = true;
      else if (f == '#') s.alt = true;
      else if (f == '0') s.zero = true;
      else break;
    }
    if (format_byte(at) == '*') {
      int32_t w = static_cast<int32_t>(next_word(args));
      if (w < 0) {
        s.left = true;
        s.width = clamp_field(-static_cast<int64_t>(w));
      } else {
        s.width = clamp_field(w);
      }
      ++at;
    } else {
      int64_t w = 0;
      while (format_byte(at) >= '0' && format_byte(at) <= '9') {
        w = w * 10 + (format_byte(at) - '0');
        if (w > kCrtFormatFieldLimit) w = kCrtFormatFieldLimit;
        ++at;
      }
      s.width = static_cast<int32_t>(w);
    }
    if (format_byte(at) == '.') {
      ++at;
      if (format_byte(at) == '*') {
        int32_t p = static_cast<int32_t>(next_word(args));
        s.precision = p < 0 ? -1 : clamp_field(p);
        ++at;
      } else {
        int64_t p = 0;
        while (format_byte(at) >= '0' && format_byte(at) <= '9') {
          p = p * 10 + (format_byte(at) - '0');
          if (p > kCrtFormatFieldLimit) p = kCrtFormatFieldLimit;
          ++at;
        }
        s.precision = static_cast<int32_t>(p);
      }
    }
    uint8_t m = format_byte(at);
    if (m == 'h' || m == 'l' || m == 'L') {
      s.modifier = static_cast<char>(m);
      ++at;
    }
    char conv = static_cast<char>(format_byte(at));
    switch (conv) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        emit_integer(sink, s, conv, next_word(args));
        break;
      case 'c': {
        std::string body(1, static_cast<char>(next_word(args) & 0xFF));
        emit_padded(sink, s, "", body, false);
        break;
      }
      case 's': {
        uint32_t p = next_word(args);
        uint32_t limit = s.precision < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(s.precision);
        std::string body = p ? crt_guest_text(p, limit) : std::string("(null)").substr(0, limit);
        emit_padded(sink, s, "", body, false);
        break;
      }
      case 'e': case 'E': case 'f': case 'g': case 'G': {
        uint32_t lo = next_word(args);
        uint32_t hi = next_word(args);
        uint64_t bits = (static_cast<uint64_t>(hi) << 32) | lo;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        emit_float(sink, s, conv, v);
        break;
      }
      case 'n':
        next_word(args);  // the count is not stored: a pointer from a format is not trusted
        break;
      case '%':
        sink_put(sink, '%');
        break;
      default: {
        // Unknown or cut-off conversion: the text as it stands, no argument taken.
        uint32_t end = conv == 0 ? at : at + 1;
        for (uint32_t p = spec_start; p < end; ++p) sink_put(sink, static_cast<char>(format_byte(p)));
        if (conv == 0) return args;
        break;
      }
    }
    ++at;
  }
  return args;
}

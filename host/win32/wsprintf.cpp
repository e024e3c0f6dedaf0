#include "host/win32/wsprintf.h"

#include <algorithm>

#include "host/runtime/guest_memory.h"
#include "host/win32/exports.h"

namespace {

// A bounded text: every append stops at the capacity.
struct TextSink {
  char* buf;
  uint32_t cap;
  uint32_t len;

  bool full() const { return len >= cap; }
  void put(char ch) {
    if (len < cap) buf[len++] = ch;
  }
  void repeat(char ch, uint64_t n) {
    for (; n > 0 && len < cap; --n) buf[len++] = ch;
  }
  void text(const char* s, uint32_t n) {
    for (uint32_t i = 0; i < n && len < cap; ++i) buf[len++] = s[i];
  }
};

// Copies the guest string at `address` (at most `max_chars`, ending at a zero or at the end of
// guest memory) into `buf` of max_chars + 1 bytes; address 0 is an empty string. Returns its length.
uint32_t read_guest_text(uint32_t address, char* buf, uint32_t max_chars) {
  uint32_t n = 0;
  if (address != 0) {
    while (n < max_chars && uint64_t{address} + n < kGuestMemorySize) {
      char ch = static_cast<char>(guest_r8(address + n));
      if (ch == 0) break;
      buf[n++] = ch;
    }
  }
  buf[n] = 0;
  return n;
}

// The argument words, one per conversion that takes one; a word beyond guest memory reads as 0.
struct ArgumentWords {
  uint64_t next;
  uint32_t take() {
    uint32_t w = next + 4 <= kGuestMemorySize ? guest_r32(static_cast<uint32_t>(next)) : 0;
    next += 4;
    return w;
  }
};

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

bool is_collected(char ch) {
  switch (ch) {
    case '-': case '+': case ' ': case '#': case '.': case 'l':
      return true;
    default:
      return is_digit(ch);
  }
}

struct FieldSpec {
  bool left = false;   // '-'
  bool plus = false;   // '+'
  bool space = false;  // ' '
  bool alt = false;    // '#'
  bool zero = false;   // '0'
  uint64_t width = 0;
  bool has_precision = false;
  uint64_t precision = 0;
};

// Widths and precisions saturate here. The collected text is at most 27 characters, so when one
// of them reaches this the other has at most 7 digits and is far too small to change what the
// first 299 characters of the piece show.
constexpr uint64_t kFieldSaturation = 1000000000000000000ull;
uint64_t add_digit(uint64_t value, char digit) {
  return std::min(value * 10 + static_cast<uint64_t>(digit - '0'), kFieldSaturation);
}

// Reads [flags][width][.precision] from the whole collected text; false when it is not that.
bool parse_field_spec(const char* text, uint32_t n, FieldSpec& f) {
  uint32_t i = 0;
  for (; i < n; ++i) {
    char ch = text[i];
    if (ch == '-') {
      f.left = true;
    } else if (ch == '+') {
      f.plus = true;
    } else if (ch == ' ') {
      f.space = true;
    } else if (ch == '#') {
      f.alt = true;
    } else if (ch == '0') {
      f.zero = true;
    } else {
      break;
    }
  }
  for (; i < n && is_digit(text[i]); ++i) f.width = add_digit(f.width, text[i]);
  if (i < n && text[i] == '.') {
    f.has_precision = true;
    for (++i; i < n && is_digit(text[i]); ++i) f.precision = add_digit(f.precision, text[i]);
  }
  return i == n;
}

void format_string(TextSink& piece, const FieldSpec& f, uint32_t address) {
  char text[kWsprintfStringChars + 1];
  uint32_t n = read_guest_text(address, text, kWsprintfStringChars);
  if (f.has_precision && f.precision < n) n = static_cast<uint32_t>(f.precision);
  uint64_t pad = f.width > n ? f.width - n : 0;
  if (!f.left) piece.repeat(' ', pad);
  piece.text(text, n);
  if (f.left) piece.repeat(' ', pad);
}

// letter is one of d u o x X.
void format_integer(TextSink& piece, const FieldSpec& f, char letter, uint32_t word) {
  uint32_t base = letter == 'o' ? 8 : (letter == 'x' || letter == 'X') ? 16 : 10;
  const char* digit_set = letter == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  uint32_t magnitude = word;
  char prefix[2];
  uint32_t prefix_len = 0;
  if (letter == 'd') {
    if (static_cast<int32_t>(word) < 0) {
      prefix[prefix_len++] = '-';
      magnitude = 0u - word;
    } else if (f.plus) {
      prefix[prefix_len++] = '+';
    } else if (f.space) {
      prefix[prefix_len++] = ' ';
    }
  } else if (base == 16 && f.alt && word != 0) {
    prefix[prefix_len++] = '0';
    prefix[prefix_len++] = letter;
  }

  char digits[12];  // least significant first
  uint32_t n = 0;
  // Precision 0 gives no digit for the value 0.
  if (!(word == 0 && f.has_precision && f.precision == 0)) {
    do {
      digits[n++] = digit_set[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
  }
  uint64_t min_digits = f.has_precision ? f.precision : 1;
  uint64_t zeros = min_digits > n ? min_digits - n : 0;
  // '#' on octal makes the first digit a 0.
  if (letter == 'o' && f.alt && zeros == 0 && (n == 0 || digits[n - 1] != '0')) zeros = 1;
  uint64_t body = prefix_len + zeros + n;
  // '0' fills the width with zeros after the sign or prefix; a precision or '-' turns it off.
  if (f.zero && !f.left && !f.has_precision && f.width > body) {
    zeros += f.width - body;
    body = f.width;
  }
  uint64_t pad = f.width > body ? f.width - body : 0;
  if (!f.left) piece.repeat(' ', pad);
  piece.text(prefix, prefix_len);
  piece.repeat('0', zeros);
  while (n > 0 && !piece.full()) piece.put(digits[--n]);
  if (f.left) piece.repeat(' ', pad);
}

// One conversion that took `word`, into `piece`; letters without a number or string form give
// nothing.
void format_conversion(TextSink& piece, const char* text, uint32_t n, char letter, uint32_t word) {
  FieldSpec f;
  if (!parse_field_spec(text, n, f)) return;
  switch (letter) {
    case 's':
      format_string(piece, f, word);
      break;
    case 'd':
    case 'i':
      format_integer(piece, f, 'd', word);
      break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      format_integer(piece, f, letter, word);
      break;
    default:
      break;
  }
}

}  // namespace

uint32_t emu_wsprintf_format(uint32_t format, uint32_t arg_words, char* out_buf, uint32_t out_size) {
  if (out_size == 0) return 0;
  char fmt[kWsprintfFormatChars + 1];
  read_guest_text(format, fmt, kWsprintfFormatChars);
  TextSink out{out_buf, std::min(out_size - 1, kWsprintfOutputChars), 0};
  ArgumentWords argv{arg_words};
  const char* p = fmt;
  while (*p && !out.full()) {
    if (*p != '%') {
      out.put(*p++);
      continue;
    }
    ++p;
    char text[kWsprintfConversionChars];
    uint32_t n = 0;
    for (; n < kWsprintfConversionChars && is_collected(*p); ++p) {
      if (*p != 'l') text[n++] = *p;
    }
    char letter = *p;
    if (letter != 0) ++p;
    if (letter == '%') {
      out.put('%');
      continue;
    }
    uint32_t word = argv.take();
    if (letter == 'c') {
      if ((word & 0xFF) != 0) out.put(static_cast<char>(word & 0xFF));
      continue;
    }
    char piece_buf[kWsprintfPieceChars];
    TextSink piece{piece_buf, kWsprintfPieceChars, 0};
    format_conversion(piece, text, n, letter, word);
    out.text(piece.buf, piece.len);
  }
  out_buf[out.len] = 0;
  return out.len;
}

uint32_t wsprintfA(uint32_t args) {
  uint32_t buffer = emu_arg(args, 0);
  char out[kWsprintfOutputChars + 1];
  uint32_t n = emu_wsprintf_format(emu_arg(args, 1), args + 8, out, sizeof out);
  if (buffer == 0 || uint64_t{buffer} + n + 1 > kGuestMemorySize) return 0;
  guest_write(buffer, out, n + 1);
  return n;
}

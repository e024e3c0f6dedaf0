// The text data readers and the start-up options file.
#include "game/flow/flow_text.h"

#include <algorithm>

#include "game/flow/flow_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine.h"

namespace {
bool is_blank(uint8_t ch) { return ch == ' ' || ch == '\t' || ch == '\n'; }
bool ends_token(uint8_t ch) { return is_blank(ch) || ch == 0; }
bool is_comment_start(uint8_t ch) { return ch == '\n' || ch == '\r' || ch == '#'; }
bool is_digit(uint8_t ch) { return ch >= '0' && ch <= '9'; }

// The run-time fgets has no entry of its own in the game image that we know: it is run as a
// routine here, with the return address of its caller.
uint32_t read_line(GuestCpuState& c, uint32_t buffer, uint32_t size, uint32_t stream, uint32_t caller) {
  c.eax = buffer;
  c.edx = size;
  c.ebx = stream;
  push(c, caller);
  rt_fgets(c);
  return c.eax;
}

// Reads lines until one that is not a comment or empty; false at the end of the file.
bool read_value_line(GuestCpuState& c, uint32_t buffer, uint32_t size, uint32_t stream, uint32_t caller) {
  for (;;) {
    if (read_line(c, buffer, size, stream, caller) == 0) return false;
    if (!is_comment_start(guest_r8(buffer))) return true;
    guest_loop_tick();
  }
}

int32_t atoi_of(GuestCpuState& c, uint32_t text, uint32_t caller) {
  c.eax = text;
  call(c, kRtAtoi, caller);
  return static_cast<int32_t>(c.eax);
}

int32_t strcmp_of(GuestCpuState& c, uint32_t a, uint32_t b, uint32_t caller) {
  c.eax = a;
  c.edx = b;
  call(c, kRtStrcmp, caller);
  return static_cast<int32_t>(c.eax);
}

uint32_t parse_fixed(GuestCpuState& c, uint32_t p) {
  constexpr uint32_t self = kCfgParseFixed;
  if (guest_r8(p) == ' ') {
    while (guest_r8(p) == ' ') {
      ++p;
      guest_loop_tick();
    }
  }
  int32_t sign = 1;
  if (guest_r8(p) == '-') {
    ++p;
    sign = -1;
  }
  uint32_t whole = 0;
  uint32_t fraction_at = 0;
  if (guest_r8(p) == '.') {
    guest_w8(p, 0);
    fraction_at = p + 1;
  } else {
    uint32_t dot = p;
    while (guest_r8(dot) != 0 && guest_r8(dot) != '.') {
      ++dot;
      guest_loop_tick();
    }
    if (guest_r8(dot) == 0) {
      const int32_t v = atoi_of(c, p, self);
      return static_cast<uint32_t>(v) * static_cast<uint32_t>(sign) << 16;
    }
    guest_w8(dot, 0);
    whole = static_cast<uint32_t>(atoi_of(c, p, self)) << 16;
    fraction_at = dot + 1;
  }
  uint32_t fraction = 0;
  if (guest_r8(fraction_at) != 0) {  // an empty fraction adds nothing
    uint32_t digits = 1;
    while (is_digit(guest_r8(fraction_at + digits))) {
      ++digits;
      guest_loop_tick();
    }
    uint32_t zeros = 0;
    while (guest_r8(fraction_at + zeros) == '0') {
      ++zeros;
      guest_loop_tick();
    }
    // At most four digits after the leading zeros, and never more than the divisor table holds;
    // the cut counts from the fraction's start so that the divisor matches the digits kept.
    const uint32_t kept = std::min(4 + zeros, kCfgFractionDivisorCount - 1);
    if (digits > kept) {
      guest_w8(fraction_at + kept, 0);
      digits = kept;
    }
    // Kept digits that are all zeros add nothing (the text past the cut is not read).
    const uint32_t v =
        zeros >= digits ? 0 : static_cast<uint32_t>(atoi_of(c, fraction_at + zeros, self));
    const uint32_t divisor = guest_r32(kCfgFractionDivisors + 4 * digits);
    if (divisor == 0) guest_trap(self, "divide error");
    fraction = (v << 16) / divisor;
  }
  return (whole + fraction) * static_cast<uint32_t>(sign);
}
}  // namespace

void cfg_open_data_file(GuestCpuState& c) { guest_dispatch(c, kRtFopen); }

void cfg_close_data_file(GuestCpuState& c) { guest_dispatch(c, kRtFclose); }

void cfg_read_data_line(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t buffer = c.eax, size = c.edx, stream = c.ebx;
  c.eax = read_value_line(c, buffer, size, stream, kCfgReadDataLine) ? buffer : 0;
  ret(c);
}

void cfg_skip_token(GuestCpuState& c) {
  uint32_t p = c.eax;
  while (is_blank(guest_r8(p))) {
    ++p;
    guest_loop_tick();
  }
  while (!ends_token(guest_r8(p))) {
    ++p;
    guest_loop_tick();
  }
  while (is_blank(guest_r8(p))) {
    ++p;
    guest_loop_tick();
  }
  c.eax = p;
  ret(c);
}

void cfg_copy_token(GuestCpuState& c) {
  const uint32_t dest = c.eax;
  uint32_t p = c.edx;
  while (is_blank(guest_r8(p))) {
    ++p;
    guest_loop_tick();
  }
  uint32_t n = 0;
  while (!ends_token(guest_r8(p))) {
    // A token longer than any line the readers take is cut: the rest is stepped over.
    if (n < kCfgTokenMax) guest_w8(dest + n++, guest_r8(p));
    ++p;
    guest_loop_tick();
  }
  guest_w8(dest + n, 0);
  c.eax = p;
  ret(c);
}

void cfg_read_fixed(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t stream = c.eax;
  GuestFrame frame(c, kCfgNumberLineBytes);
  const uint32_t line = frame.at(0);
  uint32_t value = 0;
  if (read_value_line(c, line, kCfgNumberLineRead, stream, kCfgReadFixed)) value = parse_fixed(c, line);
  c.eax = value;
  ret(c);
}

void cfg_read_int(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t stream = c.eax;
  GuestFrame frame(c, kCfgNumberLineBytes);
  const uint32_t line = frame.at(0);
  uint32_t value = 0;
  if (read_value_line(c, line, kCfgNumberLineRead, stream, kCfgReadInt))
    value = static_cast<uint32_t>(atoi_of(c, line, kCfgReadInt));
  c.eax = value;
  ret(c);
}

void cfg_parse_fixed(GuestCpuState& c) {
  KeepAllButEax keep(c);
  c.eax = parse_fixed(c, c.eax);
  ret(c);
}

void cfg_read_startup_flags(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kCfgReadStartupFlags;
  const uint32_t results[4] = {c.eax, c.edx, c.ebx, c.ecx};
  GuestFrame frame(c, kCfgOptionsLineBytes + 4 * kCfgOptionsWordBytes);
  const uint32_t line = frame.at(0);
  c.eax = kCfgOptionsFileName;
  c.edx = kCfgOptionsFileMode;
  call(c, kRtFopen, self);
  const uint32_t stream = c.eax;
  if (stream == 0) {
    for (uint32_t r : results) guest_w32(r, 0);
    ret(c);
    return;
  }
  guest_w8(line, 0);
  read_line(c, line, kCfgOptionsLineBytes, stream, self);
  c.eax = stream;
  call(c, kRtFclose, self);

  // Four words, each ended by a space; a word also ends at the end of the line and is cut to its
  // buffer.
  uint32_t words[4];
  uint32_t p = line;
  const uint32_t line_end = line + kCfgOptionsLineBytes - 1;
  for (uint32_t w = 0; w < 4; ++w) {
    words[w] = frame.at(kCfgOptionsLineBytes + kCfgOptionsWordBytes * w);
    uint32_t n = 0;
    while (p < line_end && guest_r8(p) != ' ' && guest_r8(p) != 0) {
      if (n < kCfgOptionsWordBytes - 1) guest_w8(words[w] + n++, guest_r8(p));
      ++p;
      guest_loop_tick();
    }
    guest_w8(words[w] + n, 0);
    if (p < line_end && guest_r8(p) == ' ') ++p;
  }
  const uint32_t sound = strcmp_of(c, words[0], kCfgOptionSoundWord, self) == 0 ? 0xFFFFFFFFu : 0;
  uint32_t movie = 2;
  if (strcmp_of(c, words[1], kCfgOptionMovieWord0, self) == 0)
    movie = 0;
  else if (strcmp_of(c, words[1], kCfgOptionMovieWord1, self) == 0)
    movie = 1;
  const uint32_t language = strcmp_of(c, words[2], kCfgOptionLanguageWord, self) == 0 ? 1 : 0;
  const uint32_t remote = strcmp_of(c, words[3], kCfgOptionRemoteWord, self) == 0 ? 0 : 1;
  guest_w32(results[0], sound);
  guest_w32(results[1], movie);
  guest_w32(results[2], language);
  guest_w32(results[3], remote);
  ret(c);
}

// Kind 0x46: byte-pair substitution. A table maps code bytes to pairs of bytes, which may be codes
// again; an escape byte introduces a literal byte or the end.
#include "game/lib/file/file_unpack.h"
#include "game/lib/file/file_unpack_internal.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/routine.h"

namespace {

constexpr uint32_t kTableBytes = 256;
constexpr uint8_t kFlagLiteral = 0;
constexpr uint8_t kFlagEscape = 1;
constexpr uint8_t kFlagPair = 0xFF;
// A chain of first halves deeper than there are codes must come back to a code already on it.
constexpr uint32_t kMaxNesting = 256;

// The bounds of the decode running on this thread, for the expansion routine. Outside a decode the
// expansion may write anywhere in guest memory, like any routine given a pointer.
struct PairBounds {
  bool decoding = false;
  uint32_t out_begin = 0;
  uint32_t out_end = kGuestMemorySize;
  uint32_t depth = 0;
  const char* damage = nullptr;
};
thread_local PairBounds t_bounds;

// Writes one byte at the output position word and advances it; false (damage noted) when the
// position is outside the output.
bool put_output_byte(const GuestView& m, uint32_t value) {
  const uint32_t out = m.r32(kUnpackKindFOutputAt);
  if (out < t_bounds.out_begin || out >= t_bounds.out_end) {
    t_bounds.damage = "output runs past the unpacked size";
    return false;
  }
  m.w8(out, value);
  m.w32(kUnpackKindFOutputAt, out + 1);
  return true;
}

// The expansion of the byte in eax, entered with its return address at esp. While the dispatch
// table holds this routine itself at its address (`direct`), its calls of itself are made
// directly, pushing and popping the same return addresses, instead of through the table.
void expand(GuestCpuState& c, bool direct) {
  KeepRegisters keep(c);
  const GuestView m = guest_view();
  uint32_t value = c.eax & 0xFFu;
  if (!t_bounds.decoding && t_bounds.depth == 0) t_bounds.damage = nullptr;  // a call of its own
  if (t_bounds.damage != nullptr) {
    ret(c);
    return;
  }
  if (++t_bounds.depth > kMaxNesting) {
    t_bounds.damage = "pair codes nest in a loop";
  } else {
    // Only pair codes have halves: the escape byte inside a pair stands for itself.
    while (m.r8(m.r32(kUnpackKindFFlagsAt) + value) == kFlagPair) {
      c.eax = m.r8(m.r32(kUnpackKindFFirstAt) + value);
      if (direct) {
        push(c, kUnpackKindFExpand);
        expand(c, true);
      } else {
        call(c, kUnpackKindFExpand, kUnpackKindFExpand);
      }
      if (t_bounds.damage != nullptr) break;
      value = m.r8(m.r32(kUnpackKindFSecondAt) + value);
      guest_loop_tick();
    }
    if (t_bounds.damage == nullptr) put_output_byte(m, value);
  }
  --t_bounds.depth;
  ret(c);
}

bool expand_is_ours() { return dispatch_table_get(kUnpackKindFExpand) == unpack_kind_f_expand; }

// Calls the expansion routine at its address as the machine code does.
void call_expand(GuestCpuState& c, uint32_t return_address, bool direct) {
  if (direct) {
    push(c, return_address);
    expand(c, true);
  } else {
    call(c, kUnpackKindFExpand, return_address);
  }
}

}  // namespace

void unpack_kind_f_expand(GuestCpuState& c) { expand(c, expand_is_ours()); }

void unpack_kind_f(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t buffer = arg<0>(c);
  const uint32_t destination = arg<1>(c);
  if (buffer == 0) {
    ret_eax(c, 0);
    return;
  }
  const bool extended = unpack_signature(buffer) == 0x47FB;
  const uint32_t size = unpack_header_size(buffer, extended);
  uint32_t in = buffer + (extended ? kPackedHeaderExtendedBytes : kPackedHeaderBytes);

  GuestFrame frame(c, 3 * kTableBytes);
  const uint32_t flags = frame.at(0);
  const uint32_t first = frame.at(kTableBytes);
  const uint32_t second = frame.at(2 * kTableBytes);
  const PairBounds outer = t_bounds;
  t_bounds = PairBounds{true, destination, unpack_output_end(destination, size), 0, nullptr};
  uint32_t out = destination;
  // The expansion routine finds the tables and positions in these words; they are stored again
  // after every time-slice point, since another decode may have run in between.
  auto publish = [&] {
    guest_w32(kUnpackKindFFlagsAt, flags);
    guest_w32(kUnpackKindFFirstAt, first);
    guest_w32(kUnpackKindFSecondAt, second);
    guest_w32(kUnpackKindFOutputAt, out);
    guest_w32(kUnpackKindFInputAt, in);
  };
  auto next_byte = [&](uint32_t& value) {
    if (in >= kGuestMemorySize) {
      t_bounds.damage = "stream runs past the end of memory";
      return false;
    }
    value = guest_r8(in++);
    return true;
  };

  for (uint32_t i = 0; i < kTableBytes; ++i) guest_w8(flags + i, kFlagLiteral);
  uint32_t escape = 0;
  uint32_t pairs = 0;
  if (next_byte(escape) && next_byte(pairs)) {
    guest_w8(flags + escape, kFlagEscape);
    for (uint32_t i = 0; i < pairs; ++i) {
      uint32_t code = 0, one = 0, two = 0;
      if (!next_byte(code) || !next_byte(one) || !next_byte(two)) break;
      guest_w8(first + code, one);
      guest_w8(second + code, two);
      guest_w8(flags + code, kFlagPair);
      guest_loop_tick();
    }
  }
  publish();

  while (t_bounds.damage == nullptr) {
    uint32_t value = 0;
    if (!next_byte(value)) break;
    const uint8_t flag = guest_r8(flags + value);
    guest_w32(kUnpackKindFInputAt, in);
    if (flag == kFlagPair) {
      guest_w32(kUnpackKindFOutputAt, out);
      const bool direct = expand_is_ours();
      c.eax = guest_r8(first + value);
      call_expand(c, kUnpackKindF, direct);
      c.eax = guest_r8(second + value);
      call_expand(c, kUnpackKindF, direct);
      out = guest_r32(kUnpackKindFOutputAt);
    } else {
      if (flag == kFlagEscape) {
        if (!next_byte(value)) break;
        if (value == 0) break;
      }
      guest_w32(kUnpackKindFOutputAt, out);
      if (put_output_byte(guest_view(), value)) ++out;
    }
    guest_loop_tick();
    publish();
  }

  guest_w32(kUnpackKindFInputAt, in);
  const char* damage = t_bounds.damage;
  const uint32_t reached = t_bounds.damage != nullptr ? guest_r32(kUnpackKindFOutputAt) : out;
  t_bounds = outer;
  if (damage != nullptr) {
    unpack_report_damage(buffer, in, destination, reached, damage);
    ret_eax(c, 0);
    return;
  }
  ret_eax(c, size);
}

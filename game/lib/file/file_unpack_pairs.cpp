// Kind 0x46: byte-pair substitution. A table maps code bytes to pairs of bytes, which may be codes
// again; an escape byte introduces a literal byte or the end.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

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

// The expansions of the pair codes, from a copy of the three tables, for decoding many input
// bytes without going through the expansion routine: what it would write for each code, how many
// loop back-edges it would charge and how deep its calls of itself would go. Codes whose
// expansion loops, nests too deep or is very long are left to the routine.
class PairExpansions {
 public:
  static constexpr uint32_t kLongest = 1u << 16;   // bytes of one code's expansion
  static constexpr uint32_t kTotal = 1u << 20;     // bytes of all of them

  // Whether the tables at their guest addresses are the copy held; takes a copy of them.
  bool same_tables(const GuestView& m, uint32_t flags, uint32_t first, uint32_t second) const {
    return std::memcmp(flag_, m.ptr(flags), kTableBytes) == 0 && std::memcmp(one_, m.ptr(first), kTableBytes) == 0 &&
           std::memcmp(two_, m.ptr(second), kTableBytes) == 0;
  }
  void take_tables(const GuestView& m, uint32_t flags, uint32_t first, uint32_t second) {
    std::memcpy(flag_, m.ptr(flags), kTableBytes);
    std::memcpy(one_, m.ptr(first), kTableBytes);
    std::memcpy(two_, m.ptr(second), kTableBytes);
    std::fill(std::begin(state_), std::end(state_), kUnknown);
    std::fill(std::begin(kind_), std::end(kind_), kNotLooked);
    // Every byte value once, for the literal bytes, then the expansions; sixteen bytes more at
    // the end, so that sixteen may always be read from an expansion's start.
    bytes_.resize(kTableBytes + kSlack);
    for (uint32_t v = 0; v < kTableBytes; ++v) bytes_[v] = static_cast<uint8_t>(v);
    used_ = kTableBytes;
  }

  // What an input byte does: kOutput (write length bytes from bytes() + offset, charging ticks
  // back-edges), kEscape (the next byte is a literal or the end), or kRoutine (left to the
  // routine).
  static constexpr uint8_t kNotLooked = 0, kOutput = 1, kEscapeByte = 2, kRoutine = 3;
  uint8_t kind(uint32_t v) {
    if (kind_[v] == kNotLooked) look(v);
    return kind_[v];
  }
  uint32_t offset(uint32_t v) const { return offset_of_[v]; }
  uint32_t length(uint32_t v) const { return length_of_[v]; }
  uint32_t ticks(uint32_t v) const { return ticks_of_[v]; }
  uint32_t depth(uint32_t v) const { return depth_of_[v]; }
  const uint8_t* bytes() const { return bytes_.data(); }

  // The expansion of pair code v (flag kFlagPair) as the decoder's two calls write it, or null.
  // `depth`: how deep those calls go (1: neither half is a pair).
  const uint8_t* expansion(uint32_t v, uint32_t& length, uint32_t& depth) {
    const uint32_t a = one_[v];
    const uint32_t b = two_[v];
    if (!known(v) || !known(a) || !known(b)) return nullptr;
    depth = std::max(depth_of(a), depth_of(b));
    if (depth > kMaxNesting) return nullptr;
    length = length_[v];
    return bytes_.data() + offset_[v];
  }

 private:
  static constexpr uint8_t kUnknown = 0, kWorking = 1, kDone = 2, kUnusable = 3;
  static constexpr uint32_t kSlack = 16;

  void look(uint32_t v) {
    uint8_t kind = kRoutine;
    if (flag_[v] == kFlagLiteral) {
      kind = kOutput;
      offset_of_[v] = v;
      length_of_[v] = 1;
      ticks_of_[v] = 1;
      depth_of_[v] = 0;
    } else if (flag_[v] == kFlagEscape) {
      kind = kEscapeByte;
    } else if (flag_[v] == kFlagPair) {
      uint32_t length = 0, depth = 0;
      if (const uint8_t* at = expansion(v, length, depth); at != nullptr) {
        kind = kOutput;
        offset_of_[v] = static_cast<uint32_t>(at - bytes_.data());
        length_of_[v] = length;
        ticks_of_[v] = length - 1;  // one per pair taken apart
        depth_of_[v] = depth;
      }
    }
    kind_[v] = kind;
  }

  uint32_t depth_of(uint32_t x) const { return flag_[x] == kFlagPair ? depth_[x] : 1; }

  // Works out x's expansion; false when it cannot be held.
  bool known(uint32_t x) {
    if (flag_[x] != kFlagPair) return true;
    if (state_[x] == kDone) return true;
    if (state_[x] != kUnknown) return false;  // a loop, or unusable
    state_[x] = kWorking;
    const uint32_t a = one_[x];
    const uint32_t b = two_[x];
    if (!known(a) || !known(b)) {
      state_[x] = kUnusable;
      return false;
    }
    const uint32_t la = flag_[a] == kFlagPair ? length_[a] : 1;
    const uint32_t lb = flag_[b] == kFlagPair ? length_[b] : 1;
    if (la + lb > kLongest || used_ + la + lb > kTotal) {
      state_[x] = kUnusable;
      return false;
    }
    const size_t at = used_;
    used_ += la + lb;
    bytes_.resize(used_ + kSlack);
    if (flag_[a] == kFlagPair) {
      std::memcpy(bytes_.data() + at, bytes_.data() + offset_[a], la);
    } else {
      bytes_[at] = static_cast<uint8_t>(a);
    }
    if (flag_[b] == kFlagPair) {
      std::memcpy(bytes_.data() + at + la, bytes_.data() + offset_[b], lb);
    } else {
      bytes_[at + la] = static_cast<uint8_t>(b);
    }
    offset_[x] = static_cast<uint32_t>(at);
    length_[x] = la + lb;
    // The routine for x calls itself for each first half along its chain of second halves.
    depth_[x] = std::max(1 + depth_of(a), depth_of(b));
    state_[x] = kDone;
    return true;
  }

  uint8_t flag_[kTableBytes] = {};
  uint8_t one_[kTableBytes] = {};
  uint8_t two_[kTableBytes] = {};
  uint8_t state_[kTableBytes] = {};
  uint32_t offset_[kTableBytes] = {};
  uint32_t length_[kTableBytes] = {};
  uint32_t depth_[kTableBytes] = {};
  uint8_t kind_[kTableBytes] = {};
  uint32_t offset_of_[kTableBytes] = {};
  uint32_t length_of_[kTableBytes] = {};
  uint32_t ticks_of_[kTableBytes] = {};
  uint32_t depth_of_[kTableBytes] = {};
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
};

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

  // One input byte the way the machine code takes it; false when the loop ends.
  auto one_byte = [&] {
    uint32_t value = 0;
    if (!next_byte(value)) return false;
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
        if (!next_byte(value)) return false;
        if (value == 0) return false;
      }
      guest_w32(kUnpackKindFOutputAt, out);
      if (put_output_byte(guest_view(), value)) ++out;
    }
    guest_loop_tick();
    publish();
    return true;
  };

  // Many input bytes at once where that cannot differ from one_byte: the expansion routine is
  // ours, nothing it writes lands on the tables, the game words or the stack below them, and the
  // time-slice budget covers each byte's back-edges. The positions stay in locals, the return
  // addresses the calls would push are written once per depth, and the words are published when
  // the bulk ends. False when the end of the stream was reached.
  const GuestView m = guest_view();
  const uint32_t out_end = t_bounds.out_end;
  const uint32_t stack_low = flags - 4 * (kMaxNesting + 1);
  auto apart = [&](uint32_t from, uint32_t to) { return to <= destination || from >= out_end; };
  const bool bulk_allowed = apart(stack_low, second + kTableBytes) &&
                            apart(kUnpackKindFOutputAt, kUnpackKindFFlagsAt + 4) && flags > 4 * (kMaxNesting + 1);
  std::unique_ptr<PairExpansions> expansions;
  uint32_t pushed_depth = 0;  // return addresses written below the tables by the bulk
  auto bulk = [&](bool& ended) {
    if (expansions == nullptr) {
      expansions = std::make_unique<PairExpansions>();
      expansions->take_tables(m, flags, first, second);
    } else if (!expansions->same_tables(m, flags, first, second)) {
      expansions->take_tables(m, flags, first, second);
    }
    // Locals, not the captured positions: a byte store may alias anything the compiler sees.
    // The output is put together in a host buffer and written at the end and whenever the buffer
    // fills; the input is read only where no output lands.
    PairExpansions& x = *expansions;
    int32_t budget = guest_slice_budget;
    uint32_t depth_reached = pushed_depth;
    uint32_t at = in;
    uint32_t written = out;  // guest position of staged[0]
    uint32_t held = 0;
    const uint32_t end = out_end;
    // Wholly behind the input, the output never meets it; wholly ahead, the input is read up to
    // it; otherwise not at all here.
    uint32_t read_end = in;
    if (in < kGuestMemorySize) {
      if (out_end <= in) {
        read_end = kGuestMemorySize;
      } else if (out > in) {
        read_end = std::min(out, kGuestMemorySize);
      }
    }
    constexpr uint32_t kStaged = 4096;
    uint8_t staged[kStaged + 32];
    auto flush = [&] {
      if (held != 0) std::memcpy(m.ptr(written), staged, held);
      written += held;
      held = 0;
    };
    for (;;) {
      if (read_end - at < 2) break;  // an escape reads one byte more
      const uint32_t value = m.r8(at);
      const uint8_t kind = x.kind(value);
      const uint32_t position = written + held;
      if (kind == PairExpansions::kOutput) {
        const uint32_t length = x.length(value);
        const int32_t ticks = static_cast<int32_t>(x.ticks(value));
        if (end - position < length || budget < ticks) break;
        const uint8_t* from = x.bytes() + x.offset(value);
        if (length <= 16) {
          std::memcpy(staged + held, from, 16);
          held += length;
          if (held >= kStaged) flush();
        } else {
          flush();
          unpack_put(m, written, from, length);
          written += length;
        }
        budget -= ticks;
        depth_reached = std::max(depth_reached, x.depth(value));
        at += 1;
        continue;
      }
      if (kind != PairExpansions::kEscapeByte) break;
      const uint32_t literal = m.r8(at + 1);
      if (literal == 0) {
        at += 2;
        ended = true;
        break;
      }
      if (position >= end || budget < 1) break;
      staged[held++] = static_cast<uint8_t>(literal);
      if (held >= kStaged) flush();
      --budget;
      at += 2;
    }
    flush();
    in = at;
    out = written;
    guest_slice_budget = budget;
    for (uint32_t d = pushed_depth + 1; d <= depth_reached; ++d) {
      m.w32(flags - 4 * d, d == 1 ? kUnpackKindF : kUnpackKindFExpand);
    }
    pushed_depth = depth_reached;
    publish();
  };

  while (t_bounds.damage == nullptr) {
    if (bulk_allowed && expand_is_ours()) {
      bool ended = false;
      bulk(ended);
      if (ended) break;
    }
    if (!one_byte()) break;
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

// Run lists re-cut for the widescreen race bitmap, the copies' cache and the spare columns.
#include "enhance/widescreen/wide_run_list.h"

#include <cstring>

#include "enhance/widescreen/widescreen.h"
#include "enhance/widescreen/widescreen_neighbours.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_mem_record.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

WideRunListCache g_cache{};

constexpr uint64_t kCutRow = 640, kCutGap = kWideColumns - kWideVisible, kOneToOne = 0x10000;
constexpr uint32_t kRunBytes = 8;

// Calls `emit(piece)` for every piece of one run; the cut is worked in 64 bits, and every piece is
// at least one pixel, so a run of n pixels gives at most n pieces.
template <typename Emit>
void cut_run(uint32_t row, uint32_t u32, uint16_t x16, uint16_t n16, uint32_t step, Emit&& emit) {
  uint64_t u = u32, n = n16;
  uint32_t x = x16;
  const uint64_t s = step;
  while (n > 0) {
    // c is the column of u in its 640-pixel row; w is how many pixels are left before row * 65536
    // + x reaches a multiple of 640. A piece stops at whichever edge comes first, so it never
    // crosses either.
    const uint64_t c = u % kCutRow;
    const uint64_t w = kCutRow - ((uint64_t{row} * 65536 + x) % kCutRow);
    uint64_t piece, next;
    if (s == 0 || s == kOneToOne) {
      // One source pixel per pixel drawn: at row 0 and x 0, u = 630 and n = 30 give a piece of 10
      // up to the row's end, then one of 20 from 640.
      piece = n < kCutRow - c ? n : kCutRow - c;
      if (w < piece) piece = w;
      next = u + piece;
    } else {
      // Pixels until the source leaves its row, rounded up: from column 630 at a step of 2.0
      // (0x20000) that is 5, and next becomes 630 + 5 * 2 = 640.
      const uint64_t b = (kCutRow * 65536 - c * 65536 + s - 1) / s;
      const uint64_t t = n < b ? n : b;
      if (t < w) {
        piece = t;
        next = u + piece * s / 65536;
      } else {
        piece = w;
        // With pixels left over at the w edge, the source goes on at the start of its next row
        // rather than where the step would lead.
        next = w >= n ? u + piece * s / 65536 : u - c + kCutRow;
      }
    }
    // Adjusts the offset to the wider rows: one gap per 640-pixel row already passed, plus the
    // spare columns at the left.
    const uint64_t at = u + (u / kCutRow) * kCutGap + kWideSpare;
    emit(WideRunPiece{static_cast<uint32_t>(at), static_cast<uint16_t>(x), static_cast<uint16_t>(piece)});
    x += static_cast<uint32_t>(piece);
    n -= piece;
    u = next;
  }
}

// The end of the bytes the list may be read from: its own size, within its memory block when it
// starts one, within guest memory; 0 when even the header does not fit.
uint64_t list_end(uint32_t list) {
  if (uint64_t{list} + kWideRunListHeader > kGuestMemorySize) return 0;
  const uint64_t size = guest_r32(list + 4);
  uint64_t end = uint64_t{list} + size;
  if (const uint32_t record = mem_block_record_of(list)) {
    const uint64_t block_end = uint64_t{list} + mem_rec(record, kBlockSize);
    if (block_end < end) end = block_end;
  }
  if (end > kGuestMemorySize) end = kGuestMemorySize;
  return end >= uint64_t{list} + kWideRunListHeader ? end : 0;
}

// Walks the list's rows within `end`, cutting each run: `row_begin(i)`, `piece(p)` per piece,
// `row_end(i, pieces)`. False when a row leaves the list or a limit is passed.
template <typename RowBegin, typename Piece, typename RowEnd>
bool walk(uint32_t list, uint64_t end, uint64_t* size, RowBegin&& row_begin, Piece&& piece, RowEnd&& row_end) {
  const GuestView m = guest_view();
  const uint32_t rows = m.r16(list + kRunListGroups), step = m.r32(list + kRunListStep);
  uint64_t at = uint64_t{list} + kWideRunListHeader;
  *size = kWideRunListHeader;
  for (uint32_t i = 0; i < rows; ++i) {
    if (at + 2 > end) return false;
    const uint32_t runs = m.r16(static_cast<uint32_t>(at));
    at += 2;
    if (at + uint64_t{runs} * kRunBytes > end) return false;
    row_begin(i);
    uint64_t pieces = 0;
    *size += 2;
    for (uint32_t r = 0; r < runs; ++r, at += kRunBytes) {
      const uint32_t run = static_cast<uint32_t>(at);
      // cut_run cannot be stopped from inside, so once a limit is passed the remaining pieces are
      // ignored and the walk fails afterwards. 0xFFFF is the most a row's 16-bit count can hold.
      bool over = false;
      cut_run(i, m.r32(run), m.r16(run + 4), m.r16(run + 6), step, [&](const WideRunPiece& p) {
        if (over) return;
        if (++pieces > 0xFFFF || *size + kRunBytes > kWideRunListMaxBytes) {
          over = true;
          return;
        }
        *size += kRunBytes;
        piece(p);
      });
      if (over) return false;
    }
    row_end(i, static_cast<uint32_t>(pieces));
  }
  return true;
}

void cache_clear() {
  for (uint32_t i = 0; i < g_cache.count; ++i) {
    if (g_cache.recut[i] != 0) guest_heap_free(g_cache.recut[i]);
  }
  g_cache.count = 0;
}

}  // namespace

WideRunListCache& wide_run_list_cache() { return g_cache; }

void wide_run_list_cache_reset() { g_cache = WideRunListCache{}; }

std::vector<WideRunPiece> wide_cut_run(uint32_t row, uint32_t u, uint16_t x, uint16_t n, uint32_t step) {
  std::vector<WideRunPiece> out;
  cut_run(row, u, x, n, step, [&](const WideRunPiece& p) { out.push_back(p); });
  return out;
}

uint32_t wide_run_list_measure(uint32_t list) {
  const uint64_t end = list_end(list);
  if (end == 0) return 0;
  uint64_t size = 0;
  const bool ok = walk(list, end, &size, [](uint32_t) {}, [](const WideRunPiece&) {}, [](uint32_t, uint32_t) {});
  return ok ? static_cast<uint32_t>(size) : 0;
}

// Makes the same walk as wide_run_list_measure, so bytes must be the nonzero size that returned
// for the unchanged list, and the block at to must have room for it.
void wide_run_list_write(uint32_t list, uint32_t to, uint32_t bytes) {
  const GuestView m = guest_view();
  std::memmove(m.ptr(to), m.ptr(list), kWideRunListHeader);
  m.w32(to + 4, bytes);
  uint32_t out = to + kWideRunListHeader, count_at = out;
  uint64_t size = 0;
  walk(
      list, list_end(list), &size,
      [&](uint32_t) {
        // The row's piece count is known only after the row is cut, so its place is kept here and
        // filled in at the end of the row.
        count_at = out;
        out += 2;
      },
      [&](const WideRunPiece& p) {
        m.w32(out, p.offset);
        m.w16(out + 4, p.x);
        m.w16(out + 6, p.length);
        out += kRunBytes;
      },
      [&](uint32_t, uint32_t pieces) { m.w16(count_at, static_cast<uint16_t>(pieces)); });
}

// Swaps the run list in the routine's stack argument for its re-cut copy when the draw goes to the
// wide race bitmap. The saved list and address let wide_run_list_end put the argument back, so
// that call has to follow the draw. The second argument is at esp + 8, past the return address and
// the first.
WideRunListCall wide_run_list_begin(GuestCpuState& c) {
  WideRunListCall w{false, arg<1>(c), c.esp + 8};
  const uint32_t bitmap = wide_state().wide_bitmap;
  if (bitmap == 0 || guest_r32(kRaceViewBitmap) != bitmap || arg<0>(c) != guest_r32(bitmap + kBmpImage)) return w;
  w.applied = true;
  // Stays the game's own list when it cannot be re-cut, the cache is full or the allocation fails;
  // only the first case is remembered, the others are tried again on the next call.
  uint32_t use = w.list;
  // Copies are kept for one bitmap at a time; another one empties the cache and frees them.
  if (g_cache.owner != bitmap) {
    cache_clear();
    g_cache.owner = bitmap;
  }
  uint32_t found = g_cache.count;
  for (uint32_t i = 0; i < g_cache.count; ++i) {
    if (g_cache.game[i] == w.list) {
      found = i;
      break;
    }
  }
  if (found < g_cache.count) {
    if (g_cache.recut[found] != 0) use = g_cache.recut[found];
  } else if (g_cache.count < kWideRunListCacheSize) {
    const uint32_t bytes = wide_run_list_measure(w.list);
    if (bytes == 0) {
      // A list that cannot be re-cut is drawn as built; it is remembered so it is walked once.
      g_cache.game[g_cache.count] = w.list;
      g_cache.recut[g_cache.count++] = 0;
    } else if (const uint32_t copy = guest_heap_alloc(bytes)) {
      wide_run_list_write(w.list, copy, bytes);
      g_cache.game[g_cache.count] = w.list;
      g_cache.recut[g_cache.count++] = copy;
      use = copy;
    }
  }
  guest_w32(w.arg_at, use);
  return w;
}

void wide_run_list_spare_columns(const WideRunListCall& w) {
  if (!w.applied || !wide_state().wide_frame) return;
  const GuestView m = guest_view();
  const uint32_t table = m.r32(kDrawContext + kBmpRowTable), base = m.r32(kDrawContext + kBmpImage);
  if (m.r32(table + 4) - m.r32(table) != kWideColumns) return;
  const uint32_t bitmap = wide_state().wide_bitmap;
  const uint32_t layout = m.r32(m.r32(kCurrentViewDescriptor) + kVdLayoutPtr);
  const int64_t top = m.rs32(layout + 40), bottom = top + m.rs32(layout + 48);
  const int64_t screen = m.rs32(kScreenHeader + kBmpHeight);
  const int64_t first = top > 0 ? top : 0, last = bottom < screen ? bottom : screen;
  // Up to 10 rows past the view are copied too, as far as the screen goes: a view ending at 475 of
  // 480 adds rows 475 to 479.
  const int64_t below = last + 10 < screen ? last + 10 : screen;
  const uint32_t image = m.r32(bitmap + kBmpImage) + kBmpImageHeaderBytes;
  auto copy_row = [&](int64_t r) {
    const uint32_t from = image + static_cast<uint32_t>(r) * kWideColumns;
    const uint32_t to = base + m.r32(table + 4 * static_cast<uint32_t>(r));
    // The table's row offsets point at the first visible column, so the left spare columns lie
    // before it and the right ones after the visible width.
    std::memmove(m.ptr(to - kWideSpare), m.ptr(from), kWideSpare);
    std::memmove(m.ptr(to + kWideVisible), m.ptr(from + kWideSpare + kWideVisible), kWideSpare);
  };
  for (int64_t r = first; r < last; ++r) copy_row(r);
  if (bottom < below) {
    for (int64_t r = last; r < below; ++r) copy_row(r);
  }
}

void wide_run_list_end(const WideRunListCall& w) {
  if (w.applied) guest_w32(w.arg_at, w.list);
}

// Tyre marks: the ring of 125 records that the viewed car writes while its tyres slide, the node
// table that tells the chunk walk where marks lie, and the drawing of the bands between the same
// wheel's points of consecutive records.
#include <cstring>

#include "game/scene/scene_cars_internal.h"

namespace {

uint32_t marks_previous(uint32_t n) { return n == 0 ? kTyreMarkRecords - 1 : n - 1; }
uint32_t marks_next(uint32_t n) { return n + 1 >= kTyreMarkRecords ? 0 : n + 1; }

// With both flags at zero a record is left out of the node table and no band is drawn to it; its
// other fields stay as they are.
void marks_clear_flags(uint32_t n) {
  guest_w32(tyre_mark_record(n) + kTmFrontFlag, 0);
  guest_w32(tyre_mark_record(n) + kTmRearFlag, 0);
}

struct MarksVec {
  int32_t x, y, z;
};

MarksVec marks_read_vec(uint32_t a) { return {cars_rs32(a), cars_rs32(a + 4), cars_rs32(a + 8)}; }
void marks_write_vec(uint32_t a, MarksVec v) {
  cars_ws32(a, v.x);
  cars_ws32(a + 4, v.y);
  cars_ws32(a + 8, v.z);
}

// A band end moved onto depth 64 along the segment from `keep` towards `move`.
MarksVec marks_cut(MarksVec keep, MarksVec move, uint32_t at) {
  // Callers pass keep.z of at least 64 and move.z below it, so the span is 2 or more and never
  // divides by zero. From x 0, z 164 towards x 200, z -35 the cut is 200 * 100 / 200 = 100.
  const int32_t span = cars_add(cars_sub(keep.z, move.z), 1);
  const int32_t depth = cars_sub(keep.z, 64);
  return {cars_add(keep.x, cars_div(cars_mul(cars_sub(move.x, keep.x), depth), span, at)),
          cars_add(keep.y, cars_div(cars_mul(cars_sub(move.y, keep.y), depth), span, at)), 64};
}

// The band width for the two (cut) depths.
int32_t marks_width(int32_t za, int32_t zb) {
  // The farther end sets the width: depth 1200 gives 8, which the two halvings take to 4 and 2.
  // Depths of 640 and nearer, including zero and below, start at 15.
  const int32_t m = za > zb ? za : zb;
  int32_t w = m <= 0 ? 15 : 9600 / m;
  if (m <= 0 || w >= 15) w = 15;
  if (cars_rs32(kRaceHighResolution) == 0) w /= 2;
  if (guest_r8(kRaceViewSetByte) != 0) w /= 2;
  return w < 1 ? 1 : w;
}

}  // namespace

void scene_reset_skid_marks(GuestCpuState& c) {
  for (uint32_t n = 0; n < kTyreMarkRecords; ++n) {
    const uint32_t r = tyre_mark_record(n);
    guest_w32(r + kTmNode, kTmNodeAfterReset);
    guest_w32(r + kTmFrontFlag, 0);
    guest_w32(r + kTmRearFlag, 0);
    guest_loop_tick();
  }
  guest_w32(kTyreMarkHead, 0);
  c.eax = 0;
  ret(c);
}

// Keeps rewriting the head record while the tyres slide, so the newest band end follows the car,
// and moves the head on once the car is far enough from kTyreMarkStart. With kSceneDetailByte set
// it returns before changing any state.
void scene_lay_tyre_marks(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car = c.eax;
  const MarksVec a{arg<0, int32_t>(c), arg<1, int32_t>(c), arg<2, int32_t>(c)};
  const MarksVec b{arg<3, int32_t>(c), arg<4, int32_t>(c), arg<5, int32_t>(c)};
  const MarksVec centre{arg<6, int32_t>(c), arg<7, int32_t>(c), arg<8, int32_t>(c)};
  if (guest_r8(kSceneDetailByte) != 0) {
    ret(c, 36);
    return;
  }
  int32_t f = cars_rs32(car + car::kFrontSkid), r = cars_rs32(car + car::kRearSkid);
  // A skid counts from 0x3C0000 and only with one of the two low sliding bits set; otherwise it
  // becomes 0, which is also what the next call sees as the previous skid.
  if (!(f >= 0x3C0000 && (guest_r8(car + car::kFrontSliding) & 3) != 0)) f = 0;
  if (!(r >= 0x3C0000 && (guest_r8(car + car::kRearSliding) & 3) != 0)) r = 0;
  if (f != 0 || r != 0) {
    const uint32_t h = guest_r32(kTyreMarkHead);
    const uint32_t rec = tyre_mark_record(h);
    // v is three quarters of a. The offsets v + b, v - b, b - v and -v - b are the four wheels;
    // each keeps its index, by which the drawing joins its points.
    const MarksVec v{cars_sub(a.x, a.x / 4), cars_sub(a.y, a.y / 4), cars_sub(a.z, a.z / 4)};
    marks_write_vec(rec + kTmCentre, centre);
    guest_w32(rec + kTmNode, guest_r32(car + car::kNode));
    guest_w32(rec + kTmStamp, guest_r32(kRaceClock));
    const uint32_t surface_flag = guest_r32(kSurfaceTable + 12 + 16 * guest_r32(car + car::kSurface));
    guest_w32(rec + kTmKind, surface_flag != 0 ? 2 : 1);
    if (f != 0) {
      // Takes the previous call's skid, so the first call of a slide stores 0. A record finished
      // on that call stays unflagged and keeps new marks from joining older ones.
      guest_w32(rec + kTmFrontFlag, guest_r32(kTyreMarkPrevFront));
      marks_write_vec(rec + kTmWheelOffsets, {cars_add(v.x, b.x), cars_add(v.y, b.y), cars_add(v.z, b.z)});
      marks_write_vec(rec + kTmWheelOffsets + 12, {cars_sub(v.x, b.x), cars_sub(v.y, b.y), cars_sub(v.z, b.z)});
    } else {
      guest_w32(rec + kTmFrontFlag, 0);
    }
    if (r != 0) {
      guest_w32(rec + kTmRearFlag, guest_r32(kTyreMarkPrevRear));
      marks_write_vec(rec + kTmWheelOffsets + 24, {cars_sub(b.x, v.x), cars_sub(b.y, v.y), cars_sub(b.z, v.z)});
      marks_write_vec(rec + kTmWheelOffsets + 36,
                      {cars_sub(cars_sub(0, v.x), b.x), cars_sub(cars_sub(0, v.y), b.y), cars_sub(cars_sub(0, v.z), b.z)});
    } else {
      guest_w32(rec + kTmRearFlag, 0);
    }
    const int32_t d = cars_add(x86_abs32(cars_sub(cars_rs32(kTyreMarkStart + 8), centre.z)),
                               x86_abs32(cars_sub(cars_rs32(kTyreMarkStart), centre.x)));
    int32_t draw_from = static_cast<int32_t>(h);
    // The distance is |dz| + |dx|, without height. Below about 0.65 the head stays and the next
    // sliding call overwrites the same record.
    if (d >= 0xA667) {
      uint32_t n = marks_next(h);
      marks_clear_flags(n);
      if (d >= 0x30000) {
        const uint32_t p = tyre_mark_record(marks_previous(h));
        const bool front = guest_r32(p + kTmFrontFlag) != 0 && guest_r32(rec + kTmFrontFlag) != 0;
        const bool rear = guest_r32(p + kTmRearFlag) != 0 && guest_r32(rec + kTmRearFlag) != 0;
        // From 3.0 on, a gap marked at both ends gets an extra record: the current one is copied
        // to the next slot, and the head slot takes the mean of its wheel offsets and the previous
        // record's.
        if (front || rear) {
          uint8_t copy[kTyreMarkRecordBytes];
          guest_read(rec, copy, kTyreMarkRecordBytes);
          guest_write(tyre_mark_record(n), copy, kTyreMarkRecordBytes);
          for (uint32_t w = 0; w < 12; ++w)
            cars_ws32(rec + 4 * w, cars_add(cars_rs32(p + 4 * w), cars_rs32(rec + 4 * w)) / 2);
          n = marks_next(n);
        }
      }
      // Blanks the slot after the new head, which parts the newest marks from the oldest.
      marks_clear_flags(marks_next(n));
      marks_write_vec(kTyreMarkStart, centre);
      guest_w32(kTyreMarkHead, n);
      draw_from = static_cast<int32_t>(marks_previous(n));
    }
    // Draws at once from the newest finished record, or from the head if it stayed.
    if (r != 0) {
      c.eax = static_cast<uint32_t>(draw_from);
      c.ecx = 0;
      call_stdcall(c, kSceneDrawTyreMarks, kSceneLayTyreMarks, {0, 0});
    }
  }
  guest_w32(kTyreMarkPrevFront, static_cast<uint32_t>(f));
  guest_w32(kTyreMarkPrevRear, static_cast<uint32_t>(r));
  ret(c, 36);
}

void scene_build_mark_nodes(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (guest_r8(kSceneDetailByte) == 0) {
    for (uint32_t d = 0; d < kTyreMarkNodeTableBytes; ++d) guest_w8(kTyreMarkNodeTable + d, 0);
    const int32_t base = static_cast<int32_t>((c.eax - 2) & guest_r32(kTsNodeMask));
    for (uint32_t n = 0; n < kTyreMarkRecords; ++n) {
      const uint32_t rec = tyre_mark_record(n);
      if (guest_r32(rec + kTmFrontFlag) != 0 || guest_r32(rec + kTmRearFlag) != 0) {
        const int32_t node = cars_rs32(rec + kTmNode);
        int32_t d = cars_sub(node, base);
        // Nodes past the ring's seam count on: with 400 nodes and base 398, a mark at node 3 gives
        // -395 + 400 = 5. The unsigned test then rejects anything outside 0..14.
        if (node < base) d = cars_add(d, cars_node_count());
        if (static_cast<uint32_t>(d) < kTyreMarkNodeTableBytes) guest_w8(kTyreMarkNodeTable + static_cast<uint32_t>(d), 1);
      }
      guest_loop_tick();
    }
  }
  ret(c);
}

// Draws the whole segment unless both ends lie strictly on the negative side of the line P1-P2.
// With P1 (0, 0) and P2 (10, 0), y = 5 gives -50 and y = -5 gives 50. Equal P1 and P2 give 0, so
// the segment is drawn.
void scene_draw_mark_segment(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t x1 = x86_i32(c.eax), y1 = x86_i32(c.edx), x2 = x86_i32(c.ebx), y2 = x86_i32(c.ecx);
  const uint32_t p1 = arg<0>(c), p2 = arg<1>(c), width = arg<2>(c);
  const int32_t ax = cars_rs32(p1), ay = cars_rs32(p1 + 4);
  const int32_t dx = cars_sub(cars_rs32(p2), ax), dy = cars_sub(cars_rs32(p2 + 4), ay);
  auto side = [&](int32_t x, int32_t y) { return cars_sub(cars_mul(cars_sub(x, ax), dy), cars_mul(cars_sub(y, ay), dx)); };
  if (!(side(x1, y1) < 0 && side(x2, y2) < 0))
    call_args(c, kRasterShadeThickLine, kSceneDrawMarkSegment,
              {x86_u32(x1), x86_u32(y1), x86_u32(x2), x86_u32(y2), width});
  ret(c);
}

// Goes from newer to older records and joins each wheel's point to the same wheel's point in the
// record visited just before. The chunk walk asks for the marks near one node; the laying call
// names a record and gets at most two bands per wheel.
void scene_draw_tyre_marks(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t which = x86_i32(c.eax);
  const uint32_t p1 = arg<0>(c), p2 = arg<1>(c);
  if (guest_r8(kSceneDetailByte) != 0) {
    ret(c, 8);
    return;
  }
  const bool walk = which == kTyreMarkWalkCall;
  int32_t target;
  uint32_t n, visits;
  if (walk) {
    const uint32_t base = (c.edx - 2) & guest_r32(kTsNodeMask);
    const int32_t node = x86_i32(c.ebx);
    int32_t d = cars_sub(node, static_cast<int32_t>(base));
    if (node < static_cast<int32_t>(base)) d = cars_add(d, cars_node_count());
    if (d < 0 || d > 14 || guest_r8(kTyreMarkNodeTable + static_cast<uint32_t>(d)) == 0) {
      ret(c, 8);
      return;
    }
    target = node;
    n = marks_previous(guest_r32(kTyreMarkHead));
    // Starting behind the head, 123 visits reach every slot but the head and the one after it.
    visits = 123;
  } else {
    // Only a record of the ring can start the walk.
    if (which < 0 || static_cast<uint32_t>(which) >= kTyreMarkRecords) {
      ret(c, 8);
      return;
    }
    n = static_cast<uint32_t>(which);
    target = cars_rs32(tyre_mark_record(n) + kTmNode);
    visits = 3;
  }
  GuestFrame frame(c, 24);
  const uint32_t shifted = frame.at(0), rotated = frame.at(12);
  const uint32_t cam = cars_camera_position(), matrix = cars_view_matrix();
  bool chain = false;
  uint32_t newer = 0;
  for (uint32_t visit = 0; visit < visits; ++visit, n = marks_previous(n)) {
    guest_loop_tick();
    const uint32_t rec = tyre_mark_record(n);
    const int32_t diff = cars_sub(cars_rs32(rec + kTmNode), target);
    // Leaving the node range breaks the chain, so records that are not neighbours in the ring are
    // not joined.
    if (diff > 2 || diff < -2) {
      chain = false;
      continue;
    }
    // World differences become view units, 128 to 1.0, so the depth of 64 used below is half a
    // unit.
    for (uint32_t k = 0; k < 3; ++k)
      cars_ws32(shifted + 4 * k, cars_sar(cars_sub(cars_rs32(rec + kTmCentre + 4 * k), cars_rs32(cam + 4 * k)), 9));
    call_args(c, kVecMulMat, kSceneDrawTyreMarks, {shifted, matrix, rotated});
    const MarksVec centre = marks_read_vec(rotated);
    for (uint32_t k = 0; k < 4; ++k) {
      call_args(c, kVecMulMat, kSceneDrawTyreMarks, {rec + kTmWheelOffsets + 12 * k, matrix, shifted});
      const MarksVec o = marks_read_vec(shifted);
      const uint32_t cp = rec + kTmViewPoints + 12 * k, cs = rec + kTmScreenPoints + 8 * k;
      MarksVec cv{cars_add(o.x, centre.x), cars_add(o.y, centre.y), cars_add(o.z, centre.z)};
      marks_write_vec(cp, cv);
      bool projected = false;
      if (!chain) {
        call_args(c, kVecProject, kSceneDrawTyreMarks, {cp, cs});
        continue;
      }
      const uint32_t np = newer + kTmViewPoints + 12 * k, ns = newer + kTmScreenPoints + 8 * k;
      MarksVec nv = marks_read_vec(np);
      if (cv.z >= 64 && nv.z >= 64) {
        projected = true;
      } else if (nv.z >= 65) {
        cv = marks_cut(nv, cv, kSceneDrawTyreMarks);
        marks_write_vec(cp, cv);
        projected = true;
      } else if (cv.z >= 64) {
        nv = marks_cut(cv, nv, kSceneDrawTyreMarks);
        marks_write_vec(np, nv);
        call_args(c, kVecProject, kSceneDrawTyreMarks, {np, ns});
        projected = true;
      }
      if (!projected) continue;
      call_args(c, kVecProject, kSceneDrawTyreMarks, {cp, cs});
      const uint32_t flag = k < 2 ? kTmFrontFlag : kTmRearFlag;
      // A band needs its mark at both ends, so one unflagged record leaves out the bands on either
      // side of it.
      if (guest_r32(rec + flag) == 0 || guest_r32(newer + flag) == 0) continue;
      const uint32_t width = x86_u32(marks_width(nv.z, cv.z));
      const uint32_t x1 = guest_r32(ns), y1 = guest_r32(ns + 4), x2 = guest_r32(cs), y2 = guest_r32(cs + 4);
      // The laying call passes 0 for P1 and P2, so its bands go straight to the raster routine,
      // without the line test that reads from those addresses.
      if (walk) {
        c.eax = x1;
        c.edx = y1;
        c.ebx = x2;
        c.ecx = y2;
        call_args(c, kSceneDrawMarkSegment, kSceneDrawTyreMarks, {p1, p2, width});
      } else {
        call_args(c, kRasterShadeThickLine, kSceneDrawTyreMarks, {x1, y1, x2, y2, width});
      }
    }
    chain = true;
    newer = rec;
  }
  ret(c, 8);
}

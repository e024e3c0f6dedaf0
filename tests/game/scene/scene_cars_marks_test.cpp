// Tyre marks against a reference ring written from the rules: laying over driven steps (skid
// thresholds, the record distances, the copy forward, the ring's wrap), the node table, and the
// bands drawn from the records (the cut at depth 64, widths, the chunk walk's side test).
#include <array>

#include "tests/game/scene/scene_cars_fixture.h"

namespace {
using namespace cars_test;

// The reference ring.
struct RefRecord {
  std::array<V3, 4> offset{};
  V3 centre{};
  std::array<V3, 4> view{};
  std::array<Sp, 4> screen{};
  int32_t node = 0, front = 0, rear = 0, stamp = 0, kind = 0;
};
struct RefRing {
  std::array<RefRecord, 125> rec{};
  uint32_t head = 0;
  V3 start{};
  int32_t prev_front = 0, prev_rear = 0;
  std::vector<uint32_t> draws;  // records the laying asked to draw from

  static uint32_t prev(uint32_t n) { return (n + 124) % 125; }
  static uint32_t next(uint32_t n) { return (n + 1) % 125; }
  void clear(uint32_t n) { rec[n].front = rec[n].rear = 0; }

  void lay(int32_t f, uint8_t fslide, int32_t r, uint8_t rslide, V3 a, V3 b, V3 c, int32_t node, int32_t clock, bool sparks) {
    if (!(f >= 0x3C0000 && (fslide & 3))) f = 0;
    if (!(r >= 0x3C0000 && (rslide & 3))) r = 0;
    if (f || r) {
      RefRecord& h = rec[head];
      const V3 v{a.x - a.x / 4, a.y - a.y / 4, a.z - a.z / 4};
      h.centre = c;
      h.node = node;
      h.stamp = clock;
      h.kind = sparks ? 2 : 1;
      if (f) {
        h.front = prev_front;
        h.offset[0] = {v.x + b.x, v.y + b.y, v.z + b.z};
        h.offset[1] = {v.x - b.x, v.y - b.y, v.z - b.z};
      } else {
        h.front = 0;
      }
      if (r) {
        h.rear = prev_rear;
        h.offset[2] = {b.x - v.x, b.y - v.y, b.z - v.z};
        h.offset[3] = {-v.x - b.x, -v.y - b.y, -v.z - b.z};
      } else {
        h.rear = 0;
      }
      const int32_t d = std::abs(start.z - c.z) + std::abs(start.x - c.x);
      uint32_t from = head;
      if (d >= 0xA667) {
        uint32_t n = next(head);
        clear(n);
        if (d >= 0x30000) {
          const RefRecord& p = rec[prev(head)];
          if ((p.front && h.front) || (p.rear && h.rear)) {
            rec[n] = h;
            for (int k = 0; k < 4; ++k) {
              h.offset[k] = {(p.offset[k].x + h.offset[k].x) / 2, (p.offset[k].y + h.offset[k].y) / 2,
                             (p.offset[k].z + h.offset[k].z) / 2};
            }
            n = next(n);
          }
        }
        clear(next(n));
        start = c;
        head = n;
        from = prev(n);
      }
      if (r) draws.push_back(from);
    }
    prev_front = f;
    prev_rear = r;
  }
};

class TyreMarkTest : public NodeCarsSceneBase {
 protected:
  void SetUp() override {
    NodeCarsSceneBase::SetUp();
    // A start state with something in every word, the same in the ring and in the reference.
    uint32_t s = 12345;
    auto rnd = [&] {
      s = s * 1103515245u + 12345u;
      return static_cast<int32_t>(s >> 8) - 0x400000;
    };
    for (uint32_t n = 0; n < 125; ++n) {
      RefRecord& r = ref.rec[n];
      for (auto& o : r.offset) o = {rnd() >> 8, rnd() >> 8, rnd() >> 8};
      r.centre = {rnd(), rnd(), rnd()};
      r.node = static_cast<int32_t>(n % 40);
      r.front = n % 3 == 0;
      r.rear = n % 5 == 0;
      r.stamp = static_cast<int32_t>(n);
      r.kind = 1;
      put(n, r);
    }
    car = cars_car(0);
    ref.start = {0x100000, 0x8000, -0x200000};
    write_v3(kTyreMarkStart, ref.start);
    guest_w32(car + 1186, 3);
    guest_w32(kSurfaceTable + 16 * 3 + 12, 0);
  }

  void put(uint32_t n, const RefRecord& r) {
    const uint32_t a = tyre_mark_record(n);
    for (uint32_t k = 0; k < 4; ++k) write_v3(a + 12 * k, r.offset[k]);
    write_v3(a + kTmCentre, r.centre);
    guest_w32(a + kTmNode, x86_u32(r.node));
    guest_w32(a + kTmFrontFlag, x86_u32(r.front));
    guest_w32(a + kTmRearFlag, x86_u32(r.rear));
    guest_w32(a + kTmStamp, x86_u32(r.stamp));
    guest_w32(a + kTmKind, x86_u32(r.kind));
  }
  void set_head(uint32_t h) {
    ref.head = h;
    guest_w32(kTyreMarkHead, h);
  }
  void expect_ring(const std::string& what) {
    ASSERT_EQ(guest_r32(kTyreMarkHead), ref.head) << what;
    EXPECT_EQ(read_v3(kTyreMarkStart), ref.start) << what;
    EXPECT_EQ(guest_rs32(kTyreMarkPrevFront), ref.prev_front) << what;
    EXPECT_EQ(guest_rs32(kTyreMarkPrevRear), ref.prev_rear) << what;
    for (uint32_t n = 0; n < 125; ++n) {
      const uint32_t a = tyre_mark_record(n);
      const RefRecord& r = ref.rec[n];
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(read_v3(a + 12 * k), r.offset[k]) << what << " record " << n << " wheel " << k;
      EXPECT_EQ(read_v3(a + kTmCentre), r.centre) << what << " record " << n;
      EXPECT_EQ(guest_rs32(a + kTmNode), r.node) << what << " record " << n;
      EXPECT_EQ(guest_rs32(a + kTmFrontFlag), r.front) << what << " record " << n;
      EXPECT_EQ(guest_rs32(a + kTmRearFlag), r.rear) << what << " record " << n;
      EXPECT_EQ(guest_rs32(a + kTmStamp), r.stamp) << what << " record " << n;
      EXPECT_EQ(guest_rs32(a + kTmKind), r.kind) << what << " record " << n;
    }
  }

  struct Step {
    int32_t front;
    uint8_t front_slide;
    int32_t rear;
    uint8_t rear_slide;
    int32_t dx, dz;  // the centre's move since the previous step (16.16)
  };

  // Drives the steps through the routine and through the reference; the drawing after laying is
  // recorded by a fake.
  void drive(const std::vector<Step>& steps, bool sparks = false) {
    FakeRoutine& draw = fake_routine(kSceneDrawTyreMarks);
    draw.pop_bytes = 8;
    guest_w32(kSurfaceTable + 16 * 3 + 12, sparks ? 7 : 0);
    V3 c{0x100000, 0x8000, -0x200000};
    int32_t clock = 100;
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& st = steps[i];
      c.x += st.dx;
      c.z += st.dz;
      clock += 2;
      const V3 a{static_cast<int32_t>(40 + i), -3, static_cast<int32_t>(300 - 7 * i)};
      const V3 b{static_cast<int32_t>(90 - i), 5, -static_cast<int32_t>(11 + i)};
      const int32_t node = static_cast<int32_t>(10 + i / 4);
      guest_w32(car + cars_nodes_offset, x86_u32(node));
      guest_w32(kRaceClock, x86_u32(clock));
      guest_w32(car + 1029, x86_u32(st.front));
      guest_w32(car + 1033, x86_u32(st.rear));
      guest_w8(car + 1061, st.front_slide);
      guest_w8(car + 1062, st.rear_slide);
      const size_t draws = draw.calls.size();
      cpu.eax = car;
      cpu.ebx = 0x1234;
      call_popping(kSceneLayTyreMarks, {x86_u32(a.x), x86_u32(a.y), x86_u32(a.z), x86_u32(b.x), x86_u32(b.y),
                                        x86_u32(b.z), x86_u32(c.x), x86_u32(c.y), x86_u32(c.z)});
      EXPECT_EQ(cpu.ebx, 0x1234u);
      const size_t ref_draws = ref.draws.size();
      ref.lay(st.front, st.front_slide, st.rear, st.rear_slide, a, b, c, node, clock, sparks);
      const std::string what = "step " + std::to_string(i);
      ASSERT_EQ(draw.calls.size() - draws, ref.draws.size() - ref_draws) << what;
      if (draw.calls.size() > draws) {
        EXPECT_EQ(draw.calls.back().regs.eax, ref.draws.back()) << what;
        EXPECT_EQ(draw.calls.back().regs.ecx, 0u) << what;
        EXPECT_EQ(draw.calls.back().stack[0], 0u) << what;
        EXPECT_EQ(draw.calls.back().stack[1], 0u) << what;
      }
      expect_ring(what);
      if (HasFailure()) return;
    }
  }

  static constexpr uint32_t cars_nodes_offset = car::kNode;
  RefRing ref;
  uint32_t car = 0;
};

TEST_F(TyreMarkTest, LayingOverDrivenStepsFollowsTheRing) {
  set_head(120);
  const int32_t m = 0x3C0000;
  drive({
      {m, 1, m, 2, 0, 0},             // both axles from a standstill: the head is rewritten
      {m, 1, m, 2, 0x4000, 0x4000},   // 0.5 in all: still the same record
      {m, 3, m, 3, 0x2000, 0x4667},   // 0.65 from the start: the next record
      {m, 1, 0x3BFFFF, 2, 0, 0xA667}, // the rear just under the threshold
      {m, 1, m, 0, 0xA666, 0},        // the rear with no slide bits; 0xA666 from the start
      {m, 1, m, 1, 0, 0x30000},       // a jump of 3.0 with both records marked at the front: copied forward
      {m, 1, m, 1, 0x18000, 0x18000}, // 3.0 in two components
      {0, 0, m, 2, 0x10000, 0},       // the front stops
      {0, 0, 0, 0, 0x10000, 0},       // nothing marks: only the previous skids change
      {m, 2, m, 2, 0x10000, 0},       // both start again with zero flags
      {m, 2, m, 2, 0x10000, 0},       // past the end of the ring
      {m, 2, m, 2, 0x50000, 0},
      {m + 5, 2, 0x7FFFFFFF, 1, 0x10000, -0x10000},
      {m, 2, m, 2, -0x40000, 0},
      {m, 2, 0, 0, 0xFFFF, 0},
      {m, 2, m, 2, 0x30000, 0},
  });
}

TEST_F(TyreMarkTest, TheRingWrapsAndTheDrawingStartsAtTheLastRecord) {
  // Head at 124, a move of 1.0: the next record is 0, record 1 loses its flags, and the drawing
  // starts at record 124.
  set_head(124);
  drive({{0x3C0000, 1, 0x3C0000, 1, 0x10000, 0}});
  EXPECT_EQ(guest_r32(kTyreMarkHead), 0u);
  EXPECT_EQ(guest_r32(tyre_mark_record(1) + kTmRearFlag), 0u);
  EXPECT_EQ(ref.draws.back(), 124u);
}

TEST_F(TyreMarkTest, AJumpCopiesTheHeadForward) {
  set_head(50);
  ref.rec[49].front = 1;
  put(49, ref.rec[49]);
  // The first step marks at the head without moving (its front flag is the previous call's, 0);
  // the second gives the head its flag; the jump then copies.
  drive({{0x400000, 1, 0, 0, 0, 0}, {0x400000, 1, 0, 0, 0, 0}, {0x400000, 1, 0, 0, 0x30000, 0}});
  EXPECT_EQ(guest_r32(kTyreMarkHead), 52u) << "advanced by two";
  EXPECT_EQ(read_v3(tyre_mark_record(51) + kTmCentre), read_v3(tyre_mark_record(50) + kTmCentre));
}

TEST_F(TyreMarkTest, SparksOnAFlaggedSurface) {
  set_head(3);
  drive({{0x3C0000, 1, 0, 0, 0, 0}}, true);
  EXPECT_EQ(guest_r32(tyre_mark_record(3) + kTmKind), 2u);
}

TEST_F(TyreMarkTest, TheDetailSettingLeavesEverythingAlone) {
  set_head(7);
  guest_w8(kSceneDetailByte, 1);
  guest_w32(car + 1029, 0x500000);
  guest_w8(car + 1061, 1);
  guest_w32(kTyreMarkPrevFront, 99);
  cpu.eax = car;
  call_popping(kSceneLayTyreMarks, {1, 2, 3, 4, 5, 6, 0x900000, 8, 9});
  ref.prev_front = 99;
  expect_ring("detail set");
  cpu.eax = x86_u32(kTyreMarkWalkCall);
  cpu.edx = 12;
  cpu.ebx = 12;
  call_popping(kSceneDrawTyreMarks, {0, 0});
  EXPECT_TRUE(shade->calls.empty());
}

TEST_F(TyreMarkTest, ResetEmptiesTheRingAndKeepsTheRest) {
  set_head(77);
  guest_w32(kTyreMarkPrevFront, 5);
  cpu.ebx = 1;
  cpu.ecx = 2;
  cpu.edx = 3;
  call_routine(kSceneResetSkidMarks);
  EXPECT_EQ(cpu.ebx, 1u);
  EXPECT_EQ(cpu.ecx, 2u);
  EXPECT_EQ(cpu.edx, 3u);
  EXPECT_EQ(guest_r32(kTyreMarkHead), 0u);
  EXPECT_EQ(guest_r32(kTyreMarkPrevFront), 5u);
  for (uint32_t n = 0; n < 125; ++n) {
    ref.rec[n].node = 0x10000;
    ref.rec[n].front = ref.rec[n].rear = 0;
  }
  ref.head = 0;
  ref.prev_front = 5;
  expect_ring("after the reset");
}

// The node table from the records: byte d for node (camera - 2) + d, around the circuit's end.
TEST_F(TyreMarkTest, NodeTableMarksTheNodesOfMarkingRecords) {
  set_nodes(64);
  struct Case {
    uint32_t camera;
    int32_t node;
    int32_t front, rear;
    int expected_byte;  // -1: none
  };
  const Case cases[] = {
      {10, 8, 1, 0, 0},  {10, 22, 0, 1, 14}, {10, 23, 1, 1, -1}, {10, 7, 1, 0, -1}, {10, 12, 0, 0, -1},
      {1, 63, 1, 0, 0},  {1, 0, 0, 1, 1},    {0, 62, 1, 0, 0},   {63, 61, 1, 0, 0}, {63, 1, 1, 0, 4},
      {5, 0x10000, 1, 1, -1},
  };
  for (const Case& k : cases) {
    for (uint32_t n = 0; n < 125; ++n) {
      guest_w32(tyre_mark_record(n) + kTmFrontFlag, 0);
      guest_w32(tyre_mark_record(n) + kTmRearFlag, 0);
    }
    for (uint32_t d = 0; d < 15; ++d) guest_w8(kTyreMarkNodeTable + d, 0xEE);
    guest_w32(tyre_mark_record(40) + kTmNode, x86_u32(k.node));
    guest_w32(tyre_mark_record(40) + kTmFrontFlag, x86_u32(k.front));
    guest_w32(tyre_mark_record(40) + kTmRearFlag, x86_u32(k.rear));
    cpu.eax = k.camera;
    call_routine(kSceneBuildMarkNodes);
    for (uint32_t d = 0; d < 15; ++d)
      EXPECT_EQ(guest_r8(kTyreMarkNodeTable + d), static_cast<int>(d) == k.expected_byte ? 1 : 0)
          << "camera " << k.camera << " node " << k.node << " byte " << d;
  }
}

// The drawing reference: the walk over the records with the cut at depth 64, the band widths and
// the side test, over the same vector rules as the fakes.
struct RefDraw {
  std::vector<Band> bands;
  static V3 cut(V3 keep, V3 move) {
    // The product is a 32-bit one, as the processor's multiply gives it.
    const int32_t span = keep.z - move.z + 1, depth = keep.z - 64;
    auto wrap = [](int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); };
    return {keep.x + wrap(move.x - keep.x, depth) / span, keep.y + wrap(move.y - keep.y, depth) / span, 64};
  }
  static int32_t width(int32_t za, int32_t zb, bool high, bool view_set) {
    const int32_t m = std::max(za, zb);
    int32_t w = m == 0 ? 15 : std::min(9600 / m, 15);
    if (!high) w /= 2;
    if (view_set) w /= 2;
    return std::max(w, 1);
  }
  // Walks `visits` records from `start` towards older ones.
  void walk(RefRing& ring, uint32_t start, uint32_t visits, int32_t target, V3 camera, const M3& m, bool high,
            bool view_set, const Sp* p1, const Sp* p2) {
    bool chain = false;
    RefRecord* newer = nullptr;
    uint32_t n = start;
    for (uint32_t v = 0; v < visits; ++v, n = RefRing::prev(n)) {
      RefRecord& r = ring.rec[n];
      if (std::abs(r.node - target) > 2) {
        chain = false;
        continue;
      }
      const V3 centre = mul({(r.centre.x - camera.x) >> 9, (r.centre.y - camera.y) >> 9, (r.centre.z - camera.z) >> 9}, m);
      for (int k = 0; k < 4; ++k) {
        const V3 o = mul(r.offset[k], m);
        V3 c{o.x + centre.x, o.y + centre.y, o.z + centre.z};
        r.view[k] = c;
        if (!chain) {
          r.screen[k] = project(c);
          continue;
        }
        V3 nv = newer->view[k];
        if (c.z >= 64 && nv.z >= 64) {
        } else if (nv.z >= 65) {
          c = cut(nv, c);
        } else if (c.z >= 64) {
          nv = cut(c, nv);
          newer->view[k] = nv;
          newer->screen[k] = project(nv);
        } else {
          continue;
        }
        r.view[k] = c;
        r.screen[k] = project(c);
        const bool flagged = k < 2 ? (r.front && newer->front) : (r.rear && newer->rear);
        if (!flagged) continue;
        const Band b{newer->screen[k].x, newer->screen[k].y, r.screen[k].x, r.screen[k].y, width(nv.z, c.z, high, view_set)};
        if (p1 != nullptr) {
          auto side = [&](int32_t x, int32_t y) {
            return int64_t{x - p1->x} * (p2->y - p1->y) - int64_t{y - p1->y} * (p2->x - p1->x);
          };
          if (side(b.x1, b.y1) < 0 && side(b.x2, b.y2) < 0) continue;
        }
        bands.push_back(b);
      }
      chain = true;
      newer = &r;
    }
  }
};

class TyreMarkDrawTest : public TyreMarkTest {
 protected:
  // Lays out records `first` down to older ones: a car driving towards +z away from the camera
  // with all four wheels offset, every record marked on both axles unless told otherwise.
  void lay_trail(uint32_t first, uint32_t count, int32_t z_start, int32_t z_step, int32_t node) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t n = (first + 125 - i) % 125;
      RefRecord& r = ref.rec[n];
      r.centre = {0x8000 * static_cast<int32_t>(i % 3), -0x10000, z_start - z_step * static_cast<int32_t>(i)};
      r.offset = {V3{60, 2, 90}, V3{-60, 2, 90}, V3{60, 2, -90}, V3{-60, 2, -90}};
      r.node = node - static_cast<int32_t>(i / 3);
      r.front = i % 7 != 3;
      r.rear = 1;
      put(n, r);
    }
  }
  void expect_records(const std::string& what) {
    for (uint32_t n = 0; n < 125; ++n)
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t a = tyre_mark_record(n);
        EXPECT_EQ(read_v3(a + kTmViewPoints + 12 * k), ref.rec[n].view[k]) << what << " record " << n << " wheel " << k;
        const Sp s{guest_rs32(a + kTmScreenPoints + 8 * k), guest_rs32(a + kTmScreenPoints + 8 * k + 4)};
        EXPECT_EQ(s, ref.rec[n].screen[k]) << what << " record " << n << " wheel " << k;
      }
  }
  void snapshot_points() {
    for (uint32_t n = 0; n < 125; ++n)
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t a = tyre_mark_record(n);
        ref.rec[n].view[k] = read_v3(a + kTmViewPoints + 12 * k);
        ref.rec[n].screen[k] = {guest_rs32(a + kTmScreenPoints + 8 * k), guest_rs32(a + kTmScreenPoints + 8 * k + 4)};
      }
  }
};

TEST_F(TyreMarkDrawTest, ChunkWalkDrawsTheBandsOfItsNode) {
  struct Case {
    const char* what;
    uint32_t head;
    int32_t z_start, z_step;
    V3 camera;
    double yaw;
    bool high, view_set;
    Sp p1, p2;
    bool cuts;
  };
  const Case cases[] = {
      {"ahead of the camera", 30, 0x60000, 0x4000, {0, 0, 0}, 0.0, true, false, {0, 0}, {0, 10}, false},
      {"through the near depth", 2, 0x28000, 0xA000, {0, 0, 0}, 0.0, true, false, {0, 0}, {0, 10}, true},
      {"wrapping behind the viewer", 1, 0x18000, 0x6000, {0, 0, -0x4000}, 0.3, false, false, {0, 0}, {0, 10}, true},
      {"low screen and view set", 90, 0x90000, 0x8000, {0x4000, 0x8000, 0}, -0.4, false, true, {0, 0}, {0, 10}, false},
      {"cut by the walk's line", 60, 0x80000, 0xC000, {0, 0, 0}, 0.1, true, false, {160, 0}, {160, 200}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    shade->calls.clear();
    set_head(k.head);
    lay_trail((k.head + 124) % 125, 40, k.z_start, k.z_step, 20);
    set_camera(k.camera);
    const M3 m = yaw(k.yaw);
    write_m3(kCarsMatrix, m);
    guest_w32(kRaceHighResolution, k.high ? 1 : 0);
    guest_w8(kRaceViewSetByte, k.view_set ? 1 : 0);
    write_v3(kCarsScratch, {k.p1.x, k.p1.y, 0});
    write_v3(kCarsScratch + 16, {k.p2.x, k.p2.y, 0});
    // The node table from the records, then the walk for node 20 with the camera at node 19.
    cpu.eax = 19;
    call_routine(kSceneBuildMarkNodes);
    snapshot_points();
    cpu.eax = x86_u32(kTyreMarkWalkCall);
    cpu.edx = 19;
    cpu.ebx = 20;
    cpu.ecx = 0;
    cpu.esi = 0x55;
    call_popping(kSceneDrawTyreMarks, {kCarsScratch, kCarsScratch + 16});
    EXPECT_EQ(cpu.esi, 0x55u);
    RefDraw r;
    r.walk(ref, (k.head + 124) % 125, 123, 20, k.camera, m, k.high, k.view_set, &k.p1, &k.p2);
    EXPECT_EQ(bands(), r.bands);
    EXPECT_FALSE(r.bands.empty()) << "the case draws something";
    bool cut = false;
    for (uint32_t i = 0; i < 9; ++i)  // the records within two nodes of node 20
      for (const V3& v : ref.rec[(k.head + 124 - i) % 125].view) cut = cut || v.z == 64;
    EXPECT_EQ(cut, k.cuts) << "band ends cut at depth 64";
    expect_records(k.what);
  }
}

TEST_F(TyreMarkDrawTest, TheCallAfterLayingDrawsThreeRecordsDirectly) {
  set_head(10);
  lay_trail(9, 8, 0x70000, 0x9000, 30);
  snapshot_points();
  // A walk line that would reject everything: this call does not use it.
  cpu.eax = 9;
  call_popping(kSceneDrawTyreMarks, {0, 0});
  RefDraw r;
  r.walk(ref, 9, 3, ref.rec[9].node, {}, kCarsIdentity, true, false, nullptr, nullptr);
  EXPECT_EQ(bands(), r.bands);
  EXPECT_EQ(r.bands.size(), 8u) << "two bands a wheel";
  expect_records("after laying");
}

TEST_F(TyreMarkDrawTest, NodesOutsideTheTableDrawNothing) {
  set_head(30);
  lay_trail(29, 40, 0x60000, 0xC000, 20);
  for (uint32_t d = 0; d < 15; ++d) guest_w8(kTyreMarkNodeTable + d, 1);
  for (const uint32_t node : {16u, 32u, 40u}) {  // offsets -1, 15, 23 from the camera's node - 2
    cpu.eax = x86_u32(kTyreMarkWalkCall);
    cpu.edx = 19;
    cpu.ebx = node;
    call_popping(kSceneDrawTyreMarks, {kCarsScratch, kCarsScratch + 16});
  }
  EXPECT_TRUE(shade->calls.empty());
  guest_w8(kTyreMarkNodeTable + 3, 0);  // node 20: not marked in the table
  cpu.eax = x86_u32(kTyreMarkWalkCall);
  cpu.edx = 19;
  cpu.ebx = 20;
  call_popping(kSceneDrawTyreMarks, {kCarsScratch, kCarsScratch + 16});
  EXPECT_TRUE(shade->calls.empty());
}

TEST_F(TyreMarkDrawTest, BandEndsNearerThanTheCutDepth) {
  // Two records of one wheel pair straight ahead: newer at depth 100 or 63, older at 63.
  for (const int32_t newer_z : {100, 63}) {
    shade->calls.clear();
    set_head(5);
    for (uint32_t n : {4u, 3u}) {
      RefRecord& r = ref.rec[n];
      r.centre = {0, 0, (n == 4 ? newer_z : 63) << 9};
      r.offset = {V3{10, 0, 0}, V3{-10, 0, 0}, V3{10, 0, 0}, V3{-10, 0, 0}};
      r.node = 7;
      r.front = 1;
      r.rear = 0;
      put(n, r);
    }
    ref.rec[2].node = 1000;
    put(2, ref.rec[2]);
    cpu.eax = 4;
    call_popping(kSceneDrawTyreMarks, {0, 0});
    if (newer_z == 63) {
      EXPECT_TRUE(shade->calls.empty());
    } else {
      ASSERT_EQ(shade->calls.size(), 2u);
      EXPECT_EQ(read_v3(tyre_mark_record(3) + kTmViewPoints), (V3{10, 0, 64}));
      EXPECT_EQ(bands()[0], (Band{160 + 10 * 256 / 100, 100, 160 + 10 * 256 / 64, 100, 15}));
    }
  }
}

TEST_F(TyreMarkDrawTest, MarkSegmentSideTest) {
  struct Case {
    int32_t x1, y1, x2, y2;
    bool drawn;
  };
  // The directed line from (0, 0) to (0, 10): points with x < 0 are on the negative side.
  const Case cases[] = {{-5, 1, -6, 2, false}, {-5, 1, 6, 2, true}, {0, 1, -6, 2, true}, {1, 0, 2, 5, true}, {-1, 0, -2, 5, false}};
  write_v3(kCarsScratch, {0, 0, 0});
  write_v3(kCarsScratch + 16, {0, 10, 0});
  for (const Case& k : cases) {
    shade->calls.clear();
    cpu.eax = x86_u32(k.x1);
    cpu.edx = x86_u32(k.y1);
    cpu.ebx = x86_u32(k.x2);
    cpu.ecx = x86_u32(k.y2);
    call_routine(kSceneDrawMarkSegment, {kCarsScratch, kCarsScratch + 16, 7});
    if (k.drawn) {
      ASSERT_EQ(shade->calls.size(), 1u) << k.x1;
      EXPECT_EQ(bands()[0], (Band{k.x1, k.y1, k.x2, k.y2, 7}));
    } else {
      EXPECT_TRUE(shade->calls.empty()) << k.x1;
    }
  }
}

}  // namespace

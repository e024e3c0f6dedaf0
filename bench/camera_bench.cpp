// The race camera's per-step update in a track-following mode on a synthetic circuit, and the
// view matrices built once per frame; trigonometry from tables, the other neighbours native.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "bench/bench_trig_kit.h"
#include "game/scene/scene_camera.h"
#include "game/scene/scene_camera_neighbours.h"
#include "game/scene/scene_view.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

// Two benchmarks time the camera code on one shared scene in guest memory: the per-step update
// behind a car, and the building of the view matrices. The first call of setup makes the tables,
// registers the routines, lays out a ring of nodes and links car, mode row, camera, view
// descriptor and window by guest addresses. Each benchmark then brings its own CPU state and stack
// pointer. The camera stays in guest memory between iterations, so an update goes on from the
// result of the one before.
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kNodes = 0x3800000;
constexpr uint32_t kCar = 0x3900000;

int32_t fx(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }
// Works in place on the three 16.16 words at eax. (3, 0, 4) has length 5 and becomes 39322, 0,
// 52429. A zero vector is left as it is, which avoids a division by zero.
void normalize(GuestCpuState& c) {
  const double x = guest_rs32(c.eax) / 65536.0, y = guest_rs32(c.eax + 4) / 65536.0, z = guest_rs32(c.eax + 8) / 65536.0;
  const double len = std::sqrt(x * x + y * y + z * z);
  if (len != 0) {
    guest_w32(c.eax, static_cast<uint32_t>(fx(x / len)));
    guest_w32(c.eax + 4, static_cast<uint32_t>(fx(y / len)));
    guest_w32(c.eax + 8, static_cast<uint32_t>(fx(z / len)));
  }
  ret(c);
}

void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  // Both tables have 257 entries so that the end point is included. Entry 256 of the sine table is
  // a quarter turn, 65536, and entry 256 of the arctangent table is 45 degrees, 8192 in units of
  // 65536 to a turn.
  for (uint32_t k = 0; k <= 256; ++k) {
    guest_w32(kSineTable + 4 * k, static_cast<uint32_t>(fx(std::sin(k * kPi / 512.0))));
    guest_w32(kAtanTable + 4 * k, static_cast<uint32_t>(std::lround(std::atan(k / 256.0) / (2 * kPi) * 65536.0)));
  }
  const auto add = [](const RoutineRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) dispatch_table_set(rows[i].address, rows[i].routine);
  };
  add(scene_camera_routines, scene_camera_routine_count);
  add(scene_track_routines, scene_track_routine_count);
  add(r3d_routines, r3d_routine_count);
  add(flow_fixed_routines, flow_fixed_routine_count);
  add(sys_int64_routines, sys_int64_routine_count);
  bench_trig::install();
  dispatch_table_set(kVecNormalize, normalize);
  // A circuit of 512 nodes on a circle of radius 300.
  guest_w32(kTrackNodeTable, kNodes);
  // The mask must be the node count less one, and the count a power of two, for an index to wrap
  // by AND. 512 nodes in 128 chunks make four nodes to a chunk.
  guest_w32(kTsNodeMask, 511);
  guest_w32(kTsChunkCount, 128);
  guest_w32(kTsCircuit, 1);
  for (uint32_t k = 0; k < 512; ++k) {
    const double a = 2 * kPi * k / 512;
    const uint32_t n = kNodes + kTrackNodeBytes * k;
    guest_w32(n + kTnX, static_cast<uint32_t>(fx(300 * std::sin(a))));
    guest_w32(n + kTnZ, static_cast<uint32_t>(fx(300 * std::cos(a))));
    // The heading counts 16384 to a turn, 32 for each node, so node 100 has 3200. The position
    // uses the same fraction of a turn.
    guest_w16(n + kTnHeading, static_cast<uint16_t>(16384 * k / 512));
    guest_w8(n + kTnLeftSide, 40);
    guest_w8(n + kTnRightSide, 40);
  }
  const uint32_t node = kNodes + kTrackNodeBytes * 100;
  // The car takes its three coordinates from node 100, the same node that is stored below in the
  // car and in the camera. These must change together.
  for (uint32_t i = 0; i < 3; ++i) guest_w32(kCar + 4 * i, guest_r32(node + kTnX + 4 * i));
  // This is the middle word of the three angles at kCar + 12, which the camera gets as its anchor
  // angles.
  guest_w32(kCar + 16, static_cast<uint32_t>(fx(0.2)));
  guest_w32(kCar + car::kNode, 100);
  guest_w32(kCar + car::kSelf, kCar);
  guest_w32(kCar + car::kMotionKind, 4);
  // The row index has to match the mode written to the camera below, or the offsets set here would
  // belong to a mode that is not in use.
  const uint32_t row = camera_mode_row(4);
  guest_w32(row + kCmOffset + 4, static_cast<uint32_t>(fx(2)));
  guest_w32(row + kCmOffset + 8, static_cast<uint32_t>(fx(-6)));
  guest_w32(row + kCmLookAhead, static_cast<uint32_t>(fx(20)));
  guest_w32(row + kCmFollowUp, 0xFFFFFFFFu);
  guest_w32(row + kCmForwardLimit, 0x7FFFFFFF);
  const uint32_t cam = kMainCamera;
  guest_w32(cam + kCamMode, 4);
  guest_w32(cam + kCamTarget, kCar);
  guest_w32(cam + kCamAnchor, kCar);
  guest_w32(cam + kCamAnchorAngles, kCar + 12);
  guest_w32(cam + kCamNode, 100);
  guest_w32(cam + kCamOffset + 8, static_cast<uint32_t>(fx(-6)));
  guest_w32(kCurrentCamera, cam);
  guest_w32(kCurrentViewDescriptor, kViewDescriptors);
  guest_w32(kViewDescriptors + kVdWindowPtr, kViewWindows);
  guest_w32(kViewWindows + kVwVerticalScale, 0x10000);
  made = true;
}

void BM_camera_update_track_following(benchmark::State& state) {
  setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  // The CPU state is local to this function, so the pointer must be set again by each benchmark
  // before its first call.
  guest_running = &c;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    // eax is loaded for each call because it also carries results and need not still hold the
    // camera afterwards.
    c.eax = kMainCamera;
    call(c, kCamUpdate, 0x401000);
    benchmark::DoNotOptimize(guest_r32(kMainCamera + kCamPosition));
  }
}
BENCHMARK(BM_camera_update_track_following);

void BM_camera_view_matrices(benchmark::State& state) {
  setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  // Fixed angles replace whatever an earlier benchmark left in the camera, so the matrices start
  // from the same input whatever the run order.
  guest_w32(kMainCamera + kCamViewAngles, 0x123400);
  guest_w32(kMainCamera + kCamViewAngles + 4, 0x456800);
  guest_w32(kMainCamera + kCamViewAngles + 8, 0x0AB800);
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    call(c, kCamBuildViewMatrices, 0x401000);
    benchmark::DoNotOptimize(guest_r32(kMainCamera + kCamPrimaryMatrix));
  }
}
BENCHMARK(BM_camera_view_matrices);

}  // namespace

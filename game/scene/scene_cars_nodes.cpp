// Cars and track-side objects by track node: the tables of the nodes ahead of and behind the
// camera that hold a car, the cars of one node with their shadows and the viewed car's tyre marks,
// and the track-side objects.
#include "game/scene/scene_cars_internal.h"

namespace {

constexpr uint32_t kNodesCameraNode = 56;  // CameraRecord +56
constexpr int32_t kNodesReserveKind = 6;   // motion kind of a car waiting out of sight

int32_t nodes_camera_node() { return cars_rs32(guest_r32(kCurrentCamera) + kNodesCameraNode); }

bool nodes_in_reserve(uint32_t car) { return cars_rs32(car + car::kMotionKind) == kNodesReserveKind; }

// The viewed car while the main camera shows the in-car view: it is never drawn.
bool nodes_viewed_in_car(uint32_t car) {
  return car == guest_r32(kCarTable + 4 * guest_r32(kViewedCarIndex)) && guest_r32(kMainCamera) == 0;
}

void nodes_clear(GuestCpuState& c, uint32_t table, uint32_t bytes, uint32_t from) {
  c.eax = table;
  c.ecx = bytes;
  c.edx = 0;
  call(c, kMemFill, from);
}

// (world point - camera position) >> shift, rotated by the current view matrix, into `out`.
void nodes_view_point(GuestCpuState& c, uint32_t world, uint32_t shift, uint32_t scratch, uint32_t out, uint32_t from) {
  // Callers choose the shift, and so the unit of the result. Cars use 9 and track-side objects 12,
  // so the same distance gives an object one eighth of a car's depth, and their depth limits can't
  // be compared directly.
  const uint32_t cam = cars_camera_position();
  for (uint32_t k = 0; k < 3; ++k)
    cars_ws32(scratch + 4 * k, cars_sar(cars_sub(cars_rs32(world + 4 * k), cars_rs32(cam + 4 * k)), shift));
  call_args(c, kVecMulMat, from, {scratch, cars_view_matrix(), out});
}

// The half vectors A (forward) and B (side) of the placed body and its world centre, as pushed
// for the tyre marks.
void nodes_lay_marks(GuestCpuState& c, uint32_t car, uint32_t from) {
  // The vectors are read from the car's placement fields, so car_place_on_track must have run for
  // this car first. They are passed in the order forward, side, centre.
  uint32_t w[9];
  for (uint32_t k = 0; k < 3; ++k) {
    w[k] = x86_u32(cars_sar(cars_rs32(car + car::kPlacedForward + 4 * k), 10));
    w[3 + k] = x86_u32(cars_sar(cars_rs32(car + car::kPlacedSide + 4 * k), 10));
    w[6 + k] = guest_r32(car + car::kDrawnPoint + 4 * k);
  }
  c.eax = car;
  call_stdcall(c, kSceneLayTyreMarks, from, {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]});
}

}  // namespace

// The camera's node arrives in eax. Each car in play marks the slot of its distance ahead, which
// lets scene_draw_chunk_cars pass over empty nodes without searching the cars. The table behind
// the camera is then built from the same node, handed over in esi.
void scene_build_car_tables(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t camera = x86_i32(c.eax);
  nodes_clear(c, kCarsAheadTable, kCarsAheadBytes, kSceneBuildCarTables);
  const int32_t nodes = cars_node_count();
  const uint32_t cars = guest_r32(kCarsInRace);
  // The car table is read for nine cars at most, whatever the count says.
  for (uint32_t i = 0; i < cars && i < 9; ++i) {
    guest_loop_tick();
    const uint32_t car = guest_r32(kCarTable + 4 * i);
    if (nodes_in_reserve(car)) continue;
    int32_t v = cars_rs32(car + car::kDrawNode);
    // A car in the early part of its node is filed under the node before it, and node 0 wraps to
    // the last one. The result is written back to kDrawNode, so running this again without a fresh
    // value would move the car a second time.
    if (cars_rs32(car + car::kWithinNode) < 0x29999) v = cars_sub(v, 1);
    if (v < 0) v = cars_add(v, nodes);
    cars_ws32(car + car::kDrawNode, v);
    // Distances wrap past the end of the track. With 100 nodes, the camera at 98 and a car at 3,
    // -95 becomes 5 and slot 5 is marked. Cars more than 34 nodes ahead leave no mark.
    int32_t d = cars_sub(v, camera);
    if (v < camera) d = cars_add(d, nodes);
    if (d >= 0 && d <= 34) guest_w8(kCarsAheadTable + static_cast<uint32_t>(d), 1);
  }
  c.esi = x86_u32(camera);
  call(c, kSceneBuildBehindTable, kSceneBuildCarTables);
  ret(c);
}

// This is the counterpart for the view backward, with its own node field kDrawNode2 so that the
// forward filing is not disturbed. It expects the camera's node in esi, not eax.
void scene_build_behind_table(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t camera = x86_i32(c.esi);
  nodes_clear(c, kCarsBehindTable, kCarsBehindBytes, kSceneBuildBehindTable);
  const int32_t nodes = cars_node_count();
  const uint32_t cars = guest_r32(kCarsInRace);
  for (uint32_t i = 0; i < cars && i < 9; ++i) {
    guest_loop_tick();
    const uint32_t car = guest_r32(kCarTable + 4 * i);
    if (nodes_in_reserve(car)) continue;
    int32_t v = cars_rs32(car + car::kDrawNode2);
    // Here a car late in its node moves on to the next one, and the last node wraps to 0. The
    // write-back again means one run for each fresh node value.
    if (cars_rs32(car + car::kWithinNode) >= 0x26668) v = cars_add(v, 1);
    if (v >= nodes) v = cars_sub(v, nodes);
    cars_ws32(car + car::kDrawNode2, v);
    // The distance is counted backward from the camera: with 100 nodes, the camera at 2 and a car
    // at 99, -97 becomes 3. Only slots 0 to 10 exist for the drawing pass.
    int32_t d = cars_sub(camera, v);
    if (camera < v) d = cars_add(d, nodes);
    if (d >= 0 && d <= 10) guest_w8(kCarsBehindTable + static_cast<uint32_t>(d), 1);
  }
  ret(c);
}

// The car's view position is stored in every case, even when the result is 0, because draw_car
// depends on it. A result of 1 means that four projected shadow corners are waiting in the effects
// buffer.
void scene_car_view_shadow(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car = c.eax;
  const uint32_t flag = c.edx;
  GuestFrame f(c, 36);
  const uint32_t scratch = f.at(0), centre = f.at(12), corner = f.at(24);
  nodes_view_point(c, car + car::kPosition, 9, scratch, car + car::kViewPosition, kSceneCarViewShadow);
  const int32_t x = cars_rs32(car + car::kViewPosition), z = cars_rs32(car + car::kViewPosition + 8);
  // A nonzero flag, as the backward pass gives, allows no shadow. The side limit is the depth
  // itself, half as wide as the one in draw_car, so a car near the edge can be drawn without a
  // shadow.
  if (flag != 0 || z < 32 || z > 6400 || x86_abs32(x) > z) {
    c.eax = 0;
    ret(c);
    return;
  }
  // The placement must come before the reads below, which take the drawn point and the forward and
  // side vectors from it.
  c.eax = car;
  c.edx = 1;
  c.ebx = 0;
  call(c, kCarPlaceOnTrack, kSceneCarViewShadow);
  nodes_view_point(c, car + car::kDrawnPoint, 9, scratch, centre, kSceneCarViewShadow);
  int32_t a[3], b[3];
  for (uint32_t k = 0; k < 3; ++k) {
    a[k] = cars_sar(cars_rs32(car + car::kPlacedForward + 4 * k), 10);
    b[k] = cars_sar(cars_rs32(car + car::kPlacedSide + 4 * k), 10);
  }
  const uint32_t buffer = guest_r32(kEffectsBuffer);
  // Each corner is rotated as an offset from the centre, and the centre is added afterwards in
  // view space. With A = 100 along and B = 40 across, the corners are (-100, 40), (-100, -40),
  // (100, -40) and (100, 40), which go round the outline without crossing. Each projected point
  // takes 8 bytes of the buffer.
  for (uint32_t n = 0; n < 4; ++n) {
    const uint32_t stored = kShadowCorners + 12 * n;
    for (uint32_t k = 0; k < 3; ++k) {
      // B - A, -A - B, A - B, A + B
      const int32_t v = n == 0 ? cars_sub(b[k], a[k]) : n == 1 ? cars_sub(cars_sub(0, a[k]), b[k]) : n == 2 ? cars_sub(a[k], b[k]) : cars_add(a[k], b[k]);
      cars_ws32(stored + 4 * k, v);
    }
    call_args(c, kVecMulMat, kSceneCarViewShadow, {stored, cars_view_matrix(), corner});
    for (uint32_t k = 0; k < 3; ++k) cars_ws32(corner + 4 * k, cars_add(cars_rs32(corner + 4 * k), cars_rs32(centre + 4 * k)));
    call_args(c, kVecProject, kSceneCarViewShadow, {corner, buffer + 8 * n});
  }
  // The tyre marks reuse the placement just made, and only the viewed car leaves them.
  if (car == guest_r32(kCarTable + 4 * guest_r32(kViewedCarIndex))) nodes_lay_marks(c, car, kSceneCarViewShadow);
  c.eax = 1;
  ret(c);
}

// This has to run before draw_car for the same car, since it refreshes both the view position and,
// for a car with its own orientation matrix, the drawn heading. The shadow result is passed on in
// eax.
void scene_draw_car_shadow(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car = c.eax, flag = c.edx;
  // With a valid matrix the heading is recovered from two elements of its third row, so that the
  // shadow and the wheel angle agree with the body.
  if (guest_r32(car + car::kOrientationValid) != 0) {
    c.eax = guest_r32(car + car::kOrientation + 32);
    c.edx = guest_r32(car + car::kOrientation + 24);
    call(c, kFxAtan2_24bit, kSceneDrawCarShadow);
    guest_w32(car + car::kDrawnHeading, c.eax);
  }
  c.eax = car;
  c.edx = flag;
  call(c, kSceneCarViewShadow, kSceneDrawCarShadow);
  const uint32_t r = c.eax;
  if (r == 1) call_args(c, kRasterShadePolygonList, kSceneDrawCarShadow, {4, guest_r32(kEffectsBuffer)});
  c.eax = r;
  ret(c);
}

// A car that is not drawn skips the shadow routine, so it has to be placed here before its marks
// can be laid.
void scene_lay_incar_marks(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car = c.eax;
  c.edx = 1;
  c.ebx = car;
  call(c, kCarPlaceOnTrack, kSceneLayIncarMarks);
  nodes_lay_marks(c, car, kSceneLayIncarMarks);
  ret(c);
}

// The node number comes in eax. The table lookup rejects most of the work early; a marked slot
// only says that some car is there, so each car's own node is still compared.
void scene_draw_chunk_cars(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t n = x86_i32(c.eax), camera = nodes_camera_node();
  int32_t d = cars_sub(n, camera);
  if (n < camera) d = cars_add(d, cars_node_count());
  if (d >= 0 && d <= 34 && guest_r8(kCarsAheadTable + static_cast<uint32_t>(d)) != 0) {
    const uint32_t count = guest_r32(rstate(kRsDrawCount));
    // The draw list is walked from its last used entry down to 0, at most nine entries. A count of
    // 0 runs no step.
    for (uint32_t i = count < 9 ? count : 9; i-- > 0;) {
      guest_loop_tick();
      const uint32_t car = guest_r32(kRaceDrawList + 4 * i);
      if (nodes_in_reserve(car) || cars_rs32(car + car::kDrawNode) != n) continue;
      // In the in-car view the player's own car gets no body or shadow, but it still lays tyre
      // marks unless the detail byte turns them off.
      if (nodes_viewed_in_car(car)) {
        if (guest_r8(kSceneDetailByte) == 0) {
          c.eax = car;
          call(c, kSceneLayIncarMarks, kSceneDrawChunkCars);
        }
        continue;
      }
      // The shadow goes first so that the body covers it, and because draw_car needs the view
      // position it stores. Both registers are loaded again since eax returns the shadow result.
      c.eax = car;
      c.edx = 0;
      call(c, kSceneDrawCarShadow, kSceneDrawChunkCars);
      c.eax = car;
      c.edx = 0;
      call(c, kDrawCar, kSceneDrawChunkCars);
    }
  }
  ret(c);
}

// Unlike the forward pass, this walks the draw list from the front and lays no marks for the
// hidden in-car car. The 1 in edx suppresses shadows in the first call and selects the mirror
// limits in draw_car.
void scene_draw_behind_cars(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t n = x86_i32(c.eax), camera = nodes_camera_node();
  int32_t d = cars_sub(camera, n);
  if (camera < n) d = cars_add(d, cars_node_count());
  if (d >= 0 && d <= 10 && guest_r8(kCarsBehindTable + static_cast<uint32_t>(d)) != 0) {
    const uint32_t count = guest_r32(rstate(kRsDrawCount));
    for (uint32_t i = 0; i < count && i < 9; ++i) {
      guest_loop_tick();
      const uint32_t car = guest_r32(kRaceDrawList + 4 * i);
      if (nodes_in_reserve(car) || cars_rs32(car + car::kDrawNode2) != n || nodes_viewed_in_car(car)) continue;
      c.eax = car;
      c.edx = 1;
      call(c, kSceneDrawCarShadow, kSceneDrawBehindCars);
      c.eax = car;
      c.edx = 1;
      call(c, kDrawCar, kSceneDrawBehindCars);
    }
  }
  ret(c);
}

// The object goes through orientation, transform, projection, sorting and drawing in that order,
// each step working on the results of those before it. The view position is negated first, as for
// the cars.
void scene_draw_object_at(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t record = c.eax, matrix = c.edx, view_position = c.ebx;
  {
    GuestFrame v(c, 12);
    for (uint32_t k = 0; k < 3; ++k) cars_ws32(v.at(4 * k), cars_sub(0, cars_rs32(view_position + 4 * k)));
    call_args(c, kObj3dSetViewPosition, kSceneDrawObjectAt, {v.at(0)});
  }
  const uint32_t object = guest_r32(record + kTomObject);
  call_args(c, kObj3dSetOrientation, kSceneDrawObjectAt, {object, matrix});
  call_args(c, kObj3dTransform, kSceneDrawObjectAt, {object});
  call_args(c, kObj3dProject, kSceneDrawObjectAt, {object});
  call_args(c, kObj3dSortPolygons, kSceneDrawObjectAt, {object});
  call_args(c, kObj3dDrawPolygons, kSceneDrawObjectAt, {object});
  ret(c);
}

// The inputs are the model record in eax, the world position in edx and a 24-bit yaw in ebx. The
// result is 1 when the object was drawn and 0 when it was out of range.
void scene_draw_trackside_object(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t record = c.eax, position = c.edx;
  const int32_t yaw = x86_i32(c.ebx);
  GuestFrame f(c, 60);
  const uint32_t m = f.at(0), scratch = f.at(36), w = f.at(48);
  call_args(c, kMatFromYaw, kSceneDrawTracksideObject, {m, x86_u32(cars_sar(yaw, 14))});
  nodes_view_point(c, position, 12, scratch, w, kSceneDrawTracksideObject);
  const int32_t x = x86_abs32(cars_rs32(w)), z = cars_rs32(w + 8);
  // On track 0, segment 2, the side limit is halved. An object at x = 3000 and z = 2000 is
  // normally dropped, but there it is compared with 1500 and kept.
  const bool narrow = guest_r32(rc(kRcTrack)) == 0 && guest_r32(rc(kRcSegment)) == 2;
  const int32_t side_limit = narrow ? x / 2 : x;
  // Objects within 1280 to the side skip the width test, and z may go down to -64, so a large
  // object beside the camera does not vanish while part of it may still be visible.
  if (z < -64 || z > 8000 || (x > 1280 && z < side_limit)) {
    c.eax = 0;
    ret(c);
    return;
  }
  const uint32_t object = guest_r32(record + kTomObject);
  const uint8_t flags = guest_r8(object + 16);
  // This is the same near bit that the cars use, but z has the coarser unit here, so 537 reaches
  // eight times as far in the world.
  guest_w8(object + 16, static_cast<uint8_t>(z < 537 ? flags | 2 : flags & ~2));
  call_args(c, kMatMul, kSceneDrawTracksideObject, {m, cars_view_matrix(), kCarViewMatrix});
  c.eax = record;
  c.edx = kCarViewMatrix;
  c.ebx = w;
  call(c, kSceneDrawObjectAt, kSceneDrawTracksideObject);
  c.eax = 1;
  ret(c);
}

// The distance wraps only on a circuit; on an open track a car behind the camera keeps a negative
// distance. The unsigned comparison rejects it, since -1 becomes 0xFFFFFFFF, and accepts 0 to 35.
void car_node_ahead_of_camera(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t node = cars_rs32(c.eax + car::kDrawNode), camera = nodes_camera_node();
  int32_t d = cars_sub(node, camera);
  if (guest_r32(kTsCircuit) != 0 && node < camera) d = cars_add(d, cars_node_count());
  c.eax = static_cast<uint32_t>(d) < 36 ? 1 : 0;
  ret(c);
}

// The same test runs backward on kDrawNode2 and accepts distances from 0 to 11.
void car_node_behind_camera(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t node = cars_rs32(c.eax + car::kDrawNode2), camera = nodes_camera_node();
  int32_t d = cars_sub(camera, node);
  if (guest_r32(kTsCircuit) != 0 && camera < node) d = cars_add(d, cars_node_count());
  c.eax = static_cast<uint32_t>(d) < 12 ? 1 : 0;
  ret(c);
}

// The distance from x to the x of the car's track node, along the cosine of the node's heading
// (its 14-bit heading widened to the 16-bit angle of the cosine table): the 64-bit product,
// rounded to the nearest 16.16 unit.
void car_node_distance(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car = c.eax;
  const int32_t x = x86_i32(arg<0>(c));
  const uint32_t number = guest_r32(car + car::kNode);
  // The mask keeps the node number inside the table before it is scaled to a record address.
  const uint32_t node = guest_r32(kTrackNodeTable) + kTrackNodeBytes * (number & guest_r32(kTsNodeMask));
  // Two more bits widen the heading: a quarter turn of 0x1000 becomes 0x4000.
  const uint32_t heading = x86_u32(static_cast<int32_t>(guest_rs16(node + kTnHeading))) << 2;
  const int32_t cosine = x86_i32(call_args(c, kFxCos, kCarNodeDistance, {heading}));
  // The 64-bit type keeps the product from overflowing. Adding 0x8000 before the shift rounds
  // halves upward: a difference of 3 with a cosine of 0x8000 gives 2, and -3 gives -1.
  const int64_t product = static_cast<int64_t>(cars_sub(cars_rs32(node + kTnX), x)) * cosine + 0x8000;
  c.eax = static_cast<uint32_t>(static_cast<uint64_t>(product >> 16));
  // The 4 removes the one stack argument, x, on return.
  ret(c, 4);
}

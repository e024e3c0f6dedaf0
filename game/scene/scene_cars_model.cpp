// Car model drawing: the choice between a car's detailed and low-detail object by its view depth,
// its orientation, the body with the viewed car's wheel images, turned front wheel and tyre smoke,
// brake-light and beacon colours, then the particle pool or the car's marker.
#include "game/scene/scene_cars_internal.h"

namespace {

// Matrices of the orientation on the guest stack.
constexpr uint32_t kModelM1 = 0, kModelM2 = 36, kModelM3 = 72, kModelT = 108, kModelR = 144, kModelFrame = 180;

// Bit 1 of the byte at object +16 is set or cleared here and its other bits are kept. An object
// address of 0 is skipped, so a caller may pass a car's object field without testing it first.
void model_object_near_flag(uint32_t object, bool near_view) {
  if (object == 0) return;
  const uint8_t f = guest_r8(object + 16);
  guest_w8(object + 16, static_cast<uint8_t>(near_view ? f | 2 : f & ~2));
}

bool model_is_viewed(uint32_t car) { return guest_r32(car + car::kCarNumber) == guest_r32(kViewedCarIndex); }

// The 3D object steps of a drawn object.
void model_orient_and_project(GuestCpuState& c, uint32_t object, uint32_t matrix, uint32_t from) {
  call_args(c, kObj3dSetOrientation, from, {object, matrix});
  call_args(c, kObj3dTransform, from, {object});
  call_args(c, kObj3dProject, from, {object});
}

// The position comes in as the car's place seen from the viewer. Negating each component turns it
// into the viewer's place seen from the car, which is what the object steps are given.
void model_set_viewer(GuestCpuState& c, uint32_t view_position, uint32_t from) {
  GuestFrame v(c, 12);
  for (uint32_t k = 0; k < 3; ++k) cars_ws32(v.at(4 * k), cars_sub(0, cars_rs32(view_position + 4 * k)));
  call_args(c, kObj3dSetViewPosition, from, {v.at(0)});
}

// The wheel image of one axle from its slide bits.
uint32_t model_wheel_image(uint8_t slide, uint32_t speed_state) {
  // Bit 0 wins over bit 1, so slide bits of 3 give image 0, not 3. With both bits clear the wheel
  // follows the speed state.
  if (slide & 1) return 0;
  if (slide & 2) return 3;
  return speed_state;
}

// The triangle points down: a flat edge at `top` reaching w to each side of x, and a point at
// `tip`. The fill ends at x + w - 1 while the outline runs to x + w.
void model_marker_triangle(GuestCpuState& c, int32_t x, int32_t top, int32_t tip, int32_t w, uint32_t fill, uint32_t outline) {
  call_args(c, kRasterFillPolygonArgs, kCarDrawMarker,
            {fill, 3, x86_u32(x - w), x86_u32(top), x86_u32(x + w - 1), x86_u32(top), x86_u32(x), x86_u32(tip)});
  call_args(c, kRasterDrawLine, kCarDrawMarker, {x86_u32(x - w), x86_u32(top), x86_u32(x + w), x86_u32(top), outline});
  call_args(c, kRasterDrawLine, kCarDrawMarker, {x86_u32(x + w), x86_u32(top), x86_u32(x), x86_u32(tip), outline});
  call_args(c, kRasterDrawLine, kCarDrawMarker, {x86_u32(x - w), x86_u32(top), x86_u32(x), x86_u32(tip), outline});
}

}  // namespace

// The bearing from the camera to the car comes from the two position differences on words 0 and 2,
// each shifted down by 8. The car's drawn heading is then subtracted, so the result in eax tells
// which side of the car faces the camera.
void car_view_angle(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car = c.eax;
  const uint32_t cam = cars_camera_position();
  c.eax = x86_u32(cars_sar(cars_sub(cars_rs32(car + 8), cars_rs32(cam + 8)), 8));
  c.edx = x86_u32(cars_sar(cars_sub(cars_rs32(car), cars_rs32(cam)), 8));
  call(c, kFxAtan2_24bit, kCarViewAngle);
  // Angles here have 24 bits to the full turn, so the mask wraps the difference. Anything above
  // half a turn becomes negative: 0xFF0000 turns into -0x10000, while exactly 0x800000 stays
  // positive.
  const uint32_t d = (c.eax - guest_r32(car + car::kDrawnHeading)) & 0xFFFFFF;
  c.eax = d <= 0x800000 ? d : d - 0x1000000;
  ret(c);
}

// A state from 0 to 3 is chosen from the absolute forward speed, then each axle may override it by
// its slide bits. The state goes back in eax, and the materials are touched only when an axle's
// image changes.
void car_select_wheel_images(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car = c.eax;
  const int32_t s = x86_abs32(cars_rs32(car + car::kForwardVelocity));
  uint32_t state;
  if (s > 0x1E0000) {
    state = 3;
  } else if (s < 6553) {
    state = 0;
  } else {
    state = 1;
    const uint32_t clock = guest_r32(kRaceClock);
    // The toggles move at most once for each race clock value and not at all in phase 4. In those
    // cases the state stays 1.
    if (clock != guest_r32(kWheelClock) && guest_rs32(kRacePhase) != 4) {
      const uint32_t o = guest_r32(kWheelToggle);
      guest_w32(kWheelToggle, 1 - o);
      // Below 0xA0000 the second toggle flips only on every other step, so each image lasts two
      // steps. From toggles 0 and 0 the states run 2, 2, 1, 1. At higher speed the state simply
      // alternates 2, 1.
      if (s < 0xA0000) {
        if (o != 1) guest_w32(kWheelSlowToggle, 1 - guest_r32(kWheelSlowToggle));
        state = guest_r32(kWheelSlowToggle) + 1;
      } else {
        state = 2 - o;
      }
    }
    guest_w32(kWheelClock, clock);
  }
  // The last position is a single shared pair of words, not a field of the car. It must be read
  // before the new position replaces it, or the movement test below would find no movement.
  const int32_t px = cars_rs32(kWheelLastPosition), py = cars_rs32(kWheelLastPosition + 4);
  const int32_t x = cars_rs32(car), y = cars_rs32(car + 4);
  guest_w32(kWheelLastPosition, x86_u32(x));
  guest_w32(kWheelLastPosition + 4, x86_u32(y));
  uint32_t front = model_wheel_image(guest_r8(car + car::kFrontSliding), state);
  const uint32_t model = guest_r32(car + car::kCarModel);
  // When the car has moved less than 6553 since the last call, counted as |dx| + |dy|, the front
  // image is forced to 0, even over the slide bits. Models 1 and 10 are exempt, and the rear axle
  // is not affected.
  if (model != 1 && model != 10 && cars_add(x86_abs32(cars_sub(x, px)), x86_abs32(cars_sub(y, py))) < 6553) front = 0;
  const uint32_t rear = model_wheel_image(guest_r8(car + car::kRearSliding), state);
  const uint32_t object = guest_r32(car + car::kDetailedObject);
  // kFrontImage remembers which image the material was last given. Code that changes the material
  // elsewhere must keep this field in step, or the comparison will skip a needed update.
  if (front != guest_r32(car + car::kFrontImage)) {
    call_args(c, kObj3dSetMaterialImage, kCarSelectWheelImages,
              {object, guest_r32(car + car::kFrontMaterial), guest_r32(car + car::kWheelImages + 4 * front)});
    guest_w32(car + car::kFrontImage, front);
  }
  if (rear != guest_r32(car + car::kRearImage)) {
    call_args(c, kObj3dSetMaterialImage, kCarSelectWheelImages,
              {object, guest_r32(car + car::kRearMaterial), guest_r32(car + car::kWheelImages + 4 * rear)});
    guest_w32(car + car::kRearImage, rear);
  }
  c.eax = state;
  ret(c);
}

// The steering is applied only to the front wheel on the side that faces the camera, judged by
// car_view_angle. Parts A and B stand for positive and negative angles.
void car_turn_front_wheels(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car = c.eax;
  // Signed division rounds toward zero, so -33 gives -1, where an arithmetic shift by 5 would give
  // -2. Left and right steering therefore stay symmetrical.
  const int32_t s = cars_rs32(car + car::kSteering) / 32;
  call(c, kCarViewAngle, kCarTurnFrontWheels);
  const int32_t a = x86_i32(c.eax);
  const uint32_t object = guest_r32(car + car::kDetailedObject);
  // In 24-bit angles the limits 0xA0000 and 0x760000 are about 14 and 166 degrees. A car seen
  // nearly end-on falls outside both ranges, and both parts then get angle 0.
  const int32_t fa = (a >= 0xA0000 && a <= 0x760000) ? cars_sub(0, s) : 0;
  const int32_t fb = (a >= -0x760000 && a <= -0xA0000) ? cars_sub(0, s) : 0;
  call_args(c, kObj3dTransformAnimated, kCarTurnFrontWheels, {object, guest_r32(car + car::kFrontPartA), x86_u32(fa)});
  call_args(c, kObj3dTransformAnimated, kCarTurnFrontWheels, {object, guest_r32(car + car::kFrontPartB), x86_u32(fb)});
  ret(c);
}

// Inputs are x in eax, the tip's y in edx, the car number in ebx and the depth in ecx. A negative
// number is turned away because the number indexes the fill colour bytes.
void car_draw_marker(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t x = x86_i32(c.eax), y = x86_i32(c.edx), n = x86_i32(c.ebx), d = x86_i32(c.ecx);
  if (guest_r8(kMarkerToggle) != 0 || n < 0) {
    ret(c);
    return;
  }
  // The smallest size serves the low resolution and depths of 3001 or more. In high resolution a
  // depth of 1500 gives w = 3 and h = 8.
  int32_t w = 1, h = 3;
  if (cars_rs32(kRaceHighResolution) != 0 && d < 3001) {
    if (d < 1001) {
      w = 4, h = 9;
    } else if (d < 2001) {
      w = 3, h = 8;
    } else {
      w = 2, h = 5;
    }
  }
  const uint32_t fill = guest_r8(kFeRoadColourList + static_cast<uint32_t>(n));
  const uint32_t outline = guest_r32((kFeRaceColours + 4 * 9));
  model_marker_triangle(c, x, y - h, y, w, fill, outline);
  // Cars numbered below the player count get a second triangle standing on the first. With y = 100
  // and h = 9 the first spans 91 to 100 and the second 82 to 91.
  if (n < cars_rs32(kPlayerCount)) model_marker_triangle(c, x, y - 2 * h, y - h, w, fill, outline);
  ret(c);
}

// kLowDetail must already be set for this view, as draw_car does just before the call. Palette
// entries are changed before the polygons are drawn, and the viewed car's wheels are prepared
// before its object is oriented.
void draw_car_body(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car = c.eax, matrix = c.edx, view_position = c.ebx;
  model_set_viewer(c, view_position, kDrawCarBody);
  if (guest_r32(car + car::kLowDetail) == 1) {
    const uint32_t low = guest_r32(car + car::kLowObject);
    model_orient_and_project(c, low, matrix, kDrawCarBody);
    call_args(c, kObj3dSortPolygons, kDrawCarBody, {low});
    call_args(c, kObj3dDrawPolygons, kDrawCarBody, {low});
    ret(c);
    return;
  }
  const bool viewed = model_is_viewed(car);
  if (viewed) {
    c.eax = car;
    call(c, kCarSelectWheelImages, kDrawCarBody);
    // eax has to be loaded again because the wheel image routine returns its state there.
    c.eax = car;
    call(c, kCarTurnFrontWheels, kDrawCarBody);
  }
  const uint32_t number = guest_r32(car + car::kCarNumber);
  // While either stop notice word is set, only the beacon colours are handled and brake lights are
  // left alone. Just car number 2 with bit 2 or 3 of its flags has a beacon.
  if (guest_r32(kHudStopNoticeA) != 0 || guest_r32(kHudStopNoticeB) != 0) {
    if (number == 2 && (guest_r8(car + car::kFlags374) & 0x0C) != 0) {
      const uint32_t clock = guest_r32(kRaceClock);
      // The phase flips once more than 15 clock steps have passed: after a flip at 100, clock 115
      // keeps it and 116 changes it. The colours are sent on each draw, flipped or not.
      if (cars_sub(static_cast<int32_t>(clock), cars_rs32(kBeaconClock)) > 15) {
        guest_w32(kBeaconPhase, 1 - guest_r32(kBeaconPhase));
        guest_w32(kBeaconClock, clock);
      }
      call_args(c, kPalSetEntries6bit, kDrawCarBody,
                {250, 4, guest_r32(kBeaconPhase) != 0 ? kBeaconColoursOn : kBeaconColoursOff});
    }
  } else {
    // The range test guards the byte table, and an entry of 0 means the car has no brake-light
    // colour to set.
    const uint32_t entry = number < 256 ? guest_r8(kCarColourBytes + number) : 0;
    if (entry != 0 && x86_i32(number) < cars_rs32(rstate(kRsTimingRecords))) {
      // The brake counts as lit from 11 upward. Each model has three colour bytes, so model 4
      // reads at base + 12.
      const uint32_t base = cars_rs32(car + car::kBrake) < 11 ? kBrakeColoursOff : kBrakeColoursOn;
      call_args(c, kPalSetEntries6bit, kDrawCarBody, {entry, 1, base + 3 * guest_r32(car + car::kCarModel)});
    }
  }
  const uint32_t object = guest_r32(car + car::kDetailedObject);
  model_orient_and_project(c, object, matrix, kDrawCarBody);
  // The smoke routine runs twice for the viewed car, with edx 1 before the body groups and 0 after
  // them, so the body is painted between the two passes.
  if (viewed) {
    c.eax = car;
    c.edx = 1;
    call(c, kCarDrawTyreSmoke, kDrawCarBody);
  }
  // Each group record is 12 bytes: a word that skips the group when it is 8 or more, a polygon
  // count and a list address. The groups are painted in the order 0, 2, 1, 3, each depth-sorted
  // only within itself, so later groups cover earlier ones.
  for (const uint32_t g : {0u, 2u, 1u, 3u}) {
    const uint32_t group = car + car::kGroup1 + 12 * g;
    if (guest_r32(group) >= 8) continue;
    const uint32_t count = guest_r32(group + 4), list = guest_r32(group + 8);
    call_args(c, kObj3dDepthSort, kDrawCarBody, {object, count, list});
    call_args(c, kObj3dDrawPolygonList, kDrawCarBody, {object, count, list});
  }
  if (viewed) {
    c.eax = car;
    c.edx = 0;
    call(c, kCarDrawTyreSmoke, kDrawCarBody);
  }
  ret(c);
}

// The car's view position must be current before this call; scene_draw_car_shadow refreshes it. A
// nonzero edx selects the mirror limits.
void draw_car(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car = c.eax;
  const bool mirror = c.edx != 0;
  const int32_t x = cars_rs32(car + car::kViewPosition), z = cars_rs32(car + car::kViewPosition + 8);
  // The side limit is twice the depth: at z = 1000 a car at x = 2000 is kept and one at 2001 is
  // dropped. The lower bound of 32 also rejects cars behind the viewer.
  if (z < 32 || z > 23040 || x86_abs32(x) > 2 * z) {
    ret(c);
    return;
  }
  const uint32_t number = guest_r32(car + car::kCarNumber);
  bool low;
  if (!mirror) {
    // Car number 2 keeps its detailed object at any depth in the forward view. The mirror has no
    // such exception: it goes low from 2561 and drops cars beyond 8448.
    low = z > 6400 && number != 2;
  } else {
    if (z > 8448) {
      ret(c);
      return;
    }
    low = z >= 2561;
  }
  guest_w32(car + car::kLowDetail, low ? 1 : 0);
  GuestFrame m(c, kModelFrame);
  uint32_t orientation = car + car::kOrientation;
  // A car with a valid orientation matrix uses it directly. Otherwise one is built from pitch,
  // roll and heading, with a shake amount added to the first two.
  if (guest_r32(car + car::kOrientationValid) == 0) {
    c.eax = guest_r32(car + car::kShakeAmplitudeB);
    c.edx = guest_r8(car + car::kShakeTimers + 1);
    call(c, kFxScaleByTable, kDrawCar);
    // The shift by 14 takes a 24-bit angle down to 1024 steps a turn, so a quarter turn of
    // 0x400000 becomes 256.
    const int32_t a1 = cars_sar(cars_add(cars_add(x86_i32(c.eax), cars_rs32(car + car::kAngles)), cars_rs32(car + car::kBodyPitch)), 14);
    call_args(c, kMatFromAngle, kDrawCar, {m.at(kModelM1), x86_u32(a1)});
    c.eax = guest_r32(car + car::kShakeAmplitudeA);
    c.edx = guest_r8(car + car::kShakeTimers);
    call(c, kFxScaleByTable, kDrawCar);
    const int32_t roll = cars_rs32(car + car::kBodyRoll);
    // Only three quarters of the body roll is shown: a roll of 400 adds 300.
    const int32_t a2 = cars_sar(cars_add(cars_add(x86_i32(c.eax), cars_sub(roll, roll / 4)), cars_rs32(car + car::kAngles + 8)), 14);
    call_args(c, kMatFromRoll, kDrawCar, {m.at(kModelM2), x86_u32(a2)});
    call_args(c, kMatFromYaw, kDrawCar, {m.at(kModelM3), x86_u32(cars_sar(cars_rs32(car + car::kDrawnHeading), 14))});
    // Matrix products depend on their order, so roll, pitch and heading must be combined in this
    // sequence.
    call_args(c, kMatMul, kDrawCar, {m.at(kModelM2), m.at(kModelM1), m.at(kModelT)});
    call_args(c, kMatMul, kDrawCar, {m.at(kModelT), m.at(kModelM3), m.at(kModelR)});
    orientation = m.at(kModelR);
  }
  // kCarViewMatrix is one shared buffer that the track-side objects also overwrite, so it is valid
  // only until the next object is prepared.
  call_args(c, kMatMul, kDrawCar, {orientation, cars_view_matrix(), kCarViewMatrix});
  model_object_near_flag(guest_r32(car + car::kDetailedObject), z < 537);
  model_object_near_flag(guest_r32(car + car::kLowObject), z < 537);
  c.eax = car;
  c.edx = kCarViewMatrix;
  c.ebx = car + car::kViewPosition;
  c.ecx = x86_u32(z);
  call(c, kDrawCarBody, kDrawCar);
  if (model_is_viewed(car) && guest_r16(kLinkWatchOnly) == 0) {
    if ((guest_r8(car + car::kFlags373) & 2) != 0) {
      GuestFrame p(c, 28);  // offset {x, y}, view point, screen point
      cars_ws32(p.at(0), 0);
      cars_ws32(p.at(4), 0);
      // The offset is the gap on screen between the projected reference vertex and the projected
      // track point. It stays 0 for the low-detail object, because that path does not project the
      // detailed object's points.
      if (!low) {
        c.eax = car;
        c.edx = p.at(8);
        c.ebx = p.at(20);
        call(c, kTrackProjectPoint, kDrawCar);
        const uint32_t points = guest_r32(guest_r32(car + car::kDetailedObject) + 124);
        const uint32_t vertex = points + 8 * guest_r32(car + car::kReferenceVertex);
        cars_ws32(p.at(0), cars_sub(cars_rs32(vertex), cars_rs32(p.at(20))));
        cars_ws32(p.at(4), cars_sub(cars_rs32(vertex + 4), cars_rs32(p.at(24))));
      }
      c.eax = kParticlePool;
      c.edx = p.at(0);
      call(c, kSceneDrawParticles, kDrawCar);
    }
  } else if (cars_rs32(kRaceType) > 0 && x86_i32(number) < cars_rs32(kRacingCars)) {
    // The viewed car comes here too when kLinkWatchOnly is set. In its normal case it gets no
    // marker, even when it has no particles to draw.
    GuestFrame p(c, 20);  // view point, screen point
    c.eax = car;
    c.edx = p.at(0);
    c.ebx = p.at(12);
    call(c, kTrackProjectPoint, kDrawCar);
    const int32_t sx = cars_rs32(p.at(12)), sy = cars_rs32(p.at(16)), d = cars_rs32(p.at(8));
    // The gap above the car has a fixed part and a part divided by the depth, so the marker sits
    // higher over near cars.
    const int32_t tip = cars_rs32(kRaceHighResolution) != 0 ? sy - 15 - cars_div(0x3800, d, kDrawCar)
                                                            : sy - 7 - cars_div(0x2000, d, kDrawCar);
    c.eax = x86_u32(sx);
    c.edx = x86_u32(tip);
    c.ebx = number;
    c.ecx = x86_u32(d);
    call(c, kCarDrawMarker, kDrawCar);
  }
  ret(c);
}

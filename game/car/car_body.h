#pragma once
// The rigid body of a car: its record, its set-up at race start, and the routines that move it
// and make it touch planes and other bodies.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// RigidBody: 148 bytes inside the car record (at +196, its address at car +192). int32 16.16.
namespace body {
constexpr uint32_t kOrientation = 0;     // Mat3, row i = body axis i in world coordinates
constexpr uint32_t kPosition = 36;       // Vec3
constexpr uint32_t kVelocity = 48;       // Vec3, per second
constexpr uint32_t kAngularVelocity = 60;  // Vec3, radians per second, world frame
constexpr uint32_t kGravity = 72;        // Vec3
constexpr uint32_t kSpare = 84;          // Vec3
constexpr uint32_t kMass = 96;
constexpr uint32_t kInertia = 100;
constexpr uint32_t kInverseMass = 104;
constexpr uint32_t kInverseInertia = 108;
constexpr uint32_t kRadius = 112;
constexpr uint32_t kHalfExtents = 116;   // three: across, up, forward
constexpr uint32_t kCrashTimer = 128;
constexpr uint32_t kDriverCountdown = 132;
constexpr uint32_t kDriverWord = 136;
constexpr uint32_t kGearCountdown = 140;
constexpr uint32_t kGripFactor = 144;
constexpr uint32_t kBytes = 148;
}  // namespace body

// CarBodyData: the loaded body data of a car (address table at kCarBodyDataTable by car number).
namespace body_data {
constexpr uint32_t kHalfExtents = 0;     // three
constexpr uint32_t kInertia = 12;
constexpr uint32_t kMass = 16;
constexpr uint32_t kCurvatureReference = 20;
constexpr uint32_t kBaseSpeedFactor = 24;
constexpr uint32_t kSpeedGains = 28;     // 100 int32
constexpr uint32_t kGearSpeeds = 428;    // six
constexpr uint32_t kDriveFactor = 452;
constexpr uint32_t kSoundVariant = 456;
}  // namespace body_data
constexpr uint32_t kCarBodyDataTable = 0x517580;

// eax = CarBodyData, edx = car, ebx = car: the car's body and driving data set up.
constexpr uint32_t kCarInitBody = 0x40FA3C;
// eax = mass, edx = moment of inertia, ebx = three half extents, ecx = body.
constexpr uint32_t kBodyInit = 0x41DA00;

// Box tests and contacts.
// eax = body A, edx = body B, ecx = N, ebx = Q; stack: B-in-A axes, A-in-B axes, offsets
// (removed, 12 bytes); eax = 1 when a point of one box lies inside the other.
constexpr uint32_t kBoxOverlapTest = 0x417404;
constexpr uint32_t kBoxFaceOrder = 0x4B90F8;
constexpr uint32_t kCornerNormalByMotion = 0x4B910C;
constexpr uint32_t kCornerNormalSpeedSwitch = 0x4B9108;

void car_init_body(GuestCpuState& c);
void body_init(GuestCpuState& c);
void box_overlap_test(GuestCpuState& c);

// Box against a plane, and the motion step of a free body.
// eax = body, edx = unit normal (out of the solid side), ebx = a point of the plane; ecx kept.
constexpr uint32_t kBoxPlaneTest = 0x41B414;
// eax = body, ecx = unit normal, edx = contact point, ebx = contact point's velocity.
constexpr uint32_t kBoxPlaneImpulse = 0x41B9F8;
// eax = body: one step of position, velocity and orientation.
constexpr uint32_t kBodyIntegrate = 0x41DAA0;
constexpr uint32_t kPlaneContactDistance = 0x4B9130;  // int32 16.16, deepest corner (negative inside)
constexpr uint32_t kPlaneContactImpulse = 0x4B912C;   // int32 16.16, normal impulse applied
constexpr uint32_t kPlaneContactVelocity = 0x4F9614;  // Vec3, contact corner after the impulse
constexpr uint32_t kPlanePushoutEnabled = 0x4B9138;   // int32 switch
constexpr uint32_t kContactImpulseFactor = 0x4B9144;  // int32 16.16
constexpr uint32_t kContactFrictionFactor = 0x4B9148; // int32 16.16
constexpr int32_t kStepTime = 0x888;                  // one simulation step, 2184/65536 s
constexpr int32_t kGravity = 0x9CF5C;                 // 9.81
constexpr int32_t kGravityPerStep = 0x53B6;           // gravity over one step
constexpr int32_t kRadiansToAngle = 0x28BE63;         // radians to 24-bit angle units

void box_plane_test(GuestCpuState& c);
void box_plane_impulse(GuestCpuState& c);
void body_integrate(GuestCpuState& c);

// Two bodies in contact.
// eax = body A, edx = body B, ecx = N, ebx = Q: pushes overlapping boxes apart; eax = 1 when
// they overlapped (N, Q: the contact of the last overlapping position).
constexpr uint32_t kCollideBodies = 0x41C944;
// eax = car A, edx = car B, ecx = N, ebx = Q: the normal impulse between their bodies; eax = 1
// when one was applied.
constexpr uint32_t kBodyPairImpulse = 0x41C098;
constexpr uint32_t kBodyTestOnly = 0x4B9104;
constexpr uint32_t kBackoffMinSpeed = 0x4B9110;
constexpr uint32_t kBackoffNearDistance = 0x4B9118;
constexpr uint32_t kBackoffAimWhenNear = 0x4B90EC;
constexpr uint32_t kBackoffHeadOnCos = 0x4B9120;
constexpr uint32_t kBackoffHeadOnOff = 0x4B90F0;
constexpr uint32_t kBackoffGlancingOn = 0x4B9100;
constexpr uint32_t kBackoffGlancingCos = 0x4B9124;
constexpr uint32_t kBackoffGlancingGap = 0x4B911C;
constexpr uint32_t kPushAlongMotion = 0x4B90FC;
constexpr uint32_t kPushByVelocityOnly = 0x4B90F4;
constexpr uint32_t kPairImpulseFactor = 0x4B9140;
constexpr uint32_t kPairImpactStrength = 0x4B9128;
constexpr uint32_t kCollidePassLimit = 32;

// The 16.16 quotient a * 65536 / b of one division (48-bit dividend): b = 0 gives 0 and a
// quotient beyond 32 bits the nearest 32-bit value, where the game stops with a divide error.
int32_t car_quotient_limited(int32_t a, int32_t b);

void collide_bodies(GuestCpuState& c);
void body_pair_impulse(GuestCpuState& c);

// Switching a car between the track-relative model and its rigid body (whose frame is the
// track frame with z negated).
constexpr uint32_t kCarEnterBodyModel = 0x40DC20;   // eax = car
constexpr uint32_t kCarLeaveBodyModel = 0x40DDB0;   // eax = car, edx = new motion kind
constexpr uint32_t kCarStartCrash = 0x40DB0C;       // eax = car
constexpr uint32_t kCarStartHardCrash = 0x40DB84;   // eax = car
constexpr uint32_t kMotionKindBody = 4;
constexpr int32_t kYawRateToSpin = 0x648;           // 2 pi / 256

// Car-to-car contact.
constexpr uint32_t kTestCarContact = 0x40F384;      // eax = car A, edx = car B: eax = 1 on contact
constexpr uint32_t kCarBodyForwardSpeed = 0x40F73C; // eax = car: eax = body speed along the road
constexpr uint32_t kCarBodyKick = 0x40F8A8;         // eax = car
constexpr uint32_t kContactHardnessComputer = 0x4B9070;
constexpr uint32_t kContactHardnessHuman = 0x4B9074;
constexpr uint32_t kBodyKickFactors = 0x4B9078;     // four int32 16.16
constexpr uint32_t kContactScores = 0x4B909C;       // 16 int32

void car_enter_body_model(GuestCpuState& c);
void car_leave_body_model(GuestCpuState& c);
void car_start_crash(GuestCpuState& c);
void car_start_hard_crash(GuestCpuState& c);
void test_car_contact(GuestCpuState& c);
void car_body_forward_speed(GuestCpuState& c);
void car_body_kick(GuestCpuState& c);

// The crash model's step (motion kind 4).
constexpr uint32_t kCarWorldContact = 0x40E050;     // eax = car, edx = car index
constexpr uint32_t kCarEndCrash = 0x40DF24;         // eax = car
constexpr uint32_t kBodyAirborneTime = 0x40F78C;    // eax = car: eax = time to fall back
constexpr uint32_t kBodySpinForJump = 0x40F7A8;     // eax = car: eax = 0 when it does not spin
constexpr uint32_t kRestSpeedLimit = 0x4B9064;
constexpr uint32_t kRestSpinLimit = 0x4B9068;
constexpr uint32_t kSettlingTiltLimit = 0x4B906C;
constexpr uint32_t kEdgeMarginNarrow = 0x4B9088;
constexpr uint32_t kEdgeMarginWide = 0x4B908C;
constexpr uint32_t kContactSoundCountdown = 0x4B9090;
constexpr uint32_t kContactSoundThreshold = 0x4B9094;
// Angles of a body's matrix written into a car's pitch, heading and roll by mat_to_angles_xzy,
// brought back to the car's frame and ranges.
void car_fix_body_angles(uint32_t car_address);

void car_world_contact(GuestCpuState& c);
void car_end_crash(GuestCpuState& c);
void body_airborne_time(GuestCpuState& c);
void body_spin_for_jump(GuestCpuState& c);

// The per-step contact pass.
constexpr uint32_t kCollContactsStep = 0x40D8E8;        // no arguments
constexpr uint32_t kCollideCarPair = 0x40D714;          // eax = car A, edx = car B: eax = 1 on contact
constexpr uint32_t kCollSteerToPolice = 0x40D870;       // eax = car
constexpr uint32_t kCollTestObjects = 0x40FC64;         // eax = car: eax = 1 when an object was hit
constexpr uint32_t kCollObjectHit = 0x40FEF0;           // eax = car; stack x, y, z (removed)
constexpr uint32_t kCollFindObjectAtNode = 0x40FBC4;    // eax = car, edx = node: eax = 1 when found
constexpr uint32_t kCollInitRace = 0x40FEC8;
constexpr uint32_t kCollAllocObjectFlags = 0x40D6A0;
constexpr uint32_t kCollFreeObjectFlags = 0x40D6F4;
constexpr uint32_t kAiPlanCountdown = 0x4F80FC;
constexpr uint32_t kObjectHitFlags = 0x4B9098;          // pointer: 2 bytes per track-side object
constexpr uint32_t kObjectHitFlagsName = 0x4AD710;
// The most track-side objects a track may list (a 16 MB object list); a header that claims more,
// or fewer than none, is damaged.
constexpr int32_t kTrackObjectLimit = 0x100000;

void coll_contacts_step(GuestCpuState& c);
void collide_car_pair(GuestCpuState& c);
void coll_steer_to_police(GuestCpuState& c);
void coll_test_objects(GuestCpuState& c);
void coll_object_hit(GuestCpuState& c);
void coll_find_object_at_node(GuestCpuState& c);
void coll_init_race(GuestCpuState& c);
void coll_alloc_object_flags(GuestCpuState& c);
void coll_free_object_flags(GuestCpuState& c);

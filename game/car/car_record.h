#pragma once
// The fields of the race's car record that the car simulation reads and writes, by offset.
// The record belongs to race control; only the offsets are laid out here.
#include <cstdint>

namespace car {
constexpr uint32_t kPosition = 0;          // Vec3
constexpr uint32_t kAngles = 12;           // pitch, heading, roll (24-bit)
constexpr uint32_t kOrientationValid = 32;
constexpr uint32_t kOrientation = 36;      // Mat3
constexpr uint32_t kNode = 72;
constexpr uint32_t kVelocity = 84;         // x and z against the body's signs
constexpr uint32_t kSteering = 24;
constexpr uint32_t kSpeedShown = 112;
constexpr uint32_t kYawRate = 116;         // 256.0 = one turn a second
constexpr uint32_t kRoadLateral = 140;     // Vec3, track frame
constexpr uint32_t kRoadUp = 152;
constexpr uint32_t kRoadForward = 164;
constexpr uint32_t kRoadPoint = 176;
constexpr uint32_t kLateralOffset = 128;
constexpr uint32_t kHalfAcross = 132;
constexpr uint32_t kSelf = 136;
constexpr uint32_t kBodyCentreHeight = 188;
constexpr uint32_t kBodyPointer = 192;     // address of its RigidBody
constexpr uint32_t kBody = 196;            // the RigidBody itself
constexpr uint32_t kRoadSpeed = 348;
constexpr uint32_t kCurvatureReference = 360;
constexpr uint32_t kFlags372 = 372;        // byte: bit 2 racing opponent, bit 3 police
constexpr uint32_t kFlags373 = 373;        // byte: bit 1 crash smoke running
constexpr uint32_t kFlags374 = 374;        // byte: bit 0 held by the police
constexpr uint32_t kCurvatureReciprocal = 364;
constexpr uint32_t kBaseSpeedFactor = 368;
constexpr uint32_t kSpeedGains = 376;      // 100 int32
constexpr uint32_t kGearSpeeds = 776;      // six
constexpr uint32_t kGearSpeedReciprocals = 800;  // six
constexpr uint32_t kDriveFactor = 824;
constexpr uint32_t kThrottle = 945;
constexpr uint32_t kSavedThrottle = 949;    // the throttle held over a gear change
constexpr uint32_t kBrake = 953;
constexpr uint32_t kGearTimer = 957;
constexpr uint32_t kEngineSpeed = 961;
constexpr uint32_t kWheelEngineSpeed = 965;
constexpr uint32_t kGearSelector = 1001;
constexpr uint32_t kGear = 1005;
constexpr uint32_t kClutch = 1009;
constexpr uint32_t kThrottleCut = 1017;
constexpr uint32_t kScrapeLevel = 1029;
constexpr uint32_t kScrapeKind = 1033;
constexpr uint32_t kSoundVariant = 1129;   // int32 at an odd offset
constexpr uint32_t kSpec = 1145;           // address of its CarSpec
constexpr uint32_t kSlidingBytes = 1061;  // two bytes
constexpr uint32_t kShakeTimers = 1063;    // two bytes
constexpr uint32_t kShakeAmplitudeA = 1065;
constexpr uint32_t kShakeAmplitudeB = 1069;
constexpr uint32_t kCarIndex = 1149;
constexpr uint32_t kWatchedWordA = 1214;  // with B: set to -1 on the car the camera follows
constexpr uint32_t kWatchedWordB = 1218;
constexpr uint32_t kObjectCursorNode = 1258;
constexpr uint32_t kObjectCursorIndex = 1262;
constexpr uint32_t kCrashed = 1266;
constexpr uint32_t kMotionKind = 1298;
constexpr uint32_t kCarNumber = 1302;
constexpr uint32_t kPairFlags = 1306;      // byte: bit 2 active; bits 1, 2 start pair tests; 0, 2 second car
constexpr uint32_t kLength = 1610;
constexpr uint32_t kWidth = 1614;
constexpr uint32_t kBytes = 1940;          // enough for the fields above in test stand-ins
}  // namespace car

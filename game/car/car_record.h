#pragma once
// CarRecord: the race's car record, one name for each field every component reads or writes.
// The record belongs to race control (1946 bytes, packed: fields at any offset); the car
// simulation owns this layout. Values are int32 16.16 unless said; angles are 24-bit turns.
#include <cstdint>

namespace car {
constexpr uint32_t kPosition = 0;            // Vec3: x, height y, z
constexpr uint32_t kPositionY = 4;
constexpr uint32_t kPositionZ = 8;
constexpr uint32_t kAngles = 12;             // pitch, heading, roll (three int32)
constexpr uint32_t kPitch = 12;
constexpr uint32_t kHeading = 16;            // kept in 0 .. 0xFFFFFF
constexpr uint32_t kRoll = 20;
constexpr uint32_t kSteering = 24;           // steering input (signed); a computer car's yaw deviation
constexpr uint32_t kTargetYaw = 28;          // target yaw deviation of a computer car
constexpr uint32_t kOrientationValid = 32;
constexpr uint32_t kOrientation = 36;        // Mat3
constexpr uint32_t kNode = 72;               // track node index
constexpr uint32_t kTrackPosition = 76;      // (lap - 1) x nodes per lap + node
constexpr uint32_t kLap = 80;
constexpr uint32_t kVelocity = 84;           // x, vertical, z; x and z against the body's signs
constexpr uint32_t kVelocityY = 88;
constexpr uint32_t kVelocityZ = 92;
constexpr uint32_t kLateralVelocity = 96;    // in the car's frame
constexpr uint32_t kForwardVelocity = 104;   // in the car's frame
constexpr uint32_t kDrivenWheelSpeed = 108;  // same unit as the forward velocity
constexpr uint32_t kSpeedShown = 112;        // speed estimate
constexpr uint32_t kYawRate = 116;           // 256.0 = one turn a second
constexpr uint32_t kBodyLength = 120;
constexpr uint32_t kBodyWidth = 124;
constexpr uint32_t kLateralOffset = 128;     // from the node line, positive to the right
constexpr uint32_t kHalfAcross = 132;        // half extent across the road
constexpr uint32_t kSelf = 136;              // the record's own address
constexpr uint32_t kRoadLateral = 140;       // Vec3, track frame, at the car's node
constexpr uint32_t kRoadUp = 152;
constexpr uint32_t kRoadForward = 164;
constexpr uint32_t kRoadPoint = 176;
constexpr uint32_t kBodyCentreHeight = 188;  // body centre above the car's reference point
constexpr uint32_t kBodyPointer = 192;       // address of its RigidBody
constexpr uint32_t kBody = 196;              // the RigidBody itself, 148 bytes
constexpr uint32_t kBodyRadius = kBody + 112;
constexpr uint32_t kBodyHalfSize = kBody + 116;  // half width, half height, half length
constexpr uint32_t kZoneSlot = 344;          // traffic zone slot
constexpr uint32_t kRoadSpeed = 348;         // speed along the road (negative against the race)
constexpr uint32_t kTargetSpeed = 352;
constexpr uint32_t kTargetLateral = 356;
constexpr uint32_t kCurvatureReference = 360;
constexpr uint32_t kCurvatureReciprocal = 364;
constexpr uint32_t kBaseSpeedFactor = 368;
constexpr uint32_t kFlags372 = 372;          // byte (and the flags word): bit 2 racing opponent, bit 3 police
constexpr uint32_t kFlags373 = 373;          // byte: bit 1 crash smoke running, bit 4 against the race
constexpr uint32_t kFlags374 = 374;          // byte: bit 0 held by the police
constexpr uint32_t kSpeedGains = 376;        // 100 int32
constexpr uint32_t kGearSpeeds = 776;        // six
constexpr uint32_t kGearSpeedReciprocals = 800;  // six
constexpr uint32_t kDriveFactor = 824;
constexpr uint32_t kRevLimit = 826;          // int16, the drive factor's integer part
constexpr uint32_t kLateralBias = 828;
constexpr uint32_t kByte832 = 832;           // byte: 0 at set-up; a computer car's replay frame keeps it
constexpr uint32_t kDrawNode = 833;          // node numbers for the drawing tables
constexpr uint32_t kDrawNode2 = 837;
constexpr uint32_t kDrawOffset = 841;        // the position within the node at the start
constexpr uint32_t kDrawAngles = 845;        // 12 bytes
constexpr uint32_t kDrawnHeading = 849;
constexpr uint32_t kDrawnPoint = 857;        // Vec3, the drawn road point
constexpr uint32_t kBodyRoll = 869;          // body roll and pitch offsets for drawing
constexpr uint32_t kBodyPitch = 873;
constexpr uint32_t kViewPosition = 913;      // Vec3, view units
constexpr uint32_t kPlacedForward = 877;     // Vec3, forward vector of the placed body
constexpr uint32_t kPlacedSide = 889;        // Vec3, side vector of the placed body
constexpr uint32_t kPlacedRoadPoint = 901;   // Vec3, road point under the car
constexpr uint32_t kWithinNode = 925;        // how far the car is ahead of its node's centre
constexpr uint32_t kDopplerDistance = 929;
constexpr uint32_t kDopplerCameraMode = 941;
constexpr uint32_t kThrottle = 945;          // 0 .. 255
constexpr uint32_t kSavedThrottle = 949;     // the throttle held over a gear change
constexpr uint32_t kBrake = 953;             // 0 .. 250; also the brake-light level
constexpr uint32_t kGearTimer = 957;         // gear-change countdown, steps (-1 idle)
constexpr uint32_t kEngineSpeed = 961;       // rpm, plain int32
constexpr uint32_t kWheelEngineSpeed = 965;
constexpr uint32_t kExtraLoad = 969;         // extra vertical load
constexpr uint32_t kRearGripLimit = 973;
constexpr uint32_t kFrontGripLimit = 977;
constexpr uint32_t kPrevGearCommand = 981;   // 0 none, 1 down, 2 up
constexpr uint32_t kExtraLateral = 985;
constexpr uint32_t kExtraLateral2 = 989;
constexpr uint32_t kSlopeForce = 993;
constexpr uint32_t kDriveForce = 997;         // drive force of the step
constexpr uint32_t kGearSelector = 1001;     // 0 manual, 1 .. 3 the automatic gearbox
constexpr uint32_t kGear = 1005;             // -2 reverse, -1 neutral, 0 first
constexpr uint32_t kClutch = 1009;           // 1 engaged
constexpr uint32_t kRearLock = 1013;         // 1 rear wheels locked (the handbrake)
constexpr uint32_t kThrottleCut = 1017;      // 1 while a gear change runs
constexpr uint32_t kOnGround = 1021;
constexpr uint32_t kAirTime = 1025;          // steps
// Front and rear skid intensity; during a crash the scrape level and the scrape kind, and for a
// computer car the tyre sound kind bytes (+1033, +1034).
constexpr uint32_t kFrontSkid = 1029;
constexpr uint32_t kRearSkid = 1033;
constexpr uint32_t kRearWheelspinExcess = 1037;
constexpr uint32_t kLateralForce = 1041;     // total lateral tyre force of the step
constexpr uint32_t kLongitudinalForce = 1045;  // scaled longitudinal force of the step
constexpr uint32_t kGearBefore = 1049;       // the gear the gear-change jolt compares with
constexpr uint32_t kGearBefore2 = 1053;      // the gear before that
constexpr uint32_t kGearSoundTimer = 1057;
constexpr uint32_t kFrontSliding = 1061;     // byte; the rear's follows
constexpr uint32_t kRearSliding = 1062;      // byte
constexpr uint32_t kShakeTimers = 1063;      // two bytes
constexpr uint32_t kShakeTimerB = 1064;
constexpr uint32_t kShakeAmplitudeA = 1065;
constexpr uint32_t kShakeAmplitudeB = 1069;
constexpr uint32_t kFrontStopShare = 1085;   // derived constants of the car data
constexpr uint32_t kRearStopShare = 1089;
constexpr uint32_t kLoadTransfer = 1101;
constexpr uint32_t kRearStaticLoad = 1105;
constexpr uint32_t kFrontStaticLoad = 1109;
constexpr uint32_t kYawCoupling = 1113;
constexpr uint32_t kFrontLever = 1121;
constexpr uint32_t kRearLever = 1125;
constexpr uint32_t kSoundVariant = 1129;     // int32 at an odd offset
constexpr uint32_t kSpareBlockA = 1137, kSpareBlockB = 1141;  // freed with the car data in override mode
constexpr uint32_t kSpec = 1145;             // address of its CarSpec
constexpr uint32_t kCarIndex = 1149;
constexpr uint32_t kPlayerName = 1153;       // 9 bytes
constexpr uint32_t kCarModel = 1162;
constexpr uint32_t kTractionControlFitted = 1166;
constexpr uint32_t kAntiLockFitted = 1170;
constexpr uint32_t kDownforceFront = 1178;   // int16
constexpr uint32_t kDownforceRear = 1180;    // int16
constexpr uint32_t kDragFront = 1182;        // int16
constexpr uint32_t kDragRear = 1184;         // int16
constexpr uint32_t kSurface = 1186;          // road surface index; the car-state record the sounds read
constexpr uint32_t kSurfaceSlides = 1190;    // surface slide indicator, 0 or 4
// Environment flags of the viewed car from the road beside it, which the engine sounds read.
constexpr uint32_t kEnvironmentCovered = 1194;    // node kinds 4, 7, 9, 12, 13
constexpr uint32_t kEnvironmentCovered2 = 1198;   // those and kind 8
constexpr uint32_t kEnvironmentBand = 1222;       // kinds 5, 18
constexpr uint32_t kEnvironmentSideLeft = 1226;   // kinds 14, 17
constexpr uint32_t kEnvironmentSideRight = 1230;  // kinds 15, 18
constexpr uint32_t kTractionControlActive = 1202;
constexpr uint32_t kAntiLockActive = 1206;
// A flag copied from the player's control word (the horn; on car 0 the shove of nearby computer
// cars); the race sounds keep the engine's channel in it.
constexpr uint32_t kControlFlag = 1210;
constexpr uint32_t kWatchedWordA = 1214;     // with B: set to -1 on the car the camera follows
constexpr uint32_t kWatchedWordB = 1218;
constexpr uint32_t kObjectCursorNode = 1258;
constexpr uint32_t kObjectCursorIndex = 1262;
constexpr uint32_t kCrashed = 1266;          // nonzero during rigid-body motion
constexpr uint32_t kTurnOffset = 1270;       // the turn manoeuvre of the controls
constexpr uint32_t kTurnCounter = 1274;
constexpr uint32_t kTurnPhase = 1278;        // 0 none, 1 turning, 2 stopping
constexpr uint32_t kTurnSteer = 1282;
constexpr uint32_t kTimeStep = 1286;         // time-step factor
constexpr uint32_t kStepsDivisor = 1290;     // steps-per-second divisor (30 or 29)
constexpr uint32_t kInputKind = 1294;        // 0 none, 1 player, 2 computer
constexpr uint32_t kMotionKind = 1298;       // the motion routine: 2 track model, 4 crash model, ...
constexpr uint32_t kCarNumber = 1302;
// Byte: bit 2 active (the car takes part), bit 3 cleared at set-up; bits 1, 2 both set: the car
// starts pair tests; bits 0, 2 both set: it can be the second car of a pair.
constexpr uint32_t kActiveFlags = 1306;
// Model links.
constexpr uint32_t kMainArchive = 1310, kMainPalette = 1314, kSecondPalette = 1318;
constexpr uint32_t kMainModel = 1322;
constexpr uint32_t kDetailedObject = 1326;   // the detailed Object3D
constexpr uint32_t kGroup1 = 1470, kGroup2 = 1494, kGroup3 = 1482, kGroup4 = 1506;  // index, count, first
constexpr uint32_t kWheelImages = 1518;      // four
constexpr uint32_t kFrontMaterial = 1534, kFrontImage = 1538;  // wheel materials and shown images
constexpr uint32_t kRearMaterial = 1542, kRearImage = 1546;
constexpr uint32_t kFrontPartA = 1550, kFrontPartB = 1554;     // the front-wheel parts
constexpr uint32_t kReferenceVertex = 1558;
constexpr uint32_t kNamedValues = 1562;      // four
constexpr uint32_t kNamedValueVertices = 1578;  // four pairs
// The model's measured length, width and height.
constexpr uint32_t kMeasuredLength = 1610, kMeasuredWidth = 1614, kMeasuredHeight = 1618;
constexpr uint32_t kSecondArchive = 1622, kSecondPaletteOfModel = 1626;
constexpr uint32_t kSecondModel = 1634;
constexpr uint32_t kLowObject = 1638;        // the low-detail Object3D
constexpr uint32_t kLowDetail = 1934;        // 1 while the low-detail model is drawn
constexpr uint32_t kContainer = 1938;
constexpr uint32_t kBytes = 1940;            // enough for the fields above in test stand-ins
}  // namespace car

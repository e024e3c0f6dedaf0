#pragma once
// The car specification (CarSpec, 1912 bytes) in its text form, and the preparation of a
// loaded specification's drive factor and curve.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// eax = file name: eax = a new CarSpec read from the text, 0 when none was made.
constexpr uint32_t kCarReadSpecText = 0x409A50;
// eax = loaded CarSpec, edx = reduced drive factor flag.
constexpr uint32_t kCarPrepareSpecCurve = 0x409990;

constexpr uint32_t kCarSpecBytes = 1912;
constexpr uint32_t kCarSpecOpenMode = 0x4AD524;   // the open-mode string
constexpr uint32_t kCarSpecBlockName = 0x4AD528;  // the block's name for the memory manager
constexpr uint32_t kCarSpecBeingRead = 0x4F80F8;  // int32: the CarSpec being read

namespace spec {
constexpr uint32_t kDriveFactor = 60;
constexpr uint32_t kCurveFactor = 92;
constexpr uint32_t kGearCount = 88;
constexpr uint32_t kGearRatios = 104;
constexpr uint32_t kCurvePointCount = 136;
constexpr uint32_t kCurve = 180;         // (engine speed, value) pairs, 8 bytes each
constexpr uint32_t kUpshiftSpeeds = 652;
constexpr uint32_t kGearDrive = 688;
constexpr int32_t kGearCountLimit = 8;   // the drive table at +688 ends where +720 begins
constexpr int32_t kCurvePointLimit = 59; // the curve ends where the shift table at +652 begins
}  // namespace spec

void car_read_spec_text(GuestCpuState& c);
void car_prepare_spec_curve(GuestCpuState& c);

#include "host/runtime/release_data.h"

// The real check values and tables follow from the USA program file, which this build was made
// without. Until they are filled in, the values below are placeholders: the data is marked
// unknown, so the loader takes every program file as the USA one.
namespace {
constexpr uint32_t kEuropeanCrcUnknown = 0;
constexpr uint32_t kUsaCrcUnknown = 0;

// Placeholder arrays (filled: kReleaseDeltaRecords and kReleaseMaskRecords rows).
constexpr ReleaseDelta kDeltaTableUnknown[1] = {{0, 0}};
constexpr ReleaseMask kMaskTableUnknown[1] = {{0, 0}};

constexpr ReleaseConversionData kReleaseData = {
    false, kEuropeanCrcUnknown, kUsaCrcUnknown, kDeltaTableUnknown, 0, kMaskTableUnknown, 0,
};
}  // namespace

const ReleaseConversionData& release_conversion_data() { return kReleaseData; }

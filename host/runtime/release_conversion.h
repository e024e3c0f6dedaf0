#pragma once
// Turns the European release's program file into the USA release's, in place.
#include <cstddef>
#include <cstdint>

#include "host/runtime/release_data.h"

enum ReleaseKind : int32_t {
  kReleaseOther = 0,     // neither check value: taken as it stands
  kReleaseEuropean = 1,  // the European file: to be converted
};

// Which release the buffer's checked prefix identifies (kReleaseOther when the data is unknown or
// the buffer is shorter than a program file).
ReleaseKind release_identify(const uint8_t* file, size_t size, const ReleaseConversionData& data);

// Converts a European file of kReleaseFileSize bytes in place: the two block moves, then the
// delta records in order, then the mask records in order. Returns true when the checked prefix
// then carries the USA value. False, with the buffer in an unspecified state, when the result
// does not check, a table record lies outside the file, the size is wrong, or the aside copy
// cannot be made.
bool release_convert(uint8_t* file, size_t size, const ReleaseConversionData& data);

#pragma once
// The range protection of the lengths and normalisers: the components are halved together
// while any magnitude exceeds 256.0, and again while the unsigned quarters of their rounded
// squares add up to more than 0x40000000.
#include <cstdint>

struct CarPrescaled {
  int32_t x, y, z;    // the halved components (y is 0 when left out)
  uint32_t sum;       // xx + yy + zz of the halved components, 32 bits
  uint32_t halvings;  // how often they were halved
};

CarPrescaled car_prescale(int32_t x, int32_t y, int32_t z, bool with_y);

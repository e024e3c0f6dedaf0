#include "tests/kit/data/car_spec_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string fixed_text(int32_t raw) {
  char buffer[48];
  // Six decimals are finer than half a 16.16 unit, so the nearest 16.16 value is the one written.
  std::snprintf(buffer, sizeof buffer, "%.6f", raw / 65536.0);
  return buffer;
}

}  // namespace

CarSpecDescription car_spec_example() {
  CarSpecDescription d{};
  for (int i = 0; i < 41; ++i) d.fixed_items[i] = 0x8000 + 0x1234 * i;  // all non-zero
  d.fixed_items[0] = 0x28000;     // 1: 2.5
  d.fixed_items[3] = 0x18000;     // 4
  d.fixed_items[4] = 0x30000;     // 5
  d.fixed_items[5] = 0x7777;      // 6: read and left unused
  d.fixed_items[6] = 0x6000;      // 7: front drive share
  d.fixed_items[7] = 0xA000;      // 8: front brake share
  d.fixed_items[13] = 0x50000;    // 14: as 8.8 0x500
  d.fixed_items[14] = -0x28180;   // 15: negative, truncated toward zero as 8.8
  d.fixed_items[27] = 0x20000;    // 28
  d.fixed_items[28] = 0x60000;    // 29
  d.fixed_items[33] = 0x40000;    // 34
  d.fixed_items[35] = 0x1E0000;   // 36: A = 30.0
  d.fixed_items[36] = 0x320000;   // 37: B = 50.0
  d.fixed_items[39] = 0x90000;    // 40
  d.gears = 5;
  d.engine_limit = 6500;
  d.idle = 900;
  d.item48 = 0x14000;
  d.item49 = 7;
  d.item50 = -0x8000;
  for (int i = 0; i < 7; ++i) d.items51_57[i] = 100 * (i + 1);
  d.item58 = 0x3000;
  d.item59 = 0x4000;
  d.item60 = 12;
  d.item61 = -3;
  for (int i = 0; i < 5; ++i) d.items62_66[i] = 20 + i;
  d.item67 = 0x2345;
  d.points = 12;
  car_spec_fit_runs(d);
  return d;
}

CarSpecDescription car_spec_drivable() {
  CarSpecDescription d = car_spec_example();
  d.fixed_items[14] = 0x28000;  // 15: the drive scale, 2.5 (forward)
  d.fixed_items[3] = 0x80000;   // 4: length for the yaw constants, 8.0
  d.fixed_items[16] = 0x640000; // 17: added to the lateral force limit, 100.0
  d.fixed_items[25] = 0x1999;   // 26: load transfer, 0.1
  d.fixed_items[29] = 0x28F;    // 30: drag factor, 0.01
  d.fixed_items[18] = 0;        // 19: no traction control fitted
  d.fixed_items[34] = 0xA00000; // 35: final drive, 160.0
  d.fixed_items[37] = 0x1E0000; // 38, 39: the longitudinal force limits, 30.0
  d.fixed_items[38] = 0x1E0000;
  d.fixed_items[30] = 0x460000; // 31: top speed, 70.0
  d.item50 = 0;                 // centre hold
  d.items51_57[4] = 2;          // steering rate
  d.item58 = 0x19999;           // rate base, 1.6
  d.item59 = 0x800;             // rate speed factor
  d.item60 = 1;                 // rate shift counts
  d.item61 = 1;
  d.items62_66[0] = 10;         // gear change time, steps
  d.items62_66[3] = 400;        // engine speed fall and rise a step with the clutch in
  d.items62_66[4] = 400;
  // 43: reverse, neutral and three forward gears, first to third 2.5, 1.5 and 1.0.
  d.ratios = {0x30000, 0x2C000, 0x28000, 0x18000, 0x10000};
  return d;
}

void car_spec_fit_runs(CarSpecDescription& d) {
  const int n = d.gears;
  d.ratios.resize(static_cast<size_t>(n < 1 ? 1 : n));
  for (size_t i = 0; i < d.ratios.size(); ++i) d.ratios[i] = 0x30000 - 0x4000 * static_cast<int32_t>(i);
  d.upshifts.assign(n >= 4 ? static_cast<size_t>(n - 3) : 0, 4444);
  d.drives.resize(n >= 1 ? static_cast<size_t>(n) : 0);
  for (size_t i = 0; i < d.drives.size(); ++i) d.drives[i] = 90 + static_cast<int32_t>(i);
  const size_t points = static_cast<size_t>(d.points < 1 ? 1 : d.points);
  d.curve.resize(2 * points);
  for (size_t i = 0; i < points; ++i) {
    d.curve[2 * i] = 1000 + 200 * static_cast<int32_t>(i);
    d.curve[2 * i + 1] = 150 + static_cast<int32_t>(i * (12 - i));
  }
}

std::vector<CarSpecValue> car_spec_values(const CarSpecDescription& d) {
  std::vector<CarSpecValue> v;
  for (int i = 0; i < 41; ++i) v.push_back({true, d.fixed_items[i]});
  v.push_back({false, d.gears});
  for (int32_t x : d.ratios) v.push_back({true, x});
  for (int32_t x : d.upshifts) v.push_back({false, x});
  for (int32_t x : d.drives) v.push_back({false, x});
  v.push_back({false, d.engine_limit});
  v.push_back({false, d.idle});
  v.push_back({true, d.item48});
  v.push_back({false, d.item49});
  v.push_back({true, d.item50});
  for (int32_t x : d.items51_57) v.push_back({false, x});
  v.push_back({true, d.item58});
  v.push_back({true, d.item59});
  v.push_back({false, d.item60});
  v.push_back({false, d.item61});
  for (int32_t x : d.items62_66) v.push_back({false, x});
  v.push_back({true, d.item67});
  v.push_back({false, d.points});
  for (int32_t x : d.curve) v.push_back({false, x});
  return v;
}

std::string car_spec_text(const CarSpecDescription& d, size_t cut_after) {
  std::string text = "# car specification\n\n";
  const std::vector<CarSpecValue> values = car_spec_values(d);
  for (size_t i = 0; i < values.size() && i < cut_after; ++i) {
    if (i % 7 == 3) text += "# the next value\n";
    if (i % 11 == 5) text += "\r\n";
    text += values[i].fixed ? fixed_text(values[i].value) : std::to_string(values[i].value);
    text += (i % 5 == 0) ? "  value " + std::to_string(i + 1) + "\n" : "\n";
  }
  return text;
}

bool TextValueLines::next(std::string& line) {
  while (at_ < text_.size()) {
    size_t end = text_.find('\n', at_);
    if (end == std::string::npos) end = text_.size();
    std::string l = text_.substr(at_, end - at_);
    at_ = end + 1;
    if (l.empty() || l[0] == '#' || l[0] == '\r') continue;
    line = l;
    return true;
  }
  return false;
}

int32_t TextValueLines::fixed_of(const std::string& line) {
  const double v = std::strtod(line.c_str(), nullptr);
  const double raw = std::nearbyint(v * 65536.0);
  if (!(raw > -2147483648.0 && raw < 2147483648.0)) return 0;
  return static_cast<int32_t>(raw);
}

int32_t TextValueLines::int_of(const std::string& line) {
  return static_cast<int32_t>(std::strtol(line.c_str(), nullptr, 10));
}

/*
 * Serialises the two joystick structures by appending field after field to an empty vector. There
 * are no offsets or padding, so the order of the statements is the file format, and moving one
 * shifts all that follows it.
 */
#include "tests/kit/data/joystick_files.h"

namespace {
void joy_put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void joy_put32(std::vector<uint8_t>& out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
}  // namespace

// The sizes add up to 2 + 8 + 8 + 2 + 4 + 4 + 8 + 8 = 44 bytes; the targets are single bytes, the
// rest 16-bit words.
std::vector<uint8_t> joystick_config_file(const JoystickConfigFile& c) {
  std::vector<uint8_t> out;
  joy_put16(out, c.leading);
  for (uint16_t v : c.button_enable) joy_put16(out, v);
  for (uint16_t v : c.axis_enable) joy_put16(out, v);
  joy_put16(out, c.force_feedback);
  for (uint8_t v : c.button_target) out.push_back(v);
  for (uint8_t v : c.axis_target) out.push_back(v);
  for (uint16_t v : c.button_invert) joy_put16(out, v);
  for (uint16_t v : c.axis_invert) joy_put16(out, v);
  return out;
}

std::vector<uint8_t> joystick_calibration_file(const JoystickCalibrationFile& c) {
  // X and Y have seven values each, Z six and R three: 23 values, 92 bytes.
  const int32_t values[23] = {c.x_min,  c.x_centre,     c.x_max,       c.x_neg_scale, c.x_pos_scale, c.x_low,
                              c.x_high, c.y_min,        c.y_centre,    c.y_max,       c.y_neg_scale, c.y_pos_scale,
                              c.y_low,  c.y_high,       c.z_min,       c.z_centre,    c.z_max,       c.z_neg_scale,
                              c.z_pos_scale, c.z_pedal_scale, c.r_min, c.r_max,       c.r_pedal_scale};
  std::vector<uint8_t> out;
  for (int32_t v : values) joy_put32(out, v);
  return out;
}

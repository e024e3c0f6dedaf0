#pragma once
// Writers of the joystick's two files in the config folder: the 44-byte map configuration and the
// 92-byte calibration, byte for byte in file order (little-endian, no header).
#include <cstdint>
#include <vector>

struct JoystickConfigFile {
  uint16_t leading = 0;
  uint16_t button_enable[4] = {1, 1, 1, 1};
  uint16_t axis_enable[4] = {1, 1, 1, 1};  // X, Y, Z, R
  uint16_t force_feedback = 1;
  uint8_t button_target[4] = {1, 2, 4, 8};  // bit codes
  uint8_t axis_target[4] = {1, 2, 4, 8};    // 1 X, 2 Y, 4 Z, 8 R
  uint16_t button_invert[4] = {0, 0, 0, 0};
  uint16_t axis_invert[4] = {0, 0, 0, 0};
};
constexpr uint32_t kJoystickConfigFileBytes = 44;
std::vector<uint8_t> joystick_config_file(const JoystickConfigFile& config);

// The calibration: 23 signed 32-bit values in this order.
struct JoystickCalibrationFile {
  int32_t x_min, x_centre, x_max, x_neg_scale, x_pos_scale, x_low, x_high;
  int32_t y_min, y_centre, y_max, y_neg_scale, y_pos_scale, y_low, y_high;
  int32_t z_min, z_centre, z_max, z_neg_scale, z_pos_scale, z_pedal_scale;
  int32_t r_min, r_max, r_pedal_scale;
};
constexpr uint32_t kJoystickCalibrationFileBytes = 92;
std::vector<uint8_t> joystick_calibration_file(const JoystickCalibrationFile& calibration);

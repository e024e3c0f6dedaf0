#pragma once
// The player's choices kept in kvrpv.ini in the user folder: the system menu's options, the
// window's placement, the game folder, and the force-feedback and wheel settings.
#include <cstdint>
#include <string>

constexpr uint32_t kSettingsGameChars = 259;
constexpr uint32_t kSettingsAxisChars = 7;
constexpr uint32_t kSettingsButtonsChars = 255;
constexpr uint32_t kSettingsLineChars = 291;
constexpr uint32_t kSettingsSerialPorts = 4;      // guest ports COM1..COM4
constexpr uint32_t kSettingsSerialDeviceChars = 259;  // longer lines are read in pieces

struct HostSettings {
  int32_t enhanced = 0;
  int32_t widescreen = 0;
  int32_t fullscreen = 0;
  int32_t crt_scanlines = 0;
  int32_t maximized = 0;
  int32_t kmh = 0;
  int32_t stick_widescreen = 1;
  int32_t unlock_all = 0;
  int32_t arcade_mode = 0;
  int32_t window_x = -1;  // -1: the window's placement is not known
  int32_t window_y = 0;
  int32_t window_w = 0;
  int32_t window_h = 0;
  std::string game;  // remembered game folder; empty: none
  int32_t force_feedback = 1;
  int32_t ff_strength = 100;  // percent, 0..200
  int32_t ff_tyre_forces = 60;
  int32_t ff_invert = 0;
  std::string wheel_steer;
  std::string wheel_gas;
  std::string wheel_brake;
  int32_t wheel_lock = 100;
  std::string dinput_buttons;
  // The host serial device standing for guest port COMn ("serial_port_n", e.g. /dev/ttyUSB0,
  // /dev/pts/3 or COM3); empty: the guest port has no device and does not open.
  std::string serial_port[kSettingsSerialPorts];
};

// The settings of this run (defaults until read).
HostSettings& host_settings();

// Reads "<folder>/kvrpv.ini" over the defaults; a missing or unreadable file leaves the defaults.
void host_settings_read_from(const char* folder);
// Writes the whole file in "<folder>": the text goes to a temporary file that then replaces
// kvrpv.ini, so a failed write leaves the old file as it was. False when nothing was replaced.
bool host_settings_write_to(const char* folder);

// The same, in the user folder.
void host_settings_read();
void host_settings_write();

// The file's text for the settings, in the order its keys are written.
std::string host_settings_text(const HostSettings& s);
// Applies one line of the file ("key=value", line end included or not) to the settings.
void host_settings_apply_line(HostSettings& s, const char* line);

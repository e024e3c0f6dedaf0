#include "host/config/host_settings.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/runtime/log.h"
#include "host/config/host_folders.h"
#include "platform/file.h"

namespace {

HostSettings g_settings;

// Leading digits as the C library's string-to-integer conversion reads them (spaces, a sign),
// held to the 32-bit range instead of overflowing.
int32_t read_number(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  int64_t value = 0;
  while (*text >= '0' && *text <= '9') {
    value = value * 10 + (*text - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
    ++text;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

int32_t read_flag(const char* text) { return read_number(text) != 0 ? 1 : 0; }

void read_text(std::string& out, const char* text, uint32_t room) {
  out.assign(text, strnlen(text, room));
}

// One decimal number of the 32-bit range (spaces before it, a sign) at `*text`, which moves past
// it; false when there is none or it is out of range.
bool scan_int32(const char*& text, int32_t* out) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (*text < '0' || *text > '9') return false;
  int64_t value = 0;
  while (*text >= '0' && *text <= '9') {
    value = value * 10 + (*text - '0');
    if (value > int64_t{INT32_MAX} + 1) return false;
    ++text;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// "x,y,w,h": four numbers of the 32-bit range; anything else leaves no window position.
void read_window(HostSettings& s, const char* text) {
  int32_t v[4];
  bool ok = true;
  for (int i = 0; i < 4 && ok; ++i) {
    ok = scan_int32(text, &v[i]) && (i == 3 || *text++ == ',');
  }
  if (ok) {
    s.window_x = v[0];
    s.window_y = v[1];
    s.window_w = v[2];
    s.window_h = v[3];
  } else {
    s.window_x = -1;
  }
}

struct FlagKey {
  const char* key;
  int32_t HostSettings::*field;
};
constexpr FlagKey kFlagKeys[] = {
    {"enhanced", &HostSettings::enhanced},
    {"widescreen", &HostSettings::widescreen},
    {"fullscreen", &HostSettings::fullscreen},
    {"crt_scanlines", &HostSettings::crt_scanlines},
    {"maximized", &HostSettings::maximized},
    {"kmh", &HostSettings::kmh},
    {"stick_widescreen", &HostSettings::stick_widescreen},
    {"unlock_all", &HostSettings::unlock_all},
    {"arcade_mode", &HostSettings::arcade_mode},
    {"force_feedback", &HostSettings::force_feedback},
    {"ff_invert", &HostSettings::ff_invert},
};

std::string settings_path(const char* folder) { return std::string(folder) + "/kvrpv.ini"; }

void append(std::string& out, const char* format, ...) KVRPV_PRINTF(2, 3);
void append(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(&out[at], static_cast<size_t>(n) + 1, format, again);
    out.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}

}  // namespace

HostSettings& host_settings() { return g_settings; }

void host_settings_apply_line(HostSettings& s, const char* line) {
  const char* equals = std::strchr(line, '=');
  if (!equals) return;
  std::string key(line, static_cast<size_t>(equals - line));
  std::string value(equals + 1, std::strcspn(equals + 1, "\r\n"));
  const char* v = value.c_str();
  for (const FlagKey& f : kFlagKeys) {
    if (key == f.key) {
      s.*f.field = read_flag(v);
      return;
    }
  }
  if (key == "ff_strength") {
    int32_t n = read_number(v);
    s.ff_strength = n < 1 ? 0 : (n > 200 ? 200 : n);
  } else if (key == "ff_tyre_forces") {
    s.ff_tyre_forces = read_number(v);
  } else if (key == "wheel_lock") {
    s.wheel_lock = read_number(v);
  } else if (key == "window") {
    read_window(s, v);
  } else if (key == "game") {
    read_text(s.game, v, kSettingsGameChars);
  } else if (key == "wheel_steer") {
    read_text(s.wheel_steer, v, kSettingsAxisChars);
  } else if (key == "wheel_gas") {
    read_text(s.wheel_gas, v, kSettingsAxisChars);
  } else if (key == "wheel_brake") {
    read_text(s.wheel_brake, v, kSettingsAxisChars);
  } else if (key == "dinput_buttons") {
    read_text(s.dinput_buttons, v, kSettingsButtonsChars);
  } else if (key.size() == 13 && key.compare(0, 12, "serial_port_") == 0 && key[12] >= '1' &&
             key[12] < static_cast<char>('1' + kSettingsSerialPorts)) {
    read_text(s.serial_port[key[12] - '1'], v, kSettingsSerialDeviceChars);
  }
}

void host_settings_read_from(const char* folder) {
  PlatformFile* f = platform_file_open(settings_path(folder).c_str(), kPlatformFileRead, 4096);
  if (!f) return;
  std::vector<char> text;
  char chunk[4096];
  for (size_t n; (n = platform_file_read(f, chunk, sizeof chunk)) > 0;) text.insert(text.end(), chunk, chunk + n);
  platform_file_close(f);

  // Lines as a text-mode line reader with a 292-byte buffer hands them out: up to and including
  // the line feed, at most 291 characters at a time. A UTF-8 byte-order mark (an editor's) is
  // skipped, and a carriage return alone ends a line too (files from old Mac editors).
  size_t at = text.size() >= 3 && static_cast<uint8_t>(text[0]) == 0xEF && static_cast<uint8_t>(text[1]) == 0xBB &&
                      static_cast<uint8_t>(text[2]) == 0xBF
                  ? 3
                  : 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && end - at < kSettingsLineChars) {
      char ch = text[end++];
      if (ch == '\n') break;
      if (ch == '\r') {
        if (end < text.size() && text[end] == '\n') ++end;
        break;
      }
    }
    std::string line(text.data() + at, end - at);
    host_settings_apply_line(g_settings, line.c_str());
    at = end;
  }
}

std::string host_settings_text(const HostSettings& s) {
  std::string out;
  append(out, "enhanced=%d\nwidescreen=%d\nfullscreen=%d\ncrt_scanlines=%d\nmaximized=%d\n", s.enhanced,
         s.widescreen, s.fullscreen, s.crt_scanlines, s.maximized);
  append(out, "kmh=%d\nstick_widescreen=%d\nunlock_all=%d\narcade_mode=%d\n", s.kmh, s.stick_widescreen,
         s.unlock_all, s.arcade_mode);
  if (s.window_x != -1) append(out, "window=%d,%d,%d,%d\n", s.window_x, s.window_y, s.window_w, s.window_h);
  if (!s.game.empty()) append(out, "game=%s\n", s.game.c_str());
  append(out,
         "force_feedback=%d\nff_strength=%d\nff_tyre_forces=%d\nff_invert=%d\nwheel_steer=%s\nwheel_gas=%s\n"
         "wheel_brake=%s\nwheel_lock=%d\ndinput_buttons=%s\n",
         s.force_feedback, s.ff_strength, s.ff_tyre_forces, s.ff_invert, s.wheel_steer.c_str(),
         s.wheel_gas.c_str(), s.wheel_brake.c_str(), s.wheel_lock, s.dinput_buttons.c_str());
  for (uint32_t i = 0; i < kSettingsSerialPorts; ++i)
    if (!s.serial_port[i].empty()) append(out, "serial_port_%u=%s\n", i + 1, s.serial_port[i].c_str());
  return out;
}

bool host_settings_write_to(const char* folder) {
  std::string path = settings_path(folder);
  std::string temporary = path + ".tmp";
  std::string text = host_settings_text(g_settings);
  PlatformFile* f = platform_file_open(temporary.c_str(), kPlatformFileCreate);
  if (!f) return false;
  bool whole = platform_file_write(f, text.data(), text.size()) == text.size();
  // On the disc before it replaces the old file: a crash or power cut then leaves one or the other.
  bool committed = platform_file_commit_close(f);
  if (!whole || !committed || !platform_file_rename(temporary.c_str(), path.c_str())) {
    platform_file_delete(temporary.c_str());
    return false;
  }
  return true;
}

// Without a user folder there is nowhere to keep the file (never the host's root).
void host_settings_read() {
  if (host_user_folder()[0]) host_settings_read_from(host_user_folder());
}
void host_settings_write() {
  if (host_user_folder()[0]) host_settings_write_to(host_user_folder());
}

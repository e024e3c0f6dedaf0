// Writes the seed corpus of the game-file reader fuzz targets into four folders under the given
// root (config, saves, text, joystick): the stand-in writers' files, each behind the leading
// bytes the target reads first.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/kit/data/game_saves.h"
#include "tests/kit/data/joystick_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Opens with "wb", so a rerun replaces seeds of the same number. fopen creates no directories: the
// folder must already exist, or the seed is skipped silently and the exit status stays 0.
void write(const std::string& folder, int n, const Bytes& b) {
  const std::string path = folder + "/seed" + std::to_string(n);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}

// Two overloads because the writers return either text or byte vectors; the body is appended byte
// for byte, so zero bytes inside a std::string survive.
Bytes with_head(std::initializer_list<uint8_t> head, const std::string& body) {
  Bytes b(head);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes with_head(std::initializer_list<uint8_t> head, const Bytes& body) {
  Bytes b(head);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Each seed starts with three head bytes. The last one carries three-byte patches instead of a
// file: 0x50, 0x5F, 1 encodes offset 0x5F50 = 24400 and value 1.
void config_seeds(const std::string& folder) {
  int n = 0;
  ConfigDatWriter plain;
  plain.player_name("Zed").race_word(100, 2).race_word(140, 5).race_word(146, 3).unlock_level(1);
  plain.race_text(0, "event1").race_text(50, "replay1").record(4, 234, "Ann", 5000).control_word(0, 1);
  write(folder, n++, with_head({0, 0x40, 0x01}, plain.bytes()));
  write(folder, n++, with_head({8, 0x90, 0x03}, plain.bytes()));  // with a joystick
  // Sets some of the same fields as plain to other values: word 100 goes from 2 to -1, word 140
  // from 5 to 42, the unlock level from 1 to 7.
  ConfigDatWriter damaged;
  damaged.player_name_raw("ABCDEFGHI").race_word(140, 42).race_word(100, -1).race_word(166, 9).unlock_level(7);
  damaged.race_text(0, std::string(50, 'e')).record_name_raw(2, 117, std::string(15, 'r')).control_word(2, 3);
  write(folder, n++, with_head({0x10, 0, 0}, damaged.bytes()));
  write(folder, n++, with_head({0, 0, 0}, damaged.bytes().substr(0, 24401)));  // one byte short
  // The body is the complete plain file, so only the head byte 4 can make the read short.
  write(folder, n++, with_head({4, 0, 0}, plain.bytes()));                     // read short
  write(folder, n++, with_head({32, 0xFF, 0x7F}, std::string()));              // no file
  // Patches: offset (low, high), value: the track word, the unlock level, a record name's end.
  write(folder, n++, Bytes{2, 0, 0, 149, 0, 5, 0x50, 0x5F, 1, 200, 0, 'A'});
}

void saves_seeds(const std::string& folder) {
  int n = 0;
  EventSaveWriter event;
  event.result_total(3, 4321).series_points(2, 17).track_completed(6, 1).bonus_track(1);
  write(folder, n++, with_head({0}, event.bytes()));
  // Damage goes into a copy because the named seeds below still need the intact event.
  std::string bent = event.bytes();
  bent[EventSaveWriter::kRaceSettingsCopy + 140] = 42;
  write(folder, n++, with_head({0}, bent));
  write(folder, n++, with_head({0}, bent.substr(0, 700)));
  const std::string name = "cup.sav";
  // Head 2 is followed by a length byte and the name, here 7 and "cup.sav", before the save
  // itself.
  Bytes named{2, static_cast<uint8_t>(name.size())};
  named.insert(named.end(), name.begin(), name.end());
  named.insert(named.end(), event.bytes().begin(), event.bytes().end());
  write(folder, n++, named);
  write(folder, n++, with_head({2, 14}, std::string("..\\config.dat") + event.bytes()));
  // Replay heads for the three playback modes.
  for (uint8_t mode = 0; mode < 3; ++mode) {
    const std::string head = ReplayHeadWriter().track_number(4).track_name_raw("track4").race_type(1).players(2).bytes("");
    // Bit 0 marks a replay and the mode sits above it, giving heads 1, 3 and 5. The trailing zero
    // is built with a count because a "\0" literal would convert to an empty string.
    write(folder, n++, with_head({static_cast<uint8_t>(1 | mode << 1)}, head + std::string(1, '\0')));
  }
  write(folder, n++, with_head({1}, ReplayHeadWriter().track_number(9).players(2).bytes("") + std::string(1, '\0')));
  write(folder, n++, with_head({1}, ReplayHeadWriter().track_number(2).players(0).bytes("") + std::string(1, '\0')));
  // No zero byte is appended here or in the next seed, so the input stops where the replay head
  // stops.
  write(folder, n++, with_head({1}, ReplayHeadWriter().track_number(2).players(1).track_name_raw("abcdefghij").bytes("")));
  write(folder, n++, with_head({3}, ReplayHeadWriter().track_number(3).players(8).track_name_raw("..\\x").bytes("")));
}

void text_seeds(const std::string& folder) {
  int n = 0;
  // Mixes LF and CRLF endings, blank and comment lines, a tab, and numbers lacking digits before
  // or after the point.
  const std::string data = "# comment\n\n#another\r\n 12\n1.25 -2.75 .5\n0.012345\t3.\nname value_1 x\n-7\n";
  write(folder, n++, with_head({0, 127}, data));
  write(folder, n++, with_head({0, 9}, data));
  write(folder, n++, with_head({1, 0x5A}, data));
  write(folder, n++, with_head({1, 0}, std::string("32767.9999\r\n0.000000001\n10.0001\n")));
  write(folder, n++, with_head({2, 0}, std::string("sound movie1 de local \n")));
  write(folder, n++, with_head({2, 0}, std::string("nosound movie9 en remote\n")));
  // Lines of 300 and 201 characters, both longer than the 127 in the head.
  write(folder, n++, with_head({0, 127}, std::string(300, 'x') + "\n" + std::string(200, ' ') + "5\n"));
}

void joystick_seeds(const std::string& folder) {
  int n = 0;
  JoystickConfigFile map;
  JoystickCalibrationFile cal{0,     32768, 65535, 35, 35, 16384, 49152, 0,    32768, 65535, 35, 35,
                              16384, 49152, 0,     32768, 65535, 35, 38, 100,  0,     65535, 100};
  // Two groups of nine bytes. Taken as low-high pairs, the first is four times 32768 and then 1;
  // the second is 65535, 0, 16384, 65535 and then 3.
  const Bytes readings = {0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x01,
                          0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0x03};
  // Joins the parts without lengths, so a reader must know the size of both files. Capturing n by
  // reference keeps the numbering shared with the direct write at the end.
  auto seed = [&](uint8_t flags, const Bytes& m, const Bytes& c) {
    Bytes b{flags};
    b.insert(b.end(), m.begin(), m.end());
    b.insert(b.end(), c.begin(), c.end());
    b.insert(b.end(), readings.begin(), readings.end());
    write(folder, n++, b);
  };
  seed(0, joystick_config_file(map), joystick_calibration_file(cal));
  seed(0x30, joystick_config_file(map), joystick_calibration_file(cal));
  JoystickConfigFile mapped;
  const uint8_t targets[4] = {8, 4, 2, 1};
  // Gives each target a single bit in descending order, inverts axes 1 and 3, and inverts button 2
  // alone.
  for (uint32_t k = 0; k < 4; ++k) {
    mapped.button_target[k] = targets[k];
    mapped.axis_target[k] = targets[k];
    mapped.axis_invert[k] = static_cast<uint16_t>(k & 1);
    mapped.button_invert[k] = static_cast<uint16_t>(k == 2);
  }
  seed(0x10, joystick_config_file(mapped), joystick_calibration_file(cal));
  // Copies cal so the last seed still gets the unchanged calibration; y_low ends up above 32768,
  // the middle of the 16-bit range.
  JoystickCalibrationFile narrow = cal;
  narrow.x_neg_scale = 0x7FFFFFFF;
  narrow.z_pedal_scale = -1;
  narrow.y_low = 40000;
  seed(0x20, joystick_config_file(mapped), joystick_calibration_file(narrow));
  Bytes short_map = joystick_config_file(map);
  short_map.resize(40);
  // Bypasses seed() because this head also carries sizes and no readings follow. The 40 must match
  // the resize above; 92 equals cal's 23 values at four bytes each.
  Bytes b{0x0C, 40, 92};
  b.insert(b.end(), short_map.begin(), short_map.end());
  const Bytes c = joystick_calibration_file(cal);
  b.insert(b.end(), c.begin(), c.end());
  write(folder, n++, b);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string root = argv[1];
  config_seeds(root + "/config");
  saves_seeds(root + "/saves");
  text_seeds(root + "/text");
  joystick_seeds(root + "/joystick");
  return 0;
}

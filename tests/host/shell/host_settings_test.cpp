/*
 * Checks how kvrpv.ini is turned into HostSettings and back into text. Single lines go straight to
 * host_settings_apply_line, while whole files pass through a temporary folder and the global
 * settings object. The tests pin down clamping, refused values, text limits, line endings and the
 * order of the written keys. They also show that a failed write leaves the earlier file as it was.
 * Because the settings object is global, the fixture puts the defaults back before and after each
 * test.
 */
#include "host/config/host_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/kit/temp_tree.h"

namespace {

class HostSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { host_settings() = HostSettings{}; }
  void TearDown() override { host_settings() = HostSettings{}; }

  // Goes through a real file and the global object. The defaults are restored after writing the
  // file and before reading it, so values left from an earlier step can't pass for values from the
  // text. The caller gets a copy, which a later call doesn't change.
  HostSettings read(const std::string& text) {
    tree.write("kvrpv.ini", text);
    host_settings() = HostSettings{};
    host_settings_read_from(tree.text().c_str());
    return host_settings();
  }

  TempTree tree{"settings"};
};

// Both the order and the values matter, since the whole text is compared. No window, game or
// serial_port lines stand here: they are left out while they have nothing to say.
const char kDefaultText[] =
    "enhanced=0\nwidescreen=0\nfullscreen=0\ncrt_scanlines=0\nmaximized=0\n"
    "kmh=0\nstick_widescreen=1\nunlock_all=0\narcade_mode=0\n"
    "force_feedback=1\nff_strength=100\nff_tyre_forces=60\nff_invert=0\nwheel_steer=\nwheel_gas=\n"
    "wheel_brake=\nwheel_lock=100\ndinput_buttons=\n";

TEST_F(HostSettingsTest, MissingFileKeepsTheDefaultsAndTheyAreWrittenInOrder) {
  host_settings_read_from(tree.text().c_str());
  EXPECT_EQ(host_settings_text(host_settings()), kDefaultText);
  ASSERT_TRUE(host_settings_write_to(tree.text().c_str()));
  EXPECT_EQ(tree.read("kvrpv.ini"), kDefaultText);
  // The new text goes through this temporary name, and after a successful write it must no longer
  // be there.
  EXPECT_FALSE(tree.exists("kvrpv.ini.tmp"));
}

TEST_F(HostSettingsTest, ValuesReadAsTheyAreSpecified) {
  struct Case {
    const char* line;
    // Turns the field under test into text, so that numbers, strings and several fields joined
    // together can share one table.
    std::string (*field)(const HostSettings&);
    const char* expected;
  };
  // Switches become 1 for any number but zero, so -3 gives 1, while text gives 0. ff_strength is
  // held to 0..200, but ff_tyre_forces keeps -7. Too large a wheel_lock stops at 2147483647. A
  // window line counts as a whole: it needs four comma-separated numbers that fit 32 bits, or
  // window_x stays at -1. Serial ports run from 1 to 4 in the file and 0 to 3 in the array.
  const Case cases[] = {
      {"enhanced=2", [](const HostSettings& s) { return std::to_string(s.enhanced); }, "1"},
      {"enhanced=-3", [](const HostSettings& s) { return std::to_string(s.enhanced); }, "1"},
      {"enhanced=x", [](const HostSettings& s) { return std::to_string(s.enhanced); }, "0"},
      {"stick_widescreen=0", [](const HostSettings& s) { return std::to_string(s.stick_widescreen); }, "0"},
      {"ff_strength=500", [](const HostSettings& s) { return std::to_string(s.ff_strength); }, "200"},
      {"ff_strength=-5", [](const HostSettings& s) { return std::to_string(s.ff_strength); }, "0"},
      {"ff_strength=abc", [](const HostSettings& s) { return std::to_string(s.ff_strength); }, "0"},
      {"ff_strength= 150x", [](const HostSettings& s) { return std::to_string(s.ff_strength); }, "150"},
      {"ff_tyre_forces=-7", [](const HostSettings& s) { return std::to_string(s.ff_tyre_forces); }, "-7"},
      {"wheel_lock=99999999999", [](const HostSettings& s) { return std::to_string(s.wheel_lock); }, "2147483647"},
      {"window=10,20,30,40",
       [](const HostSettings& s) {
         return std::to_string(s.window_x) + "," + std::to_string(s.window_y) + "," + std::to_string(s.window_w) +
                "," + std::to_string(s.window_h);
       },
       "10,20,30,40"},
      {"window=10,20,30", [](const HostSettings& s) { return std::to_string(s.window_x); }, "-1"},
      {"window=a,b,c,d", [](const HostSettings& s) { return std::to_string(s.window_x); }, "-1"},
      {"window=100,100,2147483647,2147483647",
       [](const HostSettings& s) { return std::to_string(s.window_w) + "," + std::to_string(s.window_h); },
       "2147483647,2147483647"},
      {"window=-2147483648, 5,1,1", [](const HostSettings& s) { return std::to_string(s.window_x); }, "-2147483648"},
      {"window=1,2,2147483648,4", [](const HostSettings& s) { return std::to_string(s.window_x); }, "-1"},
      {"window=-2147483649,2,3,4", [](const HostSettings& s) { return std::to_string(s.window_x); }, "-1"},
      {"window=1,2,99999999999999999999,4", [](const HostSettings& s) { return std::to_string(s.window_x); }, "-1"},
      {"window=1;2;3;4", [](const HostSettings& s) { return std::to_string(s.window_x); }, "-1"},
      {"game=D:\\KVR", [](const HostSettings& s) { return s.game; }, "D:\\KVR"},
      {"game=a=b", [](const HostSettings& s) { return s.game; }, "a=b"},
      {"wheel_steer=X-axis-long", [](const HostSettings& s) { return s.wheel_steer; }, "X-axis-"},
      {"wheel_gas=Z\r", [](const HostSettings& s) { return s.wheel_gas; }, "Z"},
      {"wheel_brake=RZ\r\n", [](const HostSettings& s) { return s.wheel_brake; }, "RZ"},
      {"Enhanced=1", [](const HostSettings& s) { return std::to_string(s.enhanced); }, "0"},
      {"enhanced 1", [](const HostSettings& s) { return std::to_string(s.enhanced); }, "0"},
      {"serial_port_1=/dev/ttyUSB0", [](const HostSettings& s) { return s.serial_port[0]; }, "/dev/ttyUSB0"},
      {"serial_port_4=COM3\r\n", [](const HostSettings& s) { return s.serial_port[3]; }, "COM3"},
      {"serial_port_2=", [](const HostSettings& s) { return s.serial_port[1]; }, ""},
      {"serial_port_0=/dev/ttyS0",
       [](const HostSettings& s) { return s.serial_port[0] + s.serial_port[1] + s.serial_port[2] + s.serial_port[3]; },
       ""},
      {"serial_port_5=/dev/ttyS0",
       [](const HostSettings& s) { return s.serial_port[0] + s.serial_port[1] + s.serial_port[2] + s.serial_port[3]; },
       ""},
      {"serial_port_12=/dev/ttyS0", [](const HostSettings& s) { return s.serial_port[0]; }, ""},
  };
  for (const Case& c : cases) {
    // A fresh object for each row makes a refused line visible as the default value. "Enhanced=1"
    // leaves 0, for example, because keys are matched with their case.
    HostSettings s;
    host_settings_apply_line(s, c.line);
    EXPECT_EQ(c.field(s), c.expected) << c.line;
  }
}

TEST_F(HostSettingsTest, FileWithCrLfLinesAndRepeatedKeysReadsTheLastValue) {
  // The second kmh wins over the first, and the line without an equals sign and the unknown key
  // are passed over without stopping the read.
  HostSettings s = read("kmh=1\r\nbogus line\r\nunknown=5\r\nff_strength=40\r\nkmh=0\r\narcade_mode=1");
  EXPECT_EQ(s.kmh, 0);
  EXPECT_EQ(s.ff_strength, 40);
  EXPECT_EQ(s.arcade_mode, 1);  // a last line without a line end counts
}

TEST_F(HostSettingsTest, AByteOrderMarkAndCarriageReturnLineEndsAreRead) {
  // The three bytes are the UTF-8 byte order mark. The last escape ends before the k because k is
  // no hex digit, so the key stays intact.
  HostSettings s = read("\xEF\xBB\xBFkmh=1\nff_strength=40\n");
  EXPECT_EQ(s.kmh, 1) << "the first key after the mark";
  EXPECT_EQ(s.ff_strength, 40);
  // A lone carriage return ends a line just as a line feed or the pair does, and the three kinds
  // may be mixed in one file.
  s = read("kmh=1\rff_strength=40\rarcade_mode=1\r\nwidescreen=1");
  EXPECT_EQ(s.kmh, 1);
  EXPECT_EQ(s.ff_strength, 40);
  EXPECT_EQ(s.arcade_mode, 1);
  EXPECT_EQ(s.widescreen, 1);
}

TEST_F(HostSettingsTest, LongTextsAreCutToTheirRoom) {
  std::string game(300, 'g');
  std::string buttons(400, 'b');
  // A line longer than the line reader takes comes in pieces: the piece after the cut is no key.
  HostSettings s = read("game=" + game + "\ndinput_buttons=" + buttons + "\nwidescreen=1\n");
  // The game line has 305 characters, so its first piece carries 286 g's, of which 259 are kept.
  // The buttons line has 415, so its first piece carries 276 b's, of which 255 are kept. The
  // leftover pieces hold no equals sign and change nothing.
  EXPECT_EQ(s.game, std::string(259, 'g'));
  EXPECT_EQ(s.dinput_buttons, std::string(255, 'b'));
  EXPECT_EQ(s.widescreen, 1);
}

TEST_F(HostSettingsTest, TheRestOfAnOverlongLineIsReadAsALineOfItsOwn) {
  // The reader hands out 291 characters at a time, so what follows is a line that can carry a key.
  std::string head = "game=" + std::string(291 - 5, 'x');
  HostSettings s = read(head + "kmh=1\n");
  EXPECT_EQ(s.kmh, 1);
  EXPECT_EQ(s.game, std::string(259, 'x'));
}

TEST_F(HostSettingsTest, WrittenFileReadsBackTheSameSettings) {
  HostSettings& s = host_settings();
  s.enhanced = 1;
  s.maximized = 1;
  // A negative position is valid, as on a screen left of the main one. It must survive the round
  // trip and not be taken for an unknown placement.
  s.window_x = -20;
  s.window_y = 30;
  s.window_w = 1280;
  s.window_h = 960;
  s.game = "C:\\Games\\Torvo";
  s.ff_strength = 150;
  s.wheel_steer = "X";
  s.dinput_buttons = "1:gearup,2:geardown";
  // Index 2 is written as serial_port_3, since the keys count from 1.
  s.serial_port[2] = "/dev/pts/7";
  ASSERT_TRUE(host_settings_write_to(tree.text().c_str()));
  std::string text = tree.read("kvrpv.ini");
  EXPECT_NE(text.find("maximized=1\nkmh=0\n"), std::string::npos);
  // The optional window and game lines have a fixed place between arcade_mode and force_feedback,
  // so the neighbours are part of the text searched for.
  EXPECT_NE(text.find("arcade_mode=0\nwindow=-20,30,1280,960\ngame=C:\\Games\\Torvo\nforce_feedback=1\n"),
            std::string::npos);
  EXPECT_NE(text.find("dinput_buttons=1:gearup,2:geardown\nserial_port_3=/dev/pts/7\n"), std::string::npos);
  // s refers to the global object, which read() resets and fills again. Without this copy the
  // comparison would hold the reread settings against themselves.
  HostSettings written = s;
  HostSettings back = read(text);
  EXPECT_EQ(host_settings_text(back), host_settings_text(written));
}

TEST_F(HostSettingsTest, UnknownPlacementAndNoGameFolderWriteNoLines) {
  // Three numbers are refused, so the placement stays unknown and the writer has no window line to
  // put out.
  host_settings_apply_line(host_settings(), "window=1,2,3");
  ASSERT_TRUE(host_settings_write_to(tree.text().c_str()));
  std::string text = tree.read("kvrpv.ini");
  EXPECT_EQ(text.find("window="), std::string::npos);
  EXPECT_EQ(text.find("game="), std::string::npos);
}

TEST_F(HostSettingsTest, FailedWriteLeavesTheOldFile) {
  tree.write("kvrpv.ini", "kmh=1\n");
  // A folder in the temporary file's place makes the write fail before anything is replaced.
  tree.folder("kvrpv.ini.tmp");
  // Makes memory differ from the file, so a write that went through after all would show up as
  // kmh=0.
  host_settings().kmh = 0;
  EXPECT_FALSE(host_settings_write_to(tree.text().c_str()));
  EXPECT_EQ(tree.read("kvrpv.ini"), "kmh=1\n");
  // A target folder that doesn't exist must also be reported as a failure.
  EXPECT_FALSE(host_settings_write_to(tree.text("no/such/folder").c_str()));
}

}  // namespace

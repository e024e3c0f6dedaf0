// The modem list file: single lines through the parser, speed texts, and whole files read through
// the run-time's streams from a temporary game folder.
#include <string>
#include <vector>

#include "game/flow/flow_config.h"
#include "game/link/serial/serial_line.h"
#include "tests/kit/data/modem_list_text.h"
#include "tests/kit/file_layer_fixture.h"

namespace {
// Guest address where the tests put the text handed to the line parser and to the speed check;
// each call overwrites the last text.
constexpr uint32_t kModemLine = 0x05900000;
// The closing slash is needed: the name format puts the folder directly before "modems.txt", which
// gives kModemFile.
constexpr char kModemFolder[] = "gamedata/modem/";
constexpr char kModemFile[] = "gamedata/modem/modems.txt";

ModemListText::Keywords modem_keywords() { return {"MODEM", "NAME", "INIT", "DIAL", "BAUD"}; }

// A copy of one guest entry for comparing. The speed is the code from the speed check, such as 11
// for 19200, not the rate itself.
struct ModemFields {
  std::string name, init, dial;
  uint32_t speed;
};

// Runs the list routines on guest memory. The helpers parse one line, convert one speed text or
// read the whole file; the tests then look at the count, the current index and the entries.
class ModemListTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    install_routines(link_serial_routines, link_serial_routine_count);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    dispatch_table_set(kRtAtoi, rt_atoi);
    dispatch_table_set(kRtStrcmp, rt_strcmp);
    link_serial_stand_in_write();
    guest_string_write(kModemListNameFormat, "%smodems.txt");
    guest_string_write(kModemListOpenMode, "r");
    guest_string_write(path_entry(kModemListFolderEntry), kModemFolder);
    // Every entry starts filled with a marker, so untouched fields show.
    for (uint32_t i = 0; i < kModemEntryCapacity; ++i) {
      // The marker is not zero, so a field that was set to an empty text or to speed 0 can be told
      // from one never written.
      for (uint32_t b = 0; b < kModemEntryBytes; ++b) guest_w8(modem_entry(i) + b, 0xA5);
    }
  }

  // Gives one line to the parser and returns its answer: 1 for a line it took, 0 for one it passed
  // over. The values put in ebx and esi must survive the call and the stack pointer must come back
  // unchanged.
  uint32_t parse(const std::string& line) {
    guest_string_write(kModemLine, line.c_str());
    GuestCpuState& c = *guest_running;
    c.ebx = 0xB0B0B0B0;
    c.esi = 0x51515151;
    const uint32_t esp = c.esp;
    call_args(c, kParseModemList, file_layer_test::kCaller, {kModemLine});
    EXPECT_EQ(c.esp, esp) << line;
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u) << line;
    EXPECT_EQ(c.esi, 0x51515151u) << line;
    return c.eax;
  }

  uint32_t speed_code(const std::string& text) {
    guest_string_write(kModemLine, text.c_str());
    GuestCpuState& c = *guest_running;
    call_args(c, kCheckBaudRate, file_layer_test::kCaller, {kModemLine});
    return c.eax;
  }

  // Reads the file through the folder entry and name format set up above. It returns nothing, so
  // callers judge the outcome by the count, the current index and the entries.
  void read_list() {
    GuestCpuState& c = *guest_running;
    c.ebx = 0x0B0B0B0B;
    c.edi = 0x0D0D0D0D;
    const uint32_t esp = c.esp;
    call(c, kLinkReadModemList, file_layer_test::kCaller);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebx, 0x0B0B0B0Bu);
    EXPECT_EQ(c.edi, 0x0D0D0D0Du);
  }

  static std::string field(uint32_t i, uint32_t offset) { char buffer[kModemEntryBytes + 1] = {};
    guest_string_read(modem_entry(i) + offset, buffer, sizeof buffer);
    return buffer; }
  static ModemFields entry(uint32_t i) {
    return {field(i, kModemEntryName), field(i, kModemEntryInit), field(i, kModemEntryDial),
            guest_r32(modem_entry(i) + kModemEntrySpeed)};
  }
  // Compares field by field so that a failure names both the entry and the field.
  static void expect_entry(uint32_t i, const ModemFields& want) {
    const ModemFields got = entry(i);
    EXPECT_EQ(got.name, want.name) << "entry " << i;
    EXPECT_EQ(got.init, want.init) << "entry " << i;
    EXPECT_EQ(got.dial, want.dial) << "entry " << i;
    EXPECT_EQ(got.speed, want.speed) << "entry " << i;
  }
};

TEST_F(ModemListTest, SpeedTextsGiveTheirCodes) {
  struct Case {
    const char* text;
    uint32_t code;
  };
  // Five rates have codes, 9 to 13, and everything else gives 0. Leading blanks, a plus sign and
  // trailing words do not matter, but the number must match: "096000" reads as 96000, which has no
  // code.
  const Case cases[] = {
      {"9600", 9},   {"14400", 10}, {"19200", 11}, {"28800", 12}, {"57600", 13}, {" 9600", 9}, {"\t+19200", 11},
      {"9600 baud", 9}, {"38400", 0}, {"2400", 0}, {"-9600", 0}, {"", 0}, {"fast", 0}, {"096000", 0},
  };
  for (const Case& k : cases) EXPECT_EQ(speed_code(k.text), k.code) << '"' << k.text << '"';
}

// Each case starts from count 3, current 1 and entry 1 holding the marker bytes.
TEST_F(ModemListTest, LinesStartEntriesOrSetFields) {
  struct Case {
    const char* line;
    uint32_t answer;
    int32_t count, current;       // afterwards
    uint32_t offset;              // field of entry `current` that changed, or ~0u
    const char* text;             // its text (for the speed field: unused)
    uint32_t speed;
  };
  constexpr uint32_t none = ~0u;
  // MODEM takes the old count as the new current index, so count 3 gives current 3 and count 4. A
  // long name is cut to 39 characters, which drops the XYZ. An unknown rate such as 38400 still
  // answers 1 and stores speed 0.
  const Case cases[] = {
      {"", 0, 3, 1, none, "", 0},
      {"  \t \n", 0, 3, 1, none, "", 0},
      {"# NAME=x", 0, 3, 1, none, "", 0},
      {"   #MODEM", 0, 3, 1, none, "", 0},
      {"MODEM", 1, 4, 3, none, "", 0},
      {" \tMODEM", 1, 4, 3, none, "", 0},
      {"MODEM ", 0, 3, 1, none, "", 0},       // the whole rest must be the keyword
      {"modem", 0, 3, 1, none, "", 0},        // case matters
      {"OTHER", 0, 3, 1, none, "", 0},
      {"NAME=Fast Modem 28.8", 1, 3, 1, kModemEntryName, "Fast Modem 28.8", 0},
      {"  NAME= spaced  ", 1, 3, 1, kModemEntryName, " spaced  ", 0},
      {"NAME=", 1, 3, 1, kModemEntryName, "", 0},
      {"NAME=a=b", 1, 3, 1, kModemEntryName, "a=b", 0},
      {"INIT=AT&F&C1&D2", 1, 3, 1, kModemEntryInit, "AT&F&C1&D2", 0},
      {"DIAL=ATDT9,", 1, 3, 1, kModemEntryDial, "ATDT9,", 0},
      {"NAME=123456789012345678901234567890123456789XYZ", 1, 3, 1, kModemEntryName,
       "123456789012345678901234567890123456789", 0},
      {"BAUD=57600", 1, 3, 1, kModemEntrySpeed, "", 13},
      {"BAUD= 9600", 1, 3, 1, kModemEntrySpeed, "", 9},
      {"BAUD=38400", 1, 3, 1, kModemEntrySpeed, "", 0},
      {"BAUD =9600", 0, 3, 1, none, "", 0},   // the blank belongs to the key
      {"=9600", 0, 3, 1, none, "", 0},
      {"SPEED=9600", 0, 3, 1, none, "", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    // Every case needs the same start, since a MODEM line moves both the count and the current
    // index.
    guest_w32(kModemCount, 3);
    guest_w32(kModemCurrent, 1);
    for (uint32_t b = 0; b < kModemEntryBytes; ++b) guest_w8(modem_entry(1) + b, 0xA5);
    EXPECT_EQ(parse(k.line), k.answer);
    EXPECT_EQ(static_cast<int32_t>(guest_r32(kModemCount)), k.count);
    EXPECT_EQ(static_cast<int32_t>(guest_r32(kModemCurrent)), k.current);
    // The fields looked at are those of entry 1 even when the line started entry 3, which shows
    // that a new entry leaves the earlier one as it was.
    for (uint32_t off : {kModemEntryName, kModemEntryInit, kModemEntryDial, kModemEntrySpeed}) {
      if (off == k.offset && off == kModemEntrySpeed) {
        EXPECT_EQ(guest_r32(modem_entry(1) + off), k.speed);
      } else if (off == k.offset) {
        EXPECT_EQ(field(1, off), k.text);
      } else {
        // Only the first byte is checked; any text written there, even an empty one, would replace
        // the marker.
        EXPECT_EQ(guest_r8(modem_entry(1) + off), 0xA5u) << "field " << off << " changed";
      }
    }
    // Nothing of the next entry changes.
    EXPECT_EQ(guest_r8(modem_entry(2)), 0xA5u);
  }
}

TEST_F(ModemListTest, EntryKeywordsStopStartingEntriesAtThirtyNine) {
  // With 38 entries in use the next keyword takes index 38, the 39th and last that can be started.
  guest_w32(kModemCount, 38);
  guest_w32(kModemCurrent, 0);
  EXPECT_EQ(parse("MODEM"), 1u);
  EXPECT_EQ(guest_r32(kModemCount), 39u);
  EXPECT_EQ(guest_r32(kModemCurrent), 38u);
  EXPECT_EQ(parse("MODEM"), 1u);  // the 40th keyword still answers 1 and keeps filling the 39th
  EXPECT_EQ(guest_r32(kModemCount), 39u);
  EXPECT_EQ(guest_r32(kModemCurrent), 38u);
  EXPECT_EQ(parse("NAME=last"), 1u);
  EXPECT_EQ(field(38, kModemEntryName), "last");
}

TEST_F(ModemListTest, AFileFillsTheEntriesItStarts) {
  for (const bool indent : {false, true}) {
    SCOPED_TRACE(indent ? "indented" : "plain");
    ModemListText w;
    w.keys = modem_keywords();
    w.indent = indent;
    w.entries = {{"Generic Hayes", "AT&F", "ATDT", "19200"},
                 {"Pocket 14.4", "ATZ S0=0", "ATDP", "14400"},
                 {"Speedy", "AT&F1E1V1", "ATD", ""}};
    write_game_file(kModemFile, w.text());
    // The reader adds to the count it finds and does not clear it, so each pass has to start from
    // zero to fill entries 0 to 2.
    guest_w32(kModemCount, 0);
    guest_w32(kModemCurrent, 0);
    // The third modem has no speed text and is expected to show 0, so the marker is removed from
    // its speed field first. The mask b & 3 keeps the writes within the field's four bytes.
    for (uint32_t b = 0; b < kModemEntryBytes; ++b) guest_w8(modem_entry(2) + kModemEntrySpeed + (b & 3), 0);
    read_list();
    EXPECT_EQ(guest_r32(kModemCount), 3u);
    EXPECT_EQ(guest_r32(kModemCurrent), 2u);
    expect_entry(0, {"Generic Hayes", "AT&F", "ATDT", 11});
    expect_entry(1, {"Pocket 14.4", "ATZ S0=0", "ATDP", 10});
    expect_entry(2, {"Speedy", "AT&F1E1V1", "ATD", 0});
    EXPECT_EQ(guest_r8(modem_entry(3)), 0xA5u);
  }
}

// Without a file the old count, current index and entries all stay; a failed read does not empty
// the list.
TEST_F(ModemListTest, AMissingFileLeavesTheTableAlone) {
  guest_w32(kModemCount, 5);
  guest_w32(kModemCurrent, 2);
  read_list();
  EXPECT_EQ(guest_r32(kModemCount), 5u);
  EXPECT_EQ(guest_r32(kModemCurrent), 2u);
  for (uint32_t i = 0; i < kModemEntryCapacity; ++i) EXPECT_EQ(guest_r8(modem_entry(i)), 0xA5u) << i;
}

TEST_F(ModemListTest, KeysBeforeTheFirstEntryFillTheCurrentOne) {
  write_game_file(kModemFile, "NAME=early\nMODEM\nNAME=first\n");
  // Current 1 receives the name that comes before any MODEM line. The keyword then starts entry 4,
  // the old count, and raises the count to 5.
  guest_w32(kModemCount, 4);
  guest_w32(kModemCurrent, 1);
  read_list();
  EXPECT_EQ(field(1, kModemEntryName), "early");
  EXPECT_EQ(field(4, kModemEntryName), "first");
  EXPECT_EQ(guest_r32(kModemCount), 5u);
}

TEST_F(ModemListTest, MoreThanThirtyNineEntriesOverwriteTheLast) {
  ModemListText w;
  w.keys = modem_keywords();
  w.comments = false;
  // Entries m0 to m37 keep their places. From m38 on, each one writes over index 38, so m44, the
  // last in the file, is what remains there.
  for (int i = 0; i < 45; ++i) w.entries.push_back({"m" + std::to_string(i), "i" + std::to_string(i), "d", "9600"});
  write_game_file(kModemFile, w.text());
  guest_w32(kModemCount, 0);
  guest_w32(kModemCurrent, 0);
  read_list();
  EXPECT_EQ(guest_r32(kModemCount), 39u);
  for (uint32_t i = 0; i < 38; ++i) expect_entry(i, {"m" + std::to_string(i), "i" + std::to_string(i), "d", 9});
  expect_entry(38, {"m44", "i44", "d", 9});
}

// A line longer than 79 characters is read in pieces of 79, each parsed on its own: the second
// piece of a long name line is a line of its own (here a key line that sets the dial prefix).
TEST_F(ModemListTest, LongLinesAreReadInPieces) {
  // The key and equals sign take 5 characters and the name 74, so the piece ends exactly where
  // "DIAL=tail" begins.
  const std::string first = "NAME=" + std::string(74, 'n');  // 79 characters
  write_game_file(kModemFile, "MODEM\n" + first + "DIAL=tail\nINIT=x\n");
  guest_w32(kModemCount, 0);
  guest_w32(kModemCurrent, 0);
  read_list();
  // Of the 74 characters read, the name field keeps 39, the same cut as for a single parsed line.
  EXPECT_EQ(field(0, kModemEntryName), std::string(39, 'n'));
  EXPECT_EQ(field(0, kModemEntryInit), "x");
  EXPECT_EQ(field(0, kModemEntryDial), "tail");
}

TEST_F(ModemListTest, LineEndsOfBothKindsAreTaken) {
  ModemListText w;
  w.keys = modem_keywords();
  // A carriage return left on the line would show: "MODEM" with anything after it starts no entry,
  // and the name would not equal "Crlf".
  w.crlf = true;
  w.entries = {{"Crlf", "AT", "ATDT", "28800"}};
  write_game_file(kModemFile, w.text());
  guest_w32(kModemCount, 0);
  guest_w32(kModemCurrent, 0);
  read_list();
  EXPECT_EQ(guest_r32(kModemCount), 1u);
  expect_entry(0, {"Crlf", "AT", "ATDT", 12});
}
}  // namespace

/*
 * Checks how key script text becomes timed entries and how those entries then play against the
 * host clock. The first tests parse into a local KeyScript, or load a file into the shared one
 * that key_script() returns, and compare entries and log lines. The later ones load a script and
 * run input passes through the fixture, then look at the key ring, the key table, the options and
 * the steering. A script has to be loaded before the pass that should play it, and events()
 * empties the ring, so each check sees just what came since the last call.
 */
#include "host/shell/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/shell/pads/pads_fixture.h"

namespace {

// What a parsed entry must hold. These are plain numbers, so the table also pins the values behind
// the kind constants: "u" gives 0 and "d" gives 1.
struct Entry {
  double time;
  // The low 8 bits of value, whatever the kind: 0x1FF gives 0xFF, and the steering value -500
  // gives 0x0C.
  int key;
  // Chosen by the first letter, in lower case: d is 1, s is 2, e is 3, w is 4. Another letter
  // gives 0, so "x" and "D" read as key up.
  int kind;
  // The full 32 bits as signed. The text may run from -2147483648 to 4294967295, and the upper
  // half wraps, so 4294967295 becomes -1.
  int32_t value;
};

// The text is a std::string because some cases hold a zero byte; those are built with an explicit
// length, as a plain literal would end at that byte.
struct ParseCase {
  const char* name;
  std::string text;
  std::vector<Entry> entries;
  std::vector<std::string> log;  // the exact lines logged, in order
};

// Entries are three tokens split by white space, and line ends count as white space too, so "20 u
// 1 30 d\n2" is two entries. Numbers follow C notation, which makes 010 equal to 8 and 08 an
// error.
const std::vector<ParseCase>& parse_cases() {
  // A bad token ends the reading but keeps the entries before it, and exactly one line is logged
  // with the line number of the fault. Control bytes, quotes and bytes like 0xFF show as "?", and
  // a token of 70 characters is cut to 24 plus "...". A time that goes backwards is different: it
  // is logged, yet the entry stays and reading goes on.
  static const std::vector<ParseCase> cases = {
      {"one entry per line", "1000 d 13\n1100 u 13\n", {{1000, 13, 1, 13}, {1100, 13, 0, 13}}, {}},
      {"kind from the first letter",
       "0 down 0x26\n5 steer -500\n6 enhanced 1\n7 wide 0\n8 x 40\n9 D 40\n10 up 40\n",
       {{0, 0x26, 1, 0x26}, {5, 0x0C, 2, -500}, {6, 1, 3, 1}, {7, 0, 4, 0}, {8, 40, 0, 40}, {9, 40, 0, 40},
        {10, 40, 0, 40}},
       {}},
      {"numbers in C notation",
       "1 d 0x41\n2 d 010\n3 d +7\n4 s -0x10\n5 d 4294967295\n6 d -2147483648\n7 d 0X1FF\n",
       {{1, 0x41, 1, 65}, {2, 8, 1, 8}, {3, 7, 1, 7}, {4, 0xF0, 2, -16}, {5, 0xFF, 1, -1}, {6, 0, 1, INT32_MIN},
        {7, 0xFF, 1, 0x1FF}},
       {}},
      {"times with signs, fractions and exponents", "-4 d 3\n1.5 d 1\n0x10 d 4\n2e3 d 2\n",
       {{-4, 3, 1, 3}, {1.5, 1, 1, 1}, {16, 4, 1, 4}, {2000, 2, 1, 2}}, {}},
      {"any white space separates, also across lines", "  10\td\t1\r\n\n\n20 u 1 30 d\n2\n",
       {{10, 1, 1, 1}, {20, 1, 0, 1}, {30, 2, 1, 2}}, {}},
      {"a word of exactly 11 characters", "10 downdowndow 1\n", {{10, 1, 1, 1}}, {}},
      {"empty text", "", {}, {}},
      {"only white space", " \n\t\r\n", {}, {}},
      {"stops at a time that is not a number", "10 d 1\nabc d 2\n30 d 3\n", {{10, 1, 1, 1}},
       {"key script: t line 2: \"abc\" is not a time in milliseconds; reading stops here"}},
      {"stops at a comment line", "10 d 1\n# two\n20 d 2\n", {{10, 1, 1, 1}},
       {"key script: t line 2: \"#\" is not a time in milliseconds; reading stops here"}},
      {"a time must be finite", "inf d 1\n", {},
       {"key script: t line 1: \"inf\" is not a time in milliseconds; reading stops here"}},
      {"a time that is not a number at all", "10 d 1\nnan d 1\n", {{10, 1, 1, 1}},
       {"key script: t line 2: \"nan\" is not a time in milliseconds; reading stops here"}},
      {"a time with letters after it", "10ms d 1\n", {},
       {"key script: t line 1: \"10ms\" is not a time in milliseconds; reading stops here"}},
      {"a number with letters after it", "10 d 1\n20 d 13x\n", {{10, 1, 1, 1}},
       {"key script: t line 2: \"13x\" is not a 32-bit number; reading stops here"}},
      {"an octal number with a digit 8", "10 d 08\n", {},
       {"key script: t line 1: \"08\" is not a 32-bit number; reading stops here"}},
      {"a number beyond 32 bits", "10 d 4294967296\n", {},
       {"key script: t line 1: \"4294967296\" is not a 32-bit number; reading stops here"}},
      {"a number below the signed range", "10 d -2147483649\n", {},
       {"key script: t line 1: \"-2147483649\" is not a 32-bit number; reading stops here"}},
      {"a word longer than 11 characters", "10 d 1\n20 downdowndown 1\n", {{10, 1, 1, 1}},
       {"key script: t line 2: the word \"downdowndown\" is longer than 11 characters; reading stops here"}},
      {"a time alone at the end", "10 d 1\n20\n", {{10, 1, 1, 1}},
       {"key script: t line 2: the entry has a time but no word and number; reading stops here"}},
      {"a time and a word at the end", "10 d 1\n20 d", {{10, 1, 1, 1}},
       {"key script: t line 2: the entry has a time and a word but no number; reading stops here"}},
      {"bytes that a log line cannot show", std::string("10 d 1\n\x01\x02\"\xff d 1\n", 16), {{10, 1, 1, 1}},
       {"key script: t line 2: \"????\" is not a time in milliseconds; reading stops here"}},
      {"a zero byte inside a number", std::string("10 d 1\0 20 d 2\n", 15), {},
       {"key script: t line 1: \"1?\" is not a 32-bit number; reading stops here"}},
      {"a very long token is cut short in the log", "10 d 1\n" + std::string(70, '1') + " d 1\n", {{10, 1, 1, 1}},
       {"key script: t line 2: \"" + std::string(24, '1') + "...\" is not a time in milliseconds; reading stops here"}},
      {"entries out of time order are kept in file order", "20 d 1\n10 u 1\n",
       {{20, 1, 1, 1}, {10, 1, 0, 1}},
       {"key script: t line 2: time 10 is before the time of the entry before (20); it plays right after that one"}},
  };
  return cases;
}

TEST_F(PadsTest, ScriptTextsOfEveryFormReadAsTheirEntries) {
  for (const ParseCase& c : parse_cases()) {
    SCOPED_TRACE(c.name);
    // Made inside the loop, so that it holds the lines of this case alone.
    CapturedLog lines;
    KeyScript script{};
    uint32_t n = key_script_parse(c.text.data(), c.text.size(), "t", &script);
    // The returned count and script.count must agree. Both are asserted, not just expected,
    // because the loop below indexes the entries by the expected size.
    ASSERT_EQ(n, c.entries.size());
    ASSERT_EQ(script.count, c.entries.size());
    EXPECT_EQ(script.next, 0u);
    for (size_t i = 0; i < c.entries.size(); ++i) {
      SCOPED_TRACE("entry " + std::to_string(i));
      EXPECT_EQ(script.entries[i].time, c.entries[i].time);
      EXPECT_EQ(script.entries[i].key, c.entries[i].key);
      EXPECT_EQ(script.entries[i].kind, c.entries[i].kind);
      EXPECT_EQ(script.entries[i].value, c.entries[i].value);
    }
    EXPECT_EQ(lines.lines(), c.log);
  }
}

TEST_F(PadsTest, ScriptReadingStopsAfterTheCapacity) {
  std::string text;
  // The key is masked to 8 bits, so that entry 511 carries 511 & 0xFF = 255.
  for (uint32_t i = 0; i < kKeyScriptEntries; ++i) text += std::to_string(i) + " d " + std::to_string(i & 0xFF) + "\n";
  KeyScript script{};
  {
    CapturedLog lines;
    EXPECT_EQ(key_script_parse(text.data(), text.size(), "full", &script), kKeyScriptEntries);
    EXPECT_TRUE(lines.lines().empty());
  }
  EXPECT_EQ(script.entries[511].time, 511.0);
  EXPECT_EQ(script.entries[511].key, 255);

  text += "600 d 1\n601 d 2\n";
  CapturedLog lines;
  EXPECT_EQ(key_script_parse(text.data(), text.size(), "full", &script), kKeyScriptEntries);
  EXPECT_EQ(lines.lines(),
            std::vector<std::string>{"key script: full line 513: more than 512 entries; the rest is left out"});
}

TEST_F(PadsTest, ParsingEmptiesTheScriptFirst) {
  KeyScript script{};
  std::string a = "1 d 1\n2 d 2\n";
  key_script_parse(a.data(), a.size(), "a", &script);
  // Stands for a script that has been played to its end. Parsing has to set next back to 0, or the
  // new entry would be passed over.
  script.next = 2;
  std::string b = "5 u 7\n";
  EXPECT_EQ(key_script_parse(b.data(), b.size(), "b", &script), 1u);
  EXPECT_EQ(script.next, 0u);
  EXPECT_EQ(script.entries[0].key, 7);
}

TEST_F(PadsTest, ScriptFileIsReadWhole) {
  tree.write("keys.txt", "100 d 38\n250 u 38\n");
  // Loading fills the shared script, which is why the checks read key_script() and not a local
  // one.
  key_script_load(tree.text("keys.txt").c_str());
  ASSERT_EQ(key_script().count, 2u);
  EXPECT_EQ(key_script().entries[1].time, 250.0);
  EXPECT_EQ(key_script().entries[1].kind, kKeyScriptKeyUp);
}

TEST_F(PadsTest, MissingScriptFileOrEmptyPathIsIgnored) {
  tree.write("keys.txt", "100 d 38\n");
  key_script_load(tree.text("keys.txt").c_str());
  ASSERT_EQ(key_script().count, 1u);
  key_script_load(tree.text("absent.txt").c_str());
  EXPECT_EQ(key_script().count, 0u);
  // Loaded again so that the next call has an entry to clear. A load that finds nothing to read
  // leaves an empty script, not the earlier one, and logs nothing.
  key_script_load(tree.text("keys.txt").c_str());
  key_script_load("");
  EXPECT_EQ(key_script().count, 0u);
  key_script_load(nullptr);
  EXPECT_EQ(key_script().count, 0u);
  EXPECT_TRUE(log.lines().empty());
}

// The padding places the cut: 6 bytes of first line, the bound minus 11 spaces, then the 5 bytes
// "2 d 1" end exactly at the bound. The entry cut in two must be dropped, not read with value 1,
// so one entry is left.
TEST_F(PadsTest, OversizedScriptFileIsReadUpToTheBoundAndWholeLinesOnly) {
  // The bound falls inside "2 d 123": the part before it would read as "2 d 1".
  std::string text = "1 d 1\n" + std::string(kKeyScriptFileBytes - 6 - 5, ' ') + "2 d 123\n3 d 3\n";
  tree.write("big.txt", text);
  std::string path = tree.text("big.txt");
  key_script_load(path.c_str());
  ASSERT_EQ(key_script().count, 1u);
  EXPECT_EQ(key_script().entries[0].value, 1);
  EXPECT_TRUE(log.has("key script: " + path + ": longer than 1048576 bytes; only the first 1048576 are read"));
}

// An entry is due once the clock is at or past its time: 9.999 gives null, 10.0 gives the entry.
// Each call hands out at most one entry and moves on, so a caller has to ask again until it gets
// null to play all that share a time.
TEST_F(PadsTest, NextDueEntryFollowsTheClock) {
  KeyScript script{};
  std::string text = "10 d 1\n10 u 1\n30 d 2\n";
  key_script_parse(text.data(), text.size(), "t", &script);
  EXPECT_EQ(key_script_next_due(&script, 9.999), nullptr);
  const KeyScriptEntry* a = key_script_next_due(&script, 10.0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, kKeyScriptKeyDown);
  const KeyScriptEntry* b = key_script_next_due(&script, 10.0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kind, kKeyScriptKeyUp);
  EXPECT_EQ(key_script_next_due(&script, 29.0), nullptr);
  ASSERT_NE(key_script_next_due(&script, 1e9), nullptr);
  EXPECT_EQ(key_script_next_due(&script, 1e9), nullptr);  // played once
}

// --- Playing in the input pass ---

void load(const TempTree& tree, const std::string& text) {
  // Entry times are in host clock milliseconds, and the fixture starts that clock at 0.
  tree.write("keys.txt", text);
  key_script_load(tree.text("keys.txt").c_str());
}

TEST_F(PadsTest, ScriptedKeysReachTheRingWhenTheHostClockReachesThem) {
  load(tree, "10 d 13\n10 d 38\n20 u 13\n21 u 38\n");
  step(8);
  EXPECT_TRUE(events().empty());
  step(4);  // 12: both entries at 10 play, in file order
  EXPECT_EQ(events(), (std::vector<std::string>{"13+", "38+"}));
  step(4);  // 16
  EXPECT_TRUE(events().empty());
  // The entries at 20 and 21 both fell due since the pass at 16, so one pass plays them together,
  // in file order.
  step(8);  // 24
  EXPECT_EQ(events(), (std::vector<std::string>{"13-", "38-"}));
}

TEST_F(PadsTest, ScriptedKeysLeaveThePlayersKeysAlone) {
  load(tree, "4 u 13\n8 d 40\n12 u 40\n");
  host_key_event_push(13, kKeySourceKeyboard, true);
  // Drops the "13+" of the player's press, so that the next check sees the scripted release alone.
  events();
  step(4);
  // The scripted release goes to the ring; the player's own hold on the key stays in the table.
  EXPECT_EQ(events(), std::vector<std::string>{"13-"});
  EXPECT_EQ(host_key_sources(13) & kKeySourceKeyboard, kKeySourceKeyboard);
  step(4);
  EXPECT_EQ(events(), std::vector<std::string>{"40+"});
  step(4);
  EXPECT_EQ(events(), std::vector<std::string>{"40-"});
  EXPECT_EQ(host_key_sources(40), 0);
}

// The value is a wanted state, not a toggle. Asking for the state already set changes nothing and
// logs nothing, so four entries give one "on" and one "off" line.
TEST_F(PadsTest, ScriptedWidescreenTurnsOnAtItsTimeOnlyWhenOff) {
  load(tree, "1000 w 1\n2000 w 1\n3000 w 0\n4000 w 0\n");
  advance(996);
  pass();
  EXPECT_FALSE(host_options().widescreen);
  step(4);
  EXPECT_TRUE(host_options().widescreen);
  EXPECT_EQ(host_settings().widescreen, 1);
  advance(1000);
  pass();  // already on: nothing
  EXPECT_TRUE(host_options().widescreen);
  advance(1000);
  pass();
  EXPECT_FALSE(host_options().widescreen);
  advance(1000);
  pass();
  EXPECT_FALSE(host_options().widescreen);
  EXPECT_EQ(log.count_containing("Widescreen on"), 1u);
  EXPECT_EQ(log.count_containing("Widescreen off"), 1u);
}

// Any value but 0 means on, as 7 and -1 show. The option starts on, so the entries at 4 and 12
// change nothing, and two log lines remain.
TEST_F(PadsTest, ScriptedEnhancedTogglesOnlyWhenItDiffers) {
  host_options().enhanced = true;
  load(tree, "4 e 7\n8 e 0\n12 e 0\n16 e -1\n");
  step();
  EXPECT_TRUE(host_options().enhanced);
  step();
  EXPECT_FALSE(host_options().enhanced);
  step();
  EXPECT_FALSE(host_options().enhanced);
  step();
  EXPECT_TRUE(host_options().enhanced);
  EXPECT_EQ(log.count_containing("Enhanced "), 2u);
}

TEST_F(PadsTest, ScriptedSteeringOverridesAndLeavesPadKeysAsTheyAre) {
  load(tree, "8 s -600\n12 s 5000\n16 s 0\n");
  plug(0, buttons(kPadButtonA));
  step();
  EXPECT_TRUE(pad_holds(13));
  plug(0, stick(100 * 256, 0));  // A let go, stick right
  // Stick steering needs a running race. Without it, the 687 expected at the end would be 0.
  race();
  step();  // 8: the override holds the pad keys
  EXPECT_EQ(analog_steer(), -600);
  EXPECT_EQ(host_pads_script_steering(), -600);
  EXPECT_TRUE(pad_holds(13));
  race();
  step();  // 12: beyond full lock is full lock
  EXPECT_EQ(analog_steer(), 1000);
  race();
  step();  // 16: override off, the stick steers again
  EXPECT_EQ(host_pads_script_steering(), 0);
  EXPECT_EQ(analog_steer(), 687);
  EXPECT_FALSE(pad_holds(13));
}

// Entries follow the host clock and not the number of passes. After the pause one step takes it
// from 8 to 12, past the entry at 10.
TEST_F(PadsTest, ScriptWaitsWhileTheHostClockIsPaused) {
  load(tree, "10 d 32\n");
  step(8);
  host_clock_pause(1);
  for (int i = 0; i < 10; ++i) step();  // the pump goes on, the host clock stands at 8
  EXPECT_TRUE(events().empty());
  host_clock_pause(0);
  step();
  EXPECT_EQ(events(), std::vector<std::string>{"32+"});
}

}  // namespace

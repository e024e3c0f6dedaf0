// The credits pages: five pages turned by waiting, keys or the left button; Esc, the right button
// and the link barrier leave early; a button held at the start counts only once released; a page
// name that would not fit its buffer is a stop naming it.
#include "tests/game/screens/options/options_fixture.h"

using namespace options_test;

namespace {
class CreditsTest : public OptionsScreenTest {
 protected:
  void SetUp() override {
    OptionsScreenTest::SetUp();
    dispatch_table_set(kRtSprintf, rt_sprintf);
    guest_string_write(kCreditsShapeFile, "credits.fsh");
    guest_string_write(kCreditsPaletteShape, "!pal");
    guest_string_write(kCreditsPagePattern, "cr%02d");
    listed_fake(kShapeFind, [this](GuestCpuState& c) {  // beyond its contract: the name stands for the shape
      found.push_back(guest_string(arg<1>(c)));
      c.eax = arg<1>(c);
    });
  }
  void run() { run_screen(kScrCredits, 0x77); }
  // The pages drawn, by name.
  std::vector<std::string> pages() const {
    std::vector<std::string> out;
    for (const std::string& f : found)
      if (f.rfind("cr", 0) == 0) out.push_back(f);
    return out;
  }
  std::vector<std::string> found;
};

const std::vector<std::string> kAllPages = {"cr01", "cr02", "cr03", "cr04", "cr05"};

TEST_F(CreditsTest, EachPageTurnsBy2000TicksAndTheMusicEndsWithTheLast) {
  constexpr uint32_t kWordAfterTheCount = kMusicNumberCounter + 4;  // another counter of the game
  guest_w32(kWordAfterTheCount, 777);
  run();
  EXPECT_EQ(guest_r32(kWordAfterTheCount), 777u) << "the page count is one 32-bit word";
  EXPECT_EQ(pages(), kAllPages);
  EXPECT_EQ(count("fade_in"), 5u);
  EXPECT_EQ(count("fade_out"), 6u) << "each page, then the end";
  const std::vector<uint32_t> in = ticks_of("fade_in");
  for (size_t i = 1; i < in.size(); ++i) EXPECT_EQ(in[i] - in[i - 1], 2000u) << "page " << i + 1;
  // The end: the cube, the music faded out, black, the music closed, the shape file, the position.
  const size_t end = find("free_cube");
  ASSERT_LT(end, log.size());
  EXPECT_EQ(log[end + 1], "music_fade_out");
  EXPECT_EQ(log[end + 2], "fade_out");
  EXPECT_EQ(log[end + 3], "music_close");
  EXPECT_EQ(log[end + 4], "mem_free " + std::to_string(kArchive));
  EXPECT_EQ(log[end + 5], "note_position");
  EXPECT_EQ(count("music_start " + std::to_string(kOptCreditsMusic)), 0u) << "the caller starts the music";
  // Each page shown: drawn on the screen bitmap, copied at (0, 0) onto the back buffer.
  size_t copies = 0;
  for (const PlacedDraw& d : placed) copies += d.shape == kScreenImage && d.x == 0 && d.y == 0;
  EXPECT_EQ(copies, 5u);
  EXPECT_EQ(found.front(), "!pal");
}

TEST_F(CreditsTest, KeysAndTheLeftButtonTurnEscTheRightButtonAndTheBarrierLeave) {
  struct Case {
    const char* what;
    std::map<uint32_t, uint32_t> keys, buttons;
    uint32_t barrier_at;
    std::vector<std::string> shown;
  };
  const std::vector<std::string> two = {"cr01", "cr02"};
  const Case cases[] = {
      {"Enter on every page", {{10, 13}, {11, 0}, {20, 13}, {21, 0}, {30, 13}, {31, 0}, {40, 13}, {41, 0}, {50, 13}},
       {}, 0, kAllPages},
      {"Space", {{10, 32}, {11, 0}}, {}, 0, kAllPages},
      {"Esc on page 2", {{10, 13}, {11, 0}, {20, 27}}, {}, 0, two},
      {"the right button on page 2", {{10, 13}, {11, 0}}, {{20, 2}, {21, 0}}, 0, two},
      {"the barrier on page 2", {{10, 13}, {11, 0}}, {}, 20, two},
      {"the left button held down turns each page once faded in", {}, {{5, 1}}, 0, kAllPages},
      {"both buttons neither turn nor leave", {{3000, 27}}, {{5, 0}, {10, 3}}, 0, two},
      {"a button held at the start waits for its release", {{6000, 27}}, {{0, 2}, {4100, 0}, {4200, 2}}, 0,
       {"cr01", "cr02", "cr03"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fresh_run();
    found.clear();
    keys = k.keys;
    buttons = k.buttons;
    if (k.barrier_at != 0) link_barrier_at[k.barrier_at] = true;
    run();
    EXPECT_EQ(pages(), k.shown);
    EXPECT_EQ(count("fade_in"), k.shown.size());
    EXPECT_EQ(count("music_close"), 1u);
  }
}

TEST_F(CreditsTest, APageNameThatWouldNotFitIsAStopNamingIt) {
  guest_string_write(kCreditsPagePattern, "credits_page_%d");
  const std::string message = fatal_message_of([this] { run(); });
  EXPECT_NE(message.find("credits_page_1"), std::string::npos) << message;
  EXPECT_NE(message.find("12-byte"), std::string::npos) << message;
}
}  // namespace

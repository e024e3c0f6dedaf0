// The help pages on the debug text screen: the main page and the three sub-pages compared cell for
// cell with pages painted here from the pages' layout and the texts placed in guest memory, the
// keys that choose them (either case), and what each output mode leaves on the screen.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/lib/sys/sys_thread.h"
#include "tests/game/dev/dev_hotkeys_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/thread_contracts.h"

namespace {

constexpr uint32_t kCells = 0x5900000;

struct HelpText {
  uint32_t column, row, attribute, address;
  const char* text;
};

// The pages' layout; the texts are this test's stand-ins for the game image's.
const std::vector<HelpText> kHelpMain = {
    {27, 0, 9, 0x4B4F04, "Heap browser"}, {0, 2, 7, 0x4B4F24, "row two"},     {0, 3, 7, 0x4B4F40, "row three"},
    {0, 4, 7, 0x4B4F68, "row four"},      {0, 5, 7, 0x4B4F8C, "row five"},    {0, 6, 7, 0x4B4FAC, "row six"},
    {0, 7, 7, 0x4B4FD4, "row seven"},     {0, 8, 7, 0x4B4FF8, "row eight"},   {0, 9, 7, 0x4B5030, "row nine"},
    {0, 10, 7, 0x4B5068, "row ten"},      {0, 11, 7, 0x4B5094, "row eleven"}, {0, 12, 7, 0x4B50C4, "row twelve"},
    {0, 13, 7, 0x4B50F8, "shared row"},   {0, 14, 7, 0x4B5108, "row 14"},     {0, 15, 7, 0x4B5138, "row 15"},
    {0, 16, 7, 0x4B516C, "row 16"},       {0, 17, 7, 0x4B5198, "row 17"},     {0, 18, 7, 0x4B51C0, "row 18"},
    {0, 19, 7, 0x4B51F4, "row 19"},       {0, 21, 7, 0x4B521C, "left 21"},    {52, 21, 7, 0x4B5254, "right 21"},
    {0, 22, 7, 0x4B5274, "row 22"},       {0, 24, 7, 0x4B528C, "More:"},      {18, 24, 15, 0x4B52A0, "H"},
    {19, 24, 7, 0x4B52A4, "eap"},         {29, 24, 15, 0x4B52B0, "S"},        {30, 24, 7, 0x4B52B4, "hapes"},
    {45, 24, 15, 0x4B52C4, "P"},          {46, 24, 7, 0x4B52C8, "alette"},
};
const std::vector<HelpText> kHelpH = {
    {30, 0, 9, 0x4B52DC, "Heap keys"}, {0, 2, 7, 0x4B52F4, "h two"},   {0, 3, 7, 0x4B531C, "h three"},
    {0, 4, 7, 0x4B5338, "h four"},     {0, 5, 7, 0x4B5350, "h five"},  {0, 7, 7, 0x4B536C, "h seven"},
    {44, 7, 7, 0x4B539C, "h right"},
};
const std::vector<HelpText> kHelpS = {
    {28, 0, 9, 0x4B53C0, "Shape keys"}, {0, 2, 7, 0x4B53DC, "s two"},    {0, 3, 7, 0x4B5404, "s three"},
    {0, 4, 7, 0x4B5428, "s four"},      {0, 5, 7, 0x4B544C, "s five"},   {0, 6, 7, 0x4B5470, "s six"},
    {0, 7, 7, 0x4B5490, "s seven"},     {0, 8, 7, 0x4B54B8, "s eight"},  {0, 9, 7, 0x4B50F8, "shared row"},
    {0, 11, 7, 0x4B54E8, "s eleven"},   {46, 11, 7, 0x4B5518, "s right"}, {0, 12, 7, 0x4B5528, "s twelve"},
};
const std::vector<HelpText> kHelpP = {
    {27, 0, 9, 0x4B5548, "Palette keys"}, {0, 2, 7, 0x4B5564, "p two"},   {43, 2, 7, 0x4B5590, "p again"},
    {0, 3, 7, 0x4B55A0, "p three"},       {43, 3, 7, 0x4B5590, "p again"}, {0, 4, 7, 0x4B55CC, "p four"},
    {0, 5, 7, 0x4B55F4, "p five"},        {0, 7, 7, 0x4B5624, "p seven"}, {45, 7, 7, 0x4B5654, "p right"},
};

// The 80 x 25 cells of a page: character and attribute, 0 where nothing is written.
std::vector<uint8_t> help_paint(const std::vector<HelpText>* page) {
  std::vector<uint8_t> cells(4000, 0);
  if (page == nullptr) return cells;
  for (const HelpText& t : *page) {
    for (size_t i = 0; t.text[i] != 0; ++i) {
      const size_t at = 2 * (t.row * 80 + t.column + i);
      cells[at] = static_cast<uint8_t>(t.text[i]);
      cells[at + 1] = static_cast<uint8_t>(t.attribute);
    }
  }
  return cells;
}

std::vector<uint8_t> help_cells() {
  std::vector<uint8_t> v(4000);
  guest_read(kCells, v.data(), 4000);
  return v;
}

class DevHelpTest : public DevHotkeysTest {
 protected:
  void SetUp() override {
    DevHotkeysTest::SetUp();
    install_routines(sys_diag_routines, sys_diag_routine_count);
    contract_fake_eax(kThreadLockMutexTicksContract, 1);  // the screen's mutex is free
    guest_w32(kDebugTextLevel, 2);
    guest_w32(kDebugTextCells, kCells);
    for (const auto* page : {&kHelpMain, &kHelpH, &kHelpS, &kHelpP}) {
      for (const HelpText& t : *page) place_text(t.address, t.text);
    }
    // Keys straight from a ring; each read first notes the screen it sees.
    listed_fake(kWndReadKey, [this](GuestCpuState& c) {
      seen.push_back(help_cells());
      c.eax = ring.empty() ? 0 : ring.front();
      if (!ring.empty()) ring.pop_front();
    });
  }
  std::deque<uint32_t> ring;
  std::vector<std::vector<uint8_t>> seen;
};

struct HelpCase {
  const char* name;
  uint32_t mode;
  std::deque<uint32_t> keys;
  const std::vector<HelpText>* second;  // the page the second wait sees (none: no second wait)
  const std::vector<HelpText>* left;    // what stays on the screen
};

TEST_F(DevHelpTest, TheKeyChoosesTheSubPageAndTheModeWhatStays) {
  const HelpCase cases[] = {
      {"text screen, other key", 1, {'x'}, nullptr, nullptr},
      {"text screen, S", 1, {'S', 'q'}, &kHelpS, nullptr},
      {"text screen, lower-case h after no key", 1, {0, 'h', 13}, &kHelpH, nullptr},
      {"graphics, P", 0, {'P'}, nullptr, &kHelpP},
      {"graphics, lower-case s", 0, {'s'}, nullptr, &kHelpS},
      {"graphics, lower-case p", 0, {'p'}, nullptr, &kHelpP},
      {"graphics, other key", 0, {27}, nullptr, &kHelpMain},
  };
  run_main([&](GuestCpuState& c) {
    screen_up(c, 8);
    for (const HelpCase& k : cases) {
      SCOPED_TRACE(k.name);
      ring = k.keys;
      seen.clear();
      guest_w8(kDebugTextAttribute, 0x70);
      c.eax = k.mode;
      c.ebx = 0xB0B0B0B0;
      c.esi = 0x51515151;
      const uint32_t esp = c.esp;
      call(c, kDevHelpPages, kKitEntryAddress);
      EXPECT_EQ(c.esp, esp);
      EXPECT_EQ(c.ebx, 0xB0B0B0B0u);
      EXPECT_EQ(c.esi, 0x51515151u);
      EXPECT_TRUE(ring.empty());
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen[0], help_paint(&kHelpMain));
      const size_t first_wait = k.keys.front() == 0 ? 2 : 1;  // reads of the first wait
      EXPECT_EQ(seen.size(), first_wait + (k.second ? 1 : 0));
      if (k.second && seen.size() > first_wait) {
        EXPECT_EQ(seen[first_wait], help_paint(k.second));
      }
      EXPECT_EQ(help_cells(), help_paint(k.left));
      EXPECT_EQ(guest_r8(kDebugTextAttribute), 7u);
    }
  });
}

}  // namespace

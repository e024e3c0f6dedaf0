// The help pages of the heap browser and its pages: a main page on the debug text screen naming
// three sub-pages by key (H, S, P), each written from texts of the game image at fixed places.
#include <cstdint>

#include "game/dev/dev_steps.h"
#include "game/dev/dev_hotkeys.h"
#include "game/dev/dev_hotkeys_neighbours.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// One text at a column and row in an attribute.
struct HelpLine {
  uint8_t column, row, attribute;
  // Guest address of the text, passed on as it stands to the print routine.
  uint32_t text;
};

constexpr uint8_t T = kDevHelpTitle, B = kDevHelpBody, K = kDevHelpKey;

// Lines that share an attribute stand together where they can, because each change of attribute
// costs a call. These 29 lines need 8 colour calls, six of them for the key letters in row 24 and
// the text after them.
constexpr HelpLine kMainPage[] = {
    {27, 0, T, 0x4B4F04},  {0, 2, B, 0x4B4F24},  {0, 3, B, 0x4B4F40},  {0, 4, B, 0x4B4F68},
    {0, 5, B, 0x4B4F8C},   {0, 6, B, 0x4B4FAC},  {0, 7, B, 0x4B4FD4},  {0, 8, B, 0x4B4FF8},
    {0, 9, B, 0x4B5030},   {0, 10, B, 0x4B5068}, {0, 11, B, 0x4B5094}, {0, 12, B, 0x4B50C4},
    {0, 13, B, 0x4B50F8},  {0, 14, B, 0x4B5108}, {0, 15, B, 0x4B5138}, {0, 16, B, 0x4B516C},
    {0, 17, B, 0x4B5198},  {0, 18, B, 0x4B51C0}, {0, 19, B, 0x4B51F4}, {0, 21, B, 0x4B521C},
    {52, 21, B, 0x4B5254}, {0, 22, B, 0x4B5274}, {0, 24, B, 0x4B528C}, {18, 24, K, 0x4B52A0},
    {19, 24, B, 0x4B52A4}, {29, 24, K, 0x4B52B0}, {30, 24, B, 0x4B52B4}, {45, 24, K, 0x4B52C4},
    {46, 24, B, 0x4B52C8},
};

constexpr HelpLine kPageH[] = {
    {30, 0, T, 0x4B52DC}, {0, 2, B, 0x4B52F4}, {0, 3, B, 0x4B531C},  {0, 4, B, 0x4B5338},
    {0, 5, B, 0x4B5350},  {0, 7, B, 0x4B536C}, {44, 7, B, 0x4B539C},
};

// The text at row 9 is the one the main page shows at row 13, so changing it in the image alters
// both pages.
constexpr HelpLine kPageS[] = {
    {28, 0, T, 0x4B53C0}, {0, 2, B, 0x4B53DC}, {0, 3, B, 0x4B5404},   {0, 4, B, 0x4B5428},
    {0, 5, B, 0x4B544C},  {0, 6, B, 0x4B5470}, {0, 7, B, 0x4B5490},   {0, 8, B, 0x4B54B8},
    {0, 9, B, 0x4B50F8},  {0, 11, B, 0x4B54E8}, {46, 11, B, 0x4B5518}, {0, 12, B, 0x4B5528},
};

// Rows 2 and 3 share the text at column 43.
constexpr HelpLine kPageP[] = {
    {27, 0, T, 0x4B5548}, {0, 2, B, 0x4B5564}, {43, 2, B, 0x4B5590}, {0, 3, B, 0x4B55A0},
    {43, 3, B, 0x4B5590}, {0, 4, B, 0x4B55CC}, {0, 5, B, 0x4B55F4},  {0, 7, B, 0x4B5624},
    {45, 7, B, 0x4B5654},
};

// Clears the screen and writes a whole page, taking the line count from the array's type, so a
// table can grow without a separate length.
template <size_t N>
void help_write_page(GuestCpuState& c, const HelpLine (&lines)[N]) {
  call(c, kDiagTextClear, kDevHelpPages);
  // An 8-bit attribute can't equal 0x100, so the first line sets its colour whatever the screen
  // had before.
  uint32_t attribute = 0x100;  // none set yet
  for (const HelpLine& l : lines) {
    if (l.attribute != attribute) {
      attribute = l.attribute;
      call_args(c, kDiagTextSetColour, kDevHelpPages, {attribute});
    }
    call_args(c, kDiagTextPrintfAt, kDevHelpPages, {l.column, l.row, l.text});
  }
}

}  // namespace

// Takes its mode in eax. With 0 the last page written stays on the text screen for the caller; any
// other value makes the routine wait for a key on a sub-page and clear the screen before it
// returns.
void dev_help_pages(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t mode = c.eax;
  help_write_page(c, kMainPage);
  const uint32_t key = dev_steps_fold_upper(dev_steps_read_key(c, kDevHelpPages, true));
  bool sub_page = true;
  if (key == 'H') {
    help_write_page(c, kPageH);
  } else if (key == 'S') {
    help_write_page(c, kPageS);
  } else if (key == 'P') {
    help_write_page(c, kPageP);
  } else {
    // Any other key closes the help from the main page and is used up here; the caller doesn't see
    // it.
    sub_page = false;
  }
  call_args(c, kDiagTextSetColour, kDevHelpPages, {kDevHelpBody});
  if (mode != 0) {
    // Only a sub-page needs this second read, as the main page has already had its key.
    if (sub_page) dev_steps_fold_upper(dev_steps_read_key(c, kDevHelpPages, true));
    call(c, kDiagTextClear, kDevHelpPages);
  }
  // Comes after the optional clear, so the frame shows an empty text screen or, in mode 0, the
  // page just written.
  dev_steps_show_frame(c, kDevHelpPages);
  ret(c);
}

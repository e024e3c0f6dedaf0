#pragma once
// Contracts of the developer screens' routines that the other developer screens' tests stand in for.
#include <cstdint>
#include <functional>
#include <string>

#include "tests/kit/contract_fake.h"

// dev_show_frame: shows what was drawn with the drawing context kept; answers nothing, every
// register but eax kept.
extern const RoutineContract kDevShowFrameContract;

// dev_help_pages: eax = output mode. Writes the main help page, reads keys through the hotkey
// reader until one comes; H, S or P writes that sub-page. On the text screen (mode not 0) a
// sub-page waits for one more key, then the screen is cleared. It leaves the text colour at the
// body colour; every register but eax kept. The fake reads the same keys and sets the colour; it
// writes no help text.
extern const RoutineContract kDevHelpPagesContract;
void dev_help_pages_answer(GuestCpuState& c);

// dev_notice_bar (text, duration), the caller removes them: saves the screen's bottom rows in a
// bitmap of the screen's width, ten rows, the screen's depth, shows the text for `duration` and
// destroys the bitmap; ebx, esi, edi and ebp kept. The fake makes and destroys the bitmap as the
// routine does; it draws nothing and does not wait.
extern const RoutineContract kDevNoticeBarContract;
void dev_notice_bar_answer(GuestCpuState& c);

// dev_free_file_name: eax = a file name with "??" in it. Writes into the "??" the first number
// 00..99 that names no file (`taken` says whether the name is in use), "xx" when all are; a name
// without '?' stays as it is. Answers eax = 1, every other register kept.
extern const RoutineContract kDevFreeFileNameContract;
void dev_free_file_name_answer(GuestCpuState& c, const std::function<bool(const std::string& name)>& taken);

// The block pages the heap browser opens. They answer nothing the browser reads (the bitmap page
// answers eax = 0 for a block with no drawable image) and keep: the hex editor ecx, esi, edi and
// ebp; the shape page ebx, esi, edi and ebp; the bitmap page all but eax and edx; the palette page
// all but eax. Their cases are the ones that end at once (an empty block, a doubtful archive left
// with N, an image outside memory, Esc); their own key reads are not part of the fakes.
extern const RoutineContract kHbHexEditorContract;
extern const RoutineContract kDevShapePageContract;
extern const RoutineContract kDevBitmapPageContract;
extern const RoutineContract kDevPalettePageContract;

// heap_browser_screen: the browser, reading keys through the hotkey reader until Esc; every
// register but eax kept. The fake reads the keys (handing each non-zero one to `on_key`) and acts
// on none of them.
extern const RoutineContract kHeapBrowserScreenContract;
void heap_browser_answer(GuestCpuState& c, const std::function<void(uint32_t key)>& on_key = nullptr);
// heap_browser_text_screen: the browser on the text screen: the output word set to text, edx
// answered as text; every other register but eax kept.
extern const RoutineContract kHeapBrowserTextScreenContract;
void heap_browser_text_screen_answer(GuestCpuState& c);

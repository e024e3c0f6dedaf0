#pragma once
// What the Windows dialogs share: the answer script, the light or dark colours, the owner-drawn
// button, the window's DPI and an in-memory dialog template.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"

struct DialogColours {
  bool dark;
  COLORREF content;
  COLORREF strip;
  COLORREF text;
};
// Dark when the current user's AppsUseLightTheme reads 0.
bool win32_theme_dark();
DialogColours win32_dialog_colours(bool dark);
// Lets a dark dialog's title bar and controls follow the theme.
void win32_dialog_apply_theme(HWND dialog, bool dark);

// Draws an owner-drawn push button as the dialogs show them.
void win32_dialog_draw_button(const DRAWITEMSTRUCT& item, bool dark, bool is_default);

UINT win32_window_dpi(HWND window);  // 96 when the system tells none
HFONT win32_message_font(UINT dpi);  // the caller deletes it

// A template with no controls: a pop-up with caption and system menu, modal frame, foreground.
std::vector<WORD> win32_empty_dialog_template(const wchar_t* title);

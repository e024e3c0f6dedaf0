/*
 * Supplies the message and About dialogs with colours, theming, button drawing, DPI, fonts and an
 * empty template. The user's light or dark setting is read first, and the result is passed by the
 * caller to the colour, theme and button functions. Theme, DWM and per-DPI functions are looked up
 * by name at run time and kept in static locals. Each pointer is tested before its call, so a
 * system without one gets plainer drawing, 96 DPI or a scaled font instead.
 */
#include "platform/win32/dialog_common.h"

#include <cstring>

#include "platform/win32/system_function.h"

namespace {

using OpenThemeDataFn = HANDLE(WINAPI*)(HWND, LPCWSTR);
using CloseThemeDataFn = HRESULT(WINAPI*)(HANDLE);
using DrawThemeBackgroundFn = HRESULT(WINAPI*)(HANDLE, HDC, int, int, const RECT*, const RECT*);
using SetWindowThemeFn = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

// Part and state numbers of the theme class BUTTON, as DrawThemeBackground takes them.
constexpr int kButtonPart = 1;  // BP_PUSHBUTTON
constexpr int kStateNormal = 1, kStatePressed = 3, kStateDefaulted = 5;

}  // namespace

bool win32_theme_dark() {
  // Starts as light, and a missing value or one that is not a DWORD also counts as light.
  DWORD value = 1, size = sizeof value;
  LSTATUS r = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                           L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return r == ERROR_SUCCESS && value == 0;
}

DialogColours win32_dialog_colours(bool dark) {
  // The order is that of the fields in DialogColours: dark, content, strip, text.
  if (dark) return {true, RGB(0x20, 0x20, 0x20), RGB(0x2B, 0x2B, 0x2B), RGB(0xFF, 0xFF, 0xFF)};
  return {false, RGB(0xFF, 0xFF, 0xFF), RGB(0xF0, 0xF0, 0xF0), GetSysColor(COLOR_WINDOWTEXT)};
}

void win32_dialog_apply_theme(HWND dialog, bool dark) {
  static auto set_attribute = system_function<DwmSetWindowAttributeFn>(L"dwmapi.dll", "DwmSetWindowAttribute");
  static auto set_theme = system_function<SetWindowThemeFn>(L"uxtheme.dll", "SetWindowTheme");
  if (set_attribute) {
    // Set for light too, so a dialog that was dark gets its light title bar back when the setting
    // changes.
    BOOL on = dark ? TRUE : FALSE;
    // The immersive dark-mode attribute has two numbers across Windows 10 builds; one of them takes.
    if (FAILED(set_attribute(dialog, 20, &on, sizeof on))) set_attribute(dialog, 19, &on, sizeof on);
  }
  if (set_theme) {
    // Both dialogs give their text box the id 100. This must run after that control exists, or its
    // scroll bar keeps the default look. A null theme name restores the default.
    HWND edit = GetDlgItem(dialog, 100);
    if (edit) set_theme(edit, dark ? L"DarkMode_Explorer" : nullptr, nullptr);
  }
}

void win32_dialog_draw_button(const DRAWITEMSTRUCT& item, bool dark, bool is_default) {
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  bool pressed = (item.itemState & ODS_SELECTED) != 0;
  bool focused = (item.itemState & ODS_FOCUS) != 0;
  if (dark) {
    HBRUSH face = CreateSolidBrush(pressed ? RGB(0x2D, 0x2D, 0x2D) : RGB(0x3C, 0x3C, 0x3C));
    FillRect(dc, &r, face);
    DeleteObject(face);
    // Focus wins over default: a focused button has the blue frame, an unfocused default one the
    // lighter grey.
    COLORREF frame_colour = focused ? RGB(0x60, 0xCD, 0xFF) : (is_default ? RGB(0x8C, 0x8C, 0x8C) : RGB(0x64, 0x64, 0x64));
    HBRUSH frame = CreateSolidBrush(frame_colour);
    FrameRect(dc, &r, frame);
    DeleteObject(frame);
    SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
  } else {
    static auto open_theme = system_function<OpenThemeDataFn>(L"uxtheme.dll", "OpenThemeData");
    static auto close_theme = system_function<CloseThemeDataFn>(L"uxtheme.dll", "CloseThemeData");
    static auto draw_theme = system_function<DrawThemeBackgroundFn>(L"uxtheme.dll", "DrawThemeBackground");
    // Null when a function is missing or visual styles are off. The classic frame is drawn then.
    HANDLE theme = open_theme && close_theme && draw_theme ? open_theme(item.hwndItem, L"BUTTON") : nullptr;
    if (theme) {
      // Pressed wins over default, so the default button also shows that it is held down.
      int state = pressed ? kStatePressed : (is_default ? kStateDefaulted : kStateNormal);
      draw_theme(theme, dc, kButtonPart, state, &r, nullptr);
      close_theme(theme);
    } else {
      DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
    }
    if (focused) {
      RECT f = r;
      InflateRect(&f, -3, -3);
      DrawFocusRect(dc, &f);
    }
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  }
  // Holds 127 characters and the terminator; a longer label is cut.
  wchar_t label[128] = {};
  GetWindowTextW(item.hwndItem, label, 128);
  // Moved only after the face and frame are drawn, so the label alone shifts by a pixel.
  if (pressed) OffsetRect(&r, 1, 1);
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, label, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

UINT win32_window_dpi(HWND window) {
  static auto dpi_for_window = system_function<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  // The 0 stands for a missing function or a null window as well as for a failed call.
  UINT dpi = dpi_for_window && window ? dpi_for_window(window) : 0;
  return dpi ? dpi : 96;
}

HFONT win32_message_font(UINT dpi) {
  static auto parameters_for_dpi =
      system_function<SystemParametersInfoForDpiFn>(L"user32.dll", "SystemParametersInfoForDpi");
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  // These metrics already fit the given DPI, so the height is used unscaled.
  if (parameters_for_dpi && parameters_for_dpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    return CreateFontIndirectW(&metrics.lfMessageFont);
  }
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    // DeleteObject on a stock font does no harm, so the caller can treat this result like the
    // others.
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
  // Scales from a base of 96: at 144 DPI a height of -12 becomes -18, and at 96 it stays as it is.
  metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), 96);
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

std::vector<WORD> win32_empty_dialog_template(const wchar_t* title) {
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  DLGTEMPLATE header{};
  // Without DS_SETFONT no font data may follow the title. Size and control count stay 0, so the
  // caller must add the controls and size the window. An empty title gives 9 + 2 + 1 = 12 WORDs.
  header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFOREGROUND;
  std::memcpy(t.data(), &header, sizeof header);
  t.push_back(0);  // no menu
  t.push_back(0);  // the standard dialog class
  for (const wchar_t* p = title; *p; ++p) t.push_back(static_cast<WORD>(*p));
  t.push_back(0);
  return t;
}

// The message dialog: built in memory, laid out for the window's DPI, light or dark.
#include <windows.h>

#include <string>

#include "platform/dialog.h"
#include "platform/dialog_layout.h"
#include "platform/win32/dialog_common.h"
#include "platform/win32/text.h"

namespace {

// Must stay 100, the id under which win32_dialog_apply_theme looks for the text box.
constexpr int kTextId = 100;
constexpr int kIconId = 101;
// Button i has the id 200 + i, clear of IDOK and IDCANCEL, and the dialog's result is the id less
// 200.
constexpr int kFirstButtonId = 200;
constexpr UINT kScriptedAnswer = WM_APP + 1;

// Lives on platform_message_dialog's stack while the modal dialog runs, and starts zeroed so that
// the first lay_out and set_colours find nothing to delete. The font and brushes are owned here;
// the icon is shared and must not be destroyed.
struct MessageState {
  const PlatformMessageDialog* request;
  std::wstring text;
  HFONT font;
  HICON icon;
  UINT dpi;
  DialogColours colours;
  HBRUSH content_brush;
  HBRUSH strip_brush;
  // Client height where the content area ends and the button strip begins. lay_out sets it and
  // WM_ERASEBKGND paints by it.
  int32_t content_h;
  std::optional<int32_t> scripted;
};

// Line feeds without a carriage return get one, as the edit control breaks lines only at CR LF.
std::wstring dialog_text(const char* utf8) {
  std::wstring in = win32_wide(utf8);
  std::wstring out;
  out.reserve(in.size() + 16);
  for (size_t i = 0; i < in.size(); ++i) {
    // An existing pair is left alone: "a\r\nb\nc" becomes "a\r\nb\r\nc". The test for i == 0 comes
    // first, so a leading line feed never looks at the character before the string.
    if (in[i] == L'\n' && (i == 0 || in[i - 1] != L'\r')) out.push_back(L'\r');
    out.push_back(in[i]);
  }
  return out;
}

// Also runs when the user changes the theme with the dialog open, hence the deletion of the
// earlier brushes.
void set_colours(MessageState& s, bool dark) {
  if (s.content_brush) DeleteObject(s.content_brush);
  if (s.strip_brush) DeleteObject(s.strip_brush);
  s.colours = win32_dialog_colours(dark);
  s.content_brush = CreateSolidBrush(s.colours.content);
  s.strip_brush = CreateSolidBrush(s.colours.strip);
}

HICON stock_icon(int32_t kind, int size) {
  // The stock error, warning and information icons.
  WORD number = kind == kPlatformIconError ? 32513 : (kind == kPlatformIconWarning ? 32515 : 32516);
  LPCWSTR id = MAKEINTRESOURCEW(number);
  // LR_SHARED leaves the icon to the system, so repeated layouts have nothing to free.
  HICON icon = static_cast<HICON>(LoadImageW(nullptr, id, IMAGE_ICON, size, size, LR_SHARED));
  return icon ? icon : LoadIconW(nullptr, id);
}

// Measures the text and labels in the font for s.dpi, gets the positions from dialog_layout, then
// moves the controls and sizes the window. The controls must exist already. It runs at the start
// and again after each DPI change.
void lay_out(HWND dialog, MessageState& s) {
  if (s.font) DeleteObject(s.font);
  s.font = win32_message_font(s.dpi);
  int dpi = static_cast<int>(s.dpi);
  HDC dc = GetDC(dialog);
  HGDIOBJ old = SelectObject(dc, s.font);
  // The right edge goes in as the wrapping width. DT_CALCRECT replaces it with the width the text
  // really needs and fills in the height.
  RECT measured = {0, 0, dialog_scale(kDialogTextWrap, dpi), 0};
  // DT_EDITCONTROL measures as a multi-line edit control draws, and DT_NOPREFIX counts an
  // ampersand as an ordinary character.
  DrawTextW(dc, s.text.c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
  // One slot for each possible button; platform_message_dialog has checked count against this
  // size.
  int32_t label_w[kPlatformDialogButtons] = {};
  for (int32_t i = 0; i < s.request->count; ++i) {
    std::wstring label = win32_wide(s.request->labels[i]);
    SIZE size{};
    GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &size);
    label_w[i] = size.cx;
  }
  // A font can't be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(dc, old);
  ReleaseDC(dialog, dc);

  DialogLayout l = dialog_layout(dpi, measured.right, measured.bottom, label_w, s.request->count);
  s.content_h = l.content_h;
  s.icon = stock_icon(s.request->icon, l.icon.w);
  SendDlgItemMessageW(dialog, kIconId, STM_SETICON, reinterpret_cast<WPARAM>(s.icon), 0);
  MoveWindow(GetDlgItem(dialog, kIconId), l.icon.x, l.icon.y, l.icon.w, l.icon.h, TRUE);
  MoveWindow(GetDlgItem(dialog, kTextId), l.text.x, l.text.y, l.text.w, l.text.h, TRUE);
  SendDlgItemMessageW(dialog, kTextId, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), TRUE);
  for (int32_t i = 0; i < s.request->count; ++i) {
    HWND b = GetDlgItem(dialog, kFirstButtonId + i);
    MoveWindow(b, l.buttons[i].x, l.buttons[i].y, l.buttons[i].w, l.buttons[i].h, TRUE);
    SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), TRUE);
  }

  // The layout gives the client size, while SetWindowPos needs the size with caption and borders.
  RECT frame = {0, 0, l.client_w, l.client_h};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)));
  int w = frame.right - frame.left, h = frame.bottom - frame.top;
  RECT area{};
  HWND owner = GetWindow(dialog, GW_OWNER);
  // A hidden or minimised owner has no useful place on the screen, so the work area is used
  // instead.
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) {
    GetWindowRect(owner, &area);
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  }
  // Centred across, with a third of the spare height above. For an owner from (100, 100) to (900,
  // 700) and a 400 by 300 dialog, x = 100 + 400 / 2 = 300 and y = 100 + 300 / 3 = 200.
  int x = area.left + (area.right - area.left - w) / 2;
  int y = area.top + (area.bottom - area.top - h) / 3;
  SetWindowPos(dialog, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Sizes here are placeholders until lay_out runs. Only the buttons are tab stops, and Tab visits
// them in the order they are created.
void create_controls(HWND dialog, MessageState& s) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, 0, 0, 32, 32, dialog,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIconId)), instance, nullptr);
  CreateWindowExW(0, L"EDIT", s.text.c_str(), WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_NOHIDESEL, 0, 0,
                  10, 10, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), instance, nullptr);
  for (int32_t i = 0; i < s.request->count; ++i) {
    std::wstring label = win32_wide(s.request->labels[i]);
    CreateWindowExW(0, L"BUTTON", label.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 10, 10,
                    dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstButtonId + i)), instance, nullptr);
  }
}

// WM_INITDIALOG stores the state pointer in DWLP_USER, and the other cases read it back from
// there. The result handed to EndDialog is a button index.
INT_PTR CALLBACK message_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* s = reinterpret_cast<MessageState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      s = reinterpret_cast<MessageState*>(lparam);
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      std::wstring title = win32_wide(s->request->title);
      SetWindowTextW(dialog, title.c_str());
      // Order matters from here: the controls need the text, theming looks up the edit control,
      // and lay_out needs the DPI and moves the finished controls.
      s->dpi = win32_window_dpi(dialog);
      set_colours(*s, win32_theme_dark());
      create_controls(dialog, *s);
      win32_dialog_apply_theme(dialog, s->colours.dark);
      lay_out(dialog, *s);
      // Makes Enter choose the first button.
      SendMessageW(dialog, DM_SETDEFID, kFirstButtonId, 0);
      SetFocus(GetDlgItem(dialog, kFirstButtonId));
      SetForegroundWindow(dialog);
      UINT beep = s->request->icon == kPlatformIconError
                      ? MB_ICONHAND
                      : (s->request->icon == kPlatformIconWarning ? MB_ICONEXCLAMATION : MB_ICONASTERISK);
      if (!s->scripted) MessageBeep(beep);
      // Posted, not handled at once, so a scripted answer goes through the dialog's message loop
      // once it is set up. No sound is played in that case.
      if (s->scripted) PostMessageW(dialog, kScriptedAnswer, static_cast<WPARAM>(*s->scripted), 0);
      return FALSE;  // the focus is set
    }
    case kScriptedAnswer: {
      auto answer = static_cast<int32_t>(wparam);
      // A negative answer survives the trip through WPARAM: -1 comes back as -1, fails the range
      // check and gives the cancel index.
      EndDialog(dialog, answer >= 0 && answer < s->request->count ? answer : s->request->cancel_index);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wparam);
      if (id >= kFirstButtonId && id < kFirstButtonId + s->request->count) {
        EndDialog(dialog, id - kFirstButtonId);
      } else if (id == IDOK) {
        // Counts as the first button, whose index is 0.
        EndDialog(dialog, 0);
      } else if (id == IDCANCEL) {
        // Escape and the close box arrive here.
        EndDialog(dialog, s->request->cancel_index);
      } else if (id == kTextId && HIWORD(wparam) == EN_SETFOCUS) {
        // A start of -1 removes the selection, so the message isn't highlighted when its box gets
        // the focus.
        SendDlgItemMessageW(dialog, kTextId, EM_SETSEL, static_cast<WPARAM>(-1), 0);
      }
      return TRUE;
    }
    // Paints the two bands that meet at content_h. TRUE tells the system that the background is
    // done; otherwise it would erase with a single colour.
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      RECT client{};
      GetClientRect(dialog, &client);
      RECT content = client, strip = client;
      content.bottom = s->content_h;
      strip.top = s->content_h;
      FillRect(dc, &content, s->content_brush);
      FillRect(dc, &strip, s->strip_brush);
      return TRUE;
    }
    // The icon and the read-only text both lie in the content area, so one brush serves for all
    // three messages.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORDLG: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, s->colours.text);
      SetBkColor(dc, s->colours.content);
      return reinterpret_cast<INT_PTR>(s->content_brush);
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      win32_dialog_draw_button(*item, s->colours.dark, item->CtlID == kFirstButtonId);
      return TRUE;
    }
    case WM_DPICHANGED:
      s->dpi = HIWORD(wparam);
      // Makes a new font and measures again, as text widths don't scale exactly with the DPI.
      lay_out(dialog, *s);
      return TRUE;
    case WM_SETTINGCHANGE:
      // lparam may be null, or name some other setting; only a change of the colour set matters
      // here.
      if (lparam && lstrcmpW(reinterpret_cast<LPCWSTR>(lparam), L"ImmersiveColorSet") == 0) {
        set_colours(*s, win32_theme_dark());
        win32_dialog_apply_theme(dialog, s->colours.dark);
        // Erasing as well repaints both bands with the new brushes.
        InvalidateRect(dialog, nullptr, TRUE);
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

int32_t platform_message_dialog(const PlatformMessageDialog& dialog) {
  // Runs before the count is checked, so the observer also sees requests that are refused below.
  if (PlatformDialogObserver observer = dialog_script_observer()) observer(dialog);
  // Keeps the button index within labels and the arrays sized by kPlatformDialogButtons.
  if (dialog.count < 1 || dialog.count > kPlatformDialogButtons) return dialog.cancel_index;
  MessageState s{};
  s.request = &dialog;
  s.text = dialog_text(dialog.text);
  s.scripted = dialog_script_unattended_answer(dialog.cancel_index);
  std::vector<WORD> t = win32_empty_dialog_template(L"");
  HWND owner = dialog.owner && IsWindow(static_cast<HWND>(dialog.owner)) ? static_cast<HWND>(dialog.owner) : nullptr;
  INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), owner,
                                      message_proc, reinterpret_cast<LPARAM>(&s));
  // The dialog window is gone by now, so no control still uses the font or brushes.
  if (s.font) DeleteObject(s.font);
  if (s.content_brush) DeleteObject(s.content_brush);
  if (s.strip_brush) DeleteObject(s.strip_brush);
  // DialogBoxIndirectParamW gives -1 when it can't create the dialog, which is answered like a
  // cancel.
  if (r < 0 || r >= dialog.count) return dialog.cancel_index;
  return static_cast<int32_t>(r);
}

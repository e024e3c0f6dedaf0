// The About dialog: the program's icon, its licence texts in a scrolling box, and OK.
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/dialog.h"
#include "platform/win32/dialog_common.h"
#include "platform/win32/text.h"

namespace {

// Posted by WM_INITDIALOG to itself, so a scripted run closes the dialog from its message loop,
// after set-up is complete.
constexpr UINT kScriptedClose = WM_APP + 2;

// Lives on platform_about_dialog's stack, which outlasts the modal dialog. The brushes are null
// until WM_INITDIALOG makes them, and platform_about_dialog deletes them.
struct AboutState {
  std::wstring licences;
  DialogColours colours;
  HBRUSH content_brush;
  HBRUSH box_brush;
  bool scripted;
};

// One control of an in-memory template: its header, class atom, title and no creation data.
void add_control(std::vector<WORD>& t, DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom,
                 const wchar_t* title) {
  while (t.size() % 2) t.push_back(0);  // DWORD alignment
  DLGITEMTEMPLATE item{};
  item.style = style | WS_CHILD | WS_VISIBLE;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  item.id = id;
  size_t at = t.size();
  // The structure is 18 bytes, so it takes 9 WORDs. The variable-length fields must follow it
  // directly, in the order class, title, creation data size.
  t.resize(at + sizeof item / sizeof(WORD));
  std::memcpy(t.data() + at, &item, sizeof item);
  // 0xFFFF says that the class is given as an atom and not as a string.
  t.push_back(0xFFFF);
  t.push_back(atom);
  for (const wchar_t* p = title; *p; ++p) t.push_back(static_cast<WORD>(*p));
  t.push_back(0);
  t.push_back(0);
}

// Builds the header, then the four controls. Positions and sizes are in dialog units, which scale
// with the font named here.
std::vector<WORD> about_template(const wchar_t* title) {
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  DLGTEMPLATE header{};
  header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
  // Must equal the number of add_control calls below, as the system reads exactly this many items.
  header.cdit = 4;
  header.cx = 260;
  header.cy = 196;
  std::memcpy(t.data(), &header, sizeof header);
  // No menu and the standard dialog class.
  t.push_back(0);
  t.push_back(0);
  for (const wchar_t* p = title; *p; ++p) t.push_back(static_cast<WORD>(*p));
  t.push_back(0);
  // DS_SETFONT makes the system expect a point size and a typeface name after the title.
  t.push_back(9);
  for (const wchar_t* p = L"Segoe UI"; *p; ++p) t.push_back(static_cast<WORD>(*p));
  t.push_back(0);
  constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;
  add_control(t, SS_ICON, 10, 10, 0, 0, 102, kStatic, L"");
  add_control(t, SS_LEFT, 10, 48, 240, 10, 103, kStatic, L"Licenses:");
  add_control(t, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER, 10, 59, 240, 108, 100, kEdit,
              L"");
  // The only tab stop. Its right edge, 200 + 50, lines up with that of the text box, 10 + 240.
  add_control(t, BS_OWNERDRAW | WS_TABSTOP, 200, 174, 50, 15, IDOK, kButton, L"OK");
  return t;
}

// The state pointer arrives with WM_INITDIALOG and is kept in DWLP_USER. Messages sent before
// that, such as WM_SETFONT, see a null s and must fall through to the default case.
INT_PTR CALLBACK about_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* s = reinterpret_cast<AboutState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      s = reinterpret_cast<AboutState*>(lparam);
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      s->colours = win32_dialog_colours(win32_theme_dark());
      s->content_brush = CreateSolidBrush(s->colours.content);
      s->box_brush = CreateSolidBrush(s->colours.dark ? RGB(0x2B, 0x2B, 0x2B) : RGB(0xFF, 0xFF, 0xFF));
      HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
      // Falls back to a system icon when the program has no icon resource 1.
      SendDlgItemMessageW(dialog, 102, STM_SETICON, reinterpret_cast<WPARAM>(icon ? icon : LoadIconW(nullptr, MAKEINTRESOURCEW(32512))), 0);
      SetDlgItemTextW(dialog, 100, s->licences.c_str());
      win32_dialog_apply_theme(dialog, s->colours.dark);
      SetFocus(GetDlgItem(dialog, IDOK));
      if (s->scripted) PostMessageW(dialog, kScriptedClose, 0, 0);
      // FALSE keeps the system from moving the focus away from OK.
      return FALSE;
    }
    case kScriptedClose:
      EndDialog(dialog, IDOK);
      return TRUE;
    case WM_COMMAND:
      // Escape and the close box arrive as IDCANCEL.
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) EndDialog(dialog, IDOK);
      return TRUE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      // A read-only edit control asks with WM_CTLCOLORSTATIC, as labels do, so the box is told
      // apart by its window and not by the message.
      bool box = reinterpret_cast<HWND>(lparam) == GetDlgItem(dialog, 100);
      SetTextColor(dc, s->colours.text);
      SetBkColor(dc, box && s->colours.dark ? RGB(0x2B, 0x2B, 0x2B) : s->colours.content);
      // The colour messages return their brush directly as the procedure's result.
      return reinterpret_cast<INT_PTR>(box ? s->box_brush : s->content_brush);
    }
    case WM_DRAWITEM:
      win32_dialog_draw_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam), s->colours.dark, true);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void platform_about_dialog(void* owner, const char* title, const char* licences) {
  AboutState s{};
  // Line feeds become CR LF for the edit control.
  std::wstring text = win32_wide(licences);
  for (wchar_t ch : text) {
    if (ch == L'\n') s.licences.push_back(L'\r');
    s.licences.push_back(ch);
  }
  // Only the presence of an answer matters here, not its value.
  s.scripted = dialog_script_unattended_answer(IDOK).has_value();
  std::wstring caption = win32_wide(title);
  std::vector<WORD> t = about_template(caption.c_str());
  // An owner window that no longer exists is dropped, and the dialog opens without one.
  HWND parent = owner && IsWindow(static_cast<HWND>(owner)) ? static_cast<HWND>(owner) : nullptr;
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(t.data()),
                          parent, about_proc, reinterpret_cast<LPARAM>(&s));
  // Still null if the dialog could not be created.
  if (s.content_brush) DeleteObject(s.content_brush);
  if (s.box_brush) DeleteObject(s.box_brush);
}

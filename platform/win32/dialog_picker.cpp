// The folder picker: the system's file-open dialog in folder mode.
#include <windows.h>
#include <shobjidl.h>

#include <cstring>
#include <string>

#include "platform/dialog.h"
#include "platform/win32/dialog_common.h"
#include "platform/win32/text.h"

// Returns true only when out holds a complete, terminated UTF-8 path. On false, out is left
// untouched.
bool platform_folder_picker(const char* start, const char* title, const char* ok_label, char* out, size_t size) {
  if (auto scripted = dialog_script_next_folder()) {
    // A scripted entry without a folder acts as a cancel. The terminator needs room too: a 10-byte
    // path needs a size of 11.
    if (!*scripted || size == 0 || (*scripted)->size() >= size) return false;
    std::memcpy(out, (*scripted)->c_str(), (*scripted)->size() + 1);
    return true;
  }
  if (dialog_script_unattended()) return false;  // no player to pick: cancelled
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  bool chosen = false;
  IFileOpenDialog* picker = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&picker)))) {
    DWORD options = 0;
    // Adds to the default options instead of replacing them.
    picker->GetOptions(&options);
    picker->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    std::wstring w_title = win32_wide(title), w_ok = win32_wide(ok_label);
    picker->SetTitle(w_title.c_str());
    picker->SetOkButtonLabel(w_ok.c_str());
    std::wstring w_start = win32_wide(start);
    // An empty start, a missing path or one that names a file is ignored, and the dialog picks its
    // own first folder.
    DWORD attributes = w_start.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(w_start.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      IShellItem* folder = nullptr;
      if (SUCCEEDED(SHCreateItemFromParsingName(w_start.c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
        picker->SetFolder(folder);
        folder->Release();
      }
    }
    IShellItem* result = nullptr;
    // Show also returns a failure code when the user cancels.
    if (SUCCEEDED(picker->Show(nullptr)) && SUCCEEDED(picker->GetResult(&result))) {
      PWSTR path = nullptr;
      if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        std::string utf8 = win32_utf8(path);
        CoTaskMemFree(path);
        // A path that doesn't fit is refused, not cut, since a shortened path could name another
        // folder.
        if (!utf8.empty() && utf8.size() < size && utf8.size() < kPlatformFolderBytes) {
          std::memcpy(out, utf8.c_str(), utf8.size() + 1);
          chosen = true;
        }
      }
      result->Release();
    }
    picker->Release();
  }
  // Balances only a successful CoInitializeEx, and comes after the last Release because the
  // objects need COM.
  if (SUCCEEDED(com)) CoUninitialize();
  return chosen;
}

/*
 * Converts null-terminated text between UTF-8 and UTF-16 in two passes: the first call asks for
 * the length with the terminator, the second fills the string, and the resize drops the
 * terminator. Null, empty or unmeasurable text gives an empty string.
 */
#pragma once
// UTF-8 and UTF-16 conversions for the Windows backend.
#include <windows.h>

#include <string>

inline std::wstring win32_wide(const char* text) {
  if (!text || !*text) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, w.data(), n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

inline std::string win32_utf8(const wchar_t* text) {
  if (!text || !*text) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

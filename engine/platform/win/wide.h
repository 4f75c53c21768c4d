// What the Windows platform layer's files share: the engine's strings are UTF-8, the
// system's wide; the system's error codes as errno values.
#pragma once
// The whole of windows.h takes seconds to compile; the platform layer needs its core.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

// `text` (UTF-8) as the system's wide string; empty when it is not UTF-8.
inline std::wstring platform_wide(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), n);
  wide.resize(size_t(n - 1));
  return wide;
}

// `wide` as UTF-8.
inline std::string platform_utf8(const wchar_t* wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string text(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
  text.resize(size_t(n - 1));
  return text;
}

// The errno value nearest to a failed call's GetLastError (EIO for one it does not know).
int platform_errno_of(DWORD error);

// Where the program lies on Windows, and what Windows takes a path for.
#include <string>
#include <vector>

#include "engine/platform/path.h"
#include "engine/platform/win/wide.h"

std::string platform_executable_folder() {
  // The buffer doubles until the whole path fits (a long path may pass MAX_PATH).
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) break;
    if (buffer.size() > 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  std::string path = platform_utf8(buffer.data());
  size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

bool platform_path_is_absolute(const char* path) {
  bool drive = ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':';
  return path[0] == '/' || path[0] == '\\' || drive;
}

bool platform_path_exists(const char* path) {
  std::wstring wide = platform_wide(path);
  return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

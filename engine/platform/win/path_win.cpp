// Where the program lies on Windows, what Windows takes a path for, and the user's folder
// for a program's own files.
#include <cerrno>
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

char platform_separator() { return '\\'; }

std::string platform_data_folder() {
  // %APPDATA% (the user's roaming application data) when it names a place outright.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetEnvironmentVariableW(L"APPDATA", buffer.data(), DWORD(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) break;
    buffer.resize(n);
  }
  std::string folder = platform_utf8(buffer.data());
  if (folder.empty() || !platform_path_is_absolute(folder.c_str())) return std::string();
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

// 0 when `path` is a folder; ENOTDIR when it is something else, ENOENT when nothing.
static int platform_folder_state(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ENOENT;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? 0 : ENOTDIR;
}

// Where the first folder of `path` begins that can be made: past a drive ("C:"), a
// server's share ("\\server\share\") or a leading separator.
static size_t platform_first_folder(const std::wstring& path) {
  auto separator_after = [&](size_t at) { return at == std::wstring::npos ? at : path.find_first_of(L"\\/", at + 1); };
  if (path.size() >= 2 && path[1] == L':') return path.size() > 2 ? 3 : 2;
  bool server = path.size() > 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
  if (server) {
    size_t share_end = separator_after(separator_after(1));
    return share_end == std::wstring::npos ? path.size() : share_end + 1;
  }
  return !path.empty() && (path[0] == L'\\' || path[0] == L'/') ? 1 : 0;
}

int platform_make_folders(const std::string& path) {
  std::wstring wide = platform_wide(path.c_str());
  if (wide.empty()) return ENOENT;
  if (int state = platform_folder_state(wide); state != ENOENT) return state;
  // Each folder from the top down; one that is there already is passed over. The folders
  // take the rights of the one above (under %APPDATA%, the user's alone).
  for (size_t at = platform_first_folder(wide); at < wide.size();) {
    size_t end = wide.find_first_of(L"\\/", at);
    if (end == std::wstring::npos) end = wide.size();
    std::wstring part = wide.substr(0, end);
    if (end > at && !CreateDirectoryW(part.c_str(), nullptr)) {
      DWORD error = GetLastError();  // a folder there already may answer "denied" too
      if (int state = platform_folder_state(part)) return state == ENOTDIR ? ENOTDIR : platform_errno_of(error);
    }
    at = end + 1;
  }
  return platform_folder_state(wide);
}

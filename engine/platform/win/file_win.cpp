// Outside files on Windows: opened with CreateFileW, which never waits on a pipe, and kept
// only when the system calls them files on a disk (not a pipe, a console or a device such
// as COM1); folders are told apart first, since CreateFileW refuses to open them. The
// stream is the C runtime's over the handle: binary for reading, text for writing (the
// log's lines end in CR LF, as Windows' own text files do).
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "engine/platform/file.h"
#include "engine/platform/win/wide.h"

int platform_errno_of(DWORD error) {
  switch (error) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

// Opens `path` with `access` and `disposition` when it is a plain file on a disk (or, with
// OPEN_ALWAYS, nothing yet); INVALID_HANDLE_VALUE otherwise, with *error set.
static HANDLE platform_open_handle(const char* path, DWORD access, DWORD disposition, int* error) {
  std::wstring wide = path ? platform_wide(path) : std::wstring();
  if (wide.empty()) {
    *error = ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *error = PLATFORM_FOLDER;
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = platform_errno_of(GetLastError());
    return file;
  }
  BY_HANDLE_FILE_INFORMATION info;
  *error = GetFileType(file) != FILE_TYPE_DISK                                       ? PLATFORM_NOT_PLAIN
           : !GetFileInformationByHandle(file, &info)                               ? platform_errno_of(GetLastError())
           : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PLATFORM_FOLDER
                                                                                    : 0;
  if (*error == 0) return file;
  CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

// The stream of a checked handle; null (and the handle closed) if the C runtime fails.
static FILE* platform_stream(HANDLE file, int flags, const char* mode, int* error) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
  if (fd < 0) {
    *error = EMFILE;
    CloseHandle(file);
    return nullptr;
  }
  FILE* stream = _fdopen(fd, mode);
  if (!stream) {
    *error = errno;
    _close(fd);
  }
  return stream;
}

FILE* platform_open_plain(const char* path, uint64_t* size, int* error) {
  HANDLE file = platform_open_handle(path, GENERIC_READ, OPEN_EXISTING, error);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER bytes;
  if (!GetFileSizeEx(file, &bytes)) {
    *error = platform_errno_of(GetLastError());
    CloseHandle(file);
    return nullptr;
  }
  FILE* stream = platform_stream(file, _O_RDONLY | _O_BINARY, "rb", error);
  if (stream) *size = uint64_t(bytes.QuadPart);
  return stream;
}

// Made or emptied for writing, as text (`text`: line ends written as CR LF) or bytes.
static FILE* platform_create(const char* path, bool text, int* error) {
  HANDLE file = platform_open_handle(path, GENERIC_WRITE, OPEN_ALWAYS, error);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  // Emptied only once it is known to be a plain file.
  if (!SetEndOfFile(file)) {
    *error = platform_errno_of(GetLastError());
    CloseHandle(file);
    return nullptr;
  }
  return text ? platform_stream(file, _O_WRONLY | _O_TEXT, "w", error)
              : platform_stream(file, _O_WRONLY | _O_BINARY, "wb", error);
}

FILE* platform_create_plain(const char* path, int* error) { return platform_create(path, true, error); }
FILE* platform_create_binary(const char* path, int* error) { return platform_create(path, false, error); }

const char* platform_open_reason(int error) {
  if (error == PLATFORM_NOT_PLAIN) return "not a plain file";
  return strerror(error == PLATFORM_FOLDER ? EISDIR : error);
}

const char* platform_error_text(int code, char* buffer, size_t size) {
  return strerror_s(buffer, size, code) == 0 ? buffer : "unknown error";
}

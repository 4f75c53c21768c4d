#include "engine/platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Opens `path` with `flags` without blocking on the way, then keeps the descriptor only if
// it names a plain file, which then blocks as usual; -1 otherwise, with *error set.
static int platform_open_fd(const char* path, int flags, struct stat* st, int* error) {
  int fd = path ? open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666) : -1;
  if (fd < 0) {
    *error = path ? errno : ENOENT;
    return -1;
  }
  *error = fstat(fd, st) != 0       ? errno
           : S_ISDIR(st->st_mode)   ? PLATFORM_FOLDER
           : !S_ISREG(st->st_mode)  ? PLATFORM_NOT_PLAIN
           : fcntl(fd, F_SETFL, 0)  ? errno
                                    : 0;
  if (*error == 0) return fd;
  close(fd);
  return -1;
}

// The stream of a checked descriptor; null (and the descriptor closed) if stdio fails.
static FILE* platform_stream(int fd, const char* mode, int* error) {
  FILE* file = fdopen(fd, mode);
  if (!file) {
    *error = errno;
    close(fd);
  }
  return file;
}

FILE* platform_open_plain(const char* path, uint64_t* size, int* error) {
  struct stat st;
  int fd = platform_open_fd(path, O_RDONLY, &st, error);
  if (fd < 0) return nullptr;
  FILE* file = platform_stream(fd, "rb", error);
  if (file) *size = uint64_t(st.st_size);
  return file;
}

// A POSIX system's text and bytes are one: `mode` says which the caller writes.
static FILE* platform_create(const char* path, const char* mode, int* error) {
  struct stat st;
  // Truncated only once it is known to be a plain file.
  int fd = platform_open_fd(path, O_WRONLY | O_CREAT, &st, error);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, 0) != 0) {
    *error = errno;
    close(fd);
    return nullptr;
  }
  return platform_stream(fd, mode, error);
}

FILE* platform_create_plain(const char* path, int* error) { return platform_create(path, "w", error); }
FILE* platform_create_binary(const char* path, int* error) { return platform_create(path, "wb", error); }

const char* platform_open_reason(int error) {
  if (error == PLATFORM_NOT_PLAIN) return "not a plain file";
  return strerror(error == PLATFORM_FOLDER ? EISDIR : error);
}

// strerror_r comes in two forms: GNU's gives the text, maybe not in buffer; POSIX's (the
// browser build's C library) fills the buffer and gives 0.
[[maybe_unused]] static const char* errno_text_of(const char* gnu_text, char*) { return gnu_text; }
[[maybe_unused]] static const char* errno_text_of(int posix_result, char* buffer) {
  return posix_result == 0 ? buffer : "unknown error";
}

const char* platform_error_text(int code, char* buffer, size_t size) {
  return errno_text_of(strerror_r(code, buffer, size), buffer);
}

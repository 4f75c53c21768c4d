#include "engine/platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FILE* platform_open_plain(const char* path, uint64_t* size, int* error) {
  int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) {
    *error = path ? errno : ENOENT;
    return nullptr;
  }
  struct stat st;
  *error = fstat(fd, &st) != 0      ? errno
           : S_ISDIR(st.st_mode)    ? PLATFORM_FOLDER
           : !S_ISREG(st.st_mode)   ? PLATFORM_NOT_PLAIN
           : fcntl(fd, F_SETFL, 0)  ? errno
                                    : 0;
  FILE* file = *error == 0 ? fdopen(fd, "rb") : nullptr;
  if (!file) {
    if (*error == 0) *error = errno;
    close(fd);
    return nullptr;
  }
  *size = uint64_t(st.st_size);
  return file;
}

const char* platform_open_reason(int error) {
  if (error == PLATFORM_NOT_PLAIN) return "not a plain file";
  return strerror(error == PLATFORM_FOLDER ? EISDIR : error);
}

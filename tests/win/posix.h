// The little of POSIX the engine's tests use to set up their cases, for their Windows
// build (force-included by tests/win/tests.cmake). What Windows has no such thing for
// (FIFOs, symbolic links, resource limits) fails as a system without it would: the cases
// that need it are left out by name (tests/win/tests.cmake, tests/README.md).
#pragma once
#include <direct.h>
#include <io.h>
#include <process.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The pattern's last six characters, X's, become a name no folder has yet (the C runtime's
// _mktemp gives a program 26 names, and none once earlier runs have left folders of them).
inline char* mkdtemp(char* pattern) {
  size_t n = strlen(pattern);
  if (n < 6 || strcmp(pattern + n - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  static unsigned counter = 0;
  const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 1000; attempt++) {
    unsigned long long v = (unsigned long long)_getpid() * 2654435761u + (unsigned long long)time(nullptr) * 40503u +
                           ++counter * 2246822519ull;
    for (size_t i = n - 6; i < n; i++, v /= 36) pattern[i] = kLetters[v % 36];
    if (_mkdir(pattern) == 0) return pattern;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}
inline int mkdir(const char* path, int) { return _mkdir(path); }
inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name)) return 0;
  return _putenv_s(name, value);
}
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
inline int mkfifo(const char*, int) {
  errno = ENOSYS;
  return -1;
}
inline int symlink(const char*, const char*) {
  errno = ENOSYS;
  return -1;
}

// Opening without blocking is what the engine's own opens do on Windows: a flag of nothing.
#define O_NONBLOCK 0

// No signals for a file size over the limit, and no sigaction to catch them.
#define SIGXFSZ 25
typedef int sigset_t;
struct sigaction {
  void (*sa_handler)(int);
  sigset_t sa_mask;
  int sa_flags;
};
inline int sigaction(int, const struct sigaction*, struct sigaction*) {
  errno = ENOSYS;
  return -1;
}
inline int sigemptyset(sigset_t* set) {
  *set = 0;
  return 0;
}

// Resource limits: none to get or set.
#define RLIMIT_FSIZE 1
struct rlimit {
  unsigned long long rlim_cur, rlim_max;
};
inline int getrlimit(int, rlimit*) {
  errno = ENOSYS;
  return -1;
}
inline int setrlimit(int, const rlimit*) {
  errno = ENOSYS;
  return -1;
}

// The little of POSIX the engine's tests use to set up their cases, for their Windows
// build (force-included by tests/win/tests.cmake). What Windows has no such thing for
// (FIFOs, symbolic links, resource limits) fails as a system without it would: the cases
// that need it are left out by name (tests/win/tests.cmake, tests/README.md).
#pragma once
#include <direct.h>
#include <io.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

inline char* mkdtemp(char* pattern) {
  if (_mktemp_s(pattern, strlen(pattern) + 1) != 0) return nullptr;
  return _mkdir(pattern) == 0 ? pattern : nullptr;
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

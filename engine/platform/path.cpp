#include "engine/platform/path.h"

#include <limits.h>
#include <unistd.h>

std::string platform_executable_folder() {
  char buffer[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return std::string();
  std::string path(buffer, size_t(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool platform_path_is_absolute(const char* path) { return path[0] == '/'; }

bool platform_path_exists(const char* path) { return access(path, F_OK) == 0; }

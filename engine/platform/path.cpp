#include "engine/platform/path.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

char platform_separator() { return '/'; }

#ifdef __EMSCRIPTEN__
// The page mounts its IndexedDB here before the game starts, and writes it back as the game
// runs (engine/platform/web/page/page.js).
std::string platform_data_folder() { return "/save/"; }
#else
std::string platform_data_folder() {
  const char* data = getenv("XDG_DATA_HOME");
  // A relative value is no base: the XDG rules say to ignore it.
  if (data && data[0] == '/') return std::string(data) + (data[strlen(data) - 1] == '/' ? "" : "/");
  // A relative home is none either: the folder would move with the working folder.
  const char* home = getenv("HOME");
  std::string folder = home && home[0] == '/' ? home : "";
  if (folder.empty()) {
    struct passwd entry, *user = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &user) == 0 && user && user->pw_dir)
      folder = user->pw_dir;
  }
  if (folder.empty()) return std::string();
  if (folder.back() != '/') folder += '/';
  return folder + ".local/share/";
}
#endif

int platform_make_folders(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  // Each folder from the top down; one that is there already is passed over.
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  if (stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The game's own folder, and the files found there.
#include <unistd.h>

#include <string>

#include "engine/core/core_internal.h"
#include "engine/platform/path.h"

// Worked out once: the executable does not move while it runs.
static const std::string& engine_base_folder() {
  static const std::string folder = platform_executable_folder();
  return folder;
}

const char* engine_base_path() { return engine_base_folder().c_str(); }

std::string engine_resolve_path(const char* path) {
  if (!path || !*path) return path ? path : "";
  if (path[0] == '/' || access(path, F_OK) == 0) return path;
  const std::string& base = engine_base_folder();
  if (base.empty()) return path;
  std::string beside = base + path;
  return access(beside.c_str(), F_OK) == 0 ? beside : std::string(path);
}

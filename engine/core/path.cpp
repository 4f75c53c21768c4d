// The game's own folder, and the files found there.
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
  if (platform_path_is_absolute(path) || platform_path_exists(path)) return path;
  const std::string& base = engine_base_folder();
  if (base.empty()) return path;
  std::string beside = base + path;
  return platform_path_exists(beside.c_str()) ? beside : std::string(path);
}

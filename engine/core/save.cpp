// The game's save folder: a folder of the user's for the game's own files, made when
// missing. Its path is worked out by the platform; the texts handed out are kept for the
// life of the program, one per game name.
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "engine/core/core_internal.h"
#include "engine/platform/path.h"

namespace {

struct SaveState {
  std::mutex lock;                // guards `paths`; no error is reported under it
  std::deque<std::string> paths;  // the folders handed out: a deque never moves its texts
};

SaveState s_save;

// Why a game's name cannot be one folder's name, or null when it can.
const char* save_name_refused(const char* game) {
  if (!game || !*game) return "Save folder refused: the game's name is empty.";
  if (strchr(game, '/') || strchr(game, '\\')) return "Save folder refused: the game's name holds a separator.";
  if (strcmp(game, "..") == 0 || strcmp(game, ".") == 0)
    return "Save folder refused: the game's name is \".\" or \"..\".";
  return nullptr;
}

const char* save_keep(const std::string& folder) {
  std::lock_guard<std::mutex> guard(s_save.lock);
  for (const std::string& kept : s_save.paths)
    if (kept == folder) return kept.c_str();
  s_save.paths.push_back(folder);
  return s_save.paths.back().c_str();
}

}  // namespace

const char* engine_save_path(const char* game) {
  if (const char* why = save_name_refused(game)) {
    engine_error_about(why, (std::string("name \"") + (game ? game : "(null)") + "\"").c_str());
    return nullptr;
  }
  std::string base = platform_data_folder();
  if (base.empty()) {
    engine_error("Could not make the save folder: the system names no folder for the user's files.");
    return nullptr;
  }
  std::string folder = base + game + platform_separator();
  if (int error = platform_make_folders(folder)) {
    engine_error_about("Could not make the save folder.", (folder + ": " + strerror(error)).c_str());
    return nullptr;
  }
  return save_keep(folder);
}

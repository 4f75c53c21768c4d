// Platform layer: where the running program's file lies, and what the system takes a path
// for. Nothing of the engine here.
#pragma once
#include <string>

// The folder of the running executable, ending in the system's separator ('/'; '\' on
// Windows); empty when the system cannot tell.
std::string platform_executable_folder();
// Whether `path` (not null) names its place without the working folder: a leading '/' (on
// Windows also '\' or a drive, as in "C:").
bool platform_path_is_absolute(const char* path);
// Whether something of that name is there (a file, a folder, anything).
bool platform_path_exists(const char* path);

// Platform layer: where the running program's file lies, what the system takes a path for,
// and where a user's own files for a program go. Nothing of the engine here.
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

// What separates the folders of a path: '/', and a backslash on Windows.
char platform_separator();

// The folder of the user's where programs keep their own files (saves, settings), ending in
// platform_separator(); empty when the system cannot tell. Linux: $XDG_DATA_HOME when it is
// an absolute path, else ~/.local/share/ (the home from $HOME when it is an absolute path,
// else the password entry).
// Windows: the folder %APPDATA% names. The browser: /save/, a folder the page keeps in its
// IndexedDB.
std::string platform_data_folder();

// Makes the folder `path` and each missing folder above it, for the user alone where the
// system has such rights; 0 when it is there as a folder afterwards, else the errno that
// stopped it (ENOTDIR: something other than a folder stands in the way).
int platform_make_folders(const std::string& path);

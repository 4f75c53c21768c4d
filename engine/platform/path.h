// Platform layer: where the running program's file lies. Nothing of the engine here.
#pragma once
#include <string>

// The folder of the running executable, ending in '/'; empty when the system cannot tell.
std::string platform_executable_folder();

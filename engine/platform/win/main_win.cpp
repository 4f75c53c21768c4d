// The program's entry on Windows: WinMain, the entry of a program with windows and no
// console. A game writes main as everywhere; programs that link the engine are linked with
// -Wl,--wrap=main (cmake/TessermoorWin.cmake), so that the C runtime's call of main comes
// here, and WinMain calls the game's main with its arguments in UTF-8.
#include "engine/platform/win/wide.h"

#include <shellapi.h>

#include <string>
#include <vector>

// The game's main, under the name the linker gives it.
extern "C" int __real_main(int argc, char** argv);

namespace {

// The command line in UTF-8, kept for the program's life, as argv is.
struct Arguments {
  std::vector<std::string> text;
  std::vector<char*> argv;
};
Arguments s_arguments;

void arguments_read() {
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 0; wide && i < argc; i++) s_arguments.text.push_back(platform_utf8(wide[i]));
  if (wide) LocalFree(wide);
  for (std::string& a : s_arguments.text) s_arguments.argv.push_back(a.data());
  s_arguments.argv.push_back(nullptr);
}

}  // namespace

extern "C" int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  arguments_read();
  return __real_main(int(s_arguments.argv.size() - 1), s_arguments.argv.data());
}

extern "C" int __wrap_main(int, char**, char**) {
  return WinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineA(), SW_SHOWDEFAULT);
}

// The program's entry on Windows: WinMain, the entry of a program with windows and no
// console. A game writes main as everywhere; programs that link the engine are linked with
// -Wl,--wrap=main (cmake/TessermoorWin.cmake), so that the C runtime's call of main comes
// here, and WinMain calls the game's main with its arguments in UTF-8.
#include "engine/platform/win/wide.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "engine/platform/win/win_internal.h"

// The game's main, under the name the linker gives it.
extern "C" int __real_main(int argc, char** argv);

PlatformWinState s_win;

namespace {

void arguments_read() {
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 0; wide && i < argc; i++) s_win.arguments.text.push_back(platform_utf8(wide[i]));
  if (wide) LocalFree(wide);
  for (std::string& a : s_win.arguments.text) s_win.arguments.argv.push_back(a.data());
  s_win.arguments.argv.push_back(nullptr);
}

}  // namespace

extern "C" int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  arguments_read();
  return __real_main(int(s_win.arguments.argv.size() - 1), s_win.arguments.argv.data());
}

extern "C" int __wrap_main(int, char**, char**) {
  return WinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineA(), SW_SHOWDEFAULT);
}

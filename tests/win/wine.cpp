// Whether a Windows test program runs under Wine, which the Windows stage of ./test.sh runs
// it under: Wine's ntdll says its version, Windows' own has no such call.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

bool tm_under_wine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

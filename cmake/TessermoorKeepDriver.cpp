// Built into a program under AddressSanitizer that draws with Mesa: a game made by
// tessermoor_add_game against a sanitized engine, and the engine's own tests that run on a
// private X server. Mesa unloads its software driver when the last GL display closes,
// before LeakSanitizer reports: the driver's own leftovers then have no library name, and
// the suppressions by name in lsan.supp miss them. Holding the driver mapped for the life
// of the process keeps them nameable; so does holding Mesa's EGL, which SDL's offscreen
// driver loads (a run without a window: a test, a replay rendered as frames). (Debian's
// Mesa drivers are one file under many names: holding one holds whichever the display
// loads.)
#include <dlfcn.h>

namespace {

__attribute__((constructor)) void keep_gl_driver_mapped() {
#if defined(__SANITIZE_ADDRESS__)
  const char* paths[] = {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"};
  for (const char* p : paths)
    if (dlopen(p, RTLD_NOW | RTLD_NODELETE)) break;
  dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
#endif
}

}  // namespace

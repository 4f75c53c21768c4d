// SDL2's virtual joystick calls, found in the very library the SDL 1.2 layer loads.
// Kept in a file of its own: SDL2's headers cannot share a file with SDL 1.2's.
#include "tests/virtual_pad.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cstdio>

namespace {

constexpr int kPadMax = 16;
SDL_Joystick* s_open[kPadMax];

void* sdl2() {
  static void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
  return lib;
}

template <typename Fn>
Fn sym(const char* name) {
  void* lib = sdl2();
  return lib ? reinterpret_cast<Fn>(dlsym(lib, name)) : nullptr;
}

// SDL2's handle for a pad, opened on first use (SDL2 counts opens, so this shares the
// joystick the engine opened).
SDL_Joystick* handle(int pad) {
  if (pad < 0 || pad >= kPadMax) return nullptr;
  if (!s_open[pad]) {
    auto open = sym<SDL_Joystick* (*)(int)>("SDL_JoystickOpen");
    if (open) s_open[pad] = open(pad);
  }
  return s_open[pad];
}

}  // namespace

int vpad_attach(const char* name, int buttons, int axes, int hats) {
  auto attach = sym<int (*)(const SDL_VirtualJoystickDesc*)>("SDL_JoystickAttachVirtualEx");
  if (!attach) return -1;
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = static_cast<Uint16>(axes);
  desc.nbuttons = static_cast<Uint16>(buttons);
  desc.nhats = static_cast<Uint16>(hats);
  desc.name = name;
  int index = attach(&desc);
  if (index < 0) {
    auto err = sym<const char* (*)()>("SDL_GetError");
    fprintf(stderr, "vpad: attach failed: %s\n", err ? err() : "?");
  }
  return index;
}

bool vpad_button(int pad, int button, bool down) {
  auto set = sym<int (*)(SDL_Joystick*, int, Uint8)>("SDL_JoystickSetVirtualButton");
  SDL_Joystick* j = handle(pad);
  return set && j && set(j, button, down ? 1 : 0) == 0;
}

bool vpad_hat(int pad, int value, int hat) {
  auto set = sym<int (*)(SDL_Joystick*, int, Uint8)>("SDL_JoystickSetVirtualHat");
  SDL_Joystick* j = handle(pad);
  return set && j && set(j, hat, static_cast<Uint8>(value)) == 0;
}

bool vpad_axis(int pad, int axis, int value) {
  auto set = sym<int (*)(SDL_Joystick*, int, Sint16)>("SDL_JoystickSetVirtualAxis");
  SDL_Joystick* j = handle(pad);
  return set && j && set(j, axis, static_cast<Sint16>(value)) == 0;
}

void vpad_forget() {
  for (SDL_Joystick*& j : s_open) j = nullptr;
}

// Virtual game controllers for the input tests. The SDL 1.2 layer runs on SDL2, so pads
// attached to SDL2 before SDL starts appear to the engine as real joysticks.
#pragma once

// Attaches a pad with `buttons` buttons, `hats` hats and `axes` axes (one and two unless
// said); call before SDL starts. Returns SDL2's device index, or -1.
int vpad_attach(const char* name, int buttons, int axes = 2, int hats = 1);

// Drive an attached pad (after SDL has started). They take effect at the next joystick
// update, which the engine makes in input_update.
bool vpad_button(int pad, int button, bool down);
bool vpad_hat(int pad, int value, int hat = 0);
bool vpad_axis(int pad, int axis, int value);

// Forgets the handles the calls above opened; call it once SDL has shut down (SDL_Quit,
// or the end of engine_run), which closed them, so the next case opens its own.
void vpad_forget();

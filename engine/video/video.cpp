#include "engine/video/video.h"

#include "engine/mode/mode.h"

// Placeholder until the window lands: no window, frames draw nothing.
const char* g_caption = nullptr;
int g_fullscreen = 0;
Camera g_camera;
Camera g_camera_snapshot;

void video_init() {}
bool video_ready() { return true; }
void video_set_3d() {}
void video_set_2d() {}
void video_render() { mode_draw_all(); }

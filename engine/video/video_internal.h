// The video module's side for the host: the window's start-up, the stages and one frame.
// Main thread only.
#pragma once
#include "engine/video/video.h"

void video_init();
bool video_ready();  // true once video_init has opened the window and its context
void video_set_3d();
void video_set_2d();
void video_render();  // clears, sets both stages, runs the draw handlers, presents

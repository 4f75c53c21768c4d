// OpenGL's header on Windows brings in windows.h, whose macros take names the engine uses
// (DrawState, near, far): once the header is in, they go.
#pragma once
#include_next <GL/gl.h>
#undef DrawState
#undef near
#undef far

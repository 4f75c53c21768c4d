// The shape module's side for its tests: how finely a circle is cut.
#pragma once
#include "engine/draw/draw.h"

// Sides of the polygon drawn for a circle of this radius: enough that its edges stay
// within a quarter of a unit of the true circle, from 12 up to 1024.
int draw_circle_sides(double radius);

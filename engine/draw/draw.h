// Shapes: filled and outlined rectangles, lines and filled circles in flat colours, for
// bars, frames, markers and debug boxes without an image. Positions and sizes are in 2D
// stage units, colours and opacity run from 0 to 1, and the colour drawn is the colour
// asked for (0, 0, 0, 0.5 is a translucent black). Shapes are drawn on the screen as they
// are given, not moved by the camera; their _world forms take world positions and are
// drawn as the frame's camera shows the world (shifted, zoomed and turned). Main thread only, from draw handlers; each call leaves OpenGL as
// image_draw and text_draw expect it, so images drawn after a shape come out as always.
#pragma once

// A filled rectangle with its top-left corner at x, y. A width or height that is not
// above zero draws nothing.
void draw_rect(double x, double y, double w, double h, double r, double g, double b, double a);
// The border of that rectangle, one unit thick and inside it; the inside is left as it
// was. A rectangle two units or less across is filled whole.
void draw_rect_outline(double x, double y, double w, double h, double r, double g, double b, double a);
// A line one unit thick through the units at (x0, y0) and (x1, y1), both end units
// included: the unit at x, y is the square from x, y to x + 1, y + 1.
void draw_line(double x0, double y0, double x1, double y1, double r, double g, double b, double a);
// A filled circle centred on the point cx, cy. A radius that is not above zero draws
// nothing.
void draw_circle(double cx, double cy, double radius, double r, double g, double b, double a);

// The same shapes in the world: positions in world units, moved, zoomed and turned by the
// frame's camera (g_camera_snapshot) as entities are; sizes are world units too.
void draw_rect_world(double x, double y, double w, double h, double r, double g, double b, double a);
void draw_rect_outline_world(double x, double y, double w, double h, double r, double g, double b, double a);
void draw_line_world(double x0, double y0, double x1, double y1, double r, double g, double b, double a);
void draw_circle_world(double cx, double cy, double radius, double r, double g, double b, double a);

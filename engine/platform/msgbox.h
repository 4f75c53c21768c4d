// Platform layer: the modal error box, a small blocking dialog of our own on X11. The
// platform layer is the floor under the ground: it includes nothing of the engine.
#pragma once

// Shows a dialog titled `title` with `message` and one OK button that Return, Escape or a
// click closes; returns when it is closed. It opens its own X connection, so either
// thread may call it while SDL holds its own. Without a display it writes the message
// to standard error and returns at once. When cancel_fd (>= 0) turns readable the box
// closes as if dismissed: a run asked to end by a signal does not wait for a user.
void platform_error_box(const char* title, const char* message, int cancel_fd = -1);

// Platform layer: the system's requests that the program end (SIGTERM and SIGINT on POSIX
// systems; the console's control events, Ctrl+C, Ctrl+Break and its closing, on Windows),
// and the pipe that tells a waiting thread of one. Nothing of the engine here.
#pragma once

// What runs at a request to end. It may run in a signal handler or on a thread of the
// system's: it must be async-signal-safe.
using PlatformTerminationHandler = void (*)();

// Main thread: from now on `handler` runs at each request, until
// platform_termination_release puts back what was there before.
void platform_termination_catch(PlatformTerminationHandler handler);
void platform_termination_release();

// Main thread: from now on a write that would grow a file past the user's size limit
// (ulimit -f) fails (EFBIG), as one to a full disk does, instead of the system ending the
// program (SIGXFSZ), until platform_file_limits_release puts back what was there before.
// Nothing to do on Windows, which has no such limit.
void platform_file_limits_catch();
void platform_file_limits_release();

// A pipe whose read end turns readable once a byte is written to it, neither end ever
// blocking; false when the system gives none. Any thread.
bool platform_wake_pipe(int fds[2]);
// Writes one byte to the write end (async-signal-safe). The pipe holds at least one.
void platform_wake_send(int fd);
// Reads every byte waiting at the read end, never blocking. Any thread.
void platform_wake_drain(int fd);
// Whether a byte waits at the read end, never blocking. Any thread.
bool platform_wake_pending(int fd);

// Platform layer: opening outside files (packs, maps, sounds, the log) that may be anything
// a user's machine holds: a FIFO with no writer, a device, a folder. Nothing of the engine
// here.
#pragma once
#include <cstdint>
#include <cstdio>

// What platform_open_plain found in place of a plain file.
constexpr int PLATFORM_FOLDER = -1;     // a folder
constexpr int PLATFORM_NOT_PLAIN = -2;  // a FIFO, a socket, a device

// Opens `path` for reading when it is a plain file, never blocking on the way: a FIFO, a
// socket, a device or a folder is refused at once. Gives the stream (reading blocks as
// usual from then on) and the file's size; null otherwise, with *error the open's errno
// (the file could not be opened at all) or one of the two values above.
FILE* platform_open_plain(const char* path, uint64_t* size, int* error);

// Why platform_open_plain refused, as the pack tool says it: the system's words for an
// open that failed or a folder ("Is a directory"), "not a plain file" for the rest.
const char* platform_open_reason(int error);
// The system's words for errno value `code`, written to `buffer` (of `size` bytes) or
// standing elsewhere; "unknown error" when the system has none. Any thread.
const char* platform_error_text(int code, char* buffer, size_t size);
// Creates `path`, or empties it, for writing when it is a plain file or none is there, never
// blocking on the way: a FIFO (with or without a reader), a socket, a device or a folder is
// refused at once and left as it was. Gives the stream; null otherwise, with *error as above.
// The stream is text, as the log is: on Windows its line ends are CR LF.
FILE* platform_create_plain(const char* path, int* error);
// As platform_create_plain, for bytes written as they are (a picture).
FILE* platform_create_binary(const char* path, int* error);

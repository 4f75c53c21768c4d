// A frame written as a PNG file: 8-bit RGBA, rows top first, compressed with zlib.
#pragma once
#include <cstdint>
#include <string>

// False with `error` naming the file and the reason when it cannot be written.
bool replay_png_write(const char* path, int width, int height, const uint8_t* rgba, std::string* error);

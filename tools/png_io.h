// PNG files as plain 8-bit RGBA pixels (rows top first, 4 bytes a pixel, no padding),
// read and written through libpng, for the pack tool and the asset drawing tools.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Any PNG the library reads (palette, grey, 16-bit...) comes back as 8-bit RGBA.
bool png_read_rgba(const char* path, int* width, int* height, std::vector<uint8_t>* pixels);
bool png_write_rgba(const char* path, int width, int height, const uint8_t* pixels);

// The size a PNG's header states, without decoding its pixels.
bool png_read_size(const char* path, int* width, int* height);

// Why the last read or write failed, naming the file: the system's reason when it could
// not be opened ("cannot open a.png: No such file or directory"), else libpng's message
// or our own ("a.png: Not a PNG file").
const std::string& png_last_error();

// PNG writer for pictures the launcher draws and reads back at once (clock,
// tile names, filter tabs): rows unfiltered and stored without compression,
// which costs a copy where a compressing writer spends milliseconds per
// picture.  Any PNG reader reads the result.
#pragma once

#include <cstddef>
#include <string>

// The PNG file (8-bit RGBA) of a w x h picture given as 32-bit native-endian
// premultiplied ARGB words (a cairo ARGB32 image), rows `stride` bytes
// apart.  Colours are un-premultiplied as cairo's own PNG writer does.
// Empty when w or h is not positive or the stride is too short.
std::string kv_png_encode_argb32(const unsigned char *data, int w, int h, int stride);

// Writes that file to path (replacing it).  False, errno set, when it cannot
// be written.
bool kv_png_write_argb32(const char *path, const unsigned char *data, int w, int h, int stride);

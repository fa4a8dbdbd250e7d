// Size of a PNG picture read from its header (the signature and the IHDR
// chunk that must follow it), without decoding the picture.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    KV_PNG_HEADER_LEN = 33,  // signature 8, IHDR length 4, type 4, data 13, CRC 4
};

// Width and height from the first `len` bytes of a file.  False, and *w and
// *h untouched, when the bytes are too few, are not a PNG signature with an
// IHDR chunk of length 13 and a matching CRC, or give a size of 0 or above
// 2^31 - 1.  A false result says nothing about the file being unreadable
// as a picture: another format or a damaged header is for a full reader.
bool kv_png_header_size(const unsigned char *data, size_t len, int *w, int *h);

// The same for a file; false also when it cannot be read.
bool kv_png_file_size(const char *path, int *w, int *h);

// CRC-32 as PNG chunks carry it: continues `crc` (0 to
// start) over n bytes.
uint32_t kv_png_crc32(uint32_t crc, const unsigned char *p, size_t n);

// PNG header reader: the 33 bytes that open every PNG file.
#include "common/png_header.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
const uint32_t kIhdrDataLen = 13;
// The largest value that fits a 32-bit int, so the casts in kv_png_header_size keep the number as
// it is.
const uint32_t kPngMaxDimension = 0x7fffffffu;

uint32_t be32(const unsigned char *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

}  // namespace

// The register is inverted on entry and again on return. The two cancel between calls, so passing
// one result as the next crc gives the same value as a single call over all the bytes.
uint32_t kv_png_crc32(uint32_t crc, const unsigned char *p, size_t n)
{
    // Table of the reflected polynomial 0xedb88320, made on first use.
    static const struct Table {
        uint32_t v[256];
        Table()
        {
            for (uint32_t i = 0; i < 256; i++) {
                uint32_t c = i;
                // Each round handles one bit. 0u - (c & 1u) is all ones when the low bit is set
                // and 0 otherwise, so the polynomial is applied without a branch.
                for (int k = 0; k < 8; k++)
                    c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
                v[i] = c;
            }
        }
    } table;
    uint32_t c = crc ^ 0xffffffffu;
    for (size_t i = 0; i < n; i++)
        c = table.v[(c ^ p[i]) & 0xffu] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

bool kv_png_header_size(const unsigned char *data, size_t len, int *w, int *h)
{
    // This check has to come first, since the reads below reach up to byte 32.
    if (!data || len < KV_PNG_HEADER_LEN)
        return false;
    if (memcmp(data, kSignature, sizeof kSignature) != 0)
        return false;
    // From here the length is at 0, the type at 4, the data at 8 and the CRC at 21, which is byte
    // 29 of the file.
    const unsigned char *chunk = data + sizeof kSignature;
    if (be32(chunk) != kIhdrDataLen || memcmp(chunk + 4, "IHDR", 4) != 0)
        return false;
    // The CRC covers the chunk type and its data.
    if (kv_png_crc32(0, chunk + 4, 4 + kIhdrDataLen) != be32(chunk + 8 + kIhdrDataLen))
        return false;
    uint32_t width = be32(chunk + 8), height = be32(chunk + 12);
    if (width == 0 || height == 0 || width > kPngMaxDimension || height > kPngMaxDimension)
        return false;
    *w = (int)width;
    *h = (int)height;
    return true;
}

bool kv_png_file_size(const char *path, int *w, int *h)
{
    if (!path)
        return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char buf[KV_PNG_HEADER_LEN];
    size_t got = 0;
    while (got < sizeof buf) {
        ssize_t n = read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR)
            continue;
        // A short file or a read error just leaves got below the header length, and
        // kv_png_header_size then rejects it.
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    return kv_png_header_size(buf, got, w, h);
}

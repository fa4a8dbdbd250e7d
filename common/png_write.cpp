// Uncompressed PNG writer (see png_write.h).
#include "common/png_write.h"

#include "common/png_header.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
const size_t kStoredMax = 65535;  // bytes in one stored deflate block

void put32(std::string *out, uint32_t v)
{
    // PNG numbers are stored high byte first, so 258 is written as 0, 0, 1, 2.
    const char b[4] = {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    out->append(b, 4);
}

// Appends a chunk: length, type, data, CRC of type and data.
void chunk(std::string *out, const char *type, const std::string &data)
{
    put32(out, (uint32_t)data.size());
    // Marks where the type begins, so that the CRC runs over type and data in place and leaves out
    // the length field.
    size_t at = out->size();
    out->append(type, 4);
    out->append(data);
    put32(out, kv_png_crc32(0, (const unsigned char *)out->data() + at, 4 + data.size()));
}

uint32_t adler32_of(const std::string &s)
{
    uint32_t a = 1, b = 0;
    const unsigned char *p = (const unsigned char *)s.data();
    size_t n = s.size();
    while (n > 0) {
        size_t run = n < 5552 ? n : 5552;  // the sums cannot overflow within a run
        n -= run;
        while (run--) {
            a += *p++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    // Both sums are below 65521 after the modulo, so each fits its 16 bits. Empty input gives 1.
    return b << 16 | a;
}

}  // namespace

std::string kv_png_encode_argb32(const unsigned char *data, int w, int h, int stride)
{
    if (!data || w <= 0 || h <= 0 || stride < w * 4)
        return std::string();
    // The picture as PNG rows: a filter byte (0, none) and RGBA per pixel.
    std::string raw;
    raw.reserve((size_t)h * ((size_t)w * 4 + 1));
    for (int y = 0; y < h; y++) {
        raw.push_back(0);
        const unsigned char *row = data + (size_t)y * (size_t)stride;
        for (int x = 0; x < w; x++) {
            uint32_t v;
            // memcpy reads the word in native order without requiring the row to be aligned; alpha
            // is then the top eight bits on either byte order.
            memcpy(&v, row + (size_t)x * 4, 4);
            uint32_t a = v >> 24;
            // A pixel with alpha 0 stays all zero: its colour is lost by premultiplying, and the
            // division below needs a non-zero a.
            char px[4] = {0, 0, 0, 0};
            if (a != 0) {
                // Undoes the premultiplication, with a / 2 added to round to nearest. Alpha 128
                // with a stored red of 64 gives (16320 + 64) / 128 = 128.
                px[0] = (char)((((v >> 16) & 0xffu) * 255 + a / 2) / a);
                px[1] = (char)((((v >> 8) & 0xffu) * 255 + a / 2) / a);
                px[2] = (char)(((v & 0xffu) * 255 + a / 2) / a);
                px[3] = (char)a;
            }
            raw.append(px, 4);
        }
    }
    // A zlib stream of stored blocks: header, blocks, Adler-32.
    std::string z;
    z.reserve(raw.size() + raw.size() / kStoredMax * 5 + 16);
    // The two zlib header bytes announce deflate data; read as one number, 0x7801 is a multiple of
    // 31, as the format demands.
    z.push_back((char)0x78);
    z.push_back((char)0x01);
    size_t at = 0;
    do {
        size_t n = raw.size() - at < kStoredMax ? raw.size() - at : kStoredMax;
        bool last = at + n == raw.size();
        // A block opens with its last-block flag, then its length and the complement of that
        // length, both low byte first. 70000 bytes make a block of 65535 with flag 0 and one of
        // 4465 with flag 1, whose head is 01 71 11 8e ee.
        const char head[5] = {(char)(last ? 1 : 0), (char)(n & 0xffu), (char)(n >> 8),
                              (char)(~n & 0xffu), (char)((~n >> 8) & 0xffu)};
        z.append(head, 5);
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    // The checksum covers the raw rows without the block heads, and unlike the block lengths it
    // goes high byte first.
    put32(&z, adler32_of(raw));

    std::string ihdr;
    put32(&ihdr, (uint32_t)w);
    put32(&ihdr, (uint32_t)h);
    const char rest[5] = {8, 6, 0, 0, 0};  // 8 bits, RGBA, deflate, no filter set, no interlace
    ihdr.append(rest, 5);

    std::string png((const char *)kSignature, sizeof kSignature);
    chunk(&png, "IHDR", ihdr);
    chunk(&png, "IDAT", z);
    chunk(&png, "IEND", std::string());
    return png;
}

bool kv_png_write_argb32(const char *path, const unsigned char *data, int w, int h, int stride)
{
    std::string png = kv_png_encode_argb32(data, w, h, stride);
    // An empty result means the arguments were refused. Returning before the open leaves an
    // existing file at path as it was.
    if (png.empty()) {
        errno = EINVAL;
        return false;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char *p = png.data();
    size_t left = png.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so EIO stands in for it. The value is saved
            // because close may change errno.
            int e = n < 0 ? errno : EIO;
            close(fd);
            errno = e;
            return false;
        }
        p += n;
        left -= (size_t)n;
    }
    return close(fd) == 0;
}

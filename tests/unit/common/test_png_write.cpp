// The uncompressed PNG writer against cairo's own PNG writer: every reader
// sees the same pixels, and the file is well formed (chunk CRCs, zlib
// stream, blocks of at most 65535 bytes).
#include "common/png_header.h"
#include "common/png_write.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

#include <cairo.h>
#include <cstdint>
#include <cstdlib>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace {

// A canvas with text, soft edges and every alpha from 0 to 255.
cairo_surface_t *sample_canvas(int w, int h)
{
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t *cr = cairo_create(s);
    cairo_pattern_t *g = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgba(g, 0, 0.9, 0.2, 0.5, 0.0);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.1, 0.8, 1.0, 1.0);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
    cairo_set_font_size(cr, h * 0.6);
    cairo_move_to(cr, 4, h * 0.75);
    cairo_show_text(cr, "Tile 07 \xc3\xa9");
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
}

uint32_t be32(const std::string &s, size_t at)
{
    const unsigned char *p = (const unsigned char *)s.data() + at;
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

}  // namespace

TEST(PngWrite, ReadersSeeWhatCairosWriterGives)
{
    TempDir d;
    // Sizes of the drawn pictures (clock, tile name, filter tab) and one
    // whose data spans many stored blocks with a short last one.
    const int sizes[][2] = {{1920, 130}, {270, 50}, {1, 1}, {300, 219}};
    for (const auto &sz : sizes) {
        SCOPED_TRACE(std::to_string(sz[0]) + "x" + std::to_string(sz[1]));
        cairo_surface_t *s = sample_canvas(sz[0], sz[1]);
        std::string ours = d.path + "/ours.png", theirs = d.path + "/theirs.png";
        ASSERT_TRUE(kv_png_write_argb32(ours.c_str(), cairo_image_surface_get_data(s), sz[0], sz[1],
                                        cairo_image_surface_get_stride(s)));
        ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_write_to_png(s, theirs.c_str()));
        cairo_surface_destroy(s);

        GdkPixbuf *a = gdk_pixbuf_new_from_file(ours.c_str(), nullptr);
        GdkPixbuf *b = gdk_pixbuf_new_from_file(theirs.c_str(), nullptr);
        ASSERT_NE(nullptr, a);
        ASSERT_NE(nullptr, b);
        ASSERT_EQ(gdk_pixbuf_get_width(b), gdk_pixbuf_get_width(a));
        ASSERT_EQ(gdk_pixbuf_get_height(b), gdk_pixbuf_get_height(a));
        ASSERT_EQ(gdk_pixbuf_get_n_channels(b), gdk_pixbuf_get_n_channels(a));
        int differ = 0;
        for (int y = 0; y < sz[1]; y++) {
            const guchar *ra = gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a);
            const guchar *rb = gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b);
            for (int x = 0; x < sz[0] * gdk_pixbuf_get_n_channels(a); x++)
                differ += ra[x] != rb[x];
        }
        EXPECT_EQ(0, differ);
        g_object_unref(a);
        g_object_unref(b);

        int w = 0, h = 0;
        EXPECT_TRUE(kv_png_file_size(ours.c_str(), &w, &h));
        EXPECT_EQ(sz[0], w);
        EXPECT_EQ(sz[1], h);
    }
}

TEST(PngWrite, WellFormedFile)
{
    const int w = 300, h = 219;  // 263,019 bytes of rows: five stored blocks
    cairo_surface_t *s = sample_canvas(w, h);
    std::string png = kv_png_encode_argb32(cairo_image_surface_get_data(s), w, h,
                                           cairo_image_surface_get_stride(s));
    cairo_surface_destroy(s);
    ASSERT_GT(png.size(), 8u);
    // Every chunk's CRC, as zlib computes it; the chunks in order.
    std::string types, idat;
    for (size_t at = 8; at < png.size();) {
        ASSERT_LE(at + 12, png.size());
        uint32_t len = be32(png, at);
        ASSERT_LE(at + 12 + len, png.size());
        std::string type = png.substr(at + 4, 4);
        uLong crc = crc32(0, (const Bytef *)png.data() + at + 4, 4 + len);
        EXPECT_EQ(crc, be32(png, at + 8 + len)) << type;
        if (type == "IDAT")
            idat += png.substr(at + 8, len);
        types += type + " ";
        at += 12 + len;
    }
    EXPECT_EQ("IHDR IDAT IEND ", types);
    // The zlib stream inflates (Adler-32 checked) to unfiltered rows.
    std::string rows((size_t)h * (w * 4 + 1), '\x55');
    uLongf n = rows.size();
    ASSERT_EQ(Z_OK, uncompress((Bytef *)&rows[0], &n, (const Bytef *)idat.data(), idat.size()));
    EXPECT_EQ(rows.size(), n);
    for (int y = 0; y < h; y++)
        ASSERT_EQ(0, rows[(size_t)y * (w * 4 + 1)]) << "row " << y;

    // Fully transparent pixels are written as 0,0,0,0; no picture, no file.
    uint32_t px[2] = {0x00000000u, 0x80400000u};  // clear; half-alpha dark red
    png = kv_png_encode_argb32((const unsigned char *)px, 2, 1, 8);
    n = 9;
    std::string one(9, '\x55');
    idat = png.substr(8 + 25 + 8, be32(png, 8 + 25));
    ASSERT_EQ(Z_OK, uncompress((Bytef *)&one[0], &n, (const Bytef *)idat.data(), idat.size()));
    EXPECT_EQ(std::string("\0\0\0\0\0\x80\0\0\x80", 9), one);
    EXPECT_TRUE(kv_png_encode_argb32((const unsigned char *)px, 0, 1, 8).empty());
    EXPECT_TRUE(kv_png_encode_argb32((const unsigned char *)px, 2, 1, 4).empty());
    EXPECT_FALSE(kv_png_write_argb32("/nonexistent/dir/x.png", (const unsigned char *)px, 2, 1, 8));
}

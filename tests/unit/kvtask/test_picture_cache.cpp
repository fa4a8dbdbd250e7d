// Shared picture decodes: once per picture and size while in use, copies
// under other names share, a rewritten file is read again, and interface
// descriptions load their images through the cache.
#include <gtest/gtest.h>

#include <glade/glade.h>
#include <gtk/gtk.h>
#include <string>
#include <unistd.h>

#include "common/file_copy.h"
#include "kv_test_env.h"
#include "kvtask/base/picture_cache.h"
#include "kvtask/base/window_system.h"

namespace {

// Writes a picture of one flat colour, given as 0xRRGGBBAA. The assertion leaves just this helper
// when saving fails, so the calling test goes on and then meets the missing file itself.
void write_png(const std::string &path, int w, int h, guint32 rgba, bool alpha = true)
{
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
    gdk_pixbuf_fill(pb, rgba);
    ASSERT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(pb);
}

// Rows may be padded, so the row offset uses the rowstride and not width times channels. The
// result points into the pixbuf's own memory and is valid while the caller still holds the pixbuf.
guchar *pixel(GdkPixbuf *pb, int x, int y)
{
    return gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) +
           x * gdk_pixbuf_get_n_channels(pb);
}

class PictureCache : public ::testing::Test {
protected:
    // One X server serves the whole suite. It has to run before gtk_init_check, which opens the
    // display, and libglade is set up after GTK because it creates GTK widgets.
    static void SetUpTestSuite()
    {
        x_ = new kvtest::PrivateX;
        ASSERT_TRUE(x_->start(640, 480));
        int argc = 0;
        ASSERT_TRUE(gtk_init_check(&argc, nullptr));
        glade_init();
    }
    static void TearDownTestSuite()
    {
        delete x_;
        x_ = nullptr;
    }
    kvtest::TempDir dir_;
    // Static because SetUpTestSuite and TearDownTestSuite run without a fixture object, while
    // gtest makes a new fixture for each test.
    static kvtest::PrivateX *x_;
};
kvtest::PrivateX *PictureCache::x_ = nullptr;

TEST_F(PictureCache, OneDecodeWhileInUseCopiesShareRewritesReload)
{
    const std::string a = dir_ / "a.png", copy = dir_ / "copy.png";
    write_png(a, 16, 8, 0xff0000ff);
    ASSERT_EQ(0, kv_copy_preserving(a, copy));

    // The decode counter keeps running across the tests of one process, so the checks compare it
    // with this starting value and not with fixed numbers.
    unsigned before = kv_picture_cache_decodes();
    GdkPixbuf *p1 = kv_picture_load(a.c_str());
    GdkPixbuf *p2 = kv_picture_load(a.c_str());
    GdkPixbuf *p3 = kv_picture_load(copy.c_str());
    ASSERT_NE(nullptr, p1);
    // The pointers are equal, but each load hands out a reference of its own. That is why the loop
    // further down releases p1, p2 and p3 separately although they are one object.
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(p1, p3);
    EXPECT_EQ(before + 1, kv_picture_cache_decodes());
    EXPECT_EQ(16, gdk_pixbuf_get_width(p1));

    // Rewritten on disk: the new picture, the old one untouched for its users.
    write_png(a, 4, 4, 0x00ff00ff);
    // The new file is 4 pixels wide instead of 16, so the width tells which picture came back. p1
    // is still held here and must keep its 16 pixels.
    GdkPixbuf *p4 = kv_picture_load(a.c_str());
    ASSERT_NE(nullptr, p4);
    EXPECT_NE(p1, p4);
    EXPECT_EQ(4, gdk_pixbuf_get_width(p4));
    EXPECT_EQ(16, gdk_pixbuf_get_width(p1));
    EXPECT_EQ(before + 2, kv_picture_cache_decodes());

    // Without users the decode is let go, and made again when asked.
    for (GdkPixbuf *p : {p1, p2, p3, p4})
        g_object_unref(p);
    // The copy still holds the first picture, yet the count goes from before + 2 to before + 3:
    // the cache does not keep a picture alive once its users have released it.
    GdkPixbuf *p5 = kv_picture_load(copy.c_str());
    ASSERT_NE(nullptr, p5);
    EXPECT_EQ(before + 3, kv_picture_cache_decodes());
    g_object_unref(p5);

    EXPECT_EQ(nullptr, kv_picture_load((dir_ / "missing.png").c_str()));
    write_png(dir_ / "junk.png", 1, 1, 0);
    // Ten bytes keep the 8-byte PNG signature but cut off the header chunk, so the file still
    // looks like a PNG and the failure has to come from decoding it.
    truncate((dir_ / "junk.png").c_str(), 10);
    EXPECT_EQ(nullptr, kv_picture_load((dir_ / "junk.png").c_str()));
}

TEST_F(PictureCache, ScaledOncePerSizeWithAlpha)
{
    const std::string rgb = dir_ / "rgb.png";
    // Saved without alpha on purpose: the scaled picture must gain an alpha channel, and its alpha
    // has to be 0xff, fully opaque.
    write_png(rgb, 20, 10, 0x336699ff, false);
    GdkPixbuf *s1 = kv_pixbuf_new_from_9patch(rgb.c_str(), 40, 40, 0);
    GdkPixbuf *s2 = kv_pixbuf_new_from_9patch(rgb.c_str(), 40, 40, 0);
    // 20 x 10 is the size of the file, so this request needs no scaling.
    GdkPixbuf *same = kv_pixbuf_new_from_9patch(rgb.c_str(), 20, 10, 0);
    ASSERT_NE(nullptr, s1);
    ASSERT_NE(nullptr, same);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(40, gdk_pixbuf_get_width(s1));
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(s1));
    EXPECT_EQ(0xff, pixel(s1, 3, 3)[3]);
    // At its own size: the decoded picture itself, not a copy.
    GdkPixbuf *plain = kv_picture_load(rgb.c_str());
    EXPECT_EQ(plain, same);
    g_object_unref(plain);
    for (GdkPixbuf *p : {s1, same}) {
        // The flat colour 0x336699 survives scaling, so one check fits both sizes. pixel() steps
        // by the picture's own channel count and so works with three or four bytes a pixel.
        guchar *px = pixel(p, 3, 3);
        EXPECT_EQ(0x33, px[0]);
        EXPECT_EQ(0x99, px[2]);
    }
    for (GdkPixbuf *p : {s1, s2, same})
        g_object_unref(p);
}

TEST_F(PictureCache, InterfaceDescriptionImagesShareDecodes)
{
    const std::string pic = dir_ / "radio.png";
    write_png(pic, 6, 6, 0x0000ffff);
    std::string doc =
        "<?xml version=\"1.0\"?><glade-interface><widget class=\"GtkWindow\" id=\"w\"><child>"
        "<widget class=\"GtkVBox\" id=\"box\">";
    for (int i = 0; i < 3; i++)
        doc += "<child><widget class=\"GtkImage\" id=\"i" + std::to_string(i) +
               "\"><property name=\"pixbuf\">" + pic + "</property></widget></child>";
    doc += "</widget></child></widget></glade-interface>";
    // Has to come before the interface is built, because libglade loads the images while it
    // creates the widgets in glade_xml_new_from_buffer.
    kv_picture_cache_for_glade();
    unsigned before = kv_picture_cache_decodes();
    GladeXML *xml = glade_xml_new_from_buffer(doc.c_str(), (int)doc.size(), nullptr, nullptr);
    ASSERT_NE(nullptr, xml);
    GdkPixbuf *first = gtk_image_get_pixbuf(GTK_IMAGE(glade_xml_get_widget(xml, "i0")));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(6, gdk_pixbuf_get_width(first));
    // The same pointer in the three widgets, together with a count of before + 1, shows that one
    // decode served them all.
    for (const char *id : {"i1", "i2"})
        EXPECT_EQ(first, gtk_image_get_pixbuf(GTK_IMAGE(glade_xml_get_widget(xml, id))));
    EXPECT_EQ(before + 1, kv_picture_cache_decodes());
    // GTK itself holds a reference to a toplevel window, so releasing the GladeXML would not
    // remove it. The window is destroyed first because finding it by name needs the GladeXML.
    gtk_widget_destroy(glade_xml_get_widget(xml, "w"));
    g_object_unref(xml);
}

TEST_F(PictureCache, HiddenWindowDecodesItsPictureWhenFirstShown)
{
    const std::string bg = dir_ / "bg.png", junk = dir_ / "junk.png", later = dir_ / "later.png";
    write_png(bg, 20, 10, 0x112233ff, false);
    write_png(later, 4, 4, 0x00ff00ff);
    // This file exists but holds no picture, while none.png below does not exist. Both must be
    // refused at the call, while the window is still hidden.
    ASSERT_TRUE(g_file_set_contents(junk.c_str(), "not a picture", -1, nullptr));
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    GtkWidget *scaled = gtk_image_new(), *own = gtk_image_new(), *replaced = gtk_image_new(),
              *broken = gtk_image_new();
    for (GtkWidget *w : {scaled, own, replaced, broken})
        gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    unsigned before = kv_picture_cache_decodes();
    // The last two numbers are the wanted size. 0, 0 in the next call keeps the picture's own
    // size, 20 x 10 here.
    EXPECT_TRUE(kv_image_set_picture_when_shown(window, scaled, bg.c_str(), 40, 30));
    EXPECT_TRUE(kv_image_set_picture_when_shown(window, own, bg.c_str(), 0, 0));
    EXPECT_TRUE(kv_image_set_picture_when_shown(window, replaced, bg.c_str(), 0, 0));
    EXPECT_FALSE(kv_image_set_picture_when_shown(window, broken, junk.c_str(), 0, 0));
    EXPECT_FALSE(
        kv_image_set_picture_when_shown(window, broken, (dir_ / "none.png").c_str(), 0, 0));
    // Hidden: nothing decoded, nothing shown yet.
    EXPECT_EQ(before, kv_picture_cache_decodes());
    EXPECT_NE(GTK_IMAGE_PIXBUF, gtk_image_get_storage_type(GTK_IMAGE(scaled)));
    // A picture set in the meantime is newer and stays.
    GdkPixbuf *newer = kv_picture_load(later.c_str());
    // The request for this widget is still waiting for the window to be shown. Showing the window
    // must not put bg.png over the newer picture.
    gtk_image_set_from_pixbuf(GTK_IMAGE(replaced), newer);

    gtk_widget_show_all(window);
    // gtk_image_get_pixbuf returns a borrowed pointer, so s and o are not released at the end.
    // newer came from a load and is.
    GdkPixbuf *s = gtk_image_get_pixbuf(GTK_IMAGE(scaled));
    GdkPixbuf *o = gtk_image_get_pixbuf(GTK_IMAGE(own));
    ASSERT_NE(nullptr, s);
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(40, gdk_pixbuf_get_width(s));
    EXPECT_EQ(30, gdk_pixbuf_get_height(s));
    EXPECT_EQ(20, gdk_pixbuf_get_width(o));
    // Index 1 is green, the middle byte of the colour 0x112233.
    EXPECT_EQ(0x22, pixel(s, 5, 5)[1]);
    EXPECT_EQ(newer, gtk_image_get_pixbuf(GTK_IMAGE(replaced)));
    EXPECT_NE(GTK_IMAGE_PIXBUF, gtk_image_get_storage_type(GTK_IMAGE(broken)));
    unsigned shown = kv_picture_cache_decodes();
    EXPECT_LT(before + 1, shown);  // later, and bg at least once

    // Shown again: nothing more is loaded; a visible window gets it at once.
    gtk_widget_hide(window);
    gtk_widget_show(window);
    EXPECT_EQ(shown, kv_picture_cache_decodes());
    EXPECT_EQ(s, gtk_image_get_pixbuf(GTK_IMAGE(scaled)));
    GtkWidget *now = gtk_image_new();
    gtk_box_pack_start(GTK_BOX(box), now, FALSE, FALSE, 0);
    // The new image widget itself has not been shown. It is the window's being visible that makes
    // the picture appear during the call.
    EXPECT_TRUE(kv_image_set_picture_when_shown(window, now, bg.c_str(), 40, 30));
    // The first widget still holds the scaled picture, so the same file and size give the same
    // object again.
    EXPECT_EQ(s, gtk_image_get_pixbuf(GTK_IMAGE(now)));
    g_object_unref(newer);
    gtk_widget_destroy(window);
}

}  // namespace

// The generated interface description loaded with libglade under a private
// X server: every id the document defines resolves to a widget of its class.
#include <gtest/gtest.h>

#include <libxml/tree.h>

#include <map>
#include <string>

#include "kv_test_env.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/base/kvxml.h"
#include "kvtask/base/picture_cache.h"
#include "kvtask/base/window_system.h"

namespace {

// id -> class of its last definition (libglade keeps the last one).
void collect(xmlNodePtr n, std::map<std::string, std::string> *ids)
{
    for (; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && !xmlStrcmp(n->name, (const xmlChar *)"widget")) {
            xmlChar *id = xmlGetProp(n, (const xmlChar *)"id");
            xmlChar *cls = xmlGetProp(n, (const xmlChar *)"class");
            (*ids)[(const char *)id] = (const char *)cls;
            xmlFree(id);
            xmlFree(cls);
        }
        collect(n->children, ids);
    }
}

class GladeLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        x_ = new kvtest::PrivateX;
        ASSERT_TRUE(x_->start(1920, 1080));
        int argc = 0;
        ASSERT_TRUE(gtk_init_check(&argc, nullptr));
        glade_init();
    }
    static kvtest::PrivateX *x_;
};

kvtest::PrivateX *GladeLoad::x_ = nullptr;

TEST_F(GladeLoad, EveryIdResolvesToItsClass)
{
    kvtest::TempDir dir;
    std::string path = dir / "kvtask.glade";
    char *names[] = {(char *)"KODI", (char *)"web_News", (char *)"a&b", (char *)"YouTube"};
    char *icons[] = {(char *)"/pics/kodi.png", (char *)"/pics/news.png", (char *)"/pics/x.png",
                     (char *)"/pics/yt.png"};
    ASSERT_EQ(0, generate_glade((char *)path.c_str(), 4, names, icons));

    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, 0);
    ASSERT_NE(nullptr, doc);
    std::map<std::string, std::string> ids;
    collect(xmlDocGetRootElement(doc), &ids);
    xmlFreeDoc(doc);
    EXPECT_GT(ids.size(), 400u);

    GladeXML *xml = kv_glade_load(path.c_str());
    ASSERT_NE(nullptr, xml);
    for (const auto &[id, cls] : ids) {
        GtkWidget *w = glade_xml_get_widget(xml, id.c_str());
        ASSERT_NE(nullptr, w) << id;
        EXPECT_STREQ(cls.c_str(), G_OBJECT_TYPE_NAME(w)) << id;
    }
    // The ids the screens look up by construction.
    for (const char *id :
         {"window_lumbra", "hbox1", "KODI", "web_News_event", "YouTube_alignment", "empty_11",
          "zpak_name_11", "combo_vmAct_chk_value", "chk_power_chk_image", "label_ok_msg_label_str",
          "volStep_20", "screensaver_pic"})
        EXPECT_NE(nullptr, glade_xml_get_widget(xml, id)) << id;
    // A labelled button's HBox and image share their id; the image wins.
    EXPECT_TRUE(GTK_IS_IMAGE(glade_xml_get_widget(xml, "general")));
    EXPECT_TRUE(GTK_IS_HBOX(glade_xml_get_widget(xml, "chk_ip")));
    // Scaled integer properties are read from their text ("350.000").
    gint wr = 0;
    g_object_get(glade_xml_get_widget(xml, "general_btn_label"), "width-request", &wr, nullptr);
    EXPECT_EQ(350, wr);
    EXPECT_EQ(nullptr, glade_xml_get_widget(xml, "a&b"));
    g_object_unref(xml);
}

// The tile rows and placeholders of the grid are decoded only when a page
// shows them; every other image when its window is first shown.
TEST_F(GladeLoad, GridPicturesWaitForTheirPage)
{
    kvtest::TempDir dir;
    const std::string icon = dir / "tile.png", path = dir / "kvtask.glade";
    GdkPixbuf *src = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 6, 4);
    gdk_pixbuf_fill(src, 0xff0000ff);
    ASSERT_TRUE(gdk_pixbuf_save(src, icon.c_str(), "png", nullptr, nullptr));
    g_object_unref(src);
    char *names[] = {(char *)"KODI", (char *)"YouTube"};
    char *icons[] = {(char *)icon.c_str(), (char *)icon.c_str()};
    ASSERT_EQ(0, generate_glade((char *)path.c_str(), 2, names, icons));

    kv_picture_cache_for_glade();
    GladeXML *xml = kv_glade_load(path.c_str());
    ASSERT_NE(nullptr, xml);
    GtkWidget *kodi = glade_xml_get_widget(xml, "KODI");
    GtkWidget *youtube = glade_xml_get_widget(xml, "YouTube");
    EXPECT_STREQ(icon.c_str(), kv_image_deferred_file(kodi));
    EXPECT_NE(GTK_IMAGE_PIXBUF, gtk_image_get_storage_type(GTK_IMAGE(kodi)));
    EXPECT_STREQ(KV_PATH_PLACEHOLDER_ICON,
                 kv_image_deferred_file(glade_xml_get_widget(xml, "empty_3")));
    // (Their files are not on this machine: only the waiting is seen here.)
    const char *const fixed[] = {"powersetting", "forward",   "page_0",
                                 "return",       "volStep_1", "general"};
    for (const char *id : fixed) {
        GtkWidget *image = glade_xml_get_widget(xml, id);
        GtkWidget *window = gtk_widget_get_toplevel(image);
        ASSERT_TRUE(GTK_IS_WINDOW(window)) << id;
        if (!GTK_WIDGET_VISIBLE(window)) {
            EXPECT_NE(nullptr, kv_image_deferred_file(image)) << id << ": its window is hidden";
            gtk_widget_show(window);
        }
        EXPECT_EQ(nullptr, kv_image_deferred_file(image)) << id;
    }

    // The button made on a waiting row has no picture until it is asked for;
    // the two tiles of one picture then share one decode.
    const unsigned loaded = kv_picture_cache_decodes();
    KvWidget *w = kv_image_button_new(xml, "KODI", icon.c_str(), "", "", "", "", "", "", nullptr);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(nullptr, w->ui->image_button.image);
    GdkPixbuf *shown = kv_image_button_load_picture(w);
    ASSERT_NE(nullptr, shown);
    EXPECT_EQ(shown, gtk_image_get_pixbuf(GTK_IMAGE(kodi)));
    EXPECT_EQ(6, gdk_pixbuf_get_width(shown));
    EXPECT_EQ(nullptr, kv_image_deferred_file(kodi));
    EXPECT_EQ(shown, kv_image_button_load_picture(w));
    EXPECT_EQ(shown, kv_image_load_deferred(youtube));
    EXPECT_EQ(loaded + 1, kv_picture_cache_decodes());
    EXPECT_EQ(nullptr, kv_image_load_deferred(youtube));  // nothing left to load
    g_object_unref(xml);
}

TEST_F(GladeLoad, UnwritableFileIsLoadedFromMemory)
{
    char *names[] = {(char *)"KODI"};
    char *icons[] = {(char *)"/pics/kodi.png"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, generate_glade((char *)"/nonexistent-kvtask-dir/kvtask.glade", 1, names, icons));
    testing::internal::GetCapturedStderr();
    GladeXML *xml = kv_glade_load("/nonexistent-kvtask-dir/kvtask.glade");
    ASSERT_NE(nullptr, xml);
    EXPECT_NE(nullptr, glade_xml_get_widget(xml, "KODI_event"));
    g_object_unref(xml);
}

}  // namespace

// The KvWidget layer on widgets loaded from a generated description, under
// a private X server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kv_test_env.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/base/kvxml.h"
#include "kvtask/base/window_system.h"

namespace {

// The colour is packed as red, green, blue, alpha, so 0x00ff00ff is opaque green. The function
// returns void because ASSERT_TRUE can be used just in such functions.
void write_png(const std::string &path, int w, int h, guint32 rgba)
{
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    gdk_pixbuf_fill(pb, rgba);
    ASSERT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(pb);
}

class WidgetLayer : public ::testing::Test {
protected:
    // Runs once for the whole suite, and the order matters: GTK needs the X server's display,
    // glade needs GTK, and the pictures must exist before the description that names them is
    // loaded.
    static void SetUpTestSuite()
    {
        x_ = new kvtest::PrivateX;
        ASSERT_TRUE(x_->start(1280, 720));
        int argc = 0;
        ASSERT_TRUE(gtk_init_check(&argc, nullptr));
        glade_init();
        dir_ = new kvtest::TempDir;
        write_png(*dir_ / "on.png", 8, 8, 0x00ff00ff);
        write_png(*dir_ / "off.png", 8, 8, 0xff0000ff);
        write_png(*dir_ / "tile.png", 20, 10, 0x0000ffff);
        write_png(*dir_ / "wide.png", 100, 50, 0x808080ff);
        std::string glade = *dir_ / "kvtask.glade";
        std::string icon = *dir_ / "tile.png";
        // One tile, "KODI", is generated next to the fixed widgets. Its icon is the 20x10 picture,
        // which is where the width checked in the first test comes from.
        char *names[] = {(char *)"KODI"};
        char *icons[] = {(char *)icon.c_str()};
        ASSERT_EQ(0, generate_glade((char *)glade.c_str(), 1, names, icons));
        xml_ = kv_glade_load(glade.c_str());
        ASSERT_NE(nullptr, xml_);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    // Returns the n-th image among the children, counted from 0, or null if there are fewer. The
    // count goes down just for images, because && skips n-- for other children. Freeing the list
    // leaves the widgets alone.
    static GtkWidget *image_child(GtkWidget *box, int n)
    {
        GList *l = gtk_container_get_children(GTK_CONTAINER(box));
        GtkWidget *found = nullptr;
        for (GList *p = l; p; p = p->next)
            if (GTK_IS_IMAGE(p->data) && n-- == 0) {
                found = GTK_WIDGET(p->data);
                break;
            }
        g_list_free(l);
        return found;
    }
    static kvtest::PrivateX *x_;
    static kvtest::TempDir *dir_;
    static GladeXML *xml_;
};

kvtest::PrivateX *WidgetLayer::x_ = nullptr;
kvtest::TempDir *WidgetLayer::dir_ = nullptr;
GladeXML *WidgetLayer::xml_ = nullptr;

// Does nothing; the tests need just its address, to compare with the stored callback.
void on_click(KvWidget *, int, gpointer) {}

TEST_F(WidgetLayer, ImageButtonCopiesTileStringsAndHoldsItsPicture)
{
    KvWidget *w = kv_image_button_new(xml_, "KODI", "/i/kodi.png", "/e/kodi", "kodi-start", "Media",
                                      "kodi.bin", "/x/kodi", "1", on_click);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(UI_IMAGEBUTTON, w->ui->type);
    EXPECT_TRUE(GTK_IS_IMAGE(w->ui->any.gtk_widget));
    EXPECT_STREQ("KODI", w->name->str);
    EXPECT_STREQ("/e/kodi", w->envi->str);
    EXPECT_STREQ("kodi.bin", w->ctrl->str);
    EXPECT_STREQ("1", w->sort->str);
    EXPECT_EQ(on_click, w->on_click);
    EXPECT_EQ(nullptr, w->w_left);
    ASSERT_NE(nullptr, w->ui->image_button.image);
    EXPECT_EQ(20, gdk_pixbuf_get_width(w->ui->image_button.image));
    // The record holds its own reference: the picture outlives a new one on the widget.
    GdkPixbuf *pb = w->ui->image_button.image;
    // The test's own reference keeps the picture valid while its count is read. Clearing the
    // widget drops one reference, and at least two must remain: this one and the record's.
    g_object_ref(pb);
    guint before = G_OBJECT(pb)->ref_count;
    gtk_image_clear(GTK_IMAGE(w->ui->any.gtk_widget));
    EXPECT_EQ(before - 1, G_OBJECT(pb)->ref_count);
    EXPECT_GE(G_OBJECT(pb)->ref_count, 2u);
    g_object_unref(pb);

    KvWidget *left = kv_image_button_new(xml_, "backward", "", "", "", "", "", "", "", on_click);
    // The first neighbour is the left one and the last is the one below. A null leaves that
    // direction without a neighbour.
    kv_navigate_button_set_directions(w, left, nullptr, nullptr, left);
    EXPECT_EQ(left, w->w_left);
    EXPECT_EQ(nullptr, w->w_top);
    EXPECT_EQ(left, w->w_down);
}

TEST_F(WidgetLayer, MissingTileIsSkippedMissingFixedIdIsFatal)
{
    testing::internal::CaptureStderr();
    // Tiles come from a changeable list, so an unknown one gives null and a message with its name,
    // and the caller can go on.
    EXPECT_EQ(nullptr, kv_image_button_new(xml_, "NotATile", "", "", "", "", "", "", "", on_click));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("NotATile"));
    // A description holding nothing but a window, so that the fixed id "forward" is missing from
    // it. The death tests run their call in a child process, which lets the abort be checked
    // without ending the suite.
    static const char bare[] =
        "<glade-interface><widget class=\"GtkWindow\" id=\"w\"/></glade-interface>";
    GladeXML *empty = glade_xml_new_from_buffer(bare, (int)strlen(bare), nullptr, nullptr);
    ASSERT_NE(nullptr, empty);
    EXPECT_DEATH(kv_image_button_new(empty, "forward", "", "", "", "", "", "", "", on_click),
                 "gtk_widget != NULL");
    EXPECT_DEATH(kv_togglebutton_new(xml_, "chk_nothing", nullptr, nullptr, on_click),
                 "gtk_widget != NULL");
    EXPECT_DEATH(kv_combobox_new(xml_, "combo_nothing", on_click), "gtk_widget != NULL");
}

TEST_F(WidgetLayer, ToggleShowsOnAndOffPictures)
{
    std::string on = *dir_ / "on.png", off = *dir_ / "off.png";
    KvWidget *t = kv_togglebutton_new(xml_, "chk_ip", on.c_str(), off.c_str(), on_click);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(UI_TOGGLEBUTTON, t->ui->type);
    EXPECT_FALSE(t->ui->toggle_button.status);
    GtkWidget *img = image_child(t->ui->any.gtk_widget, 0);
    ASSERT_NE(nullptr, img);
    // The return value is the state before the call: FALSE here, then TRUE from the call that
    // switches it off. The widget shows the very pixbuf held in the record, so comparing pointers
    // is enough.
    EXPECT_FALSE(kv_togglebutton_check(t, TRUE));
    EXPECT_EQ(t->ui->toggle_button.image_on, gtk_image_get_pixbuf(GTK_IMAGE(img)));
    EXPECT_TRUE(kv_togglebutton_check(t, FALSE));
    EXPECT_EQ(t->ui->toggle_button.image_off, gtk_image_get_pixbuf(GTK_IMAGE(img)));
    EXPECT_FALSE(kv_togglebutton_check(t, 5));
    EXPECT_EQ(5, t->ui->toggle_button.status);  // stored as given

    // A picture that cannot be loaded clears the image.
    KvWidget *bad =
        kv_togglebutton_new(xml_, "chk_power", "/nonexistent.png", off.c_str(), on_click);
    EXPECT_EQ(nullptr, bad->ui->toggle_button.image_on);
    kv_togglebutton_check(bad, TRUE);
    EXPECT_EQ(GTK_IMAGE_EMPTY,
              gtk_image_get_storage_type(GTK_IMAGE(image_child(bad->ui->any.gtk_widget, 0))));

    // Lenient on NULL and other kinds.
    KvWidget *combo = kv_combobox_new(xml_, "combo_wait", on_click);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(kv_togglebutton_check(combo, TRUE));
    EXPECT_FALSE(kv_togglebutton_check(nullptr, TRUE));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("kv_togglebutton_check: not a togglebutton\n"));
    EXPECT_NE(std::string::npos, err.find("kv_togglebutton_check: null KvWidget\n"));
    // The refused call must not have written its status into the combo box's record.
    EXPECT_EQ(0, combo->ui->combobox.focus);
}

TEST_F(WidgetLayer, ComboBoxArrowsAndSelection)
{
    KvWidget *c = kv_combobox_new(xml_, "combo_res", on_click);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(UI_COMBOXBOX, c->ui->type);
    // -1 means that nothing is selected yet, and the value label is empty to match.
    EXPECT_EQ(-1, c->ui->combobox.index);
    EXPECT_EQ(0, c->ui->combobox.focus);
    EXPECT_FALSE(kv_combo_focus_now(c));
    GtkWidget *value = glade_xml_get_widget(xml_, "combo_res_chk_value");
    EXPECT_STREQ("", gtk_label_get_text(GTK_LABEL(value)));

    kv_combobox_focus_switch(c);
    EXPECT_TRUE(kv_combo_focus_now(c));
    kv_combobox_focus_switch(c);
    EXPECT_FALSE(kv_combo_focus_now(c));

    kv_combobox_add_item(c, "1920x1080");
    kv_combobox_add_item(c, "Rock & <Roll>");
    // With two items the valid indexes are 0 and 1, so -1 and 2 are ignored and both the selection
    // and the label stay as they were.
    kv_combobox_select(c, -1);
    kv_combobox_select(c, 2);
    EXPECT_EQ(-1, c->ui->combobox.index);
    EXPECT_STREQ("", gtk_label_get_text(GTK_LABEL(value)));
    kv_combobox_select(c, 1);
    EXPECT_EQ(1, c->ui->combobox.index);
    EXPECT_STREQ("Rock & <Roll>", gtk_label_get_text(GTK_LABEL(value)));
    // The plain text is what the user sees, and the label is the markup behind it, where & and <
    // must be escaped or Pango would reject the string. The size follows the 1280 wide screen: 26
    // * 1280 / 1920 = 17.33.
    EXPECT_STREQ("<span font_desc=\"Arial 17.333334px\" foreground=\"#EEEEEE\">Rock &amp; "
                 "&lt;Roll&gt;</span>",
                 gtk_label_get_label(GTK_LABEL(value)));
    // Adding an item leaves the selection where it is; the new one goes to the end of the array.
    kv_combobox_add_item(c, "later");
    EXPECT_EQ(1, c->ui->combobox.index);
    EXPECT_EQ(3u, c->ui->combobox.array->len);
    EXPECT_STREQ("later", g_array_index(c->ui->combobox.array, GString *, 2)->str);

    // Hiding the arrows of a new box leaves focus 1 and no pictures.
    KvWidget *vm = kv_combobox_new(xml_, "combo_vmSt", on_click);
    // Focus 1 looks like the focused state although no arrows are shown, so the next switch goes
    // to 0 and brings the pictures back.
    kv_combobox_hide_switch(vm);
    EXPECT_EQ(1, vm->ui->combobox.focus);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(GTK_IMAGE_EMPTY,
                  gtk_image_get_storage_type(GTK_IMAGE(image_child(vm->ui->any.gtk_widget, i))));
    kv_combobox_focus_switch(vm);
    EXPECT_EQ(0, vm->ui->combobox.focus);
    EXPECT_NE(GTK_IMAGE_EMPTY,
              gtk_image_get_storage_type(GTK_IMAGE(image_child(vm->ui->any.gtk_widget, 0))));

    testing::internal::CaptureStderr();
    kv_combobox_focus_switch(nullptr);
    KvWidget *t = kv_togglebutton_new(xml_, "chk_timer", nullptr, nullptr, on_click);
    kv_combobox_hide_switch(t);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("kv_combobox_focus_switch: null KvWidget\n"));
    EXPECT_NE(std::string::npos, err.find("kv_combobox_hide_switch: not a combobox\n"));
    // The arrow functions just print a message on null or a wrong kind, while selecting and adding
    // items abort.
    EXPECT_DEATH(kv_combobox_select(t, 0), "UI_COMBOXBOX");
    EXPECT_DEATH(kv_combobox_add_item(nullptr, "x"), "w != NULL");
}

std::string value_markup(const char *text, int w)
{
    // The markup is allocated by GLib and owned by the caller, so it is copied before g_free().
    gchar *m = kv_combobox_value_markup(text, w);
    std::string s = m;
    g_free(m);
    return s;
}

TEST(WidgetMarkup, ValueLabelSizeFollowsTheScreen)
{
    // The font is 26 pixels at a width of 1920 and scales with the screen, but widths below 640
    // count as 640: for 600 the result is 26 * 640 / 1920 = 8.67 and not 8.13.
    EXPECT_EQ("<span font_desc=\"Arial 26.000000px\" foreground=\"#EEEEEE\">HDMI</span>",
              value_markup("HDMI", 1920));
    EXPECT_EQ("<span font_desc=\"Arial 8.666667px\" foreground=\"#EEEEEE\">a&amp;b</span>",
              value_markup("a&b", 600));
}

TEST_F(WidgetLayer, PictureLoaderStretches)
{
    // The 100x50 source is stretched to a square, so its proportions are not kept.
    GdkPixbuf *pb = kv_pixbuf_new_from_9patch((*dir_ / "wide.png").c_str(), 300, 300, 0);
    ASSERT_NE(nullptr, pb);
    EXPECT_EQ(300, gdk_pixbuf_get_width(pb));
    EXPECT_EQ(300, gdk_pixbuf_get_height(pb));
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pb));
    // Points at row 150, column 150, the middle of the picture. Rows may be padded, so the step
    // between them is the rowstride, and a pixel takes 4 bytes because of the alpha channel
    // checked above.
    guchar *px = gdk_pixbuf_get_pixels(pb) + 150 * gdk_pixbuf_get_rowstride(pb) + 150 * 4;
    EXPECT_EQ(0x80, px[0]);
    EXPECT_EQ(0xff, px[3]);
    g_object_unref(pb);
    // A file that cannot be read and a width of 0 both give null, so callers have to check the
    // result.
    EXPECT_EQ(nullptr, kv_pixbuf_new_from_9patch("/nonexistent.png", 10, 10, 0));
    EXPECT_EQ(nullptr, kv_pixbuf_new_from_9patch((*dir_ / "wide.png").c_str(), 0, 10, 0));
}

}  // namespace

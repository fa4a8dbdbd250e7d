// Widget layer: constructors of the KvWidget records, the on/off toggle,
// the choice box with its two arrows, the navigation links and the picture
// loader.  Everything runs on the GTK main thread.
#include "kvtask/base/window_system.h"

#include <cstdio>
#include <string>

#include "kvtask/base/kvxml.h"
#include "kvtask/base/picture_cache.h"
#include "kvtask/base/picture_rescale.h"

// Ends the process like a failed assertion (kept in every build type).  The
// message is the condition in the words the launcher has always printed for
// it (a null check reads "... != NULL").
#define KV_FATAL_CHECK(expr, text)                                                                 \
    do {                                                                                           \
        if (!(expr))                                                                               \
            g_assertion_message_expr(G_LOG_DOMAIN, __FILE__, __LINE__, G_STRFUNC, text);           \
    } while (0)

// Font size of a choice box's value label, designed for 1920 wide.
static const float KV_COMBO_FONT = 26.0f;
// The font grows linearly with the width: 1280 gives 1280 * 26 / 1920, about 17.33 px, and 1920
// gives 26 px.
static const float KV_COMBO_DESIGN_W = 1920.0f;
// At this width the linear rule gives 640 * 26 / 1920, about 8.67 px, the same as the fixed 26 / 3
// used below it, so the size does not jump at the limit.
static const int KV_NARROW_W = 640;

// A NULL name counts as not required, so kv_image_button_new skips such a tile instead of ending
// the process.
gboolean kv_widget_id_required(const gchar *name)
{
    return name && kv_glade_is_fixed_id(name) ? TRUE : FALSE;
}

// NULL becomes an empty GString, so a field filled through here can be read without a NULL check.
// Toggle buttons and choice boxes fill only the name this way; their other strings stay NULL.
static GString *kv_gstring(const gchar *s)
{
    return g_string_new(s ? s : "");
}

// Both blocks are zeroed, so neighbours, callbacks and strings start as NULL. KvUiWidget is a
// union whose structs all begin with type and gtk_widget; that shared start is what lets callers
// read ui->type and ui->any.gtk_widget before they know the kind. A new kind must keep these two
// members first.
static KvWidget *kv_widget_alloc(int type)
{
    KvWidget *r = g_new0(KvWidget, 1);
    r->ui = g_new0(KvUiWidget, 1);
    r->ui->type = type;
    return r;
}

KvWidget *kv_image_button_new(GladeXML *xml, const gchar *widget_name, const gchar *widget_icon,
                              const gchar *widget_envi, const gchar *widget_exec,
                              const gchar *widget_desc, const gchar *widget_ctrl,
                              const gchar *widget_exit, const gchar *widget_sort,
                              OnClickCallback onclick)
{
    KvWidget *r = kv_widget_alloc(UI_IMAGEBUTTON);
    r->ui->any.gtk_widget = widget_name ? glade_xml_get_widget(xml, widget_name) : nullptr;
    // This test has to come before the fatal check: a missing tile row costs one tile, while a
    // missing fixed row ends the process.
    if (!r->ui->any.gtk_widget && !kv_widget_id_required(widget_name)) {
        // A tile whose row is not in the description: skip that tile only.
        fprintf(stderr, "[KVWIDGET] no widget \"%s\" in the interface description; tile skipped\n",
                widget_name ? widget_name : "(null)");
        // Only the two blocks of kv_widget_alloc exist at this point. Anything allocated above
        // this branch later on must be released here too.
        g_free(r->ui);
        g_free(r);
        return nullptr;
    }
    KV_FATAL_CHECK(r->ui->any.gtk_widget != nullptr, "r->ui->any.gtk_widget != NULL");
    GtkWidget *w = r->ui->any.gtk_widget;
    // The pixbuf getter is only meant for images that hold a pixbuf. For any other storage the
    // picture stays NULL, and kv_image_button_load_picture tries again when it is needed.
    if (GTK_IS_IMAGE(w) && gtk_image_get_storage_type(GTK_IMAGE(w)) == GTK_IMAGE_PIXBUF) {
        GdkPixbuf *pb = gtk_image_get_pixbuf(GTK_IMAGE(w));
        // The getter lends its pixbuf, so the record takes its own reference and keeps the picture
        // even after the GtkImage is given another one.
        r->ui->image_button.image = pb ? GDK_PIXBUF(g_object_ref(pb)) : nullptr;
    }
    r->name = kv_gstring(widget_name);
    r->icon = kv_gstring(widget_icon);
    r->envi = kv_gstring(widget_envi);
    r->exec = kv_gstring(widget_exec);
    r->desc = kv_gstring(widget_desc);
    r->ctrl = kv_gstring(widget_ctrl);
    r->exit = kv_gstring(widget_exit);
    r->sort = kv_gstring(widget_sort);
    r->on_click = onclick;
    return r;
}

// Both pictures are loaded here, so kv_togglebutton_check only has to swap pixbufs. The status
// starts as FALSE but nothing is drawn: the row keeps its present look until the first
// kv_togglebutton_check.
KvWidget *kv_togglebutton_new(GladeXML *xml, const gchar *widget, const gchar *on_image,
                              const gchar *off_image, OnClickCallback onclick)
{
    KvWidget *r = kv_widget_alloc(UI_TOGGLEBUTTON);
    r->ui->any.gtk_widget = widget ? glade_xml_get_widget(xml, widget) : nullptr;
    KV_FATAL_CHECK(r->ui->any.gtk_widget != nullptr, "r->ui->any.gtk_widget != NULL");
    r->ui->toggle_button.image_on = on_image ? kv_picture_load(on_image) : nullptr;
    r->ui->toggle_button.image_off = off_image ? kv_picture_load(off_image) : nullptr;
    r->ui->toggle_button.status = FALSE;
    r->name = kv_gstring(widget);
    r->on_click = onclick;
    return r;
}

KvWidget *kv_combobox_new(GladeXML *xml, const gchar *widget, OnClickCallback onclick)
{
    KvWidget *r = kv_widget_alloc(UI_COMBOXBOX);
    // The array holds pointers, not texts; kv_combobox_add_item allocates each GString it stores.
    r->ui->combobox.array = g_array_new(FALSE, TRUE, sizeof(GString *));
    r->ui->any.gtk_widget = widget ? glade_xml_get_widget(xml, widget) : nullptr;
    KV_FATAL_CHECK(r->ui->any.gtk_widget != nullptr, "r->ui->any.gtk_widget != NULL");
    r->ui->combobox.index = -1;
    // One step before the left arrow, so that the focus switch at the end of this function lands
    // on 0 and draws the left arrow highlighted.
    r->ui->combobox.focus = -1;
    r->name = kv_gstring(widget);
    r->on_click = onclick;
    // Must follow the assignment of gtk_widget and focus, because it looks up the arrows in the
    // row and advances the focus.
    kv_combobox_focus_switch(r);
    return r;
}

void kv_image_button_set_picture(KvWidget *w, GdkPixbuf *pb)
{
    if (!w || !w->ui || w->ui->type != UI_IMAGEBUTTON)
        return;
    GtkWidget *image = w->ui->any.gtk_widget;
    if (image && GTK_IS_IMAGE(image)) {
        if (pb)
            gtk_image_set_from_pixbuf(GTK_IMAGE(image), pb);
        else
            gtk_image_clear(GTK_IMAGE(image));
    }
    // The new picture is referenced before the old one is released, so passing the pixbuf the
    // button already holds cannot destroy it in between. The caller keeps its own reference.
    if (pb)
        g_object_ref(pb);
    if (w->ui->image_button.image)
        g_object_unref(w->ui->image_button.image);
    w->ui->image_button.image = pb;
}

// The result is borrowed from the record: a caller that needs it beyond the next
// kv_image_button_set_picture must take a reference. A found picture is kept, so later calls
// return it at once; after a failure the next call tries again.
GdkPixbuf *kv_image_button_load_picture(KvWidget *w)
{
    if (!w || !w->ui || w->ui->type != UI_IMAGEBUTTON)
        return nullptr;
    GtkWidget *image = w->ui->any.gtk_widget;
    if (!w->ui->image_button.image && GTK_IS_IMAGE(image)) {
        // Its window may have decoded it since the button was made.
        GdkPixbuf *pb = gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_PIXBUF
                            ? gtk_image_get_pixbuf(GTK_IMAGE(image))
                            : kv_image_load_deferred(image);
        if (pb)
            w->ui->image_button.image = GDK_PIXBUF(g_object_ref(pb));
    }
    return w->ui->image_button.image;
}

// Replaces all four links at once, so a NULL argument clears that direction. Links are one-way:
// the neighbour's link back needs its own call.
void kv_navigate_button_set_directions(KvWidget *self, KvWidget *left, KvWidget *top,
                                       KvWidget *right, KvWidget *down)
{
    if (!self)
        return;
    self->w_left = left;
    self->w_top = top;
    self->w_right = right;
    self->w_down = down;
}

// The n-th (from 0) child of a container that is of class `type`, or NULL.
static GtkWidget *kv_nth_child_of(GtkWidget *w, GType type, int n)
{
    if (!w || !GTK_IS_CONTAINER(w))
        return nullptr;
    // The returned list belongs to the caller but the widgets in it do not, hence only the list is
    // freed.
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget *found = nullptr;
    for (GList *l = children; l; l = l->next) {
        // The counter drops only on a child of the right class, because && stops before n-- for
        // the others. With n = 1 and the children image, label, image, the first image lowers n to
        // 0, the label is passed over and the last image is returned.
        if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && n-- == 0) {
            found = GTK_WIDGET(l->data);
            break;
        }
    }
    g_list_free(children);
    return found;
}

// Shows a picture file in an image like gtk_image_set_from_file (the
// broken-picture icon when it cannot be loaded), decoding it once.
static void kv_image_set_picture(GtkWidget *image, const char *file)
{
    GdkPixbuf *pb = kv_picture_load(file);
    if (pb) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(image), pb);
        // The GtkImage holds its own reference by now, so the one from the load is given back.
        g_object_unref(pb);
    } else {
        gtk_image_set_from_file(GTK_IMAGE(image), file);
    }
}

// Counts direct children with the same class test as kv_nth_child_of, so every index below the
// result finds a child there as long as the row is unchanged.
static int kv_count_children_of(GtkWidget *w, GType type)
{
    if (!w || !GTK_IS_CONTAINER(w))
        return 0;
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    int n = 0;
    for (GList *l = children; l; l = l->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type))
            n++;
    g_list_free(children);
    return n;
}

// FALSE is returned both for a previous status of off and for a rejected widget; only the message
// on standard error tells them apart.
gboolean kv_togglebutton_check(KvWidget *w, gboolean b)
{
    if (!w || !w->ui) {
        fprintf(stderr, "%s: null KvWidget\n", __func__);
        return FALSE;
    }
    if (w->ui->type != UI_TOGGLEBUTTON) {
        fprintf(stderr, "%s: not a togglebutton\n", __func__);
        return FALSE;
    }
    GtkWidget *gw = w->ui->any.gtk_widget;
    GtkWidget *image = nullptr;
    // The widget may be a row, whose first image child shows the state, or the image itself. With
    // neither, the status is still stored and nothing is drawn.
    if (GTK_IS_CONTAINER(gw))
        image = kv_nth_child_of(gw, GTK_TYPE_IMAGE, 0);
    else if (GTK_IS_IMAGE(gw))
        image = gw;
    if (image) {
        GdkPixbuf *pb = b ? w->ui->toggle_button.image_on : w->ui->toggle_button.image_off;
        if (pb)
            gtk_image_set_from_pixbuf(GTK_IMAGE(image), pb);
        else
            gtk_image_clear(GTK_IMAGE(image));
    }
    gboolean old = w->ui->toggle_button.status;
    w->ui->toggle_button.status = b;
    return old;
}

// Lenient kind check of the arrow operations; prints on standard error.
static bool kv_combo_ok(KvWidget *w, const char *fn)
{
    if (!w || !w->ui) {
        fprintf(stderr, "%s: null KvWidget\n", fn);
        return false;
    }
    if (w->ui->type != UI_COMBOXBOX) {
        fprintf(stderr, "%s: not a combobox\n", fn);
        return false;
    }
    return true;
}

// Steps the highlight between the two arrows: -1 becomes 0, 0 becomes 1, and 1 becomes 0 again.
static void kv_combo_next_focus(KvWidget *w)
{
    int f = w->ui->combobox.focus + 1;
    w->ui->combobox.focus = f == 1 ? 1 : 0;
}

void kv_combobox_focus_switch(KvWidget *w)
{
    if (!kv_combo_ok(w, __func__))
        return;
    kv_combo_next_focus(w);
    int focus = w->ui->combobox.focus;
    // Arrows are found by their place among the row's images, first left and then right; labels
    // between them do not count. Reordering the images in the interface description would swap
    // them.
    GtkWidget *left = kv_nth_child_of(w->ui->any.gtk_widget, GTK_TYPE_IMAGE, 0);
    GtkWidget *right = kv_nth_child_of(w->ui->any.gtk_widget, GTK_TYPE_IMAGE, 1);
    if (left)
        kv_image_set_picture(left, focus == 0 ? KV_ARROW_LEFT_FOCUS : KV_ARROW_LEFT_NORMAL);
    if (right)
        kv_image_set_picture(right, focus == 1 ? KV_ARROW_RIGHT_FOCUS : KV_ARROW_RIGHT_NORMAL);
}

// Tells whether the right arrow is the highlighted one. A row with fewer than two images gives
// FALSE whatever its stored focus.
int kv_combo_focus_now(KvWidget *w)
{
    if (!w || !w->ui)
        return FALSE;
    return kv_count_children_of(w->ui->any.gtk_widget, GTK_TYPE_IMAGE) >= 2 &&
                   w->ui->combobox.focus == 1
               ? TRUE
               : FALSE;
}

// Hiding also steps the focus, which the next kv_combobox_focus_switch undoes: from 1, hiding
// stores 0 and the switch returns to 1, so the arrows come back with the same one highlighted.
void kv_combobox_hide_switch(KvWidget *w)
{
    if (!kv_combo_ok(w, __func__))
        return;
    kv_combo_next_focus(w);
    int n = kv_count_children_of(w->ui->any.gtk_widget, GTK_TYPE_IMAGE);
    // Clearing empties an image but leaves it in the row, so the count and the indexes hold
    // through the loop.
    for (int i = 0; i < n; i++)
        gtk_image_clear(GTK_IMAGE(kv_nth_child_of(w->ui->any.gtk_widget, GTK_TYPE_IMAGE, i)));
}

// Items are numbered from 0 in the order they are added, and that number is what
// kv_combobox_select takes. Adding neither selects the item nor changes the label.
void kv_combobox_add_item(KvWidget *w, const char *str)
{
    KV_FATAL_CHECK(w != nullptr, "w != NULL");
    KV_FATAL_CHECK(w->ui->type == UI_COMBOXBOX, "w->ui->type == UI_COMBOXBOX");
    GString *item = g_string_new(str ? str : "");
    g_array_append_val(w->ui->combobox.array, item);
}

// The caller frees the result with g_free.
gchar *kv_combobox_value_markup(const char *text, int screen_w)
{
    double size = screen_w >= KV_NARROW_W
                      ? (double)((float)screen_w * KV_COMBO_FONT / KV_COMBO_DESIGN_W)
                      : 26.0 / 3.0;
    char num[G_ASCII_DTOSTR_BUF_SIZE];
    // Writes a decimal point in every locale; a plain printf could write a comma, which would
    // garble the font description.
    g_ascii_formatd(num, sizeof num, "%f", size);
    gchar *escaped = g_markup_escape_text(text ? text : "", -1);
    gchar *markup = g_strdup_printf(
        "<span font_desc=\"Arial %spx\" foreground=\"#EEEEEE\">%s</span>", num, escaped);
    g_free(escaped);
    return markup;
}

void kv_combobox_select(KvWidget *w, int index)
{
    KV_FATAL_CHECK(w != nullptr, "w != NULL");
    KV_FATAL_CHECK(w->ui->type == UI_COMBOXBOX, "w->ui->type == UI_COMBOXBOX");
    GArray *items = w->ui->combobox.array;
    // An index out of range, -1 and an empty list included, leaves the selection and the label as
    // they were. The negative test comes first because the cast would turn -1 into a huge number.
    if (index < 0 || (guint)index >= items->len)
        return;
    // Stored before the label is looked up, so the selection counts even when the row has no
    // second label to show it.
    w->ui->combobox.index = index;
    // The value is shown in the second label of the row; the first is left alone.
    GtkWidget *label = kv_nth_child_of(w->ui->any.gtk_widget, GTK_TYPE_LABEL, 1);
    if (!label)
        return;
    GString *item = g_array_index(items, GString *, index);
    gchar *markup =
        kv_combobox_value_markup(item->str, gdk_screen_get_width(gdk_screen_get_default()));
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
}

GdkPixbuf *kv_pixbuf_new_from_9patch(const gchar *filename, gint width, gint height,
                                     gint /*corner_size: no caller stretches a border*/)
{
    if (!filename || width <= 0 || height <= 0)
        return nullptr;
    return kv_picture_load_scaled(filename, width, height);
}

namespace {

// A picture waiting for its window's first show. The signal connection owns it and frees it
// through picture_when_shown_free.
struct PictureWhenShown {
    GtkWidget *image;  // referenced
    std::string file;
    int w, h;
    gulong handler;
};

// Runs when the handler is disconnected, and also when the window is destroyed without having been
// shown, so the record and its image reference are released either way.
void picture_when_shown_free(gpointer data, GClosure *)
{
    PictureWhenShown *p = static_cast<PictureWhenShown *>(data);
    g_object_unref(p->image);
    delete p;
}

void picture_when_shown_set(GtkWidget *image, const std::string &file, int w, int h)
{
    // Testing the width alone is enough: kv_image_set_picture_when_shown lets through only two
    // positive sizes or two zeros.
    GdkPixbuf *pb =
        w > 0 ? kv_picture_load_scaled(file.c_str(), w, h) : kv_picture_load(file.c_str());
    if (!pb)
        return;
    if (GTK_IS_IMAGE(image))
        gtk_image_set_from_pixbuf(GTK_IMAGE(image), pb);
    g_object_unref(pb);
}

void on_picture_window_shown(GtkWidget *window, gpointer data)
{
    PictureWhenShown *p = static_cast<PictureWhenShown *>(data);
    // A picture set since then is newer than this one: it stays.
    if (!GTK_IS_IMAGE(p->image) ||
        gtk_image_get_storage_type(GTK_IMAGE(p->image)) != GTK_IMAGE_PIXBUF)
        picture_when_shown_set(p->image, p->file, p->w, p->h);
    // Makes the handler run once, so a later hide and show does not decode again. It has to stay
    // the last statement, since p is gone afterwards.
    g_signal_handler_disconnect(window, p->handler);  // frees p
}

}  // namespace

gboolean kv_image_set_picture_when_shown(GtkWidget *window, GtkWidget *image, const gchar *filename,
                                         gint width, gint height)
{
    // Both sizes or neither: 300 x 200 and 0 x 0 pass, 300 x 0 is refused.
    if (!filename || width < 0 || height < 0 || (width > 0) != (height > 0))
        return FALSE;
    int file_w = 0, file_h = 0;
    if (!kv_picture_file_size(filename, &file_w, &file_h))
        return FALSE;
    // Checked after the file, so the result tells whether the picture is usable even when there is
    // no image to put it in.
    if (!image || !GTK_IS_IMAGE(image))
        return TRUE;
    // The window is sized from its first map on, before the pixels exist.
    gtk_widget_set_size_request(image, width > 0 ? width : file_w, width > 0 ? height : file_h);
    // A window that is already visible will not announce its first show any more, and without a
    // window there is nothing to wait for, so the picture is set now.
    if (!window || GTK_WIDGET_VISIBLE(window)) {
        picture_when_shown_set(image, filename, width, height);
        return TRUE;
    }
    PictureWhenShown *p =
        new PictureWhenShown{GTK_WIDGET(g_object_ref(image)), filename, width, height, 0};
    // The handler id is known only after connecting, so it is filled in here;
    // on_picture_window_shown needs it to disconnect itself.
    p->handler = g_signal_connect_data(window, "show", G_CALLBACK(on_picture_window_shown), p,
                                       picture_when_shown_free, (GConnectFlags)0);
    return TRUE;
}

// ------------------------------------------------------------ picture folder
std::string layout_picture(const char *file)
{
    // The folder constant already ends in a slash, so file is a name without a leading one.
    return std::string(KV_PICTURE_FOLDER) + file;
}

void layout_set_picture(GtkWidget *image, const char *file)
{
    if (!image || !GTK_IS_IMAGE(image))
        return;
    // The temporary path string lives until the end of this statement, which covers the whole
    // load.
    GdkPixbuf *pb = kv_picture_load(layout_picture(file).c_str());
    if (pb) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(image), pb);
        g_object_unref(pb);
    } else {
        gtk_image_clear(GTK_IMAGE(image));
    }
}

bool layout_picture_size(const std::string &path, int *w, int *h)
{
    *w = *h = 0;
    return kv_picture_file_size(path.c_str(), w, h);
}

// Widget layer of the launcher screens: one KvWidget record per widget that
// the remote control can focus and activate (tiles, arrows, page dots,
// filter tabs, buttons, volume steps, settings rows).  The records wrap the
// GTK widgets that libglade builds from kvtask.glade, carry the four
// arrow-key neighbours, the tile strings and the activation callback.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>
#include <glade/glade.h>

#include <string>

#include "common/kv_paths.h"

// Folder of the launcher's pictures.
#define KV_PICTURE_FOLDER KV_PATH_LAUNCHER_PICTURES "/"

// Arrow pictures of the choice boxes.
#define KV_ARROW_LEFT_FOCUS   KV_PICTURE_FOLDER "lumbra_arrow_left_high_focus.png"
#define KV_ARROW_LEFT_NORMAL  KV_PICTURE_FOLDER "lumbra_arrow_left_nomal.png"
#define KV_ARROW_RIGHT_FOCUS  KV_PICTURE_FOLDER "lumbra_arrow_right_high_docus.png"
#define KV_ARROW_RIGHT_NORMAL KV_PICTURE_FOLDER "lumbra_arrow_right_nomal.png"

// On/off pictures the settings panel gives its check items.
#define KV_RADIO_CHECK KV_PICTURE_FOLDER "lumbra_radio_check.png"
#define KV_RADIO_NON   KV_PICTURE_FOLDER "lumbra_radio_non.png"

enum UI_COMPONENTS {
    UI_TOGGLEBUTTON = 0,
    UI_CHECKBOX = 1,
    UI_IMAGEBUTTON = 2,
    UI_TEXTBUTTON = 3,
    UI_COMBOXBOX = 4,
};

struct KvWidget;
struct KvTask;

// GDK key values the widgets' callbacks and the input handlers act on.
enum {
    KV_KEY_RETURN = 0xff0d,
    KV_KEY_ESCAPE = 0xff1b,
    KV_KEY_LEFT = 0xff51,
    KV_KEY_UP = 0xff52,
    KV_KEY_RIGHT = 0xff53,
    KV_KEY_DOWN = 0xff54,
    KV_KEY_VOLUME_DOWN = 0x62,  // b
    KV_KEY_MUTE = 0x6d,         // m
    KV_KEY_VOLUME_UP = 0x6e,    // n
    KV_KEY_QUIT = 0x71,         // q
};

// key: GDK key value of the activating key (a mouse click comes as Return);
// data: always NULL.
typedef void (*OnClickCallback)(KvWidget *self, int key, gpointer data);
// What the widget's screen does when the remote's focus arrives on it (move
// a focus picture, build a page, apply a volume step); run once per focus
// change by kvtask_focus_set.  Drawing stays in the expose handlers.
typedef void (*OnFocusCallback)(KvTask *task, KvWidget *self);

typedef struct {
    int type;
    GtkWidget *gtk_widget;
} KvUiAny;

typedef struct {
    int type;
    GtkWidget *gtk_widget;
    GdkPixbuf *image_on;   // owned; NULL when the file could not be loaded
    GdkPixbuf *image_off;  // owned; NULL when the file could not be loaded
    gboolean status;
} KvToggleButton;

typedef struct {
    int type;
    GtkWidget *gtk_widget;
    GdkPixbuf *image;  // the picture the GtkImage showed at creation (referenced)
} KvImageButton;

typedef struct {
    int type;
    GtkWidget *gtk_widget;  // the row's HBox
    GArray *array;          // items, each a GString*
    int index;              // selected item, -1 when none
    int focus;              // highlighted arrow: 0 left, 1 right
} KvComboBox;

typedef union {
    int type;
    KvUiAny any;
    KvToggleButton toggle_button;
    KvImageButton image_button;
    KvComboBox combobox;
} KvUiWidget;

struct KvWidget {
    KvUiWidget *ui;
    KvWidget *w_left;
    KvWidget *w_top;
    KvWidget *w_right;
    KvWidget *w_down;
    GString *name;
    GString *icon;
    GString *envi;
    GString *exec;
    GString *desc;
    GString *ctrl;
    GString *exit;
    GString *sort;
    OnClickCallback on_click;
    OnFocusCallback on_focus;  // NULL: nothing to do on arrival
};

// Constructors.  The record lives as long as the process.  A widget id the
// tree does not hold ends the process, except for kv_image_button_new, which
// returns NULL for an id that kv_widget_id_required() does not name (a tile
// row): the caller skips that tile.
KvWidget *kv_image_button_new(GladeXML *xml, const gchar *widget_name, const gchar *widget_icon,
                              const gchar *widget_envi, const gchar *widget_exec,
                              const gchar *widget_desc, const gchar *widget_ctrl,
                              const gchar *widget_exit, const gchar *widget_sort,
                              OnClickCallback onclick);
KvWidget *kv_togglebutton_new(GladeXML *xml, const gchar *widget, const gchar *on_image,
                              const gchar *off_image, OnClickCallback onclick);
KvWidget *kv_combobox_new(GladeXML *xml, const gchar *widget, OnClickCallback onclick);

// TRUE for the ids of the fixed rows of the interface description (buttons,
// arrows, page dots, filter tabs, placeholders, power and volume rows,
// settings rows); FALSE for tile ids.
gboolean kv_widget_id_required(const gchar *name);

// Makes `pb` (or nothing, with NULL) the picture an image button shows and
// draws; its image requests the picture's size.
void kv_image_button_set_picture(KvWidget *w, GdkPixbuf *pb);
// The picture an image button draws, decoded first when its row's picture
// waits to be shown (kv_glade_picture_on_demand, kvxml.h).  NULL when the
// button has none.
GdkPixbuf *kv_image_button_load_picture(KvWidget *w);

void kv_navigate_button_set_directions(KvWidget *self, KvWidget *left, KvWidget *top,
                                       KvWidget *right, KvWidget *down);

// Shows image_on (b != 0) or image_off; stores b; returns the previous status.
gboolean kv_togglebutton_check(KvWidget *w, gboolean b);

void kv_combobox_add_item(KvWidget *w, const char *str);
void kv_combobox_select(KvWidget *w, int index);
void kv_combobox_focus_switch(KvWidget *w);
int kv_combo_focus_now(KvWidget *w);
void kv_combobox_hide_switch(KvWidget *w);

// Markup the value label of a choice box shows for an item; screen_w is the
// layout width of the launcher.  The item text is escaped for Pango markup.
gchar *kv_combobox_value_markup(const char *text, int screen_w);

// Full path of a picture of the launcher's picture folder.
std::string layout_picture(const char *file);
// Size of a picture file; false (and 0 x 0) when it cannot be read.
bool layout_picture_size(const std::string &path, int *w, int *h);
// Shows a picture of the launcher's picture folder at its own size in a
// GtkImage; the image is cleared when the picture cannot be loaded.
void layout_set_picture(GtkWidget *image, const char *file);

// Loads filename scaled to width x height (aspect not kept; with an alpha
// channel unless the picture already has that size); NULL when the file
// cannot be loaded.  The caller owns a reference to the result, whose
// pixels are shared with other users of the same picture at that size (see
// picture_cache.h): never draw into it.
GdkPixbuf *kv_pixbuf_new_from_9patch(const gchar *filename, gint width, gint height,
                                     gint corner_size);

// Shows `filename` scaled to width x height in `image` (as
// kv_pixbuf_new_from_9patch loads it; its own size when width is 0), but
// decodes it only when `window` is first shown, so that a window never shown
// holds no pixels of it; a picture set into `image` in between stays.  The
// image requests the picture's size at once, so that the window has its
// full size when it is first mapped.  FALSE, and nothing set, when the file
// is not a picture the loader knows (its header is read at once to tell).
gboolean kv_image_set_picture_when_shown(GtkWidget *window, GtkWidget *image, const gchar *filename,
                                         gint width, gint height);

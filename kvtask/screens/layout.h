// Home screen of the launcher (built once at start-up by kvtask_layout,
// startup.h): background, title bar,
// function bar, the grid of 12 tile slots (4 x 3), tile names and shadows,
// the page arrows, six page dots, three filter tabs, the power and settings
// buttons and the focus frame.  Paging and filtering call back into
// app_layout_position_hide / app_layout_position / filter_layout_position.
// The widgets' callbacks come from the KvTask's action table.  The helpers
// at the end are shared by the other windows (layout_windows, screensaver,
// settings_panel).
//
// Geometry is designed for 1920 x 1080 and scaled to the layout size W x H
// of KvTask (config_w, config_h).  The arithmetic is in the layout_* pure
// functions below; the GTK glue only applies it.  Items that are not in use
// are parked at (4096, 2160), never destroyed.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "common/kv_paths.h"
#include "kvtask/state/kvtask.h"
#include "kvtask/service/kvwm_client.h"
#include "kvtask/base/window_system.h"

// Interface description written at start-up into the working directory.
#define LAYOUT_GLADE_FILE         "kvtask.glade"
// Placeholder picture of the empty slots.
#define LAYOUT_ADD_PICTURE        KV_PATH_PLACEHOLDER_ICON
// Names of the placeholder items ("empty_%d").
#define LAYOUT_PLACEHOLDER_PREFIX "empty_"

enum {
    LAYOUT_DESIGN_W = 1920,
    LAYOUT_DESIGN_H = 1080,
    LAYOUT_PARK_X = 4096,  // parked items sit here, outside any screen
    LAYOUT_PARK_Y = 2160,
    LAYOUT_TITLE_REFRESH_MS = 2000,
};

// ------------------------------------------------------------ pure geometry
struct LayoutPoint {
    int x;
    int y;
};

// W * k / 1920 and H * k / 1080, truncated toward zero.
int layout_sx(int screen_w, int k);
int layout_sy(int screen_h, int k);

// Top-left corner of tile slot 0-11.
LayoutPoint layout_slot_position(int screen_w, int screen_h, int slot);
// The slot's shadow picture and name picture.
LayoutPoint layout_shadow_position(int screen_w, int screen_h, int slot);
LayoutPoint layout_name_position(int screen_w, int screen_h, int slot);

// ceil(tile_count / 12), computed in floating point.
int layout_total_pages(int tile_count);
// Page arrows: shown only with more than 12 tiles; picture_w is the width of
// the previous-page picture.
bool layout_arrows_shown(int tile_count);
LayoutPoint layout_backward_position(int screen_w, int screen_h);
LayoutPoint layout_forward_position(int screen_w, int screen_h, int picture_w);

// The six page dots.  dot_w is the width of the transparent dot picture.
struct LayoutDot {
    bool placed;  // false: parked
    int page;     // page index shown by this dot position (when placed)
    LayoutPoint at;
};
struct LayoutDots {
    int total_pages;  // pages that have a dot (at most 6)
    int selected;     // dot index drawn selected (current page - 1)
    // Entry q (0-5) is the q-th dot from the right edge.
    LayoutDot dot[KV_MAX_PAGES];
};
LayoutDots layout_page_dots(int screen_w, int screen_h, int tile_count, int first_order, int dot_w);

// Filter tab i (0-2); tab_w is the width of the transparent tab picture.
LayoutPoint layout_filter_position(int screen_w, int screen_h, int tab, int tab_w);
// Power and settings buttons, from the sizes of their pictures.
LayoutPoint layout_power_position(int screen_w, int screen_h, int pic_w, int pic_h);
LayoutPoint layout_setting_position(int screen_w, int screen_h, int pic_w, int pic_h);
// Focus frame around a tile whose top-left corner is (x, y).
LayoutPoint layout_focus_position(int screen_w, int screen_h, int tile_x, int tile_y);

// The text a tile's name picture shows: the name without a leading "web_".
std::string layout_display_name(const std::string &tile_name);
// Overlay picture (file name in the picture folder) drawn over a focused
// button, arrow, tab or dot; "" for tiles and placeholders, which get the
// focus frame instead.
std::string layout_focus_overlay(const std::string &widget_name);
// Pictures of the three tab icons: the selected tab (select 0-2; -1 counts
// as tab 0 selected) gets filter_name_sel_<i>.png, the others
// filter_name_<i>.png.
std::string layout_filter_icon(int tab, int select);

// ------------------------------------------------------------ screens
// Creates the home screen's widgets from `tiles` and lays out the first page.
gboolean widgets_init(KvTask *task, KvTileColumns &tiles);
// Lays out one page; kvtask_name: 12 tile names in slot order ("" = empty).
void app_layout_position(KvTask *task, char **kvtask_name);
// Parks the 12 tiles named and clears their arrow-key links.
void app_layout_position_hide(KvTask *task, char **kvtask_name);
// select -1: places the three tabs (start-up); 0-2: marks that tab selected.
void filter_layout_position(KvTask *task, int select);
// Shows or parks the power button and relinks the two buttons.
void power_layout_position(KvTask *task, gboolean show);
void setting_and_power_directions(gboolean show_power);
// Renders the three tab pictures ("All", "Video", "Social", translated);
// returns 3.
int get_filter_num(void);
void set_last_app_row(int row);
int get_last_app_row(void);
// Builds and shows the main window.
void layout_init_nav_panel(KvTask *task);
// Refreshes the title bar picture (data: the title GtkImage) and applies
// the hiding switches of app_conf/hidding; TRUE (repeating timer).
gboolean reload_timer(gpointer data);
// Called by the tick with FALSE; has no effect.
void go_hiding_kvlumbra_app(gboolean hide);

// Handlers shared by the launcher's windows.
extern "C" {
// "expose-event" of every home-screen widget's image; data is its KvWidget.
gboolean on_image_button_expose(GtkWidget *widget, GdkEventExpose *event, gpointer data);
// "screen-changed": gives the widget an RGBA colormap when the screen has one.
void on_screen_changed(GtkWidget *widget, GdkScreen *old_screen, gpointer data);
// "expose-event" of windows and their top containers: paints black; FALSE.
gboolean on_expose_bg(GtkWidget *widget, GdkEventExpose *event, gpointer data);
}

// ------------------------------------------------------------ helpers for the screens
// Widget of the loaded description by id (NULL when absent).
GtkWidget *layout_widget(KvTask *task, const char *id);
// Moves one widget (any of its window's descendants) to (x, y) of its window.
void layout_place_widget(GtkWidget *widget, int x, int y);
// The point a widget was last placed at (its allocation when it never was):
// where its window draws it once allocated.
LayoutPoint layout_widget_origin(GtkWidget *widget);
// Moves an item's image, "<id>_event" and "<id>_alignment" together.
void layout_place_item(KvTask *task, const char *id, int x, int y);
void layout_park_item(KvTask *task, const char *id);
// Every window of the description prints "[KVTASK] <id> mapped at <W>x<H>"
// when it is mapped, with the size it is mapped at.
void layout_log_window_maps(KvTask *task);
// TRUE for the name of a placeholder item ("empty_%d").
bool layout_is_placeholder(const char *name);
// A picture of the folder loaded once and kept (NULL when missing).
GdkPixbuf *layout_cached_picture(const char *file);
// Draws pixbuf at (x, y) of widget's window, clipped to the exposed region.
void layout_draw_pixbuf(GtkWidget *widget, GdkEventExpose *event, GdkPixbuf *pixbuf, int x, int y);
// The drawing shared by the expose handlers of the navigable items: the
// item's own picture at its corner (image buttons, unless own_picture is
// false), then focus_picture over it (NULL: none).  TRUE for image
// buttons, whose default drawing this replaces; FALSE lets GTK draw the
// others.  The handlers only draw: what a screen does when the focus
// arrives on an item is its on_focus (kvtask_focus_set); the settings
// panel's handler also hands a page build owed to its focused menu item to
// the main loop, to run after the frame.
gboolean layout_draw_item(GtkWidget *widget, GdkEventExpose *event, KvWidget *w, bool own_picture,
                          GdkPixbuf *focus_picture);
// An item record an expose handler can draw (and the launcher is up).
bool layout_item_drawable(KvWidget *w);

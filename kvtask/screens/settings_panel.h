// The settings panel: the full-screen window window_settings with a menu of
// eight pages and Exit on the left, and on the right the page of the menu
// item that has the focus (title, help texts, switch and choice rows, and
// the Apply button).  A page is built when the focus reaches its menu item:
// its rows are moved into place, linked for the arrow keys and filled with
// the values in force by the readers (settings_readers.h).  Nothing is
// created after start-up; unused widgets are parked at (W, H).
//
// The geometry and the arrow-key links of each page are plain data
// (settings_geometry, settings_page_layout, settings_menu_links) so they
// can be checked without a screen; the GTK glue only applies them.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "kvtask/state/kvtask.h"
#include "kvtask/screens/navigation.h"
#include "kvtask/base/window_system.h"

#define SETTINGS_APP_ORDER     KV_APP_CONF "/app_order"
#define SETTINGS_VM_ORDER_LINE "* VirtualBox"
#define SETTINGS_HIDDEN_ROW    "chk_hide_app"

enum {
    SETTINGS_ITEM_COUNT = 32,
    SETTINGS_MENU_PAGES = 8,    // indexes 0-7 are page items
    SETTINGS_FIRST_ROW = 10,    // indexes 10-31 are rows
    SETTINGS_FIRST_COMBO = 21,  // indexes 21-31 are choice boxes
    SETTINGS_ORDER_LINE_BYTES = 2048,
    // Design values (1920 x 1080).
    SETTINGS_MENU_X = 15,
    SETTINGS_MENU_STEP = 90,
    SETTINGS_SIDE_W = 450,
    SETTINGS_ROW_X = 550,
    SETTINGS_FIRST_ROW_Y = 100,
    SETTINGS_LOCATION_LABEL_Y = 75,
    SETTINGS_APPLY_RISE = 160,
    SETTINGS_HIDDEN_X = 4096,  // the hidden row sits here whatever the screen
    SETTINGS_HIDDEN_Y = 2160,
};

// ------------------------------------------------------------ plain data
// The 32 items in index order.
const std::vector<std::string> &settings_item_names(void);
// Index of an item name, -1 for other names.
int settings_item_index(const std::string &name);

struct SettingsGeometry {
    int menu_x, menu_step, side_w, row_x, y0, y1;
    int apply_x, apply_y;
    int park_x, park_y;
};
SettingsGeometry settings_geometry(int W, int H);

// Where a page puts its rows and labels.
struct SettingsSpot {
    std::string id;
    int x, y;
};
struct SettingsPage {
    std::vector<SettingsSpot> rows;         // the row's three widgets
    std::vector<SettingsSpot> row_lines;    // "<row>_chk_bg"
    std::vector<SettingsSpot> label_texts;  // "<label>_label_str"
    std::vector<SettingsSpot> label_lines;  // "<label>_label_bg"
    std::vector<NavLinks> links;
};
// page: a menu item name; s: the row step; vm_page: the VM page exists;
// has_vms: combo_vmName holds at least one machine.  Empty for other names.
SettingsPage settings_page_layout(const std::string &page, const SettingsGeometry &g, int s,
                                  bool vm_page, bool has_vms);
// Links of the menu set at start-up.
std::vector<NavLinks> settings_menu_links(bool vm_page);
// Position of menu item k (0-7) and of the Exit item.
SettingsSpot settings_menu_spot(const SettingsGeometry &g, int H, const std::string &name);
// The 20 labels; the first 10 are titles with a title line.
const std::vector<std::string> &settings_label_names(void);
enum { SETTINGS_TITLE_LABELS = 10 };

// What the focus arriving on an item does; last: the state's last_settings.
enum SettingsFocusAction {
    SETTINGS_FOCUS_BUILD_PAGE,  // a menu item other than the last built page
    SETTINGS_FOCUS_EXIT,        // Exit, first time
    SETTINGS_FOCUS_ROW,         // a row: move the row highlight
    SETTINGS_FOCUS_OTHER,       // Apply, or the item already shown
};
SettingsFocusAction settings_focus_action(const std::string &name, const std::string &last);

// TRUE when the tile-order file has a line holding "* VirtualBox".
bool settings_vm_page_in(const char *app_order_path);

// ------------------------------------------------------------ the panel
void layout_init_settings_panel(KvTask *task);
gboolean widgets_settings(KvTask *task);
void clear_setting_layout(void);
void btn_apply_show(const char *name, gboolean show);
gboolean create_general_layout(gpointer data);
gboolean create_resolution_layout(gpointer data);
gboolean create_overscan_layout(gpointer data);
gboolean create_audio_layout(gpointer data);
gboolean create_defaultapp_layout(gpointer data);
gboolean create_screensaver_layout(gpointer data);
gboolean create_location_layout(gpointer data);
gboolean create_vmhost_layout(gpointer data);
gboolean get_support_vmhost(void);
// Copies the state's last_settings into item (at least 128 bytes).
void get_select_item(char *item);
// One-shot timer: empties the state's last_settings; FALSE.
gboolean double_get(gpointer data);

extern "C" {
gboolean on_image_button_expose3(GtkWidget *widget, GdkEventExpose *event, gpointer data);
}

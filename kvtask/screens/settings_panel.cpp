// The settings panel (see settings_panel.h).
#include "kvtask/screens/settings_panel.h"

#include <stdio.h>
#include <string.h>

#include <map>

#include "common/debug.h"
#include "common/gear_fgets.h"
#include "kvtask/screens/layout.h"
#include "kvtask/screens/settings_lists.h"
#include "kvtask/screens/settings_readers.h"

// Creates the settings panel's items, lays out one page at a time and switches pages as the focus
// moves through the menu. Plain functions compute positions and focus links from the screen size,
// and the glue applies them to the widgets; whatever a page doesn't use is parked at the window's
// bottom right corner. Focus on a new menu item marks its page as due, the item's next redraw
// queues an idle, and that idle lays out the page and then calls its reader. The due page and the
// last menu item are shared through g_task->state.
#define PIC_ROW_LINE    "Lumbra_sub-word-line.png"
#define PIC_APPLY_FOCUS "lumbra_btn_Over_press.png"

// A page build is an idle below GTK's resize and redraw idles: it runs once
// the frame that drew its menu item is complete.
static const int SETTINGS_BUILD_PRIORITY = G_PRIORITY_DEFAULT_IDLE;
// GLib runs smaller numbers first, so the build priority must be the larger number for the redraw
// to come before it.
static_assert(SETTINGS_BUILD_PRIORITY > GDK_PRIORITY_REDRAW, "page builds follow the redraw");

// ------------------------------------------------------------ plain data
const std::vector<std::string> &settings_item_names(void)
{
    // The order carries meaning. The eight pages come first, then Return and Apply, the switches,
    // and last the choice boxes; widgets_settings picks the kind of each item from its index.
    // Loops up to SETTINGS_ITEM_COUNT index this list directly, so the constant and the list must
    // change together.
    static const std::vector<std::string> names = {
        "general",     "resolution",  "overscan",     "audio",          "defaultapp",
        "screensaver", "location",    "vmhost",       "setting_return", "setting_apply",
        "chk_nqm",     "chk_chrome",  "chk_chromium", "chk_netflix",    "chk_youtube",
        "chk_ip",      "chk_timer",   "chk_hostname", "chk_power",      "chk_hide_app",
        "chk_vmhost",  "combo_lang",  "combo_input",  "combo_res",      "combo_crop",
        "combo_audio", "combo_app",   "combo_ssaver", "combo_wait",     "combo_vmName",
        "combo_vmSt",  "combo_vmAct",
    };
    return names;
}

int settings_item_index(const std::string &name)
{
    const std::vector<std::string> &names = settings_item_names();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return (int)i;
    // settings_focus_action relies on -1 falling outside its index ranges.
    return -1;
}

const std::vector<std::string> &settings_label_names(void)
{
    // The first SETTINGS_TITLE_LABELS names are headings, which have a background line as well as
    // a text; clear_setting_layout parks a line only for those. A new heading must therefore go
    // before the message labels.
    static const std::vector<std::string> names = {
        "label_hidding",         "label_version",
        "label_language",        "label_input",
        "label_resolution",      "label_cropping",
        "label_audio",           "label_app",
        "label_screensaver",     "label_vmhost",
        "label_version_msg",     "label_resolution_msg1",
        "label_resolution_msg2", "label_resolution_msg3",
        "label_resolution_msg4", "label_cropping_msg1",
        "label_cropping_msg2",   "label_app_msg",
        "label_ssaver_msg",      "label_ok_msg",
    };
    return names;
}

static int scale(int size, int k, int design)
{
    // The product is taken in double, so it can't overflow an int, and the result is cut toward
    // zero: size 1280, k 100 and design 1920 give 66.67, stored as 66.
    return (int)((double)size * k / design);
}

// Turns design coordinates into pixels of a W by H screen, so horizontal values scale with the
// width and vertical ones with the height. Apply is measured up from the bottom edge. The parking
// place is exactly (W, H), the first point outside the window.
SettingsGeometry settings_geometry(int W, int H)
{
    SettingsGeometry g;
    g.menu_x = scale(W, SETTINGS_MENU_X, LAYOUT_DESIGN_W);
    g.menu_step = scale(H, SETTINGS_MENU_STEP, LAYOUT_DESIGN_H);
    g.side_w = scale(W, SETTINGS_SIDE_W, LAYOUT_DESIGN_W);
    g.row_x = scale(W, SETTINGS_ROW_X, LAYOUT_DESIGN_W);
    g.y0 = scale(H, SETTINGS_FIRST_ROW_Y, LAYOUT_DESIGN_H);
    g.y1 = scale(H, SETTINGS_LOCATION_LABEL_Y, LAYOUT_DESIGN_H);
    g.apply_x = W / 2;
    g.apply_y = H - scale(H, SETTINGS_APPLY_RISE, LAYOUT_DESIGN_H);
    g.park_x = W;
    g.park_y = H;
    return g;
}

// Return sits one step above the bottom edge whatever the number of pages; the others stand at
// their index times the step, so "audio", index 3, is at 3 * menu_step. The name must be in the
// item table, as -1 would put the item above the window.
SettingsSpot settings_menu_spot(const SettingsGeometry &g, int H, const std::string &name)
{
    if (name == "setting_return")
        return {name, g.menu_x, H - g.menu_step};
    int k = settings_item_index(name);
    return {name, g.menu_x, k * g.menu_step};
}

// The menu item above and below a page item (the menu as linked at start-up).
static void menu_neighbours(const std::string &page, bool vm_page, std::string *up,
                            std::string *down)
{
    // The strings are written only when the page is found, so callers pass them in empty.
    for (const NavLinks &l : settings_menu_links(vm_page))
        if (l.name == page) {
            *up = l.top;
            *down = l.down;
        }
}

// In each entry the third and fifth names are the neighbours above and below; the second leads
// back to the menu and the fourth into a page. The fourth is empty here because no page has been
// built yet. The menu forms a ring through Return and General. Without the vmhost page, location
// and Return link to each other and vmhost has no links.
std::vector<NavLinks> settings_menu_links(bool vm_page)
{
    std::vector<NavLinks> links = {
        {"general", "", "setting_return", "", "resolution"},
        {"resolution", "", "general", "", "overscan"},
        {"overscan", "", "resolution", "", "audio"},
        {"audio", "", "overscan", "", "defaultapp"},
        {"defaultapp", "", "audio", "", "screensaver"},
        {"screensaver", "", "defaultapp", "", "location"},
        {"location", "", "screensaver", "", vm_page ? "vmhost" : "setting_return"},
        {"vmhost", "", vm_page ? "location" : "", "", vm_page ? "setting_return" : ""},
        {"setting_return", "", vm_page ? "vmhost" : "location", "", "general"},
    };
    return links;
}

// Computes a whole page without touching widgets: item spots, background lines, labels and focus
// links. Here s is the height of one row in pixels. An unknown page name gives an empty result.
SettingsPage settings_page_layout(const std::string &page, const SettingsGeometry &g, int s,
                                  bool vm_page, bool has_vms)
{
    SettingsPage p;
    // Each row is a pair, the item itself and its background line, which begins at the edge of the
    // menu column.
    auto row = [&](const char *id, int y) {
        p.rows.push_back({id, g.row_x, y});
        p.row_lines.push_back({std::string(id) + "_chk_bg", g.side_w, y});
    };
    auto title = [&](const char *label) {
        p.label_texts.push_back({std::string(label) + "_label_str", g.row_x, 0});
        p.label_lines.push_back({std::string(label) + "_label_bg", g.side_w, 0});
    };
    auto text = [&](const char *label, int y) {
        p.label_texts.push_back({std::string(label) + "_label_str", g.row_x, y});
    };
    const char *apply = "setting_apply";
    // One-row pages share their links.
    auto one_row = [&](const char *id, int y) {
        // The row and Apply form a ring of two, and the row has no link back to the menu: the way
        // back is from Apply. The menu item's entry is written again with its usual neighbours so
        // that it can also lead into the row.
        row(id, y);
        std::string up, down;
        menu_neighbours(page, vm_page, &up, &down);
        p.links = {{page, "", up, id, down}, {id, "", apply, "", apply}, {apply, page, id, "", id}};
    };

    if (page == "general") {
        static const char *const switches[] = {"chk_nqm",     "chk_chrome",   "chk_chromium",
                                               "chk_netflix", "chk_youtube",  "chk_ip",
                                               "chk_timer",   "chk_hostname", "chk_power"};
        const int n = G_N_ELEMENTS(switches);
        for (int k = 0; k < n; ++k)
            row(switches[k], g.y0 + k * s);
        // This row goes to its own fixed spot instead of the next row step. It has links leading
        // out, but no other entry of this page leads to it.
        p.rows.push_back({SETTINGS_HIDDEN_ROW, SETTINGS_HIDDEN_X, SETTINGS_HIDDEN_Y});
        p.row_lines.push_back(
            {SETTINGS_HIDDEN_ROW "_chk_bg", SETTINGS_HIDDEN_X, SETTINGS_HIDDEN_Y});
        title("label_hidding");
        p.links.push_back({"general", "", "setting_return", switches[0], "resolution"});
        // The ends of the column wrap through Apply: the first switch has Apply above it and the
        // ninth has Apply below, while the others link to their direct neighbours.
        for (int k = 0; k < n; ++k)
            p.links.push_back({switches[k], "general", k == 0 ? apply : switches[k - 1], "",
                               k == n - 1 ? apply : switches[k + 1]});
        p.links.push_back({SETTINGS_HIDDEN_ROW, "general", switches[n - 1], "", apply});
        p.links.push_back({apply, "general", switches[n - 1], "", switches[0]});
    } else if (page == "resolution") {
        // Starting three rows down leaves space for the message text placed at y0.
        one_row("combo_res", g.y0 + 3 * s);
        title("label_resolution");
        text("label_resolution_msg1", g.y0);
    } else if (page == "overscan") {
        one_row("combo_crop", g.y0 + 3 * s);
        title("label_cropping");
        text("label_cropping_msg1", g.y0);
        text("label_cropping_msg2", g.y0 + 7 * s);
    } else if (page == "audio") {
        one_row("combo_audio", g.y0 + 3 * s);
        title("label_audio");
    } else if (page == "defaultapp") {
        one_row("combo_app", g.y0 + 3 * s);
        title("label_app");
        text("label_app_msg", g.y0);
    } else if (page == "screensaver") {
        row("combo_ssaver", g.y0 + 3 * s);
        row("combo_wait", g.y0 + 4 * s);
        title("label_screensaver");
        text("label_ssaver_msg", g.y0);
        // The menu neighbours are written out here rather than looked up, so a change of the menu
        // order in settings_menu_links must be repeated in these entries.
        p.links = {{"screensaver", "", "defaultapp", "combo_ssaver", "location"},
                   {"combo_ssaver", "", apply, "", "combo_wait"},
                   {"combo_wait", "", "combo_ssaver", "", apply},
                   {apply, "screensaver", "combo_wait", "", "combo_ssaver"}};
    } else if (page == "location") {
        row("combo_lang", g.y0);
        row("combo_input", g.y0 + 3 * s);
        title("label_language");
        // The page's second heading stands further down, so it can't use title(), which places
        // headings at y 0.
        p.label_texts.push_back({"label_input_label_str", g.row_x, g.y1 + 2 * s});
        p.label_lines.push_back({"label_input_label_bg", g.side_w, g.y1 + 2 * s});
        p.links = {
            {"location", "", "screensaver", "combo_lang", vm_page ? "vmhost" : "setting_return"},
            {"combo_lang", "", apply, "", "combo_input"},
            {"combo_input", "", "combo_lang", "", apply},
            {apply, "location", "combo_input", "", "combo_lang"}};
    } else if (page == "vmhost") {
        row("chk_vmhost", g.y0);
        title("label_hidding");
        p.links.push_back({"vmhost", "", "location", "chk_vmhost", "setting_return"});
        // Without machines the page has only its switch, linked to Apply in both directions.
        if (has_vms) {
            row("combo_vmName", g.y0 + 4 * s);
            row("combo_vmSt", g.y0 + 5 * s);
            row("combo_vmAct", g.y0 + 6 * s);
            // Places the heading two and a half rows below the first one, with the half rounded
            // down: s = 45 gives 90 + 22 = 112 pixels.
            const int y = g.y0 + 2 * s + s / 2;
            p.label_texts.push_back({"label_vmhost_label_str", g.row_x, y});
            p.label_lines.push_back({"label_vmhost_label_bg", g.side_w, y});
            p.links.push_back({"chk_vmhost", "vmhost", apply, "", "combo_vmName"});
            // The state box between these two has a row but no links, so the focus steps from the
            // name box straight to the action box.
            p.links.push_back({"combo_vmName", "", "chk_vmhost", "", "combo_vmAct"});
            p.links.push_back({"combo_vmAct", "", "combo_vmName", "", apply});
            p.links.push_back({apply, "vmhost", "combo_vmAct", "", "chk_vmhost"});
        } else {
            p.links.push_back({"chk_vmhost", "vmhost", apply, "", apply});
            p.links.push_back({apply, "vmhost", "chk_vmhost", "", "chk_vmhost"});
        }
    }
    return p;
}

// The last menu item decides whether a page is new. Moving from a row back to the menu item of the
// page already shown gives OTHER, so nothing is rebuilt. Rows give ROW whatever the last item was,
// as last holds menu names only.
SettingsFocusAction settings_focus_action(const std::string &name, const std::string &last)
{
    const int index = settings_item_index(name);
    if (index >= 0 && index < SETTINGS_MENU_PAGES && name != last)
        return SETTINGS_FOCUS_BUILD_PAGE;
    if (name == "setting_return" && name != last)
        return SETTINGS_FOCUS_EXIT;
    if (index >= SETTINGS_FIRST_ROW)
        return SETTINGS_FOCUS_ROW;
    return SETTINGS_FOCUS_OTHER;
}

bool settings_vm_page_in(const char *app_order_path)
{
    FILE *fp = fopen(app_order_path, "r");
    // A file that can't be opened counts as having no vmhost page.
    if (!fp)
        return false;
    char line[SETTINGS_ORDER_LINE_BYTES];
    bool found = false;
    // Testing found first stops the reading at the first match. The text may stand anywhere within
    // a line.
    while (!found && gear_fgets(line, sizeof line, fp, 1))
        found = strstr(line, SETTINGS_VM_ORDER_LINE) != nullptr;
    fclose(fp);
    return found;
}

// ------------------------------------------------------------ glue
static KvWidget *item(const char *name)
{
    return g_task && g_task->ui.widgets ? (KvWidget *)g_hash_table_lookup(g_task->ui.widgets, name)
                                        : nullptr;
}

static GtkWidget *widget(const std::string &id)
{
    return layout_widget(g_task, id.c_str());
}

// Loads a picture scaled to w x h into an image (its own size when w is 0)
// and requests that size; the message when it cannot be loaded.  The pixels
// are decoded when the panel is first shown: until then it holds none.
static void set_background(GtkWidget *window, GtkWidget *image, const char *file, int w, int h)
{
    if (!kv_image_set_picture_when_shown(window, image, layout_picture(file).c_str(), w, h)) {
        fputs("Cannot find background png\n", stderr);
        return;
    }
    // A width of 0 means the picture's own size, so no size is requested for it.
    if (image && GTK_IS_IMAGE(image) && w > 0)
        gtk_widget_set_size_request(image, w, h);
}

static SettingsGeometry geometry(void)
{
    return settings_geometry(g_task->config_w, g_task->config_h);
}

// Prepares the window, its backgrounds and its fixed label settings from the interface
// description; the items themselves are made by widgets_settings. When the window is missing it
// returns before connecting any signal.
void layout_init_settings_panel(KvTask *task)
{
    KV_TRACE();
    const int W = task->config_w, H = task->config_h;
    const SettingsGeometry g = settings_geometry(W, H);
    GtkWidget *window = layout_widget(task, "window_settings");
    if (!window) {
        fprintf(stderr, "[KVTASK] window_settings missing in the interface description\n");
        return;
    }
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    GtkWidget *fixed = layout_widget(task, "fixed7");

    set_background(window, layout_widget(task, "settings_background"), "osd_background.png", W, H);
    set_background(window, layout_widget(task, "settings_bg"), "lumbra_side-back.png", g.side_w, H);
    GtkWidget *main_bg = layout_widget(task, "settings_main_bg");
    set_background(window, main_bg, "lumbra_main-back.png", W - g.side_w, H);
    layout_place_widget(main_bg, g.side_w, 0);
    GtkWidget *exit_bg = layout_widget(task, "settings_exit_bg");
    set_background(window, exit_bg, "lumbra_side-Hover.png", 0, 0);
    int ew, eh;
    layout_picture_size(layout_picture("lumbra_side-Hover.png"), &ew, &eh);
    // The exit background keeps its own size, so its height is read from the picture to align it
    // with the bottom edge.
    layout_place_widget(exit_bg, 0, H - eh);

    GtkWidget *focus = layout_widget(task, "settings_focus");
    layout_set_picture(focus, "lumbra_side-click_focus.png");
    layout_place_widget(focus, 0, 0);
    GtkWidget *chk_focus = layout_widget(task, "settings_chk_focus");
    layout_set_picture(chk_focus, "Lumbra_sub-word_focus.png");
    // No row has the focus yet, so the row highlight starts parked, as do the row lines below.
    layout_place_widget(chk_focus, g.park_x, g.park_y);

    const std::vector<std::string> &names = settings_item_names();
    for (int i = SETTINGS_FIRST_ROW; i < SETTINGS_ITEM_COUNT; ++i)
        layout_place_widget(layout_widget(task, (names[i] + "_chk_bg").c_str()), g.park_x,
                            g.park_y);

    for (const char *l :
         {"label_version_msg", "label_resolution_msg1", "label_resolution_msg2",
          "label_resolution_msg3", "label_resolution_msg4", "label_cropping_msg1",
          "label_cropping_msg2", "label_app_msg", "label_ssaver_msg", "label_ok_msg"}) {
        GtkWidget *lab = layout_widget(task, (std::string(l) + "_label_str").c_str());
        if (lab && GTK_IS_LABEL(lab)) {
            gtk_label_set_line_wrap(GTK_LABEL(lab), TRUE);
            gtk_label_set_justify(GTK_LABEL(lab), GTK_JUSTIFY_LEFT);
        }
    }

    g_signal_connect(window, "expose-event", G_CALLBACK(on_expose_bg), nullptr);
    if (fixed)
        g_signal_connect(fixed, "expose-event", G_CALLBACK(on_expose_bg), nullptr);
    g_signal_connect(window, "screen-changed", G_CALLBACK(on_screen_changed), nullptr);
    // The signal reports later changes only, so the handler is called once by hand for the screen
    // in use now.
    on_screen_changed(window, nullptr, nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (GtkWidget *hbox = layout_widget(task, "hbox3"))
        gtk_widget_set_size_request(hbox, W, H);
    GdkColor black = {0, 0, 0, 0};
    gtk_widget_modify_bg(window, GTK_STATE_NORMAL, &black);
    // The panel is left hidden, including its children, so showing it later must show the children
    // too.
    gtk_widget_hide_all(window);
}

// Common shape of the fillers, so that one table can hold them. The language and keyboard fillers
// return an array and need the small wrappers below to fit it.
typedef void (*FillList)(KvWidget *);

// The two code lists go into the launcher's state.
static void fill_lang(KvWidget *w)
{
    g_task->state.language = combo_lang_item(w);
}
static void fill_input(KvWidget *w)
{
    g_task->state.input = combo_input_item(w);
}

static FillList list_filler(const std::string &name)
{
    // The keys are item names, which can differ from the filler's name, as with combo_ssaver.
    // Boxes filled later by a reader are listed with their empty fillers.
    static const std::map<std::string, FillList> fillers = {
        {"combo_lang", fill_lang},
        {"combo_input", fill_input},
        {"combo_res", combo_res_item},
        {"combo_crop", combo_crop_item},
        {"combo_audio", combo_audio_item},
        {"combo_app", combo_app_item},
        {"combo_ssaver", combo_screensaver_item},
        {"combo_wait", combo_wait_item},
        {"combo_vmName", combo_vmName_item},
        {"combo_vmSt", combo_vmSt_item},
        {"combo_vmAct", combo_vmAct_item},
    };
    auto it = fillers.find(name);
    return it == fillers.end() ? nullptr : it->second;
}

static void settings_focus_arrived(KvTask *task, KvWidget *w);

// Creates and connects the panel's items. The order matters: items are made and filled, then
// entered in the widget table, and only then linked and placed, because those steps find them by
// name. g_task must already be set, since the state is reached through it.
gboolean widgets_settings(KvTask *task)
{
    KV_TRACE();
    // Allocated zeroed on the first call and kept on later ones.
    if (!g_task->state.combo_sel_struct)
        g_task->state.combo_sel_struct = g_new0(ComboSelect, 1);
    if (!g_task->state.combo_sel_struct2)
        g_task->state.combo_sel_struct2 = g_new0(ComboSelect, 1);
    const std::vector<std::string> &names = settings_item_names();
    std::vector<KvWidget *> items(names.size());
    for (int i = 0; i < SETTINGS_ITEM_COUNT; ++i) {
        const char *n = names[i].c_str();
        if (i < SETTINGS_FIRST_ROW) {
            items[i] = kv_image_button_new(task->xml, n, "", "", "", "", "", "", "",
                                           task->actions.lumbra_setting);
        } else if (i < SETTINGS_FIRST_COMBO) {
            items[i] = kv_togglebutton_new(task->xml, n, KV_RADIO_CHECK, KV_RADIO_NON,
                                           task->actions.togglebutton);
        } else {
            items[i] = kv_combobox_new(task->xml, n, task->actions.setting_cycle);
            if (FillList fill = list_filler(names[i]))
                fill(items[i]);
        }
    }
    for (int i = 0; i < SETTINGS_ITEM_COUNT; ++i)
        if (items[i])
            g_hash_table_replace(task->ui.widgets, items[i]->name->str, items[i]);

    const bool vm_page = get_support_vmhost();
    nav_apply_links(task->ui.widgets, settings_menu_links(vm_page));

    const SettingsGeometry g = settings_geometry(task->config_w, task->config_h);
    // The extra step takes in Return, which follows the pages in the name table.
    for (int i = 0; i < SETTINGS_MENU_PAGES + 1; ++i) {
        if (names[i] == "vmhost" && !vm_page) {
            // The item still exists when the page is not offered; it is only parked, and the menu
            // links pass it by.
            layout_place_item(task, names[i].c_str(), g.park_x, g.park_y);
            continue;
        }
        SettingsSpot at = settings_menu_spot(g, task->config_h, names[i]);
        layout_place_item(task, at.id.c_str(), at.x, at.y);
    }
    btn_apply_show("setting_apply", TRUE);
    clear_setting_layout();

    for (int i = 0; i < SETTINGS_ITEM_COUNT; ++i) {
        // From here on a focus change can make a page due; the items are already linked and placed
        // at this point.
        if (items[i])
            items[i]->on_focus = settings_focus_arrived;
        // The handler gets the item as its data, so the item must outlive its widget's signal.
        if (items[i] && items[i]->ui && items[i]->ui->any.gtk_widget)
            g_signal_connect(items[i]->ui->any.gtk_widget, "expose-event",
                             G_CALLBACK(on_image_button_expose3), items[i]);
    }
    return TRUE;
}

// Parks every row, row line and label by moving it, so widgets keep their contents between pages.
// Apply and the menu items are left alone; btn_apply_show handles Apply.
void clear_setting_layout(void)
{
    if (!g_task)
        return;
    const SettingsGeometry g = geometry();
    const std::vector<std::string> &names = settings_item_names();
    for (int i = SETTINGS_FIRST_ROW; i < SETTINGS_ITEM_COUNT; ++i) {
        layout_place_item(g_task, names[i].c_str(), g.park_x, g.park_y);
        layout_place_widget(widget(names[i] + "_chk_bg"), g.park_x, g.park_y);
    }
    const std::vector<std::string> &labels = settings_label_names();
    for (size_t i = 0; i < labels.size(); ++i) {
        layout_place_widget(widget(labels[i] + "_label_str"), g.park_x, g.park_y);
        if (i < SETTINGS_TITLE_LABELS)
            layout_place_widget(widget(labels[i] + "_label_bg"), g.park_x, g.park_y);
    }
}

void btn_apply_show(const char *name, gboolean show)
{
    if (!g_task || !name)
        return;
    const SettingsGeometry g = geometry();
    if (show)
        layout_place_item(g_task, name, g.apply_x, g.apply_y);
    else
        layout_place_item(g_task, name, g.park_x, g.park_y);
}

static int row_step(void)
{
    // The height of the row picture sets the distance between rows, so another picture changes the
    // spacing of the pages.
    int w, h;
    layout_picture_size(layout_picture(PIC_ROW_LINE), &w, &h);
    return h;
}

static bool has_vms(void)
{
    KvWidget *w = item("combo_vmName");
    // The type is tested before the choice box part of ui is read. The count reflects what is in
    // the name box now, so an empty list means the page shows no machine rows.
    return w && w->ui && w->ui->type == UI_COMBOXBOX && w->ui->combobox.array &&
           w->ui->combobox.array->len > 0;
}

// Steps 1 to 5 of every page build.
static void build_page(const char *page)
{
    // Clearing comes first, because it parks all rows and would otherwise remove the ones just
    // placed. The links come last and cover only this page's menu item and its contents.
    clear_setting_layout();
    const SettingsPage p =
        settings_page_layout(page, geometry(), row_step(), get_support_vmhost(), has_vms());
    for (const SettingsSpot &r : p.rows)
        layout_place_item(g_task, r.id.c_str(), r.x, r.y);
    for (const SettingsSpot &l : p.row_lines)
        layout_place_widget(widget(l.id), l.x, l.y);
    for (const SettingsSpot &l : p.label_texts)
        layout_place_widget(widget(l.id), l.x, l.y);
    for (const SettingsSpot &l : p.label_lines)
        layout_place_widget(widget(l.id), l.x, l.y);
    nav_apply_links(g_task->ui.widgets, p.links);
}

// Has the form of a GLib source function, and FALSE makes it run once. As in the other page
// functions, the layout is done before the reader is called, so the reader finds the page's items
// in place.
gboolean create_general_layout(gpointer)
{
    if (!g_task)
        return FALSE;
    build_page("general");
    general_cgi("general", nullptr);
    return FALSE;
}

gboolean create_resolution_layout(gpointer)
{
    if (!g_task)
        return FALSE;
    build_page("resolution");
    resolution_cgi(item("combo_res"));
    return FALSE;
}

gboolean create_overscan_layout(gpointer)
{
    if (!g_task)
        return FALSE;
    build_page("overscan");
    cropping_cgi(item("combo_crop"));
    return FALSE;
}

gboolean create_audio_layout(gpointer)
{
    if (!g_task)
        return FALSE;
    build_page("audio");
    audio_cgi(item("combo_audio"));
    return FALSE;
}

gboolean create_defaultapp_layout(gpointer)
{
    if (!g_task)
        return FALSE;
    build_page("defaultapp");
    // Uses the same reader as the general page, but with "app" and a box to work on.
    general_cgi("app", item("combo_app"));
    return FALSE;
}

gboolean create_screensaver_layout(gpointer)
{
    if (!g_task)
        return FALSE;
    build_page("screensaver");
    screensaver_cgi(item("combo_ssaver"), item("combo_wait"));
    return FALSE;
}

gboolean create_location_layout(gpointer)
{
    if (!g_task)
        return FALSE;
    build_page("location");
    location_cgi(item("combo_lang"), item("combo_input"));
    return FALSE;
}

gboolean create_vmhost_layout(gpointer)
{
    if (!g_task)
        return FALSE;
    build_page("vmhost");
    // With no machines listed the name box is not on the page, so the reader gets null in its
    // place.
    vmhost_cgi(item("chk_vmhost"), has_vms() ? item("combo_vmName") : nullptr);
    return FALSE;
}

gboolean get_support_vmhost(void)
{
    // The file is read on each call. A page build therefore sees a change at once, while the menu
    // item's place was settled in widgets_settings.
    return settings_vm_page_in(SETTINGS_APP_ORDER) ? TRUE : FALSE;
}

static GSourceFunc page_builder(const std::string &page)
{
    // The keys must equal the menu names; a name without an entry gives null, and its page is
    // never made due.
    static const std::map<std::string, GSourceFunc> builders = {
        {"general", create_general_layout},       {"resolution", create_resolution_layout},
        {"overscan", create_overscan_layout},     {"audio", create_audio_layout},
        {"defaultapp", create_defaultapp_layout}, {"screensaver", create_screensaver_layout},
        {"location", create_location_layout},     {"vmhost", create_vmhost_layout},
    };
    auto it = builders.find(page);
    return it == builders.end() ? nullptr : it->second;
}

// The page owed to a menu item, once the frame that drew the item is done.
// The reader may keep the main loop busy for seconds, so the frame is
// pushed to the X server and drawn there first.
static gboolean build_page_after_draw(gpointer data)
{
    KvWidget *w = (KvWidget *)data;
    gdk_flush();
    // The page is found from the item's name when the idle runs, so the item must still exist
    // then. The builder's result is not needed, as this function's own FALSE removes the idle.
    if (GSourceFunc build = page_builder(w->name->str))
        build(nullptr);
    return FALSE;
}

// Draws the item.  Besides drawing, the focused menu item's first redraw
// after the focus arrived hands its page build to the main loop (once:
// later redraws schedule nothing).
gboolean on_image_button_expose3(GtkWidget *gw, GdkEventExpose *event, gpointer data)
{
    KvWidget *w = (KvWidget *)data;
    if (!layout_item_drawable(w))
        return FALSE;
    GdkPixbuf *overlay = nullptr;
    if (g_task->ui.focused == w) {
        KV_DEBUG_STAMP("update focus: %s\n", w->name->str);
        if (strcmp(w->name->str, "setting_apply") == 0)
            overlay = layout_cached_picture(PIC_APPLY_FOCUS);
        // Only the focused item can claim the due page. If the focus runs from audio to defaultapp
        // before a redraw, the due item has been overwritten and audio is never built. The mark is
        // cleared before the idle is queued, which keeps it to one build per arrival.
        if (g_task->state.settings_page_due == w) {
            g_task->state.settings_page_due = nullptr;
            g_idle_add_full(SETTINGS_BUILD_PRIORITY, build_page_after_draw, w, nullptr);
        }
    }
    return layout_draw_item(gw, event, w, true, overlay);
}

// The focus arrives on an item of the panel: a menu item's page (unless
// that page was built last) is owed and built after the item's redraw,
// Exit clears the page, a row gets the row highlight.
static void settings_focus_arrived(KvTask *task, KvWidget *w)
{
    const std::string name = w->name->str;
    const LayoutPoint at = layout_widget_origin(w->ui->any.gtk_widget);
    const SettingsGeometry g = settings_geometry(task->config_w, task->config_h);
    GtkWidget *focus = widget("settings_focus");
    GtkWidget *chk_focus = widget("settings_chk_focus");
    switch (settings_focus_action(name, g_task->state.last_settings)) {
    case SETTINGS_FOCUS_BUILD_PAGE:
        // Menu items stand at menu_x, so subtracting it puts the highlight at the window's left
        // edge, level with the item.
        layout_place_widget(focus, at.x - g.menu_x, at.y);
        layout_place_widget(chk_focus, g.park_x, g.park_y);
        // Exit parks Apply, so entering a page has to bring it back.
        btn_apply_show("setting_apply", TRUE);
        if (page_builder(name)) {
            g_task->state.settings_page_due = w;
            // The redraw is what queues the build, so one is requested here instead of waiting for
            // the next to happen.
            if (w->ui->any.gtk_widget)
                gtk_widget_queue_draw(w->ui->any.gtk_widget);
        }
        // Recorded when the focus arrives, not when the page is done, so a second arrival on the
        // same item owes nothing new.
        g_strlcpy(g_task->state.last_settings, name.c_str(), sizeof g_task->state.last_settings);
        break;
    case SETTINGS_FOCUS_EXIT:
        layout_place_widget(focus, at.x - g.menu_x, at.y);
        layout_place_widget(chk_focus, g.park_x, g.park_y);
        clear_setting_layout();
        btn_apply_show("setting_apply", FALSE);
        // Drops a page still waiting for its redraw. Recording Return as the last item means the
        // next menu item counts as new, even if its page was the one just cleared.
        g_task->state.settings_page_due = nullptr;
        g_strlcpy(g_task->state.last_settings, name.c_str(), sizeof g_task->state.last_settings);
        break;
    // The row highlight starts where the menu column ends and follows the row's height on the
    // page.
    case SETTINGS_FOCUS_ROW: layout_place_widget(chk_focus, g.side_w, at.y); break;
    case SETTINGS_FOCUS_OTHER: layout_place_widget(chk_focus, g.park_x, g.park_y); break;
    }
}

void get_select_item(char *item)
{
    // The caller's buffer must hold SETTINGS_LAST_BYTES bytes; the copy is always terminated
    // within them.
    g_strlcpy(item, g_task->state.last_settings, SETTINGS_LAST_BYTES);
}

gboolean double_get(gpointer)
{
    // With the last item emptied, the next focus on any menu page counts as new and builds it
    // again, even if that page is on screen.
    g_task->state.last_settings[0] = '\0';
    return FALSE;
}
